// The host-call sequence interpreter (see HostSequence.h). A Session owns one processor and
// one controller from the factory and the host objects they are given; every step reads
// one operation and its arguments from the bytes, makes the call as a host would and checks
// what must hold after it.

#include "support/HostSequence.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "scope/ScopeMessages.h"
#include "support/FakeComponentHandler.h"
#include "support/FakeHost.h"
#include "support/HostSequenceParts.h"
#include "support/MemoryStream.h"
#include "support/RealtimeWatch.h"
#include "vst3/component.h"
#include "vst3/editcontroller.h"
#include "vst3/factory.h"
#include "vst3/view.h"

// Bytes go in and a verdict comes out: play runs one Session, and the bytes drawn from the
// ByteReader decide which call comes next and with what arguments. Most result-returning calls go
// through guarded, which compares snapshots from observe around a refused call, while process
// makes the same comparison itself and adds checks on buffers, allocations and locks. The session
// keeps a small model of what the host believes (peers, block size, channel counts, music
// position), updated after accepted calls, and later steps build their arguments from it. Saved
// states and captured reply payloads are kept too, to be fed back whole or damaged. A broken
// expectation throws SequenceFailure, which unwinds the session and becomes the Outcome. The order
// is create, optional host-like start, steps, then finish, whose reference counts mean something
// only after the plug-in is released.
extern "C" vst3::IPluginFactory* GetPluginFactory();

namespace nimbeltest::hostsequence {
namespace {

using namespace vst3;
namespace scope = zavo::nimbelscope;

// Bounds a session however long its input is; bytes left over after the last step are still there
// for finish, which draws none.
constexpr int kMaxSteps = 400;
// viewCall releases the oldest view once a new one would exceed this.
constexpr int kMaxViews = 3;
constexpr int32 kLargestTriedBlock = 4096;  // random block sizes stay below this for speed

// Both success and refusal codes pass here; only a number outside this list fails. The check
// therefore says nothing about whether a refusal was the right answer.
bool isResultCode(tresult result) {
    for (const tresult code : {kResultOk, kResultFalse, kInvalidArgument, kNotImplemented, kInternalError, kNotInitialized,
                               kOutOfMemory, kNoInterface})
        if (result == code) return true;
    return false;
}

// The answer carries a reference of its own, as queryInterface gives one, so the caller must
// release it separately from the object asked. Null stands for a null object or a refused query.
template <typename Interface>
Interface* queryFrom(FUnknown* object) {
    void* answer = nullptr;
    if (object == nullptr || object->queryInterface(Interface::kIid.bytes, &answer) != kResultOk) return nullptr;
    return static_cast<Interface*>(answer);
}

// The pointer is nulled before release is called, so a second pass over the same field does
// nothing. releasePlugin relies on this, since it runs in finish and again from the destructor.
template <typename Interface>
void releaseInto(Interface*& object) {
    if (object != nullptr) std::exchange(object, nullptr)->release();
}

// An empty range counts as finite, which is what zero-length blocks need.
bool allFinite(const float* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (!std::isfinite(samples[i])) return false;
    return true;
}

// What a host can see of the plug-in's state: both saved states and every parameter value
// (as bits, so that a NaN compares equal to itself).
struct Observable {
    // The results are part of the comparison: a save that worked before a refused call and fails
    // after it counts as a change, even with equal bytes.
    tresult processorResult = kResultOk;
    std::vector<std::uint8_t> processorState;
    tresult controllerResult = kResultOk;
    std::vector<std::uint8_t> controllerState;
    // In the order of parameterIds, which is fixed once create has run, so equal positions mean
    // equal parameters.
    std::vector<std::uint64_t> parameterBits;
    // Compares every member, the two byte vectors by length and content.
    bool operator==(const Observable&) const = default;
};

// Thrown by fail and caught in play. The text already names the step, so nothing needs to be added
// on the way up.
struct SequenceFailure {
    std::string what;
};

// One process call's buffers: every channel between guard zones, pointer arrays exactly as
// long as the channel counts they claim.
struct BusBuffers {
    // Owns the sample memory that pointers refers to, so it must outlive the process call and must
    // not grow after the pointers are taken.
    std::vector<GuardedChannel> channels;
    // Stays null when makeBus decides to hand over no pointer array at all.
    std::unique_ptr<float*[]> pointers;
    std::vector<std::vector<float>> before;  // the samples as the host filled them
};

class Session {
public:
    Session(ByteReader& input, Outcome& outcome, bool traced) : in(input), outcome_(outcome), traced_(traced) {}
    // Also the clean-up path after a failure: the objects are released without terminate and
    // without further checks, because an expectation thrown here would end the program.
    ~Session() { releaseEverything(); }

    void run() {
        // Bit 0 starts the plug-in as a host does, bit 1 ends the session in order and bit 2 puts
        // relays between the two halves. A mode of 5 starts through relays and ends carelessly;
        // with bit 0 clear, bit 2 has no effect.
        const std::uint8_t mode = in.byte();
        create();
        if ((mode & 1) != 0) startLikeAHost((mode & 4) != 0);
        // The loop ends when the bytes run out or at kMaxSteps, whichever comes first. With bit 0
        // of the mode clear, these steps meet a plug-in that nobody has initialized yet.
        for (int step = 0; step < kMaxSteps && !in.empty(); ++step) {
            step_ = step;
            playOneCall();
        }
        // Back to the value that makes fail report set-up or tear-down instead of the last step's
        // number.
        step_ = -1;
        finish((mode & 2) != 0);
    }

private:
    // --- Checks -------------------------------------------------------------------------------
    [[noreturn]] void fail(const std::string& what) {
        throw SequenceFailure{(step_ < 0 ? std::string("set-up or tear-down") : "step " + std::to_string(step_)) + ": " +
                              what};
    }
    // The message is built by the caller whether or not the check fails, so its text must be valid
    // to build in both cases.
    void expect(bool holds, const std::string& what) {
        if (!holds) fail(what);
    }
    void trace(const std::string& text) {
        if (traced_) outcome_.steps.push_back(text);
    }

    // Runs before every guarded call, in whatever state the plug-in is in, even before initialize
    // or after terminate. So both getState calls and getParamNormalized must be harmless at any
    // time, and each listed parameter must read between 0 and 1. A NaN fails that range check too,
    // since both comparisons are false for it.
    Observable observe() {
        Observable seen;
        MemoryStream processorStream;
        seen.processorResult = component->getState(&processorStream);
        seen.processorState = processorStream.bytes();
        MemoryStream controllerStream;
        seen.controllerResult = controller->getState(&controllerStream);
        seen.controllerState = controllerStream.bytes();
        for (const ParamID id : parameterIds) {
            const ParamValue value = controller->getParamNormalized(id);
            expect(value >= 0.0 && value <= 1.0, "parameter " + std::to_string(id) + " holds " + std::to_string(value));
            seen.parameterBits.push_back(std::bit_cast<std::uint64_t>(value));
        }
        return seen;
    }

    // Makes one call; its result must be a result code, and a refusal must leave everything a
    // host can see as it was.
    template <typename Call>
    tresult guarded(const char* name, Call&& call) {
        // Taken before the call, as a refusal can only be recognised afterwards.
        const Observable before = observe();
        const tresult result = call();
        trace(std::string(name) + " -> " + std::to_string(result));
        expect(isResultCode(result), std::string(name) + " returned " + std::to_string(result) + ", not a result code");
        // Anything but kResultOk counts as a refusal, kResultFalse included, so a plain "no" from
        // a question such as canResize must also leave the state alone. An accepted call may
        // change what it likes; its caller checks the rest.
        if (result != kResultOk)
            expect(observe() == before, std::string(name) + " was refused (" + std::to_string(result) +
                                            ") but changed the saved state or a parameter value");
        return result;
    }

