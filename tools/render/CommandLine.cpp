#include "render/CommandLine.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <map>

#include "render/FactoryPresets.h"
#include "render/ParameterKeys.h"

namespace render {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxBlockSize = 32768;
constexpr double kMinTempo = 1.0;
constexpr double kMaxTempo = 999.0;

void parseTimeSignature(const std::string& text, hostkit::TransportSettings& transport) {
    const auto slash = text.find('/');
    if (slash == std::string::npos) throw UsageError("--time-signature expects N/D such as 4/4, not '" + text + "'");
    const int numerator = parseWholeNumber(text.substr(0, slash), "--time-signature");
    const int denominator = parseWholeNumber(text.substr(slash + 1), "--time-signature");
    const bool denominatorIsPowerOfTwo = denominator >= 1 && denominator <= 32 && (denominator & (denominator - 1)) == 0;
    if (numerator < 1 || numerator > 32 || !denominatorIsPowerOfTwo)
        throw UsageError("--time-signature '" + text + "' is not a time signature (1 to 32 over 1, 2, 4, 8, 16 or 32)");
    transport.numerator = numerator;
    transport.denominator = denominator;
}

ParameterSetting parseSetting(const std::string& text) {
    const auto equals = text.find('=');
    if (equals == std::string::npos || equals == 0)
        throw UsageError("--set expects KEY=VALUE such as depth=18, not '" + text + "'");
    ParameterSetting setting;
    setting.key = text.substr(0, equals);
    if (findParameterKey(setting.key) == nullptr)
        throw UsageError("unknown parameter key '" + setting.key + "' (see --list-parameters)");
    setting.plainValue = parseNumber(text.substr(equals + 1), "--set " + setting.key);
    return setting;
}

// Options that take a value, and what to do with it.
const ValueOptions<RenderOptions>& valueOptions() {
    static const ValueOptions<RenderOptions> handlers{
        {"--bundle", [](RenderOptions& o, const std::string& v) { o.bundle = v; }},
        {"--input", [](RenderOptions& o, const std::string& v) { o.input = v; }},
        {"--output", [](RenderOptions& o, const std::string& v) { o.output = v; }},
        {"--key", [](RenderOptions& o, const std::string& v) { o.key = v; }},
        {"--load-vstpreset", [](RenderOptions& o, const std::string& v) { o.loadPreset = v; }},
        {"--save-vstpreset", [](RenderOptions& o, const std::string& v) { o.savePreset = v; }},
        {"--preset-name",
         [](RenderOptions& o, const std::string& v) {
             if (v.empty()) throw UsageError("--preset-name needs a name");
             o.presetName = v;
         }},
        {"--plot", [](RenderOptions& o, const std::string& v) { o.plot = v; }},
        {"--make-demo", [](RenderOptions& o, const std::string& v) { o.demoDirectory = v; }},
        {"--editor-png", [](RenderOptions& o, const std::string& v) { o.editorPng = v; }},
        {"--editor-width",
         [](RenderOptions& o, const std::string& v) {
             o.editorWidth = parseWholeNumber(v, "--editor-width");
             if (*o.editorWidth < kMinEditorWidth || *o.editorWidth > kMaxEditorWidth)
                 throw UsageError("--editor-width must be between 560 and 1680 pixels, not " + v);
         }},
        {"--editor-scale",
         [](RenderOptions& o, const std::string& v) {
             o.editorScale = parseNumber(v, "--editor-scale");
             if (*o.editorScale < kMinEditorScale || *o.editorScale > kMaxEditorScale)
                 throw UsageError("--editor-scale must be between 1 and 2, not " + v);
         }},
        {"--block-size",
         [](RenderOptions& o, const std::string& v) {
             o.blockSize = parseWholeNumber(v, "--block-size");
             if (o.blockSize < 1 || o.blockSize > kMaxBlockSize)
                 throw UsageError("--block-size must be between 1 and 32768, not " + v);
         }},
        {"--length",
         [](RenderOptions& o, const std::string& v) {
             o.lengthSeconds = parseNumber(v, "--length");
             if (!(*o.lengthSeconds > 0.0)) throw UsageError("--length must be above 0 seconds, not " + v);
         }},
        {"--sample-rate",
         [](RenderOptions& o, const std::string& v) {
             o.sampleRate = parseNumber(v, "--sample-rate");
             if (*o.sampleRate <= 0.0) throw UsageError("--sample-rate must be above 0, not " + v);
         }},
    };
    return handlers;
}

using SessionHandler = std::function<void(SessionSettings&, const std::string&)>;

const std::map<std::string, SessionHandler, std::less<>>& sessionOptions() {
    static const std::map<std::string, SessionHandler, std::less<>> handlers{
        {"--preset",
         [](SessionSettings& s, const std::string& v) {
             if (findFactoryPreset(v) == nullptr) throw UsageError("unknown preset '" + v + "' (see --list-presets)");
             s.factoryPreset = v;
         }},
        {"--set", [](SessionSettings& s, const std::string& v) { s.settings.push_back(parseSetting(v)); }},
        {"--tempo",
         [](SessionSettings& s, const std::string& v) {
             s.transport.tempo = parseNumber(v, "--tempo");
             if (s.transport.tempo < kMinTempo || s.transport.tempo > kMaxTempo)
                 throw UsageError("--tempo must be between 1 and 999 BPM, not " + v);
         }},
        {"--time-signature", [](SessionSettings& s, const std::string& v) { parseTimeSignature(v, s.transport); }},
        {"--bar-position",
         [](SessionSettings& s, const std::string& v) {
             if (v == "exact") s.transport.barPosition = hostkit::BarPositionStyle::exact;
             else if (v == "bar-number-x4") s.transport.barPosition = hostkit::BarPositionStyle::barNumberTimesFour;
             else throw UsageError("--bar-position expects exact or bar-number-x4, not '" + v + "'");
         }},
        {"--start",
         [](SessionSettings& s, const std::string& v) { s.transport.startQuarterNotes = parseNumber(v, "--start"); }},
    };
    return handlers;
}

const FlagOptions<RenderOptions>& flagOptions() {
    static const FlagOptions<RenderOptions> flags{
        {"--list-presets", &RenderOptions::listPresets},
        {"--list-parameters", &RenderOptions::listParameters},
        {"--info", &RenderOptions::info},
        {"--quiet", &RenderOptions::quiet},
        {"--help", &RenderOptions::help},
        {"-h", &RenderOptions::help},
    };
    return flags;
}

bool samePath(const fs::path& a, const fs::path& b) {
    if (a.empty() || b.empty()) return false;
    std::error_code error;
    if (fs::exists(a, error) && fs::exists(b, error)) return fs::equivalent(a, b, error);
    return fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error);
}

