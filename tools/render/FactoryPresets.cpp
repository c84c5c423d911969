#include "render/FactoryPresets.h"

#include <algorithm>
#include <cctype>

namespace render {

namespace {

constexpr std::array<PresetValue, 12> presetValues(double mode, double division, double shape, double depth,
                                                   double recovery, double customShape, double syncHold,
                                                   double syncReturn, double syncNodeEnabled,
                                                   double syncNodePosition, double syncNodeDepth,
                                                   double kickBehavior) {
    return {{{"mode", mode},
             {"division", division},
             {"shape", shape},
             {"depth", depth},
             {"recovery", recovery},
             {"customShape", customShape},
             {"syncHold", syncHold},
             {"syncReturn", syncReturn},
             {"syncNodeEnabled", syncNodeEnabled},
             {"syncNodePosition", syncNodePosition},
             {"syncNodeDepth", syncNodeDepth},
             {"kickBehavior", kickBehavior}}};
}

// clang-format off
constexpr std::array<FactoryPreset, 10> kFactoryPresets{{
    //                                  mode div shape depth recov cust hold return node pos  nodeDepth kick
    {"Gentle Quarter", "Light quarter-note breathing; no external key needed.",
     presetValues(0, 1, 1,  6, 100, 1,  3, 62, 0, 50, 50, 0)},
    {"Tight Eighth", "Short eighth-note dips with space between hits.",
     presetValues(0, 0, 0, 12, 100, 1,  3, 36, 0, 50, 50, 0)},
    {"Deep Quarter", "Deep quarter-note pump; reduce Depth for a subtler mix.",
     presetValues(0, 1, 1, 24, 100, 1,  8, 78, 0, 50, 50, 0)},
    {"Long Half", "Slow half-note recovery for sustained material.",
     presetValues(0, 2, 2, 12, 100, 1, 12, 94, 0, 50, 50, 0)},
    {"Early Return", "Quarter-note duck with a quick first lift and softer final return.",
     presetValues(0, 1, 1, 18, 100, 1,  5, 80, 1, 30, 20, 0)},
    {"Late Return", "Hold the cut longer, then lift near the end of each quarter.",
     presetValues(0, 1, 1, 18, 100, 1,  8, 92, 1, 70, 85, 0)},
    {"Kick Follow Gentle", "Follow an external kick with 6 dB maximum cut. Set Threshold for your key level.",
     presetValues(1, 1, 1,  6, 100, 0,  7, 72, 0, 50, 50, 0)},
    {"Kick Follow Fast", "Short 55 ms recovery after the external key releases. Calibrate Threshold.",
     presetValues(1, 1, 0, 12,  55, 0,  7, 72, 0, 50, 50, 0)},
    {"Kick Curve Tight", "Each external kick triggers a short quarter-note shape. Requires key routing.",
     presetValues(1, 1, 0, 18, 100, 1,  3, 40, 0, 50, 50, 1)},
    {"Kick Curve Long", "Each external kick triggers a long quarter-note shape. Edits apply to the next hit.",
     presetValues(1, 1, 2, 18, 100, 1, 12, 92, 0, 50, 50, 1)},
}};
// clang-format on

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::span<const FactoryPreset> factoryPresets() { return kFactoryPresets; }

const FactoryPreset* findFactoryPreset(std::string_view name) {
    for (const FactoryPreset& preset : kFactoryPresets)
        if (equalIgnoringCase(preset.name, name)) return &preset;
    return nullptr;
}

}  // namespace render
