// The harbour master's older dialog book as write_demo_content writes it,
// in a whole engine: "english.langdb" is the current language database from
// the start, named by the project's language settings, and "harbour.dlg" loads whole
// (nothing dropped, nothing reported) with its dialog, branches, items, solo
// item and text, each line resolving in that database.

#include "DemoContent.h"
#include "EngineTestSupport.h"

#include "GameEngine/app/content/DemoLegacyDialogContent.h"
#include "GameEngine/app/content/DemoSoundContent.h"
#include "GameEngine/dialog/legacy/DialogBranch.h"
#include "GameEngine/dialog/legacy/DialogDialog.h"
#include "GameEngine/dialog/legacy/DialogExchange.h"
#include "GameEngine/dialog/legacy/DialogItem.h"
#include "GameEngine/dialog/legacy/DialogLine.h"
#include "GameEngine/dialog/legacy/DialogResource.h"
#include "GameEngine/dialog/legacy/DialogText.h"
#include "GameEngine/language/LanguageDatabase.h"
#include "GameEngine/script/ScriptManager.h"

#include "../support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class DemoDialogBook : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // The project's settings name the database.
        UseGameFolderAsProject();
        EngineTest::CopyDemoScripts(GameFolder(),
                                    {DemoLegacyDialog::kDialogResourceName, DemoLegacyDialog::kDatabaseName,
                                     "project.prop", "project_language.prop"});
        ASSERT_TRUE(StartEngine());
    }

    // The text of the current database's line of that id; "?" when none.
    static std::string LineText(int32_t id) {
        const Handle<LanguageDatabase> current = LanguageDatabase::GetCurrent();
        LanguageDatabase* const database = current.IsEmpty() ? nullptr : current.Get();
        const Ptr<LanguageResource> line = database ? database->FindResource(id) : Ptr<LanguageResource>();
        return line ? std::string(line->GetText().c_str()) : std::string("?");
    }
    // The texts of the item's exchanges' lines, in order.
    static std::vector<std::string> Spoken(const DialogResource& book, const DialogItem& item) {
        std::vector<std::string> texts;
        for (int32_t e = 0; e < item.mExchanges.GetSize(); ++e) {
            const Ptr<DialogExchange> exchange = book.GetResExchange(item.mExchanges[e]);
            for (int32_t l = 0; exchange && l < exchange->GetNumLines(); ++l)
                if (const Ptr<DialogLine> line = exchange->GetLineAt(l))
                    texts.push_back(LineText(line->mLangResProxy.mLangID));
        }
        return texts;
    }
};

TEST_F(DemoDialogBook, TheDatabaseIsCurrentAndTheBookSpeaksItsLines) {
    const Handle<LanguageDatabase> current = LanguageDatabase::GetCurrent();
    ASSERT_FALSE(current.IsEmpty());
    ASSERT_NE(current.Get(), nullptr);
    EXPECT_EQ(current.Get()->mLanguageResources.size(), std::size(DemoLegacyDialog::kLines));

    ConsoleCapture console;
    const Handle<DialogResource> hBook{Symbol(DemoLegacyDialog::kDialogResourceName)};
    const DialogResource* const book = hBook.Get();
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(console.CountCategory("Dialog System"), 0) << console.Text();

    const Ptr<DialogDialog> dialog = book->FindDialogByName(String(DemoLegacyDialog::kDialogName));
    ASSERT_TRUE(dialog);
    using Lines = std::vector<std::string>;
    // Per branch, its enter items and its items: each item's name and what it speaks.
    using Items = std::vector<std::pair<std::string, Lines>>;
    const struct {
        const char* mName;
        Items mEnterItems;
        Items mItems;
    } branches[] = {
        {DemoLegacyDialog::kStartBranch,
         {{DemoLegacyDialog::kGreetingItem, {DemoLegacyDialog::kLines[0].mText}}},
         {{DemoLegacyDialog::kBoatsChoice, {}}, {DemoLegacyDialog::kTideChoice, {DemoLegacyDialog::kLines[1].mText}}}},
        {DemoLegacyDialog::kBoatsBranch, {{DemoLegacyDialog::kLampItem, {DemoLegacyDialog::kLines[2].mText}}}, {}},
    };
    ASSERT_EQ(dialog->mBranches.GetSize(), int32_t(std::size(branches)));
    for (int32_t b = 0; b < dialog->mBranches.GetSize(); ++b) {
        SCOPED_TRACE(branches[b].mName);
        const Ptr<DialogBranch> branch = book->GetResBranch(dialog->mBranches[b]);
        ASSERT_TRUE(branch);
        EXPECT_EQ(std::string(branch->mName.c_str()), branches[b].mName);
        EXPECT_EQ(branch->GetParent(), dialog.Get());
        const auto read = [&](const DArray<int32_t>& list) {
            Items items;
            for (int32_t i = 0; i < list.GetSize(); ++i) {
                const Ptr<DialogItem> item = book->GetResItem(list[i]);
                if (!item)
                    return Items{{"missing", {}}};
                EXPECT_EQ(item->GetParent(), branch.Get());
                items.emplace_back(item->mName.c_str(), Spoken(*book, *item));
            }
            return items;
        };
        EXPECT_EQ(read(branch->mEnterItems), branches[b].mEnterItems);
        EXPECT_EQ(read(branch->mItems), branches[b].mItems);
        EXPECT_EQ(branch->mExitItems.GetSize(), 0);
    }
    const Ptr<DialogItem> boats = book->GetResItem(book->GetResBranch(dialog->mBranches[0])->mItems[0]);
    const Ptr<DialogItem> tide = book->GetResItem(book->GetResBranch(dialog->mBranches[0])->mItems[1]);
    ASSERT_TRUE(boats && tide);
    EXPECT_EQ(std::string(boats->mBranchLink.c_str()), DemoLegacyDialog::kBoatsBranch);
    EXPECT_EQ(tide->mExitTrigger, DemoLegacyDialog::kExitDialog);

    const Ptr<DialogItem> solo = book->FindSoloItemByName(String(DemoLegacyDialog::kSoloItemName));
    ASSERT_TRUE(solo);
    EXPECT_EQ(Spoken(*book, *solo), std::vector<std::string>{DemoLegacyDialog::kLines[3].mText});
    const Ptr<DialogText> text = book->FindTextByName(String(DemoLegacyDialog::kTextName));
    ASSERT_TRUE(text);
    EXPECT_EQ(LineText(text->GetLangResProxy().mLangID), DemoLegacyDialog::kLines[4].mText);
}

