#pragma once
// The plug-in's edit controller. On top of the generic ModelController (parameter values,
// queries and edit gestures) it keeps the connection to the processor, the A/B session
// record that makes up its own state, the host's second handler interface for grouped
// edits and dirty marking, and the three interfaces the editor and the session logic use:
// Delegate, FactoryPresetAccess and Access. All share one reference count.
//
// Created by the factory with `new (std::nothrow) nimbelmodule::Controller()`, holding one
// reference for the creator. queryInterface answers IEditController, IPluginBase,
// FUnknown, IConnectionPoint and zavo::nimbelsession::Access::kIid, and whatever the
// editor layer's extension (when the module gives one) answers.
//
// Threads: everything runs on the host's user-interface thread except that a relaying host
// may deliver scope replies (notify) on its own thread. sessionMutex guards only the
// session record and its stamp, and is never held across a call into the host; the
// operations that call the host re-read the stamp before every call instead and give up as
// soon as a state from the host (which may arrive re-entrantly) has replaced the session.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "controller/ControllerExtension.h"
#include "controller/EditorDelegate.h"
#include "controller/FactoryPresets.h"
#include "controller/SessionAccess.h"
#include "parameters/CountedRef.h"
#include "parameters/ModelController.h"
#include "scope/ScopeMessages.h"
#include "state/ControllerState.h"
#include "vst3/host.h"
#include "vst3/message.h"

namespace nimbelmodule {

class Controller : public zavo::foundation::ModelController<zavo::nimbellab::HostParameters>,
                         public vst3::IConnectionPoint,
                         public zavo::nimbeleditor::Delegate,
                         public zavo::nimbelcompat::FactoryPresetAccess,
                         public zavo::nimbelsession::Access {
public:
    using ModelBase = zavo::foundation::ModelController<zavo::nimbellab::HostParameters>;
    using SessionRecord = zavo::nimbelcompat::SessionRecord;
    using SessionSlotValues = zavo::nimbelcompat::SessionSlotValues;

    explicit Controller(zavo::nimbeleditor::ControllerExtension extension = nullptr,
                        zavo::nimbeleditor::EditorViewFactory viewFactory = nullptr) noexcept;
    ~Controller() override;

    // --- FUnknown, shared by every interface of the object ---
    vst3::tresult VST3_API queryInterface(const vst3::TUID iid, void** obj) noexcept override;
    vst3::uint32 VST3_API addRef() noexcept override { return ModelBase::addRef(); }
    vst3::uint32 VST3_API release() noexcept override { return ModelBase::release(); }

    // --- IPluginBase ---
    vst3::tresult VST3_API initialize(vst3::FUnknown* context) noexcept override;
    vst3::tresult VST3_API terminate() noexcept override;

    // --- IEditController ---
    vst3::tresult VST3_API setComponentState(vst3::IBStream* stream) noexcept override;
    vst3::tresult VST3_API setState(vst3::IBStream* stream) noexcept override;
    vst3::tresult VST3_API getState(vst3::IBStream* stream) noexcept override;
    vst3::tresult VST3_API setComponentHandler(vst3::IComponentHandler* handler) noexcept override;
    vst3::IPlugView* VST3_API createView(vst3::FIDString name) noexcept override;

    // --- IConnectionPoint ---
    vst3::tresult VST3_API connect(vst3::IConnectionPoint* other) noexcept override;
    vst3::tresult VST3_API disconnect(vst3::IConnectionPoint* other) noexcept override;
    vst3::tresult VST3_API notify(vst3::IMessage* message) noexcept override;

    // --- Delegate (the editor) ---
    zavo::nimbellab::ParameterValues* getParameterValues(zavo::nimbellab::ParameterValues* out) noexcept override;
    bool beginParameterEdit(int index) noexcept override;
    bool performParameterEdit(int index, float normalized) noexcept override;
    void endParameterEdit(int index) noexcept override;
    bool getScopeSnapshot(zavo::nimbelscope::ScopeSnapshot* snapshot, float* sampleRate) noexcept override;
    bool isScopeConnected() noexcept override;

    // --- FactoryPresetAccess ---
    bool applyFactoryPreset(int preset) noexcept override;

    // --- Access (the A/B session) ---
    vst3::tresult VST3_API getSessionRecord(zavo::nimbelsession::SessionSnapshot* out) noexcept override;
    vst3::tresult VST3_API selectSlot(bool slotB) noexcept override;
    vst3::tresult VST3_API copyActiveSlot() noexcept override;
    vst3::tresult VST3_API setEditorUiState(const zavo::nimbelcompat::EditorUiState* state,
                                            uint64_t token) noexcept override;

    // --- Shared operations of the session and preset logic ---
    // Adopts a record that came with a state from the host: open gestures end, the stamp
    // moves on.
    void applySessionRecord(const SessionRecord& record) noexcept;
    uint64_t readSessionStamp() const noexcept;
    bool stampUnchanged(uint64_t token) const noexcept { return readSessionStamp() == token; }
    // Tells the host the project has unsaved changes (only while initialized).
    void markSessionDirty() noexcept;
    // Applies the values of parameters 0..56 (labBypass is never part of a set) as one
    // grouped host edit: only values that change are sent; if the host refuses one, the
    // values already sent are put back. True only when every value reached the host and no
    // state from the host arrived meanwhile (token: the stamp the caller read when it took
    // the data the set was made from). Every gesture opened is closed, in reverse order.
    bool applyValueSet(const SessionSlotValues& target, uint64_t token) noexcept;

private:
    using ChangedIndices = std::array<int, zavo::nimbelcompat::kSessionValueCount>;

    void storeImageValues(const zavo::nimbelcompat::StateImage& image) noexcept;

    // The steps of applyValueSet; each returns how far it got.
    int collectChangedIndices(const SessionSlotValues& target, ChangedIndices& changed) const noexcept;
    int openGestures(const ChangedIndices& changed, int count, uint64_t token) noexcept;
    int sendValues(const SessionSlotValues& target, const ChangedIndices& changed, int count,
                   uint64_t token) noexcept;
    void rollBack(const Values& previous, const ChangedIndices& changed, int count,
                  uint64_t token) noexcept;
    void closeGestures(const ChangedIndices& changed, int opened) noexcept;

    zavo::foundation::CountedRef<vst3::IHostApplication> hostApplication;
    zavo::foundation::CountedRef<vst3::IConnectionPoint> peer;
    zavo::nimbelscope::ScopeStore scopeStore;
    mutable std::mutex sessionMutex;
    SessionRecord session;
    uint64_t sessionStamp = 0;
    std::array<uint64_t, 2> slotCopies{};  // copies over slot A and slot B (SessionSnapshot)
    std::array<SessionSlotValues, 2> valuesBeforeCopy{};
    std::atomic<bool> sessionActive{false};
    zavo::foundation::CountedRef<vst3::IComponentHandler2> componentHandler2;
    const zavo::nimbeleditor::ControllerExtension extension;
    const zavo::nimbeleditor::EditorViewFactory viewFactory;
};

}  // namespace nimbelmodule
