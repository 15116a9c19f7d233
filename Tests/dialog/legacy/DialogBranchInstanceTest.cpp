// Branches played by dialog runs: priorities, the fallback inputs, a
// branch with nothing to offer, re-entry after a choice, exit items that
// end the branch or the dialog, jump requests and jumps to missing
// branches, and a whole run heard by the dialog UI.

#include "LegacyRunFixture.h"

#include "GameEngine/dialog/legacy/DialogBranchInstance.h"
#include "GameEngine/dialog/legacy/DialogItemInstance.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/services/EngineProcess.h"

#include <lua.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The helpers take a run's id and look the run up on each call, so a test can keep asking after
// the run has ended. The ones that return text answer "none" or an empty string then, which lets a
// table row state that nothing is there.
class BranchInstances : public LegacyRunFixture {
protected:
    // Null once no run has this id; the frame loops below use that as their sign to stop.
    DialogInstance* RunOf(int32_t id) { return DialogManager::FindInstance(id); }
    // Null both for a run that is gone and for one without an active branch, such as a solo item's
    // run.
    DialogBranchInstance* Top(int32_t id) {
        DialogInstance* const run = RunOf(id);
        return run ? run->GetActiveBranchInstance() : nullptr;
    }
    // The name comes from the element the instance plays, so it is the name given to AddBranch, or
    // "START" for the start branch.
    std::string TopName(int32_t id) {
        DialogBranchInstance* const top = Top(id);
        return top && top->GetElement() ? std::string(top->GetElement()->mName.c_str()) : std::string("none");
    }
    // Names are joined by a comma without a space, in the order of their choice index:
    // "once,again" means that index 0 selects "once".
    std::string Choices(int32_t id) {
        std::string names;
        DialogInstance* const run = RunOf(id);
        for (int32_t i = 0; run && i < run->GetNumChoices(); ++i)
            names += (i ? "," : "") + std::string(run->GetChoiceName(i).c_str());
        return names;
    }
    // "none" covers a finished run as well as a live one between items, so a test that must tell
    // them apart also checks RunOf.
    std::string Playing(int32_t id) {
        DialogInstance* const run = RunOf(id);
        DialogItemInstance* const item = run ? run->GetActiveItemInstance() : nullptr;
        return item && item->GetElement() ? std::string(item->GetElement()->mName.c_str()) : std::string("none");
    }
    // Frames until choices are offered with no item playing, or the run is
    // gone. A branch keeps its choices while the chosen item plays.
    bool Waiting(int32_t id) {
        // The item check matters right after a choice: the branch still counts its choices then,
        // and without the check a wait would end before the chosen item had played.
        DialogInstance* const run = RunOf(id);
        return run && run->GetNumChoices() > 0 && !run->GetActiveItemInstance();
    }
    // Runs no frame at all if choices are already offered, so a test that expects a change from
    // that state must run one frame itself first. The limit of 30 turns a run that never offers
    // choices into a failed expectation in the caller instead of an endless loop.
    void FramesUntilChoices(int32_t id) {
        for (int32_t frame = 0; frame < 30 && RunOf(id) && !Waiting(id); ++frame)
            Frame();
    }
    // A failed ASSERT leaves only this helper, not the calling test, which goes on with nothing
    // chosen. The upper bound is checked here; tests of indices outside the choices call
    // SelectChoice directly.
    void Choose(int32_t id, int32_t index) {
        ASSERT_NE(RunOf(id), nullptr);
        ASSERT_LT(index, RunOf(id)->GetNumChoices());
        RunOf(id)->SelectChoice(index);
    }
};

