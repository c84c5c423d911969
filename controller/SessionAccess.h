#pragma once
// Access: the editor's interface to the A/B session record. Slot A and slot B are two
// complete sets of parameter values; the playing one is simply what the host holds, the
// other lives in the controller's record together with the editor's persisted settings.
// labBypass belongs to neither slot.
//
// The record carries a stamp that counts the states the host has applied; a caller passes
// the stamp it last read with changes it derived from that reading, and a change based on
// a stale reading is refused.

#include <array>
#include <cstdint>

#include "state/ControllerState.h"
#include "vst3/base.h"

namespace zavo::nimbelsession {

struct SessionSnapshot {
    nimbelcompat::SessionRecord record;
    uint64_t sessionStamp = 0;
    // How often each slot (0 = A, 1 = B) has been overwritten by a copy of the other since
    // the controller was made, so that an editor learns of copies made elsewhere, however
    // many switches came between. Kept while the controller lives; no state carries it.
    std::array<uint64_t, 2> slotCopies{};
    // What each slot held just before the last copy over it (zeros before any), so that an
    // editor can make the copy a step of that slot's history.
    std::array<nimbelcompat::SessionSlotValues, 2> valuesBeforeCopy{};
};

class Access : public vst3::FUnknown {
public:
    static constexpr vst3::InterfaceId kIid = vst3::makeId(0x4E1B7C25, 0xA96D4F30, 0x8C52E7B1, 0x13F9D64A);

    // Copies the record and the current stamp. kInvalidArgument for a null out.
    virtual vst3::tresult VST3_API getSessionRecord(SessionSnapshot* out) = 0;  // slot 3
    // Makes slot B (true) or A (false) the playing one by exchanging the slots through the
    // host as one grouped edit. kResultFalse when the host refused or a new state arrived.
    virtual vst3::tresult VST3_API selectSlot(bool slotB) = 0;  // slot 4
    // Copies the playing values over the stored slot, keeping what that slot held for
    // valuesBeforeCopy; no parameter changes.
    virtual vst3::tresult VST3_API copyActiveSlot() = 0;  // slot 5
    // Stores the editor settings. kInvalidArgument for null or out-of-range settings,
    // kResultFalse for a stale token.
    virtual vst3::tresult VST3_API setEditorUiState(const nimbelcompat::EditorUiState* state,
                                                    uint64_t token) = 0;  // slot 6
    // The three operations that change the record answer kNotInitialized outside
    // initialize .. terminate.

protected:
    ~Access() = default;
};

}  // namespace zavo::nimbelsession
