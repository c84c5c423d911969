// Lifecycle orders a host may use: repeated activation and processing switches,
// reconfiguration between activations, terminate and initialize again, and the calls
// made in the wrong state, which must be refused without harm.

#include "ConformanceHost.h"
#include "vst3/component.h"

namespace conformance {
namespace {

using namespace vst3;

ComPtr<IComponent> createProcessor() {
    void* object = nullptr;
    EXPECT_EQ(bundle()->factory().createInstance(bundle()->findClass(kVstAudioEffectClass).cid.bytes,
                                                 IComponent::kIid.bytes, &object),
              kResultOk);
    return ComPtr<IComponent>::adopt(static_cast<IComponent*>(object));
}

void renderSomeAudio(PluginInstance& plugin) {
    const AudioChannels program = testProgram(plugin.layout().mainChannels, 2048, plugin.settings().sampleRate);
    const AudioChannels key = kickPattern(plugin.layout().keyChannels, 2048, plugin.settings().sampleRate);
    const AudioChannels out = renderThrough(plugin, program, key, {plugin.settings().maxBlockSize});
    EXPECT_TRUE(allFinite(out));
    expectNeverLouder(program, out);
}

TEST(Lifecycle, RepeatedActivationAndProcessingSwitches) {
    PluginInstance plugin(bundle());
    plugin.configure({2, 2}, {48000, 512});
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(plugin.component().setActive(1), kResultOk);
        ASSERT_EQ(plugin.processor().setProcessing(1), kResultOk);
        EXPECT_EQ(plugin.process(512), kResultOk);
        ASSERT_EQ(plugin.processor().setProcessing(0), kResultOk);
        ASSERT_EQ(plugin.processor().setProcessing(1), kResultOk);
        EXPECT_EQ(plugin.process(512), kResultOk);
        ASSERT_EQ(plugin.processor().setProcessing(0), kResultOk);
        ASSERT_EQ(plugin.component().setActive(0), kResultOk);
    }
}

TEST(Lifecycle, ReconfiguresBetweenActivations) {
    struct Configuration {
        BusLayout layout;
        ProcessingSettings settings;
    };
    const Configuration configurations[] = {
        {{2, 0}, {48000, 512}}, {{1, 1}, {96000, 64}}, {{2, 2}, {44100, 1024}}, {{1, 0}, {8000, 1}},
    };
    PluginInstance plugin(bundle());
    for (const Configuration& configuration : configurations) {
        SCOPED_TRACE(configuration.settings.sampleRate);
        plugin.configure(configuration.layout, configuration.settings);
        plugin.start();
        renderSomeAudio(plugin);
        plugin.stop();
    }
}

TEST(Lifecycle, TerminateAndInitializeAgain) {
    PluginInstance plugin(bundle());
    plugin.configure({2, 1}, {48000, 512});
    ASSERT_EQ(plugin.component().terminate(), kResultOk);
    ASSERT_EQ(plugin.component().initialize(&plugin.hostApplication()), kResultOk);
    plugin.configure({2, 1}, {48000, 512});
    plugin.start();
    renderSomeAudio(plugin);
}

TEST(Lifecycle, CallsInTheWrongStateAreRefusedWithoutHarm) {
    ComPtr<IComponent> fresh = createProcessor();
    auto processor = fresh.query<IAudioProcessor>();
    EXPECT_EQ(fresh->setActive(1), kNotInitialized) << "activation before initialize";
    ASSERT_EQ(fresh->initialize(&*hostkit::makeHostObject<hostkit::HostApplication>()), kResultOk);
    EXPECT_EQ(fresh->initialize(&*hostkit::makeHostObject<hostkit::HostApplication>()), kInvalidArgument);
    EXPECT_EQ(fresh->setActive(1), kNotInitialized) << "activation before setupProcessing";
    EXPECT_EQ(processor->setProcessing(1), kNotInitialized) << "processing before activation";
    ASSERT_EQ(fresh->terminate(), kResultOk);

    PluginInstance plugin(bundle());
    plugin.configure({2, 0}, {48000, 512});
    EXPECT_NE(plugin.process(512), kResultOk) << "audio before activation";
    EXPECT_EQ(plugin.process(0), kResultOk) << "a parameter flush is fine at any time";
    plugin.start();
    EXPECT_EQ(plugin.component().terminate(), kResultFalse) << "terminate while active";
    ProcessSetup setup{kRealtime, kSample32, 256, 44100};
    EXPECT_NE(plugin.processor().setupProcessing(&setup), kResultOk) << "set-up while active";
    renderSomeAudio(plugin);  // still working after the refusals
}

TEST(Lifecycle, StateCallsWorkInEveryState) {
    PluginInstance plugin(bundle());
    const hostkit::Bytes initial = plugin.processorState();
    const auto roundTrip = [&plugin, &initial](const char* state) {
        SCOPED_TRACE(state);
        EXPECT_EQ(plugin.component().setState(&*hostkit::makeHostObject<hostkit::MemoryStream>(initial)), kResultOk);
        EXPECT_EQ(plugin.processorState(), initial);
    };
    roundTrip("initialized");
    plugin.configure({2, 2}, {48000, 512});
    roundTrip("set up");
    ASSERT_EQ(plugin.component().setActive(1), kResultOk);
    roundTrip("active");
    ASSERT_EQ(plugin.processor().setProcessing(1), kResultOk);
    roundTrip("processing");
    EXPECT_EQ(plugin.process(512), kResultOk);
    roundTrip("after a block");
    ASSERT_EQ(plugin.processor().setProcessing(0), kResultOk);
    ASSERT_EQ(plugin.component().setActive(0), kResultOk);
}

TEST(Lifecycle, AsksForTheTransportInformationItUses) {
    PluginInstance plugin(bundle());
    const auto requirements = ComPtr<IComponent>::share(&plugin.component()).query<IProcessContextRequirements>();
    ASSERT_TRUE(requirements);
    using Needs = IProcessContextRequirements;
    EXPECT_EQ(requirements->getProcessContextRequirements(),
              Needs::kNeedProjectTimeMusic | Needs::kNeedBarPositionMusic | Needs::kNeedTempo |
                  Needs::kNeedTimeSignature | Needs::kNeedTransportState);
    EXPECT_EQ(plugin.processor().getLatencySamples(), 0u);
    EXPECT_EQ(plugin.processor().getTailSamples(), 0u);
    EXPECT_EQ(plugin.processor().canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(plugin.processor().canProcessSampleSize(kSample64), kResultFalse);
}

}  // namespace
}  // namespace conformance
