/*
 * Provides the identity types of the dialog graph with their metadata, and the helpers that stream
 * dialog parts. A typed part is stored as an anonymous block holding a class symbol and then the
 * object's data, so the reader can choose, check and create the class before reading into it.
 * Reads refuse unknown or unsuitable classes and counts that exceed the data. A separate member
 * pass clears owner ids throughout an object but leaves links as they are.
 */
#include "GameEngine/dialog/legacy/DlgObjID.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/ValueType.h"

#include <cinttypes>

#include <cstddef>

template class DCArray<DlgObjID>;

namespace {

// Empties the object's own id, then carries the pass on to its members with the same user data. A
// null object skips only the clearing. The result of the member walk decides success.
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

MetaClassDescription* DlgObjIDOwner::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgObjIDOwner>();
}

MetaClassDescription* DlgNodeLink::GetMetaClassDescription() const { return ::GetMetaClassDescription<DlgNodeLink>(); }

MetaClassDescription* DlgChainHead::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgChainHead>();
}

// The stream travels as the operation's user data, which is how a serialize operation receives it.
int32_t SerializeDlgObject(void* object, MetaClassDescription* type, MetaStream* stream) {
    return PerformMetaOperation(object, type, nullptr, eMetaOpSerialize, MetaOperation_Serialize, stream);
}

// Reads a record count and vets it before the caller sizes anything by it. The count is meaningful
// only when this returns true, because a refused value is left in place.
bool ReadDlgStoredCount(MetaStream* stream, const char* what, int32_t& count, uint32_t recordBytes) {
    count = 0;
    stream->serialize_int32(&count);
    if (stream->HasError())
        return false;
    // Negative values are caught first, since -1 cast to uint64_t would turn into a huge count.
    // Zero needs no room and skips the fit test.
    if (count < 0 || (count > 0 && !stream->RecordsFit(uint64_t(count), recordBytes))) {
        stream->RefuseRead("dialog", "%d %s do not fit the data", count, what);
        return false;
    }
    return true;
}

// Opens a named array object on the stream for the lifetime of this guard; the destructor closes
// it, also on early returns. Only the name's pointer is kept, so the string must outlive the
// guard.
DlgStreamParts::DlgStreamParts(MetaStream* stream, const char* name) : mpStream(stream), mpName(name) {
    stream->BeginObject(name, 0);
    stream->SetObjectAsArrayType();
}

DlgStreamParts::~DlgStreamParts() { mpStream->EndObject(mpName); }

// The token from BeginAnonObject must go back to EndAnonObject. The block is closed even when
// serializing fails, which keeps the stream's nesting balanced.
int32_t SerializeDlgPart(void* object, MetaClassDescription* type, MetaStream* stream) {
    void* const token = stream->BeginAnonObject(nullptr);
    const int32_t result = SerializeDlgObject(object, type, stream);
    stream->EndAnonObject(token);
    return result;
}

// Writes the class symbol ahead of the data, the order ReadDlgTypedPart relies on. The type passed
// must be the object's concrete class, as the reader creates exactly that class.
int32_t WriteDlgTypedPart(void* object, MetaClassDescription* type, MetaStream* stream) {
    void* const token = stream->BeginAnonObject(nullptr);
    Symbol typeName = type->GetTypeSymbol();
    stream->serialize_Symbol(&typeName);
    const int32_t result = SerializeDlgObject(object, type, stream);
    stream->EndAnonObject(token);
    return result;
}

