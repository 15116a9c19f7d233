// The language operations of the authoring tools over legacy dialogs: the
// texts of database entries set and read by id, the ids of a resource
// replaced, counted, collected and released over every kind that holds one
// (items, exchanges, lines, texts), the pass over every "dlg" resource a
// folder holds, and the tools' preference file.

#include "DialogResourceFixture.h"
#include "LegacyLinesFixture.h"

#include "../../handles/HandleTestSupport.h"
#include "../../support/ConsoleCapture.h"

#include "GameEngine/dialog/legacy/DialogExchange.h"
#include "GameEngine/dialog/legacy/DialogLine.h"
#include "GameEngine/dialog/legacy/DialogText.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/ResourceDirectory.h"
#include "GameEngine/services/EnginePreferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<int32_t> Sorted(const DArray<int32_t>& ids) {
    std::vector<int32_t> sorted(ids.begin(), ids.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// Entries 11 (ANNA), 12 (BORIS) and 40 (the sign) in the database; a
// resource whose solo item (display 40) holds an exchange (display 12) of
// lines 11 and 12, and a text of 11 besides. Ids 50 and 51 name no entry.
class DialogLanguageTools : public LegacyLinesFixture {
protected:
    void SetUp() override {
        LegacyLinesFixture::SetUp();
        AddLine(11, "ANNA", "Good evening.");
        AddLine(12, "BORIS", "Evening.");
        AddLine(40, "", "The Drowned Lamp");
        mItem = mResource.AddNewSoloItem();
        mItem->mDispTextProxy.mLangID = 40;
        const int32_t exchangeID = mResource.AddResExchange(&mExchange);
        mItem->mExchanges.Append(exchangeID);
        mExchange->mDispTextProxy.mLangID = 12;
        mFirst = mExchange->AddNewLine();
        mFirst->mLangResProxy.mLangID = 11;
        mSecond = mExchange->AddNewLine();
        mSecond->mLangResProxy.mLangID = 12;
        mText = mResource.AddNewText();
        mText->mLangResProxy.mLangID = 11;
    }
    void TearDown() override {
        mResource.Clear();
        LegacyLinesFixture::TearDown();
    }

    // The ids in the order item, exchange, first line, second line, text.
    std::vector<int32_t> Ids() const {
        return {mItem->mDispTextProxy.mLangID, mExchange->mDispTextProxy.mLangID, mFirst->mLangResProxy.mLangID,
                mSecond->mLangResProxy.mLangID, mText->mLangResProxy.mLangID};
    }

    DialogResource mResource;
    Ptr<DialogItem> mItem;
    Ptr<DialogExchange> mExchange;
    Ptr<DialogLine> mFirst;
    Ptr<DialogLine> mSecond;
    Ptr<DialogText> mText;
};

TEST_F(DialogLanguageTools, EntryTextsAreSetAndReadById) {
    const struct {
        const char* name;
        int32_t id;
        const char* text;
        int32_t answer;
        const char* stored;   // the entry's text afterwards; null: no entry
    } cases[] = {
        {"a new text", 11, "Good night.", 11, "Good night."},
        {"tidied as the entry's setter does", 12, "  Night.\r\nSleep well.\r ", 12, "Night.\nSleep well."},
        {"an empty text", 40, "", -1, ""},
        {"only blanks", 12, " \r\n ", -1, ""},
        {"no such entry", 50, "Lost.", 0, nullptr},
        {"no id", -1, "Lost.", 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mpDatabase->ClearModified();
        ConsoleCapture console;
        EXPECT_EQ(SetLanguageResourceText(c.id, String(c.text)), c.answer);
        EXPECT_EQ(std::string(GetLanguageResourceText(c.id)), c.stored ? c.stored : "");
        EXPECT_EQ(mpDatabase->IsModified(), c.stored != nullptr) << "a set marks the entry changed";
        EXPECT_EQ(console.CountCategory("Dialog System"), 0) << console.Text();
    }

    // Without a current database both report and change nothing.
    LanguageDatabase::ClearCurrent();
    mpDatabase->ClearModified();
    ConsoleCapture console;
    EXPECT_EQ(SetLanguageResourceText(11, String("Anything.")), -1);
    EXPECT_EQ(std::string(GetLanguageResourceText(11)), "");
    EXPECT_EQ(console.CountCategory("Dialog System"), 2) << console.Text();
    EXPECT_FALSE(mpDatabase->IsModified());
    EXPECT_EQ(std::string(mpDatabase->FindResource(11)->GetText()), "Good night.");
}

// Replacing, counting and collecting reach every kind that holds an id;
// counts and collections take only ids the database holds.
TEST_F(DialogLanguageTools, IdsOfEveryKindAreReplacedCountedAndCollected) {
    EXPECT_EQ(mResource.CountLanguageIDUses(11), 2) << "the first line and the text";
    EXPECT_EQ(mResource.CountLanguageIDUses(12), 2) << "the exchange's display and the second line";
    EXPECT_EQ(mResource.CountLanguageIDUses(40), 1);

    const struct {
        const char* name;
        bool displayTextsExcluded;
        std::vector<int32_t> ids;
    } collections[] = {
        {"every reference", false, {11, 11, 12, 12, 40}},
        {"display texts left out", true, {11, 12}},
    };
    for (const auto& c : collections) {
        SCOPED_TRACE(c.name);
        DArray<int32_t> ids;
        mResource.CollectLanguageIDs(ids, c.displayTextsExcluded);
        EXPECT_EQ(Sorted(ids), c.ids);
    }

    mResource.ReplaceLanguageIDs(12, 51);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{40, 51, 11, 51, 11})) << "the exchange and the line too";
    EXPECT_EQ(mResource.CountLanguageIDUses(51), 0) << "no entry of that id";
    mResource.ReplaceLanguageIDs(11, 12);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{40, 51, 12, 51, 12}));
    EXPECT_EQ(mResource.CountLanguageIDUses(12), 2);
    EXPECT_EQ(mResource.CountLanguageIDUses(11), 0);
}

