#pragma once

// What the sequence and parallel node instances keep of each element they
// run: the element's identifier and, for a sequence, the uses it has left.
// The instances themselves come with the dialog's execution; these records
// are stored with a running dialog's state.

#include "GameEngine/dialog/DlgObjID.h"
#include "GameEngine/meta/MetaClassDescription.h"

#include <cstdint>

class DlgNodeInstanceSequence {
public:
    struct ElemInstanceData {
        DlgObjID mElemID;
        int32_t miCurNumUsesRemaining = 0;
    };
};

class DlgNodeInstanceParallel {
public:
    struct ElemInstanceData {
        DlgObjID mElemID;
    };
};

ENGINE_STRUCT_TYPE_NAME(DlgNodeInstanceSequence::ElemInstanceData);
ENGINE_STRUCT_TYPE_NAME(DlgNodeInstanceParallel::ElemInstanceData);

// Members: mElemID, miCurNumUsesRemaining.
template <>
struct MetaClassBuilder<DlgNodeInstanceSequence::ElemInstanceData> {
    static void Build(MetaClassDescription& description);
};

// Members: mElemID.
template <>
struct MetaClassBuilder<DlgNodeInstanceParallel::ElemInstanceData> {
    static void Build(MetaClassDescription& description);
};
