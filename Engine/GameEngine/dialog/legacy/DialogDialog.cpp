/*
 * Keeps a dialog's ordered list of branch ids in step with the branches stored in its resource.
 * Adding creates the branch in the resource and then appends its id; removing drops the id first
 * and then the stored branch. Lookups go through GetBranchAt, which can return null, so the loops
 * skip ids that resolve to nothing. Language id and UID queries are passed down to the branches,
 * and Build describes the members for serialization.
 */
#include "GameEngine/dialog/legacy/DialogDialog.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/dialog/legacy/DialogBranch.h"
#include "GameEngine/dialog/legacy/DialogIDList.h"
#include "GameEngine/dialog/legacy/DialogResource.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/properties/PropertySet.h"

#include <cstddef>
#include <iterator>
#include <vector>

DialogDialog::DialogDialog() { mDialogElemType = eElemType_Dialog; }

DialogDialog::DialogDialog(DialogResource* resource, const String& name) : DialogBase(resource), mName(name) {
    mDialogElemType = eElemType_Dialog;
    // AddNewBranch gives a generated name, replaced here by the one GetStartBranch finds ignoring
    // case. Without a resource it returns null and the dialog has no branch.
    if (const Ptr<DialogBranch> start = AddNewBranch())
        start->mName = String("START");
}

DialogDialog::~DialogDialog() = default;

Handle<PropertySet> DialogDialog::GetDefaultProperties() {
    return GetDefaultDialogPropertySet("Default_Dialog_Dialog.prop");
}

void DialogDialog::RemoveChildren() {
    // Taking ids from the end avoids shifting the rest. The id leaves the list even when there is
    // no resource, so the loop still ends.
    while (mBranches.GetSize() > 0) {
        const int32_t id = mBranches[mBranches.GetSize() - 1];
        DialogIDList::RemoveAt(mBranches, mBranches.GetSize() - 1);
        if (DialogResource* const resource = GetResource())
            resource->RemoveResBranch(id);
    }
}

void DialogDialog::CollectLanguageIDs(DArray<int32_t>& ids, bool displayTextsExcluded, bool recursive) {
    // The dialog adds no language ids of its own, so a call that is not recursive contributes
    // nothing.
    if (!recursive)
        return;
    for (int32_t i = 0; i < mBranches.GetSize(); ++i) {
        if (const Ptr<DialogBranch> branch = GetBranchAt(i))
            branch->CollectLanguageIDs(ids, displayTextsExcluded, recursive);
    }
}

void DialogDialog::CountLanguageIDs(DialogLanguageIDCounts& counts, bool displayTextsExcluded, bool recursive) {
    if (!recursive)
        return;
    for (int32_t i = 0; i < mBranches.GetSize(); ++i) {
        if (const Ptr<DialogBranch> branch = GetBranchAt(i))
            branch->CountLanguageIDs(counts, displayTextsExcluded, recursive);
    }
}

bool DialogDialog::HasValidUIDs() {
    bool valid = HasOwnValidUID();
    for (int32_t i = 0; i < mBranches.GetSize(); ++i) {
        // The call stands left of && so that each branch is checked even after an earlier one
        // failed; swapped, the first failure would skip the rest.
        if (const Ptr<DialogBranch> branch = GetBranchAt(i))
            valid = branch->HasValidUIDs() && valid;
    }
    return valid;
}

bool DialogDialog::MoveChild(int32_t childID, bool up) {
    if (!HasBranchID(childID) || !GetResource())
        return false;
    // The result of the move is dropped: true means the id belongs to this dialog, not that the
    // order changed.
    MoveBranch(GetResource()->GetResBranch(childID).Get(), up);
    return true;
}

int32_t DialogDialog::GetID() const { return GetResource() ? GetResource()->GetDialogID(this) : 0; }

void DialogDialog::UpdateChildParents() {
    for (int32_t i = 0; i < mBranches.GetSize(); ++i) {
        if (const Ptr<DialogBranch> branch = GetBranchAt(i)) {
            // Set before descending, so the whole tree below is relinked from this dialog's
            // current UID.
            branch->mParentUID = int32_t(mUID);
            branch->UpdateChildParents();
        }
    }
}

MetaClassDescription* DialogDialog::GetMetaClassDescription() const {
    // The leading :: selects the free template; unqualified, the name would find this member
    // function.
    return ::GetMetaClassDescription<DialogDialog>();
}

Ptr<DialogBranch> DialogDialog::FindBranchByName(const String& name) const {
    for (int32_t i = 0; i < mBranches.GetSize(); ++i) {
        const Ptr<DialogBranch> branch = GetBranchAt(i);
        if (branch && branch->mName.EqualsLowerCase(name))
            return branch;
    }
    return Ptr<DialogBranch>();
}

Ptr<DialogBranch> DialogDialog::GetStartBranch() const { return FindBranchByName(String("start")); }

int32_t DialogDialog::IndexOfBranch(const DialogBranch* branch) const {
    // Without the null test, a null argument would match the first id that resolves to no branch
    // and yield its index instead of -1.
    for (int32_t i = 0; branch && i < mBranches.GetSize(); ++i) {
        if (GetBranchAt(i).Get() == branch)
            return i;
    }
    return -1;
}

