/*
 * Implements a dialog branch, which keeps three ordered lists of item ids (plain, enter and exit)
 * and resolves them through the owning resource, where the items themselves live. Lookups, moves,
 * removals and tree walks go through GetItemAt or the resource's item map, so an id without an
 * item is mostly skipped over rather than treated as an error. Adding or removing an item has to
 * change both the list and the resource's map. Copying clones the items under new ids, and reading
 * a stream folds two older single-id members into the lists. The dependent-branch visibility test
 * of the common element base is defined here too, since it walks a branch's items.
 */
#include "GameEngine/dialog/legacy/DialogBranch.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/dialog/legacy/DialogIDList.h"
#include "GameEngine/dialog/legacy/DialogItem.h"
#include "GameEngine/dialog/legacy/DialogResource.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/services/EnginePreferences.h"

#include <cstddef>
#include <iterator>
#include <vector>

DialogBranch::DialogBranch() { mDialogElemType = eElemType_Branch; }

// Only this constructor consults the preferences, for a branch created by name; the default one
// sets just the kind. The flag is true before the lookup, so it stays true when there is no
// preference set.
DialogBranch::DialogBranch(DialogResource* resource, const String& name) : DialogBase(resource), mName(name) {
    mDialogElemType = eElemType_Branch;
    mPersistBGChore = true;
    if (PropertySet* const preferences = GetPreferences())
        preferences->GetKeyValue<bool>(Symbol("Default Branch Background Chore Persist Across Jumps"), mPersistBGChore);
}

DialogBranch::~DialogBranch() = default;

Handle<PropertySet> DialogBranch::GetDefaultProperties() {
    return GetDefaultDialogPropertySet("Default_Dialog_Branch.prop");
}

void DialogBranch::RemoveChildren() {
    for (DArray<int32_t>* list : {&mItems, &mEnterItems, &mExitItems}) {
        // Works from the back and takes each id off the list before its item leaves the resource,
        // so the list never names an item already removed. Without an owner the lists are still
        // emptied.
        while (list->GetSize() > 0) {
            const int32_t id = (*list)[list->GetSize() - 1];
            DialogIDList::RemoveAt(*list, list->GetSize() - 1);
            if (GetResource())
                GetResource()->RemoveResItem(id);
        }
    }
}

void DialogBranch::CollectLanguageIDs(DArray<int32_t>& ids, bool displayTextsExcluded, bool recursive) {
    // A branch contributes no language ids of its own, so a call that does not go on to the
    // children leaves the array untouched.
    if (!recursive)
        return;
    for (const DArray<int32_t>* list : {&mEnterItems, &mExitItems, &mItems}) {
        for (int32_t i = 0; i < list->GetSize(); ++i) {
            if (const Ptr<DialogItem> item = GetItemAt(*list, i))
                item->CollectLanguageIDs(ids, displayTextsExcluded, recursive);
        }
    }
}

void DialogBranch::CountLanguageIDs(DialogLanguageIDCounts& counts, bool displayTextsExcluded, bool recursive) {
    if (!recursive)
        return;
    for (const DArray<int32_t>* list : {&mEnterItems, &mExitItems, &mItems}) {
        for (int32_t i = 0; i < list->GetSize(); ++i) {
            if (const Ptr<DialogItem> item = GetItemAt(*list, i))
                item->CountLanguageIDs(counts, displayTextsExcluded, recursive);
        }
    }
}

bool DialogBranch::HasValidUIDs() {
    bool valid = HasOwnValidUID();
    for (const DArray<int32_t>* list : {&mEnterItems, &mExitItems, &mItems}) {
        for (int32_t i = 0; i < list->GetSize(); ++i) {
            // The item is asked first and the running result comes second, so each item is still
            // visited after an earlier one has failed. An id without an item does not make the
            // branch invalid.
            if (const Ptr<DialogItem> item = GetItemAt(*list, i))
                valid = item->HasValidUIDs() && valid;
        }
    }
    return valid;
}

bool DialogBranch::MoveChild(int32_t childID, bool up) {
    if (!ContainsItemID(childID) || !GetResource())
        return false;
    // The result of MoveItem is dropped on purpose: holding the child is what counts, so moving
    // the first item up changes nothing and still answers true.
    MoveItem(GetResource()->GetResItem(childID).Get(), up);
    return true;
}

int32_t DialogBranch::GetID() const { return GetResource() ? GetResource()->GetBranchID(this) : 0; }

