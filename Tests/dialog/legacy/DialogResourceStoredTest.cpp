// "dlg" files written by fixtures/write_dlg.py from the stored layout: the
// member lists match the writer's, a load keeps only what the lists reach,
// the engine writes back what the writer expects, and each way a file can
// lie fails the load or is mended as described.

#include "DialogResourceFixture.h"

#include "../../fuzz/DlgResourceFuzzInputs.h"
#include "../../fuzz/FuzzReplay.h"
#include "../../support/TempFolder.h"
#include "../../support/WrittenLayouts.h"

#include "GameEngine/dialog/legacy/DialogExchange.h"
#include "GameEngine/dialog/legacy/DialogLine.h"
#include "GameEngine/dialog/legacy/DialogResourceKinds.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/scene/Rule.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

namespace {

using namespace LegacyDialogTest;

// A stream file's version table (type, crc) and default section.
struct StoredParts {
    std::set<std::pair<uint64_t, uint32_t>> versions;
    Bytes body;
};

uint32_t Word(const Bytes& bytes, size_t at) {
    uint32_t value = 0;
    if (at + 4 <= bytes.size())
        std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

StoredParts PartsOf(const Bytes& file) {
    StoredParts parts;
    const uint32_t bodySize = Word(file, 4);
    const uint32_t count = Word(file, 16);
    size_t at = 20;
    for (uint32_t i = 0; i < count && at + 12 <= file.size(); ++i, at += 12) {
        uint64_t type = 0;
        std::memcpy(&type, file.data() + at, 8);
        parts.versions.insert({type, Word(file, at + 8)});
    }
    if (at + bodySize <= file.size())
        parts.body.assign(file.begin() + long(at), file.begin() + long(at + bodySize));
    return parts;
}

using DialogResourceStored = ResourceTest;

// Each line of layouts.txt: a type the script stores and the CRC of its
// member list.
TEST_F(DialogResourceStored, VersionRecordsAreTheWritersLayouts) {
    EXPECT_EQ(ExpectWrittenLayoutsMatch(std::filesystem::path(ENGINE_DLG_FIXTURES) / "layouts.txt"), 7);
}

TEST_F(DialogResourceStored, EmptyResourceIsItsMembersAndSixZeroCounts) {
    DialogResource empty;
    const Bytes written = MetaStreamTest::WriteObject(empty);
    ASSERT_FALSE(written.empty()) << console.Text();
    EXPECT_EQ(PartsOf(written).body, PartsOf(Fixture("empty.dlg")).body);
    const Bytes body = PartsOf(written).body;
    ASSERT_GE(body.size(), 24u);
    EXPECT_EQ(Bytes(body.end() - 24, body.end()), Bytes(24, 0)) << "six int32 zeros end the stream";

    DialogResource read;
    ASSERT_EQ(MetaStreamTest::ReadObject(written, read), eMetaOp_Succeed) << console.Text();
    EXPECT_EQ(read.miNextDialogID, 1);
    EXPECT_EQ(read.miNextChoreID, 1);
    EXPECT_EQ(read.mProjectID, -1);
    EXPECT_EQ(read.mTaskID, 0u);
    EXPECT_TRUE(read.mResourcePath.empty());
    EXPECT_TRUE(read.GetResDialogs().empty());
    EXPECT_TRUE(read.GetResItems().empty());
    EXPECT_EQ(read.mDialogs.GetSize(), 0);
}

TEST_F(DialogResourceStored, HarbourKeepsWhatItsListsReach) {
    DialogResource harbour;
    ASSERT_EQ(MetaStreamTest::ReadObject(Fixture("harbour.dlg"), harbour, "harbour.dlg"), eMetaOp_Succeed)
        << console.Text();
    EXPECT_EQ(IdsOf(harbour.GetResDialogs()), (std::vector<int32_t>{1}));
    EXPECT_EQ(IdsOf(harbour.GetResBranches()), (std::vector<int32_t>{1, 4}));
    EXPECT_EQ(IdsOf(harbour.GetResItems()), (std::vector<int32_t>{1, 2, 3, 5, 7, 8}));
    EXPECT_EQ(IdsOf(harbour.mSoloItems), (std::vector<int32_t>{8}));
    EXPECT_EQ(harbour.mProjectID, 12);
    EXPECT_EQ(std::string(harbour.mResourcePath), "Harbour/harbour.dlg");
    EXPECT_EQ(harbour.mTaskID, 9u);
    EXPECT_EQ(harbour.miNextItemID, 13);

    // Each dropped element was reported under the dialog system's category:
    // the unlisted dialog (its branch 3 and item 10 go with it), branch 5
    // (with its items) and the orphan item.
    EXPECT_EQ(console.CountCategory("Dialog System"), 3) << console.Text();
    for (const char* name : {"\"unlisted\"", "\"no dialog lists me\"", "\"orphan\""})
        EXPECT_NE(console.Text().find(name), std::string::npos) << name;

    const Ptr<DialogDialog> dialog = harbour.FindDialogByName(String("HARBOUR"));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->mUID, 101u);
    EXPECT_EQ(dialog->mhBackgroundChore.GetObjectName(), Symbol("harbour_bg.chore"));
    EXPECT_EQ(std::string(dialog->mDescriptiveName), "the quay");
    const Ptr<DialogBranch> start = dialog->GetStartBranch();
    ASSERT_TRUE(start);
    EXPECT_EQ(start->GetID(), 1);
    EXPECT_EQ(IdsOf(start->mItems), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(std::string(start->mEnterScript), "Enter()");
    EXPECT_TRUE(start->mPersistBGChore);

    // Parents come from the tree, not the file.
    EXPECT_EQ(start->mParentUID, 101);
    const Ptr<DialogItem> lamp = harbour.GetResItem(2);
    ASSERT_TRUE(lamp);
    EXPECT_EQ(lamp->mParentUID, 111);
    EXPECT_EQ(harbour.GetResItem(8)->mParentUID, 0) << "a solo item has no parent";
    EXPECT_EQ(harbour.GetResItem(7)->mParentUID, 114);

    // The older branch: its enter item moved into the list.
    const Ptr<DialogBranch> older = harbour.GetResBranch(4);
    EXPECT_EQ(older->mEnterItemID, 0);
    EXPECT_EQ(IdsOf(older->mEnterItems), (std::vector<int32_t>{7}));
    EXPECT_FALSE(older->mPersistBGChore);

    // Every field of an item lands in its place.
    EXPECT_EQ(lamp->mDispTextProxy.mLangID, 201);
    EXPECT_EQ(lamp->mExitTrigger, 2);
    EXPECT_EQ(std::string(lamp->mBranchLink), "older");
    EXPECT_EQ(lamp->mUserData, Symbol("lamp"));
    EXPECT_EQ(std::string(lamp->mDependentVisBranch), "older");
    ASSERT_TRUE(lamp->HasRule());
    ASSERT_NE(lamp->GetStyleGuides(), nullptr);
    EXPECT_EQ(lamp->GetStyleGuides()->GetSize(), 0);
    EXPECT_EQ(std::string(lamp->FindRule()->mName), ":item 1") << "an unnamed resource, then the display name";
    const Ptr<DialogItem> ask = harbour.GetResItem(3);
    EXPECT_FALSE(ask->mbSpoken);
    EXPECT_TRUE(ask->mbFallbackModeOn);
    EXPECT_EQ(ask->mFallbackInput, 4);
    EXPECT_TRUE(ask->mbResetCurExchangeOnBranchReEntry);
    EXPECT_FALSE(ask->mbAllowAutoActing);
    EXPECT_TRUE(ask->mbCutscene);
    EXPECT_EQ(ask->mTaskID, 77u);
    EXPECT_EQ(ask->mhTexture.GetObjectName(), Symbol("lamp.d3dtx"));
    EXPECT_EQ(harbour.GetResItem(1)->mPlaybackMode.mVal, 3);
    EXPECT_EQ(harbour.GetResItem(8)->mPlaybackMode.mVal, 6);
    EXPECT_EQ(std::string(harbour.GetResItem(5)->mExitScript), "b()");
}

// What the engine writes of the loaded harbour is what the writer expects
// of a load: the same member part, the survivors in ascending id order.
TEST_F(DialogResourceStored, WrittenBackHarbourIsTheWritersSavedForm) {
    DialogResource harbour;
    ASSERT_EQ(MetaStreamTest::ReadObject(Fixture("harbour.dlg"), harbour), eMetaOp_Succeed) << console.Text();
    const Bytes written = MetaStreamTest::WriteObject(harbour);
    ASSERT_FALSE(written.empty()) << console.Text();
    const StoredParts engine = PartsOf(written);
    const StoredParts writer = PartsOf(Fixture("harbour-saved.dlg"));
    EXPECT_EQ(engine.body, writer.body);
    EXPECT_EQ(engine.versions, writer.versions);

    DialogResource again;
    ASSERT_EQ(MetaStreamTest::ReadObject(written, again), eMetaOp_Succeed) << console.Text();
    EXPECT_EQ(IdsOf(again.GetResItems()), IdsOf(harbour.GetResItems()));
}

// A file made in any order writes its ids ascending.
TEST_F(DialogResourceStored, IdsAreWrittenAscending) {
    DialogResource made;
    made.miNextItemID = 9;
    made.AddNewSoloItem();
    made.miNextItemID = 2;
    made.AddNewSoloItem();
    made.miNextItemID = 5;
    made.AddNewSoloItem();
    const Bytes body = PartsOf(MetaStreamTest::WriteObject(made)).body;
    // Behind the six counts: the three item ids.
    std::vector<int32_t> words(body.size() / 4);
    std::memcpy(words.data(), body.data(), words.size() * 4);
    bool found = false;
    for (size_t i = 0; i + 9 <= words.size(); ++i) {
        if (words[i] == 0 && words[i + 1] == 0 && words[i + 2] == 3 && words[i + 3] == 0 && words[i + 4] == 0 &&
            words[i + 5] == 0) {
            EXPECT_EQ((std::vector<int32_t>{words[i + 6], words[i + 7], words[i + 8]}),
                      (std::vector<int32_t>{2, 5, 9}));
            found = true;
        }
    }
    EXPECT_TRUE(found);
}

// Saving empties a line's rule of its conditions and actions; a rule so
// emptied is not written (its else could never run without conditions),
// while an item's rule is saved whole.
TEST_F(DialogResourceStored, SavingDropsWhatALineRuleHolds) {
    DialogResource made;
    const Ptr<DialogItem> item = made.AddNewSoloItem();
    ASSERT_TRUE(item);
    Ptr<DialogExchange> exchange;
    item->mExchanges.Append(made.AddResExchange(&exchange));
    ASSERT_TRUE(exchange);
    const Ptr<DialogLine> line = exchange->AddNewLine();
    ASSERT_TRUE(line);
    for (DialogBase* element : {static_cast<DialogBase*>(item.Get()), static_cast<DialogBase*>(line.Get())}) {
        Rule* const rule = element->GetRule();
        ASSERT_NE(rule, nullptr);
        rule->mConditions.FindOrAddItem(String("lamp"), true);
        rule->mActions.FindOrAddItem(String("light"), true);
        rule->mElse.FindOrAddItem(String("dark"), true);
    }
    DialogResource read;
    ASSERT_EQ(MetaStreamTest::ReadObject(MetaStreamTest::WriteObject(made), read), eMetaOp_Succeed);
    ASSERT_EQ(read.GetResLines().size(), 1u);
    ASSERT_EQ(read.GetResItems().size(), 1u);
    const Rule* const lineRule = read.GetResLines().begin()->second->FindRule();
    const Rule* const itemRule = read.GetResItems().begin()->second->FindRule();
    EXPECT_EQ(lineRule, nullptr);
    EXPECT_EQ(line->FindRule(), nullptr) << "the written line lets its emptied rule go";
    ASSERT_NE(itemRule, nullptr);
    EXPECT_EQ(itemRule->mConditions.mItems.size(), 1u);
    EXPECT_EQ(itemRule->mActions.mItems.size(), 1u);
    EXPECT_EQ(itemRule->mElse.mItems.size(), 1u);
}

// What the engine writes, read by read_dlg.py from the stored layout: an
// engine-made resource prints as made, ids ascending.
TEST_F(DialogResourceStored, TheReaderScriptReadsWhatTheEngineWrites) {
    DialogResource made;
    made.mProjectID = 3;
    made.mResourcePath = String("quay");
    made.mTaskID = 8;
    made.miNextDialogID = 5;
    const Ptr<DialogDialog> quay = made.AddNewDialog();
    quay->mUID = 50;
    quay->mName = String("quay");
    const Ptr<DialogBranch> start = quay->GetStartBranch();
    start->mUID = 51;
    start->mPersistBGChore = false;
    made.miNextItemID = 9;
    const Ptr<DialogItem> late = start->AddNewItem();
    late->mUID = 52;
    late->mDispTextProxy.mLangID = 300;
    made.miNextItemID = 2;
    const Ptr<DialogItem> early = start->AddNewEnterItem();
    early->mUID = 53;
    early->mPlaybackMode.mVal = 5;
    early->mExitTrigger = 2;
    early->mbSpoken = false;
    made.AddNewSoloItem()->mUID = 54;
    const Bytes written = MetaStreamTest::WriteObject(made);
    ASSERT_FALSE(written.empty()) << console.Text();

    TempFolder folder;
    const std::string base = folder.Create("read_dlg");
    const std::string input = base + "made.dlg";
    const std::string output = base + "made.txt";
    std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char*>(written.data()),
                                                 std::streamsize(written.size()));
    const std::string command =
        "python3 '" ENGINE_DLG_FIXTURES "/read_dlg.py' '" + input + "' > '" + output + "'";
    const int status = std::system(command.c_str());
    std::ifstream file(output);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(status, 0) << text.str();
    EXPECT_EQ(text.str(),
              "resource counters=5,1,3,1,1,1,1 dialogs=5 solo=3 texts= project=3 path=quay task=8\n"
              "dialog 5 uid=50 name=quay branches=1\n"
              "branch 1 uid=51 name=START items=9 enter=2 exit= persist=0\n"
              "item 2 uid=53 name=Enter 1 exchanges= lang=-1 mode=5 trigger=2 spoken=0\n"
              "item 3 uid=54 name=item 1 exchanges= lang=-1 mode=0 trigger=0 spoken=1\n"
              "item 9 uid=52 name=item 1 exchanges= lang=300 mode=0 trigger=0 spoken=1\n");
}

struct DamagedCase {
    const char* file;
    bool loads;
    const char* report;   // part of the console's text; null for none asked
};

// Bad files: a failing body, rule or style guide read fails the load with a
// message; counts beyond the data fail before anything is allocated.
constexpr DamagedCase kDamaged[] = {
    {"count-past-the-data.dlg", false, "do not fit the data"},
    {"counts-together-past-the-data.dlg", false, "do not fit the data"},
    {"negative-counts.dlg", true, nullptr},
    {"body-cut-short.dlg", false, "does not read"},
    {"rule-cut-short.dlg", false, "rule"},
    {"rule-flag-without-rule.dlg", false, "rule"},
    {"style-guide-count-past-the-data.dlg", false, "style guides"},
    {"exchange-not-readable.dlg", false, "element 1 of the exchanges does not read"},
    {"listed-ids-without-elements.dlg", true, nullptr},
    {"duplicate-id.dlg", true, nullptr},
    {"uid-zero.dlg", true, nullptr},
};

TEST_F(DialogResourceStored, DamagedFilesFailOrMend) {
    for (const DamagedCase& c : kDamaged) {
        SCOPED_TRACE(c.file);
        console.Clear();
        const Bytes file = FileBytes(ENGINE_FUZZ_INPUTS "/dlg", c.file);
        ASSERT_FALSE(file.empty());
        DialogResource read;
        EXPECT_EQ(MetaStreamTest::ReadObject(file, read) == eMetaOp_Succeed, c.loads) << console.Text();
        if (c.report)
            EXPECT_NE(console.Text().find(c.report), std::string::npos) << console.Text();
    }
}

TEST_F(DialogResourceStored, ListedIdsWithoutElementsAreSkipped) {
    DialogResource read;
    ASSERT_EQ(MetaStreamTest::ReadObject(FileBytes(ENGINE_FUZZ_INPUTS "/dlg", "listed-ids-without-elements.dlg"),
                                         read),
              eMetaOp_Succeed);
    EXPECT_EQ(IdsOf(read.GetResDialogs()), (std::vector<int32_t>{1}));
    EXPECT_FALSE(read.GetDialogAt(0));
    EXPECT_TRUE(read.GetDialogAt(1));
    EXPECT_FALSE(read.GetSoloItemAt(0));
    EXPECT_FALSE(read.GetSoloItemAt(5));
    EXPECT_FALSE(read.FindSoloItemByName(String("solo")));
}

// The later of two elements under one id stays; the earlier is deleted
// (the leak checker sees to that).
TEST_F(DialogResourceStored, DuplicateIdKeepsTheLaterElement) {
    DialogResource read;
    ASSERT_EQ(MetaStreamTest::ReadObject(FileBytes(ENGINE_FUZZ_INPUTS "/dlg", "duplicate-id.dlg"), read),
              eMetaOp_Succeed);
    ASSERT_EQ(read.GetResDialogs().size(), 1u);
    EXPECT_EQ(std::string(read.GetResDialog(1)->mName), "second");
}

// An element without an identifier marks the stream as changed, unless only
// the local database is used (off while the preferences are not loaded).
TEST_F(DialogResourceStored, UnassignedIdentifierMarksTheStream) {
    struct Case {
        const char* file;
        bool marked;
    };
    const Case cases[] = {{"uid-zero.dlg", true}, {"uid-all-bits.dlg", true}, {"layout-empty.dlg", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        DialogResource read;
        int32_t result = 0;
        EXPECT_EQ(ReadMarksChanged(FileBytes(ENGINE_FUZZ_INPUTS "/dlg", c.file), read, result), c.marked);
        ASSERT_EQ(result, eMetaOp_Succeed);
    }
}

// The fuzzer's seeds and saved inputs keep its rule.
TEST_F(DialogResourceStored, FuzzInputsReplay) {
    for (const Bytes& seed : DlgResourceFuzz::MakeSeeds())
        EXPECT_TRUE(DlgResourceFuzz::ReadResourceInput(seed.data(), seed.size()));
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "dlg");
    EXPECT_GE(inputs.size(), 15u);
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(DlgResourceFuzz::ReadResourceInput(input.bytes.data(), input.bytes.size())) << input.name;
}

} // namespace
