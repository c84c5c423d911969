// nimbel-editor with the user's own audio, driven as a user drives it: its command line,
// its exit code and one-line errors, and its window on a private Xvfb, where the scope's
// in/out lane must show the level of the file given with --input.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "hostkit/AudioFile.h"
#include "hostkit/EditorWindowHost.h"
#include "support/PollUntil.h"
#include "support/XvfbServer.h"
#include "tools/RenderToolRunner.h"

namespace rendertest {
namespace {

namespace fs = std::filesystem;

constexpr int kRate = 48000;
constexpr int kWidth = 1120, kHeight = 776;
const char* const kWindowTitle = "NIMBEL Native editor";

// The scope's in/out lane (x 92..1068, y 265..300, centre 282.5, 16.5 units of reach) at the
// editor's full size; probes look at the newest milliseconds, beside "Now".
constexpr int kProbeLeft = 1040, kProbeRight = 1066;
constexpr int kLaneCentreY = 282;
constexpr int kLaneHighY = 270;  // a sample value of about 0.76

// A square wave of 2 kHz: every one-millisecond bin of the scope holds both its peaks.
hostkit::AudioChannels squareWave(int channels, double seconds, float amplitude) {
    const auto frames = std::size_t(seconds * kRate);
    hostkit::AudioChannels audio(std::size_t(channels), std::vector<float>(frames, 0.0f));
    for (auto& channel : audio)
        for (std::size_t i = 0; i < frames; ++i) channel[i] = (i / 12) % 2 == 0 ? amplitude : -amplitude;
    return audio;
}

bool lit(std::uint32_t pixel) {
    const std::uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    return std::max({r, g, b}) > 0x40;  // the lane's fill is 0x0C100F, the input bars a light blue
}

bool anyLitInRow(const std::vector<std::uint32_t>& shot, int y) {
    for (int x = kProbeLeft; x <= kProbeRight; ++x)
        if (lit(shot[std::size_t(y * kWidth + x)])) return true;
    return false;
}

// The tool's command line and its refusals, which need no display.
class EditorTool : public ::testing::Test {
protected:
    std::vector<std::string> arguments(std::vector<std::string> more) const {
        std::vector<std::string> all{"--bundle", kBundle.string(), "--seconds", "60"};
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }

    // Without a display: a file the tool refuses must stop it before it looks for one.
    ToolResult runWithoutDisplay(std::vector<std::string> more) {
        return RunningTool(NIMBEL_EDITOR_PATH, arguments(std::move(more)), scratch, environmentWithout({"DISPLAY"}))
            .finish();
    }

    ScratchFolder scratch;
};

// The tool's window, on a private Xvfb.
class EditorToolOnScreen : public EditorTool {
protected:
    void SetUp() override {
        // The suite installs Xvfb: without it this test cannot check anything, which is a failure.
        ASSERT_TRUE(xvfb.running()) << "Xvfb could not be started";
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        // The tool's window may change or go while this client looks at it: a failed request
        // only gives an empty picture, which the polling loop retries.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    void TearDown() override {
        if (display != nullptr) XCloseDisplay(display);
    }

    Window findEditorWindow() const {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return 0;
        for (unsigned i = 0; i < count && found == 0; ++i) {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
                if (std::string(name) == kWindowTitle) found = children[i];
                XFree(name);
            }
        }
        if (children != nullptr) XFree(children);
        return found;
    }

    // Shown at the editor's full size (the tool makes the window smaller first).
    bool shownWhole(Window window) const {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable &&
               attributes.width == kWidth && attributes.height == kHeight;
    }

    // Waits for the window and for audio in the scope's lane; returns its pixels then. Another
    // program's pixels give no event to wait on: they are looked at every few milliseconds.
    std::vector<std::uint32_t> shotWithAudioInTheScope(Window& window) {
        std::vector<std::uint32_t> shot;
        const bool shown = testsupport::pollUntil(
            [&] {
                if (window == 0) window = findEditorWindow();
                if (window == 0 || !shownWhole(window)) return false;
                shot = hostkit::windowPixels(display, window, kWidth, kHeight);
                return shot.size() == std::size_t(kWidth) * kHeight && anyLitInRow(shot, kLaneCentreY);
            },
            std::chrono::seconds(60), std::chrono::milliseconds(20));
        return shown ? shot : std::vector<std::uint32_t>{};
    }

