/*
 * Keeps a dialog node's place in its chain and its table of child sets, and describes the node's
 * members for serialization. Neighbours are named by DlgObjID and child sets are reached through
 * bare pointers, so following a link takes a lookup in the dialog, while walking the children does
 * not. A new node goes through PostCreate once its kind is fully constructed, because that step
 * asks virtual methods for the class flags and type. LinkDlgChain then joins finished nodes under
 * a chain head, relying on the identifiers they already have.
 */
#include "GameEngine/dialog/DlgNode.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/dialog/DlgChild.h"
#include "GameEngine/dialog/DlgNodeKindsMeta.h"
#include "GameEngine/dialog/DlgSystemSettings.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"

#include <algorithm>
#include <iterator>

namespace {

// Member-wise, with every answer but success a failure.
int32_t SerializeNodeMembers(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* stream) {
    return MetaOperation_Serialize(object, description, member, stream) == eMetaOp_Succeed ? eMetaOp_Succeed
                                                                                          : eMetaOp_Fail;
}

} // namespace

// Both links start with a null identifier and the same required type as the node, the agreement
// SetChainContextType keeps up later.
DlgNode::DlgNode(int32_t chainContextType)
    : mPrev(DlgObjID::sNullID, chainContextType), mNext(DlgObjID::sNullID, chainContextType),
      mChainContextTypeID(chainContextType) {}

// The copy names the same neighbours as the source until it is linked anew. Its child-set table
// starts empty because the entries point at the source's sets; copied, they would lead the new
// node to the other node's children.
DlgNode::DlgNode(const DlgNode& other)
    : WeakPointerID(other), DlgObjIDOwner(other), DlgObjectPropsOwner(other), DlgVisibilityConditionsOwner(other),
      DlgStatePropKeyOwner(other), TaskOwner(other), mPrev(other.mPrev), mNext(other.mNext), mName(other.mName),
      mFlags(other.mFlags), mChainContextTypeID(other.mChainContextTypeID) {}

// Nothing reaches the node through a weak reference while its kind's
// members are gone.
DlgNode::~DlgNode() = default;

void DlgNode::PostCreate() {
    // A type given to the constructor is kept. Otherwise class flags 0x1 give an action node and
    // 0x4 a data node; with both set action wins, and with neither the node stays unspecified
    // until TrySetChainContextType settles it.
    if (mChainContextTypeID == eChainContextUnspecified) {
        const uint32_t flags = GetClassFlags().mFlags;
        if (flags & eClassFlagAction)
            SetChainContextType(eChainContextAction);
        else if (flags & eClassFlagData)
            SetChainContextType(eChainContextData);
    }
    UpdatePropsParents(DlgObjectProps::eUserProps);
}

void DlgNode::CollectPropsParents(int32_t kind, std::vector<Handle<PropertySet>>& parents) const {
    CollectDlgNodePropsParents(kind, GetType(), parents);
}

void DlgNode::SetChainContextType(int32_t type) {
    // The node's type and the type its two links require change together. Writing
    // mChainContextTypeID alone would leave the links asking for the old type.
    mChainContextTypeID = type;
    mPrev.mRequiredCCType = type;
    mNext.mRequiredCCType = type;
}

bool DlgNode::TrySetChainContextType(int32_t type) {
    // The first caller settles the type and later ones can only agree with it: an unspecified node
    // asked for action and then for data answers true, then false, and stays action.
    if (mChainContextTypeID == eChainContextUnspecified) {
        SetChainContextType(type);
        return true;
    }
    return type == mChainContextTypeID;
}

const DlgObjID& DlgNode::GetChainHeadID() const {
    // Without the flag mPrev names an ordinary node, not a chain head. The answer is a reference,
    // so the node must outlive its use and later changes to mPrev show through it.
    return (mFlags.mFlags & eFlagFirstInChain) ? mPrev.mDlgObjID : DlgObjID::sNullID;
}

