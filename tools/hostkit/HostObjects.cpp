/*
 * Backs the host's interfaces with standard containers: attributes in a map of variants, stream
 * bytes in a vector with a cursor, automation points in pooled queues and controller calls in a
 * list. Failures come back as result codes, or as null where a pointer is returned. An automation
 * point goes through queueFor, which finds or claims the parameter's queue, and then addPoint,
 * which keeps that queue in order. The recorded controller calls are the one state here guarded by
 * a mutex.
 */
#include "hostkit/HostObjects.h"

#include <algorithm>
#include <cstring>
#include <limits>


namespace hostkit {

using namespace vst3;

// --- Text -------------------------------------------------------------------------------

std::string toUtf8(const char16* text, std::size_t maxUnits) {
    std::string result;
    // Stops at the terminator or at maxUnits, so a full buffer without a terminator is not read
    // past its end.
    for (std::size_t i = 0; i < maxUnits && text[i] != 0; ++i) {
        char32_t code = text[i];
        const bool highSurrogate = code >= 0xD800 && code < 0xDC00;
        if (highSurrogate && i + 1 < maxUnits && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            // Each half of a surrogate pair carries ten bits: D83D DE00 gives 0x10000 + 0xF400 +
            // 0x200 = 0x1F600. The extra step of i skips the low half, which is used up here.
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (code < 0x80) {
            result += static_cast<char>(code);
        } else if (code < 0x800) {
            result += static_cast<char>(0xC0 | (code >> 6));
            result += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            // The top four bits go into the lead byte and two groups of six follow: U+20AC becomes
            // E2 82 AC.
            result += static_cast<char>(0xE0 | (code >> 12));
            result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            result += static_cast<char>(0xF0 | (code >> 18));
            result += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return result;
}

std::u16string toUtf16(std::string_view text) {
    // Our texts are numbers and ASCII names; other bytes are passed through as Latin-1.
    std::u16string result;
    // Going through unsigned char keeps bytes from 0x80 up positive. Where char is signed, 0xE9
    // would otherwise widen to 0xFFE9 instead of 0x00E9.
    for (const char c : text) result += static_cast<char16_t>(static_cast<unsigned char>(c));
    return result;
}

// --- Attribute list ---------------------------------------------------------------------

template <class T>
const T* HostAttributeList::find(AttrID id) const {
    // A null id counts as missing, which is how the getters cope with one. get_if also yields null
    // when the entry holds another type, so an integer can't be read back as a float. The pointer
    // refers to the map's own value and must not be kept across a set of the same id.
    if (id == nullptr) return nullptr;
    const auto entry = values_.find(std::string_view(id));
    return entry == values_.end() ? nullptr : std::get_if<T>(&entry->second);
}

tresult HostAttributeList::setInt(AttrID id, int64 value) {
    if (id == nullptr) return kInvalidArgument;
    // Replaces any earlier value of the id whatever its type: after setFloat and then setInt on
    // one id, getFloat finds nothing.
    values_[id] = value;
    return kResultOk;
}

tresult HostAttributeList::getInt(AttrID id, int64* value) {
    const auto* stored = find<int64>(id);
    if (stored == nullptr || value == nullptr) return kResultFalse;
    *value = *stored;
    return kResultOk;
}

tresult HostAttributeList::setFloat(AttrID id, double value) {
    if (id == nullptr) return kInvalidArgument;
    values_[id] = value;
    return kResultOk;
}

tresult HostAttributeList::getFloat(AttrID id, double* value) {
    const auto* stored = find<double>(id);
    if (stored == nullptr || value == nullptr) return kResultFalse;
    *value = *stored;
    return kResultOk;
}

tresult HostAttributeList::setString(AttrID id, const TChar* string) {
    if (id == nullptr || string == nullptr) return kInvalidArgument;
    values_[id] = std::u16string(string);
    return kResultOk;
}

tresult HostAttributeList::getString(AttrID id, TChar* string, uint32 sizeInBytes) {
    const auto* stored = find<std::u16string>(id);
    // The size is in bytes while the copy counts units: 9 bytes hold 4 two-byte units, 3 of text
    // and the terminator. Longer text is cut to fit and still returns kResultOk.
    const uint32 capacity = sizeInBytes / sizeof(TChar);
    if (stored == nullptr || string == nullptr || capacity == 0) return kResultFalse;
    const std::size_t units = std::min<std::size_t>(stored->size(), capacity - 1);
    std::copy_n(stored->data(), units, string);
    string[units] = 0;
    return kResultOk;
}

tresult HostAttributeList::setBinary(AttrID id, const void* data, uint32 sizeInBytes) {
    // Null data is accepted with a size of zero, which stores an empty value.
    if (id == nullptr || (data == nullptr && sizeInBytes > 0)) return kInvalidArgument;
    const auto* bytes = static_cast<const unsigned char*>(data);
    values_[id] = Binary(bytes, bytes + sizeInBytes);
    return kResultOk;
}

// Hands out a pointer into the list's own storage instead of a copy. It stays valid until the id
// is set again or the list is destroyed.
tresult HostAttributeList::getBinary(AttrID id, const void** data, uint32* sizeInBytes) {
    const auto* stored = find<Binary>(id);
    if (stored == nullptr || data == nullptr || sizeInBytes == nullptr) return kResultFalse;
    *data = stored->data();
    *sizeInBytes = static_cast<uint32>(stored->size());
    return kResultOk;
}

// --- Message ----------------------------------------------------------------------------

HostMessage::HostMessage() : attributes_(makeHostObject<HostAttributeList>()) {}

FIDString HostMessage::getMessageID() { return hasId_ ? id_.c_str() : nullptr; }

void HostMessage::setMessageID(FIDString id) {
    // The flag tells "no id" apart from an empty one, since id_ alone can't hold null. It is set
    // first because the next line reads it.
    hasId_ = id != nullptr;
    id_ = hasId_ ? id : "";
}

// No reference is added here for the caller; the message keeps holding the list.
IAttributeList* HostMessage::getAttributes() { return attributes_.get(); }

// --- Host application -------------------------------------------------------------------

tresult HostApplication::getName(String128 name) {
    if (name == nullptr) return kInvalidArgument;
    const std::u16string text = toUtf16("NIMBEL host kit");
    std::copy(text.begin(), text.end(), name);
    name[text.size()] = 0;
    return kResultOk;
}

tresult HostApplication::createInstance(TUID cid, TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (cid == nullptr || iid == nullptr) return kInvalidArgument;
    ComPtr<FUnknown> created;
    if (sameId(cid, IMessage::kIid)) {
        created = makeHostObject<HostMessage>();
        ++messagesCreated_;
    } else if (sameId(cid, IAttributeList::kIid)) {
        created = makeHostObject<HostAttributeList>();
    } else {
        return kResultFalse;
    }
    // queryInterface adds the reference that the caller receives, separate from the one held by
    // created. If the object lacks the requested interface, obj is left null.
    return created->queryInterface(iid, obj);
}

// --- Memory stream ----------------------------------------------------------------------

int32 MemoryStream::transferSize(int32 requested, std::size_t available) const {
    // Callers must reject negative requests first, as the cast would turn them into huge sizes.
    // The result never exceeds the request, so it fits int32: 10 requested, 6 available and a
    // limit of 4 give 4.
    std::size_t size = std::min<std::size_t>(static_cast<std::size_t>(requested), available);
    if (maxTransfer_ > 0) size = std::min<std::size_t>(size, static_cast<std::size_t>(maxTransfer_));
    return static_cast<int32>(size);
}

tresult MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
    if (numBytesRead != nullptr) *numBytesRead = 0;
    if (buffer == nullptr || numBytes < 0) return kInvalidArgument;
    // The cursor can lie beyond the end after a seek or a shrink, where the plain subtraction
    // would wrap around. Reading there succeeds with a count of 0, so callers detect the end by
    // the count and not by the result code.
    const std::size_t available = cursor_ < bytes_.size() ? bytes_.size() - cursor_ : 0;
    const int32 count = transferSize(numBytes, available);
    if (count > 0) std::memcpy(buffer, bytes_.data() + cursor_, static_cast<std::size_t>(count));
    cursor_ += static_cast<std::size_t>(count);
    if (numBytesRead != nullptr) *numBytesRead = count;
    return kResultOk;
}

tresult MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
    if (numBytesWritten != nullptr) *numBytesWritten = 0;
    if (buffer == nullptr || numBytes < 0) return kInvalidArgument;
    // Existing bytes don't bound a write, so the request serves as its own available size and only
    // maxTransfer_ can shorten it.
    const int32 count = transferSize(numBytes, static_cast<std::size_t>(numBytes));
    // Overwrites in place and grows only when the write passes the end. With 4 bytes stored and
    // the cursor at 6, writing 2 gives a size of 8 with bytes 4 and 5 zero.
    if (bytes_.size() < cursor_ + static_cast<std::size_t>(count)) bytes_.resize(cursor_ + static_cast<std::size_t>(count));
    if (count > 0) std::memcpy(bytes_.data() + cursor_, buffer, static_cast<std::size_t>(count));
    cursor_ += static_cast<std::size_t>(count);
    if (numBytesWritten != nullptr) *numBytesWritten = count;
    return kResultOk;
}

tresult MemoryStream::seek(int64 pos, int32 mode, int64* result) {
    int64 base = 0;
    if (mode == kIBSeekCur) base = static_cast<int64>(cursor_);
    else if (mode == kIBSeekEnd) base = static_cast<int64>(bytes_.size());
    else if (mode != kIBSeekSet) return kInvalidArgument;
    const int64 target = base + pos;
    // A target before the start fails and leaves the cursor where it was; one beyond the end is
    // accepted.
    if (target < 0) return kResultFalse;
    cursor_ = static_cast<std::size_t>(target);
    if (result != nullptr) *result = target;
    return kResultOk;
}

tresult MemoryStream::tell(int64* pos) {
    if (pos == nullptr) return kInvalidArgument;
    *pos = static_cast<int64>(cursor_);
    return kResultOk;
}

tresult MemoryStream::getStreamSize(int64* size) {
    if (size == nullptr) return kInvalidArgument;
    *size = static_cast<int64>(bytes_.size());
    return kResultOk;
}

tresult MemoryStream::setStreamSize(int64 size) {
    if (size < 0) return kInvalidArgument;
    // Growth appends zero bytes. The cursor is not moved, even when the stream shrinks to below
    // it.
    bytes_.resize(static_cast<std::size_t>(size));
    return kResultOk;
}

// --- Automation -------------------------------------------------------------------------

tresult ParamValueQueue::getPoint(int32 index, int32* sampleOffset, ParamValue* value) {
    if (index < 0 || index >= getPointCount() || sampleOffset == nullptr || value == nullptr) return kResultFalse;
    *sampleOffset = points_[static_cast<std::size_t>(index)].offset;
    *value = points_[static_cast<std::size_t>(index)].value;
    return kResultOk;
}

tresult ParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32* index) {
    // Finds the first point at or after the offset: with points at 0 and 64, offset 32 lands at
    // index 1. The binary search needs points_ sorted, which appendPoint does not ensure.
    auto position = std::lower_bound(points_.begin(), points_.end(), sampleOffset,
                                     [](const Point& point, int32 offset) { return point.offset < offset; });
    if (position != points_.end() && position->offset == sampleOffset) {
        position->value = value;
    } else {
        // insert may reallocate, so position must be taken from its return value before the index
        // is computed from it.
        position = points_.insert(position, Point{sampleOffset, value});
    }
    if (index != nullptr) *index = static_cast<int32>(position - points_.begin());
    return kResultOk;
}

void ParamValueQueue::reuseFor(ParamID id) {
    id_ = id;
    points_.clear();
}

IParamValueQueue* ParameterChanges::getParameterData(int32 index) {
    // The bound is used_, not the vector's size: queues past it are spares that still hold an
    // earlier block's points.
    if (index < 0 || index >= used_) return nullptr;
    return queues_[static_cast<std::size_t>(index)].get();
}

IParamValueQueue* ParameterChanges::addParameterData(const ParamID* id, int32* index) {
    if (id == nullptr) return nullptr;
    ParamValueQueue& queue = queueFor(*id);
    // queueFor returns only a reference, so the index is recovered by comparing addresses.
    if (index != nullptr) {
        for (int32 i = 0; i < used_; ++i)
            if (queues_[static_cast<std::size_t>(i)].get() == &queue) *index = i;
    }
    return &queue;
}

void ParameterChanges::add(ParamID id, int32 sampleOffset, ParamValue value) {
    queueFor(id).addPoint(sampleOffset, value, nullptr);
}

ParamValueQueue& ParameterChanges::queueFor(ParamID id) {
    // The first match wins, so when addSeparateQueue has made a second queue for an id, new points
    // still go to the first.
    for (int32 i = 0; i < used_; ++i) {
        ParamValueQueue& queue = *queues_[static_cast<std::size_t>(i)];
        if (queue.getParameterId() == id) return queue;
    }
    return addSeparateQueue(id);
}

ParamValueQueue& ParameterChanges::addSeparateQueue(ParamID id) {
    // Allocates only when no spare is left. After three queues and a clear(), the next three
    // requests take queues_[0] to queues_[2] again, so a queue pointer obtained before clear() may
    // come to serve another parameter.
    if (static_cast<std::size_t>(used_) == queues_.size()) queues_.push_back(makeHostObject<ParamValueQueue>(id));
    ParamValueQueue& queue = *queues_[static_cast<std::size_t>(used_++)];
    queue.reuseFor(id);
    return queue;
}

// --- Component handler ------------------------------------------------------------------

void ComponentHandler::record(HandlerCall call) {
    const std::lock_guard lock(callsMutex_);
    calls_.push_back(call);
}

std::vector<HandlerCall> ComponentHandler::calls() const {
    const std::lock_guard lock(callsMutex_);
    // Returns a copy made under the lock, so the caller can walk it while further calls are
    // recorded.
    return calls_;
}

void ComponentHandler::clearCalls() {
    const std::lock_guard lock(callsMutex_);
    calls_.clear();
}

tresult ComponentHandler::beginEdit(ParamID id) {
    record({HandlerCall::Kind::beginEdit, id});
    return kResultOk;
}

tresult ComponentHandler::performEdit(ParamID id, ParamValue valueNormalized) {
    record({HandlerCall::Kind::performEdit, id, valueNormalized});
    // record has released the mutex by now, so the sink may call back into this handler, for
    // example calls(), without deadlock.
    if (editSink_) editSink_(id, valueNormalized);
    return kResultOk;
}

tresult ComponentHandler::endEdit(ParamID id) {
    record({HandlerCall::Kind::endEdit, id});
    return kResultOk;
}

tresult ComponentHandler::restartComponent(int32 flags) {
    // The zeros fill id and value so that flags lands in its own field; setDirty stores its state
    // in that same field.
    record({HandlerCall::Kind::restartComponent, 0, 0, flags});
    return kResultOk;
}

tresult ComponentHandler::setDirty(TBool state) {
    record({HandlerCall::Kind::setDirty, 0, 0, state});
    return kResultOk;
}

tresult ComponentHandler::requestOpenEditor(FIDString) {
    record({HandlerCall::Kind::requestOpenEditor});
    return kResultFalse;  // this host has no editor window
}

tresult ComponentHandler::startGroupEdit() {
    record({HandlerCall::Kind::startGroupEdit});
    return kResultOk;
}

tresult ComponentHandler::finishGroupEdit() {
    record({HandlerCall::Kind::finishGroupEdit});
    return kResultOk;
}

}  // namespace hostkit
