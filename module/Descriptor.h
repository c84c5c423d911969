#pragma once
// Compile-time description of the plug-in's two classes, as the factory reports them.

#include "module/ClassIds.h"
#include "module/Version.h"
#include "vst3/base.h"

namespace nimbelmodule {

struct ClassDescription {
    vst3::InterfaceId classId;
    const char* category;
};

struct Descriptor {
    static constexpr const char* kVendor = build::kVendor;
    static constexpr const char* kUrl = "";
    static constexpr const char* kEmail = "";
    static constexpr const char* kName = build::kProductName;
    static constexpr const char* kSubCategories = "Fx|Dynamics";
    static constexpr const char* kVersion = build::kVersionText;
    static constexpr const char* kSdkVersion = "VST 3.8";
    static constexpr int kCardinality = 0x7FFFFFFF;  // many instances
    static constexpr unsigned kClassFlags = 0;
    static constexpr int kClassCount = 2;
    static constexpr int kProcessorIndex = 0;
    static constexpr int kControllerIndex = 1;
    static constexpr ClassDescription kClasses[kClassCount] = {
        {kProcessorClassId, "Audio Module Class"},
        {kControllerClassId, "Component Controller Class"},
    };
};

}  // namespace nimbelmodule
