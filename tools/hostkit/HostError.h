// The one error type of the host kit: a message a user can read, on one line.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "vst3/base.h"

namespace hostkit {

class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Name of a result code, for messages ("kInvalidArgument").
std::string resultName(vst3::tresult result);

// Throws HostError("<what> failed (<result name>)") unless the result is kResultOk.
void requireOk(vst3::tresult result, std::string_view what);

}  // namespace hostkit
