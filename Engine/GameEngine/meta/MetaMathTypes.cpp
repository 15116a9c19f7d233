#include "GameEngine/meta/MetaMathTypes.h"

#include <cstddef>
#include <new>

namespace {

struct MemberSpec {
    const char* name;
    uint32_t offset;
    MetaClassDescription* type;
};

// Appends the members in order; `records` holds one static record per member.
template <size_t N>
void AddMembers(MetaClassDescription& description, MetaMemberDescription (&records)[N],
                const MemberSpec (&specs)[N]) {
    for (size_t i = 0; i < N; ++i) {
        records[i] = {};
        records[i].mpName = specs[i].name;
        records[i].mOffset = specs[i].offset;
        records[i].mpMemberDesc = specs[i].type;
        description.AddMember(&records[i]);
    }
}

constexpr uint32_t kUnblockedValueFlags = MetaFlag_NoBlock | MetaFlag_BasicType;

constexpr Color kNewColor{0.0f, 0.0f, 0.0f, 1.0f};

void* NewColor() {
    void* const block = MetaDetail::HeapAlloc(uint32_t(sizeof(Color)), 16);
    return block ? new (block) Color(kNewColor) : nullptr;
}

void* ConstructColor(void* address) {
    return address ? new (address) Color(kNewColor) : nullptr;
}

void CopyConstructColor(void* address, const void* source) {
    if (address)
        new (address) Color(*static_cast<const Color*>(source));
}

constexpr MetaObjectOperations MakeColorOperations() {
    MetaObjectOperations table = MetaDetail::ObjectOps<Color>::kTable;
    table.mpNew = &NewColor;
    table.mpConstruct = &ConstructColor;
    table.mpCopyConstruct = &CopyConstructColor;
    return table;
}

constexpr MetaObjectOperations kColorOperations = MakeColorOperations();

} // namespace

void MetaClassBuilder<Vector3>::Build(MetaClassDescription& d) {
    static MetaMemberDescription members[3];
    MetaClassDescription* const f = GetMetaClassDescription<float>();
    d.mFlags |= kUnblockedValueFlags;
    AddMembers(d, members, {{"x", offsetof(Vector3, x), f}, {"y", offsetof(Vector3, y), f},
                            {"z", offsetof(Vector3, z), f}});
}

void MetaClassBuilder<Quaternion>::Build(MetaClassDescription& d) {
    static MetaMemberDescription members[4];
    MetaClassDescription* const f = GetMetaClassDescription<float>();
    d.mFlags |= kUnblockedValueFlags;
    AddMembers(d, members, {{"x", offsetof(Quaternion, x), f}, {"y", offsetof(Quaternion, y), f},
                            {"z", offsetof(Quaternion, z), f}, {"w", offsetof(Quaternion, w), f}});
}

void MetaClassBuilder<Transform>::Build(MetaClassDescription& d) {
    static MetaMemberDescription members[2];
    AddMembers(d, members, {{"mRot", offsetof(Transform, mRot), GetMetaClassDescription<Quaternion>()},
                            {"mTrans", offsetof(Transform, mTrans), GetMetaClassDescription<Vector3>()}});
}

void MetaClassBuilder<Color>::Build(MetaClassDescription& d) {
    static MetaMemberDescription members[4];
    MetaClassDescription* const f = GetMetaClassDescription<float>();
    d.mFlags |= kUnblockedValueFlags;
    AddMembers(d, members, {{"r", offsetof(Color, r), f}, {"g", offsetof(Color, g), f},
                            {"b", offsetof(Color, b), f}, {"a", offsetof(Color, a), f}});
}

const MetaObjectOperations* MetaClassBuilder<Color>::GetObjectOperations() { return &kColorOperations; }

void MetaClassBuilder<Polar>::Build(MetaClassDescription& d) {
    static MetaMemberDescription members[3];
    MetaClassDescription* const f = GetMetaClassDescription<float>();
    AddMembers(d, members, {{"mR", offsetof(Polar, mR), f}, {"mTheta", offsetof(Polar, mTheta), f},
                            {"mPhi", offsetof(Polar, mPhi), f}});
}
