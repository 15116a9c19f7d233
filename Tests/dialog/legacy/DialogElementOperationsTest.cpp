// What exchanges, lines and texts do inside their resource: lines owned
// through the resource (added, found by position, removed, copied, taken),
// notes, display names, visibility, language ids, the acting check and
// export row of a line, the chore an exchange builds from its lines, and an
// item's exchanges by position.

#include "LegacyLinesFixture.h"

#include "../../support/ConsoleCapture.h"
#include "../../support/HeldObject.h"

#include "GameEngine/acting/ActorAgentService.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/dialog/legacy/DialogExchange.h"
#include "GameEngine/dialog/legacy/DialogItem.h"
#include "GameEngine/dialog/legacy/DialogLine.h"
#include "GameEngine/dialog/legacy/DialogLineExport.h"
#include "GameEngine/dialog/legacy/DialogResource.h"
#include "GameEngine/dialog/legacy/DialogText.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/scene/Rule.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using ExchangeElem = DialogExchange::ExchangeElem;

// Lines 11 (ANNA) and 12 (BORIS) in the database; a resource named
// "harbour.dlg" with one exchange.
class LegacyElements : public LegacyLinesFixture {
protected:
    void SetUp() override {
        LegacyLinesFixture::SetUp();
        // Of the two records only this one is marked shared, and the export test expects the row
        // written for it to end in "true".
        AddLine(11, "ANNA", "Good evening.").mShared = true;
        AddLine(12, "BORIS", "{look at ANNA}Evening.");
        mResource.mResourceName = "harbour.dlg";
        mResource.AddResExchange(&mExchange);
        // Set before a test adds lines, because a new line takes this value as its mParentUID. The
        // first test checks that it reads 900.
        mExchange->mUID = 900;
    }
    // The resource is emptied while the base fixture is still set up, so its exchanges and lines
    // are gone before LegacyLinesFixture is torn down.
    void TearDown() override {
        mResource.Clear();
        LegacyLinesFixture::TearDown();
    }

    // The langID is the id of a database record, such as 11 for ANNA's line. It is separate from
    // the line's own GetID, which is the key the resource finds the line by. An id without a
    // record, like 99, is accepted here as well.
    Ptr<DialogLine> AddLineOf(DialogExchange& exchange, int32_t langID) {
        Ptr<DialogLine> line = exchange.AddNewLine();
        line->mLangResProxy.mLangID = langID;
        return line;
    }
    // Gives the element types in list order, so one comparison checks both content and order. In
    // these tests a line shows as 1 and a note as 2.
    static std::vector<int32_t> Types(const DialogExchange& exchange) {
        std::vector<int32_t> types;
        for (const ExchangeElem& elem : exchange.mElems)
            types.push_back(elem.mType);
        return types;
    }

    // Declared before mExchange, so it is destroyed after it. Both hold on to the same exchange:
    // AddResExchange makes it and hands it back through its argument.
    DialogResource mResource;
    Ptr<DialogExchange> mExchange;
};

