#include "render/RenderSession.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "hostkit/AudioFile.h"
#include "hostkit/HostError.h"
#include "hostkit/PluginInstance.h"
#include "hostkit/PresetMetaInfo.h"
#include "hostkit/VstPresetFile.h"
#include "render/DemoSynth.h"
#include "render/EditorPicturePng.h"
#include "render/FactoryPresets.h"
#include "render/Interruption.h"
#include "render/Formatting.h"
#include "render/ParameterKeys.h"
#include "render/ParameterPlan.h"
#include "render/PresetFolders.h"
#include "render/ProgressBar.h"
#include "render/RenderPlot.h"

namespace render {

namespace fs = std::filesystem;
using hostkit::AudioReader;
using hostkit::HostError;
using hostkit::ParameterCatalog;
using hostkit::ParameterDescription;
using hostkit::PluginInstance;

namespace {

constexpr double kDefaultSampleRate = 48000.0;
constexpr int kDefaultEditorWidth = 1120;

// --- Listings ---------------------------------------------------------------------------

void listPresets() {
    for (const FactoryPreset& preset : factoryPresets())
        std::printf("%-20s %s\n", std::string(preset.name).c_str(), std::string(preset.description).c_str());
}

// The .vstpreset files hosts find for the bundle's plug-in, each read through the bundle:
// name and file, one a line, folder by folder in the order hosts search them. A file the
// plug-in does not take is reported and the listing goes on; the tool then fails.
void listPresetFiles(const std::shared_ptr<hostkit::PluginModule>& module, const fs::path& bundle) {
    PluginInstance plugin(module);
    std::string vendor = plugin.processorClass().vendor;
    if (vendor.empty()) {
        vst3::PFactoryInfo info{};
        if (module->factory().getFactoryInfo(&info) == vst3::kResultOk) vendor = info.vendor;
    }
    const char* home = std::getenv("HOME");
    int refused = 0;
    for (const fs::path& folder :
         presetFolders(bundle, vendor, plugin.processorClass().name, home != nullptr ? home : "")) {
        std::error_code error;
        if (!fs::is_directory(folder, error)) continue;
        std::vector<fs::path> files;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
            if (entry.path().extension() == ".vstpreset") files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            try {
                const hostkit::VstPreset preset = hostkit::readVstPresetFile(file);
                if (!(preset.classId == plugin.processorClass().cid))
                    throw HostError("preset " + quoted(file) + " belongs to another plug-in");
                plugin.restoreState(preset.processorState, preset.controllerState);
                std::printf("%-20s %s\n", file.stem().string().c_str(), file.string().c_str());
            } catch (const HostError& reason) {
                std::fprintf(stderr, "nimbel-render: skipped: %s\n", reason.what());
                ++refused;
            }
        }
    }
    if (refused > 0) throw HostError(std::to_string(refused) + " preset file(s) could not be used");
}

std::string stepsText(const ParameterDescription& parameter) {
    if (parameter.stepCount <= 0) return "";
    return " in " + std::to_string(parameter.stepCount) + (parameter.stepCount == 1 ? " step" : " steps");
}

std::string withUnits(const std::string& value, const ParameterDescription& parameter) {
    return parameter.units.empty() ? value : value + " " + parameter.units;
}

// Ranges and defaults as plain values, the way --set takes them.
void listParameters(const ParameterCatalog& catalog) {
    std::printf("%-18s %-34s %-26s %s\n", "KEY", "TITLE", "RANGE", "DEFAULT");
    for (const ParameterDescription& parameter : catalog.all()) {
        const ParameterKey* key = findParameterKey(parameter.id);
        const std::string range =
            withUnits(formatNumber(parameter.minPlain) + " to " + formatNumber(parameter.maxPlain), parameter) +
            stepsText(parameter);
        std::printf("%-18s %-34s %-26s %s\n", key ? std::string(key->key).c_str() : "(unknown)",
                    parameter.title.c_str(), range.c_str(), withUnits(formatNumber(parameter.defaultPlain), parameter).c_str());
    }
}

std::string busText(vst3::IComponent& component, vst3::BusDirection direction, vst3::int32 index) {
    vst3::BusInfo bus{};
    if (component.getBusInfo(vst3::kAudio, direction, index, &bus) != vst3::kResultOk) return "?";
    return std::string(direction == vst3::kInput ? "in" : "out") + " \"" + hostkit::toUtf8(bus.name) + "\" (" +
           (bus.busType == vst3::kMain ? "main" : "aux") + ", " + std::to_string(bus.channelCount) + " ch)";
}

void printBundleInfo(const std::shared_ptr<hostkit::PluginModule>& module) {
    vst3::PFactoryInfo factory{};
    module->factory().getFactoryInfo(&factory);
    std::printf("Library:    %s\nVendor:     %.64s\n", module->libraryPath().c_str(), factory.vendor);
    for (const hostkit::ClassEntry& entry : module->classes())
        std::printf("Class:      %s \"%s\", %s, version %s, %s, ID %s\n", entry.category.c_str(), entry.name.c_str(),
                    entry.subCategories.c_str(), entry.version.c_str(), entry.sdkVersion.c_str(),
                    vst3::idToHex(entry.cid).data());

    const PluginInstance plugin(module);
    std::string buses;
    for (const vst3::BusDirection direction : {vst3::kInput, vst3::kOutput})
        for (vst3::int32 index = 0; index < plugin.component().getBusCount(vst3::kAudio, direction); ++index)
            buses += (buses.empty() ? "" : ", ") + busText(plugin.component(), direction, index);
    std::printf("Buses:      %s\n", buses.c_str());
    std::printf("Parameters: %d\n", plugin.controller().getParameterCount());
    std::printf("Latency:    %u samples, tail %u samples\n", plugin.processor().getLatencySamples(),
                plugin.processor().getTailSamples());
}

// --- Inputs -----------------------------------------------------------------------------

struct Inputs {
    std::unique_ptr<AudioReader> program;
    std::unique_ptr<AudioReader> key;
    double sampleRate = kDefaultSampleRate;

