#pragma once
// Where the pixels of the editor's Cairo pictures live. Fresh memory costs a page fault for
// every 4 KiB page it is first written to, and on a virtual machine a fault can cost more
// than drawing the page: the first open of an editor writes tens of megabytes of new
// pictures and layers. Large pictures therefore get mappings of their own, backed by the
// kernel's huge pages where it offers them (one fault per 2 MiB), and the many small layers
// a drawing cache keeps are carved side by side from shared blocks of that kind
// (LayerMemory). Where the kernel has no huge pages to give, both work as before, a page at
// a time.

#include <cairo.h>

#include <cstddef>

namespace zavo::nimbeleditor::cairo {

// A new transparent ARGB32 image of width x height pixels, or null when Cairo cannot make it.
cairo_surface_t* newImage(int width, int height);

// Memory for images that are kept once made (a drawing cache's layers): each image takes
// the next free bytes of the current block, and a block is given back when its last image
// is destroyed and no new image goes into it. Freed images leave their bytes unused until
// then, so the blocks of all LayerMemory objects together stay within kMostBlockBytes;
// beyond that, and for images too large to share a block, images get memory of their own
// (newImage).
class LayerMemory {
public:
  static constexpr std::size_t kBlockBytes = std::size_t(4) << 20;
  static constexpr std::size_t kMostBlockBytes = std::size_t(96) << 20;

  LayerMemory() = default;
  ~LayerMemory();
  LayerMemory(const LayerMemory&) = delete;
  LayerMemory& operator=(const LayerMemory&) = delete;

  // A new transparent ARGB32 image of width x height pixels, or null when Cairo cannot make it.
  cairo_surface_t* newImage(int width, int height);

  // The bytes of the blocks that exist now, over every LayerMemory (for tests).
  static std::size_t blockBytesInUse();

private:
  struct Block;
  Block* current_ = nullptr;  // where the next image goes; one reference of its own
};

}  // namespace zavo::nimbeleditor::cairo
