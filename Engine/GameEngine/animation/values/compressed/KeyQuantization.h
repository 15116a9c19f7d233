#pragma once

// Quantisation rules of the compressed key formats. A field q of b bits
// (0 to 32) has the largest code m = 2^b - 1.

#include <cstdint>

// q = m gives max, q = 0 gives 0, else q·max/m within [0, max]; b = 0 gives max.
float DequantizeUnit(uint32_t q, uint32_t bits, float max);
// q = m gives max, q = 0 gives min, else min + q·(max − min)/m within [min, max].
float DequantizeRange(uint32_t q, uint32_t bits, float min, float max);
// Width 0 or less gives 0; unsigned (q/m)·r in [0, r], signed (q/m)·2r − r in [−r, r].
float DequantizeStep(uint32_t q, int32_t width, float range, bool isSigned);
// A key component: −r + 2r·q/m, or 0 for width 0.
float DequantizeSymmetric(uint32_t q, uint32_t width, float range);
// The encoder of DequantizeUnit: from the truncated estimate m·value/max
// (0 for a max of 0 or less) up to the first code whose DequantizeUnit
// reaches the value, limited to m.
uint32_t QuantizeUnit(float value, uint32_t bits, float max);
// The smallest code whose DequantizeRange is at least `value`, limited to m.
uint32_t QuantizeRange(float value, uint32_t bits, float min, float max);
