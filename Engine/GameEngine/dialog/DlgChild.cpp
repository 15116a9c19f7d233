/*
 * Keeps ordered sets of dialog children, which a set owns through raw pointers, and tells the meta
 * system how to describe, store and walk them. The pointer list is private, so DlgChildSetStream,
 * a friend of the set, does the reading, the writing and the walk over children. The functions in
 * the unnamed namespace adapt that helper to the signature of a meta operation, and the Build
 * functions install them in the class descriptions. An operation on a set therefore travels from
 * the set's description to an adapter, then to the helper, then to each child through the child's
 * own description.
 */
#include "GameEngine/dialog/DlgChild.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/dialog/DlgNodeKindsMeta.h"
#include "GameEngine/dialog/DlgSystemSettings.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

#include <iterator>

// The flag decides only whether the identifier is emptied; the user property set has its parents
// updated in both cases.
void DlgChild::PostCreate(bool bNewID) {
    if (bNewID)
        mDlgObjID = DlgObjID::Empty();
    UpdatePropsParents(DlgObjectProps::eUserProps);
}

// The number from GetType() is what lets one shared collector tell child classes apart, for
// example eTypeChoice (100) from eTypeFolderChild (105).
void DlgChild::CollectPropsParents(int32_t kind, std::vector<Handle<PropertySet>>& parents) const {
    CollectDlgChildPropsParents(kind, GetType(), parents);
}

// The parent link is copied unchanged, so the new set still names the node that owned the source
// until the caller sets another.
DlgChildSet::DlgChildSet(const DlgChildSet& other) : mParent(other.mParent) {
    mChildren.reserve(other.mChildren.size());
    for (const DlgChild* const child : other.mChildren) {
        // A child that cannot be cloned leaves no null behind, so later children move down: if the
        // second of three fails, the third is found at index 1 of the copy.
        if (DlgChild* const copy = child->Clone())
            mChildren.push_back(copy);
    }
}

DlgChildSet::~DlgChildSet() { Clear(); }

bool DlgChildSet::AddChild(DlgChild* child) {
    // The descriptions are compared by address, so the child must be of exactly the set's child
    // class; a class derived from it is refused as well.
    if (!child || child->GetMetaClassDescription() != GetChildClassDescription())
        return false;
    // From here on Clear deletes the child. Duplicates are not looked for, so a child must be
    // added once and to one set, or it would be deleted twice.
    mChildren.push_back(child);
    return true;
}

DlgChild* DlgChildSet::GetChild(int32_t index) const {
    // The sign is tested before the cast to size_t, which would turn -1 into a huge index. With
    // three children, index 2 gives the last one, while 3 and -1 give null.
    return index >= 0 && index < GetNumChildren() ? mChildren[size_t(index)] : nullptr;
}

DlgChild* DlgChildSet::FindChildByID(const DlgObjID& id, int32_t* index) const {
    for (size_t i = 0; i < mChildren.size(); ++i) {
        if (mChildren[i]->mDlgObjID == id) {
            // The caller may pass no index. When one is passed it is written on both outcomes, so
            // it needs no initial value.
            if (index)
                *index = int32_t(i);
            return mChildren[i];
        }
    }
    if (index)
        *index = -1;
    return nullptr;
}

DlgChild* DlgChildSet::FindChildByHeadNodeID(const DlgObjID& nodeID) const {
    for (DlgChild* const child : mChildren) {
        // This compares the node the child leads to, not the child's own identifier. An empty
        // nodeID finds the first child whose link is empty too.
        if (child->mLink.mDlgObjID == nodeID)
            return child;
    }
    return nullptr;
}

// Identifiers are appended and the vector is not cleared first, so one vector can gather several
// sets. The result is the number of children here, not the size of the vector.
int32_t DlgChildSet::CollectChildIDs(std::vector<DlgObjID>& ids) const {
    for (const DlgChild* const child : mChildren)
        ids.push_back(child->mDlgObjID);
    return GetNumChildren();
}

// Equal identifiers collapse in the set but still count in the result: three children of which two
// share an identifier return 3 and add at most two entries.
int32_t DlgChildSet::CollectChildIDs(std::set<DlgObjID, DlgObjIDLess>& ids) const {
    for (const DlgChild* const child : mChildren)
        ids.insert(child->mDlgObjID);
    return GetNumChildren();
}

