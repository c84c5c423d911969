/*
 * Moves the scope history from the processor to the controller as a checked binary payload inside
 * host messages. requestScopeSnapshot sends a request, answerScopeRequest encodes the ring's
 * snapshot into a reply, and acceptScopeReply decodes that reply into the ScopeStore, from which
 * requestScopeSnapshot copies its result. On a direct connection these steps nest inside one
 * notify call, so no lock may be held across notify. The encoder and the decoder must keep the
 * same field order and sizes, because the payload carries no field names.
 */
#include "scope/ScopeMessages.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace zavo::nimbelscope {

namespace {

// Four characters without a terminator, since bytes() and matches() take exactly char[4]; a string
// literal would have five and not compile.
constexpr char kScopePayloadTag[4] = {'Z', 'S', 'V', '1'};

// Holds one reference to a host object for the length of a scope, so an object that a
// call replaces or disconnects stays alive until the call has returned.
template <typename Interface>
class HeldReference {
public:
    // For a pointer that already carries a reference for the caller, such as the result of
    // createHostMessage; using retain there would leak one reference.
    static HeldReference adopt(Interface* object) { return HeldReference(object); }
    // For borrowed pointers such as host and peer. Null is allowed and gives an empty holder,
    // which callers test before use.
    static HeldReference retain(Interface* object) {
        if (object != nullptr) object->addRef();
        return HeldReference(object);
    }
    ~HeldReference() {
        if (object_ != nullptr) object_->release();
    }
    // A copy would release the same reference twice. The factories can still return by value
    // because the result is constructed in place.
    HeldReference(const HeldReference&) = delete;
    HeldReference& operator=(const HeldReference&) = delete;

    Interface* operator->() const { return object_; }
    Interface* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    explicit HeldReference(Interface* object) : object_(object) {}
    Interface* object_;
};

// Message IDs come from the host; comparing at most the expected length plus its
// terminator never reads past the end of a shorter ID.
template <std::size_t N>
bool isMessageId(const char* id, const char (&expected)[N]) {
    // N includes the terminator, so an ID that merely starts with the expected text fails: for the
    // 28-character request ID, 29 characters are compared, and a trailing "0" differs from the
    // terminator.
    return id != nullptr && std::strncmp(id, expected, N) == 0;
}

bool isUsableSampleRate(float sampleRate) {
    return std::isfinite(sampleRate) && sampleRate >= kMinScopeSampleRate &&
           sampleRate <= kMaxScopeSampleRate;
}

// The processor keeps its rate as a double; one outside the float range must not be
// converted, so it becomes NaN, which the encoder refuses.
float payloadSampleRate(double sampleRate) {
    // The negated form also catches NaN, for which both comparisons are false; testing for below
    // or above the limits would let it through.
    if (!(sampleRate >= kMinScopeSampleRate && sampleRate <= kMaxScopeSampleRate)) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    return static_cast<float>(sampleRate);
}

// Does no bounds checking, so the caller must ensure the buffer is large enough. Bytes are
// produced by shifting, which makes the result independent of the machine's byte order.
class LittleEndianWriter {
public:
    explicit LittleEndianWriter(std::uint8_t* out) : out_(out) {}
    void bytes(const char (&text)[4]) {
        std::memcpy(out_, text, 4);
        out_ += 4;
    }
    void u32(std::uint32_t value) { unsigned_(value, 4); }
    void u64(std::uint64_t value) { unsigned_(value, 8); }
    void f32(float value) { u32(std::bit_cast<std::uint32_t>(value)); }

private:
    void unsigned_(std::uint64_t value, int size) {
        // Lowest byte first: a record count of 512 (0x200) is written as 00 02 00 00.
        for (int i = 0; i < size; ++i) *out_++ = static_cast<std::uint8_t>(value >> (8 * i));
    }
    std::uint8_t* out_;
};

// Reads from a buffer whose length the caller has already checked.
class LittleEndianReader {
public:
    explicit LittleEndianReader(const std::uint8_t* in) : in_(in) {}
    bool matches(const char (&text)[4]) {
        const bool same = std::memcmp(in_, text, 4) == 0;
        // Advances even on a mismatch, so the position after the call doesn't depend on the
        // result.
        in_ += 4;
        return same;
    }
    std::uint32_t u32() { return static_cast<std::uint32_t>(unsigned_(4)); }
    std::uint64_t u64() { return unsigned_(8); }
    float f32() { return std::bit_cast<float>(u32()); }

private:
    std::uint64_t unsigned_(int size) {
        std::uint64_t value = 0;
        // The cast comes before the shift because a byte would otherwise be promoted to int, and
        // shifting that by 32 or more is undefined.
        for (int i = 0; i < size; ++i) value |= static_cast<std::uint64_t>(*in_++) << (8 * i);
        return value;
    }
    const std::uint8_t* in_;
};

// The two counters take 16 of the 52 bytes in a wire record, so valuesOf must yield nine floats;
// another number would make scopePayloadSize wrong.
void writeRecord(LittleEndianWriter& writer, const ScopeRecord& record) {
    for (const float value : valuesOf(record)) writer.f32(value);
    writer.u64(record.recordIndex);
    writer.u64(record.sampleCount);
}

ScopeRecord readRecord(LittleEndianReader& reader) {
    ScopeValues values{};
    // Values are taken in wire order, so setValues must assign them in the same order in which
    // valuesOf lists them for writeRecord.
    for (float& value : values) value = reader.f32();
    ScopeRecord record;
    setValues(record, values);
    record.recordIndex = reader.u64();
    record.sampleCount = reader.u64();
    return record;
}

// What every record must satisfy on its own: finite values in their ranges and non-zero
// counters. The editor draws these values without further checks.
bool isPlausibleRecord(const ScopeRecord& record) {
    for (const float value : valuesOf(record)) {
        // The range tests alone would accept some infinities, for example an outputMax of positive
        // infinity above a finite outputMin.
        if (!std::isfinite(value)) return false;
    }
    return record.recordIndex != 0 && record.sampleCount != 0 && record.keyMin <= record.keyMax &&
           record.inputMin <= record.inputMax && record.outputMin <= record.outputMax &&
           record.keyLevel >= 0.0f && record.gainMin >= 0.0f && record.gainMin <= record.gainMax &&
           record.gainMax <= 1.0f;
}

// Consecutive records are consecutive bins of one history.
bool follows(const ScopeRecord& previous, const ScopeRecord& next) {
    // Indexes 7 and 8 may be neighbours, while 7 and 9 are refused as a gap; an equal or falling
    // sampleCount is refused too.
    return next.recordIndex == previous.recordIndex + 1 && next.sampleCount > previous.sampleCount;
}

}  // namespace

