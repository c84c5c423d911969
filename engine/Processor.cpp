/*
 * Connects the ducking engine to a VST3 host. The host calls initialize, setupProcessing,
 * setActive and setProcessing in that order before it sends audio, and process checks a block,
 * adopts a newly loaded state, copies the inputs to scratch buffers and renders piece by piece
 * between parameter changes. State crosses threads through two snapshot slots: setState fills the
 * pending one, process fills the published one, and getState picks the newer by generation number.
 * The mutex is shared by getState and setState; process does not take it.
 */
#include "engine/Processor.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>
#include <utility>

#include "module/ClassIds.h"
#include "parameters/ValueConversion.h"
#include "scope/ScopeMessages.h"
#include "state/ProcessorState.h"

namespace nimbelmodule {

using namespace vst3;
namespace lab = zavo::nimbellab;
namespace compat = zavo::nimbelcompat;

namespace {

constexpr int32 kMainBusIndex = 0;
constexpr int32 kKeyBusIndex = 1;
constexpr double kMinSampleRate = 8000.0;
constexpr double kMaxSampleRate = 384000.0;

// getState runs on the host's thread, which may wait: a save must not fail just because the
// audio thread was publishing at that instant. It keeps reading (yielding, then napping, so a
// writer preempted mid-write can finish) for up to a quarter of a second by the clock: a nap
// may be far shorter than asked (under Wine a 50 us nap only yields), so counting rounds
// would give up early on a busy machine.
bool readSnapshotForHost(const lab::ValueSnapshotSlot& slot, lab::ValueSnapshot& out) {
    using Clock = std::chrono::steady_clock;
    constexpr int kYieldingRounds = 64;
    const Clock::time_point giveUp = Clock::now() + std::chrono::milliseconds(250);
    // The read is tried before the clock is checked, so even a late first round gets one attempt.
    for (int round = 0;; ++round) {
        if (lab::readSnapshot(slot, out)) return true;
        if (Clock::now() >= giveUp) return false;
        if (round < kYieldingRounds)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

// ASCII name widened to UTF-16, at most 127 units, terminated.
void copyBusName(String128 destination, const char* name) {
    int i = 0;
    for (; i < 127 && name[i] != '\0'; ++i) destination[i] = static_cast<char16>(name[i]);
    destination[i] = 0;
}

// An arrangement other than mono or stereo counts as 0 channels, which for the key means that it
// has no signal.
int32 channelCountOf(SpeakerArrangement arrangement) {
    if (arrangement == SpeakerArr::kStereo) return 2;
    if (arrangement == SpeakerArr::kMono) return 1;
    return 0;
}

SpeakerArrangement arrangementOf(int32 channelCount) {
    if (channelCount == 2) return SpeakerArr::kStereo;
    if (channelCount == 1) return SpeakerArr::kMono;
    return SpeakerArr::kEmpty;
}

bool hasChannels(const AudioBusBuffers& bus, int32 channelCount) {
    return bus.numChannels == channelCount && bus.channelBuffers32 != nullptr;
}

// Reads channelBuffers32 without a test, so hasChannels must have accepted the bus first.
bool allChannelsPresent(const AudioBusBuffers& bus, int32 channelCount) {
    for (int32 c = 0; c < channelCount; ++c) {
        if (bus.channelBuffers32[c] == nullptr) return false;
    }
    return true;
}

lab::TransportSnapshot readTransport(const ProcessContext* context) {
    lab::TransportSnapshot transport;
    // Without a context the block runs on the default transport values.
    if (context == nullptr) return transport;
    const uint32 state = context->state;
    transport.playing = (state & ProcessContext::kPlaying) != 0;
    transport.tempoValid = (state & ProcessContext::kTempoValid) != 0;
    transport.musicalPositionValid = (state & ProcessContext::kProjectTimeMusicValid) != 0;
    transport.barPositionValid = (state & ProcessContext::kBarPositionValid) != 0;
    // The tempo and positions are copied even when the host marks them invalid; the flags above
    // tell the reader whether to use them.
    transport.tempo = context->tempo;
    transport.musicalPosition = context->projectTimeMusic;
    transport.barStart = context->barPositionMusic;
    // The time signature has no validity flag of its own here: unless the host vouches for it, the
    // defaults stay in place.
    if ((state & ProcessContext::kTimeSigValid) != 0) {
        transport.timeSignatureNumerator = context->timeSigNumerator;
        transport.timeSignatureDenominator = context->timeSigDenominator;
    }
    return transport;
}

}  // namespace

// The plain values are built from the member currentValues_, so it has to be declared before
// currentPlain_ in the class.
Processor::Processor() : currentValues_(lab::defaultParameterValues()), currentPlain_(lab::allToPlain(currentValues_)) {}

Processor::~Processor() { dropConnections(); }

// --- FUnknown ------------------------------------------------------------------------

tresult Processor::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    // Several base interfaces lead to FUnknown, so a request for it is answered through IComponent
    // every time. Hosts compare FUnknown pointers to tell whether two interfaces belong to one
    // object.
    if (sameId(iid, IComponent::kIid) || sameId(iid, IPluginBase::kIid) || sameId(iid, FUnknown::kIid)) {
        *obj = static_cast<IComponent*>(this);
    } else if (sameId(iid, IAudioProcessor::kIid)) {
        *obj = static_cast<IAudioProcessor*>(this);
    } else if (sameId(iid, IProcessContextRequirements::kIid)) {
        *obj = static_cast<IProcessContextRequirements*>(this);
    } else if (sameId(iid, IConnectionPoint::kIid)) {
        *obj = static_cast<IConnectionPoint*>(this);
    } else if (sameId(iid, zavo::foundation::ILabScope::kIid)) {
        *obj = static_cast<zavo::foundation::ILabScope*>(this);
    } else {
        return kNoInterface;
    }
    // The caller owns the returned pointer and must balance this with a release.
    addRef();
    return kResultOk;
}

// fetch_add returns the count before the increment, hence the + 1.
uint32 Processor::addRef() { return referenceCount_.fetch_add(1) + 1; }

uint32 Processor::release() {
    // The count is held in a local because the members are gone once the object has deleted
    // itself.
    const uint32 remaining = referenceCount_.fetch_sub(1) - 1;
    if (remaining == 0) delete this;
    return remaining;
}

// --- IPluginBase -------------------------------------------------------------------

tresult Processor::initialize(FUnknown* context) {
    // A second call is refused until terminate has run.
    if (initialized_ || context == nullptr) return kInvalidArgument;
    initialized_ = true;
    dropConnections();
    void* host = nullptr;
    // The host interface is optional: if the query fails, hostApplication_ stays null and
    // initialization still succeeds. On success the query hands over a reference, which
    // dropConnections gives back.
    if (context->queryInterface(IHostApplication::kIid.bytes, &host) == kResultOk && host != nullptr) {
        hostApplication_ = static_cast<IHostApplication*>(host);
    }
    return kResultOk;
}

tresult Processor::terminate() {
    // The host has to stop processing and deactivate first; otherwise nothing is released.
    if (active_ || processing_) return kResultFalse;
    dropConnections();
    initialized_ = false;
    return kResultOk;
}

void Processor::dropConnections() {
    // The member is cleared before release is called, so a call that comes back into this object
    // meanwhile finds no peer. The null tests let initialize, terminate and the destructor each
    // run this.
    if (peer_ != nullptr) std::exchange(peer_, nullptr)->release();
    if (hostApplication_ != nullptr) std::exchange(hostApplication_, nullptr)->release();
}

// --- IComponent: buses and activation -------------------------------------------------

tresult Processor::getControllerClassId(TUID classId) {
    if (classId == nullptr) return kInvalidArgument;
    copyId(kControllerClassId, classId);
    return kResultOk;
}

tresult Processor::setIoMode(IoMode mode) {
    return mode >= kSimple && mode <= kOfflineProcessing ? kResultOk : kInvalidArgument;
}

int32 Processor::getBusCount(MediaType type, BusDirection dir) {
    // Event buses do not exist here: the plug-in reports two audio inputs, the program and the
    // key, and one audio output.
    if (type != kAudio) return 0;
    if (dir == kInput) return 2;
    if (dir == kOutput) return 1;
    return 0;
}

bool Processor::isKnownBus(MediaType type, BusDirection dir, int32 index) const {
    if (type != kAudio) return false;
    if (dir == kInput) return index == kMainBusIndex || index == kKeyBusIndex;
    return dir == kOutput && index == kMainBusIndex;
}

int32 Processor::busChannelCount(BusDirection dir, int32 index) const {
    // The output shares its count with the main input, as setBusArrangements accepts only equal
    // arrangements for them.
    return dir == kInput && index == kKeyBusIndex ? keyChannelCount_ : mainChannelCount_;
}

tresult Processor::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo* bus) {
    if (bus == nullptr || !isKnownBus(type, dir, index)) return kInvalidArgument;
    // Clearing the whole record also zeroes the part of the name that copyBusName leaves
    // unwritten.
    std::memset(bus, 0, sizeof *bus);
    const bool isKey = dir == kInput && index == kKeyBusIndex;
    bus->mediaType = kAudio;
    bus->direction = dir;
    // The key bus is still listed when its arrangement is empty, then with 0 channels.
    bus->channelCount = busChannelCount(dir, index);
    copyBusName(bus->name, isKey ? "Kick Key" : dir == kInput ? "Input" : "Output");
    bus->busType = isKey ? kAux : kMain;
    bus->flags = BusInfo::kDefaultActive;
    return kResultOk;
}

tresult Processor::getRoutingInfo(RoutingInfo*, RoutingInfo*) { return kNotImplemented; }

tresult Processor::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) {
    if (!isKnownBus(type, dir, index)) return kInvalidArgument;
    const bool on = state != 0;
    // These flags only record the host's choice; validateBuffers reads them at the start of the
    // next block with samples.
    if (dir == kOutput) {
        mainOutputBusActive_ = on;
    } else if (index == kKeyBusIndex) {
        keyBusActive_ = on;
    } else {
        mainInputBusActive_ = on;
    }
    return kResultOk;
}