// No file the tool writes may be one it reads, or another one it writes.
void checkOutputsAreSeparate(const RenderOptions& options) {
    using NamedPath = std::pair<const fs::path*, const char*>;
    const NamedPath inputs[] = {
        {&options.input, "the input"}, {&options.key, "the key file"}, {&options.loadPreset, "the loaded preset"}};
    const NamedPath outputs[] = {
        {&options.output, "--output"}, {&options.savePreset, "--save-vstpreset"}, {&options.plot, "--plot"},
        {&options.editorPng, "--editor-png"}};
    for (std::size_t i = 0; i < std::size(outputs); ++i) {
        const auto& [output, outputName] = outputs[i];
        for (const auto& [input, inputName] : inputs)
            if (samePath(*output, *input))
                throw UsageError(std::string(outputName) + " '" + output->string() + "' would overwrite " + inputName);
        for (std::size_t j = i + 1; j < std::size(outputs); ++j)
            if (samePath(*output, *outputs[j].first))
                throw UsageError(std::string(outputName) + " and " + outputs[j].second + " name the same file");
    }
}

void checkCombination(const RenderOptions& options) {
    if (options.help || options.listPresets) return;
    if (!options.demoDirectory.empty()) {
        if (options.renders() || !options.bundle.empty())
            throw UsageError("--make-demo only writes the demo files; render them in a second call");
        return;
    }
    if (options.bundle.empty()) throw UsageError("--bundle is required (the plug-in's .vst3 folder)");
    if (options.listParameters || options.info) return;
    if (options.renders() && options.output.empty()) throw UsageError("--input needs --output");
    if (!options.output.empty() && !options.renders()) throw UsageError("--output needs --input");
    if (!options.key.empty() && !options.renders()) throw UsageError("--key needs --input");
    if (!options.plot.empty() && !options.renders()) throw UsageError("--plot needs --input");
    if (options.lengthSeconds && !options.renders()) throw UsageError("--length needs --input");
    if (options.editorWidth && options.editorPng.empty()) throw UsageError("--editor-width needs --editor-png");
    if (options.editorScale && options.editorPng.empty()) throw UsageError("--editor-scale needs --editor-png");
    if (options.presetName && options.savePreset.empty()) throw UsageError("--preset-name needs --save-vstpreset");
    if (!options.renders() && options.savePreset.empty() && options.editorPng.empty())
        throw UsageError("nothing to do: give --input and --output, --save-vstpreset or --editor-png (see --help)");
    checkOutputsAreSeparate(options);
}

}  // namespace

double parseNumber(const std::string& text, const std::string& what) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value))
        throw UsageError(what + " expects a number, not '" + text + "'");
    return value;
}

int parseWholeNumber(const std::string& text, const std::string& what) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end)
        throw UsageError(what + " expects a whole number, not '" + text + "'");
    return value;
}

