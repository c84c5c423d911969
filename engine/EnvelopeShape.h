#pragma once
// Duck envelopes over one cycle: the hold-and-return shape (built-in or custom, with an
// optional recovery node and inversion) and the free multi-point envelope that replaces it
// when enabled. The engine and the editor call the same functions, so the drawn curve is
// the applied curve. All functions are free of engine state.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "parameters/ParameterTable.h"

namespace zavo::nimbellab {

// Segment type of the multi-point segment that leaves a point.
enum SegmentType : int32_t {
    kSegmentStep = 0,
    kSegmentLinear = 1,
    kSegmentSmooth = 2,
};

struct MultiPointPoint {
    float time;          // phase in the cycle, 0..1
    float cut;           // duck amount, 0..1
    int32_t segmentType; // SegmentType of the segment that starts here
};

inline constexpr int kMultiPointMinCount = 2;
inline constexpr int kMultiPointMaxCount = 12;

// Points beyond `count` are kept but never evaluated.
struct MultiPointEnvelope {
    bool enabled = false;
    int32_t count = 10;
    std::array<MultiPointPoint, kMultiPointMaxCount> points = {{
        {0.0f, 0.0f, kSegmentStep},    {0.02f, 1.0f, kSegmentSmooth}, {0.23f, 0.0f, kSegmentStep},
        {0.27f, 1.0f, kSegmentSmooth}, {0.48f, 0.0f, kSegmentStep},   {0.52f, 1.0f, kSegmentSmooth},
        {0.73f, 0.0f, kSegmentStep},   {0.77f, 1.0f, kSegmentSmooth}, {0.98f, 0.0f, kSegmentLinear},
        {1.0f, 0.0f, kSegmentLinear},  {1.0f, 0.0f, kSegmentLinear},  {1.0f, 0.0f, kSegmentLinear},
    }};
};

struct EnvelopeShape {
    double hold = 0.07;         // phase where the return starts
    double returnPhase = 0.72;  // phase where the return ends; always above hold
    bool nodeEnabled = false;
    double nodeTime = 0.0;      // between hold and returnPhase
    float nodeLevel = 0.5f;     // duck amount at the node
    double nodeSlope = 0.0;     // duck amount per unit of phase at the node, zero or negative
    bool invert = false;
    MultiPointEnvelope multiPoint;  // replaces everything above while enabled
};

inline constexpr int kBuiltInShapeCount = 3;

// Smoothstep s(u) = (3 - 2u) u^2, the S-curve of every return and recovery.
constexpr double smoothstep(double u) { return (3.0 - 2.0 * u) * u * u; }

// Built-in shape 0, 1 or 2 (clamped): no node, not inverted, default points disabled.
EnvelopeShape builtInShape(int index);

// Custom hold-and-return shape from the plain percentages of syncHold, syncReturn,
// syncNodePosition and syncNodeDepth. Non-finite inputs fall back to the defaults.
EnvelopeShape customShape(float holdPercent, float returnPercent, bool nodeEnabled, float nodePositionPercent,
                          float nodeDepthPercent, bool invert);

// Fills an enabled, sanitized multi-point block from the plain pattern values.
MultiPointEnvelope multiPointFromPlainValues(const PlainValues& plain);

// The shape the plain values describe: custom or built-in, then the multi-point block.
EnvelopeShape shapeFromPlainValues(const PlainValues& plain);

// The same from normalized values (what the editor holds).
EnvelopeShape buildEnvelopeShape(const ParameterValues& normalized);

// Duck amount in [0, 1] at a phase of the cycle; 0 for a non-finite phase.
inline float envelopeCutAt(const EnvelopeShape& shape, double phase);

// Makes a block valid: 2..12 points, first at 0, last at 1, inner points strictly
// increasing at least 0.001 apart, cuts in [0, 1], known segment types.
MultiPointEnvelope sanitizeMultiPoint(MultiPointEnvelope block);

// Duck amount in [0, 1] of an enabled block at a phase; 0 when disabled or non-finite.
inline float multiPointCutAt(const MultiPointEnvelope& block, double phase);

// The evaluations are inline: the engine calls them for every sample.
namespace detail {

inline constexpr double kAttackLength = 0.0014;      // rise to full duck at the cycle start
inline constexpr double kInvertedAttackMax = 0.006;  // longest release at the start of an inverted cycle

inline double clamp01(double value) { return std::clamp(value, 0.0, 1.0); }

// Like clamp01, but a non-finite number counts as 0 (multi-point cuts).
inline float finiteClamp01(float value) { return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f; }

// The return with a recovery node: two Hermite segments meeting at the node.
double returnThroughNode(const EnvelopeShape& shape, double x);

inline float pointTime(const MultiPointEnvelope& block, int index, int count) {
    const float time = block.points[index].time;
    if (!std::isfinite(time)) return static_cast<float>(index) / static_cast<float>(count - 1);
    return std::clamp(time, 0.0f, 1.0f);
}

inline double segmentWeight(int32_t segmentType, double u) {
    switch (segmentType) {
        case kSegmentStep: return 0.0;
        case kSegmentSmooth: return smoothstep(u);
        default: return u;  // linear, and any unknown type
    }
}

// The cut between point k - 1 and point k (k found by the search) at phase x.
inline float multiPointSegmentCut(const MultiPointEnvelope& block, int k, int n, double x) {
    const double end = pointTime(block, k, n);
    const float endCut = finiteClamp01(block.points[k].cut);
    const double start = pointTime(block, k - 1, n);
    if (x == end || !(end > start)) return endCut;
    const double u = clamp01((x - start) / (end - start));
    const double w = segmentWeight(block.points[k - 1].segmentType, u);
    return finiteClamp01(static_cast<float>(std::lerp(static_cast<double>(finiteClamp01(block.points[k - 1].cut)),
                                                      static_cast<double>(endCut), w)));
}

// The cut at a phase strictly between the two points of a segment of a sanitized block.
inline float sanitizedCutInside(const MultiPointPoint& from, const MultiPointPoint& to, int32_t segmentType, double x) {
    const double start = from.time;
    const double end = to.time;
    const double u = clamp01((x - start) / (end - start));
    const double w = segmentWeight(segmentType, u);
    return finiteClamp01(static_cast<float>(std::lerp(static_cast<double>(from.cut), static_cast<double>(to.cut), w)));
}

// multiPointSegmentCut for a block that sanitizeMultiPoint produced: its times are finite and
// within [0, 1] and its cuts within [0, 1], so they are read without clamping.
inline float sanitizedSegmentCut(const MultiPointEnvelope& block, int k, double x) {
    const MultiPointPoint& from = block.points[k - 1];
    const MultiPointPoint& to = block.points[k];
    const double start = from.time;
    const double end = to.time;
    if (x == end || !(end > start)) return to.cut;
    return sanitizedCutInside(from, to, from.segmentType, x);
}

// The segment k of a sanitized block that holds a phase x in (0, 1) (point k - 1 before x,
// point k at or after it), searched from the hint `segment`: consecutive samples of a
// cycle skip the points already passed.
inline int32_t sanitizedSegmentOf(const MultiPointEnvelope& block, double x, int32_t segment) {
    const int n = block.count;
    int32_t k = segment;
    if (k < 1 || k >= n || !(x > block.points[k - 1].time)) k = 1;
    while (x > block.points[k].time) ++k;  // stops at the last point, whose time is 1
    return k;
}

// multiPointCutAt for a block that sanitizeMultiPoint produced (times finite, non-decreasing,
// the first 0 and the last 1; cuts in [0, 1]), with the segment search starting from
// `segment`, which is left at the segment found. The result is the same as multiPointCutAt's.
inline float sanitizedMultiPointCut(const MultiPointEnvelope& block, double x, int32_t& segment) {
    if (!block.enabled || !std::isfinite(x)) return 0.0f;
    if (x <= 0.0) return block.points[0].cut;
    if (x >= 1.0) return block.points[block.count - 1].cut;
    segment = sanitizedSegmentOf(block, x, segment);
    return sanitizedSegmentCut(block, segment, x);
}

// sanitizedMultiPointCut for each phase of a run, with the same carried segment. The samples
// that fall strictly inside one segment are evaluated together, the segment found once and
// its type decided once, so the per-sample work is only the segment's own arithmetic.
void sanitizedMultiPointCuts(const MultiPointEnvelope& block, const double* phases, int32_t count, int32_t& segment,
                             float* cuts);

}  // namespace detail

inline float envelopeCutAt(const EnvelopeShape& shape, double x) {
    using namespace detail;
    if (shape.multiPoint.enabled) return multiPointCutAt(shape.multiPoint, x);
    if (!std::isfinite(x)) return 0.0f;

    const double attack = shape.invert ? std::clamp(shape.hold, kAttackLength, kInvertedAttackMax) : kAttackLength;
    double cut = 0.0;
    if (x < attack) {
        const double rise = smoothstep(clamp01(x / attack));
        cut = shape.invert ? 1.0 - rise : rise;
    } else if (shape.nodeEnabled) {
        cut = returnThroughNode(shape, x);
    } else {
        const double fall = smoothstep(clamp01((x - shape.hold) / (shape.returnPhase - shape.hold)));
        cut = shape.invert ? fall : 1.0 - fall;
    }
    return static_cast<float>(clamp01(cut));
}

inline float multiPointCutAt(const MultiPointEnvelope& block, double x) {
    using namespace detail;
    if (!block.enabled || !std::isfinite(x)) return 0.0f;
    if (x <= 0.0) return finiteClamp01(block.points[0].cut);
    const int n = std::clamp(block.count, kMultiPointMinCount, kMultiPointMaxCount);
    if (x >= 1.0) return finiteClamp01(block.points[n - 1].cut);
    for (int k = 1; k < n; ++k) {
        if (x <= pointTime(block, k, n)) return multiPointSegmentCut(block, k, n, x);
    }
    return finiteClamp01(block.points[n - 1].cut);
}

}  // namespace zavo::nimbellab