TEST_F(LegacyElements, LinesAndNotesAreElementsInOrder) {
    const Ptr<DialogLine> first = AddLineOf(*mExchange, 11);
    const Ptr<Note> note = mExchange->AddNote();
    const Ptr<DialogLine> second = AddLineOf(*mExchange, 12);
    ASSERT_TRUE(first && note && second);
    EXPECT_EQ(Types(*mExchange), (std::vector<int32_t>{1, 2, 1}));
    EXPECT_EQ(first->mParentUID, 900);
    EXPECT_EQ(note->mName, String("harbour.dlg")) << "a note records its resource's name";
    EXPECT_EQ(mExchange->GetNumLines(), 2);
    // Positions count lines only and skip notes. With elements line, note, line, position 1 is the
    // third element. Position 2 is past the last line and gives none, as does a negative one.
    EXPECT_EQ(mExchange->GetLineAt(1), second);
    EXPECT_FALSE(mExchange->GetLineAt(2));
    EXPECT_FALSE(mExchange->GetLineAt(-1));
    EXPECT_TRUE(mExchange->ContainsLineID(second->GetID()));
    EXPECT_FALSE(mExchange->ContainsLineID(note->miUniqueID + 100));
    DArray<int32_t> ids;
    mExchange->GetElemIDsOfType(DialogExchange::eElemType_Note, ids);
    ASSERT_EQ(ids.GetSize(), 1);
    EXPECT_EQ(ids[0], note->miUniqueID);

    // Kept so that the resource can be asked for the line after its removal. The line must be gone
    // from the resource, not only from the exchange's elements.
    const int32_t firstID = first->GetID();
    mExchange->RemoveLineAt(0);
    EXPECT_FALSE(mResource.GetResLine(firstID));
    EXPECT_EQ(Types(*mExchange), (std::vector<int32_t>{2, 1}));
    // Only one line is left here, so position 5 is out of range and the call changes nothing.
    mExchange->RemoveLineAt(5);
    EXPECT_EQ(mExchange->GetNumLines(), 1);
    // The elements are now note, line. The last note is found by type, so it goes although a line
    // stands behind it. The result tells whether there was one to remove, hence false on the
    // second call.
    EXPECT_TRUE(mExchange->RemoveLastNote());
    EXPECT_EQ(mExchange->mNotes.GetNumNotes(), 0);
    EXPECT_FALSE(mExchange->RemoveLastNote());
    EXPECT_TRUE(mExchange->RemoveLastLine());
    EXPECT_FALSE(mExchange->RemoveLastLine());
    EXPECT_TRUE(mResource.GetResLines().empty());
}

TEST_F(LegacyElements, RemovingChildrenTakesEveryLineAndNote) {
    AddLineOf(*mExchange, 11);
    mExchange->AddNote();
    AddLineOf(*mExchange, 12);
    mExchange->mElems.Append({77, 9});   // an element of no known type
    // Lines, notes and elements of an unknown type all have to go. One left in the list would keep
    // the size above 0.
    mExchange->RemoveChildren();
    EXPECT_EQ(mExchange->mElems.GetSize(), 0);
    EXPECT_EQ(mExchange->mNotes.GetNumNotes(), 0);
    EXPECT_TRUE(mResource.GetResLines().empty());

    // Removing the exchange from the resource takes its lines along.
    AddLineOf(*mExchange, 11);
    // The fixture's pointer still holds the exchange after this call, so TearDown and the member's
    // destruction stay valid. Only the resource's maps are checked.
    mResource.RemoveResExchange(mExchange->GetID());
    EXPECT_TRUE(mResource.GetResLines().empty());
    EXPECT_TRUE(mResource.GetResExchanges().empty());
}

TEST_F(LegacyElements, DisplayNameIsTheDisplayTextElseTheFirstLine) {
    EXPECT_TRUE(mExchange->GetDisplayName(true).empty()) << "no display text, no line";
    mExchange->AddNote();
    AddLineOf(*mExchange, 12);
    AddLineOf(*mExchange, 11);
    EXPECT_EQ(mExchange->GetDisplayName(true), String("{look at ANNA}Evening."));
    mExchange->mDispTextProxy.mLangID = 11;
    EXPECT_EQ(mExchange->GetDisplayName(true), String("Good evening."));
}

TEST_F(LegacyElements, VisibleUnlessItsRuleFails) {
    EXPECT_TRUE(mExchange->IsVisible());
    // The exchange was visible before a rule was asked for, and GetRule still gives one to test.
    // Visibility is compared with the rule's own answer, so the check does not depend on what a
    // rule without set conditions returns.
    Rule* const rule = mExchange->GetRule();
    EXPECT_EQ(mExchange->IsVisible(), rule->TestConditions()) << "the rule decides";
    mExchange->DeleteRule();
    EXPECT_TRUE(mExchange->IsVisible());
}

