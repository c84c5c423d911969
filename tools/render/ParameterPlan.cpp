#include "render/ParameterPlan.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "hostkit/HostError.h"
#include "render/FactoryPresets.h"
#include "render/Formatting.h"
#include "render/ParameterKeys.h"

namespace render {

using hostkit::HostError;
using hostkit::ParameterCatalog;
using hostkit::ParameterDescription;

namespace {

std::string allowedSteps(const ParameterDescription& parameter) {
    std::string text;
    for (int step = 0; step <= parameter.stepCount; ++step) {
        const double value = parameter.minPlain + (parameter.maxPlain - parameter.minPlain) * step / parameter.stepCount;
        text += (step == 0 ? "" : ", ") + formatNumber(value);
    }
    return text;
}

double checkedNormalized(const std::string& what, std::string_view key, double plain, const ParameterCatalog& catalog,
                         vst3::IEditController& controller) {
    const ParameterDescription& parameter = *catalog.find(findParameterKey(key)->id);
    const double low = std::min(parameter.minPlain, parameter.maxPlain);
    const double high = std::max(parameter.minPlain, parameter.maxPlain);
    const double tolerance = 1e-9 * std::max(1.0, high - low);
    if (plain < low - tolerance || plain > high + tolerance)
        throw UsageError(what + " is outside the range of " + std::string(key) + " (" + formatNumber(low) + " to " +
                         formatNumber(high) + (parameter.units.empty() ? "" : " " + parameter.units) + ")");
    if (parameter.stepCount > 0) {
        const double step = (plain - low) / (high - low) * parameter.stepCount;
        if (std::abs(step - std::round(step)) > 1e-6)
            throw UsageError(what + ": " + std::string(key) + " takes one of " + allowedSteps(parameter));
    }
    return controller.plainParamToNormalized(parameter.id, plain);
}

void setEdit(std::vector<ParameterEdit>& edits, vst3::ParamID id, double normalized) {
    const auto existing = std::find_if(edits.begin(), edits.end(), [id](const ParameterEdit& e) { return e.id == id; });
    if (existing != edits.end()) existing->normalized = normalized;
    else edits.push_back({id, normalized});
}

}  // namespace

void checkKeyTable(const ParameterCatalog& catalog) {
    for (const ParameterKey& key : parameterKeys())
        if (catalog.find(key.id) == nullptr)
            throw HostError("the plug-in does not report parameter '" + std::string(key.key) + "' (ID " +
                            std::to_string(key.id) + "); is this the right bundle?");
}

std::vector<ParameterEdit> planParameterEdits(const SessionSettings& options, const ParameterCatalog& catalog,
                                              vst3::IEditController& controller) {
    std::vector<ParameterEdit> edits;
    if (options.factoryPreset) {
        const FactoryPreset& preset = *findFactoryPreset(*options.factoryPreset);
        for (const ParameterDescription& parameter : catalog.all())
            if (!parameter.isBypass()) edits.push_back({parameter.id, parameter.defaultNormalized});
        for (const PresetValue& value : preset.values) {
            const std::string what = "preset '" + std::string(preset.name) + "' value " + std::string(value.key) + "=" +
                                     formatNumber(value.plain);
            setEdit(edits, findParameterKey(value.key)->id,
                    checkedNormalized(what, value.key, value.plain, catalog, controller));
        }
    }
    for (const ParameterSetting& setting : options.settings) {
        const std::string what = "--set " + setting.key + "=" + formatNumber(setting.plainValue);
        setEdit(edits, findParameterKey(setting.key)->id,
                checkedNormalized(what, setting.key, setting.plainValue, catalog, controller));
    }
    return edits;
}

}  // namespace render
