// Turning --preset and --set into parameter edits, with the plug-in as the judge of
// ranges and conversions.
#pragma once

#include <vector>

#include "hostkit/ParameterCatalog.h"
#include "render/CommandLine.h"

namespace render {

struct ParameterEdit {
    vst3::ParamID id;
    double normalized;
};

// The tool's key table is only useful if it names the plug-in's real parameters;
// throws hostkit::HostError when one is missing.
void checkKeyTable(const hostkit::ParameterCatalog& catalog);

// The edits that --preset and --set ask for, in that order, as normalized values the
// plug-in itself converted. Throws UsageError for a value outside its parameter's range
// or between the steps of a stepped parameter.
std::vector<ParameterEdit> planParameterEdits(const SessionSettings& options, const hostkit::ParameterCatalog& catalog,
                                              vst3::IEditController& controller);

}  // namespace render