    // --- Creation through the factory, and the end of the session -------------------------------
    void create() {
        // The factory reference is kept in the session and given back last in releasePlugin, after
        // both objects made from it.
        factory = GetPluginFactory();
        expect(factory != nullptr, "GetPluginFactory returned null");
        TUID processorClass{};
        bool found = false;
        // There is no early exit, so with several audio module classes the last one listed is the
        // one tested.
        for (int32 i = 0; i < factory->countClasses(); ++i) {
            PClassInfo info{};
            if (factory->getClassInfo(i, &info) == kResultOk && std::strcmp(info.category, kVstAudioEffectClass) == 0) {
                std::memcpy(processorClass, info.cid, sizeof processorClass);
                found = true;
            }
        }
        expect(found, "the factory offers no audio module class");
        void* object = nullptr;
        // createInstance hands over one reference, which component takes on below. The two queries
        // after it add one each, so three pointers to the processor are released separately.
        expect(factory->createInstance(processorClass, IComponent::kIid.bytes, &object) == kResultOk && object != nullptr,
               "the factory made no processor");
        component = static_cast<IComponent*>(object);
        processor = queryFrom<IAudioProcessor>(component);
        processorPoint = queryFrom<IConnectionPoint>(component);
        expect(processor != nullptr && processorPoint != nullptr, "the processor lacks IAudioProcessor or IConnectionPoint");

        TUID controllerClass{};
        // The controller class comes from the processor rather than from the factory's list, so a
        // wrong answer here shows up as a failed createInstance.
        expect(component->getControllerClassId(controllerClass) == kResultOk, "getControllerClassId failed");
        object = nullptr;
        expect(factory->createInstance(controllerClass, IEditController::kIid.bytes, &object) == kResultOk &&
                   object != nullptr,
               "the factory made no controller");
        controller = static_cast<IEditController*>(object);
        controllerPoint = queryFrom<IConnectionPoint>(controller);
        expect(controllerPoint != nullptr, "the controller lacks IConnectionPoint");
        // Gathered before the controller is initialized, so the parameter list must already be
        // complete at that point. Entries whose information is refused are left out.
        for (int32 i = 0; i < controller->getParameterCount(); ++i) {
            ParameterInfo info{};
            if (controller->getParameterInfo(i, &info) == kResultOk) parameterIds.push_back(info.id);
        }
        // parameterId draws an index below the list's size, which needs at least one entry.
        expect(!parameterIds.empty(), "the controller lists no parameters");

        // Each host object starts with the one reference held here; finish compares against that
        // count once the plug-in is gone.
        host = new FakeHostApplication;
        relayToController = new FakeConnectionPoint;
        relayToProcessor = new FakeConnectionPoint;
        stranger = new FakeConnectionPoint;
        relayToController->handler = [this](IMessage* message) { return relayReply(message); };
        relayToProcessor->handler = [this](IMessage* message) { return processorPoint->notify(message); };
        // The counter is shared by all messages and not reset per session, so finish compares with
        // this starting value instead of with zero.
        liveMessagesAtStart = FakeMessage::liveMessages;
        // A host keeps the first states as its undo point; they also seed the state choices.
        savedProcessorState = saveProcessor().second;
        savedControllerState = saveController().second;
    }

    // The order every host uses to start an instance.
    void startLikeAHost(bool throughRelays) {
        // None of these results is required to be kResultOk; guarded only asks for a valid code
        // and an unchanged plug-in on refusal. The sequence goes on after a refused step, as later
        // steps may find the plug-in half started.
        guarded("initialize processor", [&] { return component->initialize(host); });
        guarded("initialize controller", [&] { return controller->initialize(host); });
        guarded("setComponentHandler", [&] { return controller->setComponentHandler(&handler); });
        // Through relays the processor's peer is relayToController, whose handler forwards to the
        // controller; without them each half holds the other's real connection point.
        connectProcessor(throughRelays ? static_cast<IConnectionPoint*>(relayToController) : controllerPoint);
        connectController(throughRelays ? static_cast<IConnectionPoint*>(relayToProcessor) : processorPoint);
        ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
        // hostSampleRate needs no update here, as it already starts at the same 48000.0.
        if (guarded("setupProcessing", [&] { return processor->setupProcessing(&setup); }) == kResultOk) hostBlockSize = 512;
        guarded("setActive(1)", [&] { return component->setActive(1); });
        guarded("setProcessing(1)", [&] { return processor->setProcessing(1); });
    }

    // Every host terminates both objects before releasing them; a careless one skips
    // switching processing off, deactivating and disconnecting.
    void finish(bool orderly) {
        while (!views.empty()) releaseView(views.size() - 1);
        // The order undoes startLikeAHost: processing off, then inactive, then the connections.
        // Without it, terminate meets a plug-in that may still be active and connected, and must
        // cope.
        if (orderly) {
            guarded("setProcessing(0)", [&] { return processor->setProcessing(0); });
            guarded("setActive(0)", [&] { return component->setActive(0); });
            // The peer is passed by value, so it stays valid for the call although
            // disconnectProcessor clears processorPeer on success.
            if (processorPeer != nullptr) disconnectProcessor(processorPeer);
            if (controllerPeer != nullptr) disconnectController(controllerPeer);
        }
        guarded("terminate processor", [&] { return component->terminate(); });
        guarded("terminate controller", [&] { return controller->terminate(); });
        // Must come before the counts below: until the plug-in's objects are destroyed they may
        // rightly hold references to host objects.
        releasePlugin();
        // With the plug-in gone, every host object must be back to the one reference we hold.
        expect(host->referenceCount() == 1, "the plug-in kept a reference to the host application");
        expect(relayToController->referenceCount() == 1 && relayToProcessor->referenceCount() == 1 &&
                   stranger->referenceCount() == 1,
               "the plug-in kept a reference to a connection point");
        expect(handler.referenceCount() == 1 && minimalHandler.referenceCount() == 1,
               "the plug-in kept a reference to a component handler");
        // Every message made by a step was released by that step, so a count above the starting
        // value means someone else still holds one.
        expect(FakeMessage::liveMessages == liveMessagesAtStart, "the plug-in kept a host message");
    }

    // Views go first, while the controller that made them is still alive, then the handlers that
    // reach into the plug-in, and only then the objects themselves. It can run more than once,
    // since each pointer is nulled or removed as it is released.
    void releasePlugin() {
        while (!views.empty()) {
            views.back()->release();
            views.pop_back();
        }
        if (relayToController != nullptr) relayToController->handler = nullptr;
        if (relayToProcessor != nullptr) relayToProcessor->handler = nullptr;
        releaseInto(processorPoint);
        releaseInto(processor);
        releaseInto(component);
        releaseInto(controllerPoint);
        releaseInto(controller);
        releaseInto(factory);
    }

    // The host objects come after the plug-in, whose destruction may still give back references to
    // them.
    void releaseEverything() {
        releasePlugin();
        releaseInto(host);
        releaseInto(relayToController);
        releaseInto(relayToProcessor);
        releaseInto(stranger);
    }

    // --- The calls ------------------------------------------------------------------------------
    void playOneCall() {
        // One draw picks the call; process has four of the thirty values because it has the most
        // to check. Nothing here keeps to a legal order, so every call must survive being made at
        // any moment. Renumbering the cases changes what existing inputs mean.
        switch (in.below(30)) {
            case 0: initialize(true); break;
            case 1: guarded("terminate processor", [&] { return component->terminate(); }); break;
            case 2: initialize(false); break;
            case 3: guarded("terminate controller", [&] { return controller->terminate(); }); break;
            case 4: connect(); break;
            case 5: disconnect(); break;
            case 6: setupProcessing(); break;
            case 7: setBusArrangements(); break;
            case 8: activateBus(); break;
            case 9: {
                // A TBool of 2 tests that any non-zero value is taken as a truth value without
                // breaking anything.
                const TBool state = in.pick({TBool{1}, TBool{0}, TBool{2}});
                guarded("setActive", [&] { return component->setActive(state); });
                break;
            }
            case 10: {
                const TBool state = in.pick({TBool{1}, TBool{0}, TBool{255}});
                guarded("setProcessing", [&] { return processor->setProcessing(state); });
                break;
            }
            case 11:
            case 12:
            case 13:
            case 14: process(); break;
            case 15: setProcessorState(); break;
            case 16: getProcessorState(); break;
            case 17: stateRoundTrip(); break;
            case 18: setControllerState(true); break;
            case 19: setControllerState(false); break;
            case 20: getControllerState(); break;
            case 21: setParameter(); break;
            case 22: readParameter(); break;
            case 23: valueTexts(); break;
            case 24: notifyProcessor(); break;
            case 25: notifyController(); break;
            case 26: viewCall(); break;
            case 27: queries(); break;
            case 28: setComponentHandler(); break;
            default: hostSync(); break;
        }
    }

    FUnknown* context() {
        // Four of the six values give the real host, so most draws offer a usable context.
        switch (in.below(6)) {
            case 0: return nullptr;
            case 1: return stranger;  // answers no IHostApplication
            default: return host;
        }
    }

    void initialize(bool ofProcessor) {
        FUnknown* given = context();
        if (ofProcessor)
            guarded("initialize processor", [&] { return component->initialize(given); });
        else
            guarded("initialize controller", [&] { return controller->initialize(given); });
    }

