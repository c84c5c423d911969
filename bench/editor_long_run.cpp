// A long run with the editor open, to see whether anything grows: the built bundle's editor
// stays attached in a private Xvfb for the given time while audio runs at the pace of real
// time, automation moves parameters (processor and controller, as a host plays it back),
// synthetic X input clicks tabs, buttons and the A/B slots and turns knobs, and whole states
// arrive from the host. The process's memory (resident set and heap in use), its X resources
// (all clients of the private server: windows, pixmaps, GCs, shared-memory segments and the
// rest, through the X-Resource extension) and its open file descriptors are printed at the
// start, after the first minute and at the end; the exit status is 1 when any of them grew
// after the first minute (memory beyond a small allowance for allocator noise). Each figure
// is the lowest of the samples taken over fifteen seconds (longer than one round of the
// user's actions and of the arriving states) while everything keeps running: the picture
// buffers the editor allocates and frees would otherwise make single samples jump.
//
//   nimbel_editor_long_run [--seconds S] [--bundle DIR] [--report-every S]

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XTest.h>
#include <dirent.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "editor/EditorModel.h"
#include "editor/Layout.h"
#include "hostkit/EditorWindowHost.h"
#include "hostkit/HostError.h"
#include "hostkit/LiveSignal.h"
#include "hostkit/PluginInstance.h"
#include "hostkit/PluginModule.h"
#include "parameters/ParameterTable.h"
#include "parameters/ValueConversion.h"
#include "support/XvfbServer.h"

namespace {

using namespace zavo;
using Clock = std::chrono::steady_clock;
namespace layout = nimbeleditor::layout;

// Memory may move a little with the allocator's bookkeeping; more than this is growth.
constexpr long kRssAllowanceKb = 4096;
constexpr long kHeapAllowanceBytes = 1 << 20;

struct Figures {
    long rssKb = 0;
    long heapBytes = 0;        // small allocations in use
    long mappedHeapBytes = 0;  // large allocations, each mapped on its own (picture buffers)
    int fileDescriptors = 0;
    int xClients = 0;
    std::map<std::string, long> xResources;  // by resource type name, summed over the clients

