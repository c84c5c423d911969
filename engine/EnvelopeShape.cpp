#include "engine/EnvelopeShape.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "parameters/ValueConversion.h"

namespace zavo::nimbellab {
namespace {

constexpr double kMinimumReturnLength = 0.01;     // the return always lasts at least 1 % of the cycle
constexpr double kMultiPointSpacing = 0.001;      // smallest gap between neighbouring points

struct HoldReturn {
    double hold;
    double returnPhase;
};
constexpr HoldReturn kBuiltInShapes[kBuiltInShapeCount] = {{0.045, 0.44}, {0.07, 0.72}, {0.125, 0.96}};

using detail::finiteClamp01;

float finiteOr(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

int roundHalfUp(float value) { return static_cast<int>(std::floor(value + 0.5f)); }

// Narrowing that never lands on the wrong side of the exact 64-bit value, so the
// spacing limits between multi-point times hold after the conversion.
float narrowDown(double value) {
    float narrowed = static_cast<float>(value);
    if (static_cast<double>(narrowed) > value) narrowed = std::nextafter(narrowed, -std::numeric_limits<float>::infinity());
    return narrowed;
}

float narrowUp(double value) {
    float narrowed = static_cast<float>(value);
    if (static_cast<double>(narrowed) < value) narrowed = std::nextafter(narrowed, std::numeric_limits<float>::infinity());
    return narrowed;
}

// Cubic Hermite segment from (start level, start slope) to (end level, end slope) over
// phase width w; u is the position inside the segment, 0..1.
double hermite(double startLevel, double endLevel, double startSlope, double endSlope, double u, double width) {
    return std::lerp(startLevel, endLevel, smoothstep(u)) + (startSlope * (1.0 - u) - u * endSlope) * u * width * (1.0 - u);
}

}  // namespace

namespace detail {

// The return with a recovery node: two Hermite segments meeting at the node.
double returnThroughNode(const EnvelopeShape& shape, double x) {
    const double nodeLevel = shape.nodeLevel;
    double startLevel = 1.0, endLevel = nodeLevel, startSlope = 0.0, endSlope = shape.nodeSlope;
    double start = shape.hold, width = shape.nodeTime - shape.hold;
    if (x >= shape.nodeTime) {
        startLevel = nodeLevel;
        endLevel = 0.0;
        startSlope = shape.nodeSlope;
        endSlope = 0.0;
        start = shape.nodeTime;
        width = shape.returnPhase - shape.nodeTime;
    }
    if (shape.invert) {
        startLevel = 1.0 - startLevel;
        endLevel = 1.0 - endLevel;
        startSlope = -startSlope;
        endSlope = -endSlope;
    }
    const double u = std::clamp((x - start) / width, 0.0, 1.0);
    return hermite(startLevel, endLevel, startSlope, endSlope, u, width);
}

namespace {

// Cuts for phases strictly inside the segment from `from` to `to`, with its type fixed.
template <int32_t kSegmentType>
void cutsInsideSegment(MultiPointPoint from, MultiPointPoint to, const double* phases, int32_t count, float* cuts) {
    for (int32_t i = 0; i < count; ++i) cuts[i] = sanitizedCutInside(from, to, kSegmentType, phases[i]);
}

void cutsInsideSegment(const MultiPointPoint& from, const MultiPointPoint& to, const double* phases, int32_t count,
                       float* cuts) {
    switch (from.segmentType) {
        case kSegmentStep:
            // A step's weight is 0 wherever inside the segment: one cut serves every sample.
            std::fill_n(cuts, count, sanitizedCutInside(from, to, kSegmentStep, phases[0]));
            return;
        case kSegmentSmooth: cutsInsideSegment<kSegmentSmooth>(from, to, phases, count, cuts); return;
        default: cutsInsideSegment<kSegmentLinear>(from, to, phases, count, cuts); return;
    }
}

}  // namespace

void sanitizedMultiPointCuts(const MultiPointEnvelope& block, const double* phases, int32_t count, int32_t& segment,
                             float* cuts) {
    const MultiPointEnvelope local = block;  // a copy the stores below cannot alias
    for (int32_t i = 0; i < count;) {
        const double x = phases[i];
        if (!local.enabled || !(x > 0.0 && x < 1.0)) {  // also a non-finite phase
            cuts[i++] = sanitizedMultiPointCut(local, x, segment);
            continue;
        }
        segment = sanitizedSegmentOf(local, x, segment);
        const MultiPointPoint& from = local.points[segment - 1];
        const MultiPointPoint& to = local.points[segment];
        // The samples after i that stay strictly inside the segment would find it again.
        int32_t end = i;
        while (end < count && phases[end] > from.time && phases[end] < to.time) ++end;
        if (end == i) {  // x lies on the segment's end point
            cuts[i++] = sanitizedSegmentCut(local, segment, x);
            continue;
        }
        cutsInsideSegment(from, to, phases + i, end - i, cuts + i);
        i = end;
    }
}

}  // namespace detail

EnvelopeShape builtInShape(int index) {
    const HoldReturn& row = kBuiltInShapes[std::clamp(index, 0, kBuiltInShapeCount - 1)];
    EnvelopeShape shape;
    shape.hold = row.hold;
    shape.returnPhase = row.returnPhase;
    return shape;
}

EnvelopeShape customShape(float holdPercent, float returnPercent, bool nodeEnabled, float nodePositionPercent,
                          float nodeDepthPercent, bool invert) {
    const float h = std::clamp(finiteOr(holdPercent, 7.0f), 0.2f, 98.5f);
    const float r = std::clamp(finiteOr(returnPercent, 72.0f), 1.2f, 99.5f);
    EnvelopeShape shape;
    shape.hold = static_cast<double>(h) / 100.0;
    shape.returnPhase = std::max(shape.hold + kMinimumReturnLength, static_cast<double>(r) / 100.0);
    shape.invert = invert;
    if (!nodeEnabled) return shape;

    const double t = static_cast<double>(std::clamp(finiteOr(nodePositionPercent, 50.0f), 5.0f, 95.0f)) / 100.0;
    const double nodeTime = std::lerp(shape.hold, shape.returnPhase, t);
    const float nodeLevel = std::clamp(finiteOr(nodeDepthPercent, 50.0f), 0.0f, 100.0f) / 100.0f;
    const double a = nodeLevel;
    // Limited so that neither side overshoots, and never steeper than the plain return there.
    const double overshootLimit = 3.0 * std::min(a / (shape.returnPhase - nodeTime), (1.0 - a) / (nodeTime - shape.hold));
    const double plainReturnSlope = 6.0 * t * (1.0 - t) / (shape.returnPhase - shape.hold);
    shape.nodeEnabled = true;
    shape.nodeTime = nodeTime;
    shape.nodeLevel = nodeLevel;
    shape.nodeSlope = -std::min(overshootLimit, plainReturnSlope);
    return shape;
}

MultiPointEnvelope multiPointFromPlainValues(const PlainValues& plain) {
    MultiPointEnvelope block;
    block.enabled = true;
    block.count = std::clamp(roundHalfUp(finiteOr(plain[kPatternCount], 10.0f)), kMultiPointMinCount, kMultiPointMaxCount);
    for (int k = 0; k < kMultiPointMaxCount; ++k) {
        // Times on a 0.01 % grid, cuts on a 0.1 % grid; non-finite values stay so and are
        // replaced by sanitizing.
        const double timePercent = std::clamp(plain[patternPhaseIndex(k)], 0.0f, 100.0f);
        const double cutPercent = std::clamp(plain[patternCutIndex(k)], 0.0f, 100.0f);
        MultiPointPoint& point = block.points[k];
        point.time = static_cast<float>(std::floor(timePercent / 0.01 + 0.5) * 0.01 * 0.01);
        point.cut = static_cast<float>(std::floor(cutPercent / 0.1 + 0.5) * 0.1 * 0.01);
        const float segment = plain[patternCurveIndex(k)];
        point.segmentType = std::isfinite(segment) ? std::clamp(roundHalfUp(segment), 0, 2) : kSegmentLinear;
    }
    return sanitizeMultiPoint(block);
}

EnvelopeShape shapeFromPlainValues(const PlainValues& plain) {
    EnvelopeShape shape =
        readSwitch(plain[kCustomShape])
            ? customShape(plain[kSyncHold], plain[kSyncReturn], readSwitch(plain[kSyncNodeEnabled]),
                          plain[kSyncNodePosition], plain[kSyncNodeDepth], readSwitch(plain[kSyncInvert]))
            : builtInShape(readChoice(kShape, plain[kShape]));
    if (readSwitch(plain[kPatternEnabled])) shape.multiPoint = multiPointFromPlainValues(plain);
    return shape;
}

EnvelopeShape buildEnvelopeShape(const ParameterValues& normalized) { return shapeFromPlainValues(allToPlain(normalized)); }

MultiPointEnvelope sanitizeMultiPoint(MultiPointEnvelope block) {
    const int n = std::clamp(block.count, kMultiPointMinCount, kMultiPointMaxCount);
    block.count = n;
    for (int i = 0; i < kMultiPointMaxCount; ++i) {
        MultiPointPoint& point = block.points[i];
        if (std::isfinite(point.time)) {
            point.time = std::clamp(point.time, 0.0f, 1.0f);
        } else {
            point.time = i < n ? static_cast<float>(i) / static_cast<float>(n - 1) : 1.0f;
        }
        point.cut = finiteClamp01(point.cut);
        if (point.segmentType < kSegmentStep || point.segmentType > kSegmentSmooth) point.segmentType = kSegmentLinear;
    }

    // Each inner point leaves room for the points after it...
    std::array<float, kMultiPointMaxCount> upper{};
    upper[n - 1] = 1.0f;
    for (int i = n - 2; i >= 0; --i) upper[i] = narrowDown(static_cast<double>(upper[i + 1]) - kMultiPointSpacing);
    // ...and keeps its distance from the one before.
    block.points[0].time = 0.0f;
    for (int j = 1; j <= n - 2; ++j) {
        const float lower = narrowUp(static_cast<double>(block.points[j - 1].time) + kMultiPointSpacing);
        block.points[j].time = std::max(lower, std::min(block.points[j].time, upper[j]));
    }
    block.points[n - 1].time = 1.0f;
    return block;
}

}  // namespace zavo::nimbellab