TEST_F(LegacyElements, LanguageIdsFollowTheFlags) {
    // The exchange's display text is 11 and its lines are 12 and 99. The first flag decides
    // whether 11 is left out and the second whether the lines are visited, so excluded and not
    // recursive leaves nothing. The 99 is never reported, as it has no record.
    mExchange->mDispTextProxy.mLangID = 11;
    AddLineOf(*mExchange, 12);
    AddLineOf(*mExchange, 99);   // not in the database
    Ptr<DialogText> text = mResource.AddNewText();
    text->mLangResProxy.mLangID = 11;
    const struct {
        bool displayTextsExcluded;
        bool recursive;
        std::vector<int32_t> exchange;
        std::vector<int32_t> text;
    } cases[] = {
        {false, true, {11, 12}, {11}},
        {true, true, {12}, {}},
        {false, false, {11}, {11}},
        {true, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.displayTextsExcluded << c.recursive);
        DArray<int32_t> ids;
        mExchange->CollectLanguageIDs(ids, c.displayTextsExcluded, c.recursive);
        EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.end()), c.exchange);
        DialogLanguageIDCounts counts;
        // Only the number of entries is compared. It matches the list's length because no id
        // occurs twice in the exchange.
        mExchange->CountLanguageIDs(counts, c.displayTextsExcluded, c.recursive);
        EXPECT_EQ(counts.size(), c.exchange.size());
        DArray<int32_t> textIDs;
        // A text's own id counts as a display text, so the first flag alone empties its list. The
        // recursive flag makes no difference to it.
        text->CollectLanguageIDs(textIDs, c.displayTextsExcluded, c.recursive);
        EXPECT_EQ(std::vector<int32_t>(textIDs.begin(), textIDs.end()), c.text);
    }
    // A line adds its own whatever the flags say.
    DArray<int32_t> lineIDs;
    // These are the flags that give an empty list for the exchange.
    mExchange->GetLineAt(0)->CollectLanguageIDs(lineIDs, true, false);
    EXPECT_EQ(std::vector<int32_t>(lineIDs.begin(), lineIDs.end()), std::vector<int32_t>{12});
}

// A copy into another resource: new lines there, the note elements and the
// notes under their ids, the chore; not the picture.
TEST_F(LegacyElements, CopiesKeepNotesAndChoreButNotThePicture) {
    AddLineOf(*mExchange, 11);
    const Ptr<Note> note = mExchange->AddNote();
    AddLineOf(*mExchange, 12);
    mExchange->mElems.Append({5, 7});   // an unknown element is dropped
    mExchange->mBranchLink = "docks";
    mExchange->mExitTrigger = 2;
    mExchange->mhChore = Handle<Chore>(Symbol("greeting.chore"));
    mExchange->mhTexture = Handle<K3Texture>(Symbol("keeper.d3dtx"));

    DialogResource other;
    Ptr<DialogExchange> copy;
    const int32_t copyID = other.AddResExchangeCopy(mExchange.Get(), &copy);
    ASSERT_TRUE(copy);
    // The resource's id and mUID are separate: giving the copy a new mUID leaves mCachedID equal
    // to the id returned by AddResExchangeCopy.
    copy->mUID = 901;
    EXPECT_EQ(copy->mCachedID, copyID);
    EXPECT_EQ(Types(*copy), (std::vector<int32_t>{1, 2, 1}));
    // The element and the copied note must keep the same id, since the element refers to its note
    // by id. With a new id on only one side, the lookup below would fail.
    EXPECT_EQ(copy->mElems[1].mID, note->miUniqueID);
    ASSERT_NE(copy->mNotes.GetNote(note->miUniqueID), nullptr);
    EXPECT_NE(copy->mNotes.GetNote(note->miUniqueID), note.Get()) << "a deep copy";
    EXPECT_EQ(other.GetResLines().size(), 2u);
    EXPECT_EQ(copy->GetLineAt(1)->mLangResProxy.mLangID, 12);
    EXPECT_EQ(copy->GetLineAt(1)->GetResource(), &other);
    EXPECT_EQ(copy->mBranchLink, String("docks"));
    EXPECT_EQ(copy->mExitTrigger, 2);
    EXPECT_EQ(copy->mhChore.GetObjectName(), Symbol("greeting.chore"));
    EXPECT_TRUE(copy->mhTexture.IsEmpty());
    EXPECT_EQ(mResource.GetResLines().size(), 2u) << "the source keeps its lines";
    other.Clear();
}

