#pragma once

// A legacy dialog: an ordered list of branches, named by their ids in the
// resource's branch map. A dialog made with a resource starts with one
// branch, "START", where a run begins.

#include "GameEngine/dialog/legacy/DialogBase.h"

class DialogBranch;

class DialogDialog : public DialogBase {
public:
    // Empty, for reading.
    DialogDialog();
    // Named, with its "START" branch.
    explicit DialogDialog(DialogResource* resource, const String& name = String());
    ~DialogDialog() override;

    Handle<PropertySet> GetDefaultProperties() override;
    void RemoveChildren() override;
    void CollectLanguageIDs(DArray<int32_t>& ids, bool displayTextsExcluded, bool recursive) override;
    void CountLanguageIDs(DialogLanguageIDCounts& counts, bool displayTextsExcluded, bool recursive) override;
    const String& GetDisplayName(bool) override { return mName; }
    bool IsVisible() override { return false; }
    bool HasValidUIDs() override;
    bool MoveChild(int32_t childID, bool up) override;
    int32_t GetID() const override;
    void UpdateChildParents() override;
    MetaClassDescription* GetMetaClassDescription() const override;

    // The first branch of the list whose name equals, ignoring ASCII case.
    Ptr<DialogBranch> FindBranchByName(const String& name) const;
    // The branch named "start", ignoring case: where a run begins.
    Ptr<DialogBranch> GetStartBranch() const;
    int32_t IndexOfBranch(const DialogBranch* branch) const;
    Ptr<DialogBranch> GetBranchAt(int32_t index) const;
    bool HasBranchID(int32_t id) const;
    // These remove the branch from the resource too.
    void RemoveBranchAt(int32_t index);
    bool RemoveLastBranch();
    bool RemoveBranch(const DialogBranch* branch);
    bool MoveBranch(const DialogBranch* branch, bool up);
    // A new branch named "branch N" (the lowest N free), appended.
    Ptr<DialogBranch> AddNewBranch();
    // A copy named as the source, else the source's name followed by 1, 2, ...
    Ptr<DialogBranch> AddBranchCopy(const DialogBranch* source);
    // Replaces the branches by copies of the other's, in this resource.
    void CopyFrom(const DialogDialog& other);

    DArray<int32_t> mBranches;
    String mName;
};

ENGINE_CLASS_TYPE_NAME(DialogDialog);

// "Baseclass_DialogBase", mName, mBranches.
template <>
struct MetaClassBuilder<DialogDialog> {
    static void Build(MetaClassDescription& description);
};
