/*
 * Makes GDI+ objects on demand and keeps them, so the surfaces painting a window share them
 * instead of making their own. Each getter looks in its map or slot first, then makes, counts and
 * stores the object; a failed creation goes through note() and gives null. The maps of fonts,
 * brushes, pens and layers are bounded by emptying them, so a returned pointer holds only until a
 * later call clears its map, and callers use it at once. The object also keeps the rastered layers
 * and one scratch bitmap, and release() takes everything down in dependency order.
 */
#include "editor/win32/GdiplusObjects.h"

#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

namespace zavo::nimbeleditor::win32 {

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace {

// A copy of a family GDI+ hands out but owns itself (the generic families, the members of
// the installed collection), which the caller may delete like any other.
GpFontFamily* cloneOf(GpFontFamily* family) {
  GpFontFamily* copy = nullptr;
  if (family == nullptr || GdipCloneFontFamily(family, &copy) != Ok) return nullptr;
  return copy;
}

// The generic family belongs to GDI+, so only its clone leaves here and may later go to
// GdipDeleteFontFamily.
GpFontFamily* genericFamily(bool monospaced) {
  GpFontFamily* generic = nullptr;
  const GpStatus status = monospaced ? GdipGetGenericFontFamilyMonospace(&generic)
                                     : GdipGetGenericFontFamilySansSerif(&generic);
  return status == Ok ? cloneOf(generic) : nullptr;
}

GpFontFamily* anyInstalledFamily() {
  GpFontCollection* installed = nullptr;  // the system's; never deleted
  if (GdipNewInstalledFontCollection(&installed) != Ok || installed == nullptr) return nullptr;
  INT count = 0;
  if (GdipGetFontCollectionFamilyCount(installed, &count) != Ok || count <= 0) return nullptr;
  std::vector<GpFontFamily*> families(std::size_t(count), nullptr);
  INT found = 0;
  // The list may hold fewer families than count, so the loop below runs to found; a family that
  // cannot be cloned is passed over for the next one.
  if (GdipGetFontCollectionFamilyList(installed, count, families.data(), &found) != Ok) return nullptr;
  for (INT i = 0; i < found; ++i)
    if (GpFontFamily* copy = cloneOf(families[std::size_t(i)])) return copy;
  return nullptr;
}

}  // namespace

// Tries the named face, then the generic one, then any installed one. A family created by name is
// already the caller's own, so it needs no clone, unlike those from the two fallbacks.
GpFontFamily* GdiplusObjects::findFamily(const std::wstring& name, bool monospaced) {
  GpFontFamily* family = nullptr;
  if (GdipCreateFontFamilyFromName(name.c_str(), nullptr, &family) == Ok && family != nullptr) return family;
  if (GpFontFamily* generic = genericFamily(monospaced)) return generic;
  return anyInstalledFamily();
}

GpFontFamily* GdiplusObjects::family(bool monospaced) {
  const int face = monospaced ? 1 : 0;
  if (!familySearched_[face]) {
    // Set before the search, so a search that finds nothing is remembered too: null is then
    // returned without another lookup until forgetFamilies() clears the flag.
    familySearched_[face] = true;
    families_[face] = counted(findFamily(monospaced ? faceNames_.mono : faceNames_.sans, monospaced));
  }
  return families_[face];
}

GpFont* GdiplusObjects::font(bool monospaced, float size, bool bold) {
  // Keyed by the bits of the size, so that any number (even NaN) is a key of its own.
  const auto key = std::make_tuple(monospaced, std::bit_cast<std::uint32_t>(size), bold);
  if (const auto found = fonts_.find(key); found != fonts_.end()) return found->second;
  GpFontFamily* face = family(monospaced);
  if (face == nullptr) return nullptr;
  // Emptying the fonts leaves the families alone, so the face fetched above stays valid.
  if (fonts_.size() >= kMostKeptPerKind) forgetFonts();
  GpFont* made = nullptr;
  note(GdipCreateFont(face, size, bold ? FontStyleBold : FontStyleRegular, UnitPixel, &made));
  // A face without a bold style still draws, in its regular style.
  if (made == nullptr && bold) note(GdipCreateFont(face, size, FontStyleRegular, UnitPixel, &made));
  counted(made);
  // A regular font standing in for a missing bold is stored under the bold key, so the failed
  // attempt is not repeated. When both fail nothing is stored, and the next call tries again.
  if (made != nullptr) fonts_.emplace(key, made);
  return made;
}

GpStringFormat* GdiplusObjects::format(TextAlign align) {
  const int index = align == TextAlign::Centre ? 1 : align == TextAlign::Right ? 2 : 0;
  // The three alignments each have a slot, so unlike the maps this one needs no limit: left is 0,
  // centre 1, right 2.
  if (formats_[index] != nullptr) return formats_[index];
  GpStringFormat* made = nullptr;
  note(GdipCreateStringFormat(0, LANG_NEUTRAL, &made));
  counted(made);
  if (made == nullptr) return nullptr;
  GdipSetStringFormatLineAlign(made, StringAlignmentCenter);
  GdipSetStringFormatAlign(made, index == 1 ? StringAlignmentCenter : index == 2 ? StringAlignmentFar : StringAlignmentNear);
  GdipSetStringFormatFlags(made, StringFormatFlagsNoWrap);
  GdipSetStringFormatTrimming(made, StringTrimmingEllipsisCharacter);
  formats_[index] = made;
  return made;
}

GpSolidFill* GdiplusObjects::solidBrush(Argb colour) {
  if (const auto found = solidBrushes_.find(colour); found != solidBrushes_.end()) return found->second;
  // Brushes and pens are dropped together whichever of the two is full, so a 257th colour also
  // deletes the kept pens.
  if (solidBrushes_.size() >= kMostKeptPerKind) forgetBrushesAndPens();
  GpSolidFill* made = nullptr;
  note(GdipCreateSolidFill(colour, &made));
  counted(made);
  if (made != nullptr) solidBrushes_.emplace(colour, made);
  return made;
}

GpPen* GdiplusObjects::pen(Argb colour, float width, bool roundCaps, bool dashed) {
  const auto key = std::make_tuple(colour, std::bit_cast<std::uint32_t>(width), roundCaps, dashed);
  if (const auto found = pens_.find(key); found != pens_.end()) return found->second;
  if (pens_.size() >= kMostKeptPerKind) forgetBrushesAndPens();
  GpPen* made = nullptr;
  // The width is in world units, so the canvas scale applies when the pen draws and one pen serves
  // every scale.
  note(GdipCreatePen1(colour, width, UnitWorld, &made));
  counted(made);
  if (made == nullptr) return nullptr;
  if (roundCaps) {
    GdipSetPenStartCap(made, LineCapRound);
    GdipSetPenEndCap(made, LineCapRound);
  }
  if (dashed) GdipSetPenDashStyle(made, DashStyleDash);
  pens_.emplace(key, made);
  return made;
}

GpTexture* GdiplusObjects::texture(const EditorImage& image) {
  GpBitmap* bitmap = images_.bitmapFor(image);
  if (bitmap == nullptr) return nullptr;
  // Keyed by the native bitmap rather than the image, so an image whose identity changed gets a
  // new bitmap and with it a new texture.
  if (const auto found = textures_.find(bitmap); found != textures_.end()) return found->second;
  GpTexture* made = nullptr;
  note(GdipCreateTexture(bitmap, WrapModeTile, &made));
  counted(made);
  if (made != nullptr) textures_.emplace(bitmap, made);
  return made;
}

GdiplusObjects::PixelScratch GdiplusObjects::pixelScratch(int width, int height) {
  // A larger scratch is reused as it is, with rowWords still its own width. With 300 x 100 kept, a
  // request for 200 x 80 returns it with rows of 300 words, while 200 x 150 replaces it by one of
  // exactly 200 x 150. Asking again for a size that fits returns the same device, which
  // endPixels() relies on to copy back what was written.
  if (scratch_.device != nullptr && width <= scratchWidth_ && height <= scratchHeight_) return scratch_;
  releaseScratch();
  if (width <= 0 || height <= 0) return scratch_;
  scratch_.device = CreateCompatibleDC(nullptr);
  if (scratch_.device == nullptr) return scratch_;
  BITMAPINFO info = topDownPixelsInfo(width, height);
  void* bits = nullptr;
  scratchBitmap_ = CreateDIBSection(scratch_.device, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (scratchBitmap_ == nullptr || bits == nullptr) {
    // Also clears up a half-made scratch: the device exists but no default bitmap was saved, so
    // nothing is selected back.
    releaseScratch();
    return scratch_;
  }
  scratchDefault_ = SelectObject(scratch_.device, scratchBitmap_);
  scratch_.pixels = static_cast<std::uint32_t*>(bits);
  scratch_.rowWords = width;
  scratchWidth_ = width;
  scratchHeight_ = height;
  return scratch_;
}

void GdiplusObjects::releaseScratch() {
  // GDI does not delete a bitmap while it is selected into a device context, so the original one
  // goes back in first.
  if (scratch_.device != nullptr && scratchDefault_ != nullptr) SelectObject(scratch_.device, scratchDefault_);
  if (scratchBitmap_ != nullptr) DeleteObject(scratchBitmap_);
  if (scratch_.device != nullptr) DeleteDC(scratch_.device);
  scratch_ = PixelScratch{};
  scratchBitmap_ = nullptr;
  scratchDefault_ = nullptr;
  scratchWidth_ = scratchHeight_ = 0;
}

const GdiplusObjects::Layer* GdiplusObjects::findLayer(const LayerKey& key) const {
  const auto found = layers_.find(key);
  return found == layers_.end() ? nullptr : &found->second;
}

const GdiplusObjects::Layer* GdiplusObjects::storeLayer(const LayerKey& key, Layer layer) {
  if (layers_.size() >= kMostLayers) layers_.clear();  // a paint whose fills keep changing starts again
  // Map nodes do not move, so the pointer survives later insertions and ends only when the map is
  // cleared or the entry replaced.
  return &layers_.insert_or_assign(key, std::move(layer)).first->second;
}

const GdiplusObjects::Layer* GdiplusObjects::findLayer(const TextLayerKey& key) const {
  const auto found = textLayers_.find(key);
  return found == textLayers_.end() ? nullptr : &found->second;
}

// Readouts that keep showing new values would grow the texts without end: past the budget
// they start again.
const GdiplusObjects::Layer* GdiplusObjects::storeLayer(const TextLayerKey& key, Layer layer) {
  // The budget is 4,194,304 pixels. With 4,194,000 kept, a layer of 400 would pass it, so all
  // texts are dropped and the count restarts at 400.
  if (textLayerPixels_ + layer.pixels.size() > kMostTextLayerPixels) forgetTextLayers();
  // Added before the move below empties the layer's pixels. The sum matches the map because a
  // layer is stored only after findLayer() missed its key.
  textLayerPixels_ += layer.pixels.size();
  return &textLayers_.insert_or_assign(key, std::move(layer)).first->second;
}

void GdiplusObjects::forgetTextLayers() {
  textLayers_.clear();
  textLayerPixels_ = 0;
}

void GdiplusObjects::forgetFonts() {
  for (auto& [key, font] : fonts_) {
    GdipDeleteFont(font);
    ++deleted_;
  }
  fonts_.clear();
}

void GdiplusObjects::forgetBrushesAndPens() {
  for (auto& [colour, brush] : solidBrushes_) {
    GdipDeleteBrush(brush);
    ++deleted_;
  }
  solidBrushes_.clear();
  for (auto& [key, pen] : pens_) {
    GdipDeletePen(pen);
    ++deleted_;
  }
  pens_.clear();
}

// Fonts go before their families and textures before the bitmaps they were made from. The image
// bitmaps are not part of the made and deleted counts.
void GdiplusObjects::release() {
  forgetFonts();
  forgetBrushesAndPens();
  for (GpStringFormat*& format : formats_) {
    if (format == nullptr) continue;
    GdipDeleteStringFormat(format);
    format = nullptr;
    ++deleted_;
  }
  for (auto& [bitmap, texture] : textures_) {
    GdipDeleteBrush(texture);
    ++deleted_;
  }
  textures_.clear();
  forgetFamilies();
  images_.release();
  releaseScratch();
  polylineRaster_ = PolylineRaster{};
  pixelWorkRoom_ = PixelWorkRoom{};
  layers_.clear();
  forgetTextLayers();
}

void GdiplusObjects::forgetFamilies() {
  for (int face = 0; face < 2; ++face) {
    if (families_[face] != nullptr) {
      GdipDeleteFontFamily(families_[face]);
      ++deleted_;
    }
    families_[face] = nullptr;
    // Clearing the flag lets the next family() call search again, under new names if they changed.
    familySearched_[face] = false;
  }
}

void GdiplusObjects::setFaceNames(GdiplusFaceNames names) {
  forgetFonts();
  forgetFamilies();
  // A text layer's key does not include the face name, so layers rastered in the old face would
  // otherwise still be found.
  forgetTextLayers();
  faceNames_ = std::move(names);
}

}  // namespace zavo::nimbeleditor::win32
