// Component and audio-processor family: IComponent, IAudioProcessor,
// IProcessContextRequirements, the bus, set-up, buffer and transport records.
#pragma once

#include "vst3/base.h"
#include "vst3/events.h"
#include "vst3/factory.h"
#include "vst3/parameterchanges.h"
#include "vst3/stream.h"

namespace vst3 {

// Media types
inline constexpr MediaType kAudio = 0;
inline constexpr MediaType kEvent = 1;
inline constexpr int32 kNumMediaTypes = 2;

// Bus directions
inline constexpr BusDirection kInput = 0;
inline constexpr BusDirection kOutput = 1;

// Bus types
inline constexpr BusType kMain = 0;
inline constexpr BusType kAux = 1;  // side-chain

// I/O modes (IComponent::setIoMode)
inline constexpr IoMode kSimple = 0;
inline constexpr IoMode kAdvanced = 1;
inline constexpr IoMode kOfflineProcessing = 2;

// Process modes (ProcessSetup / ProcessData processMode)
inline constexpr int32 kRealtime = 0;
inline constexpr int32 kPrefetch = 1;
inline constexpr int32 kOffline = 2;

// Symbolic sample sizes
inline constexpr int32 kSample32 = 0;
inline constexpr int32 kSample64 = 1;

// Tail lengths (IAudioProcessor::getTailSamples)
inline constexpr uint32 kNoTail = 0;
inline constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;

// Speakers and the arrangements made of them. Mono is its own speaker bit, not kSpeakerL.
inline constexpr Speaker kSpeakerL = 1u << 0;
inline constexpr Speaker kSpeakerR = 1u << 1;
inline constexpr Speaker kSpeakerM = 1u << 19;

namespace SpeakerArr {
inline constexpr SpeakerArrangement kEmpty = 0;
inline constexpr SpeakerArrangement kMono = kSpeakerM;
inline constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;
}  // namespace SpeakerArr

#pragma pack(push, 16)

struct BusInfo {
    // flags
    static constexpr uint32 kDefaultActive = 1;
    static constexpr uint32 kIsControlVoltage = 2;

    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    String128 name;
    BusType busType;
    uint32 flags;
};
static_assert(sizeof(BusInfo) == 276 && alignof(BusInfo) == 4);
static_assert(offsetof(BusInfo, mediaType) == 0);
static_assert(offsetof(BusInfo, direction) == 4);
static_assert(offsetof(BusInfo, channelCount) == 8);
static_assert(offsetof(BusInfo, name) == 12);
static_assert(offsetof(BusInfo, busType) == 268);
static_assert(offsetof(BusInfo, flags) == 272);

struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel;  // -1: all channels
};
static_assert(sizeof(RoutingInfo) == 12 && alignof(RoutingInfo) == 4);
static_assert(offsetof(RoutingInfo, mediaType) == 0);
static_assert(offsetof(RoutingInfo, busIndex) == 4);
static_assert(offsetof(RoutingInfo, channel) == 8);

struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    SampleRate sampleRate;
};
static_assert(sizeof(ProcessSetup) == 24 && alignof(ProcessSetup) == 8);
static_assert(offsetof(ProcessSetup, processMode) == 0);
static_assert(offsetof(ProcessSetup, symbolicSampleSize) == 4);
static_assert(offsetof(ProcessSetup, maxSamplesPerBlock) == 8);
static_assert(offsetof(ProcessSetup, sampleRate) == 16);

// One bus of audio. The host supplies one for every bus, active or not; the channel
// pointers of an inactive bus may be null.
struct AudioBusBuffers {
    int32 numChannels;
    uint64 silenceFlags;  // bit n set: channel n is silent
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};
static_assert(sizeof(AudioBusBuffers) == 24 && alignof(AudioBusBuffers) == 8);
static_assert(offsetof(AudioBusBuffers, numChannels) == 0);
static_assert(offsetof(AudioBusBuffers, silenceFlags) == 8);
static_assert(offsetof(AudioBusBuffers, channelBuffers32) == 16);
static_assert(offsetof(AudioBusBuffers, channelBuffers64) == 16);

