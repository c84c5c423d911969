// The objects a host hands to a plug-in: the host application (which creates messages),
// messages and their attribute lists, memory streams for states, the automation queues
// of a process call and the component handler that receives the controller's edits.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "hostkit/ComPtr.h"
#include "hostkit/HostObject.h"
#include "vst3/editcontroller.h"
#include "vst3/host.h"
#include "vst3/message.h"
#include "vst3/parameterchanges.h"
#include "vst3/stream.h"

namespace hostkit {

// UTF-16 <-> UTF-8 for the plug-in's texts (titles, units, value texts).
std::string toUtf8(const vst3::char16* text, std::size_t maxUnits = 128);
std::u16string toUtf16(std::string_view text);

// --- Messages ---------------------------------------------------------------------------

class HostAttributeList final : public HostObject<vst3::IAttributeList> {
public:
    vst3::tresult VST3_API setInt(vst3::AttrID id, vst3::int64 value) override;
    vst3::tresult VST3_API getInt(vst3::AttrID id, vst3::int64* value) override;
    vst3::tresult VST3_API setFloat(vst3::AttrID id, double value) override;
    vst3::tresult VST3_API getFloat(vst3::AttrID id, double* value) override;
    vst3::tresult VST3_API setString(vst3::AttrID id, const vst3::TChar* string) override;
    vst3::tresult VST3_API getString(vst3::AttrID id, vst3::TChar* string, vst3::uint32 sizeInBytes) override;
    vst3::tresult VST3_API setBinary(vst3::AttrID id, const void* data, vst3::uint32 sizeInBytes) override;
    vst3::tresult VST3_API getBinary(vst3::AttrID id, const void** data, vst3::uint32* sizeInBytes) override;

private:
    using Binary = std::vector<unsigned char>;
    using Value = std::variant<vst3::int64, double, std::u16string, Binary>;

    template <class T>
    const T* find(vst3::AttrID id) const;

    std::map<std::string, Value, std::less<>> values_;
};

class HostMessage final : public HostObject<vst3::IMessage> {
public:
    HostMessage();

    vst3::FIDString VST3_API getMessageID() override;
    void VST3_API setMessageID(vst3::FIDString id) override;
    vst3::IAttributeList* VST3_API getAttributes() override;

private:
    std::string id_;
    bool hasId_ = false;
    ComPtr<HostAttributeList> attributes_;
};

// The context given to initialize. Creates messages and attribute lists on request and
// counts the messages it made, so tests can see the plug-in's traffic.
class HostApplication final : public HostObject<vst3::IHostApplication> {
public:
    vst3::tresult VST3_API getName(vst3::String128 name) override;
    vst3::tresult VST3_API createInstance(vst3::TUID cid, vst3::TUID iid, void** obj) override;

    int messagesCreated() const { return messagesCreated_; }

private:
    std::atomic<int> messagesCreated_{0};
};

// --- Streams ----------------------------------------------------------------------------

// A growable byte stream. maxTransfer limits the bytes moved per read or write call, so a
// plug-in's handling of partial transfers can be exercised.
class MemoryStream final : public HostObject<vst3::IBStream, vst3::ISizeableStream> {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

    vst3::tresult VST3_API read(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesRead) override;
    vst3::tresult VST3_API write(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesWritten) override;
    vst3::tresult VST3_API seek(vst3::int64 pos, vst3::int32 mode, vst3::int64* result) override;
    vst3::tresult VST3_API tell(vst3::int64* pos) override;
    vst3::tresult VST3_API getStreamSize(vst3::int64* size) override;
    vst3::tresult VST3_API setStreamSize(vst3::int64 size) override;

    const std::vector<unsigned char>& bytes() const { return bytes_; }
    void setMaxTransfer(vst3::int32 bytesPerCall) { maxTransfer_ = bytesPerCall; }

private:
    vst3::int32 transferSize(vst3::int32 requested, std::size_t available) const;

