#pragma once
// Small in-memory stand-ins for the host objects the plug-in talks to: a host application
// that creates messages, messages with attribute lists (int, float, string and binary
// attributes), and a connection point that records what it was sent and can pass it on.
// Each fake counts its references like a real host object and deletes itself at zero; the
// live-object counters let tests check that the plug-in released everything it was given.
//
// Failure switches (public fields) let a test make the host refuse a call.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "vst3/host.h"
#include "vst3/message.h"

namespace nimbeltest {

// Reference counting shared by the fakes; objects start with one reference for their creator.
template <typename Interface>
class FakeObject : public Interface {
public:
    FakeObject() = default;
    virtual ~FakeObject() = default;
    FakeObject(const FakeObject&) = delete;
    FakeObject& operator=(const FakeObject&) = delete;

    vst3::tresult VST3_API queryInterface(const vst3::TUID iid, void** obj) override {
        if (obj == nullptr) return vst3::kInvalidArgument;
        if (vst3::sameId(iid, Interface::kIid) || vst3::sameId(iid, vst3::FUnknown::kIid)) {
            addRef();
            *obj = static_cast<Interface*>(this);
            return vst3::kResultOk;
        }
        *obj = nullptr;
        return vst3::kNoInterface;
    }
    vst3::uint32 VST3_API addRef() override { return ++references_; }
    vst3::uint32 VST3_API release() override {
        const vst3::uint32 remaining = --references_;
        if (remaining == 0) delete this;
        return remaining;
    }
    vst3::uint32 referenceCount() const { return references_; }

private:
    std::atomic<vst3::uint32> references_{1};
};

class FakeAttributeList final : public FakeObject<vst3::IAttributeList> {
public:
    using Value = std::variant<vst3::int64, double, std::u16string, std::vector<std::uint8_t>>;

    vst3::tresult VST3_API setInt(vst3::AttrID id, vst3::int64 value) override { return set(id, value); }
    vst3::tresult VST3_API getInt(vst3::AttrID id, vst3::int64* value) override { return get(id, value); }
    vst3::tresult VST3_API setFloat(vst3::AttrID id, double value) override { return set(id, value); }
    vst3::tresult VST3_API getFloat(vst3::AttrID id, double* value) override { return get(id, value); }

    vst3::tresult VST3_API setString(vst3::AttrID id, const vst3::TChar* string) override {
        if (string == nullptr) return vst3::kInvalidArgument;
        return set(id, std::u16string(string));
    }
    vst3::tresult VST3_API getString(vst3::AttrID id, vst3::TChar* string, vst3::uint32 sizeInBytes) override {
        const auto* text = find<std::u16string>(id);
        if (text == nullptr || string == nullptr) return vst3::kResultFalse;
        const std::size_t units = sizeInBytes / sizeof(vst3::TChar);
        if (units == 0) return vst3::kResultFalse;
        const std::size_t copied = text->size() < units - 1 ? text->size() : units - 1;
        std::memcpy(string, text->data(), copied * sizeof(vst3::TChar));
        string[copied] = 0;
        return vst3::kResultOk;
    }

    vst3::tresult VST3_API setBinary(vst3::AttrID id, const void* data, vst3::uint32 sizeInBytes) override {
        if (refuseSetBinary) return vst3::kResultFalse;
        if (data == nullptr && sizeInBytes != 0) return vst3::kInvalidArgument;
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        return set(id, std::vector<std::uint8_t>(bytes, bytes + sizeInBytes));
    }
    vst3::tresult VST3_API getBinary(vst3::AttrID id, const void** data, vst3::uint32* sizeInBytes) override {
        const auto* bytes = find<std::vector<std::uint8_t>>(id);
        if (bytes == nullptr || data == nullptr || sizeInBytes == nullptr) return vst3::kResultFalse;
        *data = bytes->data();
        *sizeInBytes = static_cast<vst3::uint32>(bytes->size());
        return vst3::kResultOk;
    }

    // Test access without going through the interface.
    const std::vector<std::uint8_t>* binary(const std::string& id) const {
        return find<std::vector<std::uint8_t>>(id.c_str());
    }
    std::size_t attributeCount() const { return values_.size(); }

