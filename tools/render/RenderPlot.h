// The PNG picture of a render: program in, program out, key and the gain reduction in dB,
// one lane each over the same time axis, with the bar and beat grid of the transport.
//
// The recorder reduces the render to one column of minima and maxima per pixel while it
// runs, so a long file costs no more memory than a short one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace render {

struct PlotColumn {
    float inMin = 0, inMax = 0;
    float outMin = 0, outMax = 0;
    float keyMin = 0, keyMax = 0;
    float gainMin = 1;  // lowest gain (deepest reduction) within the column
    bool touched = false;
};

class PlotRecorder {
public:
    PlotRecorder(std::int64_t totalFrames, int columns);

    // One block: program channels in and out, key channels (may be none), and the gain
    // the plug-in applied to each sample.
    void add(const std::vector<const float*>& in, const std::vector<const float*>& out,
             const std::vector<const float*>& key, const float* gain, int frames);

    const std::vector<PlotColumn>& columns() const { return columns_; }

private:
    std::int64_t totalFrames_;
    std::int64_t position_ = 0;
    std::vector<PlotColumn> columns_;
};

struct PlotLabels {
    std::string title;
    double sampleRate = 48000.0;
    std::int64_t frames = 0;
    double tempo = 120.0;
    double startQuarterNotes = 0.0;
    double barQuarterNotes = 4.0;
    bool hasKey = false;
};

// Throws hostkit::HostError when the file cannot be written.
void writePlot(const std::filesystem::path& path, const PlotRecorder& recorder, const PlotLabels& labels);

inline constexpr int kPlotWidth = 1600;
inline constexpr int kPlotHeight = 900;
inline constexpr int kPlotDataColumns = 1480;

}  // namespace render
