// The dialog resource's top level: its members, then its folders, then its
// nodes by kind. A read replaces what the dialog held, indexes the nodes and
// names the preload data; a stored kind that is not a node is refused before
// anything of it is made; the answer is the first part that failed.

#include "DialogTestTypes.h"
#include "DlgFixtures.h"

#include "../fuzz/DlogFuzzInputs.h"
#include "../fuzz/SavedFuzzInputs.h"

#include "../metastream/MetaStreamFixture.h"
#include "../support/HandleRegistryFixture.h"
#include "../support/StoredSymbol.h"

#include "GameEngine/core/Service.h"
#include "GameEngine/dialog/DialogServices.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgFolder.h"
#include "GameEngine/dialog/DlgNode.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/language/LanguageDB.h"
#include "GameEngine/render/objects/K3OverlayData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace MetaStreamTest;
using namespace DialogTest;

// Checks a dialog read back after FillHarbour wrote it. The ASSERT macros return from this helper
// only, so after a failure the calling test goes on, and label tells which stored form went wrong.
// Each size or null check comes before the indexing or dereference that relies on it.
void ExpectHarbour(const Dlg& dialog, const std::string& label) {
    EXPECT_EQ(std::string(dialog.mName), "harbour.dlog") << label;
    EXPECT_EQ(dialog.mChronology, 3) << label;
    const DCArray<String>* const names = dialog.mDependencies.GetResourceNames();
    ASSERT_NE(names, nullptr) << label;
    ASSERT_EQ(names->GetSize(), 1) << label;
    EXPECT_EQ(std::string((*names)[0]), "harbour.landb") << label;
    ASSERT_EQ(dialog.GetFolders().size(), 2u) << label;
    EXPECT_EQ(dialog.GetFolders()[0]->mName, Symbol("Docks")) << label;
    EXPECT_EQ(dialog.GetFolders()[1]->mDlgObjID.mID, Symbol("folder-2")) << label;
    // The count is exact, so a read that appended to the dialog's earlier nodes, rather than
    // replacing them, would show up as a number above three.
    ASSERT_EQ(dialog.GetNodes().size(), 3u) << label;
    // By name the first in file order; by identifier each one.
    const DlgNode* const greeting = dialog.FindNodeByName(Symbol("greeting"));
    ASSERT_NE(greeting, nullptr) << label;
    EXPECT_EQ(greeting->mDlgObjID.mID, Symbol("node-1")) << label;
    const DlgNode* const third = dialog.FindNode(DlgObjID(Symbol("node-3")));
    ASSERT_NE(third, nullptr) << label;
    // The static_cast on the next line is unchecked, so the node's type has to be settled first by
    // an ASSERT; an EXPECT would go on into a wrong cast.
    ASSERT_EQ(third->GetType(), DlgNode::eTypeText) << label;
    EXPECT_EQ(static_cast<const DlgNodeText*>(third)->mLangResProxy.mLangID, 13) << label;
    EXPECT_EQ(third->mFlags.mFlags, 0x4u) << label;
    // The lookup goes through the name index, so this also fails if the list of nodes was replaced
    // but its index still answered for the earlier content.
    EXPECT_EQ(dialog.FindNodeByName(Symbol("stale")), nullptr) << label;
    EXPECT_EQ(dialog.mhPreloadData.GetObjectName(), Symbol("harbour.dlog.preloadpackagertd")) << label;
}

// Handles of the dialog (its preload data) need the registry.
class DlgTest : public MetaStreamFixture {
protected:
    void SetUp() override {
        MetaStreamFixture::SetUp();
        StartHandleRegistry();
    }
    void TearDown() override { StopHandleRegistry(); }
};

TEST_F(DlgTest, DescribedUnderItsExtension) {
    MetaClassDescription* const dialog = GetMetaClassDescription<Dlg>();
    EXPECT_STREQ(dialog->mpTypeInfoName, "class Dlg");
    // Compares addresses: the extension leads to the very description object that the type gives,
    // not to an equal one.
    EXPECT_EQ(dialog, FindMetaClassDescriptionByExtension("dlog"));
    EXPECT_STREQ(GetMetaClassDescription<Handle<Dlg>>()->mpTypeInfoName, "class Handle<class Dlg>");
}

