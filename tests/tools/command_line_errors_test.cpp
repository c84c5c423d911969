// Bad command lines: each gives one clear line on stderr, the right exit code, and
// leaves no output behind and every input untouched.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <fstream>

#include "hostkit/AudioFile.h"
#include "tools/RenderToolRunner.h"

namespace rendertest {
namespace {

namespace fs = std::filesystem;

constexpr int kFailure = 1;
constexpr int kUsage = 2;

hostkit::AudioChannels sine(int channels, int frames, double hz, int sampleRate) {
    hostkit::AudioChannels audio(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames)));
    for (auto& channel : audio)
        for (int i = 0; i < frames; ++i) channel[static_cast<std::size_t>(i)] = 0.5f * static_cast<float>(std::sin(2 * M_PI * hz * i / sampleRate));
    return audio;
}

void writeText(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

struct BadCommandLine {
    const char* name;
    std::vector<std::string> arguments;  // {dir} stands for the scratch folder, {bundle} for the bundle
    int exitCode;
    const char* message;  // must appear in the error line, after the same substitution
};

std::string substitute(std::string text, const fs::path& dir) {
    const auto replaceAll = [&text](const std::string& from, const std::string& to) {
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    };
    replaceAll("{dir}", dir.string());
    replaceAll("{bundle}", kBundle.string());
    return text;
}

class CommandLineErrors : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = new ScratchFolder();
        const auto& dir = scratch_->path();
        constexpr int kWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        hostkit::writeAudioFile(dir / "program.wav", kWav, 48000, sine(2, 24000, 220, 48000));
        hostkit::writeAudioFile(dir / "key.wav", kWav, 48000, sine(1, 24000, 60, 48000));
        hostkit::writeAudioFile(dir / "key44.wav", kWav, 44100, sine(1, 22050, 60, 44100));
        hostkit::writeAudioFile(dir / "three.wav", kWav, 48000, sine(3, 4800, 220, 48000));
        writeText(dir / "notaudio.wav", "this is not audio\n");
        writeText(dir / "garbage.vstpreset", "this is not a preset\n");
        writeText(dir / "notalibrary.so", "this is not a library\n");
        fs::create_directory(dir / "Empty.vst3");
    }
    static void TearDownTestSuite() { delete scratch_; }

    static ScratchFolder* scratch_;
};

ScratchFolder* CommandLineErrors::scratch_ = nullptr;

