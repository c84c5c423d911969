/*
 * Turns VST3 result codes into text, and any code other than kResultOk, kResultFalse included,
 * into a HostError that carries the caller's description and the code's name.
 */
#include "hostkit/HostError.h"

namespace hostkit {

using namespace vst3;

std::string resultName(tresult result) {
    switch (result) {
        case kResultOk: return "kResultOk";
        case kResultFalse: return "kResultFalse";
        case kNoInterface: return "kNoInterface";
        case kInvalidArgument: return "kInvalidArgument";
        case kNotImplemented: return "kNotImplemented";
        case kInternalError: return "kInternalError";
        case kNotInitialized: return "kNotInitialized";
        case kOutOfMemory: return "kOutOfMemory";
        // Codes outside the list keep their number, so 42 reads "result 42".
        default: return "result " + std::to_string(result);
    }
}

void requireOk(tresult result, std::string_view what) {
    if (result != kResultOk) throw HostError(std::string(what) + " failed (" + resultName(result) + ")");
}

}  // namespace hostkit