    // The window manager's close button, as the user clicks it.
    void closeWindow(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
    }

    // Opens the editor in Kick mode (where the scope is shown) with `input` as the program.
    std::vector<std::uint32_t> scopeWithInput(const fs::path& input) {
        RunningTool tool(NIMBEL_EDITOR_PATH, arguments({"--input", input.string(), "--set", "mode=1"}), scratch,
                         environmentWithout({}));
        Window window = 0;
        const std::vector<std::uint32_t> shot = shotWithAudioInTheScope(window);
        if (window != 0) closeWindow(window);
        const ToolResult result = tool.finish();
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        return shot;
    }

    testsupport::XvfbServer xvfb;
    Display* display = nullptr;
};

TEST_F(EditorTool, AFileThatCannotPlayStopsItWithOneLineBeforeAnyWindow) {
    std::ofstream(scratch / "notes.wav") << "not audio at all";
    hostkit::writeAudioFile(scratch / "surround.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, squareWave(3, 0.1, 0.5f));
    hostkit::writeAudioFile(scratch / "at44k.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, squareWave(1, 0.1, 0.5f));
    hostkit::writeAudioFile(scratch / "good.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, squareWave(2, 0.1, 0.5f));
    const std::string missing = (scratch / "missing.wav").string();
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case cases[] = {
        {"missing input", {"--input", missing}, "audio file '" + missing + "' does not exist"},
        {"missing key", {"--key", missing}, "audio file '" + missing + "' does not exist"},
        {"not audio", {"--input", (scratch / "notes.wav").string()}, "cannot read audio file"},
        {"three channels", {"--input", (scratch / "surround.wav").string()}, "has 3 channels; the plug-in takes mono or stereo"},
        {"key at another rate",
         {"--input", (scratch / "good.wav").string(), "--key", (scratch / "at44k.wav").string()},
         "is at 44100 Hz but the input at 48000 Hz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolResult result = runWithoutDisplay(c.arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err.rfind("nimbel-editor: error: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
}

TEST_F(EditorTool, SettingsTheToolCannotTakeAreUsageErrors) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--tempo", "0"}, "--tempo must be between 1 and 999 BPM"},
        {{"--time-signature", "4"}, "--time-signature expects N/D"},
        {{"--preset", "No Such Preset"}, "unknown preset 'No Such Preset'"},
        {{"--set", "depth=99"}, "--set depth=99 is outside the range of depth"},
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
    };
    for (const auto& [more, message] : cases) {
        SCOPED_TRACE(message);
        const ToolResult result = runWithoutDisplay(more);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
}

TEST_F(EditorToolOnScreen, TheScopeShowsTheLevelOfTheInputFile) {
    hostkit::writeAudioFile(scratch / "loud.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, kRate, squareWave(2, 1.5, 0.9f));
    hostkit::writeAudioFile(scratch / "quiet.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, kRate, squareWave(1, 1.5, 0.1f));

    const auto loud = scopeWithInput(scratch / "loud.wav");
    ASSERT_FALSE(loud.empty()) << "no window with audio in its scope";
    EXPECT_TRUE(anyLitInRow(loud, kLaneHighY)) << "a square wave at 0.9 reaches high into the lane";

    // The built-in pad peaks at 0.3 and a quiet file at 0.1: neither reaches that high.
    const auto quiet = scopeWithInput(scratch / "quiet.flac");
    ASSERT_FALSE(quiet.empty()) << "no window with audio in its scope";
    EXPECT_FALSE(anyLitInRow(quiet, kLaneHighY)) << "the quiet file's bars stay near the lane's centre";
}

}  // namespace
}  // namespace rendertest
