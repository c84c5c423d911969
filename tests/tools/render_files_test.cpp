// Renders that succeed: the output keeps the input's format, .vstpreset files carry the
// plug-in's whole state between runs, plots are written, and the summary is honest.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <csignal>

#include <map>

#include "hostkit/AudioFile.h"
#include "hostkit/PluginInstance.h"
#include "hostkit/PluginModule.h"
#include "hostkit/VstPresetFile.h"
#include "render/ParameterKeys.h"
#include "state/XmlReader.h"
#include "support/PollUntil.h"
#include "tools/RenderToolRunner.h"

namespace rendertest {
namespace {

namespace fs = std::filesystem;
constexpr int kRate = 48000;

hostkit::AudioChannels pulses(int channels, int frames, float level) {
    hostkit::AudioChannels audio(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames)));
    for (std::size_t c = 0; c < audio.size(); ++c)
        for (int i = 0; i < frames; ++i)
            audio[c][static_cast<std::size_t>(i)] = level * static_cast<float>(std::sin(0.03 * i + static_cast<double>(c)));
    return audio;
}

SF_INFO describe(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file != nullptr) sf_close(file);
    return info;
}

std::vector<std::string> renderArguments(const ScratchFolder& scratch, const std::string& input, const std::string& output) {
    return {"--bundle", kBundle.string(), "--input", (scratch / input).string(), "--output", (scratch / output).string(),
            "--quiet"};
}

struct FormatCase {
    const char* name;
    int format;
    const char* extension;
    int programChannels;
    int keyChannels;  // 0: no key file
};

