// The type descriptions of a vertex state, its buffers and its attribute
// rows. The state and the buffer store themselves through their own
// serialise operations (their stream holds the rows and the buffers in its
// own order); the member lists name what tools show. Counts and offsets
// held as signed words are described as the unsigned words they are
// stored as.

#include "GameEngine/render/core/K3MeshVertexState.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

#include <cstddef>
#include <iterator>

namespace {

// Adapts the untyped operation call to the member function. The casts check nothing, so object
// must point to the K3MeshVertexState itself and stream to a MetaStream; a null for either fails
// before anything is read or written.
int32_t SerializeVertexStateObject(void* object, MetaClassDescription*, MetaMemberDescription*, void* stream) {
    if (!object || !stream)
        return eMetaOp_Fail;
    return static_cast<K3MeshVertexState*>(object)->Serialize(*static_cast<MetaStream*>(stream));
}

// The same adapter for a buffer, with object pointing to the K3MeshBuffer itself.
int32_t SerializeMeshBufferObject(void* object, MetaClassDescription*, MetaMemberDescription*, void* stream) {
    if (!object || !stream)
        return eMetaOp_Fail;
    return static_cast<K3MeshBuffer*>(object)->Serialize(*static_cast<MetaStream*>(stream));
}

// Both have static storage, so the addresses given to InstallOperation stay valid after Build
// returns.
MetaOperationDescription gVertexStateSerialize = {eMetaOpSerialize, &SerializeVertexStateObject, nullptr};
MetaOperationDescription gMeshBufferSerialize = {eMetaOpSerialize, &SerializeMeshBufferObject, nullptr};

// GPU objects are counted and deleted by the render side's passes, never
// made or freed through a description.
constexpr MetaObjectOperations kNoGPUObjectOperations = {};

} // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The two counts are private; their offsets can be taken here because the state names this builder
// a friend. The class has virtual functions and bases, which is why the offsetof warning is
// silenced around these functions.
void MetaClassBuilder<K3MeshVertexState>::Build(MetaClassDescription& description) {
    using T = K3MeshVertexState;
    // Static, so the entries outlive the call, while the layout table is gone when it returns.
    static MetaMemberDescription members[3];
    MetaClassDescription* const uint32 = GetMetaClassDescription<uint32_t>();
    const ContainerMeta::MemberLayout layout[] = {
        {"mVertexCountPerInstance", uint32_t(offsetof(T, mVertexCountPerInstance)), 0, uint32},
        {"mVertexBufferCount", uint32_t(offsetof(T, mVertexBufferCount)), 0, uint32},
        {"mAttributeCount", uint32_t(offsetof(T, mAttributeCount)), 0, uint32},
    };
    // A row added to the layout without enlarging members stops the build, instead of letting
    // AddMembers run past the array.
    static_assert(std::size(layout) == std::size(members));
    // The counts are int32_t but described as uint32_t, which reads them correctly only while both
    // are 4 bytes wide and not negative.
    static_assert(sizeof(T::mVertexBufferCount) == 4 && sizeof(T::mAttributeCount) == 4);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    description.InstallOperation(&gVertexStateSerialize);
}

// Gives the address of an empty table rather than null.
const MetaObjectOperations* MetaClassBuilder<K3MeshVertexState>::GetObjectOperations() {
    return &kNoGPUObjectOperations;
}

void MetaClassBuilder<K3MeshBuffer>::Build(MetaClassDescription& description) {
    using T = K3MeshBuffer;
    static MetaMemberDescription members[5];
    // The enumerations stay signed because mIndexFormat is -1 for a vertex buffer; described as
    // unsigned it would show as 4294967295.
    MetaClassDescription* const int32 = GetMetaClassDescription<int32_t>();
    MetaClassDescription* const uint32 = GetMetaClassDescription<uint32_t>();
    constexpr uint32_t kEnum = MemberFlag_EnumIntType;
    const ContainerMeta::MemberLayout layout[] = {
        {"mResourceUsage", uint32_t(offsetof(T, mResourceUsage)), kEnum, int32},
        {"mBufferUsage", uint32_t(offsetof(T, mBufferUsage)), kEnum, int32},
        {"mIndexFormat", uint32_t(offsetof(T, mIndexFormat)), kEnum, int32},
        {"mCount", uint32_t(offsetof(T, mCount)), 0, uint32},
        {"mStride", uint32_t(offsetof(T, mStride)), 0, uint32},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    description.InstallOperation(&gMeshBufferSerialize);
}

const MetaObjectOperations* MetaClassBuilder<K3MeshBuffer>::GetObjectOperations() {
    return &kNoGPUObjectOperations;
}

// Installs no serialise operation, unlike the two builders above, and leaves out mPerInstance, so
// the per-instance flag does not appear among the listed members.
void MetaClassBuilder<GFXPlatformAttributeParams>::Build(MetaClassDescription& description) {
    using T = GFXPlatformAttributeParams;
    static MetaMemberDescription members[5];
    MetaClassDescription* const int32 = GetMetaClassDescription<int32_t>();
    // The index and offset fields are shown unsigned, so a row with a buffer index of -1 would
    // read as 4294967295.
    MetaClassDescription* const uint32 = GetMetaClassDescription<uint32_t>();
    constexpr uint32_t kEnum = MemberFlag_EnumIntType;
    const ContainerMeta::MemberLayout layout[] = {
        {"mAttribute", uint32_t(offsetof(T, mAttribute)), kEnum, int32},
        {"mFormat", uint32_t(offsetof(T, mFormat)), kEnum, int32},
        {"mAttributeIndex", uint32_t(offsetof(T, mAttributeIndex)), 0, uint32},
        {"mBufferIndex", uint32_t(offsetof(T, mBufferIndex)), 0, uint32},
        {"mBufferOffset", uint32_t(offsetof(T, mBufferOffset)), 0, uint32},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop
