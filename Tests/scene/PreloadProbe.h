#pragma once

// A module object that counts the preload passes (operation 54) it gets
// and keeps the argument of the last.

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/TypeName.h"

struct PreloadProbe {
    static inline int sCalls = 0;
    static inline float sArgument = -1.0f;
    static int32_t Preload(void*, MetaClassDescription*, MetaMemberDescription*, void* argument) {
        ++sCalls;
        sArgument = *static_cast<const float*>(argument);
        return eMetaOp_Succeed;
    }
    static void BuildMetaClassDescription(MetaClassDescription& description) {
        static MetaOperationDescription preload;
        preload = {eMetaOpFloatPass, &Preload, nullptr};
        description.InstallOperation(&preload);
    }
    int32_t mUnused = 0;
};
ENGINE_STRUCT_TYPE_NAME(PreloadProbe);
