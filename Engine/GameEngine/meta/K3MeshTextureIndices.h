#pragma once

// The pair of texture indices every mesh batch holds. Stored as
// (entry, value) pairs ended by -1; only entries of 0 or more are written.

#include "GameEngine/meta/MetaClassDescription.h"

#include <cstdint>

struct K3MeshTextureIndices {
    static constexpr int32_t kEntryCount = 2;
    static constexpr int32_t kNoTexture = -1;

    int32_t mIndex[kEntryCount] = {kNoTexture, kNoTexture};

    // Reading keeps the entries the stream does not name and drops pairs
    // for entry numbers past the pair. Always succeeds.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* description,
                                           MetaMemberDescription* member, void* userData);
    static void BuildMetaClassDescription(MetaClassDescription& description);
};

ENGINE_STRUCT_TYPE_NAME(K3MeshTextureIndices);
