#pragma once
// ILabScope: the processor's own interface for copying its scope history directly, for
// tools and tests that hold the processor object. Nothing inside the plug-in calls it.
//
// How the Processor uses it:
//   - derive from zavo::foundation::ILabScope (next to IComponent, IAudioProcessor, ...);
//   - in queryInterface, answer zavo::foundation::ILabScope::kIid with the ILabScope part
//     (adding one reference, like every other interface; same reference count);
//   - implement the method in one line:
//       vst3::tresult VST3_API readScopeHistory(zavo::nimbelscope::ScopeSnapshot* destination) override
//       { return zavo::nimbelscope::readScopeHistory(scopeRing, destination); }

#include "scope/ScopeCapture.h"
#include "vst3/base.h"

namespace zavo::foundation {

class ILabScope : public vst3::FUnknown {
public:
    static constexpr vst3::InterfaceId kIid = vst3::makeId(0x6B3D92E1, 0x4F08A7C5, 0x9E1254B3, 0xD07C3F8A);

    // Copies the history, oldest first. kInvalidArgument for a null destination,
    // kResultFalse when the copy collided with the writer (destination untouched).
    virtual vst3::tresult VST3_API readScopeHistory(nimbelscope::ScopeSnapshot* destination) = 0;  // slot 3

protected:
    ~ILabScope() = default;
};

}  // namespace zavo::foundation

namespace zavo::nimbelscope {

// The whole of ILabScope::readScopeHistory for an object that owns a ring.
inline vst3::tresult readScopeHistory(const ScopeRing& ring, ScopeSnapshot* destination) noexcept {
    if (destination == nullptr) return vst3::kInvalidArgument;
    return ring.readScopeSnapshot(*destination) ? vst3::kResultOk : vst3::kResultFalse;
}

}  // namespace zavo::nimbelscope