// The chapter of the first evening that reads from the book, on the
// harbour: the harbour master greets the keeper, the keeper asks about the
// boats (which leads to the boats' page and back) and then the tide (which
// ends the dialog); the solo item bids him good night. Each line shows over
// the harbour master's head, and his name comes back afterwards. The
// greeting has a voice of its own, and its timed text lasts what the voice
// lasts, not what its text would.
class DemoHarbourBookChapter : public EngineTest::ChapterFixture {
protected:
    void SetUp() override {
        ChapterFixture::SetUp();
        UseGameFolderAsProject();
        EngineTest::CopyDemoPlaces(GameFolder());
        EngineTest::CopyDemoScripts(GameFolder(),
                                    {DemoLegacyDialog::kDialogResourceName, DemoLegacyDialog::kDatabaseName,
                                     "project.prop", "project_language.prop", "demo_harbour_book.lua",
                                     "demo_helpers.lua"});
        ASSERT_TRUE(StartEngine());
        ASSERT_NE(OpenScene("harbour", 2), nullptr);
    }
};

TEST_F(DemoHarbourBookChapter, TheHarbourMasterSpeaksFromHisBookAndGetsHisNameBack) {
    const std::string name = Global("AgentGetProperties('harbour_master')['Text String']");
    ASSERT_FALSE(name.empty());
    PlayChapter("demo_harbour_book.lua");
    ASSERT_EQ(Global("demoDone"), "true");

    const auto says = [](int line) {
        return std::string("The harbour master says: \"") + DemoLegacyDialog::kLines[line].mText + "\"";
    };
    const std::vector<std::string> expected = {
        "The harbour master opens his dialog book.",
        "The harbour master turns to page 1 of his book.",
        says(0),
        "The harbour master's greeting lasts 1.4 seconds.",
        "The keeper may ask about the boats or the tide; he asks about the boats.",
        "The harbour master turns to page 2 of his book.",
        says(2),
        "The keeper may ask about the boats or the tide; he asks about the tide.",
        says(1),
        std::string("The book names the place: \"") + DemoLegacyDialog::kLines[4].mText + "\".",
        "The harbour master closes his dialog book.",
        "The harbour master opens his dialog book.",
        says(3),
        "The harbour master closes his dialog book.",
    };
    EXPECT_EQ(LoggedLines(), expected);
    EXPECT_EQ(Global("AgentGetProperties('harbour_master')['Text String']"), name);
    EXPECT_EQ(Global("DialogIsRunning()"), "false");
}

// Each spoken line lasts its voice when one is found by the line's number,
// else its text: only the greeting has a voice, and it lasts the seconds of
// the written file's samples (read from its size: a 44-byte header, then
// 16-bit mono at 48 kHz), clearly not what its text would give.
TEST_F(DemoHarbourBookChapter, OnlyTheVoicedGreetingLastsItsVoice) {
    const Handle<LanguageDatabase> current = LanguageDatabase::GetCurrent();
    ASSERT_FALSE(current.IsEmpty());
    const auto fileSize = std::filesystem::file_size(std::string(DEMO_GAME_FOLDER) + DemoSound::kGreetingVoiceName);
    ASSERT_GT(fileSize, 44u);
    const float voiceSeconds = float(fileSize - 44) / 2.0f / 48000.0f;
    for (int line = 0; line < 4; ++line) {
        const int32_t id = DemoLegacyDialog::kLines[line].mId;
        SCOPED_TRACE(id);
        const Ptr<LanguageResource> resource = current.Get()->FindResource(id);
        ASSERT_TRUE(resource);
        if (line == 0) {
            EXPECT_NEAR(resource->GetVoiceLength(), voiceSeconds, 0.001f);
            EXPECT_NEAR(resource->GetLength(), voiceSeconds, 0.001f);
            EXPECT_GT(std::abs(resource->GetTextDuration() - voiceSeconds), 0.2f) << "indistinguishable from the text";
        } else {
            EXPECT_EQ(resource->GetVoiceLength(), 0.0f);
            EXPECT_EQ(resource->GetLength(), resource->GetTextDuration());
        }
    }
}

} // namespace
