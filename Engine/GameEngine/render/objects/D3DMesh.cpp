/*
 * Gives meshes their serialize handler and file extension, and answers a material query.
 * Serializing prints a console message and fails in both directions.
 */
#include "GameEngine/render/objects/D3DMesh.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

int32_t D3DMesh::Serialize(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* const stream = static_cast<MetaStream*>(userData);
    ConsolePrintf("D3DMesh: stored meshes cannot be %s yet\n", stream->IsReading() ? "read" : "written");
    return eMetaOp_Fail;
}

bool D3DMesh::HasAlphaBlendedMaterial() const {
    static const Symbol key(kMaterialBlendModeKey);
    for (const MaterialEntry& entry : mMaterials) {
        PropertySet* const material = entry.mhMaterial.Get();
        // Starts at 0 for each entry, so a material that lacks the key never inherits the alpha
        // mode of the one before.
        int32_t blendMode = 0;
        if (material && material->GetKeyValue(key, blendMode, 1) && blendMode == kBlendModeAlpha)
            return true;
    }
    return false;
}

void MetaClassBuilder<D3DMesh>::Build(MetaClassDescription& description) {
    // Static, so the operation record outlives this call.
    static MetaOperationDescription serialize{};
    description.mpExt = D3DMesh::kExtension;
    ContainerMeta::Install(description, serialize, eMetaOpSerialize, &D3DMesh::Serialize);
}
