// What nimbel-render does once its command line is understood.
#pragma once

#include <string>
#include <vector>

#include "hostkit/ParameterCatalog.h"
#include "render/CommandLine.h"

namespace render {

struct ParameterEdit {
    vst3::ParamID id;
    double normalized;
};

// The edits that --preset and --set ask for, in that order, as normalized values the
// plug-in itself converted. Throws UsageError for a value outside its parameter's range
// or between the steps of a stepped parameter.
std::vector<ParameterEdit> planParameterEdits(const RenderOptions& options, const hostkit::ParameterCatalog& catalog,
                                              vst3::IEditController& controller);

// Runs the whole command; throws UsageError or hostkit::HostError.
void runCommand(const RenderOptions& options);

}  // namespace render
