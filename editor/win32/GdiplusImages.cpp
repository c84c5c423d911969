#include "editor/win32/GdiplusImages.h"

#include <cstring>


namespace zavo::nimbeleditor::win32 {

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

GdiplusStatus GdiplusLibrary::start(UINT32 version) {
  if (token_ != 0) return Ok;
  GdiplusStartupInput input;
  input.GdiplusVersion = version;
  ULONG_PTR token = 0;
  const GpStatus status = GdiplusStartup(&token, &input, nullptr);
  if (status == Ok) token_ = token;
  return status;
}

void GdiplusLibrary::shutdown() {
  if (token_ == 0) return;
  const ULONG_PTR token = token_;
  token_ = 0;
  GdiplusShutdown(token);
}

DecodedBitmap decodeBitmapFromMemory(std::span<const std::uint8_t> bytes) {
  DecodedBitmap result;
  if (bytes.empty()) return result;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (block == nullptr) return result;
  void* data = GlobalLock(block);
  if (data == nullptr) {
    GlobalFree(block);
    return result;
  }
  std::memcpy(data, bytes.data(), bytes.size());
  GlobalUnlock(block);
  // The stream frees the block when it is released.
  if (FAILED(CreateStreamOnHGlobal(block, TRUE, &result.stream)) || result.stream == nullptr) {
    GlobalFree(block);
    result.stream = nullptr;
    return result;
  }
  if (GdipCreateBitmapFromStream(result.stream, &result.bitmap) != Ok || result.bitmap == nullptr) {
    result.stream->Release();
    return DecodedBitmap{};
  }
  return result;
}

GpBitmap* bitmapFromImage(const EditorImage& image) {
  if (!image.valid()) return nullptr;
  GpBitmap* bitmap = nullptr;
  if (GdipCreateBitmapFromScan0(image.width, image.height, 0, PixelFormat32bppARGB, nullptr, &bitmap) != Ok)
    return nullptr;
  const GpRect whole{0, 0, image.width, image.height};
  BitmapData locked{};
  if (GdipBitmapLockBits(bitmap, &whole, ImageLockModeWrite, PixelFormat32bppARGB, &locked) != Ok) {
    GdipDisposeImage(bitmap);
    return nullptr;
  }
  for (int y = 0; y < image.height; ++y)
    std::memcpy(static_cast<unsigned char*>(locked.Scan0) + std::ptrdiff_t(y) * locked.Stride,
                image.pixels.data() + std::size_t(y) * std::size_t(image.width), std::size_t(image.width) * 4);
  GdipBitmapUnlockBits(bitmap, &locked);
  return bitmap;
}

EditorImage imageFromBitmap(GpBitmap* bitmap) {
  EditorImage image;
  UINT width = 0, height = 0;
  if (bitmap == nullptr || GdipGetImageWidth(bitmap, &width) != Ok || GdipGetImageHeight(bitmap, &height) != Ok ||
      width == 0 || height == 0 || width > 16384 || height > 16384)
    return image;
  const GpRect whole{0, 0, INT(width), INT(height)};
  BitmapData locked{};
  if (GdipBitmapLockBits(bitmap, &whole, ImageLockModeRead, PixelFormat32bppARGB, &locked) != Ok) return image;
  image.width = int(width);
  image.height = int(height);
  image.pixels.resize(std::size_t(width) * height);
  for (UINT y = 0; y < height; ++y)
    std::memcpy(image.pixels.data() + std::size_t(y) * width,
                static_cast<const unsigned char*>(locked.Scan0) + std::ptrdiff_t(y) * locked.Stride,
                std::size_t(width) * 4);
  GdipBitmapUnlockBits(bitmap, &locked);
  return image;
}

BITMAPINFO topDownPixelsInfo(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // negative: the first row is the top one
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

GpBitmap* GdiplusImageCache::bitmapFor(const EditorImage& image) {
  if (!image.valid()) return nullptr;
  const Key key = keyOf(image);
  if (auto found = entries_.find(key); found != entries_.end()) return found->second.bitmap;
  GpBitmap* bitmap = bitmapFromImage(image);
  if (bitmap != nullptr) entries_.emplace(key, Entry{bitmap, nullptr});
  return bitmap;
}

bool GdiplusImageCache::decode(std::span<const std::uint8_t> png, EditorImage& image) {
  image = EditorImage{};
  const DecodedBitmap decoded = decodeBitmapFromMemory(png);
  if (decoded.bitmap == nullptr) return false;
  image = imageFromBitmap(decoded.bitmap);
  if (!image.valid()) {
    GdipDisposeImage(decoded.bitmap);
    decoded.stream->Release();
    return false;
  }
  entries_[keyOf(image)] = Entry{decoded.bitmap, decoded.stream};
  return true;
}

void GdiplusImageCache::release() {
  std::map<Key, Entry> entries;
  entries.swap(entries_);
  for (auto& [key, entry] : entries) {
    GpBitmap* bitmap = entry.bitmap;
    entry.bitmap = nullptr;
    if (bitmap != nullptr) GdipDisposeImage(bitmap);
  }
  for (auto& [key, entry] : entries)
    if (entry.stream != nullptr) entry.stream->Release();
}

}  // namespace zavo::nimbeleditor::win32