bool Processor::allocateScratch() {
    try {
        // The new buffers are filled on the side and swapped in as the last step, so a failed
        // allocation leaves the old scratch buffers as they were.
        std::array<std::vector<float>, kScratchCount> fresh;
        // The buffers are sized once for the largest block. process refuses anything longer, and
        // setupProcessing cannot change the limit while the processor is active.
        for (auto& buffer : fresh) buffer.assign(static_cast<std::size_t>(maxBlockSize_), 0.0f);
        if (!automation_.reserve(maxBlockSize_)) return false;
        scratch_.swap(fresh);
        return true;
    } catch (...) {
        // Running out of memory becomes a false result, since an exception must not reach the
        // host.
        return false;
    }
}

tresult Processor::setActive(TBool state) {
    if (!initialized_ || !setUp_) return kNotInitialized;
    // Activation cannot change while processing is on, so the scratch buffers are never replaced
    // under a running process loop.
    if (processing_) return kResultFalse;
    // Memory is allocated and the engine prepared only on the step from inactive to active;
    // activating again has no effect, and deactivating keeps the buffers.
    if (state != 0 && !active_) {
        if (!allocateScratch()) return kOutOfMemory;
        engine_.prepare(sampleRate_);
        scopeRing_.resetScope(sampleRate_);
    }
    active_ = state != 0;
    return kResultOk;
}

