#pragma once
// The fixed class IDs of this edition. They differ from the earlier edition's, so that
// projects saved with that edition keep loading it.

#include "vst3/base.h"

namespace nimbelmodule {

inline constexpr vst3::InterfaceId kProcessorClassId = vst3::makeId(0x6E1B4A07, 0x3C9D4F52, 0xA8E0D71B, 0x52C3F964);
inline constexpr vst3::InterfaceId kControllerClassId = vst3::makeId(0x9D4C2E81, 0x57A04B6E, 0xB31F8C25, 0xE6D07A13);

}  // namespace nimbelmodule