TEST_F(DlgTest, AnEmptyDialogIsItsMembersThenTwoZeroCounts) {
    Dlg empty;
    // The section holds the members, then a folder count and a node count of four bytes each. With
    // both counts zero, the last eight bytes are zero, and the size check makes stepping back
    // eight bytes valid.
    const Bytes section = FirstSection(WriteObject(empty));
    ASSERT_GT(section.size(), 8u) << console.Text();
    EXPECT_EQ(Bytes(section.end() - 8, section.end()), Bytes(8, 0));

    // One folder and no node: the folder stands between the two counts.
    Dlg oneFolder;
    oneFolder.AddFolder()->mName = Symbol("Docks");
    const Bytes withFolder = FirstSection(WriteObject(oneFolder));
    // Cutting the two counts off the empty dialog leaves the bytes of the members alone, which
    // serve as the expected start of the second dialog's section.
    const Bytes members(section.begin(), section.end() - 8);
    ASSERT_GT(withFolder.size(), section.size());
    // The expected layout is members, the number 1, the folder, the number 0. The members must be
    // byte for byte those of the empty dialog, so adding a folder may change nothing ahead of the
    // folder count.
    EXPECT_EQ(Bytes(withFolder.begin(), withFolder.begin() + std::ptrdiff_t(members.size())), members);
    EXPECT_EQ(Bytes(withFolder.begin() + std::ptrdiff_t(members.size()), withFolder.begin() + std::ptrdiff_t(members.size()) + 4),
              ByteWriter().U32(1).bytes);
    EXPECT_EQ(Bytes(withFolder.end() - 4, withFolder.end()), Bytes(4, 0));
}

TEST_F(DlgTest, ReadingReplacesFoldersAndNodesInEveryStoredForm) {
    for (const StoredForm& form : kStoredForms) {
        // Both dialogs are made anew for each form, so a result can't carry over from the form
        // before. The target is filled with other content first, since reading into an empty
        // dialog would not show whether a read replaces or appends.
        Dlg written;
        FillHarbour(written);
        Dlg read;
        FillStale(read);
        ASSERT_EQ(WriteAndReadBack(written, read, form), eMetaOp_Succeed) << form.name << console.Text();
        ExpectHarbour(read, form.name);
    }
}

TEST_F(DlgTest, IssueKeysNeedTheSecondarySection) {
    Dlg written;
    FillHarbour(written);
    written.mJiraRecordManager.mRecords[String("DLG-7")] = Ptr<JiraRecord>(new JiraRecord());
    Dlg read;
    // Both reads succeed, so the lost record is not reported as an error; the difference shows
    // only in the size of the map, zero here and one after the JSON round trip.
    ASSERT_EQ(ReadObject(WriteObject(written), read), eMetaOp_Succeed) << console.Text();
    EXPECT_TRUE(read.mJiraRecordManager.mRecords.empty());

    Dlg json;
    ASSERT_EQ(ReadJSON(WriteJSON(written), json), eMetaOp_Succeed) << console.Text();
    EXPECT_EQ(json.mJiraRecordManager.mRecords.size(), 1u);
}

// Callback for the collect operation. The output pointer is the one stored in the record by
// CountCollected, so the cast must name the same vector type as there.
void CollectInto(void* output, void* object, MetaClassDescription*) {
    static_cast<std::vector<void*>*>(output)->push_back(object);
}

// Starts the operation on the dialog's own description and counts the objects reported as wanted.
// The count can rise above zero for folders or nodes only if the operation passes on from the
// dialog to what it owns.
size_t CountCollected(Dlg& dialog, MetaClassDescription* wanted) {
    std::vector<void*> found;
    MetaCollectObjectsRecord record{wanted, &found, &CollectInto};
    PerformMetaOperation(&dialog, GetMetaClassDescription<Dlg>(), nullptr, eMetaOpCollectObjects, nullptr, &record);
    return found.size();
}

uint32_t Checksum(Dlg& dialog) {
    // The sum starts from zero on each call, which makes the results of two calls comparable.
    MetaComputeChecksumRecord record{0, false};
    PerformMetaOperation(&dialog, GetMetaClassDescription<Dlg>(), nullptr, eMetaOpComputeChecksum, nullptr, &record);
    return record.mCrc;
}

