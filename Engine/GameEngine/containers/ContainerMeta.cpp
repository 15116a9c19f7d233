/*
 * Does the container templates' work that needs no element type: it fills member and operation
 * records and hands them to a type description, judges stored data before it is read, and supplies
 * cursor blocks. Records are passed on by address, and the templates give static ones.
 */
#include "GameEngine/containers/ContainerMeta.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaStream.h"

namespace {
// Stands in for Ptr<PtrBase>: one pointer, not serialised.
struct SharedPtrDescriptionTag {
    void* mpObject;
};
} // namespace

template <>
struct MetaClassBuilder<SharedPtrDescriptionTag> {
    static constexpr uint32_t kPresetFlags = MetaFlag_NotSerialized;
    static constexpr const char* kTypeName = "class Ptr<class PtrBase>";
    static void Build(MetaClassDescription&) {}
};

MetaClassDescription* GetSharedPtrDescription() { return GetMetaClassDescription<SharedPtrDescriptionTag>(); }

namespace ContainerMeta {

bool StoredLayoutMatches(MetaStream* stream, MetaClassDescription* type) {
    if (stream->GetFlags() & MetaStream::eStreamFlag_VersionsMatch)
        return true;
    // A type the stream has no version record for counts as a mismatch.
    const MetaVersionInfo* const stored = stream->FindVersionInfo(type);
    return stored && stored->mVersionCrc == GetMetaVersionCrc(type);
}

bool StoredCountFits(MetaStream* stream, int32_t count) {
    // Counts of zero or less pass before the cast, which would turn -1 into 18446744073709551615.
    // At one byte per element, a count of 100 needs room for 100 bytes.
    return count <= 0 || stream->RecordsFit(uint64_t(count), 1);
}

void SetMember(MetaMemberDescription& member, const char* name, uint32_t offset, uint32_t flags,
               MetaClassDescription* type) {
    member.mpName = name;
    member.mOffset = offset;
    member.mFlags = flags;
    member.mpMemberDesc = type;
    member.mpHostClass = nullptr;
    member.mpNextMember = nullptr;
    member.mpNamedValues = nullptr;
}

void AddMembers(MetaClassDescription& description, MetaMemberDescription* members, const MemberLayout* layout,
                uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        SetMember(members[i], layout[i].name, layout[i].offset, layout[i].flags, layout[i].type);
        description.AddMember(&members[i]);
    }
}

void Install(MetaClassDescription& description, MetaOperationDescription& record, int32_t id, MetaOperation fn) {
    record.id = id;
    record.mpOpFn = fn;
    // The link is cleared before installing, so a reused record brings no stale successor along.
    record.mpNext = nullptr;
    description.InstallOperation(&record);
}

void InstallOnce(MetaClassDescription& description, MetaOperationDescription& record, int32_t id, MetaOperation fn) {
    // Installing a record that is still linked would reset its mpNext and lose the operations
    // behind it.
    if (description.GetOperation(id) != fn)
        Install(description, record, id, fn);
}

} // namespace ContainerMeta

namespace ContainerIteration {

// A null result is passed on; NodeCursor::Begin then sets no release function and IsDone reports
// the walk finished.
void* AllocCursor(size_t size) { return EngineHeap::Alloc(uint32_t(size), 16); }

void FreeCursor(void* cursor) { EngineHeap::Free(cursor); }

} // namespace ContainerIteration