    // Picks a peer for connect and disconnect alike. Case 0 is the direct partner and case 1 the
    // relay in front of it. The last choice is the peer the host believes is connected, which
    // makes a matching disconnect likely and a second connect to the same peer possible; it is
    // null when there is none.
    IConnectionPoint* connectionTarget(bool forProcessor) {
        switch (in.below(6)) {
            case 0: return forProcessor ? controllerPoint : processorPoint;
            case 1: return forProcessor ? static_cast<IConnectionPoint*>(relayToController) : relayToProcessor;
            case 2: return forProcessor ? processorPoint : controllerPoint;  // itself
            case 3: return stranger;
            case 4: return nullptr;
            default: return forProcessor ? processorPeer : controllerPeer;
        }
    }

    // The model changes only on kResultOk, so after a refused second connect processorPeer still
    // names the first peer. The pointer is borrowed: the session's other fields keep the object
    // alive.
    void connectProcessor(IConnectionPoint* other) {
        if (guarded("processor connect", [&] { return processorPoint->connect(other); }) == kResultOk) processorPeer = other;
    }
    void connectController(IConnectionPoint* other) {
        if (guarded("controller connect", [&] { return controllerPoint->connect(other); }) == kResultOk)
            controllerPeer = other;
    }
    // Success clears the peer whatever was passed, so a plug-in that accepts a disconnect from a
    // stranger is taken to be disconnected.
    void disconnectProcessor(IConnectionPoint* other) {
        if (guarded("processor disconnect", [&] { return processorPoint->disconnect(other); }) == kResultOk)
            processorPeer = nullptr;
    }
    void disconnectController(IConnectionPoint* other) {
        if (guarded("controller disconnect", [&] { return controllerPoint->disconnect(other); }) == kResultOk)
            controllerPeer = nullptr;
    }

    void connect() {
        const bool ofProcessor = in.flag();
        IConnectionPoint* other = connectionTarget(ofProcessor);
        if (ofProcessor)
            connectProcessor(other);
        else
            connectController(other);
    }

    void disconnect() {
        const bool ofProcessor = in.flag();
        IConnectionPoint* other = connectionTarget(ofProcessor);
        if (ofProcessor)
            disconnectProcessor(other);
        else
            disconnectController(other);
    }

    // The processor's replies pass through here when the host relays messages; a host may
    // also drop the connection while a reply is on its way.
    tresult relayReply(IMessage* message) {
        // Called from inside the plug-in's own notify, so it makes no use of expect: an exception
        // from here would have to travel through plug-in code.
        if (message != nullptr && message->getAttributes() != nullptr) {
            const void* data = nullptr;
            uint32 size = 0;
            if (message->getAttributes()->getBinary(scope::kScopeAttributeId, &data, &size) == kResultOk && data != nullptr) {
                const auto* bytes = static_cast<const std::uint8_t*>(data);
                // The bytes are copied because the data belongs to the message, which may be gone
                // when notifyController uses them in a later step.
                capturedPayload.assign(bytes, bytes + size);
            }
        }
        // Acts only if the relay is the current peer. The disconnect is made directly and not
        // through guarded, because the outer notify is still in progress and is itself being
        // compared before and after.
        if (disconnectWhileRelaying && processorPeer == relayToController) {
            if (processorPoint->disconnect(relayToController) == kResultOk) processorPeer = nullptr;
        }
        // The reply is delivered even if the connection was just dropped, so the controller may
        // hear from a processor that has no peer any more.
        return controllerPoint->notify(message);
    }

    // Plain values are mixed with neighbours such as 8000 and 7999, or 32768 and 32769, and with
    // zero, negative and non-finite ones. Which of them the plug-in takes is not checked; it has
    // only to refuse without side effects.
    void setupProcessing() {
        ProcessSetup setup{};
        setup.processMode = in.pick({kRealtime, kRealtime, kPrefetch, kOffline, int32{3}, int32{-1}});
        setup.symbolicSampleSize = in.pick({kSample32, kSample32, kSample32, kSample64, int32{7}});
        setup.maxSamplesPerBlock = in.pick({int32{512}, int32{64}, int32{1}, int32{4096}, int32{32768}, int32{32769},
                                            int32{0}, int32{-1}, int32{128}, int32{2048}, int32{441}});
        setup.sampleRate = in.pick({44100.0, 48000.0, 96000.0, 8000.0, 384000.0, 7999.0, 384001.0, 22050.0, 192000.0, 0.0,
                                    -48000.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e-300, 11025.5});
        if (guarded("setupProcessing", [&] { return processor->setupProcessing(&setup); }) == kResultOk) {
            // From here on well-formed blocks are limited to this size and transports carry this
            // rate, so both must follow what the plug-in accepted and not what was merely asked.
            hostBlockSize = setup.maxSamplesPerBlock;
            hostSampleRate = setup.sampleRate;
        }
    }

    // The last two entries are a six-speaker mask and one with every bit set, to try layouts with
    // more channels than the usual stereo and mono.
    SpeakerArrangement arrangement() {
        return in.pick({SpeakerArr::kStereo, SpeakerArr::kStereo, SpeakerArr::kMono, SpeakerArr::kEmpty, kSpeakerL,
                        SpeakerArrangement{0x3F}, ~SpeakerArrangement{0}});
    }

    // Half the requests are layouts the plug-in may take (main in = main out, any key).
    void setBusArrangements() {
        const bool wellFormed = in.flag();
        // Braced initializers are evaluated from left to right, so the bytes are consumed in a
        // fixed order and the same input replays the same call.
        std::array<SpeakerArrangement, 3> inputs{arrangement(), arrangement(), arrangement()};
        std::array<SpeakerArrangement, 2> outputs{in.flag() ? inputs[0] : arrangement(), arrangement()};
        int32 inputCount = in.pick({2, 2, 1, 0, 3});
        int32 outputCount = in.pick({1, 1, 0, 2});
        // Replaces the random layout drawn above with two inputs and one output, main in and main
        // out alike. For example stereo main with a mono key becomes inputs {stereo, mono} and
        // outputs {stereo}.
        if (wellFormed) {
            inputs[0] = outputs[0] = in.flag() ? SpeakerArr::kStereo : SpeakerArr::kMono;
            inputs[1] = in.pick({SpeakerArr::kEmpty, SpeakerArr::kMono, SpeakerArr::kStereo});
            inputCount = 2;
            outputCount = 1;
        }
        // A null array keeps its count, so the plug-in is told of buses it cannot read. The below
        // draw is skipped for well-formed requests, which therefore use fewer bytes.
        SpeakerArrangement* inputArray = !wellFormed && in.below(16) == 0 ? nullptr : inputs.data();
        SpeakerArrangement* outputArray = !wellFormed && in.below(16) == 0 ? nullptr : outputs.data();
        const tresult result = guarded("setBusArrangements", [&] {
            return processor->setBusArrangements(inputArray, inputCount, outputArray, outputCount);
        });
        if (result == kResultOk) {
            // What the host now believes the buses carry.
            SpeakerArrangement arranged = 0;
            // Asks the plug-in instead of trusting the request. Each set bit is one speaker, so a
            // mask of 0x3F gives 6 channels and an empty one 0. If the question is refused, the
            // earlier count stays.
            if (processor->getBusArrangement(kInput, 0, &arranged) == kResultOk) mainChannels = std::popcount(arranged);
            if (processor->getBusArrangement(kInput, 1, &arranged) == kResultOk) keyChannels = std::popcount(arranged);
        }
    }

    void activateBus() {
        // Covers unknown media types, a direction that is neither input nor output, and indexes on
        // both sides of the valid ones.
        const MediaType type = in.pick({kAudio, kAudio, kAudio, kEvent, int32{5}});
        const BusDirection direction = in.pick({kInput, kInput, kOutput, int32{2}});
        const int32 index = in.pick({0, 1, 0, 1, 2, -1});
        const TBool state = in.pick({TBool{0}, TBool{1}, TBool{3}});
        guarded("activateBus", [&] { return component->activateBus(type, direction, index, state); });
    }

    // --- process ----------------------------------------------------------------------------------
    int32 blockLength() {
        switch (in.below(8)) {
            case 0: return 0;
            case 1: return 1;
            case 2: return 1 + static_cast<int32>(in.below(64));
            case 3: return hostBlockSize;
            case 4: return hostBlockSize + 1;
            case 5: return -1;
            // The clamp keeps the bound at 1 or more and caps the cost: a host block size of 32768
            // gives lengths from 1 to 4096 here, while the two choices built on hostBlockSize
            // itself still use the full size.
            default: return 1 + static_cast<int32>(in.below(static_cast<std::uint32_t>(std::clamp(hostBlockSize, 1, kLargestTriedBlock))));
        }
    }