    int programChannels() const { return program ? program->channels() : 2; }
    int keyChannels() const { return key ? key->channels() : 0; }
};

void requireMonoOrStereo(const AudioReader& file, const std::string& role, const std::string& bus) {
    if (file.channels() < 1 || file.channels() > 2)
        throw HostError(role + " " + quoted(file.path()) + " has " + std::to_string(file.channels()) +
                        " channels; " + bus + " takes mono or stereo");
}

Inputs openInputs(const RenderOptions& options) {
    Inputs inputs;
    inputs.sampleRate = options.sampleRate.value_or(kDefaultSampleRate);
    if (!options.renders()) return inputs;

    inputs.program = std::make_unique<AudioReader>(options.input);
    requireMonoOrStereo(*inputs.program, "input", "the plug-in");
    const double fileRate = inputs.program->sampleRate();
    if (options.sampleRate && *options.sampleRate != fileRate)
        throw UsageError("--sample-rate " + formatNumber(*options.sampleRate) + " differs from the input's " +
                         formatNumber(fileRate) + " Hz; this host does not resample");
    inputs.sampleRate = fileRate;
    if (!hostkit::extensionFitsContainer(options.output, inputs.program->format()))
        throw UsageError("--output " + quoted(options.output) + " names another format than the input's (" +
                         hostkit::containerName(inputs.program->format()) + ")");

    if (!options.key.empty()) {
        inputs.key = std::make_unique<AudioReader>(options.key);
        requireMonoOrStereo(*inputs.key, "key file", "the key bus");
        if (inputs.key->sampleRate() != inputs.program->sampleRate())
            throw HostError("key file " + quoted(options.key) + " is at " + std::to_string(inputs.key->sampleRate()) +
                            " Hz but the input at " + std::to_string(inputs.program->sampleRate()) + " Hz");
    }
    return inputs;
}

// Checked before any work, so a render is never thrown away for want of a folder.
void checkOutputFolders(const RenderOptions& options) {
    const std::pair<const fs::path*, const char*> outputs[] = {
        {&options.output, "--output"}, {&options.plot, "--plot"}, {&options.savePreset, "--save-vstpreset"},
        {&options.editorPng, "--editor-png"}};
    for (const auto& [path, option] : outputs) {
        if (path->empty()) continue;
        const fs::path folder = path->parent_path().empty() ? fs::path(".") : path->parent_path();
        std::error_code error;
        if (!fs::is_directory(folder, error))
            throw HostError("folder " + quoted(folder) + " for " + option + " does not exist");
    }
}

std::optional<hostkit::VstPreset> loadPresetFile(const RenderOptions& options) {
    if (options.loadPreset.empty()) return std::nullopt;
    return hostkit::readVstPresetFile(options.loadPreset);
}

// --- Preparing an instance --------------------------------------------------------------

struct Preparation {
    hostkit::BusLayout layout;
    hostkit::ProcessingSettings settings;
    hostkit::TransportSettings transport;
    std::optional<hostkit::VstPreset> loaded;
    std::vector<ParameterEdit> edits;
};

// Configures, loads the state, starts and applies the edits with a zero-length block,
// so the processor holds every setting before its first sample.
void prepare(PluginInstance& plugin, const Preparation& preparation) {
    plugin.configure(preparation.layout, preparation.settings, preparation.transport);
    if (preparation.loaded) plugin.restoreState(preparation.loaded->processorState, preparation.loaded->controllerState);
    plugin.start();
    for (const ParameterEdit& edit : preparation.edits) plugin.setParameter(edit.id, edit.normalized);
    plugin.processOrThrow(0);
}

// A user's preset as preset browsers list it: named (after the file unless --preset-name
// says otherwise) and filed under the plug-in and its category, but in no factory library,
// so the user can rename and retag it.
hostkit::VstPreset userPreset(const RenderOptions& options, const PluginInstance& plugin) {
    hostkit::PresetDescription description;
    description.name = options.presetName.value_or(options.savePreset.stem().string());
    description.pluginName = plugin.processorClass().name;
    description.pluginCategory = plugin.processorClass().subCategories;
    return {plugin.processorClass().cid, plugin.processorState(), plugin.controllerState(),
            hostkit::presetMetaInfoXml(hostkit::presetAttributes(description))};
}

void checkPresetClass(const RenderOptions& options, const Preparation& preparation, const PluginInstance& plugin) {
    if (preparation.loaded && !(preparation.loaded->classId == plugin.processorClass().cid))
        throw HostError("preset " + quoted(options.loadPreset) + " belongs to another plug-in (class " +
                        vst3::idToHex(preparation.loaded->classId).data() + ")");
}

// --- Rendering --------------------------------------------------------------------------

std::string plotTitle(const RenderOptions& options) {
    std::string title = options.input.filename().string() + " -> " + options.output.filename().string() + "   ";
    if (options.factoryPreset) title += "preset \"" + std::string(findFactoryPreset(*options.factoryPreset)->name) + "\"   ";
    for (const ParameterSetting& setting : options.settings) title += setting.key + "=" + formatNumber(setting.plainValue) + " ";
    title += "  " + formatNumber(options.transport.tempo) + " BPM " + std::to_string(options.transport.numerator) + "/" +
             std::to_string(options.transport.denominator);
    return title;
}

template <class Pointer>
std::vector<Pointer> channelPointers(int count, const std::function<Pointer(int)>& channel) {
    std::vector<Pointer> pointers;
    for (int c = 0; c < count; ++c) pointers.push_back(channel(c));
    return pointers;
}

// The gain is measured exactly by a second instance with the same settings and key that
// processes a constant 1.0: the plug-in applies one gain to all program channels and the
// program never influences it, so that instance's output is the gain itself.
class GainProbe {
public:
    GainProbe(PluginInstance& probe, int keyChannels) : probe_(probe), keyChannels_(keyChannels) {}

