// The artwork of the two logo images: drawn with Cairo from a small monoline letter set of
// our own, so the images come out the same on every machine without any font.
#pragma once

#include <cairo.h>

namespace logoart {

inline constexpr int kProductLogoWidth = 856, kProductLogoHeight = 192;
inline constexpr int kMakerLogoWidth = 1024, kMakerLogoHeight = 294;

// The square of the product logo that holds its mark (the plate, its outline and a little
// room around them), in the logo's pixels.
inline constexpr int kProductMarkLeft = 8, kProductMarkTop = 16, kProductMarkSize = 160;

// Each returns a new ARGB32 image surface (transparent background) the caller destroys.
cairo_surface_t* drawProductLogo();
cairo_surface_t* drawMakerLogo();
// The product logo's mark square alone, drawn `size` pixels square (at 160 it is the
// logo's own square, pixel for pixel): the artwork of the Windows folder icon.
cairo_surface_t* drawProductMark(int size);

}  // namespace logoart