    // Fills a channel with one of the kinds of signal a host may deliver; false when the
    // signal holds a NaN or an infinity.
    bool fillSignal(GuardedChannel& channel) {
        float* samples = channel.data();
        const std::size_t count = channel.size();
        // A channel takes just two draws, the kind and a noise seed, however long it is, so long
        // blocks do not use up the input.
        const std::uint32_t kind = in.below(16);
        std::uint32_t noise = in.word() | 1u;
        for (std::size_t i = 0; i < count; ++i) {
            noise = noise * 1664525u + 1013904223u;
            // Reads the 32 bits as a signed number and scales by 2 to the power 31, giving values
            // from -1 to 1: 0x40000000 becomes 0.5 and 0x80000000 becomes -1.
            const float white = static_cast<float>(static_cast<std::int32_t>(noise)) / 2147483648.0f;
            switch (kind) {
                case 0: samples[i] = std::nanf(""); break;
                // Places an infinity at samples 3, 10, 17 and so on among ordinary noise, so that
                // one bad value meets running filters and envelopes.
                case 1: samples[i] = i % 7 == 3 ? std::numeric_limits<float>::infinity() : white; break;
                case 2: samples[i] = 0.0f; break;
                case 3: samples[i] = 1e4f * white; break;
                case 4: samples[i] = 1e-39f * white; break;  // denormal
                // Close to the largest float, about 3.4e38: the samples are finite, but adding or
                // squaring them in single precision overflows.
                case 5: samples[i] = i % 2 == 0 ? 3e38f : -3e38f; break;
                // 64 samples on, then 64 off, which gives sharp level steps.
                case 6: samples[i] = (i / 64) % 2 == 0 ? 0.9f : 0.0f; break;  // kicks
                case 7: samples[i] = static_cast<float>(std::sin(0.05 * static_cast<double>(i))); break;
                default: samples[i] = white; break;
            }
        }
        // Kinds 0 and 1 are the ones with non-finite samples. process uses this answer to decide
        // whether finite output may be demanded.
        return kind > 1;
    }

    // The buffers of one bus; returns false when a signal is not finite.
    bool makeBus(BusBuffers& bus, AudioBusBuffers& description, int32 expectedChannels, int32 samples, bool isInput,
                 bool wellFormed) {
        // A malformed bus has a one-in-four chance of a channel count from 0 to 3 that ignores the
        // agreed layout.
        const int32 channelCount = wellFormed || in.below(4) != 0 ? expectedChannels : static_cast<int32>(in.below(4));
        description.numChannels = channelCount;
        // Drawn without regard to the samples, even for well-formed blocks, so a bus may be
        // flagged silent while it carries signal.
        description.silenceFlags = in.pick({std::uint64_t{0}, std::uint64_t{0}, std::uint64_t{3}, ~std::uint64_t{0}});
        bool finite = true;
        for (int32 c = 0; c < channelCount; ++c) {
            bus.channels.emplace_back(static_cast<std::size_t>(samples));
            // fillSignal stands before the && so that it runs for every channel; the other way
            // round, one non-finite channel would leave the later ones unfilled. Outputs get 0.125
            // instead, a value that shows when a refused process has written to them.
            if (isInput)
                finite = fillSignal(bus.channels.back()) && finite;
            else
                std::fill(bus.channels.back().data(), bus.channels.back().data() + samples, 0.125f);
        }
        // Without this the bus claims its channels but has a null pointer array. The pointers are
        // taken only now, when all channels are in the vector, as its growth may move them.
        if (wellFormed || in.below(16) != 0) {
            bus.pointers = std::make_unique<float*[]>(static_cast<std::size_t>(channelCount));
            // In a malformed bus single channels may be null while their neighbours are valid.
            for (int32 c = 0; c < channelCount; ++c)
                bus.pointers[c] = !wellFormed && in.below(32) == 0 ? nullptr : bus.channels[static_cast<std::size_t>(c)].data();
        }
        description.channelBuffers32 = bus.pointers.get();
        // Copied last, when every channel has its final contents; process compares against these
        // copies after the call.
        for (const GuardedChannel& channel : bus.channels) bus.before.push_back(channel.samples());
        return finite;
    }

    std::unique_ptr<LyingParameterChanges> makeParameterChanges(int32 samples, bool wellFormed) {
        // No object at all stands for a block without automation.
        if (in.below(4) == 0) return nullptr;
        auto changes = std::make_unique<LyingParameterChanges>();
        // Usually 0 to 4 queues; one draw in eight goes up to 128, or up to 139 for malformed
        // blocks.
        const int32 queueCount = in.below(8) == 0 ? static_cast<int32>(in.below(wellFormed ? 129 : 140)) : static_cast<int32>(in.below(5));
        for (int32 q = 0; q < queueCount; ++q) {
            ParamID id = parameterId();
            // Needs q above 0, because the front queue must exist to lend its id.
            if (q > 0 && in.below(6) == 0) id = changes->queues.front()->getParameterId();  // a second queue for one id
            const int32 pointCount =
                in.below(8) == 0 ? static_cast<int32>(in.below(static_cast<std::uint32_t>(samples + 3))) : static_cast<int32>(in.below(6));
            // Chooses how the offsets run: 0 keeps them ascending, 1 to 3 are the arrangements
            // below, and 4, with offsets outside the block, is open to malformed blocks only.
            const std::uint32_t order = in.below(wellFormed ? 4 : 5);
            std::vector<LyingParamValueQueue::Point> points;
            for (int32 p = 0; p < pointCount; ++p) {
                // Spreads the points evenly: 4 points over 512 samples fall on 0, 128, 256 and
                // 384. The product is taken in 64 bits because a long block times many points
                // could overflow 32.
                int32 offset = samples <= 0 ? 0 : static_cast<int32>(static_cast<std::int64_t>(p) * samples / std::max(pointCount, 1));
                // The same four points become 512, 384, 256 and 128, so the first lies one past
                // the last sample.
                if (order == 1) offset = samples - offset;                     // backwards
                if (order == 2) offset = static_cast<int32>(in.below(static_cast<std::uint32_t>(samples + 1)));  // any order
                // Integer division makes points 0 to 5 land on 0, 0, 2, 2, 4, 4, so two values
                // compete for one sample.
                if (order == 3) offset = p / 2 * 2;                              // pairs on one offset
                if (order == 4 && in.below(4) == 0) offset = in.pick({-1, samples + 1, std::numeric_limits<int32>::max()});
                const ParamValue value = parameterValue();
                // The condition is written as a negated range check so that a NaN, for which both
                // comparisons are false, is replaced by 0.5 as well.
                points.push_back({offset, wellFormed && !(value >= 0.0 && value <= 1.0) ? 0.5 : value});
            }
            // The count the queue claims may differ from the points it holds: with 4 points it may
            // report 5, 3, -1 or a million. The plug-in must not trust it as a bound.
            const int32 reported =
                wellFormed || in.below(6) != 0 ? pointCount : in.pick({pointCount + 1, pointCount - 1, -1, 1000000});
            changes->queues.push_back(std::make_unique<LyingParamValueQueue>(id, std::move(points), reported));
        }
        changes->reportedCount =
            wellFormed || in.below(6) != 0 ? queueCount : in.pick({queueCount + 1, queueCount - 1, -1, 1 << 20});
        return changes;
    }

