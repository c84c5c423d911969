// One plug-in instance as a DAW holds it: the audio processor and its edit controller,
// both initialized with the host context, connected to each other, the controller
// wired to the host's component handler; plus the buffers, automation queues and
// transport of its process calls.
//
// Typical use:
//   PluginInstance plugin(module);
//   plugin.configure({2, 1}, {48000, 512}, {124.0});
//   plugin.start();
//   ... fill plugin.input(c) / plugin.key(c), plugin.process(n), read plugin.output(c) ...
// The destructor stops, disconnects, terminates and releases in the order hosts use.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "hostkit/ComPtr.h"
#include "hostkit/HostObjects.h"
#include "hostkit/PluginModule.h"
#include "hostkit/Transport.h"
#include "vst3/component.h"
#include "vst3/editcontroller.h"
#include "vst3/message.h"

namespace hostkit {

using Bytes = std::vector<unsigned char>;

struct BusLayout {
    vst3::int32 mainChannels = 2;  // 1 or 2: program in and out
    vst3::int32 keyChannels = 0;   // 0: no key (the key bus is switched off), 1 or 2
};

struct ProcessingSettings {
    double sampleRate = 48000.0;
    vst3::int32 maxBlockSize = 512;
    vst3::int32 processMode = vst3::kRealtime;
};

vst3::SpeakerArrangement arrangementForChannels(vst3::int32 channels);

class PluginInstance {
public:
    // Creates, initializes and connects processor and controller; throws HostError.
    explicit PluginInstance(std::shared_ptr<PluginModule> module);
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    vst3::IComponent& component() const { return *component_; }
    vst3::IAudioProcessor& processor() const { return *processor_; }
    vst3::IEditController& controller() const { return *controller_; }
    HostApplication& hostApplication() const { return *hostApplication_; }
    ComponentHandler& componentHandler() const { return *componentHandler_; }
    const ClassEntry& processorClass() const { return processorClass_; }

    // Bus arrangements, key bus activation, processing set-up and the transport.
    // Only while stopped; throws HostError when the plug-in refuses.
    void configure(const BusLayout& layout, const ProcessingSettings& settings,
                   const TransportSettings& transport = {});
    void start();  // setActive(true), then setProcessing(true)
    void stop();   // setProcessing(false), then setActive(false)
    bool isRunning() const { return running_; }

    const BusLayout& layout() const { return layout_; }
    const ProcessingSettings& settings() const { return settings_; }
    vst3::uint32 contextRequirements() const { return contextRequirements_; }

    // Sample buffers of the next process call, maxBlockSize samples each.
    float* input(int channel) { return mainIn_[static_cast<std::size_t>(channel)].data(); }
    float* key(int channel) { return keyIn_[static_cast<std::size_t>(channel)].data(); }
    const float* output(int channel) const { return mainOut_[static_cast<std::size_t>(channel)].data(); }

    // Automation for the next process call.
    ParameterChanges& pendingChanges() { return *changes_; }
    // A user edit from the host's side: the controller learns the value at once, the
    // processor with the next process call (at its first sample).
    void setParameter(vst3::ParamID id, vst3::ParamValue normalized);

    // One process call over the first numSamples of the buffers, with the pending
    // automation and the transport's context. The transport moves on when it succeeds.
    vst3::tresult process(vst3::int32 numSamples);
    void processOrThrow(vst3::int32 numSamples);
    Transport& transport() { return transport_; }

    Bytes processorState() const;
    Bytes controllerState() const;
    // What a host does when it opens a project: processor setState, controller
    // setComponentState with the same bytes, then the controller's own state if any.
    void restoreState(const Bytes& processorBytes, const std::optional<Bytes>& controllerBytes);
    // setComponentState on the controller, as after creation and after every state load.
    void handProcessorStateToController(const Bytes& processorBytes);

private:
    void create();
    void createController();
    void connect();
    void shutDown();
    void allocateBuffers();

    std::shared_ptr<PluginModule> module_;
    ClassEntry processorClass_;
    ComPtr<HostApplication> hostApplication_;
    ComPtr<ComponentHandler> componentHandler_;
    ComPtr<vst3::IComponent> component_;
    ComPtr<vst3::IAudioProcessor> processor_;
    ComPtr<vst3::IEditController> controller_;
    ComPtr<vst3::IConnectionPoint> componentConnection_;
    ComPtr<vst3::IConnectionPoint> controllerConnection_;
    bool componentInitialized_ = false;
    bool controllerInitialized_ = false;
    bool controllerIsComponent_ = false;
    bool connected_ = false;
    bool running_ = false;

    BusLayout layout_;
    ProcessingSettings settings_;
    vst3::uint32 contextRequirements_ = Transport::kEverything;
    Transport transport_;
    ComPtr<ParameterChanges> changes_;

    std::vector<std::vector<float>> mainIn_, keyIn_, mainOut_;
    std::vector<float*> mainInPointers_, keyInPointers_, mainOutPointers_;
};

}  // namespace hostkit
