#pragma once
// The automation a host hands to process(): a list of per-parameter queues of (sample
// offset, normalized value) points. Built by the test before the call; both objects live
// on the stack or as members, so reference counting is tracked but never deletes. A queue
// or the list may also misreport its size, or fail for one point, as a careless host does.

#include <atomic>
#include <deque>
#include <optional>
#include <vector>

#include "parameters/ParameterTable.h"
#include "vst3/parameterchanges.h"

namespace nimbeltest {

template <typename Interface>
class UncountedObject : public Interface {
public:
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
    vst3::uint32 VST3_API release() override { return --references_; }

protected:
    UncountedObject() = default;
    UncountedObject(const UncountedObject&) : Interface() {}  // a copy is a new object with its own count
    UncountedObject& operator=(const UncountedObject&) { return *this; }
    ~UncountedObject() = default;

private:
    std::atomic<vst3::uint32> references_{1};
};

struct AutomationPoint {
    vst3::int32 sampleOffset;
    vst3::ParamValue value;
};

class FakeParamValueQueue final : public UncountedObject<vst3::IParamValueQueue> {
public:
    explicit FakeParamValueQueue(vst3::ParamID id, std::vector<AutomationPoint> points = {})
        : id_(id), points_(std::move(points)) {}

    void addPointAt(vst3::int32 sampleOffset, vst3::ParamValue value) { points_.push_back({sampleOffset, value}); }
    void clearPoints() { points_.clear(); }

    vst3::ParamID VST3_API getParameterId() override { return id_; }
    vst3::int32 VST3_API getPointCount() override {
        return reportedCount.value_or(static_cast<vst3::int32>(points_.size()));
    }
    vst3::tresult VST3_API getPoint(vst3::int32 index, vst3::int32* sampleOffset, vst3::ParamValue* value) override {
        if (index == failingPoint) return vst3::kResultFalse;
        if (index < 0 || index >= static_cast<vst3::int32>(points_.size()) || sampleOffset == nullptr || value == nullptr)
            return vst3::kInvalidArgument;
        *sampleOffset = points_[static_cast<std::size_t>(index)].sampleOffset;
        *value = points_[static_cast<std::size_t>(index)].value;
        return vst3::kResultOk;
    }
    vst3::tresult VST3_API addPoint(vst3::int32 sampleOffset, vst3::ParamValue value, vst3::int32* index) override {
        addPointAt(sampleOffset, value);
        if (index != nullptr) *index = static_cast<vst3::int32>(points_.size()) - 1;
        return vst3::kResultOk;
    }

    std::optional<vst3::int32> reportedCount;  // lie about the number of points
    vst3::int32 failingPoint = -1;             // getPoint fails for this index

private:
    vst3::ParamID id_;
    std::vector<AutomationPoint> points_;
};

class FakeParameterChanges final : public UncountedObject<vst3::IParameterChanges> {
public:
    // The queue for id, created on first use.
    FakeParamValueQueue& queueFor(vst3::ParamID id) {
        for (FakeParamValueQueue& queue : queues_)
            if (queue.getParameterId() == id) return queue;
        return queues_.emplace_back(id);
    }
    // A new queue for id with the given points (also a second one for the same id).
    FakeParamValueQueue& add(vst3::ParamID id, std::vector<AutomationPoint> points) {
        return queues_.emplace_back(id, std::move(points));
    }
    FakeParamValueQueue& addForIndex(int parameterIndex, std::vector<AutomationPoint> points) {
        return add(zavo::nimbellab::HostParameters::id(parameterIndex), std::move(points));
    }
    void clear() { queues_.clear(); }

    vst3::int32 VST3_API getParameterCount() override {
        return reportedCount.value_or(static_cast<vst3::int32>(queues_.size()));
    }
    vst3::IParamValueQueue* VST3_API getParameterData(vst3::int32 index) override {
        if (index < 0 || index >= static_cast<vst3::int32>(queues_.size())) return nullptr;
        return &queues_[static_cast<std::size_t>(index)];
    }
    vst3::IParamValueQueue* VST3_API addParameterData(const vst3::ParamID* id, vst3::int32* index) override {
        if (id == nullptr) return nullptr;
        queueFor(*id);
        for (vst3::int32 i = 0; i < static_cast<vst3::int32>(queues_.size()); ++i) {
            if (queues_[static_cast<std::size_t>(i)].getParameterId() != *id) continue;
            if (index != nullptr) *index = i;
            return &queues_[static_cast<std::size_t>(i)];
        }
        return nullptr;
    }

    std::optional<vst3::int32> reportedCount;  // lie about the number of queues

private:
    std::deque<FakeParamValueQueue> queues_;  // a deque keeps queue addresses stable
};

}  // namespace nimbeltest