    // Built anew for each block. The values are allowed to be absurd even in well-formed blocks,
    // so process must cope with any transport.
    std::unique_ptr<ProcessContext> makeContext(int32 samples) {
        if (in.below(4) == 0) return nullptr;
        auto context = std::make_unique<ProcessContext>();
        constexpr uint32 kUsual = ProcessContext::kPlaying | ProcessContext::kTempoValid | ProcessContext::kProjectTimeMusicValid |
                                  ProcessContext::kBarPositionValid | ProcessContext::kTimeSigValid;
        // A random word may leave flags clear for fields that are filled, or set flags for fields
        // that hold nonsense.
        context->state = in.below(3) != 0 ? kUsual : in.word();
        context->sampleRate = hostSampleRate;
        const double nan = std::nan("");
        const double infinity = std::numeric_limits<double>::infinity();
        context->tempo = in.below(2) == 0 ? 120.0 : in.pick({0.0, -1.0, 1e-9, 999.0, 1e300, nan, infinity, 60.0, 300.0});
        if (in.flag()) {
            context->timeSigNumerator = 4;
            context->timeSigDenominator = 4;
        } else {
            context->timeSigNumerator = in.pick({0, -3, 7, 1000, 4, std::numeric_limits<int32>::min(), 1});
            context->timeSigDenominator = in.pick({0, 4, 8, -4, 1, 3, std::numeric_limits<int32>::max()});
        }
        // Two times in three the position continues from the previous blocks, so the plug-in sees
        // a running transport; otherwise it jumps, possibly to a non-finite value.
        if (in.below(3) != 0) {
            context->projectTimeMusic = musicPosition;
        } else {
            context->projectTimeMusic = in.pick({0.0, 1.5, -4.0, 1e15, nan, -infinity, 1e300, -1e-300});
        }
        // The start of the four-quarter bar holding the position: 9.5 gives 8.0, and -1.0 gives
        // -4.0. It uses four whatever time signature was chosen above.
        context->barPositionMusic =
            in.below(3) != 0 ? std::floor(context->projectTimeMusic / 4.0) * 4.0 : in.pick({0.0, 4.0, -8.0, nan, 1e18, infinity});
        context->projectTimeSamples = static_cast<TSamples>(in.word());
        // Moves the model on for the next block, after this one took its position. 512 samples at
        // 48000 Hz and tempo 120 add 512 / 48000 * 120 / 60, about 0.0213 quarter notes. A zero,
        // negative or non-finite tempo leaves the position where it is.
        if (std::isfinite(context->tempo) && context->tempo > 0.0 && hostSampleRate > 0.0)
            musicPosition += samples / hostSampleRate * context->tempo / 60.0;
        // A tempo of 1e300 would otherwise push the position so far that later blocks could no
        // longer move it.
        if (!std::isfinite(musicPosition) || musicPosition > 1e9) musicPosition = 0.0;
        return context;
    }

    // Two blocks in three are well formed: the buses the host set up, valid automation. The
    // others may get anything wrong.
    void process() {
        const bool wellFormed = in.below(3) != 0;
        int32 samples = blockLength();
        // Before the buffers are made, so that their lengths and the number told to the plug-in
        // agree.
        if (wellFormed) samples = std::clamp(samples, 0, hostBlockSize);
        // A block of -1 samples gets zero-length channels between their guards, so any write at
        // all is noticed.
        const std::size_t bufferLength = static_cast<std::size_t>(std::max(samples, 0));
        const int32 inputCount = wellFormed ? 2 : in.pick({2, 2, 2, 1, 0, 3});
        const int32 outputCount = wellFormed ? 1 : in.pick({1, 1, 1, 0, 2});
        std::vector<BusBuffers> inputs(static_cast<std::size_t>(inputCount));
        std::vector<BusBuffers> outputs(static_cast<std::size_t>(outputCount));
        auto inputDescriptions = std::make_unique<AudioBusBuffers[]>(static_cast<std::size_t>(inputCount));
        auto outputDescriptions = std::make_unique<AudioBusBuffers[]>(static_cast<std::size_t>(outputCount));
        bool finiteInput = true;
        for (int32 b = 0; b < inputCount; ++b) {
            // Bus 0 is the main input, bus 1 the key; a third bus, which the host never set up,
            // gets two channels.
            const int32 expected = b == 0 ? mainChannels : b == 1 ? keyChannels : 2;
            // makeBus comes first in the && for the same reason as fillSignal in makeBus: every
            // bus must be built even after a non-finite one.
            finiteInput = makeBus(inputs[static_cast<std::size_t>(b)], inputDescriptions[b], expected, static_cast<int32>(bufferLength), true,
                                  wellFormed) &&
                          finiteInput;
        }
        for (int32 b = 0; b < outputCount; ++b)
            makeBus(outputs[static_cast<std::size_t>(b)], outputDescriptions[b], mainChannels, static_cast<int32>(bufferLength), false,
                    wellFormed);
        // In place: the output bus writes over the main input's channels, as many hosts do.
        const bool inPlace = inputCount > 0 && outputCount > 0 && inputs[0].pointers && outputs[0].pointers && in.below(4) == 0;
        if (inPlace) {
            // Only channels present on both sides are shared: a stereo input with a one-channel
            // output shares the first and leaves the second input channel separate.
            const int32 shared = std::min(inputDescriptions[0].numChannels, outputDescriptions[0].numChannels);
            for (int32 c = 0; c < shared; ++c) outputs[0].pointers[c] = inputs[0].pointers[c];
        }
        std::unique_ptr<LyingParameterChanges> changes = makeParameterChanges(samples, wellFormed);
        std::unique_ptr<ProcessContext> transport = makeContext(samples);

        ProcessData data{};
        // Drawn apart from the mode given to setupProcessing, so the two may disagree even in a
        // well-formed block.
        data.processMode = in.pick({kRealtime, kRealtime, kOffline, kPrefetch, int32{5}});
        data.symbolicSampleSize = wellFormed ? kSample32 : in.pick({kSample32, kSample32, kSample32, kSample64, int32{9}});
        data.numSamples = samples;
        data.numInputs = inputCount;
        data.numOutputs = outputCount;
        // The bus count stays as it is, so the plug-in may be told of two inputs and given none.
        data.inputs = !wellFormed && in.below(16) == 0 ? nullptr : inputDescriptions.get();
        data.outputs = !wellFormed && in.below(16) == 0 ? nullptr : outputDescriptions.get();
        data.inputParameterChanges = changes.get();
        data.processContext = transport.get();

        // What the host hands over besides the samples, to see that process leaves it alone.
        const ProcessData dataBefore = data;
        const std::optional<ProcessContext> transportBefore =
            transport ? std::optional<ProcessContext>(*transport) : std::nullopt;
        const std::vector<AudioBusBuffers> inputsBefore(inputDescriptions.get(), inputDescriptions.get() + inputCount);
        const std::vector<AudioBusBuffers> outputsBefore(outputDescriptions.get(), outputDescriptions.get() + outputCount);

        // The snapshot allocates, so it must be complete before the watch starts. The watch is
        // likewise stopped before the trace text is built; otherwise the harness's own allocations
        // would be charged to the plug-in.
        const Observable before = observe();
        realtime::Watch watch;
        const tresult result = processor->process(&data);
        watch.stop();
        trace("process(" + std::to_string(samples) + " samples, " + std::to_string(inputCount) + " in, " +
              std::to_string(outputCount) + " out" + (inPlace ? ", in place" : "") + (changes ? ", automation" : "") +
              (transport ? ", transport" : "") + ") -> " + std::to_string(result));
        expect(isResultCode(result), "process returned " + std::to_string(result) + ", not a result code");
        expect(watch.allocations() == 0, "process allocated memory " + std::to_string(watch.allocations()) + " times");
        expect(watch.locks() == 0, "process took a lock");
        // Compared as bytes, so that the pointers inside must also be the same ones.
        expect(std::memcmp(&data, &dataBefore, sizeof data) == 0, "process changed its ProcessData");
        // A byte comparison is needed because the transport may hold NaN, which does not equal
        // itself as a number.
        expect(!transport || std::memcmp(transport.get(), &*transportBefore, sizeof *transport) == 0,
               "process changed the host's ProcessContext");
        for (int32 b = 0; b < inputCount; ++b)
            expect(std::memcmp(&inputDescriptions[b], &inputsBefore[static_cast<std::size_t>(b)], sizeof(AudioBusBuffers)) == 0,
                   "process changed an input bus's description");
        for (int32 b = 0; b < outputCount; ++b)  // only the silence flags are the plug-in's to set
            expect(outputDescriptions[b].numChannels == outputsBefore[static_cast<std::size_t>(b)].numChannels &&
                       outputDescriptions[b].channelBuffers32 == outputsBefore[static_cast<std::size_t>(b)].channelBuffers32,
                   "process changed an output bus's channels");
        // Covers the channels of every bus, including output channels that were bypassed by
        // in-place sharing.
        for (const std::vector<BusBuffers>* buses : {&inputs, &outputs})
            for (const BusBuffers& bus : *buses)
                for (const GuardedChannel& channel : bus.channels)
                    expect(channel.guardsIntact(), "process wrote outside a channel buffer");
        // The host's inputs stay as they were, except where the output shares them.
        for (std::size_t b = 0; b < inputs.size(); ++b)
            for (std::size_t c = 0; c < inputs[b].channels.size(); ++c)
                if (!(inPlace && b == 0))
                    expect(inputs[b].channels[c].samples() == inputs[b].before[c] || !allFinite(inputs[b].before[c].data(), bufferLength),
                           "process wrote into input bus " + std::to_string(b));
        if (result != kResultOk) {
            // process does by hand what guarded does for other calls, since the watch must enclose
            // the call alone.
            expect(observe() == before, "a refused process changed the saved state or a parameter value");
            // Unlike the input check above, shared channels get no exemption: after a refusal not
            // even the in-place main input may differ. Channels that held non-finite samples are
            // skipped, because a NaN compares unequal to itself and would look like a write.
            for (const std::vector<BusBuffers>* buses : {&inputs, &outputs})
                for (const BusBuffers& bus : *buses)
                    for (std::size_t c = 0; c < bus.channels.size(); ++c)
                        expect(bus.channels[c].samples() == bus.before[c] || !allFinite(bus.before[c].data(), bufferLength),
                               "a refused process wrote audio");
            return;
        }
        // With a NaN or an infinity going in, any output value is accepted. The checks above have
        // still been made.
        if (!finiteInput) return;
        // Finite input includes samples near the largest float, so an overflow on the way to the
        // output is caught here.
        for (const BusBuffers& bus : outputs)
            for (const GuardedChannel& channel : bus.channels)
                expect(allFinite(channel.data(), channel.size()), "process wrote a non-finite sample from finite input");
        // In place, the result lies in the main input's channels; the output bus's own channels
        // still hold their fill value and prove nothing.
        if (inPlace)
            for (const GuardedChannel& channel : inputs[0].channels)
                expect(allFinite(channel.data(), channel.size()), "process wrote a non-finite sample in place");
    }