// Releasing takes every entry the resource uses out of the database; each
// reference to one, shared ones included, is left with none. An entry
// something still holds stays, with its references.
TEST_F(DialogLanguageTools, ReleasingLetsTheEntriesGo) {
    mSecond->mLangResProxy.mLangID = 50;   // no entry
    AddLine(70, "CARL", "Not in this dialog.");
    const Ptr<LanguageResource> held = mpDatabase->FindResource(40);

    EXPECT_EQ(mResource.ReleaseLanguageIDs(), 2) << "entries 11 and 12";
    EXPECT_EQ(Ids(), (std::vector<int32_t>{40, -1, -1, 50, -1})) << "both references to 11 were let go";
    EXPECT_EQ(mpDatabase->FindResource(11).Get(), nullptr);
    EXPECT_EQ(mpDatabase->FindResource(12).Get(), nullptr);
    EXPECT_NE(mpDatabase->FindResource(40).Get(), nullptr) << "held by a counted reference";
    EXPECT_NE(mpDatabase->FindResource(70).Get(), nullptr) << "no element uses it";
    EXPECT_EQ(std::string(mFirst->mLangResProxy.GetText(false)), "") << "the cache was never filled";

    EXPECT_EQ(mResource.ReleaseLanguageIDs(), 0) << "nothing left to let go";
    EXPECT_EQ(Ids(), (std::vector<int32_t>{40, -1, -1, 50, -1}));
}

// Every "dlg" resource the folder holds, loaded by its name, and nothing
// else; the database decides which ids count.
class DialogLanguagePass : public HandleTest::HandleFixture {
protected:
    void SetUp() override {
        HandleTest::HandleFixture::SetUp();
        GetMetaClassDescription<DialogResource>();
        mpDatabase = MakeCurrentLinesDatabase(mhDatabase);
    }
    void TearDown() override {
        LanguageDatabase::ClearCurrent();
        mhDatabase = Handle<LanguageDatabase>();
        HandleTest::HandleFixture::TearDown();
    }

    void CopyFixture(const char* name, const std::string& as) const {
        WriteFile(as, LegacyDialogTest::Fixture(name));
    }
    void AddLine(int32_t id) { mpDatabase->mLanguageResources[id].SetID(id); }