    const float* measure(const std::vector<float*>& key, int frames) {
        std::fill(probe_.input(0), probe_.input(0) + frames, 1.0f);
        for (int c = 0; c < keyChannels_; ++c) std::copy(key[static_cast<std::size_t>(c)], key[static_cast<std::size_t>(c)] + frames, probe_.key(c));
        probe_.processOrThrow(frames);
        return probe_.output(0);
    }

private:
    PluginInstance& probe_;
    int keyChannels_;
};

// Channels of one chunk of audio in memory.
class ChunkBuffers {
public:
    ChunkBuffers(int channels, int frames)
        : samples_(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames))) {
        for (auto& channel : samples_) pointers_.push_back(channel.data());
    }
    float* const* pointers() const { return pointers_.data(); }
    float* channel(int c) { return pointers_[static_cast<std::size_t>(c)]; }

private:
    std::vector<std::vector<float>> samples_;
    std::vector<float*> pointers_;
};

// Files are read and written in chunks of about this many frames whatever the block size:
// a whole number of blocks, so every block but the file's last is full.
constexpr int kChunkFrames = 65536;

int chunkFramesFor(int blockSize) { return std::max(1, kChunkFrames / blockSize) * blockSize; }

void copyFrames(const ChunkBuffers& from, int offset, int frames, const std::vector<float*>& to) {
    for (std::size_t c = 0; c < to.size(); ++c) std::copy_n(from.pointers()[c] + offset, frames, to[c]);
}

