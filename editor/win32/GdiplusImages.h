#pragma once
// GDI+ on Windows: the library's start-up token, and the native bitmaps of the editor's
// images. The logos are decoded by GDI+ from the module's PNG bytes through a stream on
// movable global memory; the textures are written into 32-bit ARGB bitmaps through locked
// bits.

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <map>
#include <tuple>
#include <cstdint>
#include <span>

#include "editor/DrawingSurface.h"

namespace zavo::nimbeleditor::win32 {

using GdiplusStatus = Gdiplus::GpStatus;

// GDI+ started (version 1, no hook) while the object holds a token.
class GdiplusLibrary {
public:
  GdiplusLibrary() = default;
  GdiplusLibrary(const GdiplusLibrary&) = delete;
  GdiplusLibrary& operator=(const GdiplusLibrary&) = delete;
  ~GdiplusLibrary() { shutdown(); }

  // Ok when started (or already running); the library's status otherwise. `version` other
  // than 1 exists to exercise a refused start-up.
  GdiplusStatus start(UINT32 version = 1);
  // Safe to call repeatedly.
  void shutdown();
  bool running() const { return token_ != 0; }
  ULONG_PTR token() const { return token_; }

private:
  ULONG_PTR token_ = 0;
};

// Native GDI+ copies of EditorImages, each made once (through locked bits) on first use and
// kept until release. An image is known by its address, its pixel buffer and its size, so an
// image made anew at a reused address gets a fresh copy. A logo decoded here keeps the very
// bitmap GDI+ decoded, with the stream behind it. Needs GDI+ running while it holds bitmaps.
class GdiplusImageCache {
public:
  GdiplusImageCache() = default;
  GdiplusImageCache(const GdiplusImageCache&) = delete;
  GdiplusImageCache& operator=(const GdiplusImageCache&) = delete;
  ~GdiplusImageCache() { release(); }

  // Null for an invalid image or when GDI+ cannot make the copy.
  Gdiplus::GpBitmap* bitmapFor(const EditorImage& image);
  // Decodes PNG bytes into `image` (straight ARGB); the decoded bitmap and its stream stay
  // here as the image's native copy. False leaves `image` invalid (empty).
  bool decode(std::span<const std::uint8_t> png, EditorImage& image);
  // Deletes every bitmap (its entry cleared first), then releases the streams. Repeatable.
  void release();
  std::size_t size() const { return entries_.size(); }

private:
  // An image is known by its address, pixel buffer, size and identity: one assigned over
  // another of its size keeps its address and buffer, but not the other's identity.
  using Key = std::tuple<const EditorImage*, const Argb*, int, int, std::uint64_t>;
  struct Entry {
    Gdiplus::GpBitmap* bitmap = nullptr;
    IStream* stream = nullptr;  // backs a decoded bitmap while it lives
  };
  static Key keyOf(const EditorImage& image) {
    return {&image, image.pixels.data(), image.width, image.height, image.identity};
  }
  std::map<Key, Entry> entries_;
};

// PNG (or any format GDI+ reads) bytes to a bitmap, through a stream that owns a movable
// global memory copy of the bytes. The stream must outlive the bitmap; on failure both are
// null.
struct DecodedBitmap {
  Gdiplus::GpBitmap* bitmap = nullptr;
  IStream* stream = nullptr;
};
DecodedBitmap decodeBitmapFromMemory(std::span<const std::uint8_t> bytes);

// A 32-bit ARGB bitmap holding the image's pixels, written through locked bits; null for an
// invalid image or when GDI+ refuses.
Gdiplus::GpBitmap* bitmapFromImage(const EditorImage& image);

// The bitmap's pixels as straight ARGB read through locked bits; invalid on failure.
EditorImage imageFromBitmap(Gdiplus::GpBitmap* bitmap);

// The description of a 32-bit picture of width x height pixels with its rows top down (for
// DIB sections and GetDIBits).
BITMAPINFO topDownPixelsInfo(int width, int height);

}  // namespace zavo::nimbeleditor::win32