// Not virtual, and it calls no virtual function of the set, so the destructor can use it after the
// derived part is gone. Emptying the list afterwards leaves the set ready for new children.
void DlgChildSet::Clear() {
    for (DlgChild* const child : mChildren)
        delete child;
    mChildren.clear();
}

// The children stream of a set: a count, then per child its class Symbol
// and the child through its own class.
struct DlgChildSetStream {
    static int32_t Write(DlgChildSet& set, MetaStream* stream) {
        // A local copy is needed because serialize_int32 takes a pointer, the same call serving
        // both directions.
        int32_t count = set.GetNumChildren();
        stream->serialize_int32(&count);
        // Opened after the count and held until the function returns. Read opens its own at the
        // same point under the same name; the two must stay matched for stored sets to load.
        const DlgStreamParts parts(stream, "mChildren");
        for (DlgChild* const child : set.mChildren) {
            // A child has several bases, so the DlgChild pointer need not be the address of the
            // whole object. The concrete object and the description of its own class must be
            // passed together.
            const int32_t result = WriteDlgTypedPart(child->GetConcreteObject(), child->GetMetaClassDescription(), stream);
            if (result != eMetaOp_Succeed)
                return result;
        }
        // The count is written without a check of its own; an error it left on the stream is
        // reported here, even for an empty set.
        return stream->HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
    }

    // The children read so far stay in the set when one fails.
    static int32_t Read(DlgChildSet& set, MetaStream* stream) {
        int32_t count = 0;
        // A bad count ends the read before the set is touched.
        if (!ReadDlgStoredCount(stream, "children", count))
            return eMetaOp_Fail;
        // Reading appends to what the set already holds: with two children present and a count of
        // 3, room is made for five.
        set.mChildren.reserve(set.mChildren.size() + size_t(count));
        MetaClassDescription* const childType = GetMetaClassDescription<DlgChild>();
        const DlgStreamParts parts(stream, "mChildren");
        for (int32_t i = 0; i < count; ++i) {
            DlgChild* child = nullptr;
            const int32_t result = ReadDlgTypedPart(stream, childType, "child", reinterpret_cast<void**>(&child));
            if (result != eMetaOp_Succeed)
                return result;
            // A child joins the set only after it was read successfully, which keeps null or
            // failed results out of the list.
            set.mChildren.push_back(child);
        }
        return eMetaOp_Succeed;
    }

    // The operation on every child through its own class; 1 when each gave 1.
    static bool ForEachChild(DlgChildSet& set, int32_t id, MetaOperation fallback, void* argument) {
        bool allDone = true;
        // The &= does not short-circuit, so a failure does not stop the walk: if the second of
        // three children fails, the third is still visited and the result is false. An empty set
        // gives true.
        for (DlgChild* const child : set.mChildren)
            allDone &= PerformMetaOperation(child->GetConcreteObject(), child->GetMetaClassDescription(), nullptr, id,
                                            fallback, argument) == eMetaOp_Succeed;
        return allDone;
    }
};

