/*
 * Describes three affector records, the attractor, the kill plane and the collision plane, to the
 * meta system and holds the one instantiation of their array templates. Each Build pairs a table
 * of member names, offsets and types with static description storage and hands both to
 * ContainerMeta::AddMembers, which fills in the class description it was given.
 */
#include "GameEngine/particles/ParticleAffectorParams.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaMathTypes.h"

#include <cstddef>
#include <iterator>

// The header declares these six as extern templates, so files that include it rely on the
// definitions emitted here; dropping a line leaves them with unresolved symbols.
template class DCArray<ParticleAttractorParams>;
template class DCArray<ParticleKillPlaneParams>;
template class DCArray<ParticleCollisionPlaneParams>;
template struct DCArrayMeta<ParticleAttractorParams>;
template struct DCArrayMeta<ParticleKillPlaneParams>;
template struct DCArrayMeta<ParticleCollisionPlaneParams>;

void MetaClassBuilder<ParticleAttractorParams>::Build(MetaClassDescription& description) {
    using R = ParticleAttractorParams;
    // Static, so the storage outlives the call, while the layout table lives only on the stack.
    static MetaMemberDescription members[4];
    MetaClassDescription* const f = GetMetaClassDescription<float>();
    // The name is a literal apart from the offsetof: renaming a field fails to compile at the
    // offset, but the string has to be changed by hand.
    const ContainerMeta::MemberLayout layout[] = {
        {"mPosition", uint32_t(offsetof(R, mPosition)), 0, GetMetaClassDescription<Vector3>()},
        {"mInverseReach", uint32_t(offsetof(R, mInverseReach)), 0, f},
        {"mStrength", uint32_t(offsetof(R, mStrength)), 0, f},
        {"mLifeDrain", uint32_t(offsetof(R, mLifeDrain)), 0, f},
    };
    // AddMembers gets a single count for both arrays, so a row added to the table without a
    // matching slot stops the build here.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void MetaClassBuilder<ParticleKillPlaneParams>::Build(MetaClassDescription& description) {
    using R = ParticleKillPlaneParams;
    static MetaMemberDescription members[3];
    const ContainerMeta::MemberLayout layout[] = {
        {"mNormal", uint32_t(offsetof(R, mNormal)), 0, GetMetaClassDescription<Vector3>()},
        {"mOffset", uint32_t(offsetof(R, mOffset)), 0, GetMetaClassDescription<float>()},
        {"mCounterIndex", uint32_t(offsetof(R, mCounterIndex)), 0, GetMetaClassDescription<int32_t>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void MetaClassBuilder<ParticleCollisionPlaneParams>::Build(MetaClassDescription& description) {
    using R = ParticleCollisionPlaneParams;
    static MetaMemberDescription members[4];
    MetaClassDescription* const f = GetMetaClassDescription<float>();
    const ContainerMeta::MemberLayout layout[] = {
        {"mNormal", uint32_t(offsetof(R, mNormal)), 0, GetMetaClassDescription<Vector3>()},
        {"mOffset", uint32_t(offsetof(R, mOffset)), 0, f},
        {"mBounce", uint32_t(offsetof(R, mBounce)), 0, f},
        {"mLifeDrain", uint32_t(offsetof(R, mLifeDrain)), 0, f},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