void DlgNode::AddChildSet(Symbol name, DlgChildSet* set) {
    // The binary search needs the table sorted by name, and inserting at the found place keeps it
    // so. A name already present has its pointer replaced, which keeps names unique.
    const auto at = std::lower_bound(mChildSets.begin(), mChildSets.end(), name,
                                     [](const auto& entry, const Symbol& key) { return entry.first < key; });
    if (at != mChildSets.end() && at->first == name)
        at->second = set;
    else
        mChildSets.insert(at, {name, set});
}

void DlgNode::RemoveChildSet(Symbol name) {
    std::erase_if(mChildSets, [&](const auto& entry) { return entry.first == name; });
}

DlgChildSet* DlgNode::GetChildSetForChildClass(const MetaClassDescription* childClass) const {
    // Descriptions are compared by address, so a set declared for a base or derived child class
    // does not match. If several sets share the class, the first in name order is returned.
    for (const auto& [name, set] : mChildSets) {
        if (set->GetChildClassDescription() == childClass)
            return set;
    }
    return nullptr;
}

bool DlgNode::HasChildren() const {
    // A set that is entered in the table but holds no children does not count.
    return std::any_of(mChildSets.begin(), mChildSets.end(),
                       [](const auto& entry) { return entry.second->GetNumChildren() > 0; });
}

DlgChild* DlgNode::FindChildByID(const DlgObjID& id, Symbol* setName, int32_t* index) const {
    for (const auto& [name, set] : mChildSets) {
        // The index is the position inside the set that is reported with it, not a running count
        // over all sets.
        int32_t found = -1;
        if (DlgChild* const child = set->FindChildByID(id, &found)) {
            if (setName)
                *setName = name;
            if (index)
                *index = found;
            return child;
        }
    }
    if (setName)
        *setName = Symbol();
    if (index)
        *index = -1;
    return nullptr;
}

DlgChild* DlgNode::FindChildByName(Symbol name) const {
    // Names need not be unique: the first match in table order, then child order, hides later
    // ones.
    for (const auto& entry : mChildSets) {
        for (DlgChild* const child : entry.second->GetChildren()) {
            if (child->mName == name)
                return child;
        }
    }
    return nullptr;
}

int32_t DlgNode::CollectChildIDs(std::vector<DlgObjID>& ids, bool bIncludeSelf) const {
    // Counts only what this call appends; identifiers already in the list are kept and not
    // counted. The node's own comes before its children's.
    int32_t added = 0;
    if (bIncludeSelf) {
        ids.push_back(mDlgObjID);
        ++added;
    }
    for (const auto& entry : mChildSets)
        added += entry.second->CollectChildIDs(ids);
    return added;
}

int32_t DlgNode::CollectChildSets(std::set<DlgChildSet*>& sets) const {
    for (const auto& entry : mChildSets)
        sets.insert(entry.second);
    // This is the size of the table, not the growth of the set: with two entries, one of them
    // already collected, the set grows by one and the answer is 2.
    return int32_t(mChildSets.size());
}

bool DlgNode::CollectChildren(std::set<DlgChild*>& children) const {
    bool found = false;
    for (const auto& entry : mChildSets) {
        for (DlgChild* const child : entry.second->GetChildren()) {
            children.insert(child);
            // Set for a child met here even when it was already in the caller's set.
            found = true;
        }
    }
    return found;
}

int32_t DlgNode::CollectDownstreamNodeIDs(std::vector<DlgObjID>& ids) const {
    // The list may arrive with entries, so the answer is the difference: 5 on entry, two linked
    // children and a next node make 8, and 3 is returned. Duplicates are not filtered out.
    const size_t before = ids.size();
    std::vector<DlgChildSet*> sets;
    // Asks the kind for its sets instead of reading the name-ordered table, so the order is the
    // one the kind gives.
    GetChildSets(sets);
    for (const DlgChildSet* const set : sets) {
        for (const DlgChild* const child : set->GetChildren()) {
            if (!child->mLink.mDlgObjID.IsNull())
                ids.push_back(child->mLink.mDlgObjID);
        }
    }
    if (!mNext.mDlgObjID.IsNull())
        ids.push_back(mNext.mDlgObjID);
    return int32_t(ids.size() - before);
}

