#include "editor/PixelBlend.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace zavo::nimbeleditor {

namespace {

// The share of the pixel span [p, p + 1) inside [low, high).
double spanCoverage(int p, double low, double high) {
  return std::max(0.0, std::min(double(p) + 1.0, high) - std::max(double(p), low));
}

// x * y / 255, rounded, for x and y in 0..255.
inline std::uint32_t multiply255(std::uint32_t x, std::uint32_t y) {
  const std::uint32_t t = x * y + 128u;
  return (t + (t >> 8)) >> 8;
}

// multiply255 of each byte of a word by `keep`: two bytes a multiplication, 16 bits apart,
// whose products (at most 255 x 255 + 128) never carry into each other.
inline std::uint32_t multiplyBytes255(std::uint32_t word, std::uint32_t keep) {
  std::uint32_t blueRed = (word & 0x00FF00FFu) * keep + 0x00800080u;
  blueRed = ((blueRed + ((blueRed >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  std::uint32_t greenAlpha = ((word >> 8) & 0x00FF00FFu) * keep + 0x00800080u;
  greenAlpha = (greenAlpha + ((greenAlpha >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
  return greenAlpha | blueRed;
}

// A colour premultiplied by its alpha: x * alpha / 255 for red, green and blue, and the
// alpha itself (255 * alpha / 255).
std::uint32_t premultiplied(Argb colour) { return multiplyBytes255(colour | 0xFF000000u, colour >> 24); }

// The premultiplied colour at one coverage (0 to 255), and what it leaves of the pixel below.
struct CoveredColour {
  std::uint32_t word, keep;
};

CoveredColour coveredColour(std::uint32_t premultipliedColour, std::uint32_t cover) {
  const std::uint32_t word = multiplyBytes255(premultipliedColour, cover);
  return {word, 255u - (word >> 24)};
}

// Each channel becomes the colour's plus the pixel's times what the colour leaves. A
// premultiplied channel is at most its alpha, so no sum passes 255 and the words add.
std::uint32_t blendOver(std::uint32_t p, const CoveredColour& c) { return c.word + multiplyBytes255(p, c.keep); }

std::uint32_t coverage255(double share) { return std::uint32_t(share * 255.0 + 0.5); }

// Canvas units to device pixels, kept a pixel beyond the picture.
DeviceBox scaledBox(double left, double right, double top, double bottom, double scaleX, double scaleY,
                    int pixelsWidth, int pixelsHeight) {
  const auto device = [](double value, double scale, int extent) {
    return std::clamp(value * scale, -1.0, double(extent) + 1.0);
  };
  return DeviceBox{device(left, scaleX, pixelsWidth), device(right, scaleX, pixelsWidth),
                   device(top, scaleY, pixelsHeight), device(bottom, scaleY, pixelsHeight)};
}

}  // namespace

PixelRect DeviceBox::touched() const {
  const int x = int(std::floor(left)), y = int(std::floor(top));
  return {x, y, int(std::ceil(right)) - x, int(std::ceil(bottom)) - y};
}

std::optional<DeviceBox> axisAlignedLineBox(PointF from, PointF to, float width, double scaleX, double scaleY,
                                            int pixelsWidth, int pixelsHeight) {
  if (from.x == to.x && from.y == to.y) return std::nullopt;  // no length: a butt-capped stroke draws nothing
  const double halfWidth = std::fabs(double(width)) / 2.0;
  double left = std::min(from.x, to.x), right = std::max(from.x, to.x);
  double top = std::min(from.y, to.y), bottom = std::max(from.y, to.y);
  if (from.x == to.x) {
    left -= halfWidth, right += halfWidth;
  } else {
    top -= halfWidth, bottom += halfWidth;
  }
  return scaledBox(left, right, top, bottom, scaleX, scaleY, pixelsWidth, pixelsHeight);
}

std::optional<DeviceBox> rectangleBox(RectF rect, double scaleX, double scaleY, int pixelsWidth, int pixelsHeight) {
  if (!(std::isfinite(rect.x) && std::isfinite(rect.y) && std::isfinite(rect.width) && std::isfinite(rect.height)))
    return std::nullopt;
  if (!(rect.width > 0 && rect.height > 0)) return std::nullopt;
  return scaledBox(rect.x, double(rect.x) + rect.width, rect.y, double(rect.y) + rect.height, scaleX, scaleY,
                   pixelsWidth, pixelsHeight);
}

void blendBox(std::uint32_t* pixels, int rowWords, PixelRect area, const DeviceBox& box, Argb colour) {
  // A vertical line covers a few columns: their colours for rows covered whole are worked
  // out once.
  constexpr int kKeptColumns = 8;
  std::uint32_t columnCover[kKeptColumns];
  CoveredColour wholeRow[kKeptColumns];
  const int keptColumns = std::min(area.width, kKeptColumns);
  const std::uint32_t premultipliedColour = premultiplied(colour);
  for (int j = 0; j < keptColumns; ++j) {
    columnCover[j] = coverage255(spanCoverage(area.x + j, box.left, box.right));
    wholeRow[j] = coveredColour(premultipliedColour, columnCover[j]);
  }
  const CoveredColour whole = coveredColour(premultipliedColour, 255u);
  // The columns a wide box covers whole, past the kept ones: one colour, or one word where
  // it hides what is below.
  const int wholeFrom = std::max(keptColumns, int(std::ceil(box.left)) - area.x);
  const int wholeTo = std::min(area.width, int(std::floor(box.right)) - area.x);
  // The rows inside the box are covered whole: only its top and bottom rows are worked out.
  const auto inArea = [&](double y) { return int(std::clamp(y, double(area.y), double(area.y + area.height))); };
  const int wholeRowsFrom = inArea(std::ceil(box.top)), wholeRowsTo = inArea(std::floor(box.bottom));
  for (int y = area.y; y < area.y + area.height; ++y) {
    const std::uint32_t rowCover =
        y >= wholeRowsFrom && y < wholeRowsTo ? 255u : coverage255(spanCoverage(y, box.top, box.bottom));
    if (rowCover == 0) continue;
    std::uint32_t* row = pixels + std::ptrdiff_t(y) * rowWords + area.x;
    // The rows a bar covers whole: each kept column's colour as worked out above.
    if (rowCover == 255u && area.width <= keptColumns) {
      for (int j = 0; j < area.width; ++j)
        if (columnCover[j] != 0) row[j] = blendOver(row[j], wholeRow[j]);
      continue;
    }
    // Inside a horizontal line every column is covered whole: one colour for the row.
    const CoveredColour rowColour = rowCover == 255u ? whole : coveredColour(premultipliedColour, rowCover);
    const std::uint32_t opaqueWord = rowColour.word;
    for (int j = 0; j < area.width; ++j) {
      if (j == wholeFrom && wholeFrom < wholeTo) {
        if (rowColour.keep == 0)
          std::fill(row + wholeFrom, row + wholeTo, opaqueWord);
        else
          for (int k = wholeFrom; k < wholeTo; ++k) row[k] = blendOver(row[k], rowColour);
        j = wholeTo - 1;
        continue;
      }
      const std::uint32_t column =
          j < keptColumns ? columnCover[j] : coverage255(spanCoverage(area.x + j, box.left, box.right));
      if (column == 0) continue;
      if (column == 255u)
        row[j] = blendOver(row[j], rowColour);
      else if (rowCover == 255u && j < keptColumns)
        row[j] = blendOver(row[j], wholeRow[j]);
      else
        row[j] = blendOver(row[j], coveredColour(premultipliedColour, multiply255(rowCover, column)));
    }
  }
}

namespace {

bool finite(const DevicePoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// A segment drawn: finite ends apart from each other.
bool drawnSegment(const DevicePoint& a, const DevicePoint& b) {
  return finite(a) && finite(b) && (a.x != b.x || a.y != b.y);
}

// How far a line's weights reach from its middle; not finite for a width that is not.
double reachOf(double width) { return std::max(width, 0.0) / 2.0 + 0.5; }

// Far-off coordinates kept where whole pixels can be counted.
int wholePixel(double value) { return int(std::clamp(value, -1e8, 1e8)); }

struct Segment {
  DevicePoint a, b;
  bool capStart = false, capEnd = false;  // butt caps; round ends where segments join
};

// The weights of one segment over `area`, each kept where greater than the one there (in
// `cover`, area.width per row). Only the pixel centres within `reach` of the segment are
// visited: row by row, the columns beside the part of the segment within reach of the row.
void coverSegment(std::uint8_t* cover, PixelRect area, const Segment& s, double reach) {
  const double dx = s.b.x - s.a.x, dy = s.b.y - s.a.y, length = std::hypot(dx, dy);
  if (!(length > 0) || !std::isfinite(length)) return;
  const double ux = dx / length, uy = dy / length;
  const int top = std::max(area.y, wholePixel(std::ceil(std::min(s.a.y, s.b.y) - reach - 0.5)));
  const int bottom = std::min(area.y + area.height - 1, wholePixel(std::floor(std::max(s.a.y, s.b.y) + reach - 0.5)));
  for (int y = top; y <= bottom; ++y) {
    const double centreY = double(y) + 0.5;
    double from = 0.0, to = 1.0;  // the part of the segment within reach of the row
    if (dy != 0.0) {
      from = std::clamp((centreY - reach - s.a.y) / dy, 0.0, 1.0);
      to = std::clamp((centreY + reach - s.a.y) / dy, 0.0, 1.0);
      if (from > to) std::swap(from, to);
    }
    const double leftX = std::min(s.a.x + from * dx, s.a.x + to * dx) - reach;
    const double rightX = std::max(s.a.x + from * dx, s.a.x + to * dx) + reach;
    const int left = std::max(area.x, wholePixel(std::ceil(leftX - 0.5)));
    const int right = std::min(area.x + area.width - 1, wholePixel(std::floor(rightX - 0.5)));
    std::uint8_t* row = cover + std::ptrdiff_t(y - area.y) * area.width - area.x;
    const double py = centreY - s.a.y;
    for (int x = left; x <= right; ++x) {
      const double px = double(x) + 0.5 - s.a.x;
      const double along = px * ux + py * uy;
      double distance = std::fabs(px * uy - py * ux);
      if (along < 0.0 && !s.capStart) distance = std::hypot(px, py);
      if (along > length && !s.capEnd) distance = std::hypot(px - dx, py - dy);
      double weight = std::clamp(reach - distance, 0.0, 1.0);
      if (s.capStart) weight *= std::clamp(0.5 + along, 0.0, 1.0);
      if (s.capEnd) weight *= std::clamp(0.5 + length - along, 0.0, 1.0);
      const auto value = std::uint8_t(coverage255(weight));
      if (value > row[x]) row[x] = value;
    }
  }
}

}  // namespace

PixelRect PolylineRaster::touched(std::span<const DevicePoint> points, double width) {
  const double reach = reachOf(width);
  if (!std::isfinite(reach)) return {};
  double left = 0, right = -1, top = 0, bottom = -1;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    if (!drawnSegment(points[i], points[i + 1])) continue;
    for (const DevicePoint& p : {points[i], points[i + 1]}) {
      if (right < left) left = right = p.x, top = bottom = p.y;
      left = std::min(left, p.x), right = std::max(right, p.x);
      top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    }
  }
  if (right < left) return {};
  const int x = wholePixel(std::floor(left - reach)), y = wholePixel(std::floor(top - reach));
  return {x, y, wholePixel(std::ceil(right + reach)) - x, wholePixel(std::ceil(bottom + reach)) - y};
}

void PolylineRaster::blend(std::uint32_t* pixels, int rowWords, PixelRect area, std::span<const DevicePoint> points,
                           double width, Argb colour) {
  const double reach = reachOf(width);
  if (area.empty() || !std::isfinite(reach)) return;
  std::size_t first = points.size(), last = 0;  // the segments with the caps
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    if (!drawnSegment(points[i], points[i + 1])) continue;
    first = std::min(first, i);
    last = i;
  }
  if (first == points.size()) return;
  cover_.assign(std::size_t(area.width) * std::size_t(area.height), 0);
  for (std::size_t i = first; i <= last; ++i)
    if (drawnSegment(points[i], points[i + 1]))
      coverSegment(cover_.data(), area, {points[i], points[i + 1], i == first, i == last}, reach);
  // The line's colour at each weight, worked out once; most of the area (a scope lane's) is
  // not touched at all, and is passed over eight weights at a time.
  const std::uint32_t premultipliedColour = premultiplied(colour);
  std::array<CoveredColour, 256> colours;
  for (std::uint32_t weight = 1; weight < 256u; ++weight) colours[weight] = coveredColour(premultipliedColour, weight);
  const std::uint8_t* weights = cover_.data();
  for (int y = area.y; y < area.y + area.height; ++y, weights += area.width) {
    std::uint32_t* row = pixels + std::ptrdiff_t(y) * rowWords + area.x;
    for (int x = 0; x < area.width;) {
      std::uint64_t eight = 0;
      if (x + 8 <= area.width) std::memcpy(&eight, weights + x, sizeof eight);
      if (x + 8 <= area.width && eight == 0) {
        x += 8;
        continue;
      }
      if (weights[x] != 0) row[x] = blendOver(row[x], colours[weights[x]]);
      ++x;
    }
  }
}

void compositeOver(std::uint32_t* target, int targetRowWords, const std::uint32_t* source, int sourceRowWords,
                   int width, int height) {
  for (int y = 0; y < height; ++y) {
    std::uint32_t* row = target + std::ptrdiff_t(y) * targetRowWords;
    const std::uint32_t* from = source + std::ptrdiff_t(y) * sourceRowWords;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t s = from[x];
      const std::uint32_t alpha = s >> 24;
      if (alpha == 0) continue;
      if (alpha == 255u) {
        row[x] = s;
        continue;
      }
      row[x] = s + multiplyBytes255(row[x], 255u - alpha);
    }
  }
}

PixelRect intersection(PixelRect a, PixelRect b) {
  const int left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  const int right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
  return {left, top, right - left, bottom - top};
}

PixelRect united(PixelRect a, PixelRect b) {
  const int left = std::min(a.x, b.x), top = std::min(a.y, b.y);
  const int right = std::max(a.x + a.width, b.x + b.width), bottom = std::max(a.y + a.height, b.y + b.height);
  return {left, top, right - left, bottom - top};
}

}  // namespace zavo::nimbeleditor