struct FrameRate {
    // flags
    static constexpr uint32 kPullDownRate = 1;
    static constexpr uint32 kDropRate = 2;

    uint32 framesPerSecond;
    uint32 flags;
};
static_assert(sizeof(FrameRate) == 8 && alignof(FrameRate) == 4);
static_assert(offsetof(FrameRate, framesPerSecond) == 0);
static_assert(offsetof(FrameRate, flags) == 4);

struct Chord {
    static constexpr int16 kChordMask = 0x0FFF;
    static constexpr int16 kReservedMask = static_cast<int16>(0xF000);

    uint8 keyNote;
    uint8 rootNote;
    int16 chordMask;
};
static_assert(sizeof(Chord) == 4 && alignof(Chord) == 2);
static_assert(offsetof(Chord, keyNote) == 0);
static_assert(offsetof(Chord, rootNote) == 1);
static_assert(offsetof(Chord, chordMask) == 2);

// Transport information. sampleRate and projectTimeSamples are always valid; every
// other field only when its flag is set in `state` (and was asked for through
// IProcessContextRequirements).
struct ProcessContext {
    // state flags
    static constexpr uint32 kPlaying = 1u << 1;
    static constexpr uint32 kCycleActive = 1u << 2;
    static constexpr uint32 kRecording = 1u << 3;
    static constexpr uint32 kSystemTimeValid = 1u << 8;
    static constexpr uint32 kProjectTimeMusicValid = 1u << 9;
    static constexpr uint32 kTempoValid = 1u << 10;
    static constexpr uint32 kBarPositionValid = 1u << 11;
    static constexpr uint32 kCycleValid = 1u << 12;
    static constexpr uint32 kTimeSigValid = 1u << 13;
    static constexpr uint32 kSmpteValid = 1u << 14;
    static constexpr uint32 kClockValid = 1u << 15;
    static constexpr uint32 kContTimeValid = 1u << 17;
    static constexpr uint32 kChordValid = 1u << 18;

    uint32 state;
    SampleRate sampleRate;
    TSamples projectTimeSamples;
    int64 systemTime;  // nanoseconds
    TSamples continousTimeSamples;
    TQuarterNotes projectTimeMusic;
    TQuarterNotes barPositionMusic;
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    double tempo;  // beats per minute
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;  // 1/80 of a frame
    FrameRate frameRate;
    int32 samplesToNextClock;
};
static_assert(sizeof(ProcessContext) == 112 && alignof(ProcessContext) == 8);
static_assert(offsetof(ProcessContext, state) == 0);
static_assert(offsetof(ProcessContext, sampleRate) == 8);
static_assert(offsetof(ProcessContext, projectTimeSamples) == 16);
static_assert(offsetof(ProcessContext, systemTime) == 24);
static_assert(offsetof(ProcessContext, continousTimeSamples) == 32);
static_assert(offsetof(ProcessContext, projectTimeMusic) == 40);
static_assert(offsetof(ProcessContext, barPositionMusic) == 48);
static_assert(offsetof(ProcessContext, cycleStartMusic) == 56);
static_assert(offsetof(ProcessContext, cycleEndMusic) == 64);
static_assert(offsetof(ProcessContext, tempo) == 72);
static_assert(offsetof(ProcessContext, timeSigNumerator) == 80);
static_assert(offsetof(ProcessContext, timeSigDenominator) == 84);
static_assert(offsetof(ProcessContext, chord) == 88);
static_assert(offsetof(ProcessContext, smpteOffsetSubframes) == 92);
static_assert(offsetof(ProcessContext, frameRate) == 96);
static_assert(offsetof(ProcessContext, samplesToNextClock) == 104);

