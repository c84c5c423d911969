// nimbel-editor: opens the editor of a .vst3 bundle in a window on the X11 display, as a
// Linux DAW would (parent window, frame with run loop), with live audio running through
// the plug-in so that its scope and meters move: a built-in pad and kick, or the user's
// own program and key files played in a loop.
//
//   nimbel-editor --bundle ~/.vst3/"ZAVOaudio NIMBEL Native Preview.vst3" [--width 1400]
//                 [--input bass.wav] [--key kick.wav] [--tempo 124] [--preset NAME]
//                 [--set KEY=VALUE] [--seconds 10] [--no-audio] [--report-cpu]
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "hostkit/AudioFile.h"
#include "hostkit/EditorWindowHost.h"
#include "hostkit/HostError.h"
#include "hostkit/LiveSignal.h"
#include "hostkit/ParameterCatalog.h"
#include "hostkit/PluginInstance.h"
#include "hostkit/PluginModule.h"
#include "render/CommandLine.h"
#include "render/Formatting.h"
#include "render/ParameterPlan.h"

namespace {

using render::UsageError;

constexpr double kBuiltInSampleRate = 48000.0;
constexpr int kBlockSize = 512;

struct Options : render::SessionSettings {
    std::string bundle;
    std::string input;     // the program, looped; empty: the built-in pad
    std::string key;       // the key, looped; empty: the built-in kick
    int width = 0;         // 0: the size the editor asks for
    double seconds = 0.0;  // 0: until the window is closed
    bool noAudio = false;
    bool reportCpu = false;
    bool help = false;
};

const char* const kUsage =
    "usage: nimbel-editor --bundle PATH.vst3 [options]\n"
    "Opens the plug-in's editor in a window on $DISPLAY, with audio running through it in real\n"
    "time: a pad on the main input and a kick on the \"Kick Key\" input, or your own files.\n"
    "  --input FILE          program to play instead of the pad: WAV, AIFF, FLAC...; mono or\n"
    "                        stereo, in a loop\n"
    "  --key FILE            key to play instead of the kick, in a loop; at the input's rate\n"
    "  --preset NAME         factory preset, e.g. \"Deep Quarter\" (nimbel-render --list-presets)\n"
    "  --set KEY=VALUE       parameter by key and plain value, e.g. mode=1 (repeatable;\n"
    "                        nimbel-render --list-parameters shows keys and ranges)\n"
    "  --tempo BPM           the transport's tempo (default 120)\n"
    "  --time-signature N/D  the transport's time signature (default 4/4)\n"
    "  --start QUARTERS      musical position where the transport starts (default 0)\n"
    "  --bar-position STYLE  exact or bar-number-x4, as nimbel-render takes it\n"
    "  --width N             open at N pixels wide (560..1680; the height follows)\n"
    "  --seconds S           close after S seconds (default: when the window is closed)\n"
    "  --no-audio            no audio processing (the scope stays empty)\n"
    "  --report-cpu          print the share of one core the editor's callbacks used\n"
    "  --help                this text\n"
    "Exit codes: 0 done, 1 a file, the bundle or the plug-in failed, 2 bad command line.\n";

const render::ValueOptions<Options>& valueOptions() {
    static const render::ValueOptions<Options> handlers{
        {"--bundle", [](Options& o, const std::string& v) { o.bundle = v; }},
        {"--input", [](Options& o, const std::string& v) { o.input = v; }},
        {"--key", [](Options& o, const std::string& v) { o.key = v; }},
        {"--width",
         [](Options& o, const std::string& v) {
             o.width = render::parseWholeNumber(v, "--width");
             if (o.width < render::kMinEditorWidth || o.width > render::kMaxEditorWidth)
                 throw UsageError("--width must be between 560 and 1680 pixels, not " + v);
         }},
        {"--seconds",
         [](Options& o, const std::string& v) {
             o.seconds = render::parseNumber(v, "--seconds");
             if (!(o.seconds > 0.0)) throw UsageError("--seconds must be above 0, not " + v);
         }},
    };
    return handlers;
}

const render::FlagOptions<Options>& flagOptions() {
    static const render::FlagOptions<Options> flags{
        {"--no-audio", &Options::noAudio}, {"--report-cpu", &Options::reportCpu}, {"--help", &Options::help},
        {"-h", &Options::help}};
    return flags;
}

Options parse(const std::vector<std::string>& arguments) {
    Options options;
    render::parseOptions(arguments, flagOptions(), valueOptions(), options);
    if (!options.help && options.bundle.empty()) throw UsageError("--bundle is required (the plug-in's .vst3 folder)");
    return options;
}

// --- The user's audio -----------------------------------------------------------------------

struct LoopedFile {
    hostkit::AudioChannels channels;  // empty: the built-in signal
    int sampleRate = 0;
};

// The whole file, checked as the plug-in's bus takes it; throws HostError naming the file.
LoopedFile readLoopedFile(const std::string& path, const char* role) {
    LoopedFile file;
    if (path.empty()) return file;
    file.channels = hostkit::readAudioFile(path, &file.sampleRate);
    const std::string name = std::string(role) + " " + render::quoted(path);
    if (file.channels.empty() || file.channels.size() > 2)
        throw hostkit::HostError(name + " has " + std::to_string(file.channels.size()) +
                                 " channels; the plug-in takes mono or stereo");
    if (file.channels[0].empty()) throw hostkit::HostError(name + " holds no audio");
    return file;
}

struct Audio {
    LoopedFile program, key;
    double sampleRate = kBuiltInSampleRate;
    hostkit::BusLayout layout{2, 2};
};

// Read before anything else, so a file that cannot play stops the tool before a window opens.
Audio readAudio(const Options& options) {
    Audio audio;
    audio.program = readLoopedFile(options.input, "input");
    audio.key = readLoopedFile(options.key, "key file");
    if (!audio.program.channels.empty()) {
        audio.sampleRate = audio.program.sampleRate;
        audio.layout.mainChannels = int(audio.program.channels.size());
    }
    if (!audio.key.channels.empty()) {
        if (!audio.program.channels.empty() && audio.key.sampleRate != audio.program.sampleRate)
            throw hostkit::HostError("key file " + render::quoted(options.key) + " is at " +
                                     std::to_string(audio.key.sampleRate) + " Hz but the input at " +
                                     std::to_string(audio.program.sampleRate) + " Hz");
        audio.sampleRate = audio.key.sampleRate;
        audio.layout.keyChannels = int(audio.key.channels.size());
    }
    return audio;
}

// --- The window -----------------------------------------------------------------------------

// Asks the view for the nearest size it takes and applies it, as a host's resize does.
void applyWidth(hostkit::EditorWindowHost& host, int width) {
    vst3::ViewRect rect{0, 0, width, 0};
    if (host.view()->checkSizeConstraint(&rect) != vst3::kResultOk) return;
    host.resizeParent(rect.getWidth(), rect.getHeight());
    host.view()->onSize(&rect);
}

// The plug-in with the command line's settings, applied as a host applies a user's edits.
std::unique_ptr<hostkit::PluginInstance> preparePlugin(const Options& options, const Audio& audio) {
    auto plugin = std::make_unique<hostkit::PluginInstance>(hostkit::PluginModule::load(options.bundle));
    const hostkit::ParameterCatalog catalog(plugin->controller());
    render::checkKeyTable(catalog);
    const auto edits = render::planParameterEdits(options, catalog, plugin->controller());
    plugin->configure(audio.layout, {audio.sampleRate, kBlockSize}, options.transport);
    plugin->start();
    for (const render::ParameterEdit& edit : edits) plugin->setParameter(edit.id, edit.normalized);
    return plugin;
}

int run(const Options& options) {
    Audio audio = readAudio(options);
    const auto plugin = preparePlugin(options, audio);
    hostkit::LiveSignal signal(*plugin, std::move(audio.program.channels), std::move(audio.key.channels));
    hostkit::EditorWindowHost host(nullptr, "NIMBEL Native editor");
    if (!options.noAudio) host.setIdleWork([&] { signal.processDueBlocks(); });

    const vst3::tresult opened = host.open(plugin->controller());
    if (opened != vst3::kResultOk) {
        std::fprintf(stderr, "nimbel-editor: error: the plug-in's editor did not open (%s)\n",
                     hostkit::resultName(opened).c_str());
        return 1;
    }
    if (options.width > 0) applyWidth(host, options.width);

    const auto start = std::chrono::steady_clock::now();
    const auto cpuAtStart = host.frame().callbackCpuTime();
    while (!host.closeRequested()) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (options.seconds > 0.0 && elapsed >= options.seconds) break;
        host.runOnce(10);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = std::chrono::duration<double>(host.frame().callbackCpuTime() - cpuAtStart).count();
    host.close();
    if (options.reportCpu)
        std::printf("editor callbacks: %.3f s of processor time in %.3f s (%.2f %% of one core) at %d x %d\n", cpu,
                    wall, wall > 0.0 ? 100.0 * cpu / wall : 0.0, host.parentWidth(), host.parentHeight());
    return 0;
}

int fail(const char* message, int exitCode) {
    std::fprintf(stderr, "nimbel-editor: error: %s\n", message);
    return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options = parse(std::vector<std::string>(argv + 1, argv + argc));
        if (options.help) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        return run(options);
    } catch (const UsageError& error) {
        return fail(error.what(), render::kUsageExitCode);
    } catch (const std::exception& error) {
        return fail(error.what(), render::kFailureExitCode);
    }
}
