#pragma once
// The editor's view on the real Win32 platform, with the platform it made kept at hand so a
// test can reach the window, its timer and its pictures.

#include <memory>

#include "editor/RackWindowsView.h"
#include "editor/win32/Win32ViewPlatform.h"

namespace zavo::nimbeleditor::win32 {

// The platform of the view made last (one window at a time in these tests).
inline Win32ViewPlatform* lastPlatform = nullptr;

inline std::unique_ptr<ViewPlatform> makeRecordedPlatform(ViewEvents& events) {
  auto platform = createWin32ViewPlatform(events);
  lastPlatform = static_cast<Win32ViewPlatform*>(platform.get());
  return platform;
}

inline vst3::IPlugView* makeWin32View(Delegate& delegate) noexcept {
  return createEditorView(delegate, &makeRecordedPlatform);
}

}  // namespace zavo::nimbeleditor::win32