    long x(const char* type) const {
        const auto found = xResources.find(type);
        return found == xResources.end() ? 0 : found->second;
    }
    long xTotal() const {
        long total = 0;
        for (const auto& [type, count] : xResources) total += count;
        return total;
    }
};

long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

int openDescriptors() {
    DIR* directory = opendir("/proc/self/fd");
    if (directory == nullptr) return -1;
    int count = 0;
    while (const dirent* entry = readdir(directory))
        if (entry->d_name[0] != '.') ++count;
    closedir(directory);
    return count - 1;  // the listing's own descriptor
}

// Every client of the private server belongs to this process: the host's connection and
// the editor's.
void countXResources(Display* display, Figures& figures) {
    int clientCount = 0;
    XResClient* clients = nullptr;
    if (!XResQueryClients(display, &clientCount, &clients)) return;
    figures.xClients = clientCount;
    for (int c = 0; c < clientCount; ++c) {
        int typeCount = 0;
        XResType* types = nullptr;
        if (!XResQueryClientResources(display, clients[c].resource_base, &typeCount, &types)) continue;
        for (int t = 0; t < typeCount; ++t) {
            char* name = XGetAtomName(display, types[t].resource_type);
            figures.xResources[name != nullptr ? name : "?"] += types[t].count;
            if (name != nullptr) XFree(name);
        }
        XFree(types);
    }
    XFree(clients);
}

// The lowest of each figure: what persists through the window.
void keepLowest(Figures& lowest, const Figures& sample) {
    lowest.rssKb = std::min(lowest.rssKb, sample.rssKb);
    lowest.heapBytes = std::min(lowest.heapBytes, sample.heapBytes);
    lowest.mappedHeapBytes = std::min(lowest.mappedHeapBytes, sample.mappedHeapBytes);
    lowest.fileDescriptors = std::min(lowest.fileDescriptors, sample.fileDescriptors);
    lowest.xClients = std::min(lowest.xClients, sample.xClients);
    for (auto& [type, count] : lowest.xResources) count = std::min(count, sample.x(type.c_str()));
}

Figures measure(Display* display) {
    Figures figures;
    figures.rssKb = residentKb();
    const struct mallinfo2 heap = mallinfo2();
    figures.heapBytes = static_cast<long>(heap.uordblks);
    figures.mappedHeapBytes = static_cast<long>(heap.hblkhd);
    figures.fileDescriptors = openDescriptors();
    countXResources(display, figures);
    return figures;
}

void print(const char* when, double seconds, const Figures& f) {
    std::printf("%-16s from %6.1f s  rss=%ld kB  heap=%ld+%ld mapped bytes  fds=%d  x: clients=%d windows=%ld pixmaps=%ld gcs=%ld "
                "shm_segments=%ld all=%ld\n",
                when, seconds, f.rssKb, f.heapBytes, f.mappedHeapBytes, f.fileDescriptors, f.xClients, f.x("WINDOW"), f.x("PIXMAP"),
                f.x("GC"), f.x("ShmSeg"), f.xTotal());
    std::string types;
    for (const auto& [type, count] : f.xResources) types += " " + type + "=" + std::to_string(count);
    std::printf("%-16s x resources by type:%s\n", "", types.c_str());
    std::fflush(stdout);
}

// Lists what grew from `before` to `after`; empty when nothing did.
std::vector<std::string> growth(const Figures& before, const Figures& after) {
    std::vector<std::string> grown;
    if (after.rssKb - before.rssKb > kRssAllowanceKb)
        grown.push_back("rss +" + std::to_string(after.rssKb - before.rssKb) + " kB");
    if (after.heapBytes - before.heapBytes > kHeapAllowanceBytes)
        grown.push_back("heap +" + std::to_string(after.heapBytes - before.heapBytes) + " bytes");
    if (after.mappedHeapBytes - before.mappedHeapBytes > kHeapAllowanceBytes)
        grown.push_back("mapped heap +" + std::to_string(after.mappedHeapBytes - before.mappedHeapBytes) + " bytes");
    if (after.fileDescriptors > before.fileDescriptors) grown.push_back("file descriptors");
    if (after.xClients > before.xClients) grown.push_back("X clients");
    for (const auto& [type, count] : after.xResources)
        if (count > before.x(type.c_str())) grown.push_back("X " + type + " " + std::to_string(before.x(type.c_str())) + " -> " + std::to_string(count));
    return grown;
}

// Synthetic mouse input on the editor, at editor coordinates (the view fills the parent).
class Pointer {
public:
    explicit Pointer(hostkit::EditorWindowHost& host) : host_(host) {}

    void moveTo(float x, float y) {
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates(host_.display(), host_.parent(), DefaultRootWindow(host_.display()), int(x), int(y),
                              &rootX, &rootY, &child);
        XTestFakeMotionEvent(host_.display(), -1, rootX, rootY, CurrentTime);
        settle();
    }
    void button(unsigned which, bool down) {
        XTestFakeButtonEvent(host_.display(), which, down ? True : False, CurrentTime);
        settle();
    }
    void click(const nimbeleditor::RectF& area) {
        moveTo(area.x + area.width / 2, area.y + area.height / 2);
        button(Button1, true);
        button(Button1, false);
    }
    void wheel(float x, float y, bool up) {
        moveTo(x, y);
        button(up ? Button4 : Button5, true);
        button(up ? Button4 : Button5, false);
    }
    void drag(float x, float y, float dy) {
        moveTo(x, y);
        button(Button1, true);
        for (int step = 1; step <= 4; ++step) moveTo(x, y + dy * float(step) / 4.0f);
        button(Button1, false);
    }

private:
    void settle() {
        XSync(host_.display(), False);
        host_.runFor(10);
    }
    hostkit::EditorWindowHost& host_;
};

struct Options {
    double seconds = 120.0;
    double reportEvery = 300.0;
    std::string bundle = NIMBEL_BUNDLE_DIR;
};

std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return std::nullopt;
        const char* value = argv[++i];
        if (option == "--seconds")
            options.seconds = std::atof(value);
        else if (option == "--report-every")
            options.reportEvery = std::atof(value);
        else if (option == "--bundle")
            options.bundle = value;
        else
            return std::nullopt;
    }
    if (!(options.seconds > 0.0) || !(options.reportEvery > 0.0)) return std::nullopt;
    return options;
}

