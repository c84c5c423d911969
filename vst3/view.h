// View family: IPlugView (the editor), the host's IPlugFrame, content scaling, ViewRect,
// platform type strings, key codes and modifiers, and the Linux run loop through which
// a plug-in on Linux receives its window events and timers on the host's UI thread.
#pragma once

#include "vst3/base.h"

namespace vst3 {

// Platform types of IPlugView::isPlatformTypeSupported / attached.
inline constexpr const char* kPlatformTypeHWND = "HWND";  // parent is an HWND
inline constexpr const char* kPlatformTypeHIView = "HIView";
inline constexpr const char* kPlatformTypeNSView = "NSView";
inline constexpr const char* kPlatformTypeUIView = "UIView";
// Parent is the numeric X11 window ID cast to a pointer, not a pointer to memory.
inline constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";
inline constexpr const char* kPlatformTypeWaylandSurfaceID = "WaylandSurfaceID";

// Virtual key codes (keyCode of onKeyDown/onKeyUp) for keys without a character.
inline constexpr int16 KEY_BACK = 1;  // Backspace
inline constexpr int16 KEY_TAB = 2;
inline constexpr int16 KEY_RETURN = 4;
inline constexpr int16 KEY_ESCAPE = 6;
inline constexpr int16 KEY_SPACE = 7;
inline constexpr int16 KEY_END = 9;
inline constexpr int16 KEY_HOME = 10;
inline constexpr int16 KEY_LEFT = 11;
inline constexpr int16 KEY_UP = 12;
inline constexpr int16 KEY_RIGHT = 13;
inline constexpr int16 KEY_DOWN = 14;
inline constexpr int16 KEY_PAGEUP = 15;
inline constexpr int16 KEY_PAGEDOWN = 16;
inline constexpr int16 KEY_ENTER = 19;
inline constexpr int16 KEY_INSERT = 21;
inline constexpr int16 KEY_DELETE = 22;
inline constexpr int16 KEY_SHIFT = 54;
inline constexpr int16 KEY_CONTROL = 55;
inline constexpr int16 KEY_ALT = 56;
inline constexpr int16 KEY_SUPER = 77;

// Digits and capital letters may arrive as key codes from this value on.
inline constexpr int16 VKEY_FIRST_ASCII = 128;
constexpr int16 asciiKeyCode(char digitOrCapital) {
    return static_cast<int16>(digitOrCapital - 0x30 + VKEY_FIRST_ASCII);
}

// Modifier bits of onKeyDown/onKeyUp.
inline constexpr int16 kShiftKey = 1 << 0;
inline constexpr int16 kAlternateKey = 1 << 1;
inline constexpr int16 kCommandKey = 1 << 2;  // Ctrl on Windows
inline constexpr int16 kControlKey = 1 << 3;  // Windows key on Windows

// In physical pixels on Windows and Linux.
struct ViewRect {
    int32 left = 0;
    int32 top = 0;
    int32 right = 0;
    int32 bottom = 0;

    constexpr int32 getWidth() const { return right - left; }
    constexpr int32 getHeight() const { return bottom - top; }
    friend constexpr bool operator==(const ViewRect&, const ViewRect&) = default;
};
static_assert(sizeof(ViewRect) == 16 && alignof(ViewRect) == 4);
static_assert(offsetof(ViewRect, left) == 0);
static_assert(offsetof(ViewRect, top) == 4);
static_assert(offsetof(ViewRect, right) == 8);
static_assert(offsetof(ViewRect, bottom) == 12);

class IPlugFrame;

class IPlugView : public FUnknown {
public:
    static constexpr InterfaceId kIid = makeId(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);

    virtual tresult VST3_API isPlatformTypeSupported(FIDString type) = 0;  // slot 3
    virtual tresult VST3_API attached(void* parent, FIDString type) = 0;   // slot 4
    virtual tresult VST3_API removed() = 0;                                // slot 5
    virtual tresult VST3_API onWheel(float distance) = 0;                  // slot 6
    // kResultTrue means handled; claiming unhandled keys blocks the host's shortcuts.
    virtual tresult VST3_API onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;  // slot 7
    virtual tresult VST3_API onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;    // slot 8
    virtual tresult VST3_API getSize(ViewRect* size) = 0;               // slot 9 (out)
    virtual tresult VST3_API onSize(ViewRect* newSize) = 0;             // slot 10
    virtual tresult VST3_API onFocus(TBool state) = 0;                  // slot 11
    virtual tresult VST3_API setFrame(IPlugFrame* frame) = 0;           // slot 12
    virtual tresult VST3_API canResize() = 0;                           // slot 13
    virtual tresult VST3_API checkSizeConstraint(ViewRect* rect) = 0;   // slot 14 (in/out)

protected:
    ~IPlugView() = default;
};

// Implemented by the host; on Linux it also answers Linux::IRunLoop.
class IPlugFrame : public FUnknown {
public:
    static constexpr InterfaceId kIid = makeId(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);

    // The host answers with onSize if the size changed.
    virtual tresult VST3_API resizeView(IPlugView* view, ViewRect* newSize) = 0;  // slot 3

protected:
    ~IPlugFrame() = default;
};

using ScaleFactor = float;

class IPlugViewContentScaleSupport : public FUnknown {
public:
    static constexpr InterfaceId kIid = makeId(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);

    virtual tresult VST3_API setContentScaleFactor(ScaleFactor factor) = 0;  // slot 3

protected:
    ~IPlugViewContentScaleSupport() = default;
};

namespace Linux {

using FileDescriptor = int;
using TimerInterval = uint64;  // milliseconds

// Implemented by the plug-in: called on the UI thread when the descriptor is readable.
class IEventHandler : public FUnknown {
public:
    static constexpr InterfaceId kIid = makeId(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);

    virtual void VST3_API onFDIsSet(FileDescriptor fd) = 0;  // slot 3

protected:
    ~IEventHandler() = default;
};

// Implemented by the plug-in: called on the UI thread at the registered interval.
class ITimerHandler : public FUnknown {
public:
    static constexpr InterfaceId kIid = makeId(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);

    virtual void VST3_API onTimer() = 0;  // slot 3

protected:
    ~ITimerHandler() = default;
};

// Implemented by the host (queried on IPlugFrame or the factory's host context).
// Handlers must be unregistered before they are destroyed.
class IRunLoop : public FUnknown {
public:
    static constexpr InterfaceId kIid = makeId(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);

    virtual tresult VST3_API registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;  // slot 3
    virtual tresult VST3_API unregisterEventHandler(IEventHandler* handler) = 0;                 // slot 4
    virtual tresult VST3_API registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;  // slot 5
    virtual tresult VST3_API unregisterTimer(ITimerHandler* handler) = 0;                        // slot 6

protected:
    ~IRunLoop() = default;
};

}  // namespace Linux

}  // namespace vst3
