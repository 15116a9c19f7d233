// Items played through their instances: the exchange each playback mode
// picks over visible and hidden exchanges, the script callback of an
// exchange played again, an item that is not available, and the end of an
// exchange's chore or timed text completing the item.

#include "LegacyRunFixture.h"

#include "GameEngine/dialog/legacy/DialogItemInstance.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/resources/K3Texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class ItemInstances : public LegacyRunFixture {
protected:
    // Plays the item `plays` times through fresh instances, each executed,
    // ended and completed; one letter per play (A for exchange 0), "-" when
    // the item is not available and the playing stops.
    std::string Play(DialogItem& item, int32_t plays, int32_t owner = -1) {
        std::string played;
        for (int32_t n = 0; n < plays; ++n) {
            DialogItemInstance instance(Ptr<DialogItem>(&item), owner, -988);
            if (!instance.IsAvailable()) {
                played += '-';
                break;
            }
            instance.Execute();
            played += char('A' + instance.GetCurrentExchangeIndex());
            instance.EndExchange(true);
            instance.Update();
            EXPECT_TRUE(instance.IsFinished()) << "play " << n;
            DialogUI::ClearTimedTexts();
        }
        return played;
    }
};

// `expected` is matched play by play; "{ABC}" stands for those letters in
// any order.
bool MatchesPlays(const std::string& played, const std::string& expected) {
    size_t at = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] != '{') {
            if (at >= played.size() || played[at++] != expected[i])
                return false;
            continue;
        }
        const size_t close = expected.find('}', i);
        std::string set = expected.substr(i + 1, close - i - 1);
        if (at + set.size() > played.size())
            return false;
        std::string drawn = played.substr(at, set.size());
        std::sort(set.begin(), set.end());
        std::sort(drawn.begin(), drawn.end());
        if (drawn != set)
            return false;
        at += set.size();
        i = close;
    }
    return at == played.size();
}