const std::vector<BadCommandLine> kBadCommandLines = {
    // The command line itself
    {"no arguments", {}, kUsage, "--bundle is required"},
    {"unknown option", {"--frobnicate"}, kUsage, "unknown option '--frobnicate'"},
    {"option without its value", {"--bundle", "{bundle}", "--tempo"}, kUsage, "option --tempo needs a value"},
    {"stray argument", {"--bundle", "{bundle}", "{dir}/program.wav"}, kUsage, "unexpected argument"},
    {"nothing to do", {"--bundle", "{bundle}"}, kUsage, "nothing to do"},
    {"info without a bundle", {"--info"}, kUsage, "--bundle is required"},
    {"input without output", {"--bundle", "{bundle}", "--input", "{dir}/program.wav"}, kUsage, "--input needs --output"},
    {"plot without input", {"--bundle", "{bundle}", "--plot", "{dir}/p.png", "--save-vstpreset", "{dir}/s.vstpreset"},
     kUsage, "--plot needs --input"},
    {"preset name without a preset file",
     {"--bundle", "{bundle}", "--editor-png", "{dir}/e.png", "--preset-name", "Mine"}, kUsage,
     "--preset-name needs --save-vstpreset"},
    {"empty preset name", {"--preset-name", ""}, kUsage, "--preset-name needs a name"},
    {"tempo not a number", {"--tempo", "fast"}, kUsage, "--tempo expects a number, not 'fast'"},
    {"tempo zero", {"--tempo", "0"}, kUsage, "--tempo must be between 1 and 999 BPM"},
    {"odd time signature", {"--time-signature", "4/3"}, kUsage, "'4/3' is not a time signature"},
    {"unknown bar position style", {"--bar-position", "ticks"}, kUsage,
     "--bar-position expects exact or bar-number-x4, not 'ticks'"},
    {"length zero", {"--length", "0"}, kUsage, "--length must be above 0 seconds, not 0"},
    {"length not a number", {"--length", "nan"}, kUsage, "--length expects a number, not 'nan'"},
    {"length without an input", {"--bundle", "{bundle}", "--editor-png", "{dir}/e.png", "--length", "2"}, kUsage,
     "--length needs --input"},
    {"block size zero", {"--block-size", "0"}, kUsage, "--block-size must be between 1 and 32768"},
    {"block size too large", {"--block-size", "40000"}, kUsage, "--block-size must be between 1 and 32768"},
    {"unknown preset", {"--preset", "Loud Everything"}, kUsage, "unknown preset 'Loud Everything' (see --list-presets)"},
    {"unknown parameter key", {"--set", "loudness=3"}, kUsage, "unknown parameter key 'loudness'"},
    {"setting without value", {"--set", "depth"}, kUsage, "--set expects KEY=VALUE"},
    {"setting not a number", {"--set", "depth=deep"}, kUsage, "--set depth expects a number, not 'deep'"},
    {"setting infinite", {"--set", "depth=inf"}, kUsage, "--set depth expects a number, not 'inf'"},
    // Values only the plug-in can judge
    {"value above its range",
     {"--bundle", "{bundle}", "--input", "{dir}/program.wav", "--output", "{dir}/out.wav", "--set", "depth=40"},
     kUsage, "--set depth=40 is outside the range of depth (0 to 36 dB)"},
    {"value below its range",
     {"--bundle", "{bundle}", "--input", "{dir}/program.wav", "--output", "{dir}/out.wav", "--set", "threshold=-61"},
     kUsage, "--set threshold=-61 is outside the range of threshold (-60 to -6 dBFS)"},
    {"value between the steps of a choice",
     {"--bundle", "{bundle}", "--input", "{dir}/program.wav", "--output", "{dir}/out.wav", "--set", "division=1.5"},
     kUsage, "division takes one of 0, 1, 2, 3"},
    // Files
    {"missing input", {"--bundle", "{bundle}", "--input", "{dir}/missing.wav", "--output", "{dir}/out.wav"}, kFailure,
     "audio file '{dir}/missing.wav' does not exist"},
    {"unreadable input", {"--bundle", "{bundle}", "--input", "{dir}/notaudio.wav", "--output", "{dir}/out.wav"},
     kFailure, "cannot read audio file '{dir}/notaudio.wav'"},
    {"input with three channels", {"--bundle", "{bundle}", "--input", "{dir}/three.wav", "--output", "{dir}/out.wav"},
     kFailure, "input '{dir}/three.wav' has 3 channels"},
    {"missing key",
     {"--bundle", "{bundle}", "--input", "{dir}/program.wav", "--output", "{dir}/out.wav", "--key", "{dir}/nokey.wav"},
     kFailure, "audio file '{dir}/nokey.wav' does not exist"},
    {"key at another sample rate",
     {"--bundle", "{bundle}", "--input", "{dir}/program.wav", "--output", "{dir}/out.wav", "--key", "{dir}/key44.wav"},
     kFailure, "key file '{dir}/key44.wav' is at 44100 Hz but the input at 48000 Hz"},
    {"host rate other than the input's",
     {"--bundle", "{bundle}", "--input", "{dir}/program.wav", "--output", "{dir}/out.wav", "--sample-rate", "44100"},
     kUsage, "--sample-rate 44100 differs from the input's 48000 Hz"},
    {"output named for another format",
     {"--bundle", "{bundle}", "--input", "{dir}/program.wav", "--output", "{dir}/out.flac"}, kUsage,
     "names another format than the input's"},
    {"output overwrites the input", {"--bundle", "{bundle}", "--input", "{dir}/program.wav", "--output", "{dir}/program.wav"},
     kUsage, "--output '{dir}/program.wav' would overwrite the input"},
    {"output overwrites the input through another spelling",
     {"--bundle", "{bundle}", "--input", "{dir}/program.wav", "--output", "{dir}/./program.wav"}, kUsage,
     "would overwrite the input"},
    {"output overwrites the key",
     {"--bundle", "{bundle}", "--input", "{dir}/program.wav", "--key", "{dir}/key.wav", "--output", "{dir}/key.wav"},
     kUsage, "would overwrite the key file"},
    {"plot overwrites the input",
     {"--bundle", "{bundle}", "--input", "{dir}/program.wav", "--output", "{dir}/out.wav", "--plot", "{dir}/program.wav"},
     kUsage, "--plot '{dir}/program.wav' would overwrite the input"},
    {"saved preset overwrites the loaded one",
     {"--bundle", "{bundle}", "--load-vstpreset", "{dir}/garbage.vstpreset", "--save-vstpreset",
      "{dir}/garbage.vstpreset"},
     kUsage, "would overwrite the loaded preset"},
    {"output and plot the same file",
     {"--bundle", "{bundle}", "--input", "{dir}/program.wav", "--output", "{dir}/out.wav", "--plot", "{dir}/out.wav"},
     kUsage, "--output and --plot name the same file"},
    {"output into a missing folder",
     {"--bundle", "{bundle}", "--input", "{dir}/program.wav", "--output", "{dir}/nowhere/out.wav"}, kFailure,
     "folder '{dir}/nowhere' for --output does not exist"},
    {"plot into a missing folder",
     {"--bundle", "{bundle}", "--input", "{dir}/program.wav", "--output", "{dir}/out.wav", "--plot",
      "{dir}/nowhere/plot.png"},
     kFailure, "folder '{dir}/nowhere' for --plot does not exist"},
    {"host rate the plug-in refuses", {"--bundle", "{bundle}", "--save-vstpreset", "{dir}/s.vstpreset", "--sample-rate", "1000000"},
     kFailure, "setting up processing at 1000000 Hz"},
    {"missing preset file",
     {"--bundle", "{bundle}", "--input", "{dir}/program.wav", "--output", "{dir}/out.wav", "--load-vstpreset",
      "{dir}/none.vstpreset"},
     kFailure, "cannot open preset '{dir}/none.vstpreset'"},
    {"preset file that is no preset",
     {"--bundle", "{bundle}", "--input", "{dir}/program.wav", "--output", "{dir}/out.wav", "--load-vstpreset",
      "{dir}/garbage.vstpreset"},
     kFailure, "preset '{dir}/garbage.vstpreset': not a .vstpreset file"},
    // The bundle
    {"missing bundle", {"--bundle", "{dir}/Nothing.vst3", "--input", "{dir}/program.wav", "--output", "{dir}/out.wav"},
     kFailure, "plug-in bundle '{dir}/Nothing.vst3' does not exist"},
    {"bundle folder without library",
     {"--bundle", "{dir}/Empty.vst3", "--input", "{dir}/program.wav", "--output", "{dir}/out.wav"}, kFailure,
     "holds no library"},
    {"library that does not load",
     {"--bundle", "{dir}/notalibrary.so", "--input", "{dir}/program.wav", "--output", "{dir}/out.wav"}, kFailure,
     "cannot load plug-in '{dir}/notalibrary.so'"},
};