std::vector<GivenOption> splitCommandLine(const std::vector<std::string>& arguments,
                                          const std::function<OptionKind(std::string_view)>& kindOf) {
    std::vector<GivenOption> options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        GivenOption option{arguments[i], std::nullopt};
        if (const auto equals = option.name.find('='); option.name.rfind("--", 0) == 0 && equals != std::string::npos) {
            option.value = option.name.substr(equals + 1);  // --tempo=124
            option.name.resize(equals);
        }
        const OptionKind kind = kindOf(option.name);
        if (kind == OptionKind::unknown) {
            if (option.name.rfind("-", 0) == 0) throw UsageError("unknown option '" + option.name + "' (see --help)");
            throw UsageError("unexpected argument '" + option.name + "' (files are given with options such as --input)");
        }
        if (!option.value && kind == OptionKind::value) {
            if (i + 1 >= arguments.size()) throw UsageError("option " + option.name + " needs a value");
            option.value = arguments[++i];
        }
        options.push_back(std::move(option));
    }
    return options;
}

bool isSessionOption(std::string_view name) { return sessionOptions().contains(name); }

void applySessionOption(const GivenOption& option, SessionSettings& settings) {
    sessionOptions().find(option.name)->second(settings, option.value.value_or(""));
}

RenderOptions parseCommandLine(const std::vector<std::string>& arguments) {
    RenderOptions options;
    parseOptions(arguments, flagOptions(), valueOptions(), options);
    checkCombination(options);
    return options;
}

std::string usageText() {
    return R"(Usage: nimbel-render --bundle PLUGIN.vst3 --input IN --output OUT [options]
       nimbel-render --bundle PLUGIN.vst3 [settings] --save-vstpreset FILE
       nimbel-render --bundle PLUGIN.vst3 [settings] --editor-png FILE.png
       nimbel-render --make-demo DIR
       nimbel-render --list-presets | --bundle PLUGIN.vst3 --list-presets | --list-parameters | --info

Renders an audio file through the plug-in the way a DAW plays it: the transport runs
from --start at --tempo, the key file feeds the "Kick Key" bus, and the output keeps
the input's file format, channels and sample rate.

Files:
  --bundle PATH            the plug-in's .vst3 bundle folder (or the library inside it)
  --input FILE             program to process: WAV, AIFF, FLAC, ...; mono or stereo
  --output FILE            processed program, in the input's format (never the input)
  --key FILE               key signal for the "Kick Key" bus; mono or stereo, same rate
  --plot FILE.png          picture of program in and out, key and gain reduction in dB
  --load-vstpreset FILE    plug-in state to start from (.vstpreset, e.g. from a DAW)
  --save-vstpreset FILE    plug-in state after all settings, as a .vstpreset that DAW
                           preset browsers list with its name and the plug-in's category
  --preset-name NAME       the saved preset's name (default: the file's name without
                           .vstpreset)
  --editor-png FILE.png    picture of the plug-in's editor for the settings, painted by
                           the bundle itself; with --input it shows the scope and meters
                           at the end of the render
  --editor-width W         the picture's width in pixels, 560 to 1680 (default 1120);
                           the height keeps the editor's 1120 x 776 proportions
  --editor-scale S         the display's content scale, 1 to 2 (default 1): the editor
                           as a denser display shows it, S times as many pixels across
                           (2 gives a 1120-wide editor as a 2240 x 1552 picture)

Settings (applied in this order: --load-vstpreset, --preset, --set):
  --preset NAME            factory preset by name, e.g. "Deep Quarter" (--list-presets)
  --set KEY=VALUE          parameter by key and plain value, e.g. depth=18 (repeatable;
                           --list-parameters shows keys and ranges)

Transport and host:
  --tempo BPM              tempo in quarter notes per minute (default 120)
  --time-signature N/D     time signature (default 4/4)
  --start QUARTERS         musical position of the first sample in quarter notes (default 0)
  --length SECONDS         render only the input's first SECONDS (default: all of it); the
                           editor's picture then shows the scope and meters at that moment
  --bar-position STYLE     how the transport reports the current bar's start: exact (default,
                           in quarter notes) or bar-number-x4 (the bar's number from 1 times 4
                           quarter notes whatever the time signature, so 4 during the first
                           bar, as some hosts report it)
  --block-size N           samples per process call, 1 to 32768 (default 512)
  --sample-rate HZ         host sample rate; with --input it must equal the file's rate
                           (files are not resampled); without, default 48000

Other:
  --list-presets           the factory presets; with --bundle, the .vstpreset files hosts
                           find for its plug-in (~/.vst3/presets, the shared folder of the
                           bundle's installation: <prefix>/share/vst3/presets for a bundle in
                           <prefix>/lib/vst3, then /usr/local/share and /usr/share), each read
                           through the bundle
  --info                   what the bundle offers: vendor, classes, buses, parameters
  --make-demo DIR          write a synthesised demo into DIR: demo-pad.wav (program) and
                           demo-kick.wav (key), 8 bars at 124 BPM, at --sample-rate
  --quiet                  no progress bar and no summary
  --help                   this text

Exit codes: 0 done, 1 a file, the bundle or the plug-in failed, 2 bad command line,
130 interrupted (Ctrl-C); an interrupted or failed render leaves no output file.
)";
}

}  // namespace render