// --- IAudioProcessor: set-up --------------------------------------------------------

tresult Processor::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                      int32 numOuts) {
    if (active_) return kResultFalse;
    if (inputs == nullptr || outputs == nullptr || numIns != 2 || numOuts != 1) return kResultFalse;
    const SpeakerArrangement main = inputs[kMainBusIndex];
    // The main input and output must both be mono or both stereo, because process applies the gain
    // channel by channel without any mixing.
    if (main != outputs[kMainBusIndex] || (main != SpeakerArr::kStereo && main != SpeakerArr::kMono)) return kResultFalse;
    // The key may differ from the program: a stereo program with a mono key is accepted, and so is
    // an empty key bus.
    const SpeakerArrangement key = inputs[kKeyBusIndex];
    if (key != SpeakerArr::kEmpty && key != SpeakerArr::kMono && key != SpeakerArr::kStereo) return kResultFalse;
    // Both counts are stored after every check has passed, so a refused proposal keeps the
    // previous arrangement.
    mainChannelCount_ = channelCountOf(main);
    keyChannelCount_ = channelCountOf(key);
    return kResultOk;
}

tresult Processor::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement* arr) {
    if (arr == nullptr || !isKnownBus(kAudio, dir, index)) return kInvalidArgument;
    *arr = arrangementOf(busChannelCount(dir, index));
    return kResultOk;
}