TEST_F(CommandLineErrors, EachGivesOneClearLineAndItsExitCode) {
    const fs::path& dir = scratch_->path();
    const std::string programBefore = readText(dir / "program.wav");
    const std::string keyBefore = readText(dir / "key.wav");
    for (const BadCommandLine& bad : kBadCommandLines) {
        SCOPED_TRACE(bad.name);
        std::vector<std::string> arguments;
        for (const std::string& argument : bad.arguments) arguments.push_back(substitute(argument, dir));

        const ToolResult result = runRenderTool(arguments, *scratch_);

        EXPECT_EQ(result.exitCode, bad.exitCode);
        EXPECT_EQ(result.err.rfind("nimbel-render: error: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(substitute(bad.message, dir)), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_FALSE(fs::exists(dir / "out.wav"));
        EXPECT_FALSE(fs::exists(dir / "out.wav.partial"));
        EXPECT_FALSE(fs::exists(dir / "s.vstpreset"));
    }
    EXPECT_EQ(readText(dir / "program.wav"), programBefore);
    EXPECT_EQ(readText(dir / "key.wav"), keyBefore);
}

TEST_F(CommandLineErrors, HelpAndPresetListSucceedWithoutABundle) {
    const ToolResult help = runRenderTool({"--help"}, *scratch_);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: nimbel-render"), std::string::npos);

    const ToolResult presets = runRenderTool({"--list-presets"}, *scratch_);
    EXPECT_EQ(presets.exitCode, 0);
    EXPECT_EQ(std::count(presets.out.begin(), presets.out.end(), '\n'), 10);
    for (const char* name : {"Gentle Quarter", "Deep Quarter", "Kick Follow Fast", "Kick Curve Long"})
        EXPECT_NE(presets.out.find(name), std::string::npos) << name;
}

TEST_F(CommandLineErrors, ParameterListShowsEveryKeyWithTheRangeThePlugInReports) {
    const ToolResult list = runRenderTool({"--bundle", kBundle.string(), "--list-parameters"}, *scratch_);
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 1 + 58);
    EXPECT_NE(list.out.find("depth              Depth"), std::string::npos);
    // The defaults as plain values, as --set takes them.
    std::string depthLine = list.out.substr(list.out.find("depth              Depth"));
    depthLine.resize(depthLine.find('\n'));
    EXPECT_TRUE(depthLine.ends_with(" 24 dB")) << depthLine;
    EXPECT_NE(list.out.find("0 to 36 dB"), std::string::npos);
    // Single-precision ends as typed, without the digits of their binary approximation.
    EXPECT_NE(list.out.find("0.2 to 98.5 %"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("1.2 to 99.5 %"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find("0000"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("labBypass"), std::string::npos);
    EXPECT_EQ(list.out.find("(unknown)"), std::string::npos);
}

TEST_F(CommandLineErrors, InfoShowsWhatTheBundleOffers) {
    const ToolResult info = runRenderTool({"--info", "--bundle", kBundle.string()}, *scratch_);
    ASSERT_EQ(info.exitCode, 0) << info.err;
    for (const char* line : {"Vendor:     ORVIDEN", "Class:      Audio Module Class \"ZAVOaudio NIMBEL Native Preview\"",
                             "Class:      Component Controller Class", "in \"Kick Key\" (aux, 2 ch)", "Parameters: 58",
                             "Latency:    0 samples"})
        EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;
}

}  // namespace
}  // namespace rendertest