TEST(RenderFiles, OutputKeepsTheInputsFormatForEveryBusLayout) {
    const FormatCase cases[] = {
        {"FLAC 16-bit mono, no key", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, ".flac", 1, 0},
        {"AIFF 24-bit stereo, mono key", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, ".aiff", 2, 1},
        {"WAV float stereo, stereo key", SF_FORMAT_WAV | SF_FORMAT_FLOAT, ".wav", 2, 2},
        {"WAV 16-bit mono, stereo key", SF_FORMAT_WAV | SF_FORMAT_PCM_16, ".wav", 1, 2},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        const std::string input = std::string("in") + c.extension, output = std::string("out") + c.extension;
        hostkit::writeAudioFile(scratch / input, c.format, kRate, pulses(c.programChannels, 30000, 0.5f));
        auto arguments = renderArguments(scratch, input, output);
        if (c.keyChannels > 0) {
            // A key shorter than the program: the rest of the render runs with a silent key.
            hostkit::writeAudioFile(scratch / "key.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, pulses(c.keyChannels, 9000, 0.9f));
            arguments.insert(arguments.end(), {"--key", (scratch / "key.wav").string(), "--set", "mode=1"});
        }

        const ToolResult result = runRenderTool(arguments, scratch);

        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");  // --quiet
        const SF_INFO in = describe(scratch / input), out = describe(scratch / output);
        EXPECT_EQ(out.format, in.format);
        EXPECT_EQ(out.channels, in.channels);
        EXPECT_EQ(out.samplerate, in.samplerate);
        EXPECT_EQ(out.frames, in.frames);
        EXPECT_FALSE(fs::exists(scratch / (output + ".partial")));
    }
}

// --length renders the input's beginning only (so that a picture shows that moment); a length
// beyond the input renders all of it.
TEST(RenderFiles, LengthRendersOnlyTheInputsBeginning) {
    const struct {
        const char* length;
        sf_count_t frames;
    } cases[] = {{"0.25", 12000}, {"0.0001", 5}, {"10", 30000}, {"1e300", 30000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        ScratchFolder scratch;
        hostkit::writeAudioFile(scratch / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, pulses(2, 30000, 0.5f));
        auto arguments = renderArguments(scratch, "in.wav", "out.wav");
        arguments.insert(arguments.end(), {"--length", c.length, "--block-size", "7"});
        const ToolResult result = runRenderTool(arguments, scratch);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(describe(scratch / "out.wav").frames, c.frames);
    }
}

TEST(RenderFiles, SummaryReportsTheRealTimeFactorWithoutProgressBarWhenNotOnATerminal) {
    ScratchFolder scratch;
    hostkit::writeAudioFile(scratch / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, pulses(2, 48000, 0.5f));
    auto arguments = renderArguments(scratch, "in.wav", "out.wav");
    arguments.pop_back();  // without --quiet

    const ToolResult result = runRenderTool(arguments, scratch);

    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("1.00 s of audio in"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("x real time)"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\r'), std::string::npos) << "progress bar drawn into a file";
}

TEST(RenderFiles, PlotIsAPngOfTheDocumentedSize) {
    ScratchFolder scratch;
    hostkit::writeAudioFile(scratch / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, pulses(2, 24000, 0.5f));
    hostkit::writeAudioFile(scratch / "key.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, pulses(1, 24000, 0.9f));
    auto arguments = renderArguments(scratch, "in.wav", "out.wav");
    arguments.insert(arguments.end(), {"--key", (scratch / "key.wav").string(), "--plot", (scratch / "plot.png").string()});

    const ToolResult result = runRenderTool(arguments, scratch);

    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string png = readText(scratch / "plot.png");
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    const auto bigEndian = [&png](std::size_t at) {
        return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
               (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
    };
    EXPECT_EQ(bigEndian(16), 1600u);  // IHDR width
    EXPECT_EQ(bigEndian(20), 900u);   // IHDR height
}

// Stopped half-way (Ctrl-C), the tool leaves neither the output nor its partial file.
TEST(RenderFiles, InterruptedRenderLeavesNoOutput) {
    ScratchFolder scratch;
    constexpr int kLongFile = 60 * kRate;
    hostkit::writeAudioFile(scratch / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, pulses(2, kLongFile, 0.5f));
    hostkit::writeAudioFile(scratch / "key.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, pulses(2, kLongFile, 0.9f));
    auto arguments = renderArguments(scratch, "in.wav", "out.wav");
    // One-sample blocks keep even a fast machine busy long enough to be interrupted.
    arguments.insert(arguments.end(), {"--key", (scratch / "key.wav").string(), "--set", "mode=1", "--set",
                                       "keyDetector=1", "--block-size", "1"});
    RunningTool tool(arguments, scratch);
    // The partial file appears once the render has begun.
    ASSERT_TRUE(testsupport::pollUntil([&] { return fs::exists(scratch / "out.wav.partial"); }, std::chrono::seconds(60)));
    tool.signal(SIGINT);

    const ToolResult result = tool.finish();

    EXPECT_EQ(result.exitCode, 130);
    EXPECT_NE(result.err.find("nimbel-render: error: interrupted"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(scratch / "out.wav"));
    EXPECT_FALSE(fs::exists(scratch / "out.wav.partial"));
}

class VstPresetFiles : public ::testing::Test {
protected:
    void SetUp() override {
        hostkit::writeAudioFile(scratch_ / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, pulses(2, 48000, 0.5f));
        hostkit::writeAudioFile(scratch_ / "key.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, pulses(1, 48000, 0.9f));
    }

    ToolResult render(const std::string& output, std::vector<std::string> settings) {
        auto arguments = renderArguments(scratch_, "in.wav", output);
        arguments.insert(arguments.end(), {"--key", (scratch_ / "key.wav").string(), "--tempo", "128"});
        arguments.insert(arguments.end(), settings.begin(), settings.end());
        return runRenderTool(arguments, scratch_);
    }

    ToolResult savePreset(const std::string& file, std::vector<std::string> settings) {
        std::vector<std::string> arguments{"--bundle", kBundle.string(), "--save-vstpreset", (scratch_ / file).string()};
        arguments.insert(arguments.end(), settings.begin(), settings.end());
        return runRenderTool(arguments, scratch_);
    }

    ScratchFolder scratch_;
};

TEST_F(VstPresetFiles, SavedPresetRendersExactlyLikeTheSettingsItWasSavedFrom) {
    const std::vector<std::string> settings{"--preset", "Kick Curve Tight", "--set", "depth=30.5", "--set", "keyDetector=2"};
    ASSERT_EQ(savePreset("saved.vstpreset", settings).exitCode, 0);

    ASSERT_EQ(render("direct.wav", settings).exitCode, 0);
    ASSERT_EQ(render("from-preset.wav", {"--load-vstpreset", (scratch_ / "saved.vstpreset").string()}).exitCode, 0);
    ASSERT_EQ(render("defaults.wav", {}).exitCode, 0);

    EXPECT_EQ(readText(scratch_ / "from-preset.wav"), readText(scratch_ / "direct.wav"));
    EXPECT_NE(readText(scratch_ / "defaults.wav"), readText(scratch_ / "direct.wav"));
}

TEST_F(VstPresetFiles, PresetNamesThePlugInsProcessorClassAndCarriesBothStates) {
    ASSERT_EQ(savePreset("saved.vstpreset", {"--set", "depth=12"}).exitCode, 0);

    const auto bytes = readText(scratch_ / "saved.vstpreset");
    const hostkit::VstPreset preset = hostkit::decodeVstPreset({bytes.begin(), bytes.end()});
    const auto module = hostkit::PluginModule::load(kBundle);
    EXPECT_TRUE(preset.classId == module->findClass("Audio Module Class").cid);
    EXPECT_EQ(bytes.substr(8, 32), std::string(vst3::idToHex(preset.classId).data()));
    EXPECT_FALSE(preset.processorState.empty());
    ASSERT_TRUE(preset.controllerState.has_value());
    EXPECT_FALSE(preset.controllerState->empty());
}

struct BrowserAttribute {
    std::string value;
    bool writeProtected;
    bool operator==(const BrowserAttribute&) const = default;
};

std::map<std::string, BrowserAttribute> browserAttributes(const std::string& metaInfo) {
    std::map<std::string, BrowserAttribute> attributes;
    for (const auto& attr : zavo::nimbelcompat::readXmlDocument(metaInfo).children) {
        const std::string* flags = attr.findAttribute("flags");
        attributes[*attr.findAttribute("id")] = {*attr.findAttribute("value"), flags != nullptr && *flags == "writeProtected"};
    }
    return attributes;
}

// What a DAW's preset browser reads from a user's preset: its name (the file's, or the one
// given) and the plug-in's name and category, in no factory library and with the name left
// editable; what a DAW loads from it: the state it was saved from.
TEST_F(VstPresetFiles, UserPresetIsListedByNameAndCategoryOutsideTheFactoryLibrary) {
    ASSERT_EQ(savePreset("Bass Pump.vstpreset", {"--preset", "Deep Quarter", "--set", "depth=12"}).exitCode, 0);
    ASSERT_EQ(savePreset("named.vstpreset", {"--set", "depth=12", "--preset-name", "Tom & Jerry's <duck>"}).exitCode, 0);

    const auto module = hostkit::PluginModule::load(kBundle);
    const hostkit::ClassEntry processor = module->findClass(vst3::kVstAudioEffectClass);
    const vst3::ParamID depth = render::findParameterKey("depth")->id;
    const std::pair<const char*, const char*> files[] = {{"Bass Pump.vstpreset", "Bass Pump"},
                                                         {"named.vstpreset", "Tom & Jerry's <duck>"}};
    for (const auto& [file, name] : files) {
        SCOPED_TRACE(file);
        const hostkit::VstPreset preset = hostkit::readVstPresetFile(scratch_ / file);
        ASSERT_TRUE(preset.metaInfo.has_value());
        const std::map<std::string, BrowserAttribute> expected{
            {"MediaType", {"VstPreset", true}},
            {"PlugInName", {processor.name, true}},
            {"PlugInCategory", {"Fx|Dynamics", true}},
            {"Name", {name, false}},
        };
        EXPECT_EQ(browserAttributes(*preset.metaInfo), expected);

        hostkit::PluginInstance plugin(module);
        plugin.configure({2, 0}, {48000.0, 512, vst3::kOffline});
        plugin.start();
        plugin.restoreState(preset.processorState, preset.controllerState);
        EXPECT_EQ(plugin.processorState(), preset.processorState);
        EXPECT_EQ(plugin.controllerState(), preset.controllerState);
        EXPECT_DOUBLE_EQ(plugin.controller().normalizedParamToPlain(depth, plugin.controller().getParamNormalized(depth)),
                         12.0);
    }
}

TEST_F(VstPresetFiles, LoadingAndSavingAgainKeepsTheProcessorState) {
    ASSERT_EQ(savePreset("first.vstpreset", {"--preset", "Long Half", "--set", "labBypass=1"}).exitCode, 0);
    ASSERT_EQ(savePreset("second.vstpreset", {"--load-vstpreset", (scratch_ / "first.vstpreset").string()}).exitCode, 0);

    const auto first = readText(scratch_ / "first.vstpreset"), second = readText(scratch_ / "second.vstpreset");
    EXPECT_EQ(hostkit::decodeVstPreset({first.begin(), first.end()}).processorState,
              hostkit::decodeVstPreset({second.begin(), second.end()}).processorState);
}

TEST_F(VstPresetFiles, PresetOfAnotherPlugInIsRefused) {
    ASSERT_EQ(savePreset("ours.vstpreset", {}).exitCode, 0);
    const auto bytes = readText(scratch_ / "ours.vstpreset");
    hostkit::VstPreset foreign = hostkit::decodeVstPreset({bytes.begin(), bytes.end()});
    foreign.classId = vst3::makeId(0x12345678, 0x9ABCDEF0, 0x0FEDCBA9, 0x87654321);
    hostkit::writeVstPresetFile(scratch_ / "foreign.vstpreset", foreign);

    const ToolResult result = render("out.wav", {"--load-vstpreset", (scratch_ / "foreign.vstpreset").string()});

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("belongs to another plug-in (class 123456789ABCDEF00FEDCBA987654321)"), std::string::npos)
        << result.err;
    EXPECT_FALSE(fs::exists(scratch_ / "out.wav"));
}

}  // namespace
}  // namespace rendertest
