// nimbel-render's command line: the options, their checks and the help text.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "hostkit/Transport.h"

namespace render {

// A mistake in the command line itself; the tool exits with kUsageExitCode.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr int kMinEditorWidth = 560;  // pixels, the editor's narrowest and widest
inline constexpr int kMaxEditorWidth = 1680;
inline constexpr double kMinEditorScale = 1.0;  // a display's content scale, as hosts report it
inline constexpr double kMaxEditorScale = 2.0;

inline constexpr int kFailureExitCode = 1;  // a file, the bundle or the plug-in failed
inline constexpr int kUsageExitCode = 2;    // the command line asks for something impossible

struct ParameterSetting {
    std::string key;
    double plainValue = 0.0;
};

// What nimbel-render and nimbel-editor set up alike: the plug-in's settings (applied as
// --preset, then each --set) and the transport the host reports.
struct SessionSettings {
    std::optional<std::string> factoryPreset;
    std::vector<ParameterSetting> settings;
    hostkit::TransportSettings transport;
};

struct RenderOptions : SessionSettings {
    std::filesystem::path bundle;
    std::filesystem::path input;
    std::filesystem::path output;
    std::filesystem::path key;
    std::filesystem::path loadPreset;  // .vstpreset read before anything else is applied
    std::filesystem::path savePreset;  // .vstpreset written once all settings are applied
    std::optional<std::string> presetName;  // its name for preset browsers (default: the file's)
    std::filesystem::path plot;
    std::filesystem::path demoDirectory;
    std::filesystem::path editorPng;  // the editor's picture, painted after any render
    int blockSize = 512;
    std::optional<double> lengthSeconds;  // render only this much of the input (default: all)
    std::optional<int> editorWidth;  // pixels, 560..1680 (default 1120)
    std::optional<double> editorScale;  // 1..2 (default 1): the picture is width x scale pixels wide
    std::optional<double> sampleRate;
    bool listPresets = false;
    bool listParameters = false;
    bool info = false;
    bool quiet = false;
    bool help = false;

    bool renders() const { return !input.empty(); }
};

// Throws UsageError with a one-line message.
RenderOptions parseCommandLine(const std::vector<std::string>& arguments);
std::string usageText();

// One option as the command line gives it: "--name value", "--name=value" or a flag.
struct GivenOption {
    std::string name;
    std::optional<std::string> value;
};

enum class OptionKind { unknown, flag, value };

// Splits a command line into options, in order; `kindOf` tells flags from options followed
// by a value. A flag given "=value" keeps it, for the caller to refuse. Throws UsageError
// for an unknown option, a missing value or an argument that is no option.
std::vector<GivenOption> splitCommandLine(const std::vector<std::string>& arguments,
                                          const std::function<OptionKind(std::string_view)>& kindOf);

// A finite number, or a whole number, as the whole of `text`; `what` names the option in
// the UsageError otherwise.
double parseNumber(const std::string& text, const std::string& what);
int parseWholeNumber(const std::string& text, const std::string& what);

// The options behind SessionSettings, shared by the tools: --preset, --set, --tempo,
// --time-signature, --start and --bar-position.
bool isSessionOption(std::string_view name);
// Applies one of them; throws UsageError for a value it cannot take.
void applySessionOption(const GivenOption& option, SessionSettings& settings);

// A tool's own options: its flags, and the options that take a value with what to do with it.
template <class Options>
using FlagOptions = std::map<std::string, bool Options::*, std::less<>>;
template <class Options>
using ValueOptions = std::map<std::string, std::function<void(Options&, const std::string&)>, std::less<>>;

// Reads a tool's command line: its own options, then the session options every tool
// shares. Throws UsageError for the first mistake.
template <class Options>
void parseOptions(const std::vector<std::string>& arguments, const FlagOptions<Options>& flags,
                  const ValueOptions<Options>& values, Options& options) {
    const auto kindOf = [&](std::string_view name) {
        if (flags.contains(name)) return OptionKind::flag;
        return values.contains(name) || isSessionOption(name) ? OptionKind::value : OptionKind::unknown;
    };
    for (const GivenOption& given : splitCommandLine(arguments, kindOf)) {
        if (const auto flag = flags.find(given.name); flag != flags.end()) {
            if (given.value) throw UsageError("option " + given.name + " takes no value");
            options.*(flag->second) = true;
        } else if (const auto handler = values.find(given.name); handler != values.end()) {
            handler->second(options, *given.value);
        } else {
            applySessionOption(given, options);
        }
    }
}

}  // namespace render