void DialogBranch::UpdateChildParents() {
    for (const DArray<int32_t>* list : {&mItems, &mEnterItems, &mExitItems}) {
        for (int32_t i = 0; i < list->GetSize(); ++i) {
            if (const Ptr<DialogItem> item = GetItemAt(*list, i)) {
                // mParentUID is not stored, so it has to be rebuilt from mUID. The cast keeps the
                // bits: an mUID of 0xFFFFFFFF becomes a parent of -1.
                item->mParentUID = int32_t(mUID);
                item->UpdateChildParents();
            }
        }
    }
}

MetaClassDescription* DialogBranch::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DialogBranch>();
}

bool DialogBranch::ContainsItemID(int32_t id) const {
    return DialogIDList::Contains(mItems, id) || DialogIDList::Contains(mEnterItems, id) ||
           DialogIDList::Contains(mExitItems, id);
}

// An item found in neither the enter nor the exit list is reported as a plain one, even when the
// branch does not hold it. Use ContainsItemID when membership matters.
int32_t DialogBranch::GetItemListKind(const DialogItem* item) const {
    if (IndexOfItem(mEnterItems, item) >= 0)
        return eList_Enter;
    if (IndexOfItem(mExitItems, item) >= 0)
        return eList_Exit;
    return eList_Items;
}

DArray<int32_t>* DialogBranch::GetList(int32_t listKind) {
    switch (listKind) {
    case eList_Enter:
        return &mEnterItems;
    case eList_Exit:
        return &mExitItems;
    case eList_Items:
        return &mItems;
    default:
        return nullptr;
    }
}

Ptr<DialogItem> DialogBranch::GetItemAt(const DArray<int32_t>& list, int32_t index) const {
    // The index is a position in the list, while the value found there is a key in the resource's
    // map. A missing owner or an index out of range gives an empty pointer, so callers must test
    // the result.
    if (!GetResource() || index < 0 || index >= list.GetSize())
        return Ptr<DialogItem>();
    return GetResource()->GetResItem(list[index]);
}

Ptr<DialogItem> DialogBranch::FindItemByName(const DArray<int32_t>& list, const String& name) const {
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        const Ptr<DialogItem> item = GetItemAt(list, i);
        if (item && item->mName.EqualsLowerCase(name))
            return item;
    }
    return Ptr<DialogItem>();
}

Ptr<DialogItem> DialogBranch::FindItemByName(const String& name) const {
    // The plain items come first, then enter, then exit, so a plain item hides an enter item of
    // the same name. Case is ignored.
    if (Ptr<DialogItem> item = FindItemByName(mItems, name))
        return item;
    if (Ptr<DialogItem> item = FindItemByName(mEnterItems, name))
        return item;
    return FindItemByName(mExitItems, name);
}

int32_t DialogBranch::IndexOfItem(const DArray<int32_t>& list, const DialogItem* item) const {
    // The null test on the item matters: an id whose item is missing yields an empty pointer,
    // which would otherwise compare equal to a null argument and return that position as a match.
    for (int32_t i = 0; item && i < list.GetSize(); ++i) {
        if (GetItemAt(list, i).Get() == item)
            return i;
    }
    return -1;
}

void DialogBranch::RemoveItemAt(DArray<int32_t>& list, int32_t index) {
    if (index < 0 || index >= list.GetSize())
        return;
    // The id is copied out first because the slot is gone once the list has been shortened.
    const int32_t id = list[index];
    DialogIDList::RemoveAt(list, index);
    if (GetResource())
        GetResource()->RemoveResItem(id);
}

bool DialogBranch::RemoveLastItem(DArray<int32_t>& list) {
    if (list.GetSize() == 0)
        return false;
    RemoveItemAt(list, list.GetSize() - 1);
    return true;
}

bool DialogBranch::RemoveItem(DArray<int32_t>& list, const DialogItem* item) {
    const int32_t index = IndexOfItem(list, item);
    if (index < 0)
        return false;
    RemoveItemAt(list, index);
    return true;
}

bool DialogBranch::RemoveItem(const DialogItem* item) {
    return RemoveItem(mItems, item) || RemoveItem(mEnterItems, item) || RemoveItem(mExitItems, item);
}

