// The stored forms of exchanges, lines and texts, from the files that
// fixtures/write_elements.py writes from the member lists: the engine's
// version records are the writer's layouts, every field lands in its place,
// a read element writes back the same bytes, an empty rule is left out, and
// damaged files fail with a message. Through a whole "dlg" resource the
// kinds read and write too.

#include "../../fuzz/DialogElementsFuzzInputs.h"
#include "../../fuzz/SavedFuzzInputs.h"
#include "../../metastream/MetaStreamFixture.h"
#include "../../support/HandleRegistryFixture.h"
#include "../../support/WrittenLayouts.h"

#include "GameEngine/chores/Chore.h"
#include "GameEngine/dialog/legacy/DialogDialog.h"
#include "GameEngine/dialog/legacy/DialogBranch.h"
#include "GameEngine/dialog/legacy/DialogExchange.h"
#include "GameEngine/dialog/legacy/DialogItem.h"
#include "GameEngine/dialog/legacy/DialogLine.h"
#include "GameEngine/dialog/legacy/DialogResource.h"
#include "GameEngine/dialog/legacy/DialogText.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/scene/Rule.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

using namespace MetaStreamTest;
using ExchangeElem = DialogExchange::ExchangeElem;

// Binary mode keeps line-end translation from changing the bytes. A file that does not open gives
// empty Bytes and no error here, so a test that expects a read to fail has to check for emptiness
// first.
Bytes FixtureBytes(const std::string& name) {
    std::ifstream file(std::filesystem::path(ENGINE_DLG_FIXTURES) / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

// Handles need the registry to keep their names.
class LegacyElementsStored : public MetaStreamFixture {
protected:
    void SetUp() override {
        MetaStreamFixture::SetUp();
        StartHandleRegistry();
    }
    void TearDown() override { StopHandleRegistry(); }
};

TEST_F(LegacyElementsStored, VersionRecordsAreTheWritersLayouts) {
    // Reading the files makes the descriptions of every type they hold.
    DialogResource resource;
    ASSERT_EQ(ReadObject(FixtureBytes("harbour-exchanges.dlg"), resource), eMetaOp_Succeed) << console.Text();
    for (const char* name : {"exchange.bin", "line.bin", "text.bin"}) {
        DialogExchange exchange;
        DialogLine line;
        DialogText text;
        const Bytes file = FixtureBytes(name);
        // The first letter of the file name picks the type to read into: 'e' an exchange, 'l' a
        // line, and whatever is left a text. A name added to the list has to keep to these
        // letters, or its bytes go to the wrong class.
        ASSERT_EQ(name[0] == 'e' ? ReadObject(file, exchange) : name[0] == 'l' ? ReadObject(file, line)
                                                                                : ReadObject(file, text),
                  eMetaOp_Succeed)
            << name << console.Text();
    }
    // The lower bound is a check of its own: a result under 20 fails even if no layout differs, so
    // a layouts file that shrank or went missing does not pass quietly.
    EXPECT_GE(ExpectWrittenLayoutsMatch(std::filesystem::path(ENGINE_DLG_FIXTURES) / "element_layouts.txt"), 20);
}

TEST_F(LegacyElementsStored, AnExchangeReadsEveryFieldAndWritesTheSameBytes) {
    const Bytes file = FixtureBytes("exchange.bin");
    DialogExchange exchange;
    ASSERT_EQ(ReadObject(file, exchange), eMetaOp_Succeed) << console.Text();
    // The values from here on are the ones the fixture writer put into exchange.bin, so a change
    // to that script's values needs the same change here.
    EXPECT_EQ(exchange.mDialogElemType, int32_t(DialogBase::eElemType_Exchange));
    EXPECT_EQ(exchange.mUID, 77u);
    EXPECT_EQ(exchange.mhBackgroundChore.GetObjectName(), Symbol("harbour_bg.chore"));
    EXPECT_FALSE(exchange.mbHasStyleGuides);
    EXPECT_EQ(exchange.mDependentVisBranch, String("docks"));
    EXPECT_EQ(exchange.mDescriptiveName, String("the greeting"));
    EXPECT_EQ(exchange.mTaskID, 12u);
    // The two ASSERT lines stop the test before the rule is dereferenced. FindRule is used here
    // because it answers null when there is no rule, while GetRule would make one and hide a rule
    // that was not read.
    ASSERT_TRUE(exchange.HasRule());
    ASSERT_NE(exchange.FindRule(), nullptr);
    EXPECT_EQ(exchange.FindRule()->mName, String("greeting_rule"));
    EXPECT_FALSE(exchange.FindRule()->IsEmpty());

    // Order counts as well as content: the loop compares index by index, so a read that sorted or
    // regrouped the elements would fail although it kept the same three pairs.
    const ExchangeElem expected[] = {{3, 1}, {5, 2}, {4, 1}};
    ASSERT_EQ(exchange.mElems.GetSize(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(exchange.mElems[i].mID, expected[i].mID) << i;
        EXPECT_EQ(exchange.mElems[i].mType, expected[i].mType) << i;
    }
    EXPECT_EQ(exchange.mBranchLink, String("farewell"));
    EXPECT_EQ(exchange.mEnterScript, String("OnEnter()"));
    EXPECT_EQ(exchange.mExitScript, String("OnExit()"));
    EXPECT_EQ(exchange.mDispTextProxy.mLangID, 31);
    EXPECT_EQ(exchange.mExitTrigger, DialogExchange::kExitTriggerEndsDialog);
    EXPECT_EQ(exchange.mhChore.GetObjectName(), Symbol("greeting.chore"));
    EXPECT_EQ(exchange.mhTexture.GetObjectName(), Symbol("keeper.d3dtx"));
    ASSERT_EQ(exchange.mNotes.GetNumNotes(), 1);
    // GetNote takes an id and not a position: the exchange has one note, and 5 finds it.
    const Note* const note = exchange.mNotes.GetNote(5);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->mName, String("harbour.dlg"));
    ASSERT_EQ(note->GetNumEntries(), 1);
    EXPECT_EQ(note->mEntries[0]->mText, String("Slower here."));
    EXPECT_EQ(exchange.mCachedID, -1) << "not stored";

    // Writing back also covers fields that have no check above, since a value lost in the read
    // would change the written bytes. The comparison covers the first section of each file;
    // differences elsewhere are not looked at.
    EXPECT_EQ(FirstSection(WriteObject(exchange)), FirstSection(file));
}

TEST_F(LegacyElementsStored, LinesAndTextsReadTheirProxiesAndWriteTheSameBytes) {
    const Bytes lineFile = FixtureBytes("line.bin");
    DialogLine line;
    ASSERT_EQ(ReadObject(lineFile, line), eMetaOp_Succeed) << console.Text();
    EXPECT_EQ(line.mDialogElemType, int32_t(DialogBase::eElemType_Line));
    EXPECT_EQ(line.mUID, 79u);
    EXPECT_EQ(line.mDescriptiveName, String("hello"));
    EXPECT_EQ(line.mLangResProxy.mLangID, 31);
    // Both writes here start from objects that were filled by a read alone, so the equal bytes
    // show that reading and writing agree, not that the test set matching values.
    EXPECT_EQ(FirstSection(WriteObject(line)), FirstSection(lineFile));

    const Bytes textFile = FixtureBytes("text.bin");
    DialogText text;
    ASSERT_EQ(ReadObject(textFile, text), eMetaOp_Succeed) << console.Text();
    EXPECT_EQ(text.mDialogElemType, int32_t(DialogBase::eElemType_Text));
    EXPECT_EQ(text.mUID, 80u);
    EXPECT_EQ(text.mName, String("sign"));
    EXPECT_EQ(text.mLangResProxy.mLangID, 40);
    EXPECT_EQ(FirstSection(WriteObject(text)), FirstSection(textFile));
}

// A rule without conditions or actions is deleted before writing: the bytes
// are those of the exchange without a rule, and bit 0 of the flags is clear.
TEST_F(LegacyElementsStored, AnEmptyRuleIsNotWritten) {
    // The same bytes serve as input and as the expected output, so the empty rule made in between
    // must leave no trace in the file.
    const Bytes plain = FixtureBytes("exchange-plain.bin");
    DialogExchange exchange;
    ASSERT_EQ(ReadObject(plain, exchange), eMetaOp_Succeed) << console.Text();
    ASSERT_FALSE(exchange.HasRule());
    // GetRule makes a rule when there is none, which is what turns HasRule from false to true
    // between the two checks around it. The new rule has no conditions or actions.
    ASSERT_NE(exchange.GetRule(), nullptr);
    ASSERT_TRUE(exchange.HasRule());
    // Writing changes the exchange itself: HasRule is true before this line and false after it. A
    // Rule pointer kept from before the write must not be used afterwards.
    EXPECT_EQ(FirstSection(WriteObject(exchange)), FirstSection(plain));
    EXPECT_FALSE(exchange.HasRule());
    EXPECT_EQ(exchange.FindRule(), nullptr);
}

TEST_F(LegacyElementsStored, DamagedElementsFailTheReadWithAMessage) {
    // The kind picks the class to read into: 1 an exchange, 0 a line, and other values, here 5, a
    // text. A wrong kind could make a file fail for a reason that has nothing to do with its
    // damage.
    const struct {
        const char* file;
        int32_t kind;
    } cases[] = {
        {"elem-count-past-the-data.bin", 1}, {"rule-cut-short.bin", 1},
        {"notes-cut-short.bin", 1},          {"note-count-past-the-data.bin", 1}, {"members-cut-short.bin", 0},
        {"proxy-block-too-short.bin", 5},    {"style-guides-cut-short.bin", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Without this, a message left by the file before would satisfy the last check of the loop
        // for a file that failed silently.
        console.Clear();
        const Bytes file = FixtureBytes(c.file);
        // A missing fixture arrives as empty bytes, and a failed read of nothing would look just
        // like the refusal this test wants.
        ASSERT_FALSE(file.empty());
        // Starts as success, the value that fails the check below, so a kind whose branch did not
        // set the result could not pass.
        int32_t result = eMetaOp_Succeed;
        if (c.kind == 1) {
            DialogExchange exchange;
            result = ReadObject(file, exchange);
        } else if (c.kind == 0) {
            DialogLine line;
            result = ReadObject(file, line);
        } else {
            DialogText text;
            result = ReadObject(file, text);
        }
        EXPECT_NE(result, eMetaOp_Succeed);
        EXPECT_FALSE(console.Text().empty()) << "no message";
    }
}

// A negative element count reads as none; the rest of the exchange reads on.
TEST_F(LegacyElementsStored, ANegativeElementCountReadsNoElements) {
    DialogExchange exchange;
    ASSERT_EQ(ReadObject(FixtureBytes("negative-elem-count.bin"), exchange), eMetaOp_Succeed) << console.Text();
    EXPECT_EQ(exchange.mElems.GetSize(), 0);
    // The link and the note show that the stream is still in step after the bad count. Had the
    // count been taken as a huge unsigned number, or ended the read, they would not come out
    // right.
    EXPECT_EQ(exchange.mBranchLink, String("farewell"));
    EXPECT_EQ(exchange.mNotes.GetNumNotes(), 1);
}

// A resource holding a dialog whose item has an exchange of two lines and a
// note, and a text, written and read back through every stored form.
TEST_F(LegacyElementsStored, ExchangesLinesAndTextsTravelInTheirResource) {
    DialogResource written;
    const Ptr<DialogDialog> dialog = written.AddNewDialog();
    ASSERT_TRUE(dialog);
    const Ptr<DialogBranch> start = dialog->GetStartBranch();
    ASSERT_TRUE(start);
    const Ptr<DialogItem> item = start->AddNewItem();
    ASSERT_TRUE(item);
    Ptr<DialogExchange> exchange;
    // AddResExchange enters the exchange in the resource, hands it back through the pointer and
    // answers its id. The item has to list that id, because reading drops an exchange that no item
    // refers to.
    item->mExchanges.Append(written.AddResExchange(&exchange));
    exchange->mUID = 500;
    exchange->mBranchLink = "docks";
    exchange->mhChore = Handle<Chore>(Symbol("greeting.chore"));
    exchange->AddNewLine()->mLangResProxy.mLangID = 21;
    // The note is added between the two lines, so GetNumLines answering 2 and GetLineAt(1)
    // answering the line with 22 show that a note is not counted as a line.
    exchange->AddNote();
    exchange->AddNewLine()->mLangResProxy.mLangID = 22;
    exchange->GetLineAt(0)->mUID = 501;
    const Ptr<DialogText> text = written.AddNewText();
    text->mLangResProxy.mLangID = 40;

    for (const StoredForm& form : kStoredForms) {
        SCOPED_TRACE(form.name);
        // A fresh resource for each form, so that nothing read in one form can make up for a loss
        // in the next.
        DialogResource read;
        ASSERT_EQ(WriteAndReadBack(written, read, form), eMetaOp_Succeed) << console.Text();
        ASSERT_EQ(read.GetResExchanges().size(), 1u);
        ASSERT_EQ(read.GetResLines().size(), 2u);
        const Ptr<DialogExchange> back = read.FindExchangeByUID(500);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->mBranchLink, String("docks"));
        EXPECT_EQ(back->mhChore.GetObjectName(), Symbol("greeting.chore"));
        // An element points back at the resource that holds it. After a read this has to be the
        // new resource, not the one that was written.
        EXPECT_EQ(back->GetResource(), &read);
        ASSERT_EQ(back->GetNumLines(), 2);
        EXPECT_EQ(back->GetLineAt(1)->mLangResProxy.mLangID, 22);
        EXPECT_EQ(back->mNotes.GetNumNotes(), 1);
        // The parent of a line is named by the exchange's mUID, here the 500 set above.
        EXPECT_EQ(back->GetLineAt(0)->mParentUID, 500) << "parents are set after the read";
        EXPECT_EQ(read.FindLineByUID(501), back->GetLineAt(0));
        // The test gave the text no name, so "text 1" is the one AddNewText chose, and it has to
        // survive the round trip.
        ASSERT_TRUE(read.FindTextByName(String("text 1")));
        EXPECT_EQ(read.FindTextByName(String("text 1"))->mLangResProxy.mLangID, 40);
    }
}

// A whole resource from the writer: the exchange an item holds keeps its
// lines and note; the unlisted exchange goes with its line, the unlisted
// line alone, each reported; parents are set and rules named.
TEST_F(LegacyElementsStored, AResourceFileHoldsItsExchangesLinesAndTexts) {
    DialogResource read;
    ASSERT_EQ(ReadObject(FixtureBytes("harbour-exchanges.dlg"), read), eMetaOp_Succeed) << console.Text();
    ASSERT_EQ(read.GetResExchanges().size(), 1u);
    EXPECT_EQ(read.GetResLines().size(), 2u);
    EXPECT_FALSE(read.GetResLine(3)) << "went with its exchange";
    EXPECT_FALSE(read.GetResLine(4)) << "no exchange held it";
    EXPECT_EQ(console.CountCategory("Dialog System"), 2) << console.Text();
    EXPECT_NE(console.Text().find("unreferenced exchange"), std::string::npos) << console.Text();
    EXPECT_NE(console.Text().find("unreferenced line"), std::string::npos) << console.Text();
    const Ptr<DialogExchange> exchange = read.GetResExchange(1);
    ASSERT_TRUE(exchange);
    // Parents are mUID values, not the ids used for GetResExchange: the exchange found under id 1
    // has 121 as its parent, and its lines have 131.
    EXPECT_EQ(exchange->mParentUID, 121);
    ASSERT_EQ(exchange->GetNumLines(), 2);
    EXPECT_EQ(exchange->GetLineAt(0)->mLangResProxy.mLangID, 11);
    EXPECT_EQ(exchange->GetLineAt(1)->mParentUID, 131);
    EXPECT_EQ(exchange->mNotes.GetNumNotes(), 1);
    ASSERT_TRUE(exchange->HasRule());
    // A rule's name is the resource name, a colon and the element's display name. Both are empty
    // here, which leaves the colon alone.
    EXPECT_EQ(exchange->FindRule()->mName, String(":")) << "named after the empty resource name and display name";
    const Ptr<DialogText> sign = read.FindTextByName(String("SIGN"));
    ASSERT_TRUE(sign);
    EXPECT_EQ(sign->mLangResProxy.mLangID, 40);
    EXPECT_EQ(read.FindTextByUID(151), sign);

    DialogResource again;
    // The second trip starts from the resource after its unlisted elements were dropped. Exchange
    // id 1 must still lead to the same lines, the second with language id 12.
    ASSERT_EQ(ReadObject(WriteObject(read), again), eMetaOp_Succeed) << console.Text();
    EXPECT_EQ(again.GetResLines().size(), 2u);
    EXPECT_EQ(again.GetResExchange(1)->GetLineAt(1)->mLangResProxy.mLangID, 12);

    for (const char* damaged : {"exchange-elem-count-past-the-data.dlg", "line-cut-short.dlg"}) {
        SCOPED_TRACE(damaged);
        console.Clear();
        // These two files lie with the fuzz inputs and not with the other fixtures, so
        // FixtureBytes, which looks in its own directory, cannot load them.
        std::ifstream file(std::filesystem::path(ENGINE_FUZZ_INPUTS) / "dlg" / damaged, std::ios::binary);
        DialogResource refused;
        EXPECT_NE(ReadObject(Bytes(std::istreambuf_iterator<char>(file), {}), refused), eMetaOp_Succeed);
        EXPECT_NE(console.Text().find("does not read"), std::string::npos) << console.Text();
    }
}

// The fuzzer's seeds and saved inputs, replayed through its own code.
TEST_F(LegacyElementsStored, SeedsAndSavedFuzzInputsReadConsistently) {
    for (const Bytes& seed : DialogElementsFuzz::MakeSeeds())
        EXPECT_TRUE(DialogElementsFuzz::ReadElementInput(seed.data(), seed.size()));
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "elements");
    // With an empty or wrong directory the loop below would run zero times and pass; the lower
    // bound turns that into a failure.
    EXPECT_GE(inputs.size(), 12u);
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(DialogElementsFuzz::ReadElementInput(input.bytes.data(), input.bytes.size())) << input.name;
}

} // namespace
