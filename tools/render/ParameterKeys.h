// The plug-in's parameter keys (the names users type in --set key=value) and the IDs the
// plug-in reports for them. The host learns everything else (titles, ranges, defaults,
// conversions) from the plug-in; this table only maps names to IDs, and the render
// session checks it against the IDs the plug-in actually reports before using it.
#pragma once

#include <span>
#include <string_view>

#include "vst3/base.h"

namespace render {

struct ParameterKey {
    std::string_view key;
    vst3::ParamID id;
};

std::span<const ParameterKey> parameterKeys();
const ParameterKey* findParameterKey(std::string_view key);
const ParameterKey* findParameterKey(vst3::ParamID id);

}  // namespace render