    HandleTest::CacheForTest mCache;
    Handle<LanguageDatabase> mhDatabase;
    LanguageDatabase* mpDatabase = nullptr;
};

TEST_F(DialogLanguagePass, EveryDialogResourceOfTheFoldersIsCollected) {
    // harbour.dlg: item display 201. harbour-exchanges.dlg as read: lines
    // 11 and 12, text 40 (its unlisted exchange's line 13 and line 14 are
    // dropped by the read).
    CopyFixture("harbour.dlg", "harbour.dlg");
    CopyFixture("harbour-exchanges.dlg", "quay.DLG");
    CopyFixture("harbour-exchanges.dlg", "quay.dlg.bak");
    CopyFixture("harbour-exchanges.dlg", "quay_dlg.txt");
    for (const int32_t id : {11, 12, 13, 14, 40, 201})
        AddLine(id);

    const struct {
        const char* name;
        bool displayTextsExcluded;
        std::vector<int32_t> ids;
    } cases[] = {
        {"every reference", false, {11, 12, 40, 201}},
        {"display texts left out", true, {11, 12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleCapture console;
        DArray<int32_t> ids;
        EXPECT_EQ(CollectAllDialogLanguageIDs(ids, c.displayTextsExcluded), 2) << console.Text();
        EXPECT_EQ(Sorted(ids), c.ids);
    }

    mpDatabase->mLanguageResources.erase(201);
    DArray<int32_t> ids;
    CollectAllDialogLanguageIDs(ids, false);
    EXPECT_EQ(Sorted(ids), (std::vector<int32_t>{11, 12, 40})) << "ids without an entry are left out";
}

TEST_F(DialogLanguagePass, NoDialogResourcesCollectNothing) {
    CopyFixture("harbour.dlg", "harbour.dlg.old");
    AddLine(201);
    DArray<int32_t> ids;
    EXPECT_EQ(CollectAllDialogLanguageIDs(ids, false), 0);
    EXPECT_EQ(ids.GetSize(), 0);
}

// The tools' preferences come from "tool_dialog.prop" of the location:
// written from the defaults when missing; a stored file keeps its values
// and gains the keys it lacks.
TEST_F(DialogLanguagePass, ToolPreferencesAreLoadedFromTheirFile) {
    const Symbol kPostfixSolo("Dialog - Postfix Solo Items");
    const Symbol kPersist("Default Branch Background Chore Persist Across Jumps");
    const struct {
        const char* name;
        bool stored;   // a file holding the two keys above as false
        bool postfixSolo, persist;
    } cases[] = {
        {"no file", false, true, true},
        {"a stored file", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(PathOf("tool_dialog.prop"));
        ResourceDirectory::RefreshAll();
        EXPECT_EQ(HandleTest::DropUnreferencedRecords(), 1u) << "only the database is left";
        if (c.stored) {
            PropertySet saved;
            saved.SetKeyValue(kPostfixSolo, false);
            saved.SetKeyValue(kPersist, false);
            ASSERT_TRUE(WritePropertySetAt(*mLocation, String("tool_dialog.prop"), saved));
            ResourceDirectory::RefreshAll();
        }
        Handle<PropertySet> prefs;
        CreateToolDialogPrefs(*mLocation, prefs);
        PropertySet* const set = prefs.Get();
        ASSERT_NE(set, nullptr);
        EXPECT_TRUE(std::filesystem::exists(PathOf("tool_dialog.prop")));
        bool postfixSolo = !c.postfixSolo, persist = !c.persist, postfixText = false, suppress = true;
        EXPECT_TRUE(set->GetKeyValue<bool>(kPostfixSolo, postfixSolo));
        EXPECT_TRUE(set->GetKeyValue<bool>(kPersist, persist));
        EXPECT_TRUE(set->GetKeyValue<bool>(Symbol("Dialog - Postfix Text Items"), postfixText));
        EXPECT_TRUE(set->GetKeyValue<bool>(Symbol("Suppress post-localization edit warning"), suppress));
        EXPECT_EQ(postfixSolo, c.postfixSolo);
        EXPECT_EQ(persist, c.persist);
        EXPECT_TRUE(postfixText) << "a missing key takes its default";
        EXPECT_FALSE(suppress);
    }
}

} // namespace
