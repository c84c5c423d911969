// The plug-in's ten factory presets, seen from the host.
//
// The plug-in offers no host-visible way to select its factory presets (no program list,
// no preset interface a host can query), so the host applies a preset the way a user
// would: as parameter edits. A preset sets the values below; every other parameter
// except bypass returns to its default, which the host reads from the plug-in.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace render {

struct PresetValue {
    std::string_view key;
    double plain;
};

struct FactoryPreset {
    std::string_view name;
    std::string_view description;
    std::array<PresetValue, 12> values;
};

std::span<const FactoryPreset> factoryPresets();
// Names match without regard to letter case.
const FactoryPreset* findFactoryPreset(std::string_view name);

}  // namespace render
