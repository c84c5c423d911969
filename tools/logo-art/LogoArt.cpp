#include "LogoArt.h"

#include <cmath>
#include <numbers>
#include <string_view>

namespace logoart {

namespace {

constexpr double kPi = std::numbers::pi;

struct Colour {
  double r, g, b, a = 1.0;
};
constexpr Colour kCream{0xEE / 255.0, 0xE5 / 255.0, 0xD2 / 255.0};
constexpr Colour kAmber{0xFF / 255.0, 0xB6 / 255.0, 0x54 / 255.0};
constexpr Colour kStone{0xC5 / 255.0, 0xBF / 255.0, 0xB2 / 255.0};
constexpr Colour kPlate{0x24 / 255.0, 0x27 / 255.0, 0x23 / 255.0, 0.92};

void setColour(cairo_t* cr, Colour c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// One letter of the monoline set in a box of height 1 (cap height; y grows downward, the
// baseline at 1, the x-height at 0.38). Adds its strokes to the path; returns its advance.
double letterPath(cairo_t* cr, char letter, double x) {
  const auto move = [&](double px, double py) { cairo_move_to(cr, x + px, py); };
  const auto to = [&](double px, double py) { cairo_line_to(cr, x + px, py); };
  const auto circle = [&](double cx, double cy, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + cx, cy, r, 0, 2 * kPi);
  };
  constexpr double r = 0.31;  // radius of the round lower-case bowls
  switch (letter) {
    case 'N': move(0, 1); to(0, 0); to(0.62, 1); to(0.62, 0); return 0.62;
    case 'I': move(0, 0); to(0, 1); return 0.0;
    case 'M': move(0, 1); to(0, 0); to(0.38, 0.72); to(0.76, 0); to(0.76, 1); return 0.76;
    case 'B':
      move(0, 1); to(0, 0); to(0.3, 0);
      cairo_arc(cr, x + 0.3, 0.25, 0.25, -kPi / 2, kPi / 2);
      to(0, 0.5); move(0.34, 0.5);
      cairo_arc(cr, x + 0.34, 0.75, 0.25, -kPi / 2, kPi / 2);
      to(0, 1);
      return 0.59;
    case 'E': move(0.52, 0); to(0, 0); to(0, 1); to(0.52, 1); move(0, 0.5); to(0.42, 0.5); return 0.52;
    case 'L': move(0, 0); to(0, 1); to(0.5, 1); return 0.5;
    case 'Z': move(0, 0); to(0.6, 0); to(0, 1); to(0.6, 1); return 0.6;
    case 'A': move(0, 1); to(0.35, 0); to(0.7, 1); move(0.14, 0.62); to(0.56, 0.62); return 0.7;
    case 'V': move(0, 0); to(0.35, 1); to(0.7, 0); return 0.7;
    case 'O': {
      cairo_new_sub_path(cr);
      cairo_save(cr);
      cairo_translate(cr, x + 0.45, 0.5);
      cairo_scale(cr, 0.45, 0.5);
      cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
      cairo_restore(cr);
      return 0.9;
    }
    case 'a': circle(r, 1 - r, r); move(2 * r, 0.38); to(2 * r, 1); return 2 * r;
    case 'd': circle(r, 1 - r, r); move(2 * r, 0); to(2 * r, 1); return 2 * r;
    case 'o': circle(r, 1 - r, r); return 2 * r;
    case 'u':
      move(0, 0.38); to(0, 1 - r);
      cairo_arc_negative(cr, x + r, 1 - r, r, kPi, 0);
      move(2 * r, 0.38); to(2 * r, 1);
      return 2 * r;
    case 'i': move(0, 0.38); to(0, 1); circle(0, 0.17, 0.035); return 0.0;
    case 't': move(0.14, 0.1); to(0.14, 1); move(0, 0.38); to(0.32, 0.38); return 0.32;
    case 'v': move(0, 0.38); to(0.29, 1); to(0.58, 0.38); return 0.58;
    case 'e':
      move(0, 1 - r); to(2 * r, 1 - r);
      cairo_arc_negative(cr, x + r, 1 - r, r, 0, -1.72 * kPi);
      return 2 * r;
    default: return 0.4;  // a space
  }
}

// Strokes `text` with its cap height `size` and baseline at (x, y); returns the end x.
double strokeWord(cairo_t* cr, std::string_view text, double x, double y, double size, double weight,
                  double tracking, Colour colour) {
  cairo_save(cr);
  cairo_translate(cr, 0, y - size);
  cairo_scale(cr, size, size);
  cairo_new_path(cr);
  double pen = x / size;
  for (const char c : text) pen += letterPath(cr, c, pen) + tracking;
  cairo_restore(cr);
  setColour(cr, colour);
  cairo_set_line_width(cr, weight);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
  return (pen - tracking) * size;
}

void roundedPlate(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

// The product mark: a plate holding one duck-envelope cycle, a sharp dip and a smooth
// return, over a faint baseline.
void duckMark(cairo_t* cr, double x, double y, double size) {
  roundedPlate(cr, x, y, size, size, size * 0.2);
  setColour(cr, kPlate);
  cairo_fill_preserve(cr);
  setColour(cr, kStone);
  cairo_set_line_width(cr, size * 0.035);
  cairo_stroke(cr);

  const double left = x + size * 0.16, right = x + size * 0.84;
  const double top = y + size * 0.28, bottom = y + size * 0.74;
  cairo_move_to(cr, left, top);
  cairo_line_to(cr, left + (right - left) * 0.12, bottom);
  cairo_curve_to(cr, left + (right - left) * 0.45, bottom, left + (right - left) * 0.55, top, right, top);
  setColour(cr, kAmber);
  cairo_set_line_width(cr, size * 0.075);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
}

// The maker mark: five bars of a level meter rising and falling, in a ring.
void meterMark(cairo_t* cr, double cx, double cy, double radius) {
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, radius, 0, 2 * kPi);
  setColour(cr, kPlate);
  cairo_fill_preserve(cr);
  setColour(cr, kAmber);
  cairo_set_line_width(cr, radius * 0.09);
  cairo_stroke(cr);
  const double heights[] = {0.45, 0.85, 1.2, 0.7, 0.35};
  for (int i = 0; i < 5; ++i) {
    const double bx = cx + (i - 2) * radius * 0.3;
    cairo_move_to(cr, bx, cy - heights[i] * radius * 0.45);
    cairo_line_to(cr, bx, cy + heights[i] * radius * 0.45);
  }
  setColour(cr, kCream);
  cairo_set_line_width(cr, radius * 0.13);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_stroke(cr);
}

// The room between the product mark's square and its plate, for the plate's outline.
constexpr double kMarkMargin = 4;

cairo_surface_t* newCanvas(int width, int height, cairo_t** cr) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  *cr = cairo_create(surface);
  cairo_set_antialias(*cr, CAIRO_ANTIALIAS_GOOD);
  return surface;
}

}  // namespace

