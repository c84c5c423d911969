// What a Linux DAW gives a plug-in's editor: an X11 parent window, and an IPlugFrame that
// answers Linux::IRunLoop (descriptors and timers serviced by poll on the calling thread)
// and honours resizeView. Used by the editor tests and by nimbel-editor.
//
//   EditorWindowHost host;                 // connects to $DISPLAY (or the name given)
//   host.open(plugin.controller());        // createView("editor"), setFrame, attached
//   host.runFor(1000);                     // the run loop: X events, plug-in handlers, timers
//   host.close();                          // removed, setFrame(nullptr), release
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <cstdint>
#include <string>
#include <vector>

#include "hostkit/ComPtr.h"
#include "hostkit/HostObject.h"
#include "vst3/editcontroller.h"
#include "vst3/view.h"

namespace hostkit {

// The host's frame and run loop in one object, as Linux hosts hand them out.
class EditorFrame final : public HostObject<vst3::IPlugFrame, vst3::Linux::IRunLoop> {
public:
    // resizeView: the parent window is resized and the view told with onSize.
    using ResizeParent = std::function<void(int width, int height)>;
    explicit EditorFrame(ResizeParent resizeParent) : resizeParent_(std::move(resizeParent)) {}

    vst3::tresult VST3_API resizeView(vst3::IPlugView* view, vst3::ViewRect* newSize) override;
    vst3::tresult VST3_API registerEventHandler(vst3::Linux::IEventHandler* handler,
                                                vst3::Linux::FileDescriptor fd) override;
    vst3::tresult VST3_API unregisterEventHandler(vst3::Linux::IEventHandler* handler) override;
    vst3::tresult VST3_API registerTimer(vst3::Linux::ITimerHandler* handler,
                                         vst3::Linux::TimerInterval milliseconds) override;
    vst3::tresult VST3_API unregisterTimer(vst3::Linux::ITimerHandler* handler) override;

    // Waits up to timeoutMs for a descriptor or timer (extraFd, the host's own connection,
    // counts as a descriptor too), then calls what is due. Returns whether anything was.
    bool runOnce(int timeoutMs, int extraFd = -1);

    std::size_t eventHandlerCount() const { return eventHandlers_.size(); }
    // Processor time this thread spent inside the plug-in's run-loop callbacks.
    std::chrono::nanoseconds callbackCpuTime() const { return callbackCpu_; }
    std::size_t timerCount() const { return timers_.size(); }
    int resizeRequests() const { return resizeRequests_; }
    void setRefuseResize(bool refuse) { refuseResize_ = refuse; }
    // Hosts that never learnt about Linux run loops: queryInterface refuses IRunLoop.
    void setOffersRunLoop(bool offers) { offersRunLoop_ = offers; }

    vst3::tresult VST3_API queryInterface(const vst3::TUID iid, void** obj) override;

private:
    using Clock = std::chrono::steady_clock;
    struct EventEntry {
        vst3::Linux::IEventHandler* handler;
        int fd;
    };
    struct TimerEntry {
        vst3::Linux::ITimerHandler* handler;
        std::chrono::milliseconds interval;
        Clock::time_point due;
    };

    ResizeParent resizeParent_;
    std::vector<EventEntry> eventHandlers_;  // one reference each
    std::vector<TimerEntry> timers_;         // one reference each
    std::chrono::nanoseconds callbackCpu_{0};
    int resizeRequests_ = 0;
    bool refuseResize_ = false;
    bool offersRunLoop_ = true;
};

// A window's pixels as 0x00RRGGBB words, row by row, the window of any client included
// (empty on failure).
std::vector<std::uint32_t> windowPixels(Display* display, Window window, int width, int height);

class EditorWindowHost {
public:
    // Connects to the display (null: $DISPLAY) and makes a top-level parent window; throws
    // HostError when there is no display.
    explicit EditorWindowHost(const char* displayName = nullptr, std::string title = "nimbel-editor");
    ~EditorWindowHost();
    EditorWindowHost(const EditorWindowHost&) = delete;
    EditorWindowHost& operator=(const EditorWindowHost&) = delete;

    // createView("editor") on the controller, getSize, the parent sized to it, setFrame, the
    // content scale (when it is not 1, as a host on a high-resolution screen gives it) and
    // attached, in the order of the SDK's host. Returns the result of attached (kNoInterface:
    // no view was made). A size the parent gets from the user goes on to the view (onSize).
    vst3::tresult open(vst3::IEditController& controller, float contentScale = 1.0f);
    // removed, setFrame(nullptr) and release; harmless when nothing is open.
    void close();
    vst3::IPlugView* view() const { return view_.get(); }

    // Runs the run loop for about `ms` milliseconds, or until `until` is true.
    void runFor(int ms);
    template <class Predicate>
    bool runUntil(Predicate until, int timeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!until()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            runOnce(10);
        }
        return true;
    }
    void runOnce(int timeoutMs);
    // Called on every pass of the run loop (the host's own work between callbacks).
    void setIdleWork(std::function<void()> work) { idleWork_ = std::move(work); }

    Display* display() const { return display_; }
    Window parent() const { return parent_; }
    // The plug-in's child windows of the parent (0 when there is none).
    std::vector<Window> children() const;
    EditorFrame& frame() const { return *frame_; }
    int parentWidth() const { return width_; }
    int parentHeight() const { return height_; }

    // The parent window's pixels as 0x00RRGGBB words, row by row (empty on failure).
    std::vector<std::uint32_t> screenshot() const;
    // One pixel of the parent window as 0x00RRGGBB (0 on failure): a cheap look at what the
    // server shows.
    std::uint32_t pixelAt(int x, int y) const;
    // Resizes the parent window (as resizeView does, without telling a view).
    void resizeParent(int width, int height);
    // Destroys the parent window as a careless host would, before removed.
    void destroyParent();

private:
    void handleOwnEvents();

    Display* display_ = nullptr;
    Window parent_ = 0;
    Atom deleteAtom_ = 0;
    int width_ = 400, height_ = 300;
    bool closeRequested_ = false;
    ComPtr<EditorFrame> frame_;
    ComPtr<vst3::IPlugView> view_;
    bool attached_ = false;
    std::function<void()> idleWork_;

public:
    // The user closed the parent window (window manager's close button).
    bool closeRequested() const { return closeRequested_; }
};

}  // namespace hostkit
