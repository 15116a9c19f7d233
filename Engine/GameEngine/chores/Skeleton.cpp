#include "GameEngine/chores/Skeleton.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

int32_t Skeleton::Serialize(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* const stream = static_cast<MetaStream*>(userData);
    ConsolePrintf("Skeleton: stored skeletons cannot be %s yet\n", stream->IsReading() ? "read" : "written");
    return eMetaOp_Fail;
}

void MetaClassBuilder<Skeleton>::Build(MetaClassDescription& description) {
    static MetaOperationDescription serialize{};
    description.mpExt = Skeleton::kExtension;
    ContainerMeta::Install(description, serialize, eMetaOpSerialize, &Skeleton::Serialize);
}
