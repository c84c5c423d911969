// The A/B session operations of the controller and the application of factory presets:
// both change the host's parameters only through applyValueSet.

#include <algorithm>

#include "controller/Controller.h"

namespace nimbelmodule {

using namespace zavo;
using nimbelcompat::kSessionValueCount;

namespace {

Controller::SessionSlotValues playingSlotValues(const nimbellab::ParameterValues& values) {
    Controller::SessionSlotValues slot{};
    std::copy_n(values.begin(), kSessionValueCount, slot.begin());
    return slot;
}

}  // namespace

vst3::tresult Controller::getSessionRecord(nimbelsession::SessionSnapshot* out) noexcept {
    if (out == nullptr) return vst3::kInvalidArgument;
    const std::lock_guard lock(sessionMutex);
    out->record = session;
    out->sessionStamp = sessionStamp;
    out->slotCopies = slotCopies;
    out->valuesBeforeCopy = valuesBeforeCopy;
    return vst3::kResultOk;
}

// The slots are exchanged: the stored slot becomes the playing values (through the host)
// and the values that were playing become the stored slot. A switch is an edit, not a new
// session, so the stamp stays.
vst3::tresult Controller::selectSlot(bool slotB) noexcept {
    if (!sessionActive) return vst3::kNotInitialized;
    SessionSlotValues storedSlot{};
    uint64_t token = 0;
    {
        const std::lock_guard lock(sessionMutex);
        if (session.activeSlot == slotB) return vst3::kResultOk;
        storedSlot = session.otherSlotValues;
        token = sessionStamp;
    }
    const SessionSlotValues playingBefore = playingSlotValues(parameterValues());
    if (!applyValueSet(storedSlot, token)) return vst3::kResultFalse;
    {
        const std::lock_guard lock(sessionMutex);
        if (sessionStamp != token) return vst3::kResultFalse;  // a state from the host replaced the session
        session.otherSlotValues = playingBefore;
        session.activeSlot = slotB;
    }
    markSessionDirty();
    return vst3::kResultOk;
}

vst3::tresult Controller::copyActiveSlot() noexcept {
    if (!sessionActive) return vst3::kNotInitialized;
    {
        const std::lock_guard lock(sessionMutex);
        const std::size_t stored = session.activeSlot ? 0 : 1;
        valuesBeforeCopy[stored] = session.otherSlotValues;
        session.otherSlotValues = playingSlotValues(parameterValues());
        ++slotCopies[stored];
    }
    markSessionDirty();
    return vst3::kResultOk;
}

vst3::tresult Controller::setEditorUiState(const nimbelcompat::EditorUiState* state, uint64_t token) noexcept {
    if (!sessionActive) return vst3::kNotInitialized;
    if (state == nullptr || !nimbelcompat::isValidEditorUiState(*state)) return vst3::kInvalidArgument;
    {
        const std::lock_guard lock(sessionMutex);
        if (token != sessionStamp) return vst3::kResultFalse;  // the caller must read the record again
        if (*state == session.uiState) return vst3::kResultOk;
        session.uiState = *state;
    }
    markSessionDirty();
    return vst3::kResultOk;
}

bool Controller::applyFactoryPreset(int preset) noexcept {
    nimbellab::ParameterValues values = parameterValues();
    if (!nimbelcompat::presetValues(preset, values)) return false;
    return applyValueSet(playingSlotValues(values), readSessionStamp());
}

}  // namespace nimbelmodule