namespace {

// The class a stored Symbol names, when it is one a part may be.
MetaClassDescription* FindPartClass(MetaStream* stream, Symbol typeName, MetaClassDescription* base,
                                    const char* what) {
    // The tests build on each other: a class must exist before its ancestry can be asked, must
    // derive from the base for the later cast to hold, and must have a creation function before
    // New is called. Each refusal is recorded on the stream with its own reason.
    MetaClassDescription* const type = FindMetaClassDescription(typeName);
    if (!type) {
        stream->RefuseRead("dialog", "%s type %016" PRIx64 " is not known", what, typeName.GetCRC());
        return nullptr;
    }
    if (!type->IsDerivedFrom(base)) {
        stream->RefuseRead("dialog", "%s is not a dialog %s", type->mpTypeInfoName, what);
        return nullptr;
    }
    if (!type->mpObjectOperations || !type->mpObjectOperations->mpNew) {
        stream->RefuseRead("dialog", "%s cannot be made", type->mpTypeInfoName);
        return nullptr;
    }
    return type;
}

// Creates the stored class and fills it from the stream. On success the caller owns the object
// through a base pointer; on failure nothing is left allocated and the output is not written.
int32_t ReadTypedObject(MetaStream* stream, MetaClassDescription* base, const char* what, void** out) {
    Symbol typeName;
    stream->serialize_Symbol(&typeName);
    if (stream->HasError())
        return eMetaOp_Fail;
    MetaClassDescription* const type = FindPartClass(stream, typeName, base, what);
    if (!type)
        return eMetaOp_Fail;
    void* const object = type->New();
    if (!object)
        return kDlgOutOfMemory;
    int32_t result = SerializeDlgObject(object, type, stream);
    // An operation may report success although the stream ran into an error, so both are checked
    // before the object is handed out.
    if (result == eMetaOp_Succeed && stream->HasError())
        result = eMetaOp_Fail;
    if (result != eMetaOp_Succeed) {
        // Deletion goes through the concrete class with the pointer New returned. The cast to the
        // base, which may shift the address, happens only after a full read.
        type->Delete(object);
        return result;
    }
    *out = type->CastToBase(object, base);
    return eMetaOp_Succeed;
}

} // namespace

// The output is nulled up front, so every failure leaves the caller with null. The block is closed
// on failure as well.
int32_t ReadDlgTypedPart(MetaStream* stream, MetaClassDescription* base, const char* what, void** out) {
    *out = nullptr;
    void* const token = stream->BeginAnonObject(nullptr);
    const int32_t result = ReadTypedObject(stream, base, what, out);
    stream->EndAnonObject(token);
    return result;
}

// Being noexcept, a null return makes the new expression yield null without running a constructor,
// so callers can test for it. Blocks come from the engine heap and must return there through the
// matching delete.
void* DlgObjIDOwner::operator new(size_t size) noexcept {
    return EngineHeap::AllocTagged(eDlgAlloc, uint32_t(size));
}

void DlgObjIDOwner::operator delete(void* block) noexcept { EngineHeap::Free(block); }

void MetaClassBuilder<DlgObjID>::Build(MetaClassDescription& description) {
    // Static because the description is given its address.
    static MetaMemberDescription id{};
    ContainerMeta::SetMember(id, "mID", uint32_t(offsetof(DlgObjID, mID)), 0, GetMetaClassDescription<Symbol>());
    description.AddMember(&id);
    MarkValueType(description);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<DlgObjIDOwner>::Build(MetaClassDescription& description) {
    static MetaMemberDescription id{};
    static MetaOperationDescription pass{};
    ContainerMeta::SetMember(id, "mDlgObjID", uint32_t(offsetof(DlgObjIDOwner, mDlgObjID)), MemberFlag_Tagged,
                             GetMetaClassDescription<DlgObjID>());
    description.AddMember(&id);
    // Attached to this base class, so a type that includes it as a base member has its id cleared
    // when the pass reaches that member.
    ContainerMeta::Install(description, pass, eMetaOpDialogMemberPass, &ClearOwnerThenPassOn);
}

void MetaClassBuilder<DlgNodeLink>::Build(MetaClassDescription& description) {
    static MetaMemberDescription members[2];
    static MetaOperationDescription pass{};
    const ContainerMeta::MemberLayout layout[] = {
        {"Baseclass_DlgObjIDOwner", BaseOffset<DlgNodeLink, DlgObjIDOwner>(), MemberFlag_BaseClass,
         GetMetaClassDescription<DlgObjIDOwner>()},
        {"mRequiredCCType", uint32_t(offsetof(DlgNodeLink, mRequiredCCType)), 0, GetMetaClassDescription<int32_t>()},
    };
    ContainerMeta::AddMembers(description, members, layout, 2);
    // Replaces the pass for the whole link, base part included. Without it the walk would reach
    // the DlgObjIDOwner base and empty the id that names the link's target.
    ContainerMeta::Install(description, pass, eMetaOpDialogMemberPass, &LeaveLinkAlone);
}

// Installs no member pass of its own. Its two members carry opposite handlers: the base part
// clears the head's own id, while mLink keeps its target.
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