bool DialogBranch::MoveItem(const DialogItem* item, bool up) {
    for (DArray<int32_t>* list : {&mItems, &mEnterItems, &mExitItems}) {
        const int32_t index = IndexOfItem(*list, item);
        // Up means towards index 0, so an item at index 2 swaps with index 1. The swap stays
        // within the list that holds the item; it never crosses into another one.
        if (index >= 0)
            return DialogIDList::SwapWithNeighbour(*list, index, up ? -1 : 1);
    }
    return false;
}

Ptr<DialogItem> DialogBranch::AddNewItem() { return AddNewItemToList(mItems, "item "); }
Ptr<DialogItem> DialogBranch::AddNewEnterItem() { return AddNewItemToList(mEnterItems, "Enter "); }
Ptr<DialogItem> DialogBranch::AddNewExitItem() { return AddNewItemToList(mExitItems, "Exit "); }

Ptr<DialogItem> DialogBranch::AddNewItemToList(DArray<int32_t>& list, const char* prefix) {
    DialogResource* const resource = GetResource();
    if (!resource)
        return Ptr<DialogItem>();
    // Only this list's names are gathered, so the generated name is made unique among its siblings
    // here, not across the three lists.
    std::vector<String> names;
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        if (const Ptr<DialogItem> item = GetItemAt(list, i))
            names.push_back(item->mName);
    }
    Ptr<DialogItem> item;
    const int32_t id = resource->AddResItem(&item);
    item->mName = MakeUniqueChildName(prefix, names);
    item->mParentUID = int32_t(mUID);
    list.Append(id);
    return item;
}

Ptr<DialogItem> DialogBranch::AddItemCopy(const DialogItem* source, int32_t listKind) {
    if (!source)
        return Ptr<DialogItem>();
    String candidate = source->mName;
    // Searches all three lists and rebuilds the name from the source each time, so suffixes do not
    // pile up. With "Greet" and "Greet1" taken, it tries "Greet", then "Greet1", and settles on
    // "Greet2". This runs before the new item exists, so its generated name cannot count as a
    // clash.
    for (int32_t n = 1; FindItemByName(candidate); ++n) {
        candidate = source->mName;
        candidate += String::FromInt(n);
    }
    Ptr<DialogItem> item;
    switch (listKind) {
    case eList_Enter:
        item = AddNewEnterItem();
        break;
    case eList_Exit:
        item = AddNewExitItem();
        break;
    case eList_Items:
        item = AddNewItem();
        break;
    default:
        return Ptr<DialogItem>();
    }
    if (!item)
        return item;
    // The name is assigned after the copy, so the unique candidate stands whatever the copy does
    // to the name.
    item->CopyFrom(*source);
    item->mName = candidate;
    return item;
}

void DialogBranch::CopyFrom(const DialogBranch& other) {
    // Copying onto itself would delete the children before they could be read.
    if (&other == this)
        return;
    // Must come before the base copy, which can give an ownerless branch the other's resource. The
    // old ids would then remove unrelated items from that resource.
    RemoveChildren();
    DialogBase::CopyFrom(other);
    mName = other.mName;
    mEnterScript = other.mEnterScript;
    mExitScript = other.mExitScript;
    mPersistBGChore = other.mPersistBGChore;
    // Read only now, because the base copy may just have supplied the owner. If either side has
    // none, the lists stay empty and only the plain members are copied.
    DialogResource* const resource = GetResource();
    DialogResource* const from = other.GetResource();
    if (!resource || !from)
        return;
    const std::pair<const DArray<int32_t>*, DArray<int32_t>*> lists[] = {
        {&other.mEnterItems, &mEnterItems}, {&other.mExitItems, &mExitItems}, {&other.mItems, &mItems}};
    for (const auto& [source, target] : lists) {
        for (const int32_t id : *source) {
            const Ptr<DialogItem> item = from->GetResItem(id);
            if (!item)
                continue;
            Ptr<DialogItem> clone;
            // Each clone is stored under a new id, so the two branches share no items. Ids without
            // an item were skipped, which can leave the copied list shorter than the source.
            target->Append(resource->AddResItemCopy(item.Get(), &clone));
            clone->mParentUID = int32_t(mUID);
        }
    }
}

