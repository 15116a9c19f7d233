#include "GameEngine/render/core/GPUClass.h"

int32_t GetGPUTier() {
    return eGPUTier_Unknown;
}

int32_t GetGPUVendor() {
    return eGPUVendor_Unknown;
}

const char* GetGPUTierName(int32_t tier) {
    return tier == eGPUTier_Unknown ? "UnknownGPU" : nullptr;
}

const char* GetGPUVendorName(int32_t vendor) {
    return vendor == eGPUVendor_Unknown ? "UnknownVendor" : nullptr;
}
