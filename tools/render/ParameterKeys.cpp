#include "render/ParameterKeys.h"

#include <algorithm>
#include <array>

namespace render {

namespace {

// IDs of the first 53 keys are the key's 31-hash with bit 31 cleared; the LIVE and
// detector keys use "ZNS" codes and the bypass "byps".
constexpr std::array<ParameterKey, 58> kParameterKeys{{
    {"mode", 0x003339A3},
    {"division", 0x15BD30AD},
    {"shape", 0x06854FA1},
    {"depth", 0x05B0CAC3},
    {"recovery", 0x505E7F95},
    {"threshold", 0x23E1E46B},
    {"customShape", 0x155E52B0},
    {"syncHold", 0x6C43BDFA},
    {"syncReturn", 0x7AD3A3AB},
    {"syncOffset", 0x75BCCB0E},
    {"syncNodeEnabled", 0x48C57D44},
    {"syncNodePosition", 0x1A9AE786},
    {"syncNodeDepth", 0x4C316186},
    {"syncInvert", 0x6BF78651},
    {"kickBehavior", 0x17F7AAB8},
    {"patternEnabled", 0x324A1591},
    {"patternCount", 0x72A02F5F},
    {"patternP1Phase", 0x0F2A068A},
    {"patternP1Cut", 0x733A7711},
    {"patternP1Curve", 0x0E78FDFE},
    {"patternP2Phase", 0x10DEDF29},
    {"patternP2Cut", 0x733AEB70},
    {"patternP2Curve", 0x102DD69D},
    {"patternP3Phase", 0x1293B7C8},
    {"patternP3Cut", 0x733B5FCF},
    {"patternP3Curve", 0x11E2AF3C},
    {"patternP4Phase", 0x14489067},
    {"patternP4Cut", 0x733BD42E},
    {"patternP4Curve", 0x139787DB},
    {"patternP5Phase", 0x15FD6906},
    {"patternP5Cut", 0x733C488D},
    {"patternP5Curve", 0x154C607A},
    {"patternP6Phase", 0x17B241A5},
    {"patternP6Cut", 0x733CBCEC},
    {"patternP6Curve", 0x17013919},
    {"patternP7Phase", 0x19671A44},
    {"patternP7Cut", 0x733D314B},
    {"patternP7Curve", 0x18B611B8},
    {"patternP8Phase", 0x1B1BF2E3},
    {"patternP8Cut", 0x733DA5AA},
    {"patternP8Curve", 0x1A6AEA57},
    {"patternP9Phase", 0x1CD0CB82},
    {"patternP9Cut", 0x733E1A09},
    {"patternP9Curve", 0x1C1FC2F6},
    {"patternP10Phase", 0x1E2C6FDC},
    {"patternP10Cut", 0x740B0CE3},
    {"patternP10Curve", 0x1D7B6750},
    {"patternP11Phase", 0x1FE1487B},
    {"patternP11Cut", 0x740B8142},
    {"patternP11Curve", 0x1F303FEF},
    {"patternP12Phase", 0x2196211A},
    {"patternP12Cut", 0x740BF5A1},
    {"patternP12Curve", 0x20E5188E},
    {"keyDetector", 0x5A4E5301},
    {"liveDucking", 0x5A4E5302},
    {"liveRange", 0x5A4E5303},
    {"liveRelease", 0x5A4E5304},
    {"labBypass", 0x62797073},
}};

}  // namespace

std::span<const ParameterKey> parameterKeys() { return kParameterKeys; }

const ParameterKey* findParameterKey(std::string_view key) {
    const auto found = std::find_if(kParameterKeys.begin(), kParameterKeys.end(),
                                    [key](const ParameterKey& entry) { return entry.key == key; });
    return found == kParameterKeys.end() ? nullptr : &*found;
}

const ParameterKey* findParameterKey(vst3::ParamID id) {
    const auto found = std::find_if(kParameterKeys.begin(), kParameterKeys.end(),
                                    [id](const ParameterKey& entry) { return entry.id == id; });
    return found == kParameterKeys.end() ? nullptr : &*found;
}

}  // namespace render
