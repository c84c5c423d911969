#pragma once
// A popup menu of the editor on X11: an override-redirect window of our own at the root,
// drawn with the editor's buttons, that holds the pointer and the keyboard while it is open.
// It never runs an event loop: the platform hands it the events of its window, and it
// reports the outcome (an item, or dismissal) through the continuation once.

#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <vector>

#include "editor/ViewPlatform.h"

namespace zavo::nimbeleditor::cairo {
class CairoDrawingCache;
class PrivateFonts;
}  // namespace zavo::nimbeleditor::cairo

namespace zavo::nimbeleditor::x11 {

class PopupMenuWindow {
public:
  // Opens the menu at root position (rootX, rootY), its items scaled like the editor
  // (scale = editor width / 1120). isOpen() is false when the window could not be made.
  PopupMenuWindow(Display* display, Visual* visual, int depth, PopupMenuRequest request, int rootX, int rootY,
                  double scale, cairo::PrivateFonts& fonts, cairo::CairoDrawingCache& images);
  ~PopupMenuWindow();  // closes the window and lets the grabs go
  PopupMenuWindow(const PopupMenuWindow&) = delete;
  PopupMenuWindow& operator=(const PopupMenuWindow&) = delete;

  bool isOpen() const { return window_ != 0; }
  Window window() const { return window_; }

  // One event of the menu's window. Returns the outcome once it is known: the chosen item,
  // -1 for dismissal, or kStillOpen.
  static constexpr int kStillOpen = -2;
  int handle(const XEvent& event);

  // Item under a position in the menu's pixels (-1: none). For tests.
  int itemAt(int x, int y) const;
  int pixelWidth() const { return width_; }
  int pixelHeight() const { return height_; }

private:
  void grabInput();
  void draw();
  void freeColormap();

  Display* display_;
  Visual* visual_;
  int depth_;
  PopupMenuRequest request_;
  double scale_;
  cairo::PrivateFonts& fonts_;
  cairo::CairoDrawingCache& images_;
  Window window_ = 0;
  Colormap colormap_ = 0;  // the window's, kept until the window is gone
  GC gc_ = nullptr;
  int width_ = 0, height_ = 0;
  int hovered_ = -1;
  bool pointerEntered_ = false;  // a release only chooses after the pointer moved in
  bool grabbedPointer_ = false, grabbedKeyboard_ = false;
};

}  // namespace zavo::nimbeleditor::x11
