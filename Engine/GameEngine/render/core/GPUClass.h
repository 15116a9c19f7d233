#pragma once

// Two classifications of the graphics hardware that other subsystems read:
// the GPU tier (one scale from low-end mobile parts to desktop parts, from
// which the script layer derives a quality class) and the GPU vendor (tested
// by the text renderer). No step on this platform classifies the adapter,
// so both keep their unknown value for the whole run.

#include <cstdint>

enum GPUTier : int32_t {
    eGPUTier_Unknown = 0,   // "UnknownGPU"
    // The mobile classes, each from its first value up to the next one's.
    eGPUTier_FirstLowEndMobile = 1,
    eGPUTier_FirstMediumMobile = 10,
    eGPUTier_FirstHighEndMobile = 19,
    eGPUTier_FirstUltraHighEndMobile = 26,
    // The desktop classes.
    eGPUTier_LowEndDesktop = 28,
    eGPUTier_MediumStandard = 29,
    eGPUTier_HighEndStandard = 30,
};

enum GPUVendor : int32_t {
    eGPUVendor_Unknown = 0,   // "UnknownVendor"
};

int32_t GetGPUTier();
// The quality level (0 lowest to 4) scripts are given for a tier; an unknown
// tier counts as middling (2).
int32_t GetGPUQuality(int32_t tier);
int32_t GetGPUVendor();
// The name of a tier or vendor; null for a value without one.
const char* GetGPUTierName(int32_t tier);
const char* GetGPUVendorName(int32_t vendor);
