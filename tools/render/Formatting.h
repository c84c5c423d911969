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

// Built by appending: GCC 12 warns falsely (-Wrestrict) about "'" + std::string at -O2.
inline std::string quoted(const std::filesystem::path& path) {
    std::string text = "'";
    text += path.string();
    text += '\'';
    return text;
}

}  // namespace render