std::size_t encodeScopePayload(const ScopeSnapshot& snapshot, float sampleRate,
                               ScopePayload& payload) noexcept {
    // Both checks precede the first write, so a refusal leaves payload as it was. The count limit
    // also keeps the loop inside the records and the buffer, which holds exactly 512 of them.
    if (snapshot.recordCount > kScopeCapacity || !isUsableSampleRate(sampleRate)) return 0;
    LittleEndianWriter writer(payload.data());
    writer.bytes(kScopePayloadTag);
    writer.u32(kScopePayloadVersion);
    writer.u32(snapshot.recordCount);
    writer.f32(sampleRate);
    for (std::uint32_t i = 0; i < snapshot.recordCount; ++i) writeRecord(writer, snapshot.records[i]);
    // Three records give 16 + 3 * 52 = 172 bytes. An empty history still gives 16, so 0 can only
    // mean refusal.
    return scopePayloadSize(snapshot.recordCount);
}

bool decodeScopePayload(const void* data, std::size_t size, ScopeSnapshot& snapshot,
                        float& sampleRate) noexcept {
    if (data == nullptr || size < kScopePayloadHeaderSize) return false;
    LittleEndianReader reader(static_cast<const std::uint8_t*>(data));
    if (!reader.matches(kScopePayloadTag) || reader.u32() != kScopePayloadVersion) return false;
    const std::uint32_t recordCount = reader.u32();
    // The count is limited before it is multiplied, so the size can't wrap. The exact size match
    // is what lets the reader go on without bounds checks: three records need 172 bytes, and 171
    // or 173 are refused.
    if (recordCount > kScopeCapacity || size != scopePayloadSize(recordCount)) return false;
    const float decodedRate = reader.f32();
    if (!isUsableSampleRate(decodedRate)) return false;

    ScopeSnapshot decoded{};
    decoded.recordCount = recordCount;
    for (std::uint32_t i = 0; i < recordCount; ++i) {
        const ScopeRecord record = readRecord(reader);
        if (!isPlausibleRecord(record)) return false;
        // The first record has no predecessor to match, so a history may begin at any non-zero
        // index.
        if (i > 0 && !follows(decoded.records[i - 1], record)) return false;
        decoded.records[i] = record;
    }
    snapshot = decoded;
    sampleRate = decodedRate;
    return true;
}

// Taking the mutex can throw, and an exception leaving a noexcept function would end the process,
// so it is turned into false here.
bool ScopeStore::store(const ScopeSnapshot& snapshot, float sampleRate) noexcept {
    try {
        const std::lock_guard lock(mutex_);
        scopeStore_ = snapshot;
        scopeStoreSampleRate_ = sampleRate;
        scopeStoreValid_.store(true);
        return true;
    } catch (...) {
        return false;
    }
}

// Only the flag changes; the old snapshot stays in memory but can't be copied out until another
// store sets the flag again.
void ScopeStore::invalidate() noexcept { scopeStoreValid_.store(false); }

bool ScopeStore::copyIfValid(ScopeSnapshot& snapshot, float& sampleRate) const noexcept {
    try {
        const std::lock_guard lock(mutex_);
        // Checked under the lock, so a store in progress finishes first and the flag is never seen
        // with half-written data.
        if (!scopeStoreValid_.load()) return false;
        snapshot = scopeStore_;
        sampleRate = scopeStoreSampleRate_;
        return true;
    } catch (...) {
        return false;
    }
}