// The start branch runs at -978 and its item ten above, at -968. The branch jumped to runs twenty
// above the first, at -958, and its item at -948, so a stacked branch outranks the item of the
// branch beneath it.
TEST_F(BranchInstances, PrioritiesStepTwentyPerBranchAndTenForTheItem) {
    DialogDialog* const dialog = MakeDialog("talk");
    // The link sits on the item's exchange and not on the item, and it is what leads the run to
    // "side" once "go" has played.
    AddExchange(*AddItem(*dialog->GetStartBranch(), "go"))->mBranchLink = String("side");
    AddExchange(*AddItem(*AddBranch(*dialog, "side"), "stay"));
    const int32_t id = Start("talk");
    struct Step {
        const char* when;
        std::function<void()> act;
        const char* top;
        int32_t branch, item;   // item 0: none plays
    };
    // The steps share one run and each starts where the one before stopped, so their order cannot
    // be changed: the second choice is made in "side" only because the third step has waited for
    // the jump.
    const Step steps[] = {
        {"entered", [] {}, "START", -978, 0},
        {"chosen", [&] { Choose(id, 0); }, "START", -978, -968},
        {"jumped", [&] { FramesUntilChoices(id); }, "side", -958, 0},
        {"chosen there", [&] { Choose(id, 0); }, "side", -958, -948},
    };
    // Asserting the branch first keeps the priority read below from going through a null pointer
    // if the run ended early.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.when);
        step.act();
        ASSERT_NE(Top(id), nullptr);
        EXPECT_EQ(TopName(id), step.top);
        EXPECT_EQ(Top(id)->GetPriority(), step.branch);
        DialogItemInstance* const item = RunOf(id)->GetActiveItemInstance();
        EXPECT_EQ(item ? item->GetPriority() : 0, step.item);
    }
}

