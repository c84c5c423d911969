// nimbel-render keeps its own list of the factory presets, since a host cannot ask the
// plug-in for them. This test holds that list to the plug-in's own table, so the two can
// never drift apart.

#include <gtest/gtest.h>

#include <string_view>

#include "controller/FactoryPresets.h"
#include "parameters/ParameterTable.h"
#include "parameters/ValueConversion.h"
#include "render/FactoryPresets.h"

namespace lab = zavo::nimbellab;
namespace compat = zavo::nimbelcompat;

TEST(RenderPresetTable, MatchesThePluginsFactoryPresets) {
    ASSERT_EQ(render::factoryPresets().size(), compat::kFactoryPresets.size());
    for (int preset = 0; preset < compat::kFactoryPresetCount; ++preset) {
        const compat::FactoryPreset& expected = compat::kFactoryPresets[static_cast<std::size_t>(preset)];
        SCOPED_TRACE(expected.name);
        const render::FactoryPreset* tool = render::findFactoryPreset(expected.name);
        ASSERT_NE(tool, nullptr);
        EXPECT_EQ(tool->description, std::string_view(expected.description));

        // The tool starts from the defaults and sets its listed values, as the plug-in's
        // presetValues does for its whole table.
        lab::ParameterValues fromTool = lab::defaultParameterValues();
        for (const render::PresetValue& value : tool->values) {
            int index = -1;
            for (int i = 0; i < lab::kParameterCount; ++i)
                if (value.key == lab::HostParameters::spec(i).key) index = i;
            ASSERT_GE(index, 0) << value.key;
            fromTool[static_cast<std::size_t>(index)] = lab::toNormalized(index, static_cast<float>(value.plain));
        }
        lab::ParameterValues fromPlugin = lab::defaultParameterValues();
        ASSERT_TRUE(compat::presetValues(preset, fromPlugin));
        EXPECT_EQ(fromTool, fromPlugin);
    }
}