// Naming, collecting and checksums reach the folders and the nodes.
TEST_F(DlgTest, OperationsReachFoldersAndNodes) {
    Dlg dialog;
    FillHarbour(dialog);
    String name("renamed.dlog");
    EXPECT_EQ(PerformMetaOperation(&dialog, GetMetaClassDescription<Dlg>(), nullptr, eMetaOpSetObjectName, nullptr,
                                   &name),
              eMetaOp_Succeed);
    EXPECT_EQ(std::string(dialog.mName), "renamed.dlog");

    EXPECT_EQ(CountCollected(dialog, GetMetaClassDescription<DlgFolder>()), 2u);
    EXPECT_EQ(CountCollected(dialog, GetMetaClassDescription<DlgNode>()), 3u);

    // Taken after the renaming, so that the new name is part of both sums and the changed line
    // number is the only difference between them.
    const uint32_t before = Checksum(dialog);
    static_cast<DlgNodeText*>(dialog.GetNodes()[2].get())->mLangResProxy.mLangID = 14;
    EXPECT_NE(Checksum(dialog), before);
}

// A text node's proxy reads, as text, as its line in the loaded databases.
TEST_F(DlgTest, ALineProxyGivesItsLineAsText) {
    LanguageDB database;
    database.AddLanguageRes(7).MakeResolved().mText = String("Ahoy");
    database.Register();
    MetaClassDescription* const type = GetMetaClassDescription<LanguageResProxy>();
    const struct {
        int32_t line;
        const char* text;
    } cases[] = {{7, "Ahoy"}, {8, ""}, {0, ""}};
    for (const auto& c : cases) {
        LanguageResProxy proxy;
        proxy.mLangID = c.line;
        // Starting from a text that no case expects shows that a missing line, such as 8, writes
        // an empty text and succeeds, rather than leaving the output alone.
        String text("unchanged");
        EXPECT_EQ(PerformMetaOperation(&proxy, type, nullptr, eMetaOpToString, nullptr, &text), eMetaOp_Succeed);
        EXPECT_EQ(std::string(text), c.text) << c.line;
    }
}

TEST_F(DlgTest, ADialogUnderAHandleStaysResident) {
    Dlg dialog;
    HandleBase handle;
    // The test sets no flag itself: keeping the object resident has to follow from registering an
    // object of the dialog type.
    HandleObjectInfoRegistry::Get()->SetObject(handle, ResourceAddress::ConstructFromString(String("harbour.dlog")),
                                               &dialog, GetMetaClassDescription<Dlg>());
    ASSERT_NE(handle.GetHandleObjectInfo(), nullptr);
    EXPECT_TRUE(handle.GetHandleObjectInfo()->HasFlags(eHandleFlag_KeepResident));
}

// The fuzzer's seeds and saved inputs, replayed through its own code.
TEST_F(DlgTest, SeedsAndSavedFuzzInputsReadConsistently) {
    for (const Bytes& seed : DlogFuzz::MakeSeeds())
        EXPECT_TRUE(DlogFuzz::ReadDialogInput(seed.data(), seed.size()));
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "dlog");
    // Without this check, a folder with no saved inputs would let the loop below pass without
    // reading anything.
    EXPECT_FALSE(inputs.empty());
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(DlogFuzz::ReadDialogInput(input.bytes.data(), input.bytes.size())) << input.name;
}

TEST_F(DlgTest, ServicesHandTheHandleDescriptionDown) {
    // The service slot is global, so the test requires it to be empty at the start and empties it
    // again at the end; a test that left it installed would fail this line.
    ASSERT_EQ(nullptr, Service<DialogHandleTypeService>::Get());
    InstallDialogServices();
    DialogHandleTypeService* const service = Service<DialogHandleTypeService>::Get();
    ASSERT_NE(nullptr, service);
    EXPECT_EQ(GetMetaClassDescription<Handle<Dlg>>(), service->GetDialogHandleType());
    RemoveDialogServices();
    EXPECT_EQ(nullptr, Service<DialogHandleTypeService>::Get());
}

} // namespace