TEST_F(ItemInstances, PlaybackModesPickTheNextExchange) {
    struct Case {
        const char* name;
        int32_t mode;
        int32_t exchanges;
        const char* hidden;   // letters of exchanges whose rule fails
        int32_t plays;
        const char* expected;
    };
    const Case cases[] = {
        {"sequential_looping", 0, 3, "", 5, "ABCAB"},
        {"sequential_looping skips the hidden", 0, 3, "B", 4, "ACAC"},
        {"sequential_repeat_final", 1, 2, "", 4, "ABBB"},
        {"sequential_die_off", 2, 2, "", 4, "AB-"},
        {"sequential_die_off past a hidden last", 2, 3, "C", 4, "AB-"},
        {"shuffle_repeat_all", 3, 3, "", 6, "{ABC}{ABC}"},
        {"shuffle_repeat_all never draws the hidden", 3, 3, "B", 6, "{AC}{AC}{AC}"},
        {"shuffle_repeat_all with nothing visible", 3, 2, "AB", 1, "-"},
        {"shuffle_repeat_final", 4, 3, "", 5, "{AB}CCC"},
        {"shuffle_die_off", 5, 3, "", 5, "{ABC}-"},
        {"shuffle_die_off with nothing visible", 5, 2, "AB", 1, "-"},
        {"first_then_shuffle_repeat_remaining", 6, 3, "", 3, "AAA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogItem* const item = AddSoloItem(c.name);
        item->mPlaybackMode.mVal = c.mode;
        for (int32_t i = 0; i < c.exchanges; ++i) {
            DialogExchange* const exchange = AddExchange(*item);
            if (std::string(c.hidden).find(char('A' + i)) != std::string::npos)
                Hide(*exchange);
        }
        const std::string played = Play(*item, c.plays);
        EXPECT_TRUE(MatchesPlays(played, c.expected)) << "played " << played << ", expected " << c.expected;
        if (c.mode == 3 && played.size() == 6)
            EXPECT_NE(played[2], played[3]) << "a new cycle does not start with the exchange that ended the last";
    }
}

// A stored current index the item does not have plays nothing and offers
// nothing: the item is not available.
TEST_F(ItemInstances, AStoredIndexOutsideTheExchangesPlaysNothing) {
    for (const int32_t stored : {-1, 2, 40}) {
        SCOPED_TRACE(stored);
        DialogItem* const item = AddSoloItem("stale");
        AddExchange(*item);
        AddExchange(*item);
        DialogItemInstance(Ptr<DialogItem>(item), -1, 0).SetCurrentExchangeIndex(stored);
        DialogItemInstance instance(Ptr<DialogItem>(item), -1, 0);
        EXPECT_FALSE(instance.HasPlayableExchange());
        EXPECT_FALSE(instance.IsAvailable());
        EXPECT_FALSE(item->IsVisible());
        EXPECT_EQ(instance.GetCurrentExchange(), nullptr);
        DialogManager::SetBehaviorFlag(DialogManager::eDialogBehavior_BCItemExecute);
        instance.Execute();
        instance.Update();
        EXPECT_TRUE(instance.IsFinished()) << "completes without an exchange to look at";
        DialogManager::ResetBehaviorFlags();
    }
}

// The exchange-repeated callback hears the mUID of every exchange that
// plays again; an exchange's first play is remembered instead.
TEST_F(ItemInstances, AnExchangePlayedAgainCallsTheRepeatedCallbackWithItsUID) {
    struct Case {
        const char* name;
        int32_t mode;
        int32_t plays;
        std::vector<int32_t> repeatedExchanges;   // by index
    };
    const Case cases[] = {
        {"sequential_repeat_final", 1, 4, {1, 1}},
        {"sequential_looping", 0, 5, {0, 1, 0}},
        {"first plays only", 0, 2, {}},
    };
    ASSERT_TRUE(Lua("function OnExchangeRepeated(uid) heard[#heard + 1] = uid end"));
    DialogManager::SetExchangeRepeatedCallback(String("OnExchangeRepeated"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Lua("heard = {}"));
        DialogItem* const item = AddSoloItem(c.name);
        item->mPlaybackMode.mVal = c.mode;
        const uint32_t first = AddExchange(*item)->mUID;
        const uint32_t second = AddExchange(*item)->mUID;
        Play(*item, c.plays);
        std::string expected = "return {";
        for (const int32_t index : c.repeatedExchanges)
            expected += std::to_string(index == 0 ? first : second) + ",";
        expected += "}";
        EXPECT_TRUE(Lua("local expected = (function() " + expected +
                        " end)()\n"
                        "expect_eq(#heard, #expected, 'repeats heard')\n"
                        "for i = 1, #expected do expect_eq(heard[i], expected[i], 'repeat ' .. i) end"));
        DialogItemInstance probe(Ptr<DialogItem>(item), -1, 0);
        DCArray<uint32_t> used;
        ASSERT_TRUE(probe.GetStateSet()->GetKeyValue<DCArray<uint32_t>>(Symbol("dlg used exchange IDs"), used));
        EXPECT_EQ(std::vector<uint32_t>(used.begin(), used.end()), (std::vector<uint32_t>{first, second}))
            << "each exchange is listed once, in the order first played";
    }
}

// Not available: it ends at once and completes at the next update; only the
// old behaviour runs the completion's scripts and callback.
TEST_F(ItemInstances, AnUnavailableItemCompletesWithoutPlaying) {
    struct Case {
        bool bItemExecute;
        std::vector<std::string> heard;
        double left, exchangeLeft;
    };
    const Case cases[] = {
        {false, {}, 0, 0},
        {true, {"item end 5"}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bItemExecute ? "with the item-execute behaviour" : "without it");
        ASSERT_TRUE(Lua("entered, left, exchange_left = 0, 0, 0"));
        DialogManager::ResetBehaviorFlags();
        if (c.bItemExecute)
            DialogManager::SetBehaviorFlag(DialogManager::eDialogBehavior_BCItemExecute);
        DialogItem* const item = AddSoloItem("closed");
        item->mEnterScript = Counts("entered");
        item->mExitScript = Counts("left");
        item->mBranchLink = String("elsewhere");
        AddExchange(*item)->mExitScript = Counts("exchange_left");
        Hide(*item);
        TakeHeard();
        DialogItemInstance instance(Ptr<DialogItem>(item), 5, -988);
        EXPECT_FALSE(instance.IsAvailable());
        instance.Execute();
        EXPECT_TRUE(instance.IsExchangeEnded());
        EXPECT_FALSE(instance.IsFinished()) << "completion waits for the update";
        EXPECT_EQ(DialogUI::GetNumTimedTexts(), 0);
        instance.Update();
        String link;
        EXPECT_TRUE(instance.IsFinished(link));
        EXPECT_EQ(link, String(c.bItemExecute ? "elsewhere" : ""));
        EXPECT_EQ(TakeHeard(), c.heard);
        EXPECT_EQ(Global("entered"), 0);
        EXPECT_EQ(Global("left"), c.left);
        EXPECT_EQ(Global("exchange_left"), c.exchangeLeft);
    }
}

// A solo item played by a run: with a loaded chore the exchange plays it
// at 9900 and the chore's end completes the item; without one (or with one
// that does not load) a timed text shows it and the timed text's end does.
TEST_F(ItemInstances, TheExchangesChoreOrTimedTextEndCompletesTheItem) {
    struct Case {
        const char* name;
        const char* chore;   // empty: none; "missing.chore" is not loaded
        bool bPlaysChore;
    };
    const Case cases[] = {
        {"with a chore", "line.chore", true},
        {"without a chore", "", false},
        {"with a chore that does not load", "missing.chore", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogItem* const item = AddSoloItem(c.name);
        DialogExchange* const exchange = AddExchange(*item);
        if (std::string(c.chore) == "line.chore")
            exchange->mhChore = MakeChore(c.chore, 2.0f);
        else if (*c.chore)
            exchange->mhChore = Handle<Chore>(Symbol(c.chore));
        TakeHeard();
        const int32_t id = Start(c.name);
        DialogInstance* const run = DialogManager::FindInstance(id);
        ASSERT_NE(run, nullptr);
        DialogItemInstance* const playing = run->GetActiveItemInstance();
        ASSERT_NE(playing, nullptr);
        EXPECT_EQ(playing, run->GetSoloItemInstance());
        PlaybackController* const controller = playing->GetExchangeController();
        EXPECT_EQ(controller != nullptr, c.bPlaysChore);
        EXPECT_EQ(DialogUI::GetNumTimedTexts(), c.bPlaysChore ? 0 : 1);
        if (controller) {
            EXPECT_EQ(controller->GetPriority(), DialogItemInstance::kExchangeChorePriority);
            EXPECT_EQ(controller->GetFlags() & PlaybackController::kFlagLooping, 0u);
        } else {
            ASSERT_NE(DialogUI::FindTimedText(id), nullptr);
        }
        Frame();
        ASSERT_EQ(DialogManager::FindInstance(id), run) << "the exchange is still playing";
        EXPECT_FALSE(playing->IsExchangeEnded());
        EXPECT_TRUE(RunToEnd(id));
        const std::string at = " " + std::to_string(id);
        EXPECT_EQ(TakeHeard(), (std::vector<std::string>{"dialog begin" + at, "item begin" + at, "exchange begin" + at,
                                                         "exchange end" + at, "item end" + at, "dialog end" + at}));
    }
}

// The texts a choice shows: the exchange's display text when it has one,
// else the item's; the first line's text; the exchange's texture before the
// item's.
TEST_F(ItemInstances, DisplayTextAndFirstLineComeFromThePlayableExchange) {
    DialogItem* const item = AddSoloItem("asked");
    mpDatabase->mLanguageResources[900].SetID(900);
    mpDatabase->mLanguageResources[900].SetText(String("Ask about the boat"));
    mpDatabase->mLanguageResources[901].SetID(901);
    mpDatabase->mLanguageResources[901].SetText(String("The boat?"));
    item->mDispTextProxy.mLangID = 900;
    DialogExchange* const first = AddExchange(*item, "Is that your boat?");
    DialogExchange* const second = AddExchange(*item, "Still here?");
    second->mDispTextProxy.mLangID = 901;
    struct Case {
        int32_t current;
        bool bHideFirst;
        const char* display;
        const char* firstLine;
    };
    const Case cases[] = {
        {0, false, "Ask about the boat", "Is that your boat?"},
        {1, false, "The boat?", "Still here?"},
        // A hidden current exchange moves on to the next visible one.
        {0, true, "The boat?", "Still here?"},
    };
    item->mhTexture = Handle<K3Texture>(Symbol("item.d3dtx"));
    second->mhTexture = Handle<K3Texture>(Symbol("second.d3dtx"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        first->DeleteRule();
        if (c.bHideFirst)
            Hide(*first);
        DialogItemInstance instance(Ptr<DialogItem>(item), -1, 0);
        instance.SetCurrentExchangeIndex(c.current);
        EXPECT_EQ(instance.GetDisplayText(), String(c.display));
        EXPECT_EQ(instance.GetFirstLineText(), String(c.firstLine));
        EXPECT_EQ(instance.GetTexture().GetObjectName(),
                  Symbol(instance.GetCurrentExchangeIndex() == 1 ? "second.d3dtx" : "item.d3dtx"));
    }
}

// Removing a run stops its timed texts: the rest of their lines never show.
TEST_F(ItemInstances, ARemovedRunsTimedTextsStop) {
    DialogItem* const item = AddSoloItem("long");
    DialogExchange* const exchange = AddExchange(*item, "First of many.");
    for (const char* text : {"Second.", "Third.", "Fourth."}) {
        const int32_t lineID = mNextLine++;
        mpDatabase->mLanguageResources[lineID].SetID(lineID);
        mpDatabase->mLanguageResources[lineID].SetText(String(text));
        Mark(exchange->AddNewLine())->mLangResProxy.mLangID = lineID;
    }
    const int32_t id = Start("long");
    Frame();
    ASSERT_EQ(DialogUI::GetNumTimedTexts(), 1);
    DialogManager::StopDialog(id);
    Frame();
    ASSERT_EQ(DialogManager::FindInstance(id), nullptr);
    for (int32_t frame = 0; frame < 3; ++frame)
        Frame();
    EXPECT_EQ(DialogUI::GetNumTimedTexts(), 0) << "a stopped text ends with its current line";
}

// Advancing the line runs the subtitle on screen to its end at the item's
// next update, so an exchange of long lines is over in fewer frames.
TEST_F(ItemInstances, AdvancingTheLineCutsTheSubtitleShort) {
    std::vector<int32_t> frames;
    for (const bool bAdvance : {false, true}) {
        SCOPED_TRACE(bAdvance ? "advanced every frame" : "left alone");
        const char* const name = bAdvance ? "hurried" : "patient";
        DialogItem* const item = AddSoloItem(name);
        DialogExchange* const exchange =
            AddExchange(*item, "A long first line of the harbour master, told slowly and at length.");
        for (int32_t n = 0; n < 2; ++n) {
            const int32_t lineID = mNextLine++;
            mpDatabase->mLanguageResources[lineID].SetID(lineID);
            mpDatabase->mLanguageResources[lineID].SetPrefix(String("ANNA"));
            mpDatabase->mLanguageResources[lineID].SetText(
                String("Another long line that takes its time to read, word after word after word."));
            Mark(exchange->AddNewLine())->mLangResProxy.mLangID = lineID;
        }
        const int32_t id = Start(name);
        int32_t count = 0;
        for (; count < 400 && DialogManager::FindInstance(id); ++count) {
            if (bAdvance)
                DialogManager::AdvanceLine(id);
            Frame(0.1f);
        }
        EXPECT_EQ(DialogManager::FindInstance(id), nullptr);
        frames.push_back(count);
    }
    EXPECT_LT(frames[1] * 2, frames[0]) << frames[1] << " frames advanced, " << frames[0] << " left alone";
}

// An item whose dependent branch is its own branch asks about itself: the
// question ends, and the item counts as hidden.
TEST_F(ItemInstances, AnItemDependingOnItsOwnBranchIsHidden) {
    DialogDialog* const dialog = MakeDialog("circle");
    DialogBranch* const loop = AddBranch(*dialog, "loop");
    DialogItem* const item = AddItem(*loop, "self");
    item->mDependentVisBranch = String("LOOP");
    EXPECT_FALSE(item->IsVisible());
    item->mDependentVisBranch = String();
    EXPECT_TRUE(item->IsVisible());
}

} // namespace
