#pragma once

// The published initial P-array and S-boxes of Blowfish (the fractional
// hexadecimal digits of pi). BlowfishTables.cpp is written by
// tools/gen_pi_hex.py.

#include <cstdint>

constexpr uint32_t kBlowfishSubkeys = 18;
constexpr uint32_t kBlowfishSBoxes = 4;
constexpr uint32_t kBlowfishSBoxEntries = 256;

extern const uint32_t kBlowfishInitialP[kBlowfishSubkeys];
extern const uint32_t kBlowfishInitialS[kBlowfishSBoxes][kBlowfishSBoxEntries];