void render(const RenderOptions& options, Inputs& inputs, PluginInstance& plugin, GainProbe* probe) {
    AudioReader& program = *inputs.program;
    const int channels = program.channels();
    const int keyChannels = inputs.keyChannels();
    hostkit::AudioWriter writer(options.output, program.format(), channels, program.sampleRate());
    const auto in = channelPointers<float*>(channels, [&](int c) { return plugin.input(c); });
    const auto key = channelPointers<float*>(keyChannels, [&](int c) { return plugin.key(c); });
    const auto out = channelPointers<const float*>(channels, [&](int c) { return plugin.output(c); });
    const std::vector<const float*> inView(in.begin(), in.end()), keyView(key.begin(), key.end());

    const int chunkFrames = chunkFramesFor(options.blockSize);
    ChunkBuffers programChunk(channels, chunkFrames), keyChunk(keyChannels, chunkFrames), outputChunk(channels, chunkFrames);

    std::int64_t total = program.frames();
    if (options.lengthSeconds && *options.lengthSeconds * inputs.sampleRate < static_cast<double>(total))
        total = std::llround(*options.lengthSeconds * inputs.sampleRate);
    std::optional<PlotRecorder> recorder;
    if (probe != nullptr) recorder.emplace(total, kPlotDataColumns);
    ProgressBar progress(total, !options.quiet && ProgressBar::stderrIsTerminal());
    const auto started = std::chrono::steady_clock::now();

    std::int64_t rendered = 0;
    while (rendered < total) {
        const auto wanted = std::min<std::int64_t>(chunkFrames, total - rendered);
        const auto frames = static_cast<int>(program.read(programChunk.pointers(), wanted));
        if (frames == 0) break;
        const auto keyFrames = static_cast<int>(inputs.key ? inputs.key->read(keyChunk.pointers(), frames) : 0);
        for (int c = 0; c < keyChannels; ++c)
            std::fill(keyChunk.channel(c) + keyFrames, keyChunk.channel(c) + frames, 0.0f);  // the key ended early
        for (int offset = 0; offset < frames; offset += options.blockSize) {
            const int blockFrames = std::min(options.blockSize, frames - offset);
            copyFrames(programChunk, offset, blockFrames, in);
            copyFrames(keyChunk, offset, blockFrames, key);
            plugin.processOrThrow(blockFrames);
            for (int c = 0; c < channels; ++c)
                std::copy_n(out[static_cast<std::size_t>(c)], blockFrames, outputChunk.channel(c) + offset);
            if (probe != nullptr) recorder->add(inView, out, keyView, probe->measure(key, blockFrames), blockFrames);
            rendered += blockFrames;
            progress.update(rendered);
            stopIfInterrupted();
        }
        writer.write(outputChunk.pointers(), frames);
    }
    writer.commit();
    progress.finish();
    const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    if (recorder) {
        PlotLabels labels{plotTitle(options), inputs.sampleRate, rendered, options.transport.tempo,
                          options.transport.startQuarterNotes, plugin.transport().barLengthQuarterNotes(),
                          keyChannels > 0};
        writePlot(options.plot, *recorder, labels);
    }
    if (!options.quiet) {
        const double audioSeconds = static_cast<double>(rendered) / inputs.sampleRate;
        std::fprintf(stderr, "nimbel-render: wrote %s: %.2f s of audio in %.2f s (%.1fx real time)\n",
                     quoted(options.output).c_str(), audioSeconds, wallSeconds,
                     wallSeconds > 0.0 ? audioSeconds / wallSeconds : 0.0);
    }
}

