// What nimbel-render does once its command line is understood.
#pragma once

#include "render/CommandLine.h"

namespace render {

// Runs the whole command; throws UsageError or hostkit::HostError.
void runCommand(const RenderOptions& options);

}  // namespace render
