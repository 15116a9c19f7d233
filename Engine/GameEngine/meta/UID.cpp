/*
 * Hands out identifiers from a counter and describes both the counter and the held identifier to
 * the meta system. An Owner takes its number through NextID(true), which moves the Generator on;
 * the two Build functions share AddCounter to register their single integer member.
 */
#include "GameEngine/meta/UID.h"

namespace UID {

Generator::~Generator() = default;

MetaClassDescription* Generator::GetMetaClassDescription() const { return ::GetMetaClassDescription<Generator>(); }

int32_t Generator::NextID(bool advance) {
    // A counter below 1 comes only from damaged data; it restarts as a wrap does.
    if (miNextUniqueID == kWrapLimit || miNextUniqueID < 1)
        miNextUniqueID = 1;
    // At 0x7FFFFFFE that number is handed out and the counter becomes 0x7FFFFFFF; the next request
    // restarts at 1, so the increment never overflows. A restart is stored even when advance is
    // false.
    const int32_t id = miNextUniqueID;
    if (advance)
        ++miNextUniqueID;
    return id;
}

Owner::~Owner() = default;

MetaClassDescription* Owner::GetMetaClassDescription() const { return ::GetMetaClassDescription<Owner>(); }

} // namespace UID

namespace {

// The one counter of each type, serialised as a 32-bit integer under its
// member name.
template <class T>
void AddCounter(MetaClassDescription& description, MetaMemberDescription& member, const char* name,
                int32_t T::*field, uint32_t flags) {
    // offsetof cannot take a member pointer, so the offset is measured on a real object, which
    // requires T to be default-constructible.
    const T probe;
    member = {};
    member.mpName = name;
    member.mOffset = uint32_t(reinterpret_cast<const char*>(&(probe.*field)) - reinterpret_cast<const char*>(&probe));
    member.mFlags = flags;
    member.mpMemberDesc = GetMetaClassDescription<int32_t>();
    description.AddMember(&member);
}

} // namespace

const MetaObjectOperations* MetaClassBuilder<UID::Generator>::GetObjectOperations() {
    using G = UID::Generator;
    return &MetaDetail::ConcreteCastOps<G, &G::GetMetaClassDescription, &G::GetConcreteObject>::kTable;
}

const MetaObjectOperations* MetaClassBuilder<UID::Owner>::GetObjectOperations() {
    using O = UID::Owner;
    return &MetaDetail::ConcreteCastOps<O, &O::GetMetaClassDescription, &O::GetConcreteObject>::kTable;
}

void MetaClassBuilder<UID::Generator>::Build(MetaClassDescription& description) {
    // One static record per Build: AddCounter passes its address to the description.
    static MetaMemberDescription next;
    AddCounter(description, next, "miNextUniqueID", &UID::Generator::miNextUniqueID, 0);
}

void MetaClassBuilder<UID::Owner>::Build(MetaClassDescription& description) {
    static MetaMemberDescription id;
    AddCounter(description, id, "miUniqueID", &UID::Owner::miUniqueID, MemberFlag_Tagged);
}
