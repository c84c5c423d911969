// The parameters as a host sees them: complete descriptions, one bypass, and value texts
// that read back to the same value, for every parameter.

#include <set>

#include "ConformanceHost.h"
#include "hostkit/HostObjects.h"
#include "hostkit/ParameterCatalog.h"

namespace conformance {
namespace {

using namespace vst3;

TEST(Parameters, EveryParameterIsDescribedForAutomation) {
    PluginInstance plugin(bundle());
    const hostkit::ParameterCatalog catalog(plugin.controller());
    ASSERT_EQ(catalog.all().size(), 58u);

    std::set<ParamID> ids;
    int bypassCount = 0;
    for (const hostkit::ParameterDescription& parameter : catalog.all()) {
        SCOPED_TRACE(parameter.title);
        EXPECT_TRUE(ids.insert(parameter.id).second) << "duplicate ID " << parameter.id;
        EXPECT_LE(parameter.id, kMaxParamId);
        EXPECT_FALSE(parameter.title.empty());
        EXPECT_NE(parameter.flags & ParameterInfo::kCanAutomate, 0);
        EXPECT_EQ(parameter.flags & ParameterInfo::kIsReadOnly, 0);
        EXPECT_GE(parameter.stepCount, 0);
        EXPECT_GE(parameter.defaultNormalized, 0.0);
        EXPECT_LE(parameter.defaultNormalized, 1.0);
        EXPECT_DOUBLE_EQ(plugin.controller().getParamNormalized(parameter.id), parameter.defaultNormalized);
        bypassCount += parameter.isBypass() ? 1 : 0;
    }
    EXPECT_EQ(bypassCount, 1);
    for (const render::ParameterKey& key : render::parameterKeys())
        EXPECT_TRUE(ids.count(key.id)) << "no parameter for the key " << key.key;

    ParameterInfo info{};
    EXPECT_EQ(plugin.controller().getParameterInfo(58, &info), kInvalidArgument);
    EXPECT_EQ(plugin.controller().getParameterInfo(-1, &info), kInvalidArgument);
}

TEST(Parameters, ValueTextReadsBackToTheSameValueForEveryParameter) {
    PluginInstance plugin(bundle());
    IEditController& controller = plugin.controller();
    const hostkit::ParameterCatalog catalog(controller);
    for (const hostkit::ParameterDescription& parameter : catalog.all()) {
        SCOPED_TRACE(parameter.title);
        for (const double normalized : {0.0, 0.1, 0.25, 1.0 / 3.0, 0.5, 0.77, 0.999, 1.0, parameter.defaultNormalized}) {
            String128 text{};
            ASSERT_EQ(controller.getParamStringByValue(parameter.id, normalized, text), kResultOk);
            ParamValue readBack = -1.0;
            ASSERT_EQ(controller.getParamValueByString(parameter.id, text, &readBack), kResultOk)
                << "text '" << hostkit::toUtf8(text) << "'";
            EXPECT_EQ(controller.normalizedParamToPlain(parameter.id, readBack),
                      controller.normalizedParamToPlain(parameter.id, normalized))
                << "normalized " << normalized << " as '" << hostkit::toUtf8(text) << "'";

            // The plain value the host shows converts back to the same grid point.
            const double plain = controller.normalizedParamToPlain(parameter.id, normalized);
            EXPECT_EQ(controller.normalizedParamToPlain(parameter.id, controller.plainParamToNormalized(parameter.id, plain)),
                      plain);
        }
    }
}

TEST(Parameters, UnreadableTextsAndUnknownIdsAreRefused) {
    PluginInstance plugin(bundle());
    IEditController& controller = plugin.controller();
    const ParamID depth = parameterId("depth");
    ParamValue value = 0.5;
    for (const char* text : {"", "deep", " 12", "12 dB", "1e40", "nan"}) {
        SCOPED_TRACE(text);
        std::u16string wide = hostkit::toUtf16(text);
        EXPECT_NE(controller.getParamValueByString(depth, wide.data(), &value), kResultOk);
    }
    String128 text{};
    const ParamID unknown = 0x7FFFFFF0;
    EXPECT_NE(controller.getParamStringByValue(unknown, 0.5, text), kResultOk);
    EXPECT_NE(controller.setParamNormalized(unknown, 0.5), kResultOk);
    EXPECT_NE(controller.setParamNormalized(depth, std::nan("")), kResultOk);
}

}  // namespace
}  // namespace conformance