    bool refuseSetBinary = false;

private:
    vst3::tresult set(vst3::AttrID id, Value value) {
        if (id == nullptr) return vst3::kInvalidArgument;
        values_[id] = std::move(value);
        return vst3::kResultOk;
    }
    template <typename T>
    vst3::tresult get(vst3::AttrID id, T* out) {
        const T* value = find<T>(id);
        if (value == nullptr || out == nullptr) return vst3::kResultFalse;
        *out = *value;
        return vst3::kResultOk;
    }
    template <typename T>
    const T* find(vst3::AttrID id) const {
        if (id == nullptr) return nullptr;
        const auto entry = values_.find(id);
        return entry == values_.end() ? nullptr : std::get_if<T>(&entry->second);
    }

    std::map<std::string, Value> values_;
};

class FakeMessage final : public FakeObject<vst3::IMessage> {
public:
    explicit FakeMessage(bool withAttributes = true)
        : attributes_(withAttributes ? new FakeAttributeList : nullptr) {
        ++liveMessages;
    }
    ~FakeMessage() override {
        if (attributes_ != nullptr) attributes_->release();
        --liveMessages;
    }

    vst3::FIDString VST3_API getMessageID() override { return hasId_ ? id_.c_str() : nullptr; }
    void VST3_API setMessageID(vst3::FIDString id) override {
        hasId_ = id != nullptr;
        id_ = hasId_ ? id : "";
    }
    // Like a host's message: the list stays owned by the message, no reference is added.
    vst3::IAttributeList* VST3_API getAttributes() override { return attributes_; }

    FakeAttributeList* attributes() const { return attributes_; }

    inline static std::atomic<int> liveMessages{0};

private:
    FakeAttributeList* attributes_;
    std::string id_;
    bool hasId_ = false;
};

class FakeHostApplication final : public FakeObject<vst3::IHostApplication> {
public:
    vst3::tresult VST3_API getName(vst3::String128 name) override {
        if (name == nullptr) return vst3::kInvalidArgument;
        const std::u16string text = u"Fake Host";
        std::memcpy(name, text.c_str(), (text.size() + 1) * sizeof(vst3::TChar));
        return vst3::kResultOk;
    }

    // Creates messages only, with the message ID as class and interface ID.
    vst3::tresult VST3_API createInstance(vst3::TUID cid, vst3::TUID iid, void** obj) override {
        if (obj == nullptr) return vst3::kInvalidArgument;
        *obj = nullptr;
        if (!vst3::sameId(cid, vst3::IMessage::kIid) || !vst3::sameId(iid, vst3::IMessage::kIid)) {
            return vst3::kNoInterface;
        }
        if (refuseMessages) return vst3::kResultFalse;
        auto* message = new FakeMessage(!messagesWithoutAttributes);
        if (onMessageCreated) onMessageCreated(*message);
        ++messagesCreated;
        *obj = static_cast<vst3::IMessage*>(message);
        return vst3::kResultOk;
    }

    bool refuseMessages = false;
    bool messagesWithoutAttributes = false;
    std::function<void(FakeMessage&)> onMessageCreated;  // e.g. to refuse attributes
    int messagesCreated = 0;
};

// A peer that records every message ID it is sent and hands the message to `handler` (for
// example the other side's notify); without a handler it answers `result`.
class FakeConnectionPoint final : public FakeObject<vst3::IConnectionPoint> {
public:
    vst3::tresult VST3_API connect(vst3::IConnectionPoint* other) override {
        return other == nullptr ? vst3::kInvalidArgument : vst3::kResultOk;
    }
    vst3::tresult VST3_API disconnect(vst3::IConnectionPoint* other) override {
        return other == nullptr ? vst3::kInvalidArgument : vst3::kResultOk;
    }
    vst3::tresult VST3_API notify(vst3::IMessage* message) override {
        if (message == nullptr) return vst3::kInvalidArgument;
        const char* id = message->getMessageID();
        receivedIds.push_back(id == nullptr ? std::string() : std::string(id));
        if (handler) return handler(message);
        return result;
    }

    std::vector<std::string> receivedIds;
    std::function<vst3::tresult(vst3::IMessage*)> handler;
    vst3::tresult result = vst3::kResultOk;
};

// Releases a fake (or any host object) at the end of a test scope.
template <typename T>
struct Released {
    T* object;
    explicit Released(T* created) : object(created) {}
    Released(Released&& other) noexcept : object(other.object) { other.object = nullptr; }
    ~Released() {
        if (object != nullptr) object->release();
    }
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;
    Released& operator=(Released&&) = delete;
    T* operator->() const { return object; }
    T* get() const { return object; }
};

}  // namespace nimbeltest
