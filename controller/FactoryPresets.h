#pragma once
// The ten factory presets: six host-synced envelopes and four kick-driven ones. A preset
// fixes the main sync and kick parameters and resets the multi-point pattern, the key
// detector and the LIVE engine to their defaults; it never touches labBypass.

#include <array>
#include <optional>

#include "parameters/ParameterTable.h"

namespace zavo::nimbelcompat {

inline constexpr int kFactoryPresetCount = 10;
// Plain values of parameters 0..53 (up to and including keyDetector), in index order.
inline constexpr int kPresetPlainValueCount = nimbellab::kKeyDetector + 1;  // 54
using PresetPlainValues = std::array<float, kPresetPlainValueCount>;

struct FactoryPreset {
    const char* id;           // stable identifier with a version suffix
    const char* name;         // shown in the editor's preset menu and caption
    const char* description;  // one sentence
    PresetPlainValues plainValues;
};

extern const std::array<FactoryPreset, kFactoryPresetCount> kFactoryPresets;

// Puts preset `preset` (0..9) into a copy of values and writes the copy back only on
// success: parameters 0..52 from the preset, the key detector and LIVE parameters at their
// defaults, labBypass as it was. False (values untouched) for an unknown preset number or
// a table entry outside its parameter's range.
bool presetValues(int preset, nimbellab::ParameterValues& values);

// The first preset whose values equal these exactly (labBypass aside), or none.
std::optional<int> matchFactoryPreset(const nimbellab::ParameterValues& values);

// The controller's way of applying a preset through the host as one grouped edit.
class FactoryPresetAccess {
public:
    virtual bool applyFactoryPreset(int preset) = 0;

protected:
    virtual ~FactoryPresetAccess() = default;
};

}  // namespace zavo::nimbelcompat