    // --- States -----------------------------------------------------------------------------------
    std::pair<tresult, std::vector<std::uint8_t>> saveProcessor() {
        MemoryStream stream;
        const tresult result = component->getState(&stream);
        return {result, stream.bytes()};
    }
    std::pair<tresult, std::vector<std::uint8_t>> saveController() {
        MemoryStream stream;
        const tresult result = controller->getState(&stream);
        return {result, stream.bytes()};
    }

    std::vector<std::uint8_t> damaged(std::vector<std::uint8_t> bytes) {
        // Both kinds of damage draw a position below the size, which needs at least one byte.
        if (bytes.empty()) return bytes;
        if (in.flag()) {
            // The new size is below the old one, so at least one byte is lost and possibly all.
            bytes.resize(in.below(static_cast<std::uint32_t>(bytes.size())));  // truncated
        } else {
            // One to four bytes are changed. The mask is never zero, so each flip alters its byte,
            // though two flips with one mask on one byte cancel out. Callers therefore never
            // demand that damaged data is refused.
            for (std::uint32_t flips = 1 + in.below(4); flips > 0; --flips)
                bytes[in.below(static_cast<std::uint32_t>(bytes.size()))] ^= static_cast<std::uint8_t>(1 + in.below(255));
        }
        return bytes;
    }

    // The choice ignores who will read the bytes, so the processor may be given the controller's
    // state and the other way round, besides random and empty data.
    std::vector<std::uint8_t> stateBytes() {
        switch (in.below(8)) {
            case 0:
            case 1: return savedProcessorState;
            case 2: return savedControllerState;
            case 3: return damaged(savedProcessorState);
            case 4: return damaged(savedControllerState);
            case 5: return in.bytes(in.below(400));
            case 6: return {};
            default: return savedProcessorState;
        }
    }

    // A stream over the bytes that behaves like one of the awkward hosts.
    std::unique_ptr<MemoryStream> stateStream() {
        auto stream = std::make_unique<MemoryStream>(stateBytes());
        switch (in.below(10)) {
            case 0: stream->setReadPieceLimit(1 + static_cast<int32>(in.below(16))); break;
            case 1: stream->setEndOfDataResult(kResultFalse); break;
            case 2: stream->setReportedReadCount(static_cast<int32>(in.below(64)) - 1); break;
            case 3: stream->setReadResult(kResultFalse); break;
            case 4: return nullptr;
            default: break;
        }
        return stream;
    }

    void setProcessorState() {
        // No success is demanded even for undamaged bytes, since the stream itself may misbehave.
        // stateRoundTrip is where acceptance is required.
        auto stream = stateStream();
        guarded("processor setState", [&] { return component->setState(stream.get()); });
    }

    void setControllerState(bool componentState) {
        auto stream = stateStream();
        if (componentState)
            guarded("controller setComponentState", [&] { return controller->setComponentState(stream.get()); });
        else
            guarded("controller setState", [&] { return controller->setState(stream.get()); });
    }

    // A save into a stream that takes everything must succeed; one into a failing stream may not.
    std::unique_ptr<MemoryStream> saveStream(bool& failing) {
        auto stream = std::make_unique<MemoryStream>();
        // Stays true for the null stream as well, which is what lets the callers return before
        // they touch it.
        failing = true;
        switch (in.below(8)) {
            case 0: stream->setWritePieceLimit(static_cast<int32>(in.below(8))); break;
            case 1: stream->setWriteResult(kResultFalse); break;
            case 2: return nullptr;
            default: failing = false; break;
        }
        return stream;
    }

    void getProcessorState() {
        bool failing = false;
        auto stream = saveStream(failing);
        const tresult result = guarded("processor getState", [&] { return component->getState(stream.get()); });
        // Leaves before both the check and the copy, so the kept state is never replaced by a
        // partial save.
        if (failing) return;
        expect(result == kResultOk, "the processor could not save its state into a working stream");
        savedProcessorState = stream->bytes();
    }

    void getControllerState() {
        bool failing = false;
        auto stream = saveStream(failing);
        const tresult result = guarded("controller getState", [&] { return controller->getState(stream.get()); });
        if (failing) return;
        expect(result == kResultOk, "the controller could not save its state into a working stream");
        savedControllerState = stream->bytes();
    }

    // A saved state set again must save the same bytes, and the processor's state must be
    // one the controller accepts.
    void stateRoundTrip() {
        if (in.flag()) {
            // The result and bytes must come from the current state and not from
            // savedProcessorState, which may be several steps old.
            const auto [saved, first] = saveProcessor();
            expect(saved == kResultOk, "the processor could not save its state");
            MemoryStream again(first);
            expect(guarded("processor setState (own state)", [&] { return component->setState(&again); }) == kResultOk,
                   "the processor refused its own saved state");
            // Byte equality is stricter than equal parameter values: a writer whose output depends
            // on anything that setState does not restore fails here.
            const auto second = saveProcessor();
            expect(second.first == kResultOk && second.second == first,
                   "the processor's state set again saved different bytes");
            // A fresh stream, because the one above has already been read by the processor.
            MemoryStream forController(first);
            expect(guarded("controller setComponentState (processor state)",
                           [&] { return controller->setComponentState(&forController); }) == kResultOk,
                   "the controller refused the processor's saved state");
            // The proven bytes become the material for later setState steps, whole or damaged.
            savedProcessorState = first;
        } else {
            const auto [saved, first] = saveController();
            expect(saved == kResultOk, "the controller could not save its state");
            MemoryStream again(first);
            expect(guarded("controller setState (own state)", [&] { return controller->setState(&again); }) == kResultOk,
                   "the controller refused its own saved state");
            const auto second = saveController();
            expect(second.first == kResultOk && second.second == first,
                   "the controller's state set again saved different bytes");
            savedControllerState = first;
        }
    }

    // What hosts do after loading a project: the processor's state to the controller.
    void hostSync() {
        // Only the controller is changed here; the processor's state is read and not set again.
        // The transfer must succeed at any point of the sequence, initialized or not.
        const auto [saved, bytes] = saveProcessor();
        expect(saved == kResultOk, "the processor could not save its state");
        MemoryStream stream(bytes);
        expect(guarded("controller setComponentState (host sync)", [&] { return controller->setComponentState(&stream); }) ==
                   kResultOk,
               "the controller refused the processor's state");
    }

    // --- Parameters -------------------------------------------------------------------------------
    ParamID parameterId() {
        // Six of the eight values give a listed parameter; the others give a random id, which may
        // still happen to be listed, and the reserved kNoParamId.
        switch (in.below(8)) {
            case 6: return in.word();
            case 7: return kNoParamId;
            default: return parameterIds[in.below(static_cast<std::uint32_t>(parameterIds.size()))];
        }
    }
    bool isKnownId(ParamID id) const { return std::find(parameterIds.begin(), parameterIds.end(), id) != parameterIds.end(); }

    // Seven of the ten values draw from the input. The ends of the range have their own cases, and
    // the out-of-range list also holds 1e-310, a denormal that lies within the range.
    ParamValue parameterValue() {
        switch (in.below(10)) {
            case 6: return 0.0;
            case 7: return 1.0;
            case 8:
                return in.pick({-0.1, 1.5, std::nan(""), std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(), 1e-310});
            default: return in.unit();
        }
    }

