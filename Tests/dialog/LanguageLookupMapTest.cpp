// A dialog's id set as its description makes, copies and destroys it: the
// copy refers to the same dialog and holds ids of its own; deleting either
// releases its reference.

#include "../support/HandleRegistryFixture.h"

#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/LanguageLookupMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives a dialog id set purely through the function table of its meta description: make, copy,
// destroy and delete, with null passed where a caller might pass it. The copy is changed after it
// is made, which shows whether the two id containers are separate, while the handle's reference
// count shows that both sets refer to one dialog object.
class LanguageLookupMapTest : public HandleRegistryFixture {};

TEST_F(LanguageLookupMapTest, IdSetCopiesShareTheDialogAndOwnTheirIds) {
    using IDSet = LanguageLookupMap::DlgIDSet;
    MetaClassDescription* const description = GetMetaClassDescription<IDSet>();
    std::vector<std::string> names;
    for (const MetaMemberDescription* m = description->mpFirstMember; m; m = m->mpNextMember)
        names.push_back(m->mpName);
    EXPECT_EQ(names, (std::vector<std::string>{"mIDRange", "mAdditionalIDs", "mhDlg"}));

    const MetaObjectOperations* const ops = description->mpObjectOperations;
    EXPECT_EQ(ops->mpConstruct(nullptr), nullptr);
    ops->mpDelete(nullptr);

    auto* const source = static_cast<IDSet*>(description->New());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->mIDRange.min, 0u);
    EXPECT_EQ(source->mIDRange.max, 0u);
    EXPECT_TRUE(source->mAdditionalIDs.empty());
    EXPECT_TRUE(source->mhDlg.IsEmpty());
    // A null destination must be tolerated as well; the source stays usable for the steps below.
    ops->mpCopyConstruct(nullptr, source);

    source->mIDRange = {100, 180};
    source->mAdditionalIDs.insert(7);
    source->mhDlg = Handle<Dlg>(Symbol("harbour.dlog"));
    HandleObjectInfo* const dialog = source->mhDlg.GetHandleObjectInfo();
    ASSERT_NE(dialog, nullptr);
    // The count is a baseline, so the checks below hold however many references exist already.
    const int32_t references = dialog->GetRefCount();

    void* const block = description->New();
    ASSERT_NE(block, nullptr);
    // Copy construction builds an object in raw storage, so the default object made by New is
    // destroyed first and its memory reused; Delete later ends the copy and frees the block.
    description->Destroy(block);
    description->CopyConstruct(block, source);
    auto* const copy = static_cast<IDSet*>(block);
    EXPECT_EQ(copy->mIDRange.min, 100u);
    EXPECT_EQ(copy->mIDRange.max, 180u);
    EXPECT_EQ(copy->mhDlg.GetHandleObjectInfo(), dialog);
    EXPECT_EQ(dialog->GetRefCount(), references + 1);
    copy->mAdditionalIDs.insert(9);
    EXPECT_EQ(source->mAdditionalIDs.size(), 1u);
    EXPECT_EQ(copy->mAdditionalIDs.size(), 2u);

    description->Delete(copy);
    EXPECT_EQ(dialog->GetRefCount(), references);
    description->Delete(source);
}

} // namespace