    std::vector<unsigned char> bytes_;
    std::size_t cursor_ = 0;
    vst3::int32 maxTransfer_ = 0;  // 0: no limit
};

// --- Automation -------------------------------------------------------------------------

class ParamValueQueue final : public HostObject<vst3::IParamValueQueue> {
public:
    explicit ParamValueQueue(vst3::ParamID id) : id_(id) {}

    vst3::ParamID VST3_API getParameterId() override { return id_; }
    vst3::int32 VST3_API getPointCount() override { return static_cast<vst3::int32>(points_.size()); }
    vst3::tresult VST3_API getPoint(vst3::int32 index, vst3::int32* sampleOffset, vst3::ParamValue* value) override;
    // Keeps the points ordered by offset; a second point at the same offset replaces the first.
    vst3::tresult VST3_API addPoint(vst3::int32 sampleOffset, vst3::ParamValue value, vst3::int32* index) override;

    // Appends without sorting or merging, for tests that need the raw order.
    void appendPoint(vst3::int32 sampleOffset, vst3::ParamValue value) { points_.push_back({sampleOffset, value}); }
    void reuseFor(vst3::ParamID id);

private:
    struct Point {
        vst3::int32 offset;
        vst3::ParamValue value;
    };
    vst3::ParamID id_;
    std::vector<Point> points_;
};

// The changes of one process call: one queue per parameter. The queues are kept between
// blocks (clear() only empties them), so steady processing does not allocate.
class ParameterChanges final : public HostObject<vst3::IParameterChanges> {
public:
    vst3::int32 VST3_API getParameterCount() override { return used_; }
    vst3::IParamValueQueue* VST3_API getParameterData(vst3::int32 index) override;
    vst3::IParamValueQueue* VST3_API addParameterData(const vst3::ParamID* id, vst3::int32* index) override;

    // Adds one point for a parameter, creating its queue when needed.
    void add(vst3::ParamID id, vst3::int32 sampleOffset, vst3::ParamValue value);
    // A queue of its own even when the parameter has one already (tests only).
    ParamValueQueue& addSeparateQueue(vst3::ParamID id);
    void clear() { used_ = 0; }
    bool empty() const { return used_ == 0; }

private:
    ParamValueQueue& queueFor(vst3::ParamID id);

    std::vector<ComPtr<ParamValueQueue>> queues_;
    vst3::int32 used_ = 0;
};

// --- Component handler ------------------------------------------------------------------

struct HandlerCall {
    enum class Kind { beginEdit, performEdit, endEdit, restartComponent, setDirty, requestOpenEditor,
                      startGroupEdit, finishGroupEdit };
    Kind kind;
    vst3::ParamID id = 0;
    vst3::ParamValue value = 0;
    vst3::int32 flags = 0;
};

// Records every call of the controller and forwards each performEdit to the processor
// side through editSink, as a host does with an edit gesture.
class ComponentHandler final : public HostObject<vst3::IComponentHandler, vst3::IComponentHandler2> {
public:
    using EditSink = std::function<void(vst3::ParamID, vst3::ParamValue)>;

    vst3::tresult VST3_API beginEdit(vst3::ParamID id) override;
    vst3::tresult VST3_API performEdit(vst3::ParamID id, vst3::ParamValue valueNormalized) override;
    vst3::tresult VST3_API endEdit(vst3::ParamID id) override;
    vst3::tresult VST3_API restartComponent(vst3::int32 flags) override;
    vst3::tresult VST3_API setDirty(vst3::TBool state) override;
    vst3::tresult VST3_API requestOpenEditor(vst3::FIDString name) override;
    vst3::tresult VST3_API startGroupEdit() override;
    vst3::tresult VST3_API finishGroupEdit() override;

    void setEditSink(EditSink sink) { editSink_ = std::move(sink); }
    std::vector<HandlerCall> calls() const;
    void clearCalls();

private:
    void record(HandlerCall call);

    EditSink editSink_;
    mutable std::mutex callsMutex_;
    std::vector<HandlerCall> calls_;
};

}  // namespace hostkit