TEST_F(LegacyElements, TakingElementsEmptiesTheOther) {
    Ptr<DialogExchange> giver;
    mResource.AddResExchange(&giver);
    AddLineOf(*giver, 12);
    giver->AddNote();
    AddLineOf(*mExchange, 11);

    mExchange->TakeElementsFrom(*giver);
    EXPECT_EQ(Types(*mExchange), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(mExchange->GetLineAt(0)->mLangResProxy.mLangID, 12);
    EXPECT_EQ(mExchange->mNotes.GetNumNotes(), 1);
    EXPECT_EQ(giver->mElems.GetSize(), 0);
    EXPECT_EQ(giver->mNotes.GetNumNotes(), 0);
    EXPECT_EQ(mResource.GetResLines().size(), 1u) << "only the new line is left";
}

TEST_F(LegacyElements, LinesAndTextsCopyAndReplaceTheirIds) {
    const Ptr<DialogLine> line = AddLineOf(*mExchange, 11);
    line->mDependentVisBranch = "docks";
    // The result is the id held before the call, whether or not it was replaced. Here 5 does not
    // match 11, so nothing changes. The next call matches, returns 11 and leaves 13.
    EXPECT_EQ(line->ReplaceLanguageID(5, 6), 11);
    EXPECT_EQ(line->mLangResProxy.mLangID, 11);
    EXPECT_EQ(line->ReplaceLanguageID(11, 13), 11);
    EXPECT_EQ(line->mLangResProxy.mLangID, 13);
    const DialogLine copy(*line);
    EXPECT_EQ(copy.mLangResProxy.mLangID, 13);
    EXPECT_EQ(copy.mDependentVisBranch, String("docks"));
    EXPECT_EQ(copy.GetResource(), &mResource);
    EXPECT_EQ(copy.GetID(), 0) << "the copy is in no map";

    const Ptr<DialogText> text = mResource.AddNewText();
    EXPECT_EQ(text->GetDisplayName(false), String("text 1"));
    EXPECT_EQ(text->mDialogElemType, int32_t(DialogBase::eElemType_Text));
    EXPECT_TRUE(text->GetDefaultProperties().IsEmpty());
    EXPECT_EQ(text->GetID(), mResource.mTexts[0]);
    text->mLangResProxy.mLangID = 12;
    // Starts without a resource and with a name of its own, so the checks below show that CopyFrom
    // overwrites the name and fills in the missing owner.
    DialogText other(nullptr, String("sign"));
    other.CopyFrom(*text);
    EXPECT_EQ(other.mName, String("text 1"));
    EXPECT_EQ(other.GetLangResProxy().mLangID, 12);
    EXPECT_EQ(other.GetResource(), &mResource) << "takes the owner when it has none";
}

TEST_F(LegacyElements, ALineChecksItsCommandsAndWritesItsRow) {
    const Ptr<DialogLine> line = AddLineOf(*mExchange, 12);
    String report;
    EXPECT_TRUE(AddLineOf(*mExchange, 11)->CheckActingCommands(report));
    EXPECT_TRUE(report.empty());
    mpDatabase->FindResource(12).Get()->mText = "{look at nobody}Evening.{Pause 2}";
    // The record's text was changed directly in the database, so the line's cached resource is
    // dropped to make the check see the new text.
    line->mLangResProxy.ClearCache();
    EXPECT_FALSE(line->CheckActingCommands(report));
    EXPECT_NE(report.ToStdString().find("- look at nobody\n- Pause 2\n"), std::string::npos) << report.c_str();

    String row;
    const Ptr<DialogLine> shared = mExchange->GetLineAt(1);
    // The number 40 is padded with zeros to the given width of 6, giving 000040. The other columns
    // are the language id, the resource's name, the speaker, the text and the shared mark.
    shared->ExportRow(row, 40, 6, nullptr);
    EXPECT_EQ(row.ToStdString(), "11\tharbour.dlg\tANNA\tGood evening.\t000040\ttrue");

    // Without a mapping for the speaker the row is dropped when asked to be.
    DialogLineExportOptions options;
    options.Set(DialogLineExportOptions::eMappedSpeakersOnly);
    options.Set(DialogLineExportOptions::eVoiceColumn);
    // The string still holds the row from the call before, so the empty result shows that a
    // dropped row clears it.
    shared->ExportRow(row, 40, 6, &options);
    EXPECT_TRUE(row.empty());
}

TEST_F(LegacyElements, AnItemsExchangeOutsideItsListIsNone) {
    Ptr<DialogItem> item;
    mResource.AddResItem(&item);
    item->mExchanges.Append(mExchange->GetID());
    item->mExchanges.Append(4242);   // an id the resource does not hold
    EXPECT_EQ(item->GetExchangeAt(0), mExchange);
    // Index 1 is inside the list, but its id 4242 leads to no exchange. The others lie outside the
    // list, with the two limits of the type among them.
    for (const int32_t index : {-1, 1, 2, 1000, INT32_MIN, INT32_MAX})
        EXPECT_FALSE(item->GetExchangeAt(index)) << index;
}

// New and copied exchanges of an item: made in the item's resource,
// appended, parented to the item; a copy brings its lines along whatever
// resource the source belongs to.
TEST_F(LegacyElements, AnItemAddsNewAndCopiedExchanges) {
    AddLineOf(*mExchange, 11);
    AddLineOf(*mExchange, 12);
    DialogResource foreign;
    // Moves the foreign line ids away from those in mResource. A copy that looked up the
    // stranger's lines in the item's own resource would then not find another line by chance.
    foreign.miNextLineID = 70;
    Ptr<DialogExchange> stranger;
    foreign.AddResExchange(&stranger);
    AddLineOf(*stranger, 12);

    struct Case {
        const char* name;
        std::function<Ptr<DialogExchange>(DialogItem&)> add;
        bool made;
        std::vector<int32_t> lines;   // language ids of the new exchange's lines
    };
    const Case cases[] = {
        {"new", [](DialogItem& item) { return item.AddNewExchange(); }, true, {}},
        {"copy from this resource", [&](DialogItem& item) { return item.AddExchangeCopy(mExchange.Get()); }, true,
         {11, 12}},
        {"copy from another resource", [&](DialogItem& item) { return item.AddExchangeCopy(stranger.Get()); }, true,
         {12}},
        {"null source", [](DialogItem& item) { return item.AddExchangeCopy(nullptr); }, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ptr<DialogItem> item;
        mResource.AddResItem(&item);
        item->mUID = 50;
        const Ptr<DialogExchange> first = item->AddNewExchange();
        ASSERT_TRUE(first);
        // Counted after the first exchange was added, so the differences below come from c.add
        // alone: two lines for the copy of mExchange, one for the stranger's, none for the others.
        const size_t exchanges = mResource.GetResExchanges().size();
        const size_t lines = mResource.GetResLines().size();

        const Ptr<DialogExchange> made = c.add(*item);
        EXPECT_EQ(bool(made), c.made);
        EXPECT_EQ(mResource.GetResExchanges().size(), exchanges + (c.made ? 1 : 0));
        EXPECT_EQ(mResource.GetResLines().size(), lines + c.lines.size());
        std::vector<int32_t> expected{first->GetID()};
        if (made) {
            expected.push_back(made->GetID());
            EXPECT_EQ(mResource.GetResExchange(made->GetID()), made);
            EXPECT_EQ(made->mParentUID, 50);
            std::vector<int32_t> langIDs;
            for (int32_t i = 0; i < made->GetNumLines(); ++i) {
                EXPECT_EQ(made->GetLineAt(i)->GetResource(), &mResource);
                langIDs.push_back(made->GetLineAt(i)->mLangResProxy.mLangID);
            }
            EXPECT_EQ(langIDs, c.lines);
        }
        EXPECT_EQ(std::vector<int32_t>(item->mExchanges.begin(), item->mExchanges.end()), expected);
        // Each case gets an item of its own, so the expected list holds at most two ids.
        mResource.RemoveResItem(item->GetID());
    }
    EXPECT_EQ(foreign.GetResLines().size(), 1u) << "the foreign source keeps its line";
    EXPECT_EQ(mExchange->GetNumLines(), 2);

    DialogItem loose;
    EXPECT_FALSE(loose.AddNewExchange()) << "no resource, no exchange";
    EXPECT_FALSE(loose.AddExchangeCopy(mExchange.Get()));
    EXPECT_EQ(loose.mExchanges.GetSize(), 0);
    foreign.Clear();
}

// Copying an item replaces its exchanges by copies of the other's, in the
// other's order, parented to this item.
TEST_F(LegacyElements, AnItemCopyReplacesItsExchanges) {
    Ptr<DialogItem> source;
    mResource.AddResItem(&source);
    source->mExchanges.Append(mExchange->GetID());
    mExchange->mDispTextProxy.mLangID = 12;
    source->AddNewExchange()->mDispTextProxy.mLangID = 11;

    DialogResource other;
    Ptr<DialogItem> target;
    other.AddResItem(&target);
    target->mUID = 77;
    // Gives the target an exchange to lose. Had CopyFrom only appended, the target would show
    // three exchanges instead of the source's two.
    target->AddNewExchange();
    target->CopyFrom(*source);
    std::vector<int32_t> shown;
    for (int32_t i = 0; i < target->mExchanges.GetSize(); ++i) {
        const Ptr<DialogExchange> copy = target->GetExchangeAt(i);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->mParentUID, 77);
        EXPECT_EQ(copy->GetResource(), &other);
        shown.push_back(copy->mDispTextProxy.mLangID);
    }
    EXPECT_EQ(shown, (std::vector<int32_t>{12, 11}));
    EXPECT_EQ(other.GetResExchanges().size(), 2u) << "the target's own exchange was removed";
    other.Clear();
}

// Knows an agent for ANNA only and answers an empty name for the rest. CROWD alone is an action
// actor, and the names are compared without regard to case.
class ExchangeCast final : public ActorAgentService {
public:
    String ActorToAgentName(const String& actor) override {
        return actor.EqualsNoCase(String("ANNA")) ? String("Anna") : String();
    }
    bool IsActorName(const String&) override { return true; }
    bool IsActionActor(const String& name) override { return name.EqualsNoCase(String("CROWD")); }
};

TEST_F(LegacyElements, TheChoreIsBuiltFromTheLines) {
    ExchangeCast cast;
    // Installed for this test's scope. The cast is declared first, so it outlives the registration
    // that refers to it.
    const ScopedService<ActorAgentService> installed(cast);
    ConsoleCapture console;
    mExchange->BuildChoreFromLines();
    EXPECT_EQ(console.CountCategory("Dialog System"), 1) << "no chore: " << console.Text();

    AddLine(13, "CROWD", "Hooray!");
    // The lines are spoken in the order 11, 13, 12. The crowd's line stands between the two
    // speakers, so the build has to pass over it and go on to BORIS.
    AddLineOf(*mExchange, 11);
    AddLineOf(*mExchange, 13);
    AddLineOf(*mExchange, 12);
    mExchange->mhChore = HoldLoadedObject<Chore>("greeting.chore");
    Chore& chore = *mExchange->mhChore.Get();
    chore.AddAgent(String("Leftover"));
    // Drops the message from the first call, so the count at the end covers only the second build.
    console.Clear();
    mExchange->BuildChoreFromLines();

    // The chore was emptied; the crowd acts only; BORIS has no agent and
    // speaks as himself.
    EXPECT_LT(chore.GetAgentIndex(Symbol("Leftover")), 0);
    EXPECT_EQ(chore.GetNumAgents(), 2);
    const ChoreAgent* const anna = chore.GetAgent(chore.GetAgentIndex(Symbol("Anna")));
    const ChoreAgent* const boris = chore.GetAgent(chore.GetAgentIndex(Symbol("BORIS")));
    ASSERT_TRUE(anna && boris);
    EXPECT_EQ(anna->mAABinding.mActorName, String("ANNA"));
    EXPECT_EQ(boris->mAABinding.mActorName, String("BORIS"));
    std::vector<int32_t> found;
    ASSERT_TRUE(chore.FindResourcesByName(Symbol("12.langres"), found));
    EXPECT_NEAR(chore.GetResource(found[0])->mBlocks[0].mStartTime, 1.0f + 0.336187f, 0.2f);
    EXPECT_FALSE(chore.FindResourcesByName(Symbol("13.langres"), found));
    // Style guides were looked for under the speakers' names and kept.
    EXPECT_EQ(mExchange->mStyleGuidesByActor.count(String("ANNA")), 1u);
    EXPECT_EQ(mExchange->mStyleGuidesByActor.count(String("BORIS")), 1u);
    EXPECT_EQ(mExchange->mStyleGuidesByActor.count(String("CROWD")), 0u);
    EXPECT_GE(console.CountCategory("Dialog System"), 3) << console.Text();
    EXPECT_NE(console.Text().find("BORIS"), std::string::npos) << console.Text();
}

} // namespace