Ptr<DialogBranch> DialogDialog::GetBranchAt(int32_t index) const {
    if (!GetResource() || index < 0 || index >= mBranches.GetSize())
        return Ptr<DialogBranch>();
    return GetResource()->GetResBranch(mBranches[index]);
}

bool DialogDialog::HasBranchID(int32_t id) const { return DialogIDList::Contains(mBranches, id); }

void DialogDialog::RemoveBranchAt(int32_t index) {
    if (index < 0 || index >= mBranches.GetSize())
        return;
    // Copied first, because after RemoveAt the same index names the following branch or lies past
    // the end.
    const int32_t id = mBranches[index];
    DialogIDList::RemoveAt(mBranches, index);
    if (GetResource())
        GetResource()->RemoveResBranch(id);
}

bool DialogDialog::RemoveLastBranch() {
    if (mBranches.GetSize() == 0)
        return false;
    RemoveBranchAt(mBranches.GetSize() - 1);
    return true;
}

bool DialogDialog::RemoveBranch(const DialogBranch* branch) {
    const int32_t index = IndexOfBranch(branch);
    if (index < 0)
        return false;
    RemoveBranchAt(index);
    return true;
}

bool DialogDialog::MoveBranch(const DialogBranch* branch, bool up) {
    // Up means towards the front: a branch at index 2 trades places with index 1.
    return DialogIDList::SwapWithNeighbour(mBranches, IndexOfBranch(branch), up ? -1 : 1);
}

Ptr<DialogBranch> DialogDialog::AddNewBranch() {
    DialogResource* const resource = GetResource();
    if (!resource)
        return Ptr<DialogBranch>();
    // Only this dialog's branches are gathered, so the name is unique here but may also occur in
    // another dialog of the resource.
    std::vector<String> names;
    for (int32_t i = 0; i < mBranches.GetSize(); ++i) {
        if (const Ptr<DialogBranch> branch = GetBranchAt(i))
            names.push_back(branch->mName);
    }
    const String name = MakeUniqueChildName("branch ", names);
    Ptr<DialogBranch> branch;
    const int32_t id = resource->AddResBranch(&branch);
    branch->mName = name;
    branch->mParentUID = int32_t(mUID);
    // Appended last, when the branch already has its name and parent.
    mBranches.Append(id);
    return branch;
}

Ptr<DialogBranch> DialogDialog::AddBranchCopy(const DialogBranch* source) {
    if (!source)
        return Ptr<DialogBranch>();
    String candidate = source->mName;
    // Each round restarts from the source's name, so a taken "intro" leads to "intro1" and then
    // "intro2", not "intro12". The lookup ignores case, so "Intro" also counts as taken. The
    // search ends before AddNewBranch, whose generated name therefore cannot affect it.
    for (int32_t n = 1; FindBranchByName(candidate); ++n) {
        candidate = source->mName;
        candidate += String::FromInt(n);
    }
    Ptr<DialogBranch> branch = AddNewBranch();
    if (!branch)
        return branch;
    branch->CopyFrom(*source);
    // Set after CopyFrom, so the unique name stands whatever the copy did to mName.
    branch->mName = candidate;
    return branch;
}

void DialogDialog::CopyFrom(const DialogDialog& other) {
    // Copying onto itself would remove the very branches about to be copied.
    if (&other == this)
        return;
    RemoveChildren();
    DialogBase::CopyFrom(other);
    mName = other.mName;
    DialogResource* const resource = GetResource();
    DialogResource* const from = other.GetResource();
    // The old branches are already gone and the name is copied, so lacking either resource leaves
    // a named dialog with an empty list.
    if (!resource || !from)
        return;
    for (const int32_t id : other.mBranches) {
        const Ptr<DialogBranch> source = from->GetResBranch(id);
        if (!source)
            continue;
        Ptr<DialogBranch> clone;
        // Ids have meaning only within their own resource, so each clone is listed under the id
        // this resource returns, in the source's order. Source ids without a branch are dropped.
        const int32_t cloneID = resource->AddResBranchCopy(source.Get(), &clone);
        mBranches.Append(cloneID);
        clone->mParentUID = int32_t(mUID);
    }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<DialogDialog>::Build(MetaClassDescription& description) {
    // Static because the description is given their addresses. The three slots are the base class
    // and the two layout entries, so another entry in the layout needs a larger array.
    static MetaMemberDescription members[3];
    static MetaOperationDescription operations[2];
    SetDialogBaseMember(members[0]);
    description.AddMember(&members[0]);
    const ContainerMeta::MemberLayout layout[] = {
        {"mName", uint32_t(offsetof(DialogDialog, mName)), 0, GetMetaClassDescription<String>()},
        {"mBranches", uint32_t(offsetof(DialogDialog, mBranches)), 0, GetMetaClassDescription<DArray<int32_t>>()},
    };
    ContainerMeta::AddMembers(description, members + 1, layout, uint32_t(std::size(layout)));
    ContainerMeta::Install(description, operations[0], eMetaOpSerialize, &SerializeDialogElement<DialogDialog>);
    ContainerMeta::Install(description, operations[1], eMetaOpSerializeFinish,
                           &SerializeFinishDialogElement<DialogDialog>);
}
#pragma GCC diagnostic pop
