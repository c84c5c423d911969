#include "hostkit/EditorWindowHost.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <time.h>

#include <algorithm>

#include "hostkit/HostError.h"

namespace hostkit {

using namespace vst3;

// --- Frame and run loop -----------------------------------------------------------------

tresult VST3_API EditorFrame::queryInterface(const TUID iid, void** obj) {
    if (obj != nullptr && !offersRunLoop_ && sameId(iid, Linux::IRunLoop::kIid)) {
        *obj = nullptr;
        return kNoInterface;
    }
    return HostObject::queryInterface(iid, obj);
}

tresult VST3_API EditorFrame::resizeView(IPlugView* view, ViewRect* newSize) {
    ++resizeRequests_;
    if (view == nullptr || newSize == nullptr) return kInvalidArgument;
    if (refuseResize_) return kResultFalse;
    ViewRect current{};
    view->getSize(&current);
    if (current.getWidth() == newSize->getWidth() && current.getHeight() == newSize->getHeight()) return kResultOk;
    if (resizeParent_) resizeParent_(newSize->getWidth(), newSize->getHeight());
    ViewRect size = *newSize;
    return view->onSize(&size);
}

tresult VST3_API EditorFrame::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) {
    if (handler == nullptr || fd < 0) return kInvalidArgument;
    handler->addRef();
    eventHandlers_.push_back({handler, fd});
    return kResultOk;
}

tresult VST3_API EditorFrame::unregisterEventHandler(Linux::IEventHandler* handler) {
    const auto found = std::find_if(eventHandlers_.begin(), eventHandlers_.end(),
                                    [handler](const EventEntry& e) { return e.handler == handler; });
    if (handler == nullptr || found == eventHandlers_.end()) return kInvalidArgument;
    eventHandlers_.erase(found);
    handler->release();
    return kResultOk;
}

tresult VST3_API EditorFrame::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) {
    if (handler == nullptr || milliseconds == 0) return kInvalidArgument;
    handler->addRef();
    const auto interval = std::chrono::milliseconds(milliseconds);
    timers_.push_back({handler, interval, Clock::now() + interval});
    return kResultOk;
}

tresult VST3_API EditorFrame::unregisterTimer(Linux::ITimerHandler* handler) {
    const auto found = std::find_if(timers_.begin(), timers_.end(),
                                    [handler](const TimerEntry& t) { return t.handler == handler; });
    if (handler == nullptr || found == timers_.end()) return kInvalidArgument;
    timers_.erase(found);
    handler->release();
    return kResultOk;
}

namespace {

std::chrono::nanoseconds threadCpuNow() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

bool EditorFrame::runOnce(int timeoutMs, int extraFd) {
    auto now = Clock::now();
    int wait = std::max(timeoutMs, 0);
    for (const TimerEntry& t : timers_)
        wait = std::min(wait, int(std::max<long long>(
                                  std::chrono::duration_cast<std::chrono::milliseconds>(t.due - now).count(), 0)));
    std::vector<pollfd> fds;
    for (const EventEntry& e : eventHandlers_) fds.push_back({e.fd, POLLIN, 0});
    if (extraFd >= 0) fds.push_back({extraFd, POLLIN, 0});
    const int ready = poll(fds.data(), fds.size(), wait);

    bool didSomething = false;
    if (ready > 0) {
        // Handlers may unregister themselves or others while called: look each one up again.
        const std::vector<EventEntry> snapshot = eventHandlers_;
        for (std::size_t i = 0; i < snapshot.size(); ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            const bool stillThere = std::any_of(eventHandlers_.begin(), eventHandlers_.end(), [&](const EventEntry& e) {
                return e.handler == snapshot[i].handler;
            });
            if (!stillThere) continue;
            const auto before = threadCpuNow();
            snapshot[i].handler->onFDIsSet(snapshot[i].fd);
            callbackCpu_ += threadCpuNow() - before;
            didSomething = true;
        }
    }
    now = Clock::now();
    std::vector<Linux::ITimerHandler*> due;
    for (TimerEntry& t : timers_)
        if (t.due <= now) {
            due.push_back(t.handler);
            // Late ticks are not made up for: the next one is one interval from now.
            t.due = std::max(t.due + t.interval, now);
        }
    for (Linux::ITimerHandler* handler : due) {
        const bool stillThere = std::any_of(timers_.begin(), timers_.end(),
                                            [&](const TimerEntry& t) { return t.handler == handler; });
        if (!stillThere) continue;
        const auto before = threadCpuNow();
        handler->onTimer();
        callbackCpu_ += threadCpuNow() - before;
        didSomething = true;
    }
    return didSomething;
}

// --- Window host --------------------------------------------------------------------------

EditorWindowHost::EditorWindowHost(const char* displayName, std::string title) {
    display_ = XOpenDisplay(displayName);
    if (display_ == nullptr) throw HostError("cannot open the X display (is DISPLAY set?)");
    const int screen = DefaultScreen(display_);
    parent_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, unsigned(width_), unsigned(height_), 0,
                                  BlackPixel(display_, screen), BlackPixel(display_, screen));
    XStoreName(display_, parent_, title.c_str());
    deleteAtom_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display_, parent_, &deleteAtom_, 1);
    XSelectInput(display_, parent_, StructureNotifyMask | SubstructureNotifyMask);
    XMapWindow(display_, parent_);
    // Wait until the window is on screen, as a DAW's window is when it opens an editor.
    for (XEvent event;;) {
        XNextEvent(display_, &event);
        if (event.type == MapNotify && event.xmap.window == parent_) break;
    }
    frame_ = ComPtr<EditorFrame>::adopt(new EditorFrame([this](int w, int h) { resizeParent(w, h); }));
}