    void setParameter() {
        const ParamID id = parameterId();
        const ParamValue value = parameterValue();
        // A bad id or value may be refused, but if it is accepted, the next observe still insists
        // that each listed parameter reads between 0 and 1.
        guarded("setParamNormalized", [&] { return controller->setParamNormalized(id, value); });
    }

    void readParameter() {
        const ParamID id = parameterId();
        const ParamValue value = controller->getParamNormalized(id);
        trace("getParamNormalized");
        // For an unknown id any answer will do; the call just has to return.
        if (isKnownId(id)) expect(value >= 0.0 && value <= 1.0, "getParamNormalized gave " + std::to_string(value));
    }

    void valueTexts() {
        const ParamID id = parameterId();
        const ParamValue value = parameterValue();
        String128 text;
        // Filled with non-zero units so that a missing terminator cannot be hidden by zeros that
        // were there already.
        std::fill(std::begin(text), std::end(text), char16{0xFFFF});
        if (guarded("getParamStringByValue", [&] { return controller->getParamStringByValue(id, value, text); }) == kResultOk) {
            expect(std::find(std::begin(text), std::end(text), char16{0}) != std::end(text),
                   "getParamStringByValue left its text unterminated");
            // Starts outside the valid range, so a call that reports success without writing a
            // value fails the check.
            ParamValue parsed = -1.0;
            if (guarded("getParamValueByString (own text)", [&] { return controller->getParamValueByString(id, text, &parsed); }) ==
                kResultOk)
                expect(parsed >= 0.0 && parsed <= 1.0, "getParamValueByString gave " + std::to_string(parsed));
        }
        // Text typed by a user: anything, terminated somewhere inside the field.
        std::vector<char16> typed;
        // Up to 23 characters, a quarter of them random units and the rest drawn from those found
        // in values such as "-1.5 dB" or "10 kHz". A random unit may be zero and end the text
        // early. The array ends right after its terminator, so a parser must stop there and not
        // read a full String128.
        for (std::uint32_t length = in.below(24); length > 0; --length)
            typed.push_back(in.below(4) == 0 ? static_cast<char16>(in.word()) : static_cast<char16>(in.pick({'0', '1', '5', '.', '-', 'e', ' ', '%', 'd', 'B', 'k', 'H', 'z', 'O', 'n', 'f'})));
        typed.push_back(0);
        ParamValue parsed = -1.0;
        if (guarded("getParamValueByString", [&] { return controller->getParamValueByString(id, typed.data(), &parsed); }) ==
            kResultOk)
            expect(parsed >= 0.0 && parsed <= 1.0, "getParamValueByString gave " + std::to_string(parsed));
        // The two conversions return numbers and no result code, so they are called directly and
        // only their values are checked.
        const ParamValue plain = controller->normalizedParamToPlain(id, value);
        if (isKnownId(id) && std::isfinite(value)) expect(std::isfinite(plain), "normalizedParamToPlain gave a non-finite value");
        // Scales the plain value by up to two so that it can leave the parameter's range: a plain
        // 100 with a draw of 0.75 becomes 150. The result must still be normalized to between 0
        // and 1.
        const ParamValue normalized = controller->plainParamToNormalized(id, std::isfinite(plain) ? plain * in.unit() * 2.0 : plain);
        if (isKnownId(id) && std::isfinite(plain))
            expect(normalized >= 0.0 && normalized <= 1.0, "plainParamToNormalized gave " + std::to_string(normalized));
    }

    void setComponentHandler() {
        // Both handlers are members of the session and outlive the plug-in. Replacing one or
        // passing null must give its reference back, which finish checks at the end.
        IComponentHandler* given = in.pick({static_cast<IComponentHandler*>(&handler), static_cast<IComponentHandler*>(&minimalHandler),
                                            static_cast<IComponentHandler*>(nullptr)});
        guarded("setComponentHandler", [&] { return controller->setComponentHandler(given); });
    }

    // --- Messages ---------------------------------------------------------------------------------
    // A message as a host makes it; the caller releases it.
    FakeMessage* message(const char* id, bool withAttributes = true) {
        auto* made = new FakeMessage(withAttributes);
        if (id != nullptr) made->setMessageID(id);
        return made;
    }

    std::string randomText() {
        const std::vector<std::uint8_t> bytes = in.bytes(in.below(40));
        std::string text(bytes.begin(), bytes.end());
        // Cut at the first zero byte, so the string is the same whether read through c_str or by
        // its length. Without a zero, find gives npos and the whole text stays.
        return text.substr(0, text.find('\0'));
    }

    void notifyProcessor() {
        // Arms relayReply for this one notify; it has an effect only if the processor's peer is
        // the relay and a reply comes through it.
        disconnectWhileRelaying = in.below(4) == 0;
        FakeMessage* sent = nullptr;
        // Declared outside the switch so that the characters outlive the message call and the
        // notify below.
        std::string id;
        switch (in.below(6)) {
            case 0:
            case 1: sent = message(scope::kScopeRequestMessageId); break;
            case 2: sent = message(scope::kScopeRequestMessageId, false); break;
            case 3: id = randomText(); sent = message(id.c_str()); break;
            case 4: sent = message(nullptr); break;
            default: break;
        }
        guarded("processor notify", [&] { return processorPoint->notify(sent); });
        // Gives up the caller's reference only. If the plug-in kept its own, the message stays
        // alive and finish finds it in the live count.
        if (sent != nullptr) sent->release();
        disconnectWhileRelaying = false;
    }

    void notifyController() {
        FakeMessage* sent = nullptr;
        // A copy, so that damaging it leaves the captured reply whole for later steps. It is empty
        // until a reply has passed through the relay.
        std::vector<std::uint8_t> payload = capturedPayload;
        switch (in.below(8)) {
            case 0:
            case 1: break;
            case 2:
            case 3: payload = damaged(payload); break;
            case 4: payload = in.bytes(in.below(600)); break;
            default: break;
        }
        // Half the draws make a proper reply; the others send the wrong id, a reply without
        // attributes, or null.
        switch (in.below(6)) {
            case 0:
            case 1:
            case 2: sent = message(scope::kScopeReplyMessageId); break;
            case 3: sent = message(scope::kScopeRequestMessageId); break;
            case 4: sent = message(scope::kScopeReplyMessageId, false); break;
            default: break;
        }
        // One time in eight the attribute is left out, which gives a reply with an attribute list
        // but no payload.
        if (sent != nullptr && sent->attributes() != nullptr && in.below(8) != 0)
            sent->attributes()->setBinary(scope::kScopeAttributeId, payload.data(), static_cast<uint32>(payload.size()));
        guarded("controller notify", [&] { return controllerPoint->notify(sent); });
        if (sent != nullptr) sent->release();
    }

    // --- Views ------------------------------------------------------------------------------------
    void releaseView(std::size_t index) {
        // Released before it is erased, as the vector holds bare pointers and erasing one releases
        // nothing. Later views move down by one index.
        views[index]->release();
        views.erase(views.begin() + static_cast<std::ptrdiff_t>(index));
        trace("view released");
    }

    void viewCall() {
        const std::uint32_t what = in.below(4);
        // With no view open there is nothing to release or use, so a view is asked for instead.
        if (what == 0 || views.empty()) {
            // Must stay alive until createView returns, because one of the names drawn below
            // points into it.
            std::string random = randomText();
            const char* name = in.pick({"editor", "editor", "Editor", "", static_cast<const char*>(nullptr), random.c_str()});
            IPlugView* view = controller->createView(name);
            trace(std::string("createView -> ") + (view != nullptr ? "a view" : "null"));
            if (view == nullptr) return;
            // The new view already exists at this point, so for a moment there is one more than
            // kMaxViews. The oldest goes first, which frees a slot before the new one is added.
            if (views.size() >= kMaxViews) releaseView(0);
            views.push_back(view);
            return;
        }
        const std::size_t index = in.below(static_cast<std::uint32_t>(views.size()));
        if (what == 1) {
            releaseView(index);
            return;
        }
        useView(views[index]);
    }

    // Sizes are drawn relative to the corner: left -100 with width 1120 gives right 1020. Widths
    // of 0 and -10 give empty and reversed rectangles.
    ViewRect rect() {
        ViewRect made;
        made.left = in.pick({0, 0, -100, 5000});
        made.top = in.pick({0, 0, -100, 5000});
        made.right = made.left + in.pick({1120, 560, 1680, 0, -10, 100000, 3});
        made.bottom = made.top + in.pick({776, 388, 1164, 0, -10, 100000, 2});
        return made;
    }

