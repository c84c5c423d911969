/*
 * Converts parameter values between the normalized 0 to 1 scale and plain units, and between plain
 * units and text. Both numeric directions go through snapPlain, so they share one clamp and one
 * grid per table row. Parsed text is neither clamped nor snapped until it passes through
 * toNormalized or snapPlain.
 */
#include "parameters/ValueConversion.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace zavo::nimbellab {

float snapPlain(int index, float x) {
    const ParameterSpec& p = HostParameters::spec(index);
    if (x < p.minValue) x = p.minValue;
    if (x > p.maxValue) x = p.maxValue;
    // The grid starts at minValue, not at zero: for syncHold, 7.04 lies 68.4 steps above 0.2,
    // rounds to 68 and becomes 7.0. A NaN passes the clamps and stays NaN.
    if (p.interval > 0.0f) x = std::floor((x - p.minValue) / p.interval + 0.5f) * p.interval + p.minValue;
    // Rounding to the grid can step just past either end.
    if (x < p.minValue) x = p.minValue;
    if (x > p.maxValue) x = p.maxValue;
    return x;
}

float toPlain(int index, float n) {
    const ParameterSpec& p = HostParameters::spec(index);
    if (!(n >= 0.0f)) n = 0.0f;  // also maps NaN to the bottom of the range
    if (n > 1.0f) n = 1.0f;
    // Only recovery has a skew other than 1. At 0.5 the exponent is 2, so n = 0.5 becomes 0.25 and
    // yields 20 + 480 * 0.25 = 140 ms; toNormalized takes the square root to return to 0.5.
    if (p.skew != 1.0f) n = std::pow(n, 1.0f / p.skew);
    return snapPlain(index, p.minValue + (p.maxValue - p.minValue) * n);
}

float toNormalized(int index, float x) {
    const ParameterSpec& p = HostParameters::spec(index);
    const float v = snapPlain(index, x);
    float r = (v - p.minValue) / (p.maxValue - p.minValue);
    if (p.skew != 1.0f) r = std::pow(r, p.skew);
    return r;
}

// The round trip moves a value onto its grid point: for division, 0.4 becomes 1.2, snaps to 1 and
// returns as about 0.333.
float quantizeNormalized(int index, float n) { return toNormalized(index, toPlain(index, n)); }

ParameterValues defaultParameterValues() {
    ParameterValues values{};
    for (int i = 0; i < kParameterCount; ++i) values[i] = toNormalized(i, HostParameters::spec(i).defaultValue);
    return values;
}

PlainValues allToPlain(const ParameterValues& values) {
    PlainValues plain{};
    for (int i = 0; i < kParameterCount; ++i) plain[i] = toPlain(i, values[i]);
    return plain;
}

int readChoice(int index, float plain) {
    const ParameterSpec& p = HostParameters::spec(index);
    const int lowest = static_cast<int>(p.minValue);
    const int highest = static_cast<int>(p.maxValue);
    if (!std::isfinite(plain)) return lowest;
    const float rounded = std::floor(plain + 0.5f);
    // The limits are compared as floats before the cast, since converting a float outside the int
    // range is undefined.
    if (rounded <= static_cast<float>(lowest)) return lowest;
    if (rounded >= static_cast<float>(highest)) return highest;
    return static_cast<int>(rounded);
}

bool readSwitch(float plain) { return plain >= 0.5f; }

std::size_t formatValueText(int index, float normalized, char* out) {
    return formatPlainText(toPlain(index, normalized), out);
}

std::size_t formatPlainText(float value, char* out) {
    const double plain = value;  // exact widening: rounding sees the float's true value
    // One byte is held back because to_chars writes no terminator. Even the largest float needs
    // only 44 characters here, sign included.
    const auto result = std::to_chars(out, out + kValueTextCapacity - 1, plain, std::chars_format::fixed, 3);
    const std::size_t length = result.ec == std::errc() ? static_cast<std::size_t>(result.ptr - out) : 0;
    out[length] = '\0';
    return length;
}

bool parseValueText(const char* text, float& plain) {
    if (text == nullptr) return false;
    const std::size_t length = std::strlen(text);
    float value = 0.0f;
    const auto result = std::from_chars(text, text + length, value, std::chars_format::general);
    // from_chars stops at the first character it can't use, so the end pointer check is what
    // rejects "12 dB".
    if (result.ec != std::errc() || result.ptr != text + length || length == 0) return false;
    // from_chars also accepts "inf" and "nan"; on every failure plain keeps its old value.
    if (!std::isfinite(value)) return false;
    plain = value;
    return true;
}

}  // namespace zavo::nimbellab
