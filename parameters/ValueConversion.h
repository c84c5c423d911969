#pragma once
// Conversion between plain and normalized values, grid snapping, defaults and the
// host-facing value texts. All arithmetic is 32-bit, so every path that carries a value
// lands on the same grid point.

#include <cstddef>

#include "parameters/ParameterTable.h"

namespace zavo::nimbellab {

float snapPlain(int index, float plain);
float toPlain(int index, float normalized);
float toNormalized(int index, float plain);
float quantizeNormalized(int index, float normalized);
ParameterValues defaultParameterValues();
PlainValues allToPlain(const ParameterValues& values);

// Choice and switch readings used by everyone who interprets plain values.
int readChoice(int index, float plain);  // floor(plain + 0.5) clamped to the range
bool readSwitch(float plain);            // on at 0.5 and above

// Value text: the plain value in fixed notation with three decimals, correctly rounded
// from the exact float; "-0.000" for negative zero. Writes a terminated ASCII text into
// out (capacity at least 48) and returns its length.
inline constexpr std::size_t kValueTextCapacity = 48;
std::size_t formatValueText(int index, float normalized, char* out);
std::size_t formatPlainText(float plain, char* out);

// Text to plain value: the whole text must parse as a finite 32-bit float in the
// locale-independent general syntax (no blanks, no leading plus sign, no unit).
bool parseValueText(const char* text, float& plain);

}  // namespace zavo::nimbellab
