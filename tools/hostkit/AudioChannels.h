// Audio in memory: de-interleaved 32-bit float channels, one vector a channel.
#pragma once

#include <vector>

namespace hostkit {

using AudioChannels = std::vector<std::vector<float>>;

}  // namespace hostkit