namespace {

// A cast from void* adjusts no address, so object must point at the DlgChildSet part itself.
DlgChildSet* AsSet(void* object) { return static_cast<DlgChildSet*>(object); }

int32_t SerializeChildSet(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* const stream = static_cast<MetaStream*>(userData);
    if (!object || !stream)
        return eMetaOp_Fail;
    return stream->IsReading() ? DlgChildSetStream::Read(*AsSet(object), stream)
                               : DlgChildSetStream::Write(*AsSet(object), stream);
}

// Only the children are finished here; the set's own member mParent is not passed on, unlike in
// MembersThenChildren. The checksum operation below works the same way.
int32_t FinishChildSet(void* object, MetaClassDescription*, MetaMemberDescription*, void* stream) {
    return DlgChildSetStream::ForEachChild(*AsSet(object), eMetaOpSerializeFinish, &MetaOperation_SerializeFinish,
                                           stream)
               ? eMetaOp_Succeed
               : eMetaOp_Fail;
}

int32_t ChecksumChildSet(void* object, MetaClassDescription*, MetaMemberDescription*, void* record) {
    return DlgChildSetStream::ForEachChild(*AsSet(object), eMetaOpComputeChecksum, &MetaOperation_ComputeChecksum,
                                           record)
               ? eMetaOp_Succeed
               : eMetaOp_Fail;
}

// The default on the set's members, then on every child.
int32_t MembersThenChildren(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                            void* argument, int32_t id, MetaOperation fallback) {
    const bool members =
        PerformMetaOperationOnMembers(object, description, member, id, fallback, argument) == eMetaOp_Succeed;
    // Stored in a variable before the two results are joined, so the children are visited even
    // when the members failed.
    const bool children = DlgChildSetStream::ForEachChild(*AsSet(object), id, fallback, argument);
    return members && children ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t CollectChildSetObjects(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                               void* record) {
    return MembersThenChildren(object, description, member, record, eMetaOpCollectObjects,
                               &MetaOperation_CollectObjects);
}

// No identifier is changed here directly; the argument is handed first to the set's members and
// then to each child, where the operation does its work.
int32_t RenewChildSetIDs(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                         void* argument) {
    return MembersThenChildren(object, description, member, argument, eMetaOpDialogMemberPass,
                               &MetaOperation_DialogMemberPass);
}

// Operation 36: the child's own identifier.
int32_t ChildIdentifier(void* object, MetaClassDescription*, MetaMemberDescription*, void* out) {
    if (!object || !out)
        return eMetaOp_Fail;
    *static_cast<DlgObjID*>(out) = static_cast<DlgChild*>(object)->mDlgObjID;
    return eMetaOp_Succeed;
}

} // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The records are static because the description is handed their addresses and uses them after
// this call. The table's order is its own: mName and the visibility owner come before the property
// owner, unlike in the class. DlgStatePropKeyOwner is a base as well but has no entry.
void MetaClassBuilder<DlgChild>::Build(MetaClassDescription& description) {
    static MetaMemberDescription members[5];
    static MetaOperationDescription identifier{};
    description.mFlags |= kDlgDescriptionFlags;
    const ContainerMeta::MemberLayout layout[] = {
        {"Baseclass_DlgChainHead", BaseOffset<DlgChild, DlgChainHead>(), MemberFlag_BaseClass | MemberFlag_Tagged,
         GetMetaClassDescription<DlgChainHead>()},
        {"mName", uint32_t(offsetof(DlgChild, mName)), 0, GetMetaClassDescription<Symbol>()},
        {"Baseclass_DlgVisibilityConditionsOwner", BaseOffset<DlgChild, DlgVisibilityConditionsOwner>(),
         MemberFlag_BaseClass, GetMetaClassDescription<DlgVisibilityConditionsOwner>()},
        {"Baseclass_DlgObjectPropsOwner", BaseOffset<DlgChild, DlgObjectPropsOwner>(), MemberFlag_BaseClass,
         GetMetaClassDescription<DlgObjectPropsOwner>()},
        {"mParent", uint32_t(offsetof(DlgChild, mParent)), MemberFlag_Tagged, GetMetaClassDescription<DlgNodeLink>()},
    };
    // Stops the build when an entry is added to the table without a record to hold it.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    ContainerMeta::Install(description, identifier, eMetaOpThirtySix, &ChildIdentifier);
}

const MetaObjectOperations* MetaClassBuilder<DlgChild>::GetObjectOperations() {
    return DlgKindOperations<DlgChild>();
}

// The children themselves are not a described member: the set's stream
// stores them.
void MetaClassBuilder<DlgChildSet>::Build(MetaClassDescription& description) {
    static MetaMemberDescription parent{};
    // Each installed operation needs a static record of its own, so this size must grow with the
    // table below; the static_assert checks it.
    static MetaOperationDescription operations[5];
    ContainerMeta::SetMember(parent, "mParent", uint32_t(offsetof(DlgChildSet, mParent)), MemberFlag_Tagged,
                             GetMetaClassDescription<DlgNodeLink>());
    description.AddMember(&parent);
    const struct {
        int32_t id;
        MetaOperation fn;
    } installed[] = {
        {eMetaOpSerialize, &SerializeChildSet},
        {eMetaOpSerializeFinish, &FinishChildSet},
        {eMetaOpComputeChecksum, &ChecksumChildSet},
        {eMetaOpCollectObjects, &CollectChildSetObjects},
        {eMetaOpDialogMemberPass, &RenewChildSetIDs},
    };
    static_assert(std::size(installed) == std::size(operations));
    for (size_t i = 0; i < std::size(installed); ++i)
        ContainerMeta::Install(description, operations[i], installed[i].id, installed[i].fn);
}
#pragma GCC diagnostic pop

const MetaObjectOperations* MetaClassBuilder<DlgChildSet>::GetObjectOperations() {
    return DlgKindOperations<DlgChildSet>();
}
