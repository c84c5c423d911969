#pragma once
// Duck envelopes over one cycle: the hold-and-return shape (built-in or custom, with an
// optional recovery node and inversion) and the free multi-point envelope that replaces it
// when enabled. The engine and the editor call the same functions, so the drawn curve is
// the applied curve. All functions are free of engine state.

#include <array>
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
float envelopeCutAt(const EnvelopeShape& shape, double phase);

// Makes a block valid: 2..12 points, first at 0, last at 1, inner points strictly
// increasing at least 0.001 apart, cuts in [0, 1], known segment types.
MultiPointEnvelope sanitizeMultiPoint(MultiPointEnvelope block);

// Duck amount in [0, 1] of an enabled block at a phase; 0 when disabled or non-finite.
float multiPointCutAt(const MultiPointEnvelope& block, double phase);

}  // namespace zavo::nimbellab
