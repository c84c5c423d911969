// States as a host keeps them: saved from one instance and restored into fresh ones (as
// when a project is reopened) they reproduce the output sample for sample; loaded into
// an instance while its audio thread runs, they take over without a glitch in the flow.

#include <atomic>
#include <functional>
#include <random>
#include <stop_token>
#include <thread>

#include "ConformanceHost.h"
#include "hostkit/HostObjects.h"
#include "hostkit/ParameterCatalog.h"

namespace conformance {
namespace {

using namespace vst3;

constexpr int kFrames = 24000;
const BusLayout kLayout{2, 2};
const ProcessingSettings kProcessing{48000, 512};
const TransportSettings kTransport{126.0, 3, 4, 1.5};

// Random values for every parameter but bypass, as a user might leave them.
Settings randomSettings(PluginInstance& plugin, unsigned seed) {
    std::mt19937 random(seed);
    Settings settings;
    for (const render::ParameterKey& key : render::parameterKeys()) {
        if (key.key == "labBypass") continue;
        const double plain = plugin.controller().normalizedParamToPlain(
            key.id, std::uniform_real_distribution<double>(0, 1)(random));
        settings.push_back({key.key, plain});
    }
    return settings;
}

std::vector<double> controllerValues(PluginInstance& plugin) {
    std::vector<double> values;
    for (const render::ParameterKey& key : render::parameterKeys()) values.push_back(plugin.controller().getParamNormalized(key.id));
    return values;
}

struct SavedState {
    hostkit::Bytes processor;
    hostkit::Bytes controller;
};

SavedState saveStates(const PluginInstance& plugin) { return {plugin.processorState(), plugin.controllerState()}; }

std::unique_ptr<PluginInstance> reopened(const SavedState& state) {
    auto plugin = std::make_unique<PluginInstance>(bundle());
    plugin->configure(kLayout, kProcessing, kTransport);
    plugin->restoreState(state.processor, state.controller);
    plugin->start();
    return plugin;
}

struct StateCase {
    const char* name;
    std::function<Settings(PluginInstance&)> settings;
};

TEST(States, RestoredIntoFreshInstancesTheyReproduceTheOutputSampleForSample) {
    std::vector<StateCase> cases;
    for (const DuckingMode& mode : duckingModes())
        cases.push_back({mode.name, [&mode](PluginInstance&) { return mode.settings; }});
    for (const unsigned seed : {1u, 2u, 3u, 4u})
        cases.push_back({"random values", [seed](PluginInstance& plugin) { return randomSettings(plugin, seed); }});

    const AudioChannels program = testProgram(2, kFrames);
    const AudioChannels key = kickPattern(2, kFrames);
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto original = std::make_unique<PluginInstance>(bundle());
        original->configure(kLayout, kProcessing, kTransport);
        original->start();
        applySettings(*original, c.settings(*original));
        const SavedState saved = saveStates(*original);
        const AudioChannels expected = renderThrough(*original, program, key, {512});

        auto copy = reopened(saved);
        EXPECT_EQ(controllerValues(*copy), controllerValues(*original));
        EXPECT_EQ(renderThrough(*copy, program, key, {512}), expected);
        const SavedState again = saveStates(*copy);
        EXPECT_EQ(again.processor, saved.processor);
        EXPECT_EQ(again.controller, saved.controller);
    }
}

TEST(States, GetStateRightAfterSetStateReturnsTheStateJustSet) {
    auto source = startedInstance(kLayout, kProcessing, {{"depth", 7.5}, {"division", 3}});
    const hostkit::Bytes wanted = source->processorState();

    auto target = startedInstance(kLayout, kProcessing);
    ASSERT_EQ(target->component().setState(&*hostkit::makeHostObject<hostkit::MemoryStream>(wanted)), kResultOk);
    EXPECT_EQ(target->processorState(), wanted);
}

TEST(States, StateReadThroughSmallStreamPiecesIsTheSame) {
    auto source = startedInstance(kLayout, kProcessing, {{"depth", 7.5}});
    const hostkit::Bytes wanted = source->processorState();

    auto target = startedInstance(kLayout, kProcessing);
    auto trickle = hostkit::makeHostObject<hostkit::MemoryStream>(wanted);
    trickle->setMaxTransfer(7);
    ASSERT_EQ(target->component().setState(trickle.get()), kResultOk);
    auto written = hostkit::makeHostObject<hostkit::MemoryStream>();
    written->setMaxTransfer(5);
    ASSERT_EQ(target->component().getState(written.get()), kResultOk);
    EXPECT_EQ(written->bytes(), wanted);
}

TEST(States, DamagedStatesAreRefusedAndChangeNothing) {
    auto plugin = startedInstance(kLayout, kProcessing, {{"depth", 9}});
    const hostkit::Bytes before = plugin->processorState();
    ASSERT_FALSE(before.empty());
    const hostkit::Bytes truncated(before.begin(), before.end() - 1);
    hostkit::Bytes extended = before;
    extended.push_back(0);
    for (const hostkit::Bytes& damaged : {hostkit::Bytes{}, truncated, extended, hostkit::Bytes(240, 0xFF)}) {
        SCOPED_TRACE(damaged.size());
        EXPECT_EQ(plugin->component().setState(&*hostkit::makeHostObject<hostkit::MemoryStream>(damaged)), kResultFalse);
        EXPECT_EQ(plugin->controller().setComponentState(&*hostkit::makeHostObject<hostkit::MemoryStream>(damaged)),
                  kResultFalse);
        EXPECT_EQ(plugin->processorState(), before);
    }
    EXPECT_EQ(plugin->component().setState(nullptr), kResultFalse);
    EXPECT_EQ(plugin->component().getState(nullptr), kResultFalse);
}

// The host's control thread loads another state while the audio thread keeps processing.
// Once the new state has reached the audio thread, the output is what an instance that
// had the state from the start produces (the sync envelope follows the transport, so the
// histories meet again within milliseconds).
TEST(States, StateLoadedWhileProcessingTakesOverTheRunningInstance) {
    constexpr int kBlock = 256;
    constexpr int kBlocks = 240;
    constexpr int kLoadAfterBlock = 60;
    constexpr int kWaitAtBlock = 70;
    const Settings before{{"depth", 12}, {"shape", 0}};
    const Settings after{{"depth", 30}, {"division", 0}, {"customShape", 1}, {"syncHold", 20}};
    const AudioChannels program = testProgram(2, kBlock * kBlocks);
    const AudioChannels key = kickPattern(2, kBlock * kBlocks);

    auto reference = startedInstance(kLayout, kProcessing, after, kTransport);
    const AudioChannels expected = renderThrough(*reference, program, key, {kBlock});
    const hostkit::Bytes newState = reference->processorState();

    auto running = startedInstance(kLayout, kProcessing, before, kTransport);
    std::atomic<int> blocksDone{0};
    std::atomic<bool> stateLoaded{false};
    // The audio thread stops at a failed block; the control thread stops waiting for blocks
    // then, and the failure is reported once the thread is joined.
    std::atomic<bool> audioStopped{false};
    std::atomic<int> failedBlock{-1};
    AudioChannels output = silence(2, kBlock * kBlocks);
    std::jthread audio([&](std::stop_token stop) {
        for (int block = 0; block < kBlocks; ++block) {
            while (block == kWaitAtBlock && !stateLoaded.load() && !stop.stop_requested()) std::this_thread::yield();
            const auto start = static_cast<std::ptrdiff_t>(block) * kBlock;
            for (std::size_t c = 0; c < 2; ++c) {
                std::copy_n(program[c].begin() + start, kBlock, running->input(static_cast<int>(c)));
                std::copy_n(key[c].begin() + start, kBlock, running->key(static_cast<int>(c)));
            }
            if (running->process(kBlock) != kResultOk) {
                failedBlock.store(block);
                break;
            }
            for (std::size_t c = 0; c < 2; ++c)
                std::copy_n(running->output(static_cast<int>(c)), kBlock, output[c].begin() + start);
            blocksDone.store(block + 1);
        }
        audioStopped.store(true);
    });
    while (blocksDone.load() < kLoadAfterBlock && !audioStopped.load()) std::this_thread::yield();
    const tresult loaded = running->component().setState(&*hostkit::makeHostObject<hostkit::MemoryStream>(newState));
    const tresult mirrored =
        running->controller().setComponentState(&*hostkit::makeHostObject<hostkit::MemoryStream>(newState));
    stateLoaded.store(true);
    audio.join();

    EXPECT_EQ(failedBlock.load(), -1) << "process failed in that block";
    ASSERT_EQ(loaded, kResultOk);
    ASSERT_EQ(mirrored, kResultOk);
    ASSERT_EQ(blocksDone.load(), kBlocks);
    EXPECT_TRUE(allFinite(output));
    expectNeverLouder(program, output);
    const std::size_t settled = static_cast<std::size_t>(kWaitAtBlock + 20) * kBlock;
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = settled; i < output[c].size(); ++i)
            ASSERT_NEAR(output[c][i], expected[c][i], 1e-6) << "channel " << c << " sample " << i;
    EXPECT_EQ(running->processorState(), newState);
    for (const render::ParameterKey& parameter : render::parameterKeys())
        EXPECT_EQ(running->controller().getParamNormalized(parameter.id), reference->controller().getParamNormalized(parameter.id))
            << parameter.key;
}

}  // namespace
}  // namespace conformance
