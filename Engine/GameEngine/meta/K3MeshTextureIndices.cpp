/*
 * Reads and writes the texture index pair as a self-ending list of (entry, value) numbers, and
 * installs that as the type's serialize operation.
 */
#include "GameEngine/meta/K3MeshTextureIndices.h"

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

namespace {

constexpr int32_t kEndOfList = -1;

MetaOperationDescription gSerialize = {eMetaOpSerialize, &K3MeshTextureIndices::MetaOperation_Serialize, nullptr};

// A number the stream does not supply reads as the end of the list.
int32_t ReadNumber(MetaStream& stream) {
    int32_t value = kEndOfList;
    stream.serialize_int(&value);
    return value;
}

} // namespace

int32_t K3MeshTextureIndices::MetaOperation_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                      void* userData) {
    auto* indices = static_cast<K3MeshTextureIndices*>(object);
    auto& stream = *static_cast<MetaStream*>(userData);
    if (stream.IsWriting()) {
        for (uint32_t entry = 0; entry < kEntryCount; ++entry) {
            // Entries without a texture are left out, so {5, -1} is written as 0, 5, -1.
            if (indices->mIndex[entry] < 0)
                continue;
            stream.serialize_uint(&entry);
            stream.serialize_int(&indices->mIndex[entry]);
        }
        int32_t end = kEndOfList;
        stream.serialize_int(&end);
        return eMetaOp_Succeed;
    }
    // Any negative entry number ends the loop, not just -1.
    for (int32_t entry = ReadNumber(stream); entry >= 0 && !stream.HasError(); entry = ReadNumber(stream)) {
        // The value is read before the entry number is checked, so a pair for an unknown entry is
        // consumed whole and the next read starts at an entry number.
        const int32_t value = ReadNumber(stream);
        if (entry < kEntryCount)
            indices->mIndex[entry] = value;
    }
    return eMetaOp_Succeed;
}

void K3MeshTextureIndices::BuildMetaClassDescription(MetaClassDescription& description) {
    description.InstallOperation(&gSerialize);
}