EditorWindowHost::~EditorWindowHost() {
    close();
    frame_.reset();
    if (parent_ != 0) XDestroyWindow(display_, parent_);
    XCloseDisplay(display_);
}

void EditorWindowHost::resizeParent(int width, int height) {
    width_ = std::max(width, 1);
    height_ = std::max(height, 1);
    if (parent_ != 0) XResizeWindow(display_, parent_, unsigned(width_), unsigned(height_));
    XSync(display_, False);
}

tresult EditorWindowHost::open(IEditController& controller, float contentScale) {
    close();
    IPlugView* made = controller.createView("editor");
    if (made == nullptr) return kNoInterface;
    view_ = ComPtr<IPlugView>::adopt(made);
    ViewRect size{};
    if (view_->getSize(&size) == kResultOk && size.getWidth() > 0 && size.getHeight() > 0)
        resizeParent(size.getWidth(), size.getHeight());
    view_->setFrame(frame_.get());
    // The factor comes after the frame, as in the SDK's host: the view asks for its new size
    // through resizeView, which resizes the parent.
    if (contentScale != 1.0f) {
        if (auto scaling = view_.query<IPlugViewContentScaleSupport>())
            scaling->setContentScaleFactor(contentScale);
    }
    const tresult result = view_->attached(reinterpret_cast<void*>(std::uintptr_t(parent_)), kPlatformTypeX11EmbedWindowID);
    attached_ = result == kResultOk;
    return result;
}

void EditorWindowHost::close() {
    if (!view_) return;
    if (attached_) view_->removed();
    attached_ = false;
    view_->setFrame(nullptr);
    view_.reset();
}

void EditorWindowHost::runOnce(int timeoutMs) {
    if (idleWork_) idleWork_();
    handleOwnEvents();
    frame_->runOnce(timeoutMs, ConnectionNumber(display_));
    handleOwnEvents();
}

void EditorWindowHost::runFor(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) runOnce(int(std::max<long long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count(), 0)));
}

// A size the parent took by someone else's hand (the user dragging the corner through the
// window manager) goes on to the view, which fits the editor into it, as a DAW passes it on.
// Only the newest size of the queue counts: the parent's own resizes are in it too.
void EditorWindowHost::handleOwnEvents() {
    int newestWidth = width_, newestHeight = height_;
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == ClientMessage && Atom(event.xclient.data.l[0]) == deleteAtom_) closeRequested_ = true;
        if (event.type == DestroyNotify && event.xdestroywindow.window == parent_) parent_ = 0;
        if (event.type == ConfigureNotify && event.xconfigure.window == parent_ && parent_ != 0) {
            newestWidth = event.xconfigure.width;
            newestHeight = event.xconfigure.height;
        }
    }
    if (newestWidth == width_ && newestHeight == height_) return;
    width_ = std::max(newestWidth, 1);
    height_ = std::max(newestHeight, 1);
    if (view_ && attached_) {
        ViewRect size{0, 0, width_, height_};
        view_->onSize(&size);
    }
}

std::vector<Window> EditorWindowHost::children() const {
    std::vector<Window> found;
    if (parent_ == 0) return found;
    Window root = 0, parentOfParent = 0;
    Window* list = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, parent_, &root, &parentOfParent, &list, &count) != 0) {
        found.assign(list, list + count);
        if (list != nullptr) XFree(list);
    }
    return found;
}

std::vector<std::uint32_t> windowPixels(Display* display, Window window, int width, int height) {
    std::vector<std::uint32_t> pixels;
    XSync(display, False);
    XImage* image = XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (image == nullptr) return pixels;
    pixels.resize(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] = std::uint32_t(XGetPixel(image, x, y)) & 0xFFFFFFu;
    XDestroyImage(image);
    return pixels;
}

std::vector<std::uint32_t> EditorWindowHost::screenshot() const {
    if (parent_ == 0) return {};
    return windowPixels(display_, parent_, width_, height_);
}

std::uint32_t EditorWindowHost::pixelAt(int x, int y) const {
    if (parent_ == 0) return 0;
    XImage* image = XGetImage(display_, parent_, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return 0;
    const std::uint32_t pixel = std::uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFFu;
    XDestroyImage(image);
    return pixel;
}

void EditorWindowHost::destroyParent() {
    if (parent_ == 0) return;
    XDestroyWindow(display_, parent_);
    XSync(display_, False);
    parent_ = 0;
}

}  // namespace hostkit