tresult Processor::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

uint32 Processor::getLatencySamples() { return 0; }

uint32 Processor::getTailSamples() { return 0; }

tresult Processor::setupProcessing(ProcessSetup* setup) {
    // Refusing changes while active keeps the sample rate and block size in step with the prepared
    // engine and the scratch buffers.
    if (setup == nullptr || active_) return kInvalidArgument;
    if (setup->symbolicSampleSize != kSample32) return kInvalidArgument;
    if (setup->maxSamplesPerBlock < 1 || setup->maxSamplesPerBlock > kMaxBlockSize) return kInvalidArgument;
    const double rate = setup->sampleRate;
    // NaN needs its own test, as it would slip through both range comparisons.
    if (!std::isfinite(rate) || rate < kMinSampleRate || rate > kMaxSampleRate) return kInvalidArgument;
    if (setup->processMode < 0 || setup->processMode > kOffline) return kInvalidArgument;
    // The new rate reaches the engine at the next activation, when setActive calls prepare.
    sampleRate_ = rate;
    maxBlockSize_ = setup->maxSamplesPerBlock;
    setUp_ = true;
    return kResultOk;
}

tresult Processor::setProcessing(TBool state) {
    const bool on = state != 0;
    if (on && !active_) return kNotInitialized;
    // Both starting and stopping clear the engine and the scope, so no old envelope or history
    // carries over; repeating the current state clears nothing.
    if (on != processing_) {
        engine_.reset();
        scopeRing_.clearScope();
    }
    processing_ = on;
    return kResultOk;
}

uint32 Processor::getProcessContextRequirements() { return kProcessContextRequirements; }

// --- IAudioProcessor: the process loop ------------------------------------------------

tresult Processor::process(ProcessData* data) {
    if (data == nullptr) return kInvalidArgument;
    // A block of 0 samples is valid: hosts use it to deliver parameter changes without audio. It
    // skips the activity and buffer checks but still applies automation and a pending state.
    const int32 sampleCount = data->numSamples;
    if (data->symbolicSampleSize != kSample32 || sampleCount < 0 || sampleCount > maxBlockSize_) return kInvalidArgument;

    BlockRouting routing;
    if (sampleCount > 0) {
        if (!active_ || !processing_) return kNotInitialized;
        if (const tresult result = validateBuffers(*data, routing); result != kResultOk) return result;
    }
    // Everything above and the automation check refuse a block before anything changes.
    if (const tresult result = automation_.collect(data->inputParameterChanges, sampleCount); result != kResultOk) {
        return result;
    }
    // The loaded state goes in before the automation, so parameter changes in this block land on
    // top of it and are not overwritten.
    adoptPendingState();
    const lab::TransportSnapshot transport = readTransport(data->processContext);
    // The inputs are copied before any output is written, because a host may pass the same buffers
    // for both.
    if (sampleCount > 0) fillScratch(*data, routing, sampleCount);
    renderBlock(routing, transport, sampleCount);
    // The published record only changes with the values, so an unchanged one is not rewritten.
    if (unpublished_ || recomputeEverything_) {
        // Publishing the applied generation along with the values lets getState see whether its
        // pending state has been taken over.
        lab::writeSnapshot(publishedState_, currentValues_, 0, appliedGeneration_);
        unpublished_ = false;
    }
    // The flags are cleared so that the host reads the output as sound even if it had marked the
    // buffers silent.
    if (sampleCount > 0 && routing.mainOutputActive) data->outputs[kMainBusIndex].silenceFlags = 0;
    return kResultOk;
}

