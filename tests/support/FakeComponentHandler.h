#pragma once
// A host component handler (IComponentHandler and, optionally, IComponentHandler2) that
// records every call in order. A test can make any call fail and can run code inside a
// call, the way a host re-enters the plug-in (applying a state, replacing the handler).
// It lives on the stack: references are counted but it never deletes itself, so a test
// can check that the plug-in gave back every reference it took.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "parameters/ParameterTable.h"
#include "vst3/editcontroller.h"

namespace nimbeltest {

enum class HandlerCallKind { beginEdit, performEdit, endEdit, restartComponent, setDirty, startGroupEdit, finishGroupEdit };

struct HandlerCall {
    HandlerCallKind kind;
    vst3::ParamID id = 0;      // edits only
    double value = 0.0;        // performEdit: the value; setDirty: 1 or 0; restart: flags
};

class RecordingComponentHandler final : public vst3::IComponentHandler, public vst3::IComponentHandler2 {
public:
    // Without handler 2 the object answers only IComponentHandler, like a minimal host.
    explicit RecordingComponentHandler(bool offersHandler2 = true) : offersHandler2_(offersHandler2) {}

    // Decides each call's result after it has been recorded; the default accepts all.
    // It may call back into the plug-in.
    std::function<vst3::tresult(const HandlerCall&)> reaction;

    const std::vector<HandlerCall>& calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }
    int count(HandlerCallKind kind) const {
        int n = 0;
        for (const HandlerCall& call : calls_) n += call.kind == kind ? 1 : 0;
        return n;
    }
    // The calls as short texts with parameter keys, e.g. "begin depth", "perform depth",
    // "end depth", "group start", "dirty 1": easy to compare as a whole sequence.
    std::vector<std::string> log() const {
        std::vector<std::string> lines;
        for (const HandlerCall& call : calls_) lines.push_back(describe(call));
        return lines;
    }
    vst3::uint32 referenceCount() const { return references_.load(); }

    // --- FUnknown (shared by both interfaces) ---
    vst3::tresult VST3_API queryInterface(const vst3::TUID iid, void** obj) override {
        if (obj == nullptr) return vst3::kInvalidArgument;
        if (vst3::sameId(iid, vst3::IComponentHandler::kIid) || vst3::sameId(iid, vst3::FUnknown::kIid)) {
            addRef();
            *obj = static_cast<vst3::IComponentHandler*>(this);
            return vst3::kResultOk;
        }
        if (offersHandler2_ && vst3::sameId(iid, vst3::IComponentHandler2::kIid)) {
            addRef();
            *obj = static_cast<vst3::IComponentHandler2*>(this);
            return vst3::kResultOk;
        }
        *obj = nullptr;
        return vst3::kNoInterface;
    }
    vst3::uint32 VST3_API addRef() override { return ++references_; }
    vst3::uint32 VST3_API release() override { return --references_; }

    // --- IComponentHandler ---
    vst3::tresult VST3_API beginEdit(vst3::ParamID id) override { return record({HandlerCallKind::beginEdit, id}); }
    vst3::tresult VST3_API performEdit(vst3::ParamID id, vst3::ParamValue value) override {
        return record({HandlerCallKind::performEdit, id, value});
    }
    vst3::tresult VST3_API endEdit(vst3::ParamID id) override { return record({HandlerCallKind::endEdit, id}); }
    vst3::tresult VST3_API restartComponent(vst3::int32 flags) override {
        return record({HandlerCallKind::restartComponent, 0, static_cast<double>(flags)});
    }

    // --- IComponentHandler2 ---
    vst3::tresult VST3_API setDirty(vst3::TBool state) override {
        return record({HandlerCallKind::setDirty, 0, state != 0 ? 1.0 : 0.0});
    }
    vst3::tresult VST3_API requestOpenEditor(vst3::FIDString) override { return vst3::kNotImplemented; }
    vst3::tresult VST3_API startGroupEdit() override { return record({HandlerCallKind::startGroupEdit}); }
    vst3::tresult VST3_API finishGroupEdit() override { return record({HandlerCallKind::finishGroupEdit}); }

    static std::string describe(const HandlerCall& call) {
        switch (call.kind) {
            case HandlerCallKind::beginEdit: return "begin " + keyOf(call.id);
            case HandlerCallKind::performEdit: return "perform " + keyOf(call.id);
            case HandlerCallKind::endEdit: return "end " + keyOf(call.id);
            case HandlerCallKind::restartComponent: return "restart";
            case HandlerCallKind::setDirty: return call.value != 0.0 ? "dirty 1" : "dirty 0";
            case HandlerCallKind::startGroupEdit: return "group start";
            case HandlerCallKind::finishGroupEdit: return "group finish";
        }
        return "?";
    }

private:
    static std::string keyOf(vst3::ParamID id) {
        const int index = zavo::nimbellab::findParameterIndex(id);
        return index < 0 ? "unknown" : zavo::nimbellab::HostParameters::spec(index).key;
    }

    vst3::tresult record(const HandlerCall& call) {
        calls_.push_back(call);
        return reaction ? reaction(call) : vst3::kResultOk;
    }

    bool offersHandler2_;
    std::vector<HandlerCall> calls_;
    std::atomic<vst3::uint32> references_{1};
};

// A reaction that refuses the n-th call (counting from 1) of one kind and accepts the rest.
inline std::function<vst3::tresult(const HandlerCall&)> refuseNth(HandlerCallKind kind, int n) {
    auto seen = std::make_shared<int>(0);
    return [kind, n, seen](const HandlerCall& call) {
        if (call.kind != kind) return vst3::kResultOk;
        return ++*seen == n ? vst3::kResultFalse : vst3::kResultOk;
    };
}

}  // namespace nimbeltest