// Everything one process call receives. numSamples may be 0 to flush parameter changes.
struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 numSamples;
    int32 numInputs;   // audio input buses
    int32 numOutputs;  // audio output buses
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;  // optional
    IEventList* inputEvents;                    // optional
    IEventList* outputEvents;                   // optional
    ProcessContext* processContext;             // optional
};
static_assert(sizeof(ProcessData) == 80 && alignof(ProcessData) == 8);
static_assert(offsetof(ProcessData, processMode) == 0);
static_assert(offsetof(ProcessData, symbolicSampleSize) == 4);
static_assert(offsetof(ProcessData, numSamples) == 8);
static_assert(offsetof(ProcessData, numInputs) == 12);
static_assert(offsetof(ProcessData, numOutputs) == 16);
static_assert(offsetof(ProcessData, inputs) == 24);
static_assert(offsetof(ProcessData, outputs) == 32);
static_assert(offsetof(ProcessData, inputParameterChanges) == 40);
static_assert(offsetof(ProcessData, outputParameterChanges) == 48);
static_assert(offsetof(ProcessData, inputEvents) == 56);
static_assert(offsetof(ProcessData, outputEvents) == 64);
static_assert(offsetof(ProcessData, processContext) == 72);

#pragma pack(pop)

// The processing side of a plug-in: buses, activation and state.
class IComponent : public IPluginBase {
public:
    static constexpr InterfaceId kIid = makeId(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);

    virtual tresult VST3_API getControllerClassId(TUID classId) = 0;  // slot 5 (out)
    virtual tresult VST3_API setIoMode(IoMode mode) = 0;              // slot 6
    virtual int32 VST3_API getBusCount(MediaType type, BusDirection dir) = 0;  // slot 7
    virtual tresult VST3_API getBusInfo(MediaType type, BusDirection dir, int32 index,
                                        BusInfo* bus) = 0;                               // slot 8
    virtual tresult VST3_API getRoutingInfo(RoutingInfo* inInfo, RoutingInfo* outInfo) = 0;  // slot 9
    virtual tresult VST3_API activateBus(MediaType type, BusDirection dir, int32 index,
                                         TBool state) = 0;  // slot 10
    virtual tresult VST3_API setActive(TBool state) = 0;      // slot 11
    virtual tresult VST3_API setState(IBStream* state) = 0;   // slot 12
    virtual tresult VST3_API getState(IBStream* state) = 0;   // slot 13

protected:
    ~IComponent() = default;
};

// Derives from FUnknown, not IComponent: an object offering both has two vtable pointers.
class IAudioProcessor : public FUnknown {
public:
    static constexpr InterfaceId kIid = makeId(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);

    virtual tresult VST3_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                SpeakerArrangement* outputs, int32 numOuts) = 0;  // slot 3
    virtual tresult VST3_API getBusArrangement(BusDirection dir, int32 index,
                                               SpeakerArrangement* arr) = 0;  // slot 4 (out)
    virtual tresult VST3_API canProcessSampleSize(int32 symbolicSampleSize) = 0;  // slot 5
    virtual uint32 VST3_API getLatencySamples() = 0;                             // slot 6
    virtual tresult VST3_API setupProcessing(ProcessSetup* setup) = 0;            // slot 7
    virtual tresult VST3_API setProcessing(TBool state) = 0;                      // slot 8
    virtual tresult VST3_API process(ProcessData* data) = 0;                      // slot 9
    virtual uint32 VST3_API getTailSamples() = 0;                                 // slot 10

protected:
    ~IAudioProcessor() = default;
};

// Tells the host which ProcessContext fields to fill; without it a host may send none.
class IProcessContextRequirements : public FUnknown {
public:
    static constexpr InterfaceId kIid = makeId(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);

    static constexpr uint32 kNeedSystemTime = 1u << 0;
    static constexpr uint32 kNeedContinousTimeSamples = 1u << 1;
    static constexpr uint32 kNeedProjectTimeMusic = 1u << 2;
    static constexpr uint32 kNeedBarPositionMusic = 1u << 3;
    static constexpr uint32 kNeedCycleMusic = 1u << 4;
    static constexpr uint32 kNeedSamplesToNextClock = 1u << 5;
    static constexpr uint32 kNeedTempo = 1u << 6;
    static constexpr uint32 kNeedTimeSignature = 1u << 7;
    static constexpr uint32 kNeedChord = 1u << 8;
    static constexpr uint32 kNeedFrameRate = 1u << 9;
    static constexpr uint32 kNeedTransportState = 1u << 10;  // playing, cycle active, recording

    virtual uint32 VST3_API getProcessContextRequirements() = 0;  // slot 3

protected:
    ~IProcessContextRequirements() = default;
};

}  // namespace vst3