void DlgNode::SetChildSetParents() {
    // The link is built from the identifier the node has now, so this has to run again if
    // mDlgObjID changes.
    for (const auto& entry : mChildSets)
        entry.second->mParent = DlgNodeLink(mDlgObjID, eChainContextUnspecified);
}

// The head and nodes must have their identifiers before this call, since only those are stored.
// The last node's mNext is left as it was, and a list without a usable node leaves the head
// untouched.
void LinkDlgChain(DlgChainHead& head, std::span<DlgNode* const> nodes) {
    DlgNode* previous = nullptr;
    for (DlgNode* const node : nodes) {
        if (!node)
            continue;
        if (previous) {
            previous->mNext.mDlgObjID = node->mDlgObjID;
            node->mPrev.mDlgObjID = previous->mDlgObjID;
        } else {
            head.SetLink(node->mDlgObjID);
            node->mPrev.mDlgObjID = head.mDlgObjID;
            // Marks mPrev as naming the head, which is where a walk back along the chain has to
            // stop.
            node->mFlags.mFlags |= DlgNode::eFlagFirstInChain;
        }
        // Moves on only past real nodes, so A, null, B links A directly to B.
        previous = node;
    }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<DlgNode>::Build(MetaClassDescription& description) {
    // Nine entries for four bases and five fields, in static storage so that they outlive this
    // call.
    static MetaMemberDescription members[9];
    static MetaOperationDescription serialize{};
    description.mFlags |= kDlgDescriptionFlags;
    constexpr uint32_t kBase = MemberFlag_BaseClass;
    constexpr uint32_t kTagged = MemberFlag_Tagged;
    // The weak-pointer and state-key bases and the child-set table have no entry here. Bases go
    // through BaseOffset because offsetof can name only members.
    const ContainerMeta::MemberLayout layout[] = {
        {"Baseclass_DlgObjIDOwner", BaseOffset<DlgNode, DlgObjIDOwner>(), kBase | kTagged,
         GetMetaClassDescription<DlgObjIDOwner>()},
        {"Baseclass_DlgVisibilityConditionsOwner", BaseOffset<DlgNode, DlgVisibilityConditionsOwner>(), kBase,
         GetMetaClassDescription<DlgVisibilityConditionsOwner>()},
        {"Baseclass_DlgObjectPropsOwner", BaseOffset<DlgNode, DlgObjectPropsOwner>(), kBase,
         GetMetaClassDescription<DlgObjectPropsOwner>()},
        {"Baseclass_TaskOwner", BaseOffset<DlgNode, TaskOwner>(), kBase, GetMetaClassDescription<TaskOwner>()},
        {"mPrev", uint32_t(offsetof(DlgNode, mPrev)), kTagged, GetMetaClassDescription<DlgNodeLink>()},
        {"mNext", uint32_t(offsetof(DlgNode, mNext)), kTagged, GetMetaClassDescription<DlgNodeLink>()},
        {"mName", uint32_t(offsetof(DlgNode, mName)), kTagged, GetMetaClassDescription<Symbol>()},
        {"mFlags", uint32_t(offsetof(DlgNode, mFlags)), kTagged, GetMetaClassDescription<Flags>()},
        {"mChainContextTypeID", uint32_t(offsetof(DlgNode, mChainContextTypeID)), kTagged,
         GetMetaClassDescription<int32_t>()},
    };
    // Stops the build when an entry is added to the layout without enlarging the members array, or
    // the other way round.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    ContainerMeta::Install(description, serialize, eMetaOpSerialize, &SerializeNodeMembers);
}
#pragma GCC diagnostic pop

const MetaObjectOperations* MetaClassBuilder<DlgNode>::GetObjectOperations() { return DlgKindOperations<DlgNode>(); }