nimbellab::ParameterValues controllerValues(vst3::IEditController& controller) {
    nimbellab::ParameterValues values{};
    for (int i = 0; i < nimbellab::kParameterCount; ++i)
        values[std::size_t(i)] = float(controller.getParamNormalized(nimbellab::HostParameters::id(i)));
    return values;
}

// What the user does, one action per call, in a fixed rotation: mode tabs, the A/B slots
// and their copy button, the detector buttons, and knobs turned by wheel and by drag.
class UserActions {
public:
    UserActions(Pointer& pointer, hostkit::PluginInstance& plugin) : pointer_(pointer), plugin_(plugin) {}

    void next() {
        const int action = counter_++ % 10;
        switch (action) {
            case 0: pointer_.click(layout::modeTab((counter_ / 10) % 3)); break;
            case 1: pointer_.click(layout::slotBButton); break;
            case 2: turnKnob(true); break;
            case 3: pointer_.click(layout::slotAButton); break;
            case 4: turnKnob(false); break;
            case 5: pointer_.click(layout::detectorButton((counter_ / 10) % 3)); break;
            case 6: pointer_.click(layout::slotCopyButton); break;
            case 7: dragKnob(); break;
            case 8: pointer_.click(layout::slotBButton); break;
            default: pointer_.click(layout::slotAButton); break;
        }
    }

private:
    std::optional<nimbeleditor::ControlSpec> someKnob() {
        const auto controls = nimbeleditor::buildControlList(controllerValues(plugin_.controller()), 0);
        if (controls.empty()) return std::nullopt;
        return controls[std::size_t(counter_) % controls.size()];
    }
    void turnKnob(bool up) {
        if (const auto knob = someKnob()) pointer_.wheel(knob->centerX, knob->centerY, up);
    }
    void dragKnob() {
        if (const auto knob = someKnob()) pointer_.drag(knob->centerX, knob->centerY, counter_ % 20 < 10 ? -30.0f : 30.0f);
    }

    Pointer& pointer_;
    hostkit::PluginInstance& plugin_;
    int counter_ = 0;
};

// A state as a host keeps it: the processor's bytes and the controller's.
struct SavedState {
    hostkit::Bytes processor;
    hostkit::Bytes controller;
};

SavedState saveState(hostkit::PluginInstance& plugin) { return {plugin.processorState(), plugin.controllerState()}; }

// Automation as a host plays it back: a point in the next block for the processor and the
// same value for the controller (which the editor shows).
void automate(hostkit::PluginInstance& plugin, int index, double normalized) {
    const vst3::ParamID id = nimbellab::HostParameters::id(index);
    plugin.pendingChanges().add(id, 0, normalized);
    plugin.controller().setParamNormalized(id, normalized);
}