    // Calls on a view that no window holds: all may be refused, none may break anything.
    void useView(IPlugView* view) {
        ViewRect area = rect();
        // Results are checked only through guarded, so a view may accept or refuse as it likes as
        // long as a refusal leaves the plug-in's state alone.
        switch (in.below(12)) {
            case 0: {
                const char* type = in.pick({kPlatformTypeX11EmbedWindowID, kPlatformTypeHWND, "", static_cast<const char*>(nullptr)});
                guarded("view isPlatformTypeSupported", [&] { return view->isPlatformTypeSupported(type); });
                break;
            }
            case 1:
                // A size reported with success must be usable even though the view was never
                // attached.
                if (guarded("view getSize", [&] { return view->getSize(&area); }) == kResultOk)
                    expect(area.getWidth() > 0 && area.getHeight() > 0, "the view reported an empty size");
                break;
            case 2: guarded("view getSize(null)", [&] { return view->getSize(nullptr); }); break;
            // The flag is read inside the call, after guarded has taken its snapshot; guarded
            // makes the call once, so the byte is read once.
            case 3: guarded("view onSize", [&] { return view->onSize(in.flag() ? &area : nullptr); }); break;
            case 4: guarded("view canResize", [&] { return view->canResize(); }); break;
            case 5: guarded("view checkSizeConstraint", [&] { return view->checkSizeConstraint(in.flag() ? &area : nullptr); }); break;
            case 6: guarded("view onFocus", [&] { return view->onFocus(in.byte()); }); break;
            case 7: {
                const float distance = in.pick({1.0f, -3.0f, 0.0f, std::nanf(""), 1e30f});
                guarded("view onWheel", [&] { return view->onWheel(distance); });
                break;
            }
            case 8: {
                const char16 key = static_cast<char16>(in.word());
                const int16 code = static_cast<int16>(in.word());
                const int16 modifiers = static_cast<int16>(in.byte());
                guarded("view onKeyDown", [&] { return view->onKeyDown(key, code, modifiers); });
                guarded("view onKeyUp", [&] { return view->onKeyUp(key, code, modifiers); });
                break;
            }
            case 9: guarded("view removed", [&] { return view->removed(); }); break;
            // The parent is null, so the view is never given a real window in this harness.
            case 10: guarded("view attached(null)", [&] { return view->attached(nullptr, kPlatformTypeX11EmbedWindowID); }); break;
            default: {
                // The query adds a reference to the view, which is given back after the call; a
                // view without this interface is left as it is.
                IPlugViewContentScaleSupport* scaling = queryFrom<IPlugViewContentScaleSupport>(view);
                if (scaling == nullptr) return;
                const float factor = in.pick({1.0f, 2.0f, 1.5f, 0.0f, -1.0f, std::nanf(""), 1e9f, 0.25f});
                guarded("view setContentScaleFactor", [&] { return scaling->setContentScaleFactor(factor); });
                scaling->release();
                break;
            }
        }
    }

    // --- Questions a host asks ---------------------------------------------------------------------
    void queries() {
        // All three values are drawn before the switch, so each query uses them up even if it
        // needs none of them.
        const MediaType type = in.pick({kAudio, kAudio, kEvent, int32{-1}, int32{2}});
        const BusDirection direction = in.pick({kInput, kOutput, int32{2}, int32{-1}});
        const int32 index = in.pick({0, 1, 2, -1, std::numeric_limits<int32>::max()});
        switch (in.below(9)) {
            case 0:
                expect(component->getBusCount(type, direction) >= 0, "getBusCount gave a negative count");
                trace("getBusCount");
                break;
            case 1: {
                BusInfo info{};
                if (guarded("getBusInfo", [&] { return component->getBusInfo(type, direction, index, &info); }) == kResultOk) {
                    SpeakerArrangement arranged = 0;
                    // Whenever getBusInfo succeeds, the arrangement must be readable under the
                    // same direction and index, with one speaker bit per channel. For a stereo bus
                    // both must say 2.
                    expect(processor->getBusArrangement(direction, index, &arranged) == kResultOk &&
                               std::popcount(arranged) == info.channelCount,
                           "getBusInfo and getBusArrangement disagree on a bus's channels");
                }
                break;
            }
            case 2: {
                SpeakerArrangement arranged = 0;
                // The output pointer may be null while direction and index are valid, which tests
                // the null check on its own.
                guarded("getBusArrangement", [&] { return processor->getBusArrangement(direction, index, in.flag() ? &arranged : nullptr); });
                break;
            }
            case 3: {
                const int32 size = in.pick({kSample32, kSample64, int32{2}, int32{-1}});
                guarded("canProcessSampleSize", [&] { return processor->canProcessSampleSize(size); });
                break;
            }
            case 4: {
                const IoMode mode = in.pick({kSimple, kAdvanced, kOfflineProcessing, int32{3}, int32{-1}});
                guarded("setIoMode", [&] { return component->setIoMode(mode); });
                break;
            }
            case 5: {
                RoutingInfo from{type, index, -1};
                RoutingInfo to{};
                guarded("getRoutingInfo", [&] { return component->getRoutingInfo(&from, &to); });
                break;
            }
            case 6: {
                ParameterInfo info{};
                const int32 position = in.pick({0, 57, 58, -1, std::numeric_limits<int32>::min(), 12});
                guarded("getParameterInfo", [&] { return controller->getParameterInfo(position, in.flag() ? &info : nullptr); });
                break;
            }
            case 7: {
                TUID classId{};
                guarded("getControllerClassId", [&] { return component->getControllerClassId(in.flag() ? classId : nullptr); });
                break;
            }
            default:
                // The values are not judged; the calls must merely return at any point of the
                // sequence.
                processor->getLatencySamples();
                processor->getTailSamples();
                trace("getLatencySamples, getTailSamples");
                break;
        }
    }

    ByteReader& in;
    Outcome& outcome_;
    const bool traced_;
    // Negative outside the step loop, which fail uses to choose its wording.
    int step_ = -1;

    // Each of these six pointers holds one reference of its own, even where two lead to the same
    // object, and releasePlugin gives back each one.
    IPluginFactory* factory = nullptr;
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IConnectionPoint* processorPoint = nullptr;
    IEditController* controller = nullptr;
    IConnectionPoint* controllerPoint = nullptr;
    // Owned references, oldest first; that order is what viewCall uses to choose the one to drop.
    std::vector<IPlugView*> views;
    std::vector<ParamID> parameterIds;

    FakeHostApplication* host = nullptr;
    FakeConnectionPoint* relayToController = nullptr;
    FakeConnectionPoint* relayToProcessor = nullptr;
    FakeConnectionPoint* stranger = nullptr;  // a peer and a context that is neither
    RecordingComponentHandler handler;
    // Constructed with false, unlike handler, so that the plug-in meets two differently built
    // handlers.
    RecordingComponentHandler minimalHandler{false};
    int liveMessagesAtStart = 0;

    // What the host believes: the peers it connected, the set-up and bus layout it made.
    IConnectionPoint* processorPeer = nullptr;
    // Borrowed like processorPeer: it may point to the plug-in's own connection point or to a host
    // object, and is never released through this field.
    IConnectionPoint* controllerPeer = nullptr;
    bool disconnectWhileRelaying = false;
    // This and the values below hold before any set-up was accepted, so process can build sensible
    // blocks even if the session never called setupProcessing.
    int32 hostBlockSize = 512;
    double hostSampleRate = 48000.0;
    int32 mainChannels = 2;
    int32 keyChannels = 2;
    double musicPosition = 0.0;

    // Filled once in create and replaced only by saves that succeeded, so the state steps have
    // real bytes to work with from the first step.
    std::vector<std::uint8_t> savedProcessorState;
    std::vector<std::uint8_t> savedControllerState;
    std::vector<std::uint8_t> capturedPayload;
};

}  // namespace

Outcome play(const std::uint8_t* data, std::size_t size, bool traced) {
    Outcome outcome;
    ByteReader input(data, size);
    // The session lives inside the try block, so on a failure it is destroyed, and the plug-in
    // released, before the handler below runs. The steps traced so far stay in outcome, which is
    // declared outside.
    try {
        Session session(input, outcome, traced);
        session.run();
    } catch (const SequenceFailure& failure) {
        // Only expectation failures are turned into an outcome; any other exception passes on to
        // the caller.
        outcome.passed = false;
        outcome.failure = failure.what;
    }
    return outcome;
}

}  // namespace nimbeltest::hostsequence
