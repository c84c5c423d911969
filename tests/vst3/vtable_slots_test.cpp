// Checks that each interface's methods sit in the vtable slots hosts call: every
// recorder method notes its slot number, and the test calls the slots the way a host
// does, through the raw function table with the object as first argument. The recorders
// ignore their arguments, so none are passed; on both x86-64 conventions this is a
// valid call for every method declared here (none returns a record by value).
#include <gtest/gtest.h>

#include <typeinfo>

#include "vst3/component.h"
#include "vst3/editcontroller.h"
#include "vst3/factory.h"
#include "vst3/message.h"
#include "vst3/parameterchanges.h"
#include "vst3/stream.h"
#include "vst3/view.h"

namespace {

using namespace vst3;

// Converts to whatever a method returns, so every recorder method reads `return mark(n);`.
struct AnyResult {
    template <typename T>
    operator T() const {
        return T{};
    }
};

template <typename Interface>
class Recorder : public Interface {
public:
    int lastSlot = -1;

    tresult VST3_API queryInterface(const TUID, void**) override { return mark(0); }
    uint32 VST3_API addRef() override { return mark(1); }
    uint32 VST3_API release() override { return mark(2); }

protected:
    ~Recorder() = default;

    AnyResult mark(int slot) {
        lastSlot = slot;
        return {};
    }
};

template <typename Interface>
class PluginBaseRecorder : public Recorder<Interface> {
public:
    tresult VST3_API initialize(FUnknown*) override { return this->mark(3); }
    tresult VST3_API terminate() override { return this->mark(4); }

protected:
    ~PluginBaseRecorder() = default;
};

class ComponentRecorder final : public PluginBaseRecorder<IComponent> {
public:
    tresult VST3_API getControllerClassId(TUID) override { return mark(5); }
    tresult VST3_API setIoMode(IoMode) override { return mark(6); }
    int32 VST3_API getBusCount(MediaType, BusDirection) override { return mark(7); }
    tresult VST3_API getBusInfo(MediaType, BusDirection, int32, BusInfo*) override { return mark(8); }
    tresult VST3_API getRoutingInfo(RoutingInfo*, RoutingInfo*) override { return mark(9); }
    tresult VST3_API activateBus(MediaType, BusDirection, int32, TBool) override { return mark(10); }
    tresult VST3_API setActive(TBool) override { return mark(11); }
    tresult VST3_API setState(IBStream*) override { return mark(12); }
    tresult VST3_API getState(IBStream*) override { return mark(13); }
};

class AudioProcessorRecorder final : public Recorder<IAudioProcessor> {
public:
    tresult VST3_API setBusArrangements(SpeakerArrangement*, int32, SpeakerArrangement*, int32) override {
        return mark(3);
    }
    tresult VST3_API getBusArrangement(BusDirection, int32, SpeakerArrangement*) override { return mark(4); }
    tresult VST3_API canProcessSampleSize(int32) override { return mark(5); }
    uint32 VST3_API getLatencySamples() override { return mark(6); }
    tresult VST3_API setupProcessing(ProcessSetup*) override { return mark(7); }
    tresult VST3_API setProcessing(TBool) override { return mark(8); }
    tresult VST3_API process(ProcessData*) override { return mark(9); }
    uint32 VST3_API getTailSamples() override { return mark(10); }
};

class EditControllerRecorder final : public PluginBaseRecorder<IEditController> {
public:
    tresult VST3_API setComponentState(IBStream*) override { return mark(5); }
    tresult VST3_API setState(IBStream*) override { return mark(6); }
    tresult VST3_API getState(IBStream*) override { return mark(7); }
    int32 VST3_API getParameterCount() override { return mark(8); }
    tresult VST3_API getParameterInfo(int32, ParameterInfo*) override { return mark(9); }
    tresult VST3_API getParamStringByValue(ParamID, ParamValue, String128) override { return mark(10); }
    tresult VST3_API getParamValueByString(ParamID, TChar*, ParamValue*) override { return mark(11); }
    ParamValue VST3_API normalizedParamToPlain(ParamID, ParamValue) override { return mark(12); }
    ParamValue VST3_API plainParamToNormalized(ParamID, ParamValue) override { return mark(13); }
    ParamValue VST3_API getParamNormalized(ParamID) override { return mark(14); }
    tresult VST3_API setParamNormalized(ParamID, ParamValue) override { return mark(15); }
    tresult VST3_API setComponentHandler(IComponentHandler*) override { return mark(16); }
    IPlugView* VST3_API createView(FIDString) override { return mark(17); }
};

class ComponentHandlerRecorder final : public Recorder<IComponentHandler> {
public:
    tresult VST3_API beginEdit(ParamID) override { return mark(3); }
    tresult VST3_API performEdit(ParamID, ParamValue) override { return mark(4); }
    tresult VST3_API endEdit(ParamID) override { return mark(5); }
    tresult VST3_API restartComponent(int32) override { return mark(6); }
};

class ComponentHandler2Recorder final : public Recorder<IComponentHandler2> {
public:
    tresult VST3_API setDirty(TBool) override { return mark(3); }
    tresult VST3_API requestOpenEditor(FIDString) override { return mark(4); }
    tresult VST3_API startGroupEdit() override { return mark(5); }
    tresult VST3_API finishGroupEdit() override { return mark(6); }
};

class FactoryRecorder final : public Recorder<IPluginFactory3> {
public:
    tresult VST3_API getFactoryInfo(PFactoryInfo*) override { return mark(3); }
    int32 VST3_API countClasses() override { return mark(4); }
    tresult VST3_API getClassInfo(int32, PClassInfo*) override { return mark(5); }
    tresult VST3_API createInstance(FIDString, FIDString, void**) override { return mark(6); }
    tresult VST3_API getClassInfo2(int32, PClassInfo2*) override { return mark(7); }
    tresult VST3_API getClassInfoUnicode(int32, PClassInfoW*) override { return mark(8); }
    tresult VST3_API setHostContext(FUnknown*) override { return mark(9); }
};

class PlugViewRecorder final : public Recorder<IPlugView> {
public:
    tresult VST3_API isPlatformTypeSupported(FIDString) override { return mark(3); }
    tresult VST3_API attached(void*, FIDString) override { return mark(4); }
    tresult VST3_API removed() override { return mark(5); }
    tresult VST3_API onWheel(float) override { return mark(6); }
    tresult VST3_API onKeyDown(char16, int16, int16) override { return mark(7); }
    tresult VST3_API onKeyUp(char16, int16, int16) override { return mark(8); }
    tresult VST3_API getSize(ViewRect*) override { return mark(9); }
    tresult VST3_API onSize(ViewRect*) override { return mark(10); }
    tresult VST3_API onFocus(TBool) override { return mark(11); }
    tresult VST3_API setFrame(IPlugFrame*) override { return mark(12); }
    tresult VST3_API canResize() override { return mark(13); }
    tresult VST3_API checkSizeConstraint(ViewRect*) override { return mark(14); }
};

class StreamRecorder final : public Recorder<IBStream> {
public:
    tresult VST3_API read(void*, int32, int32*) override { return mark(3); }
    tresult VST3_API write(void*, int32, int32*) override { return mark(4); }
    tresult VST3_API seek(int64, int32, int64*) override { return mark(5); }
    tresult VST3_API tell(int64*) override { return mark(6); }
};

class AttributeListRecorder final : public Recorder<IAttributeList> {
public:
    tresult VST3_API setInt(AttrID, int64) override { return mark(3); }
    tresult VST3_API getInt(AttrID, int64*) override { return mark(4); }
    tresult VST3_API setFloat(AttrID, double) override { return mark(5); }
    tresult VST3_API getFloat(AttrID, double*) override { return mark(6); }
    tresult VST3_API setString(AttrID, const TChar*) override { return mark(7); }
    tresult VST3_API getString(AttrID, TChar*, uint32) override { return mark(8); }
    tresult VST3_API setBinary(AttrID, const void*, uint32) override { return mark(9); }
    tresult VST3_API getBinary(AttrID, const void**, uint32*) override { return mark(10); }
};

class MessageRecorder final : public Recorder<IMessage> {
public:
    FIDString VST3_API getMessageID() override { return mark(3); }
    void VST3_API setMessageID(FIDString) override { mark(4); }
    IAttributeList* VST3_API getAttributes() override { return mark(5); }
};

class ConnectionPointRecorder final : public Recorder<IConnectionPoint> {
public:
    tresult VST3_API connect(IConnectionPoint*) override { return mark(3); }
    tresult VST3_API disconnect(IConnectionPoint*) override { return mark(4); }
    tresult VST3_API notify(IMessage*) override { return mark(5); }
};

class ParamValueQueueRecorder final : public Recorder<IParamValueQueue> {
public:
    ParamID VST3_API getParameterId() override { return mark(3); }
    int32 VST3_API getPointCount() override { return mark(4); }
    tresult VST3_API getPoint(int32, int32*, ParamValue*) override { return mark(5); }
    tresult VST3_API addPoint(int32, ParamValue, int32*) override { return mark(6); }
};

class ParameterChangesRecorder final : public Recorder<IParameterChanges> {
public:
    int32 VST3_API getParameterCount() override { return mark(3); }
    IParamValueQueue* VST3_API getParameterData(int32) override { return mark(4); }
    IParamValueQueue* VST3_API addParameterData(const ParamID*, int32*) override { return mark(5); }
};

class EventListRecorder final : public Recorder<IEventList> {
public:
    int32 VST3_API getEventCount() override { return mark(3); }
    tresult VST3_API getEvent(int32, Event*) override { return mark(4); }
    tresult VST3_API addEvent(Event*) override { return mark(5); }
};

class RunLoopRecorder final : public Recorder<Linux::IRunLoop> {
public:
    tresult VST3_API registerEventHandler(Linux::IEventHandler*, Linux::FileDescriptor) override {
        return mark(3);
    }
    tresult VST3_API unregisterEventHandler(Linux::IEventHandler*) override { return mark(4); }
    tresult VST3_API registerTimer(Linux::ITimerHandler*, Linux::TimerInterval) override { return mark(5); }
    tresult VST3_API unregisterTimer(Linux::ITimerHandler*) override { return mark(6); }
};

void callSlotLikeAHost(FUnknown* object, int slot) {
    using RawMethod = void (*)(void*);
    RawMethod* vtable = *reinterpret_cast<RawMethod**>(object);
    vtable[slot](object);
}

// `object` must point at the interface itself (its vtable pointer), as a host holds it.
template <typename RecorderType>
void expectSlotsInOrder(RecorderType& recorder, FUnknown* object, int slotCount) {
    for (int slot = 0; slot < slotCount; ++slot) {
        recorder.lastSlot = -1;
        callSlotLikeAHost(object, slot);
        EXPECT_EQ(recorder.lastSlot, slot) << "slot " << slot;
    }
}

template <typename Interface, typename RecorderType>
void expectInterfaceSlots(int slotCount) {
    SCOPED_TRACE(typeid(Interface).name());
    RecorderType recorder;
    Interface* asInterface = &recorder;
    expectSlotsInOrder(recorder, asInterface, slotCount);
}

TEST(VtableSlots, ProcessorSideInterfaces) {
    expectInterfaceSlots<IComponent, ComponentRecorder>(14);
    expectInterfaceSlots<IAudioProcessor, AudioProcessorRecorder>(11);
    expectInterfaceSlots<IPluginFactory3, FactoryRecorder>(10);
    expectInterfaceSlots<IBStream, StreamRecorder>(7);
}

TEST(VtableSlots, ControllerSideInterfaces) {
    expectInterfaceSlots<IEditController, EditControllerRecorder>(18);
    expectInterfaceSlots<IComponentHandler, ComponentHandlerRecorder>(7);
    expectInterfaceSlots<IComponentHandler2, ComponentHandler2Recorder>(7);
    expectInterfaceSlots<IPlugView, PlugViewRecorder>(15);
    expectInterfaceSlots<Linux::IRunLoop, RunLoopRecorder>(7);
}

TEST(VtableSlots, MessageAndProcessTimeInterfaces) {
    expectInterfaceSlots<IAttributeList, AttributeListRecorder>(11);
    expectInterfaceSlots<IMessage, MessageRecorder>(6);
    expectInterfaceSlots<IConnectionPoint, ConnectionPointRecorder>(6);
    expectInterfaceSlots<IParamValueQueue, ParamValueQueueRecorder>(7);
    expectInterfaceSlots<IParameterChanges, ParameterChangesRecorder>(6);
    expectInterfaceSlots<IEventList, EventListRecorder>(6);
}

}  // namespace