int run(const Options& options) {
    testsupport::XvfbServer xvfb;
    if (!xvfb.running()) {
        std::fprintf(stderr, "Xvfb could not be started\n");
        return 2;
    }
    hostkit::PluginInstance plugin(hostkit::PluginModule::load(options.bundle));
    plugin.configure({2, 2}, {48000.0, 512}, {});
    plugin.start();
    hostkit::LiveSignal signal(plugin);
    hostkit::EditorWindowHost host;
    host.setIdleWork([&] { signal.processDueBlocks(); });
    if (host.open(plugin.controller()) != vst3::kResultOk) {
        std::fprintf(stderr, "the editor did not open\n");
        return 2;
    }
    int extension = 0, event = 0, error = 0;
    if (!XQueryExtension(host.display(), "X-Resource", &extension, &event, &error)) {
        std::fprintf(stderr, "the X server has no X-Resource extension\n");
        return 2;
    }
    // Two states to alternate: the defaults, and Kick mode with other settings.
    const SavedState first = saveState(plugin);
    automate(plugin, nimbellab::kMode, 1.0);
    automate(plugin, nimbellab::kDepth, 0.3);
    automate(plugin, nimbellab::kKickBehavior, 1.0);
    plugin.processOrThrow(0);
    const SavedState second = saveState(plugin);
    host.runFor(1000);  // the first paint, the scope filling up

    Pointer pointer(host);
    UserActions user(pointer, plugin);
    const auto start = Clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    // Sampling windows: the start, after the first minute, every report and the end.
    struct Window {
        std::string name;
        double from;
        std::optional<Figures> lowest;
        bool printed = false;
    };
    constexpr double kWindow = 15.0;
    std::vector<Window> windows{{"start", 0.0, {}}, {"after 1 minute", 60.0, {}}};
    for (double at = options.reportEvery; at + kWindow < options.seconds - kWindow; at += options.reportEvery)
        if (at != 60.0) windows.push_back({"running", at, {}});
    windows.push_back({"end", std::max(options.seconds - kWindow, 0.0), {}});
    double nextSample = 0.0;
    double nextAutomation = 0.0, nextAction = 0.0, nextState = 5.0;
    int automationCount = 0, actionCount = 0, stateCount = 0, viewEdits = 0;
    while (elapsed() < options.seconds) {
        host.runOnce(5);
        const double now = elapsed();
        if (now >= nextAutomation) {
            automate(plugin, nimbellab::kDepth, 0.5 + 0.4 * std::sin(now));
            if (automationCount % 75 == 0) automate(plugin, nimbellab::kLiveDucking, (automationCount / 75) % 2);
            ++automationCount;
            nextAutomation = now + 0.04;
        }
        if (now >= nextAction) {
            user.next();
            ++actionCount;
            // The handler's record is the host's, not the plug-in's: counted and emptied.
            for (const hostkit::HandlerCall& call : plugin.componentHandler().calls())
                viewEdits += call.kind == hostkit::HandlerCall::Kind::performEdit ? 1 : 0;
            plugin.componentHandler().clearCalls();
            nextAction = elapsed() + 0.25;
        }
        if (now >= nextState) {
            const SavedState& arriving = stateCount++ % 2 == 0 ? second : first;
            plugin.restoreState(arriving.processor, arriving.controller);
            nextState = now + 7.0;
        }
        if (now >= nextSample) {
            for (Window& window : windows) {
                if (window.printed || now < window.from) continue;
                if (now < window.from + kWindow) {
                    const Figures sample = measure(host.display());
                    if (window.lowest)
                        keepLowest(*window.lowest, sample);
                    else
                        window.lowest = sample;
                } else if (window.lowest) {
                    print(window.name.c_str(), window.from, *window.lowest);
                    window.printed = true;
                }
            }
            nextSample = now + 0.2;
        }
    }
    for (Window& window : windows)
        if (!window.printed && window.lowest) print(window.name.c_str(), window.from, *window.lowest);
    std::printf("activity: %.0f s of audio, %d automation points, %d user actions, %d states, %d parameter edits "
                "from the view\n",
                double(signal.samplesProcessed()) / 48000.0, automationCount, actionCount, stateCount, viewEdits);
    host.close();
    const std::optional<Figures>& afterMinute = windows[1].lowest;
    const std::optional<Figures>& atEnd = windows.back().lowest;
    if (!afterMinute || !atEnd || windows.back().from < 60.0 + kWindow) {
        std::printf("shorter than 90 seconds: no growth check\n");
        return 0;
    }
    const std::vector<std::string> grown = growth(*afterMinute, *atEnd);
    for (const std::string& what : grown) std::printf("grew after the first minute: %s\n", what.c_str());
    if (grown.empty()) std::printf("nothing grew after the first minute\n");
    return grown.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: nimbel_editor_long_run [--seconds S] [--bundle DIR] [--report-every S]\n");
        return 2;
    }
    try {
        return run(*options);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "nimbel_editor_long_run: %s\n", failure.what());
        return 2;
    }
}
