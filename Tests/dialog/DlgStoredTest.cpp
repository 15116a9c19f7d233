// Dialogs written by dlog/make_dialogs.py from the stored layout: the
// member lists match the layouts it names, the folders and nodes read as
// written, and each way a file can lie is refused with the first failure.

#include "DialogTestTypes.h"
#include "DlgFixtures.h"

#include "../metastream/MetaStreamFixture.h"
#include "../support/HandleRegistryFixture.h"

#include "GameEngine/dialog/DialogSystem.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgFolder.h"
#include "GameEngine/dialog/DlgNode.h"
#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/dialog/legacy/Note.h"
#include "GameEngine/language/LanguageDB.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace MetaStreamTest;
using namespace DialogTest;

Bytes FileBytes(const char* folder, const std::string& name) {
    std::ifstream file(std::filesystem::path(folder) / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

std::vector<std::string> NamesOf(const DCArray<String>* names) {
    std::vector<std::string> out;
    if (names) {
        for (const String& name : *names)
            out.emplace_back(name.data(), name.size());
    }
    return out;
}

class DlgStored : public MetaStreamFixture {
protected:
    void SetUp() override {
        MetaStreamFixture::SetUp();
        StartHandleRegistry();
        GetMetaClassDescription<Dlg>();
        GetMetaClassDescription<CountedRecord>();
    }
    void TearDown() override { StopHandleRegistry(); }
};

TEST_F(DlgStored, HarbourReadsItsFoldersNodesAndDependencies) {
    Dlg dialog;
    FillStale(dialog);
    ASSERT_EQ(ReadObject(FileBytes(ENGINE_DIALOG_FIXTURES, "harbour.dlog"), dialog, "harbour.dlog"), eMetaOp_Succeed)
        << console.Text();
    EXPECT_EQ(std::string(dialog.mName), "harbour.dlog");
    EXPECT_EQ(dialog.mVersion, 1);
    EXPECT_EQ(dialog.mChronology, 3);
    EXPECT_EQ(dialog.mDlgObjID.mID, Symbol("dialog-1"));
    EXPECT_EQ(dialog.mDefFolderID.mID, Symbol("folder-1"));
    EXPECT_EQ(NamesOf(dialog.mDependencies.GetResourceNames()), std::vector<std::string>{"harbour.landb"});
    ASSERT_EQ(dialog.GetFolders().size(), 2u);
    EXPECT_EQ(dialog.GetFolders()[1]->mName, Symbol("Lighthouse"));
    ASSERT_EQ(dialog.GetNodes().size(), 3u);
    const DlgNode* const greeting = dialog.FindNodeByName(Symbol("greeting"));
    ASSERT_NE(greeting, nullptr);
    EXPECT_EQ(greeting->mDlgObjID.mID, Symbol("node-1"));
    const DlgNode* const third = dialog.FindNode(DlgObjID(Symbol("node-3")));
    ASSERT_NE(third, nullptr);
    ASSERT_EQ(third->GetType(), DlgNode::eTypeText);
    EXPECT_EQ(static_cast<const DlgNodeText*>(third)->mLangResProxy.mLangID, 13);
    EXPECT_EQ(third->mFlags.mFlags, 0x4u);
    EXPECT_EQ(third->mChainContextTypeID, 1);
    EXPECT_EQ(dialog.FindNodeByName(Symbol("stale")), nullptr);
    EXPECT_TRUE(dialog.mJiraRecordManager.mRecords.empty());
}

TEST_F(DlgStored, AnEmptyDialogIsItsMembersThenTwoZeroCounts) {
    const Bytes file = FileBytes(ENGINE_DIALOG_FIXTURES, "empty.dlog");
    Dlg dialog;
    ASSERT_EQ(ReadObject(file, dialog, "empty.dlog"), eMetaOp_Succeed) << console.Text();
    EXPECT_TRUE(dialog.GetFolders().empty());
    EXPECT_TRUE(dialog.GetNodes().empty());
    EXPECT_EQ(dialog.mDependencies.GetResourceNames(), nullptr);
    // Written again, byte for byte the file's: the members, then two zero
    // counts. The file's issue keys were out of reach; the empty list stands
    // for them.
    dialog.mJiraRecordManager.mbKeysUnread = false;
    const Bytes written = FirstSection(WriteObject(dialog));
    EXPECT_EQ(written, FirstSection(file)) << console.Text();
    ASSERT_GT(written.size(), 8u);
    EXPECT_EQ(Bytes(written.end() - 8, written.end()), Bytes(8, 0));
}

bool IsLoaded(const LanguageDB& database) {
    for (const LanguageDB* const loaded : LanguageDB::GetRegisteredDatabases()) {
        if (loaded == &database)
            return true;
    }
    return false;
}

// Flag 0x4: the lines come from the database of the game language, and the
// dialog's own database stays out of the loaded ones.
TEST_F(DlgStored, TheExternalFlagMovesTheDatabaseToTheGameLanguage) {
    DialogSystemPreferenceCallbacks::OnGameLanguage(String("German"));
    Dlg keeper;
    ASSERT_EQ(ReadObject(FileBytes(ENGINE_DIALOG_FIXTURES, "keeper.dlog"), keeper, "keeper.dlog"), eMetaOp_Succeed)
        << console.Text();
    EXPECT_EQ(keeper.mhLangDB.GetObjectName(), Symbol("keeper_german.landb"));
    EXPECT_FALSE(IsLoaded(keeper.mLangDB));
    EXPECT_EQ(NamesOf(keeper.mDependencies.GetResourceNames()), std::vector<std::string>{});
    ASSERT_NE(keeper.mDependencies.GetResourceNames(), nullptr);

    keeper.UpdateExternalLangDB(String("french"));
    EXPECT_EQ(keeper.mhLangDB.GetObjectName(), Symbol("keeper_french.landb"));

    Dlg harbour;
    ASSERT_EQ(ReadObject(FileBytes(ENGINE_DIALOG_FIXTURES, "harbour.dlog"), harbour, "harbour.dlog"), eMetaOp_Succeed);
    EXPECT_TRUE(harbour.mhLangDB.IsEmpty());
    EXPECT_TRUE(IsLoaded(harbour.mLangDB));
    EXPECT_EQ(harbour.GetLangDB(), &harbour.mLangDB);
    DialogSystemPreferenceCallbacks::Reset();
}

// What a damaged file gives: the answer, the refusal, and what the dialog
// holds after it. A stored class that is not what its place needs (a node,
// a child, a condition) is never made; counts that cannot be true are
// refused before anything is reserved.
TEST_F(DlgStored, DamagedDialogsAnswerTheirFirstFailure) {
    struct Case {
        const char* file;
        const char* refusal;
        size_t folders;
        size_t nodes;
    };
    const std::vector<Case> cases = {
        {"unknown-node-type.dlog", "is not known", 2, 0},
        {"node-type-not-a-node.dlog", "is not a dialog node", 2, 0},
        {"node-type-the-abstract-base.dlog", "cannot be made", 2, 0},
        {"dependency-type-not-names.dlog", "is not an array of names", 0, 0},
        {"negative-folder-count.dlog", "do not fit", 0, 0},
        {"node-count-past-the-data.dlog", "do not fit", 2, 0},
        {"child-class-not-a-child.dlog", "is not a dialog child", 2, 0},
        {"negative-child-count.dlog", "do not fit", 2, 0},
        {"child-count-past-the-data.dlog", "do not fit", 2, 0},
        {"condition-class-not-a-condition.dlog", "is not a dialog condition", 2, 0},
        {"negative-condition-count.dlog", "do not fit", 2, 0},
        // A rule whose set fails fails its condition, and so its node: no
        // empty slot is kept.
        {"condition-fails-mid-set.dlog", nullptr, 2, 0},
        // The members read; the folders fail, and so does the dialog.
        {"folder-cut-short.dlog", nullptr, 1, 0},
        {"second-node-cut-short.dlog", nullptr, 0, 1},
    };
    for (const Case& c : cases) {
        console.Clear();
        CountedRecord::sMade = 0;
        Dlg dialog;
        FillStale(dialog);
        EXPECT_EQ(ReadObject(FileBytes(ENGINE_FUZZ_INPUTS "/dlog", c.file), dialog, c.file), eMetaOp_Fail) << c.file;
        EXPECT_EQ(CountedRecord::sMade, 0) << c.file;
        if (c.refusal)
            EXPECT_NE(console.Text().find(c.refusal), std::string::npos) << c.file << ": " << console.Text();
        EXPECT_EQ(dialog.GetFolders().size(), c.folders) << c.file;
        EXPECT_EQ(dialog.GetNodes().size(), c.nodes) << c.file;
        EXPECT_EQ(dialog.FindNodeByName(Symbol("stale")), nullptr) << c.file;
        // What a failed read keeps is indexed.
        for (const std::unique_ptr<DlgNode>& node : dialog.GetNodes())
            EXPECT_EQ(dialog.FindNode(node->mDlgObjID), node.get()) << c.file;
    }
}

// Files that read but lie about their links or ids: a note that takes the
// id of another replaces it (the one it displaces is deleted), and links
// that loop leave every walk finite.
TEST_F(DlgStored, LinksThatLoopAndNotesThatShareAnIdStillRead) {
    Dlg notes;
    ASSERT_EQ(ReadObject(FileBytes(ENGINE_FUZZ_INPUTS "/dlog", "notes-share-an-id.dlog"), notes), eMetaOp_Succeed)
        << console.Text();
    ASSERT_EQ(notes.GetNodes().size(), 1u);
    const auto* const exchange = dynamic_cast<const DlgNodeExchange*>(notes.GetNodes()[0].get());
    ASSERT_NE(exchange, nullptr);
    ASSERT_NE(exchange->FindNoteCollection(), nullptr);
    EXPECT_EQ(exchange->FindNoteCollection()->GetNumNotes(), 1);
    ASSERT_NE(exchange->FindNote(1), nullptr);
    EXPECT_EQ(exchange->FindNote(1)->mName, String("second"));

    // The first node of the chain: none when the way back loops.
    const struct {
        const char* file;
        bool firstFound;
    } loops[] = {{"prev-loops-to-itself.dlog", false}, {"next-is-itself.dlog", true}};
    for (const auto& [file, firstFound] : loops) {
        SCOPED_TRACE(file);
        Dlg dialog;
        ASSERT_EQ(ReadObject(FileBytes(ENGINE_FUZZ_INPUTS "/dlog", file), dialog), eMetaOp_Succeed) << console.Text();
        ASSERT_EQ(dialog.GetNodes().size(), 2u);
        const DlgObjID second = dialog.GetNodes()[1]->mDlgObjID;
        int32_t visited = 0;
        dialog.VisitDownstreamNodes(dialog.GetNodes()[0]->mDlgObjID, [&](const DlgObjID&) { ++visited; });
        EXPECT_EQ(visited, 2);
        EXPECT_EQ(dialog.FindChainFirstNode(second), firstFound ? dialog.GetNodes()[0].get() : nullptr);
        EXPECT_EQ(dialog.FindChainOwnerNode(second), nullptr) << "a folder chain has no owning node";
        EXPECT_EQ(dialog.ResolveChainContextType(second), DlgNode::eChainContextData);
    }
}

} // namespace
