#include "editor/cairo/PictureMemory.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <new>

namespace zavo::nimbeleditor::cairo {

namespace {

constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;
// Pictures past this size are mapped on their own with their pages made at once: a new
// picture is written whole anyway, and making its pages one fault at a time costs more than
// drawing it.
constexpr std::size_t kPopulatedImageBytes = 256 * 1024;
// Where each image of a block starts: a cache line, which also suits pixman's vector code.
constexpr std::size_t kImageAlignment = 64;

constexpr std::size_t roundUp(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }

// The bytes of all layer blocks that exist now.
std::atomic<std::size_t> blockBytes{0};

// A private anonymous mapping of `bytes` (a whole number of huge pages) that starts on a huge
// page, with the advice to back it by huge pages; the pages start zeroed. Null on failure.
void* mapOnHugePages(std::size_t bytes) {
  void* raw = mmap(nullptr, bytes + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = roundUp(start, kHugePageBytes);
  const std::size_t head = aligned - start, tail = kHugePageBytes - head;
  if (head > 0) munmap(raw, head);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + bytes), tail);
  void* address = reinterpret_cast<void*>(aligned);
  madvise(address, bytes, MADV_HUGEPAGE);  // refused where the kernel has none: small pages then
  return address;
}

const cairo_user_data_key_t kMappedPixels{};

struct MappedPixels {
  void* address;
  std::size_t bytes;
};

void unmapPixels(void* data) {
  auto* mapped = static_cast<MappedPixels*>(data);
  munmap(mapped->address, mapped->bytes);
  delete mapped;
}

// A picture on a mapping of its own, its pages made at once. Anonymous pages start zeroed:
// the picture starts transparent, as a new image does.
cairo_surface_t* newMappedImage(int width, int height, int stride) {
  const std::size_t bytes = std::size_t(stride) * std::size_t(height);
  std::size_t mappedBytes = bytes;
  void* address = nullptr;
  if (bytes >= kHugePageBytes) {
    mappedBytes = roundUp(bytes, kHugePageBytes);
    address = mapOnHugePages(mappedBytes);
    if (address == nullptr) return nullptr;
#ifdef MADV_POPULATE_WRITE
    madvise(address, mappedBytes, MADV_POPULATE_WRITE);  // older kernels refuse it: faults then
#endif
  } else {
    address = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (address == MAP_FAILED) return nullptr;
  }
  cairo_surface_t* surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(address),
                                                                 CAIRO_FORMAT_ARGB32, width, height, stride);
  auto* mapped = new (std::nothrow) MappedPixels{address, mappedBytes};
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS || mapped == nullptr ||
      cairo_surface_set_user_data(surface, &kMappedPixels, mapped, unmapPixels) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    delete mapped;
    munmap(address, mappedBytes);
    return nullptr;
  }
  return surface;
}

// The stride of an ARGB32 image of that size; 0 for an empty or impossible one.
int strideFor(int width, int height) {
  return width > 0 && height > 0 ? cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width) : 0;
}

}  // namespace

cairo_surface_t* newImage(int width, int height) {
  const int stride = strideFor(width, height);
  if (stride > 0 && std::size_t(stride) * std::size_t(height) >= kPopulatedImageBytes)
    if (cairo_surface_t* mapped = newMappedImage(width, height, stride)) return mapped;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) return surface;
  cairo_surface_destroy(surface);
  return nullptr;
}

// --- Layer memory ---------------------------------------------------------------------------

namespace {
const cairo_user_data_key_t kBlockOfImage{};
}  // namespace

struct LayerMemory::Block {
  unsigned char* address = nullptr;
  std::size_t used = 0;
  std::atomic<int> holders{1};  // the LayerMemory while the block is its current one, and each image

  // A new block, or null when the blocks would pass their bound or no memory is left.
  static Block* make() {
    if (blockBytes.fetch_add(kBlockBytes) + kBlockBytes > kMostBlockBytes) {
      blockBytes.fetch_sub(kBlockBytes);
      return nullptr;
    }
    void* address = mapOnHugePages(kBlockBytes);
    auto* block = address != nullptr ? new (std::nothrow) Block : nullptr;
    if (block == nullptr) {
      if (address != nullptr) munmap(address, kBlockBytes);
      blockBytes.fetch_sub(kBlockBytes);
      return nullptr;
    }
    block->address = static_cast<unsigned char*>(address);
    return block;
  }

  static void release(void* data) {
    auto* block = static_cast<Block*>(data);
    if (block->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    munmap(block->address, kBlockBytes);
    blockBytes.fetch_sub(kBlockBytes);
    delete block;
  }
};

LayerMemory::~LayerMemory() {
  if (current_ != nullptr) Block::release(current_);
}

std::size_t LayerMemory::blockBytesInUse() { return blockBytes.load(); }

cairo_surface_t* LayerMemory::newImage(int width, int height) {
  const int stride = strideFor(width, height);
  const std::size_t bytes = stride > 0 ? roundUp(std::size_t(stride) * std::size_t(height), kImageAlignment) : 0;
  if (bytes == 0 || bytes > kBlockBytes / 2) return cairo::newImage(width, height);
  if (current_ != nullptr && kBlockBytes - current_->used < bytes) {
    Block::release(current_);
    current_ = nullptr;
  }
  if (current_ == nullptr) current_ = Block::make();
  if (current_ == nullptr) return cairo::newImage(width, height);
  // Bytes never handed out before are still zero: the image starts transparent.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(current_->address + current_->used,
                                                                 CAIRO_FORMAT_ARGB32, width, height, stride);
  current_->holders.fetch_add(1, std::memory_order_relaxed);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(surface, &kBlockOfImage, current_, &Block::release) != CAIRO_STATUS_SUCCESS) {
    current_->holders.fetch_sub(1, std::memory_order_relaxed);  // the block stays: this object holds it
    cairo_surface_destroy(surface);
    return cairo::newImage(width, height);
  }
  current_->used += bytes;
  return surface;
}

}  // namespace zavo::nimbeleditor::cairo
