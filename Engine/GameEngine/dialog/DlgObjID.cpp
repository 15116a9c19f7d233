/*
 * Describes the dialog's identifier classes to the meta system and supplies the helpers that read
 * stored dialog objects. The Build functions list members and install the dialog member pass,
 * which empties an owner's identifier but stops at a link. ReadDlgStoredObject takes a type name
 * from the stream, makes an object of that type and fills it through SerializeDlgObject. Owners
 * are allocated on the engine heap through the class's own operator new.
 */
#include "GameEngine/dialog/DlgObjID.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

#include <cinttypes>

#include <cstddef>

// The header declares this instantiation extern, so its code has to be emitted here or users of
// the array would not link.
template class DCArray<DlgObjID>;

namespace {

// The identifier is emptied before the members are visited. A null object skips that step but is
// still handed on.
int32_t ClearOwnerThenPassOn(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* userData) {
    if (object)
        static_cast<DlgObjIDOwner*>(object)->mDlgObjID = DlgObjID::Empty();
    return PerformMetaOperationOnMembers(object, description, member, eMetaOpDialogMemberPass,
                                         MetaOperation_DialogMemberPass, userData)
               ? eMetaOp_Succeed
               : eMetaOp_Fail;
}

// A link keeps pointing where it points.
int32_t LeaveLinkAlone(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Succeed; }

} // namespace

// The leading :: is needed: inside the class the bare name finds this member function, not the
// free template.
MetaClassDescription* DlgObjIDOwner::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgObjIDOwner>();
}

MetaClassDescription* DlgNodeLink::GetMetaClassDescription() const { return ::GetMetaClassDescription<DlgNodeLink>(); }

MetaClassDescription* DlgChainHead::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgChainHead>();
}

int32_t SerializeDlgObject(void* object, MetaClassDescription* type, MetaStream* stream) {
    return PerformMetaOperation(object, type, nullptr, eMetaOpSerialize, MetaOperation_Serialize, stream);
}

bool ReadDlgStoredCount(MetaStream* stream, const char* what, int32_t& count) {
    count = 0;
    stream->serialize_int32(&count);
    if (stream->HasError())
        return false;
    // The sign is tested first, so StoredCountFits is not asked about a negative number. After a
    // refusal count still holds the rejected value, such as -1, so it may be used only when the
    // answer is true.
    if (count < 0 || !ContainerMeta::StoredCountFits(stream, count)) {
        stream->RefuseRead("dialog", "%d %s do not fit the data", count, what);
        return false;
    }
    return true;
}

// Nothing is allocated until the type is known, derives from base and can be made. The caller owns
// the object in out, which stays null on every failure.
int32_t ReadDlgStoredObject(MetaStream* stream, MetaClassDescription* base, const char* what, void** out) {
    *out = nullptr;
    Symbol typeName;
    stream->serialize_Symbol(&typeName);
    if (stream->HasError())
        return eMetaOp_Fail;
    MetaClassDescription* const type = FindMetaClassDescription(typeName);
    if (!type)
        return stream->RefuseRead("dialog", "%s type %016" PRIx64 " is not known", what, typeName.GetCRC());
    if (!type->IsDerivedFrom(base))
        return stream->RefuseRead("dialog", "%s is not a dialog %s", type->mpTypeInfoName, what);
    if (!type->mpObjectOperations || !type->mpObjectOperations->mpNew)
        return stream->RefuseRead("dialog", "%s cannot be made", type->mpTypeInfoName);
    void* const object = type->New();
    if (!object)
        return kDlgOutOfMemory;
    stream->BeginObjectSymbol(typeName, 0);
    int32_t result = SerializeDlgObject(object, type, stream);
    // Called before the result is looked at, so that the begin and end calls stay paired when the
    // read fails.
    stream->EndObjectSymbol(typeName);
    // The operation can report success although the stream has gone bad; such an object may be
    // half filled and must not be handed out.
    if (result == eMetaOp_Succeed && stream->HasError())
        result = eMetaOp_Fail;
    if (result != eMetaOp_Succeed) {
        // Deleted through the type that made it, since base may be only a part of the object.
        type->Delete(object);
        return result;
    }
    *out = type->CastToBase(object, base);
    return eMetaOp_Succeed;
}

// Because this is noexcept, a null from the heap makes the new expression yield null without
// running the constructor.
void* DlgObjIDOwner::operator new(size_t size) noexcept {
    return EngineHeap::AllocTagged(eDlgAlloc, uint32_t(size));
}

void DlgObjIDOwner::operator delete(void* block) noexcept { EngineHeap::Free(block); }

void MetaClassBuilder<DlgObjID>::Build(MetaClassDescription& description) {
    static MetaMemberDescription id{};
    ContainerMeta::SetMember(id, "mID", uint32_t(offsetof(DlgObjID, mID)), 0, GetMetaClassDescription<Symbol>());
    description.AddMember(&id);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<DlgObjIDOwner>::Build(MetaClassDescription& description) {
    static MetaMemberDescription id{};
    static MetaOperationDescription pass{};
    ContainerMeta::SetMember(id, "mDlgObjID", uint32_t(offsetof(DlgObjIDOwner, mDlgObjID)), MemberFlag_Tagged,
                             GetMetaClassDescription<DlgObjID>());
    description.AddMember(&id);
    ContainerMeta::Install(description, pass, eMetaOpDialogMemberPass, &ClearOwnerThenPassOn);
}

// Both this class and its base hold data, so it is not standard layout and offsetof draws the
// warning silenced around these builders.
void MetaClassBuilder<DlgNodeLink>::Build(MetaClassDescription& description) {
    static MetaMemberDescription members[2];
    static MetaOperationDescription pass{};
    const ContainerMeta::MemberLayout layout[] = {
        {"Baseclass_DlgObjIDOwner", BaseOffset<DlgNodeLink, DlgObjIDOwner>(), MemberFlag_BaseClass,
         GetMetaClassDescription<DlgObjIDOwner>()},
        {"mRequiredCCType", uint32_t(offsetof(DlgNodeLink, mRequiredCCType)), 0, GetMetaClassDescription<int32_t>()},
    };
    ContainerMeta::AddMembers(description, members, layout, 2);
    // Without this operation of its own, the pass would go on to the base member and empty the
    // identifier that says where the link points.
    ContainerMeta::Install(description, pass, eMetaOpDialogMemberPass, &LeaveLinkAlone);
}

void MetaClassBuilder<DlgChainHead>::Build(MetaClassDescription& description) {
    static MetaMemberDescription members[2];
    const ContainerMeta::MemberLayout layout[] = {
        {"Baseclass_DlgObjIDOwner", BaseOffset<DlgChainHead, DlgObjIDOwner>(), MemberFlag_BaseClass,
         GetMetaClassDescription<DlgObjIDOwner>()},
        {"mLink", uint32_t(offsetof(DlgChainHead, mLink)), 0, GetMetaClassDescription<DlgNodeLink>()},
    };
    ContainerMeta::AddMembers(description, members, layout, 2);
}
#pragma GCC diagnostic pop