tresult Processor::validateBuffers(const ProcessData& data, BlockRouting& routing) const {
    routing.mainInputActive = mainInputBusActive_;
    routing.mainOutputActive = mainOutputBusActive_;
    // An active key bus with an empty arrangement counts as unused, so no buffers are demanded for
    // it.
    routing.keyInUse = keyBusActive_ && keyChannelCount_ > 0;
    if (routing.mainInputActive) {
        // One input bus is enough here; the key check below asks for exactly two when the key is
        // in use.
        if (data.numInputs < 1 || data.numInputs > 2 || data.inputs == nullptr) return kInvalidArgument;
        const AudioBusBuffers& input = data.inputs[kMainBusIndex];
        if (!hasChannels(input, mainChannelCount_) || !allChannelsPresent(input, mainChannelCount_)) return kInvalidArgument;
    }
    if (routing.keyInUse) {
        if (data.numInputs != 2 || data.inputs == nullptr) return kInvalidArgument;
        const AudioBusBuffers& key = data.inputs[kKeyBusIndex];
        if (!hasChannels(key, keyChannelCount_) || !allChannelsPresent(key, keyChannelCount_)) return kInvalidArgument;
    }
    if (routing.mainOutputActive) {
        if (data.numOutputs != 1 || data.outputs == nullptr) return kInvalidArgument;
        const AudioBusBuffers& output = data.outputs[kMainBusIndex];
        if (!hasChannels(output, mainChannelCount_) || !allChannelsPresent(output, mainChannelCount_)) {
            return kInvalidArgument;
        }
        // The pointer is set only for an active output, so applyGains must test mainOutputActive
        // before using it.
        routing.outputChannels = output.channelBuffers32;
    }
    return kResultOk;
}

void Processor::adoptPendingState() {
    // Most blocks have no new state: its generation alone says so, without copying the values.
    if (pendingState_.generation.load() <= appliedGeneration_ && !recomputeEverything_) return;
    // The values are copied to a local first, so a read that collides with a write leaves the
    // current values untouched.
    lab::ValueSnapshot pending;
    if (!lab::readSnapshot(pendingState_, pending)) return;  // met a write: the next block tries again
    // The generation is tested again on the copy, as the first test looked at the slot before it
    // was read.
    if (pending.generation <= appliedGeneration_) return;
    currentValues_ = pending.values;
    appliedGeneration_ = pending.generation;
    // All parameters are marked because any of them may differ in the new state; the next rendered
    // piece converts them.
    unconverted_ = kEveryParameter;
    unpublished_ = true;
}

// Plain values are converted only for the parameters that changed since the last piece.
void Processor::convertChangedValues() {
    if (recomputeEverything_) {
        currentPlain_ = lab::allToPlain(currentValues_);
        engine_.forgetSettings();
    } else {
        // Each round takes the lowest set bit and clears it: a mask of binary 10100 converts
        // parameter 2, then parameter 4, and ends.
        for (ParameterChangeMask mask = unconverted_; mask != 0; mask &= mask - 1) {
            const int index = std::countr_zero(mask);
            currentPlain_[static_cast<std::size_t>(index)] = lab::toPlain(index, currentValues_[static_cast<std::size_t>(index)]);
        }
    }
    // Changes gather in the mask until a piece is rendered, so those from a block without samples
    // are converted in a later block.
    unconverted_ = 0;
}

namespace {
// A NaN or infinite program sample would pass through the gain multiplication and reach
// the host's mix bus; it becomes silence instead. Tested on the exponent bits so the loop
// stays branch-free and vectorises.
void copyFiniteSamples(const float* source, float* destination, int32 count) {
    for (int32 i = 0; i < count; ++i) {
        std::uint32_t bits;
        // memcpy reads the bits without breaking the aliasing rules that a pointer cast would
        // violate.
        std::memcpy(&bits, &source[i], sizeof bits);
        destination[i] = (bits & 0x7F800000u) == 0x7F800000u ? 0.0f : source[i];
    }
}
}  // namespace

