// Numbers and paths as the tool's messages show them.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace render {

// Shortest plain form: 24, -30, 0.5, 44100.
inline std::string formatNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

inline std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace render