int32_t DialogBranch::Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                void* userData) {
    MetaStream* const stream = static_cast<MetaStream*>(userData);
    if (!object || !stream)
        return eMetaOp_Fail;
    DialogBranch& branch = *static_cast<DialogBranch*>(object);
    const int32_t result = DialogBase::Serialize(branch, object, description, member, stream);
    if (result != eMetaOp_Succeed || !stream->IsReading())
        return result;
    // Older data named a single enter and a single exit item. An id of 7 read beside the list {3}
    // gives {3, 7}; one already listed is not added twice. The single id is then cleared to 0,
    // which means none, so folding happens once.
    const std::pair<int32_t*, DArray<int32_t>*> older[] = {{&branch.mEnterItemID, &branch.mEnterItems},
                                                           {&branch.mExitItemID, &branch.mExitItems}};
    for (const auto& [id, list] : older) {
        if (*id == 0)
            continue;
        if (!DialogIDList::Contains(*list, *id))
            list->Append(*id);
        *id = 0;
        // Set whenever an old id was present, even if the list already held it, because the
        // element now differs from what was read.
        stream->SetFlags(MetaStream::eStreamFlag_Converted);
    }
    return eMetaOp_Succeed;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<DialogBranch>::Build(MetaClassDescription& description) {
    // Static because the description is given pointers to these records, which must outlive this
    // call. The ten are the base record plus the nine in the layout table; the assertion below
    // breaks the build if a member is added to only one of them.
    static MetaMemberDescription members[10];
    static MetaOperationDescription operations[2];
    using B = DialogBranch;
    MetaClassDescription* const listType = GetMetaClassDescription<DArray<int32_t>>();
    MetaClassDescription* const textType = GetMetaClassDescription<String>();
    SetDialogBaseMember(members[0]);
    description.AddMember(&members[0]);
    const ContainerMeta::MemberLayout layout[] = {
        {"mName", uint32_t(offsetof(B, mName)), 0, textType},
        {"mItems", uint32_t(offsetof(B, mItems)), 0, listType},
        {"mEnterItemID", uint32_t(offsetof(B, mEnterItemID)), 0, GetMetaClassDescription<int32_t>()},
        {"mExitItemID", uint32_t(offsetof(B, mExitItemID)), 0, GetMetaClassDescription<int32_t>()},
        {"mEnterItems", uint32_t(offsetof(B, mEnterItems)), 0, listType},
        {"mExitItems", uint32_t(offsetof(B, mExitItems)), 0, listType},
        {"mEnterScript", uint32_t(offsetof(B, mEnterScript)), 0, textType},
        {"mExitScript", uint32_t(offsetof(B, mExitScript)), 0, textType},
        {"mPersistBGChore", uint32_t(offsetof(B, mPersistBGChore)), 0, GetMetaClassDescription<bool>()},
    };
    static_assert(std::size(layout) + 1 == std::size(members));
    ContainerMeta::AddMembers(description, members + 1, layout, uint32_t(std::size(layout)));
    ContainerMeta::Install(description, operations[0], eMetaOpSerialize, &DialogBranch::Serialize);
    ContainerMeta::Install(description, operations[1], eMetaOpSerializeFinish,
                           &SerializeFinishDialogElement<DialogBranch>);
}
#pragma GCC diagnostic pop

bool DialogBase::IsDependentVisBranchVisible() {
    if (mDependentVisBranch.empty())
        return true;
    DialogResource* const resource = GetResource();
    // Items whose branches depend on each other would ask each other forever.
    static int32_t sDepth = 0;
    constexpr int32_t kMaxDepth = 16;
    // The counter is shared by all elements. If an item of A depends on B and an item of B depends
    // on A, sixteen calls nest and the seventeenth answers false, which ends the cycle.
    if (!resource || sDepth >= kMaxDepth)
        return false;
    // Lowers the counter on each way out, including the returns inside the loop.
    struct Depth {
        Depth() { ++sDepth; }
        ~Depth() { --sDepth; }
    } depth;
    for (const auto& [id, branch] : resource->GetResBranches()) {
        if (!branch->mName.EqualsLowerCase(mDependentVisBranch))
            continue;
        // Only the plain items count; enter and exit items cannot make the branch visible. The
        // fallback test comes before IsVisible, which may nest further calls.
        for (int32_t i = 0; i < branch->mItems.GetSize(); ++i) {
            const Ptr<DialogItem> item = branch->GetItemAt(branch->mItems, i);
            if (item && !item->mbFallbackModeOn && item->IsVisible())
                return true;
        }
        // The first branch with a matching name decides; a later one of the same name is not
        // looked at.
        return false;
    }
    return false;
}