void Processor::fillScratch(const ProcessData& data, const BlockRouting& routing, int32 sampleCount) {
    const std::size_t bytes = static_cast<std::size_t>(sampleCount) * sizeof(float);
    for (int32 c = 0; c < mainChannelCount_; ++c) {
        float* destination = scratch_[kScratchMain1 + c].data();
        if (routing.mainInputActive) {
            // Later steps index the scratch buffers by channel, so the main buffers must follow
            // each other from kScratchMain1 on.
            copyFiniteSamples(data.inputs[kMainBusIndex].channelBuffers32[c], destination, sampleCount);
        } else {
            // A bus that is switched off is replaced by silence, since its host buffers were not
            // checked and must not be read.
            std::memset(destination, 0, bytes);
        }
    }
    // A mono key leaves the second key channel silent; an unused key bus gives a silent key.
    for (int32 j = 0; j < 2; ++j) {
        float* destination = scratch_[kScratchKey1 + j].data();
        if (routing.keyInUse && j < keyChannelCount_) {
            // Key samples are copied as they come, without the test for finite values that the
            // program samples get.
            std::memcpy(destination, data.inputs[kKeyBusIndex].channelBuffers32[j], bytes);
        } else {
            std::memset(destination, 0, bytes);
        }
    }
}

void Processor::renderBlock(const BlockRouting& routing, const lab::TransportSnapshot& transport, int32 sampleCount) {
    int32 start = 0;
    int32 offset = 0;
    // Splits the block at the parameter changes. With changes at 0 and 100 in a block of 256
    // samples, the first is applied at once, samples 0 to 99 use it, and samples 100 to 255 use
    // the second. This relies on nextOffset giving the offsets in rising order.
    while (automation_.nextOffset(offset)) {
        // The samples before the change are rendered first, while the old values still hold; a
        // change at the piece's own start has none.
        if (offset > start) renderPiece(routing, transport, start, offset);
        automation_.applyAt(offset, currentValues_, unconverted_);
        unpublished_ = true;
        start = offset;
    }
    // Renders what follows the last change, or the whole block if there was none. With 0 samples
    // nothing is rendered, but the changes have been applied.
    if (sampleCount > start) renderPiece(routing, transport, start, sampleCount);
}

void Processor::renderPiece(const BlockRouting& routing, const lab::TransportSnapshot& transport, int32 begin, int32 end) {
    // The conversion must come before updateSegment, which reads the plain values. They then stay
    // fixed for the whole piece.
    convertChangedValues();
    engine_.updateSegment(currentPlain_, transport);
    std::array<float, lab::DuckEngine::kMaxRun> gains;
    std::array<float, lab::DuckEngine::kMaxRun> levels;
    // Pieces are cut into runs that fit the stack arrays, the last one being whatever remains.
    // Offsets count from the start of the block, which is also where the scratch buffers begin.
    for (int32 runStart = begin; runStart < end; runStart += lab::DuckEngine::kMaxRun) {
        const int32 count = std::min(end - runStart, lab::DuckEngine::kMaxRun);
        engine_.processRun(scratch_[kScratchKey1].data() + runStart, scratch_[kScratchKey2].data() + runStart, runStart,
                           count, gains.data(), levels.data());
        applyGains(routing, runStart, count, gains.data(), levels.data());
    }
}

// Every program channel gets the same gain; then the run goes to the scope capture.
void Processor::applyGains(const BlockRouting& routing, int32 runStart, int32 count, const float* gains,
                           const float* levels) {
    // For a mono program the last channel is also the first, so both paths below compute the same
    // samples and write them to the same buffer twice.
    const int32 lastChannel = mainChannelCount_ - 1;
    const float* inputFirst = scratch_[kScratchMain1].data() + runStart;
    const float* inputLast = scratch_[kScratchMain1 + lastChannel].data() + runStart;
    // The result is built in local arrays so that the scope gets the ducked signal even when the
    // output bus is off and no host buffer exists.
    std::array<float, lab::DuckEngine::kMaxRun> outputFirst;
    std::array<float, lab::DuckEngine::kMaxRun> outputLast;
    for (int32 i = 0; i < count; ++i) {
        const float gain = gains[i];
        outputFirst[i] = gain != 1.0f ? inputFirst[i] * gain : inputFirst[i];
        outputLast[i] = gain != 1.0f ? inputLast[i] * gain : inputLast[i];
    }
    if (routing.mainOutputActive) {
        std::memcpy(routing.outputChannels[0] + runStart, outputFirst.data(), static_cast<std::size_t>(count) * sizeof(float));
        std::memcpy(routing.outputChannels[lastChannel] + runStart, outputLast.data(),
                    static_cast<std::size_t>(count) * sizeof(float));
    }
    // The order of the pointers matters: both key channels, the levels, the program before and
    // after the gain, then the gains.
    scopeRing_.pushScopeRun({scratch_[kScratchKey1].data() + runStart, scratch_[kScratchKey2].data() + runStart, levels,
                             inputFirst, inputLast, outputFirst.data(), outputLast.data(), gains},
                            count);
}