vst3::IMessage* createHostMessage(vst3::IHostApplication* host, const char* messageId) noexcept {
    if (messageId == nullptr) return nullptr;
    const auto heldHost = HeldReference<vst3::IHostApplication>::retain(host);
    if (!heldHost) return nullptr;
    vst3::TUID classId;
    vst3::TUID interfaceId;
    vst3::copyId(vst3::IMessage::kIid, classId);
    vst3::copyId(vst3::IMessage::kIid, interfaceId);
    // Starts as null so that a host reporting success without supplying an object leads to a null
    // result instead of an indeterminate pointer.
    void* object = nullptr;
    // A host that reports failure keeps whatever it may have put in object.
    if (heldHost->createInstance(classId, interfaceId, &object) != vst3::kResultOk) return nullptr;
    auto* message = static_cast<vst3::IMessage*>(object);
    if (message != nullptr) message->setMessageID(messageId);
    return message;
}

vst3::tresult answerScopeRequest(vst3::IMessage* request, const ScopeRing& ring,
                                 double sampleRate, vst3::IHostApplication* host,
                                 vst3::IConnectionPoint* peer) noexcept {
    if (request == nullptr) return vst3::kInvalidArgument;
    const char* id = request->getMessageID();
    // Tested separately because isMessageId treats null as a plain mismatch, which would return
    // kResultFalse instead of kInvalidArgument.
    if (id == nullptr) return vst3::kInvalidArgument;
    if (!isMessageId(id, kScopeRequestMessageId)) return vst3::kResultFalse;

    ScopeSnapshot snapshot;
    if (!ring.readScopeSnapshot(snapshot)) return vst3::kResultFalse;
    ScopePayload payload;
    // A rate of 4000.0 becomes NaN, the encoder returns 0 and the request ends with kResultFalse
    // before any reply message is created.
    const std::size_t payloadSize = encodeScopePayload(snapshot, payloadSampleRate(sampleRate), payload);
    if (payloadSize == 0) return vst3::kResultFalse;

    const auto reply = HeldReference<vst3::IMessage>::adopt(createHostMessage(host, kScopeReplyMessageId));
    if (!reply) return vst3::kInternalError;
    // Treated as borrowed from reply: it isn't released here and must not be used once reply is
    // gone.
    vst3::IAttributeList* attributes = reply->getAttributes();
    if (attributes == nullptr) return vst3::kResultFalse;
    if (attributes->setBinary(kScopeAttributeId, payload.data(),
                              static_cast<vst3::uint32>(payloadSize)) != vst3::kResultOk) {
        return vst3::kResultFalse;
    }
    const auto heldPeer = HeldReference<vst3::IConnectionPoint>::retain(peer);
    if (!heldPeer) return vst3::kInternalError;
    // The peer's result is obtained before the holders are destroyed, so both the peer and the
    // reply outlive the call.
    return heldPeer->notify(reply.get());
}

vst3::tresult acceptScopeReply(vst3::IMessage* reply, ScopeStore& store) noexcept {
    if (reply == nullptr || !isMessageId(reply->getMessageID(), kScopeReplyMessageId)) {
        return vst3::kInvalidArgument;
    }
    vst3::IAttributeList* attributes = reply->getAttributes();
    if (attributes == nullptr) return vst3::kResultFalse;
    const void* data = nullptr;
    vst3::uint32 size = 0;
    // This is only an upper bound; decodeScopePayload then demands the exact size for the record
    // count. The bytes are decoded into a local snapshot before returning, so nothing keeps
    // pointing into the message.
    if (attributes->getBinary(kScopeAttributeId, &data, &size) != vst3::kResultOk || data == nullptr ||
        size > kMaxScopePayloadSize) {
        return vst3::kResultFalse;
    }
    ScopeSnapshot snapshot;
    float sampleRate = 0.0f;
    if (!decodeScopePayload(data, size, snapshot, sampleRate)) return vst3::kResultFalse;
    return store.store(snapshot, sampleRate) ? vst3::kResultOk : vst3::kResultFalse;
}

bool requestScopeSnapshot(vst3::IHostApplication* host, vst3::IConnectionPoint* peer,
                          const ScopeStore& store, ScopeSnapshot& snapshot,
                          float& sampleRate) noexcept {
    vst3::tresult result = vst3::kResultFalse;
    {
        const auto request =
            HeldReference<vst3::IMessage>::adopt(createHostMessage(host, kScopeRequestMessageId));
        if (!request) return false;
        const auto heldPeer = HeldReference<vst3::IConnectionPoint>::retain(peer);
        if (!heldPeer) return false;
        // A directly connected processor answers inside this call, so the store already
        // holds the new reply when it returns; a relaying host delivers it later.
        result = heldPeer->notify(request.get());
    }
    // A refused request gives false even if an older snapshot is stored. When the reply arrives
    // later, an accepted request returns the previously stored snapshot, or false if there is none
    // yet.
    return result == vst3::kResultOk && store.copyIfValid(snapshot, sampleRate);
}

}  // namespace zavo::nimbelscope