void makeDemo(const RenderOptions& options) {
    const auto rate = static_cast<int>(options.sampleRate.value_or(kDefaultSampleRate));
    const DemoFiles files = writeDemo(options.demoDirectory, rate);
    if (!options.quiet) std::printf("%s\n%s\n", files.pad.c_str(), files.kick.c_str());
}

void host(const RenderOptions& options, const std::shared_ptr<hostkit::PluginModule>& module) {
    checkOutputFolders(options);
    Inputs inputs = openInputs(options);
    Preparation preparation;
    preparation.layout = {inputs.programChannels(), inputs.keyChannels()};
    preparation.settings = {inputs.sampleRate, options.blockSize, vst3::kOffline};
    preparation.transport = options.transport;
    preparation.loaded = loadPresetFile(options);

    PluginInstance plugin(module);
    const ParameterCatalog catalog(plugin.controller());
    checkKeyTable(catalog);
    checkPresetClass(options, preparation, plugin);
    preparation.edits = planParameterEdits(options, catalog, plugin.controller());
    prepare(plugin, preparation);

    if (!options.savePreset.empty()) hostkit::writeVstPresetFile(options.savePreset, userPreset(options, plugin));
    if (options.renders()) {
        std::unique_ptr<PluginInstance> probeInstance;
        std::optional<GainProbe> probe;
        if (!options.plot.empty()) {
            probeInstance = std::make_unique<PluginInstance>(module);
            Preparation probePreparation = preparation;
            probePreparation.layout.mainChannels = 1;
            prepare(*probeInstance, probePreparation);
            probe.emplace(*probeInstance, inputs.keyChannels());
        }
        render(options, inputs, plugin, probe ? &*probe : nullptr);
    }
    // While the processor still runs, so the scope shows the end of the rendered audio.
    if (!options.editorPng.empty()) {
        const double pixelsPerUnit = options.editorScale.value_or(1.0);
        const int width = static_cast<int>(std::lround(options.editorWidth.value_or(kDefaultEditorWidth) * pixelsPerUnit));
        writeEditorPicture(plugin, options.editorPng, width);
        if (!options.quiet) std::fprintf(stderr, "nimbel-render: wrote %s\n", quoted(options.editorPng).c_str());
    }
}

}  // namespace

void runCommand(const RenderOptions& options) {
    if (options.help) {
        std::fputs(usageText().c_str(), stdout);
        return;
    }
    if (options.listPresets && options.bundle.empty()) {
        listPresets();
        return;
    }
    if (!options.demoDirectory.empty()) {
        makeDemo(options);
        return;
    }
    const auto module = hostkit::PluginModule::load(options.bundle);
    if (options.listPresets) {
        listPresetFiles(module, options.bundle);
        return;
    }
    if (options.info) {
        printBundleInfo(module);
        return;
    }
    if (options.listParameters) {
        const PluginInstance plugin(module);
        listParameters(ParameterCatalog(plugin.controller()));
        return;
    }
    host(options, module);
}

}  // namespace render