// --- IComponent: state ----------------------------------------------------------------

tresult Processor::getState(IBStream* stream) {
    if (stream == nullptr) return kResultFalse;
    try {
        // setState changes the legacy blob and the pending values under this lock, so a save
        // cannot pair the blob of one state with the values of another.
        std::lock_guard lock(stateMutex_);
        lab::ValueSnapshot pending;
        lab::ValueSnapshot published;
        // If either slot stays unreadable until the time limit, the save fails and nothing is
        // written to the stream.
        if (!readSnapshotForHost(pendingState_, pending) || !readSnapshotForHost(publishedState_, published))
            return kResultFalse;
        // A state the host has set but the audio thread has not adopted yet wins.
        const lab::ParameterValues& values =
            pending.generation > published.appliedGeneration ? pending.values : published.values;
        // A blob kept from the last loaded state means that the save uses the blob form again,
        // with the values chosen above.
        if (!legacyBlob_.empty()) {
            std::vector<std::uint8_t> chunk;
            // The chunk is built in memory before the first write, so an encoding error leaves the
            // stream untouched.
            if (!compat::encodeBlobChunk(values, legacyBlob_, chunk)) return kResultFalse;
            return compat::writeFully(stream, chunk.data(), chunk.size()) ? kResultOk : kResultFalse;
        }
        compat::ParameterChunk chunk{};
        if (!compat::encodeParameterChunk(values, chunk)) return kResultFalse;
        return compat::writeFully(stream, chunk.data(), chunk.size()) ? kResultOk : kResultFalse;
    } catch (...) {
        // Exceptions from the lock or an allocation end here, as they must not cross the plug-in
        // interface.
        return kResultFalse;
    }
}

tresult Processor::setState(IBStream* stream) {
    try {
        std::vector<std::uint8_t> bytes;
        compat::StateImage image;
        // Decoding happens before the lock: a slow or failing stream never holds up getState.
        if (!compat::readStateStream(stream, bytes) || !compat::decodeProcessorState(bytes.data(), bytes.size(), image)) {
            return kResultFalse;
        }
        std::lock_guard lock(stateMutex_);
        // The swap cannot fail and moves the old blob into image. As image outlives the lock, the
        // old memory is freed after the mutex is released.
        legacyBlob_.swap(image.legacyBlob);
        // The number rises with every load, which is how adoptPendingState recognizes new values.
        // If two states arrive before the next block, the second overwrites the first in the slot
        // and is the one adopted.
        ++stateGeneration_;
        lab::writeSnapshot(pendingState_, image.values, stateGeneration_, 0);
        return kResultOk;
    } catch (...) {
        return kResultFalse;
    }
}

// --- IConnectionPoint and ILabScope -------------------------------------------------

tresult Processor::connect(IConnectionPoint* other) {
    // There is room for one peer, and a new one is refused until the old one is disconnected.
    // Connecting to itself is refused too, as the object would then hold a reference to itself.
    if (other == nullptr || other == static_cast<IConnectionPoint*>(this) || peer_ != nullptr) return kInvalidArgument;
    // This reference keeps the peer alive until disconnect or dropConnections gives it back.
    other->addRef();
    peer_ = other;
    return kResultOk;
}

tresult Processor::disconnect(IConnectionPoint* other) {
    // The test for null comes first, because without a peer a null argument would match peer_ and
    // release would be called on nothing.
    if (other == nullptr || other != peer_) return kInvalidArgument;
    std::exchange(peer_, nullptr)->release();
    return kResultOk;
}

tresult Processor::notify(IMessage* message) {
    // The host application and the peer are passed as they stand, and either is null if the host
    // has not supplied it.
    return zavo::nimbelscope::answerScopeRequest(message, scopeRing_, sampleRate_, hostApplication_, peer_);
}

tresult Processor::readScopeHistory(zavo::nimbelscope::ScopeSnapshot* destination) {
    return zavo::nimbelscope::readScopeHistory(scopeRing_, destination);
}

}  // namespace nimbelmodule