cairo_surface_t* drawProductLogo() {
  cairo_t* cr = nullptr;
  cairo_surface_t* surface = newCanvas(kProductLogoWidth, kProductLogoHeight, &cr);
  duckMark(cr, kProductMarkLeft + kMarkMargin, kProductMarkTop + kMarkMargin, kProductMarkSize - 2 * kMarkMargin);
  const double end = strokeWord(cr, "NIMBEL", 200, 132, 84, 15, 0.3, kCream);
  strokeWord(cr, "Native", end + 30, 132, 58, 10, 0.2, kAmber);
  // An underline from the mark's side to the end of the product name.
  cairo_move_to(cr, 200, 164);
  cairo_line_to(cr, end, 164);
  setColour(cr, kStone);
  cairo_set_line_width(cr, 5);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_stroke(cr);
  cairo_destroy(cr);
  return surface;
}

cairo_surface_t* drawProductMark(int size) {
  cairo_t* cr = nullptr;
  cairo_surface_t* surface = newCanvas(size, size, &cr);
  const double scale = double(size) / kProductMarkSize;
  cairo_scale(cr, scale, scale);
  duckMark(cr, kMarkMargin, kMarkMargin, kProductMarkSize - 2 * kMarkMargin);
  cairo_destroy(cr);
  return surface;
}

cairo_surface_t* drawMakerLogo() {
  cairo_t* cr = nullptr;
  cairo_surface_t* surface = newCanvas(kMakerLogoWidth, kMakerLogoHeight, &cr);
  meterMark(cr, 128, 147, 104);
  const double end = strokeWord(cr, "ZAVO", 280, 194, 94, 20, 0.25, kCream);
  strokeWord(cr, "audio", end + 30, 194, 94, 11, 0.22, kStone);
  cairo_destroy(cr);
  return surface;
}

}  // namespace logoart