// Items in fallback mode stand in when their input holds: 1 no enter item,
// 2 nothing to offer, 3 no exit item; 0 takes the input of their list.
TEST_F(BranchInstances, FallbackItemsStandInWhenTheirInputHolds) {
    // The expectations describe the state right after the start, before the test runs frames of
    // its own. An enter item or exit item is then already playing, or the choices are already
    // offered.
    struct Case {
        const char* name;
        std::function<void(DialogBranch&)> build;
        const char* playing;
        const char* choices;
    };
    // Returns the item so that the call can wrap an Add helper. The default input 0 defers to the
    // list: 1 for enter items, 2 for choices and 3 for exit items.
    const auto fallback = [](DialogItem* item, int32_t input = 0) {
        item->mbFallbackModeOn = true;
        item->mFallbackInput = input;
        return item;
    };
    // The lambdas capture the local helper by reference, so the table must not outlive this test
    // body.
    const Case cases[] = {
        {"enter fallback when the enter item is hidden",
         [&](DialogBranch& b) {
             // The hidden item does not count as an enter item, so the fallback's input 1 holds.
             // "ask" is visible, yet the expected choices are empty, because none are offered
             // while the enter item plays.
             Hide(*AddEnterItem(b, "greet"));
             fallback(AddEnterItem(b, "greet anyway"));
             AddItem(b, "ask");
         },
         "greet anyway", ""},
        {"enter fallback stays back behind a visible enter item",
         [&](DialogBranch& b) {
             // The fallback comes first in the list here, which shows that a visible plain item
             // wins by its mode and not by its position.
             fallback(AddEnterItem(b, "greet anyway"));
             AddEnterItem(b, "greet");
         },
         "greet", ""},
        {"choice fallback when nothing else is offered",
         [&](DialogBranch& b) {
             // With "ask" hidden there is nothing to offer, so input 2 holds and the fallback
             // becomes the only choice.
             Hide(*AddItem(b, "ask"));
             fallback(AddItem(b, "ask anyway"));
         },
         "none", "ask anyway"},
        {"choice fallback stays back behind a visible choice",
         [&](DialogBranch& b) {
             fallback(AddItem(b, "ask anyway"));
             AddItem(b, "ask");
         },
         "none", "ask"},
        {"exit fallback when the exit item is hidden",
         [&](DialogBranch& b) {
             // There are no enter items or choices, so the branch goes straight to its exit, where
             // the hidden item leaves input 3 true for the fallback.
             Hide(*AddExitItem(b, "bye"));
             fallback(AddExitItem(b, "bye anyway"));
         },
         "bye anyway", ""},
        {"input 3 offers a choice while there is no exit item",
         [&](DialogBranch& b) { fallback(AddItem(b, "no way out"), 3); }, "none", "no way out"},
        {"input 3 holds back while an exit item is visible",
         [&](DialogBranch& b) {
             // The visible exit item makes input 3 false, which leaves no choice to offer. The
             // branch therefore exits at once, and that is why "bye" is playing instead of a
             // choice being offered.
             fallback(AddItem(b, "no way out"), 3);
             AddExitItem(b, "bye");
         },
         "bye", ""},
        {"input 2 on an enter item holds back while a choice is visible",
         [&](DialogBranch& b) {
             // An enter item can carry another list's input. "ask" can be offered, so input 2 is
             // false, the enter item is skipped and the branch goes on to its choices.
             fallback(AddEnterItem(b, "nothing to ask"), 2);
             AddItem(b, "ask");
         },
         "none", "ask"},
        {"an unknown input never holds",
         [&](DialogBranch& b) {
             // 7 is none of the known inputs, so the item is left out even though the branch has
             // no other enter item.
             fallback(AddEnterItem(b, "never"), 7);
             AddItem(b, "ask");
         },
         "none", "ask"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogDialog* const dialog = MakeDialog(c.name);
        c.build(*dialog->GetStartBranch());
        const int32_t id = Start(c.name);
        ASSERT_NE(RunOf(id), nullptr);
        EXPECT_EQ(Playing(id), c.playing);
        EXPECT_EQ(Choices(id), c.choices);
        DialogManager::StopDialog(id);
        Frame();
    }
}

// Nothing to play and nothing to offer: the branch exits at once, playing
// its exit item first when it has one, and the dialog ends with it.
TEST_F(BranchInstances, ABranchWithNothingToOfferExitsAtOnce) {
    // The expected events carry no run id, since the id is known only after the start.
    struct Case {
        const char* name;
        bool bExitItem;
        std::vector<std::string> heard;   // after dialog begin, without ids
    };
    const Case cases[] = {
        {"no exit item", false, {"branch begin", "branch end", "dialog end"}},
        {"an exit item",
         true,
         {"branch begin", "item begin", "exchange begin", "exchange end", "item end", "branch end", "dialog end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogDialog* const dialog = MakeDialog(c.name);
        // The hidden choice makes the branch one that has an item but cannot offer it, which must
        // end the same way as having none.
        Hide(*AddItem(*dialog->GetStartBranch(), "hidden"));
        if (c.bExitItem)
            AddExchange(*AddExitItem(*dialog->GetStartBranch(), "bye"));
        // Drops what earlier cases left behind, so that the events taken after the run belong to
        // this case alone.
        TakeHeard();
        const int32_t id = Start(c.name);
        // Asked before any further frame: the exit item has to be playing as soon as the run
        // starts.
        EXPECT_EQ(Playing(id), c.bExitItem ? "bye" : "none");
        EXPECT_TRUE(RunToEnd(id));
        std::vector<std::string> heard;
        // Skips the dialog's own begin and cuts the id off at the last space, so "branch end 12"
        // is compared as "branch end".
        for (const std::string& event : TakeHeard())
            if (event.rfind("dialog begin", 0) != 0)
                heard.push_back(event.substr(0, event.rfind(' ')));
        EXPECT_EQ(heard, c.heard);
    }
}

// A chosen item without exit trigger or link: the branch is entered again;
// no second branch begin or enter script, the choices re-evaluated.
TEST_F(BranchInstances, AChosenItemWithoutLinkOrTriggerOffersTheChoicesAnew) {
    // The counter must exist before the branch's enter script first adds to it.
    ASSERT_TRUE(Lua("entered = 0"));
    DialogDialog* const dialog = MakeDialog("talk");
    DialogBranch* const start = dialog->GetStartBranch();
    start->mEnterScript = Counts("entered");
    DialogItem* const once = AddItem(*start, "once");
    // This mode makes the item playable once, so a second look at the choices must give a
    // different answer from the first. Without it the test could not tell choices evaluated again
    // from choices merely kept.
    once->mPlaybackMode.mVal = DialogItemPlaybackModeValue::eSequentialDieOff;
    AddExchange(*once);
    AddExchange(*AddItem(*start, "again"));
    const int32_t id = Start("talk");
    EXPECT_EQ(Choices(id), "once,again");
    Choose(id, 0);
    EXPECT_EQ(Playing(id), "once");
    // Discards everything up to the beginning of the chosen item, so the list checked below starts
    // with the end of its exchange.
    TakeHeard();
    FramesUntilChoices(id);
    EXPECT_EQ(Choices(id), "again") << "the item that died off is not offered again";
    const std::string at = " " + std::to_string(id);
    // The exact list also proves an absence: a second "branch begin" between "item end" and "new
    // choice" would fail here.
    EXPECT_EQ(TakeHeard(), (std::vector<std::string>{"exchange end" + at, "item end" + at, "new choice" + at}));
    // The branch has been entered twice by now, but its enter script ran only the first time.
    EXPECT_EQ(Global("entered"), 1);
    EXPECT_EQ(Top(id)->GetState(), DialogBranchInstance::eState_Running);
}

// A jumped-to branch whose exit item's exchange carries an exit trigger:
// 2 ends the whole dialog, 1 or none returns to the branch beneath.
TEST_F(BranchInstances, AnExitItemsExchangeTriggerDecidesWhatEnds) {
    // The trigger under test belongs to the exit item's exchange; the item chosen to leave the
    // branch has a fixed trigger of its own.
    struct Case {
        int32_t trigger;
        bool bDialogEnds;
    };
    const Case cases[] = {{0, false}, {1, false}, {2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trigger);
        const std::string name = "talk " + std::to_string(c.trigger);
        DialogDialog* const dialog = MakeDialog(name.c_str());
        AddExchange(*AddItem(*dialog->GetStartBranch(), "go"))->mBranchLink = String("side");
        DialogBranch* const side = AddBranch(*dialog, "side");
        DialogItem* const leave = AddItem(*side, "leave");
        // Sends the branch to its exit item once "leave" has played. Without it the choices of
        // "side" would be offered anew and "bye" would never start.
        leave->mExitTrigger = 1;
        AddExchange(*leave);
        AddExchange(*AddExitItem(*side, "bye"))->mExitTrigger = c.trigger;
        const int32_t id = Start(name.c_str());
        Choose(id, 0);
        FramesUntilChoices(id);
        ASSERT_EQ(TopName(id), "side");
        Choose(id, 0);
        // Waits for the exit item by name, because waiting for choices would run past it and stop
        // only in the branch beneath.
        for (int32_t frame = 0; frame < 30 && RunOf(id) && Playing(id) != "bye"; ++frame)
            Frame();
        ASSERT_EQ(Playing(id), "bye") << "leaving plays the exit item";
        // With trigger 2 the start branch gets no further turn, although it is still beneath
        // "side" and has a choice to offer.
        if (c.bDialogEnds) {
            EXPECT_TRUE(RunToEnd(id));
            continue;
        }
        // With 0 or 1 only "side" is left, so the next choices offered must be those of the start
        // branch.
        FramesUntilChoices(id);
        ASSERT_NE(RunOf(id), nullptr);
        EXPECT_EQ(TopName(id), "START");
        EXPECT_EQ(Choices(id), "go") << "the branch beneath is entered again";
        DialogManager::StopDialog(id);
        Frame();
    }
}

// A jump request replaces the link of the item playing when it completes;
// while choices are offered it turns into a jump at the next update.
TEST_F(BranchInstances, AJumpRequestReplacesTheLinkOrJumpsFromTheChoices) {
    // The request is for "side" in each case, so the expected result is the same whichever way the
    // jump comes about.
    struct Case {
        const char* name;
        const char* itemLink;
        bool bWhilePlaying;
    };
    const Case cases[] = {
        {"while an item without a link plays", "", true},
        {"while an item with a link plays", "third", true},
        {"while choices are offered", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogDialog* const dialog = MakeDialog(c.name);
        // The link "third" names a branch that exists, so without the request the run would really
        // go there; ending in "side" shows that the request took the link's place.
        AddExchange(*AddItem(*dialog->GetStartBranch(), "talk"))->mBranchLink = String(c.itemLink);
        AddItem(*AddBranch(*dialog, "side"), "in side");
        AddItem(*AddBranch(*dialog, "third"), "in third");
        const int32_t id = Start(c.name);
        if (c.bWhilePlaying)
            Choose(id, 0);
        // Made on the branch instance, after the choice in the two playing cases, so that the
        // request meets an item already under way.
        Top(id)->SetJumpRequest(String("side"));
        // Needed for the case in which choices are already offered: the wait below would return at
        // once, with the start branch still on top and the request not yet acted on.
        Frame();
        FramesUntilChoices(id);
        EXPECT_EQ(TopName(id), "side");
        EXPECT_EQ(Choices(id), "in side");
        ASSERT_NE(RunOf(id), nullptr);
        // The start branch stays beneath "side", so a requested jump can be returned from just as
        // a linked one can.
        EXPECT_EQ(RunOf(id)->GetActiveDialogInstance()->GetBranchCount(), 2) << "the jump stacks the target";
        DialogManager::StopDialog(id);
        Frame();
    }
}

// A link to a branch the dialog lacks pops the jumping branch, with a
// report naming it; the branch beneath, if any, is entered again.
TEST_F(BranchInstances, AJumpToAMissingBranchPops) {
    // The same missing link is followed once with a branch beneath and once without, since popping
    // leaves something to go on with only in the first case.
    struct Case {
        const char* name;
        bool bFromSide;
    };
    const Case cases[] = {{"from a jumped-to branch", true}, {"from the start branch", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogDialog* const dialog = MakeDialog(c.name);
        // In the first case the run has to reach "side" by a good link before the bad one there is
        // followed; in the second the bad link is on the start branch itself.
        AddExchange(*AddItem(*dialog->GetStartBranch(), "go"))->mBranchLink =
            String(c.bFromSide ? "side" : "nowhere");
        AddExchange(*AddItem(*AddBranch(*dialog, "side"), "lost"))->mBranchLink = String("nowhere");
        const int32_t id = Start(c.name);
        Choose(id, 0);
        if (c.bFromSide) {
            FramesUntilChoices(id);
            ASSERT_EQ(TopName(id), "side");
            Choose(id, 0);
        }
        // Cleared just before the frames that follow the bad link, so the name found at the end
        // comes from the report of this jump and not from earlier output.
        mpConsole->Clear();
        if (!c.bFromSide) {
            EXPECT_TRUE(RunToEnd(id)) << "the only branch popped: the dialog is done";
        } else {
            FramesUntilChoices(id);
            EXPECT_EQ(TopName(id), "START");
            EXPECT_EQ(Choices(id), "go");
            // "side" must be gone from the stack, and the start branch must not have been stacked
            // a second time on the way back.
            EXPECT_EQ(RunOf(id)->GetActiveDialogInstance()->GetBranchCount(), 1);
            DialogManager::StopDialog(id);
            Frame();
        }
        EXPECT_NE(mpConsole->Text().find("nowhere"), std::string::npos) << mpConsole->Text();
    }
}

// Lua arguments are the run's id, the dialog's name and the branch's name. An id without a run is
// ignored, while an argument of the wrong type raises a Lua error. Returning 0 tells Lua that
// there are no results.
int SetBranchFromScript(lua_State* L) {
    if (DialogInstance* const run = DialogManager::FindInstance(int32_t(luaL_checkinteger(L, 1))))
        run->SetActiveBranch(String(luaL_checkstring(L, 2)), String(luaL_checkstring(L, 3)));
    return 0;
}

// Lua arguments are the run's id and the choice's index, which is passed on unchanged and so
// counts from 0, unlike Lua's own tables.
int SelectChoiceFromScript(lua_State* L) {
    if (DialogInstance* const run = DialogManager::FindInstance(int32_t(luaL_checkinteger(L, 1))))
        run->SelectChoice(int32_t(luaL_checkinteger(L, 2)));
    return 0;
}

// Scripts an item runs may reset the stack or start another choice while
// the branch and the item are still in the middle of their own step.
TEST_F(BranchInstances, ScriptsMayResetTheStackOrChooseWhileAnItemRuns) {
    // The scripts in the table call these by name, so both must be registered before the first run
    // plays its item.
    lua_register(L, "set_branch", &SetBranchFromScript);
    lua_register(L, "select_choice", &SelectChoiceFromScript);
    struct Case {
        const char* name;
        bool bExitScript;   // else the enter script
        const char* script;
        const char* top;
        const char* playing;
    };
    // The scripts repeat the case name because each case's dialog is named after it and set_branch
    // needs that name. The variable "run" is filled in for each case once its id is known.
    const Case cases[] = {
        // The reset stack waits, not entered, for the next start.
        {"enter script resets", false, "set_branch(run, 'enter script resets', 'side')", "side", "none"},
        {"exit script resets", true, "set_branch(run, 'exit script resets', 'side')", "side", "none"},
        {"enter script chooses", false, "select_choice(run, 1)", "START", "other"},
        {"exit script chooses", true, "select_choice(run, 1)", "START", "other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogDialog* const dialog = MakeDialog(c.name);
        AddItem(*AddBranch(*dialog, "side"), "in side");
        // Added before "other", so the scripted item is choice 0 and select_choice(run, 1) starts
        // the second one.
        DialogItem* const scripted = AddItem(*dialog->GetStartBranch(), "scripted");
        (c.bExitScript ? scripted->mExitScript : scripted->mEnterScript) = String(c.script);
        AddExchange(*scripted);
        AddExchange(*AddItem(*dialog->GetStartBranch(), "other"));
        const int32_t id = Start(c.name);
        // Set before the choice is made, because an enter script may read it as soon as the item
        // begins.
        ASSERT_TRUE(Lua("run = " + std::to_string(id)));
        Choose(id, 0);
        // An enter script may already have replaced the item during the choice, in which case no
        // frame runs; an exit script acts only when the item finishes.
        for (int32_t frame = 0; frame < 10 && RunOf(id) && Playing(id) == "scripted"; ++frame)
            Frame();
        ASSERT_NE(RunOf(id), nullptr);
        // A reset must leave "side" on top with nothing playing. A choice made by the script must
        // leave "other" playing, not cut off when the scripted item completes its own step.
        EXPECT_EQ(TopName(id), c.top);
        EXPECT_EQ(Playing(id), c.playing);
        DialogManager::StopDialog(id);
        Frame();
    }
}

// Choices are asked of the active branch by index from 0; an index outside
// them, or a run without a branch, answers empty and selects nothing.
TEST_F(BranchInstances, ChoiceQueriesOutsideTheChoicesAnswerEmpty) {
    // One choice with all its data set, so that an empty answer below can only come from the index
    // or the missing branch.
    DialogDialog* const dialog = MakeDialog("ask");
    DialogItem* const boat = AddItem(*dialog->GetStartBranch(), "boat");
    boat->mUserData = Symbol("boat data");
    boat->mhTexture = Handle<K3Texture>(Symbol("boat.d3dtx"));
    AddExchange(*boat, "The boat?");
    // Run on its own, this item has no branch around it, so there is nothing to ask for choices.
    AddSoloItem("bark");
    const int32_t id = Start("ask");
    const int32_t solo = Start("bark");
    DialogInstance* const run = RunOf(id);
    // The single choice makes 0 the only valid index; the answers to it are checked first, to show
    // that the queries do return data.
    ASSERT_EQ(run->GetNumChoices(), 1);
    EXPECT_EQ(run->GetChoiceName(0), String("boat"));
    EXPECT_EQ(run->GetChoiceFirstLine(0), String("The boat?"));
    EXPECT_EQ(run->GetChoiceUserData(0), Symbol("boat data"));
    EXPECT_EQ(run->GetChoiceTexture(0).GetObjectName(), Symbol("boat.d3dtx"));
    struct Case {
        int32_t run;
        int32_t index;
    };
    // These are one before the first choice, one past the last, an index far beyond any list, and
    // a normally valid index asked of a run without a branch.
    const Case cases[] = {{id, -1}, {id, 1}, {id, 1 << 30}, {solo, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.run) + " " + std::to_string(c.index));
        DialogInstance* const asked = RunOf(c.run);
        ASSERT_NE(asked, nullptr);
        EXPECT_EQ(asked->GetChoiceName(c.index), String());
        EXPECT_EQ(asked->GetChoiceDisplayText(c.index), String());
        EXPECT_EQ(asked->GetChoiceFirstLine(c.index), String());
        EXPECT_TRUE(asked->GetChoiceTexture(c.index).IsEmpty());
        EXPECT_EQ(asked->GetChoiceUserData(c.index), Symbol());
        // Selecting must be ignored in the same way. The check looks at the branch's run even when
        // the solo run was asked, so a selection that reached the wrong run would show too.
        asked->SelectChoice(c.index);
        EXPECT_EQ(Playing(id), "none");
    }
    EXPECT_EQ(RunOf(solo)->GetNumChoices(), 0);
}

// The game named so takes its branches' first exit item, visible or not.
TEST_F(BranchInstances, TheNamedGameTakesTheFirstExitItem) {
    // The first two names differ only in case and must act alike; the third differs in its last
    // character and gets the usual choice by visibility.
    struct Case {
        const char* game;
        const char* playing;
    };
    const Case cases[] = {{"TARNWICK1", "hidden bye"}, {"tarnwick1", "hidden bye"}, {"Tarnwick2", "bye"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.game);
        // Set before the start, because a branch without choices picks its exit item while it is
        // being started.
        EngineProcess::SetGameName(c.game);
        const std::string name = std::string("leave ") + c.game;
        DialogDialog* const dialog = MakeDialog(name.c_str());
        // The hidden item has to come first: the named game takes it by position, while others
        // pass over it to the visible "bye".
        Hide(*AddExitItem(*dialog->GetStartBranch(), "hidden bye"));
        AddExchange(*AddExitItem(*dialog->GetStartBranch(), "bye"));
        const int32_t id = Start(name.c_str());
        EXPECT_EQ(Playing(id), c.playing);
        DialogManager::StopDialog(id);
        Frame();
    }
    // The name belongs to the process and not to the fixture, so it is replaced here to keep later
    // tests from running as the last game in the table. The loop uses only EXPECT, which does not
    // leave the test early.
    EngineProcess::SetGameName("");
}

// Background chores held by the run for its elements: an item's while it
// plays; a branch's across a jump only when the branch keeps it.
TEST_F(BranchInstances, BackgroundChoresFollowTheirItemsAndBranches) {
    // The two expected values are taken at two moments of one run: while "go" plays in the start
    // branch, and after its link has led to "side".
    struct Case {
        const char* name;
        bool bOnItem;   // else on the start branch
        bool bPersist;
        bool bPlaysWhileItemPlays, bPlaysAfterJump;
    };
    const Case cases[] = {
        {"an item's chore", true, false, true, false},
        {"a branch's chore let go at a jump", false, false, true, false},
        {"a branch's chore kept across jumps", false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Named after the case, since the run is asked about the chore by object name and each
        // case should find only its own.
        const Handle<Chore> chore = MakeChore((std::string(c.name) + ".chore").c_str(), 30.0f);
        DialogDialog* const dialog = MakeDialog(c.name);
        DialogBranch* const start = dialog->GetStartBranch();
        // Set in the item's case as well, where it is false, so the item's chore has nothing on
        // the branch to keep it going.
        start->mPersistBGChore = c.bPersist;
        DialogItem* const go = AddItem(*start, "go");
        AddExchange(*go)->mBranchLink = String("side");
        (c.bOnItem ? static_cast<DialogBase*>(go) : start)->mhBackgroundChore = chore;
        AddItem(*AddBranch(*dialog, "side"), "wait");
        const int32_t id = Start(c.name);
        Choose(id, 0);
        // No frame has run since the choice, so the chore must have started along with the item or
        // the branch.
        EXPECT_EQ(RunOf(id)->IsBGChorePlaying(chore.GetObjectName()), c.bPlaysWhileItemPlays);
        FramesUntilChoices(id);
        ASSERT_EQ(TopName(id), "side");
        // The start branch is still on the stack beneath "side" here, so being stacked is not
        // enough to keep its chore; only the persist flag is.
        EXPECT_EQ(RunOf(id)->IsBGChorePlaying(chore.GetObjectName()), c.bPlaysAfterJump);
        DialogManager::StopDialog(id);
        Frame();
    }
}

// A run from request to removal, heard by the dialog UI in order, with the
// chosen item's exchange shown as a timed text or played as a chore.
TEST_F(BranchInstances, AWholeRunIsHeardInOrder) {
    // Both forms of the exchange must give the same events in the same order, so a listener need
    // not know how a line is presented.
    for (const bool bChore : {false, true}) {
        SCOPED_TRACE(bChore ? "a chore" : "a timed text");
        const char* const name = bChore ? "with chore" : "with text";
        DialogDialog* const dialog = MakeDialog(name);
        DialogItem* const hello = AddItem(*dialog->GetStartBranch(), "hello");
        // Ends the branch after this item. It is the dialog's only branch, so the dialog ends too,
        // and there is no exit item to add events of its own.
        hello->mExitTrigger = 1;
        DialogExchange* const exchange = AddExchange(*hello);
        if (bChore)
            exchange->mhChore = MakeChore("hello.chore", 2.0f);
        // Taken before the run is requested, so that "dialog begin" is the first event in the list
        // compared below.
        TakeHeard();
        const int32_t id = DialogManager::RunDialog(mResource, String(name), String());
        Frame();
        ASSERT_EQ(Choices(id), "hello");
        Choose(id, 0);
        EXPECT_TRUE(RunToEnd(id));
        std::vector<std::string> expected;
        // The id is appended to each name, so an event sent for another run would fail the
        // comparison even in the right place.
        for (const char* event : {"dialog begin", "branch begin", "new choice", "item begin", "exchange begin",
                                  "exchange end", "item end", "branch end", "dialog end"})
            expected.push_back(std::string(event) + " " + std::to_string(id));
        EXPECT_EQ(TakeHeard(), expected);
        // The text shown for the exchange must be gone with the run; for the chore this checks
        // that no text is left over either.
        EXPECT_EQ(DialogUI::GetNumTimedTexts(), 0);
    }
}

} // namespace
