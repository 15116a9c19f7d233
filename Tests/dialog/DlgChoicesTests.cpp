// Choices nodes in running dialogs: which choices a node offers, how the
// dialog manager's per-frame pass takes them (jump requests framed by the
// pre- and post-choice chains), how choices wait for a script's selection,
// and that each execution keeps its own choices. Chains are built of real
// marker, notes and text nodes, with probe nodes that record the order in
// which chains run; the script side is in lua/choices.lua.

#include "DlgManagerFixture.h"

#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/PerformanceTimer.h"
#include "GameEngine/dialog/DlgCondition.h"
#include "GameEngine/dialog/DlgInstance.h"
#include "GameEngine/dialog/DlgLine.h"
#include "GameEngine/dialog/DlgNodeInstanceChoices.h"
#include "GameEngine/dialog/DlgRequestQueue.h"
#include "GameEngine/language/LanguageDB.h"

#include <gtest/gtest.h>

#include <cmath>
#include <list>
#include <span>
#include <string>
#include <vector>

namespace DialogTest {
namespace {

int64_t gTicks = 0;
int64_t SteppedTicks() { return gTicks; }
// Rounds to whole ticks rather than truncating. If a tick lasted 100 ns, one second would add
// 10,000,000.
void PassSeconds(double seconds) { gTicks += std::llround(seconds / GetSecondsPerCounterTick()); }

class DlgChoices : public DlgManagerFixture {
protected:
    // The dialog takes ownership, so the returned pointer is only borrowed. ID and name are built
    // from the same string, which lets ID(name) and FindNodeByName both reach the node; names
    // therefore have to differ within one test.
    template <class Kind>
    Kind* AddKind(const char* name) {
        auto made = std::make_unique<Kind>();
        made->mDlgObjID.mID = Symbol(name);
        made->mName = Symbol(name);
        return static_cast<Kind*>(mDialog->AddNode(std::move(made)));
    }

    // A probe that records its name when it runs, followed by a marker so
    // that its chain leads somewhere.
    std::vector<DlgNode*> Recorded(const std::string& name) {
        // The probe is given the characters of the string stored in mNames, not those of the
        // parameter, which may be a temporary of the caller.
        ProbeNode* const probe = AddProbe(mNames.emplace_back(name).c_str());
        // The name is captured by value because the callback runs during a later Update, long
        // after this function has returned.
        probe->mOnFirstUpdate = [this, name](ProbeNodeInstance&) { mOrder.push_back(name); };
        return {probe, AddKind<DlgNodeMarker>((name + " end").c_str())};
    }

    // Serves choices as well as pre- and post-choice children, since all of them are children in a
    // set that carry a chain. The chain may be empty, which leaves a child that leads nowhere.
    template <class Child>
    Child* AddFrameChild(DlgChildSet& set, DlgNodeChoices& owner, const char* name,
                         const std::vector<DlgNode*>& chain) {
        Child* const child = new Child();
        child->mDlgObjID.mID = Symbol(name);
        child->mName = Symbol(name);
        // The child records its owner by ID, not by pointer, so the owner must already have its
        // final ID; AddKind sets that before the node is handed out.
        child->mParent.mDlgObjID = owner.GetID();
        set.AddChild(child);
        LinkDlgChain(*child, std::span<DlgNode* const>(chain));
        // Rebuilt after every added child, so a test can add children in any number and start the
        // dialog without a closing step.
        mDialog->RebuildChildOwnerIndex();
        return child;
    }

    // Returns the choice so that the caller can still attach conditions, visibility or properties.
    // The order of the calls is the order in which the tests expect the choices to be listed.
    DlgChoice* Offer(DlgNodeChoices& owner, const char* name, const std::vector<DlgNode*>& chain) {
        return AddFrameChild<DlgChoice>(owner.mChoices, owner, name, chain);
    }

    // A choices node followed by a probe that never completes, so that the
    // dialog keeps running (and its choices stay on offer).
    DlgNodeChoices* AddChoicesNode(const char* name) {
        DlgNodeChoices* const node = AddKind<DlgNodeChoices>(name);
        Chain({node, AddProbe((std::string(name) + " wait").c_str(), ProbeNode::kForever)});
        return node;
    }

    // Makes a condition that stays unmet until its input is selected, so a choice carrying it
    // remains on offer across frames. It is created through its meta class description and goes
    // straight to AddCondition.
    static DlgConditionInput* NewInput() {
        return static_cast<DlgConditionInput*>(GetMetaClassDescription<DlgConditionInput>()->New());
    }

    // Lists the IDs of the choices an execution has on offer, in order. An execution that no
    // longer exists gives an empty list, just as one without choices does, so tests that need the
    // difference also ask FindInstance.
    std::vector<DlgObjID> Offered(int32_t id) const {
        std::vector<DlgObjID> ids;
        DlgChoiceArray choices;
        if (const Ptr<DlgInstance> instance = mpManager->FindInstance(id))
            DlgCollectActiveChoiceInstances(*instance, choices);
        for (const Ptr<DlgChoiceInstance>& choice : choices)
            ids.push_back(choice->mChoiceID);
        return ids;
    }

    static DlgObjID ID(const char* name) { return DlgObjID(Symbol(name)); }

    // Names of the recorded chains in the order they began to run.
    std::vector<std::string> mOrder;
    // A list and not a vector, because growing a vector would move the strings and could leave
    // pointers from c_str() dangling.
    std::list<std::string> mNames;
};

// Five choices, two of which qualify. "hidden" fails its visibility condition, "talk only" has
// just a text and a notes node ahead, and "empty" has no chain. "last" counts because the search
// goes past its notes node to the marker.
TEST_F(DlgChoices, OffersOnlyVisibleChoicesThatLeadToAnActingNode) {
    DlgNodeChoices* const node = AddChoicesNode("menu");
    Offer(*node, "plain", {AddKind<DlgNodeMarker>("plain end")});
    DlgChoice* const hidden = Offer(*node, "hidden", {AddKind<DlgNodeMarker>("hidden end")});
    hidden->mVisCond.mScriptVisCond = "false";
    Offer(*node, "talk only", {AddKind<DlgNodeText>("a text"), AddKind<DlgNodeNotes>("a note")});
    Offer(*node, "last", {AddKind<DlgNodeNotes>("passing note"), AddKind<DlgNodeMarker>("last end")});
    Offer(*node, "empty", {});

    const int32_t id = Run(*node);
    // One Update reaches the node and puts its choices on offer without taking them; that would
    // happen in the next one.
    mpManager->Update();
    EXPECT_EQ(Offered(id), (std::vector<DlgObjID>{ID("plain"), ID("last")}));
    const Ptr<DlgInstance> instance = mpManager->FindInstance(id);
    ASSERT_TRUE(instance);
    ASSERT_TRUE(instance->FindChoiceLists());
    // The lists are keyed by choices node, so two offered choices still make a single entry.
    EXPECT_EQ(instance->FindChoiceLists()->mActive.size(), 1u);
    EXPECT_EQ(instance->FindChoiceLists()->mActive.count(node->GetID()), 1u);
}

// Calls the pass directly instead of through Update, so that the jump requests can be examined in
// the queue before anything serves them.
TEST_F(DlgChoices, ChoicesWithoutConditionsAreAllTakenInOnePass) {
    DlgNodeChoices* const node = AddChoicesNode("menu");
    Offer(*node, "first", Recorded("first chain"));
    Offer(*node, "second", Recorded("second chain"));
    const int32_t id = Run(*node);
    mpManager->Update();
    const Ptr<DlgInstance> instance = mpManager->FindInstance(id);
    ASSERT_TRUE(instance);

    DlgProcessChoices(instance);
    DlgRequestQueue* const queue = instance->FindRequestQueue();
    ASSERT_TRUE(queue);
    ASSERT_EQ(queue->GetCount(), 2);
    DlgRequest* const front = queue->Front();
    EXPECT_EQ(front->mKind, DlgRequest::eJumpToNode);
    EXPECT_EQ(front->mPriority, DlgRequest::ePriorityJump);
    DlgObjID target;
    EXPECT_TRUE(front->mPayload.GetKeyValue(DlgInstance::kKeyJumpToNodeID, target));
    // The jump goes to the first node of the choice's chain, here the probe, and not to the choice
    // itself.
    EXPECT_EQ(target, ID("first chain"));
    // Without a pre- or post-choice there is nothing to run after the jump, so the payload has no
    // pending nodes at all.
    EXPECT_FALSE(front->mPayload.FindKeyValueAs<DCArray<DlgObjIDAndDlg>>(DlgInstance::kKeyPendingNodesPostJump));
    queue->PopFront();
    EXPECT_TRUE(queue->Front()->mPayload.GetKeyValue(DlgInstance::kKeyJumpToNodeID, target));
    EXPECT_EQ(target, ID("second chain"));
    // The offer is withdrawn as soon as the requests are queued, before any jump has run.
    // Otherwise a second pass could take the same choices again.
    EXPECT_TRUE(Offered(id).empty());
    EXPECT_TRUE(instance->FindChoiceLists()->mActive.empty());
}

// Each row builds its own menu in the shared dialog and checks the recorded order. A hidden pre-
// or post-choice must drop out without holding up the rest, so "hidden frame" ends up like "choice
// alone".
TEST_F(DlgChoices, TakenChoiceRunsThePreChoiceTheChoiceAndThePostChoiceInOrder) {
    struct Case {
        const char* mpName;
        bool mbPre, mbPreHidden, mbPost, mbPostHidden;
        std::vector<std::string> mExpected;
    };
    const Case cases[] = {
        {"choice alone", false, false, false, false, {"choice"}},
        {"framed", true, false, true, false, {"pre", "choice", "post"}},
        {"pre only", true, false, false, false, {"pre", "choice"}},
        {"post only", false, false, true, false, {"choice", "post"}},
        {"hidden frame", true, true, true, true, {"choice"}},
    };
    int32_t round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        mOrder.clear();
        // All rounds add to the same dialog, so the number keeps names and IDs apart: "1 menu", "2
        // menu" and so on.
        const std::string prefix = std::to_string(++round) + " ";
        DlgNodeChoices* const node = AddChoicesNode((prefix + "menu").c_str());
        DlgChoice* const choice = Offer(*node, (prefix + "choice").c_str(), Recorded(prefix + "choice"));
        choice->AddCondition(NewInput());
        if (c.mbPre)
            AddFrameChild<DlgChoicesChildPre>(node->mPreChoice, *node, (prefix + "pre").c_str(), Recorded(prefix + "pre"))
                ->mVisCond.mScriptVisCond = c.mbPreHidden ? "false" : "";
        if (c.mbPost)
            AddFrameChild<DlgChoicesChildPost>(node->mPostChoice, *node, (prefix + "post").c_str(),
                                               Recorded(prefix + "post"))
                ->mVisCond.mScriptVisCond = c.mbPostHidden ? "false" : "";
        const int32_t id = Run(*node);
        mpManager->Update();
        // The first Update makes the offer and the second gives the pass a chance to take it.
        // Nothing may be recorded yet, as the input is still unselected.
        mpManager->Update();
        EXPECT_TRUE(mOrder.empty()) << "taken before it was selected";
        ASSERT_EQ(Offered(id).size(), 1u);

        DlgChoiceArray offered;
        DlgCollectActiveChoiceInstances(*mpManager->FindInstance(id), offered);
        int32_t input = -1;
        // Selection works on the ID of the running condition, which exists only once the choice is
        // on offer, so it has to be read from the choice instance.
        ASSERT_TRUE(offered.front()->GetInputConditionID(input));
        DlgConditionInstanceInput::SetInputSelected(input, true);
        // Drops the test's references so that they don't keep the choice alive while it is being
        // taken.
        offered.clear();
        // More frames than the longest row needs, since the pre-choice, choice and post-choice
        // chains may each start in a later frame than the one before.
        for (int frame = 0; frame < 8; ++frame)
            mpManager->Update();
        std::vector<std::string> expected;
        for (const std::string& name : c.mExpected)
            expected.push_back(prefix + name);
        EXPECT_EQ(mOrder, expected);
        EXPECT_TRUE(Offered(id).empty());
        // The wait probe never completes, so the dialog would otherwise keep running into the next
        // round.
        mpManager->StopInstance(id, true, false);
    }
}

TEST_F(DlgChoices, ReachingTheNodeAgainReplacesItsChoices) {
    DlgNodeChoices* const node = AddChoicesNode("menu");
    DlgChoice* const choice = Offer(*node, "ask", {AddKind<DlgNodeMarker>("ask end")});
    choice->AddCondition(NewInput());
    const int32_t id = Run(*node);
    mpManager->Update();
    const Ptr<DlgInstance> instance = mpManager->FindInstance(id);
    ASSERT_TRUE(instance);
    DlgChoiceArray first;
    DlgCollectActiveChoiceInstances(*instance, first);
    ASSERT_EQ(first.size(), 1u);
    // Counts the reference in first along with the one in the active list. Only the latter should
    // go when the node is reached again.
    const int32_t before = first.front()->GetRefCount();

    // Runs the node a second time in the same execution by hand, with no jump needed to get back
    // to it.
    const Ptr<DlgNodeInstance> again = node->CreateInstance(Ptr<DlgContext>(instance), Handle<Dlg>());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Update(), DlgNodeInstance::eStateFinished);
    DlgChoiceArray second;
    DlgCollectActiveChoiceInstances(*instance, second);
    ASSERT_EQ(second.size(), 1u);
    // Comparing addresses is sound because first still holds the earlier choice, so its memory
    // can't have been reused for the new one.
    EXPECT_NE(second.front().Get(), first.front().Get());
    EXPECT_EQ(first.front()->GetRefCount(), before - 1) << "the earlier choice is still listed";
}

// Two dialogs offering choices at once: each pass, stop and pause touches
// its own execution's choices only.
TEST_F(DlgChoices, EachExecutionKeepsItsOwnChoices) {
    DlgNodeChoices* const left = AddChoicesNode("left menu");
    Offer(*left, "left ask", {AddKind<DlgNodeMarker>("left end")})->AddCondition(NewInput());
    DlgNodeChoices* const right = AddChoicesNode("right menu");
    Offer(*right, "right go", Recorded("right chain"));
    Offer(*right, "right ask", {AddKind<DlgNodeMarker>("right ask end")})->AddCondition(NewInput());
    const int32_t leftID = Run(*left);
    const int32_t rightID = Run(*right);
    mpManager->Update();
    EXPECT_EQ(Offered(leftID), (std::vector<DlgObjID>{ID("left ask")}));
    // A choice whose condition is unmet is offered too; conditions decide when it is taken, not
    // whether it is listed.
    EXPECT_EQ(Offered(rightID), (std::vector<DlgObjID>{ID("right go"), ID("right ask")}));

    // The right dialog's ready choice is taken into its own queue only.
    mpManager->Update();
    EXPECT_EQ(mOrder, std::vector<std::string>{"right chain"});
    EXPECT_EQ(Offered(leftID), (std::vector<DlgObjID>{ID("left ask")}));
    // Taking "right go" withdraws the node's whole offer, including "right ask", which was never
    // selected.
    EXPECT_TRUE(Offered(rightID).empty());

    // Ending one leaves the other's.
    const DlgNodeChoices* const again = right;
    const int32_t thirdID = Run(*again);
    mpManager->Update();
    ASSERT_EQ(Offered(thirdID).size(), 2u);
    mpManager->StopInstance(leftID, true, false);
    // No Update has run since the third execution made its offer, so its ready choice can't have
    // been taken and both must still be there.
    EXPECT_EQ(Offered(thirdID).size(), 2u);
    EXPECT_FALSE(mpManager->FindInstance(leftID));
}

// Pausing one dialog stands its choices' clocks still and leaves the other's
// running; resuming counts on from where it stood.
TEST_F(DlgChoices, PauseStopsTheTimersOfThatDialogsChoicesOnly) {
    // Installed before any dialog starts, so that the conditions measure all their time on the
    // stepped counter.
    PerformanceTimer::SetCounterSource(&SteppedTicks);
    auto timed = [this](const char* name) {
        DlgNodeChoices* const node = AddChoicesNode(name);
        auto* const time = static_cast<DlgConditionTime*>(GetMetaClassDescription<DlgConditionTime>()->New());
        time->mSeconds = 10.0f;
        Offer(*node, (std::string(name) + " wait").c_str(), Recorded(std::string(name) + " chain"))
            ->AddCondition(time);
        return Run(*node);
    };
    const int32_t paused = timed("paused");
    const int32_t running = timed("running");
    mpManager->Update();
    // Reads the seconds left from the single choice on offer. It uses EXPECT because ASSERT can't
    // be used in a lambda that returns a value, and the size check comes first so that front() is
    // never called on an empty array.
    auto remaining = [this](int32_t id) {
        DlgChoiceArray choices;
        DlgCollectActiveChoiceInstances(*mpManager->FindInstance(id), choices);
        int32_t timeID = 0;
        float left = 0.0f, total = 0.0f;
        EXPECT_TRUE(choices.size() == 1u && choices.front()->GetTimeCondition(timeID, left, total));
        return left;
    };
    mpManager->PauseInstance(paused);
    for (int frame = 0; frame < 4; ++frame) {
        PassSeconds(1.0);
        mpManager->Update();
    }
    EXPECT_NEAR(remaining(paused), 10.0f, 0.01f);
    // Four steps of one second take the running clock from 10 to 6, while the paused one still has
    // its full 10.
    EXPECT_NEAR(remaining(running), 6.0f, 0.01f);
    mpManager->ResumeInstance(paused);
    // Seven more seconds bring the running dialog to 11, past its limit of 10, so its chain runs.
    // The resumed one has used only these seven and has 3 left.
    for (int frame = 0; frame < 7; ++frame) {
        PassSeconds(1.0);
        mpManager->Update();
    }
    EXPECT_EQ(mOrder, std::vector<std::string>{"running chain"});
    EXPECT_NEAR(remaining(paused), 3.0f, 0.01f);
    // Put back last, since remaining() still reads the stepped clock. Left in place, it would
    // stand still for later tests.
    PerformanceTimer::SetCounterSource(nullptr);
}

// A kind-22 callback that stops its dialog in the middle of the pass: the
// pass goes on over its own copy of the choices.
TEST_F(DlgChoices, ChoiceCallbackThatStopsTheDialogIsSafe) {
    DlgNodeChoices* const node = AddChoicesNode("menu");
    Offer(*node, "one", {AddKind<DlgNodeMarker>("one end")});
    Offer(*node, "two", {AddKind<DlgNodeMarker>("two end")});
    const int32_t id = Run(*node);
    mpManager->Update();
    ASSERT_TRUE(ScriptTest::RunLua("taken = 0\nfunction on_choice_taken() taken = taken + 1; DlgStop(" +
                                   std::to_string(id) + ", false) end"));
    SetDlgNodeBeginCallback(eDlgCallbackChoicesChild, "on_choice_taken");
    // This reference keeps the instance alive after the callback has ended the dialog, so that its
    // choice lists can still be inspected.
    Ptr<DlgInstance> instance = mpManager->FindInstance(id);
    ASSERT_TRUE(instance);
    DlgProcessChoices(instance);
    EXPECT_FALSE(mpManager->FindInstance(id));
    EXPECT_TRUE(instance->FindChoiceLists()->mActive.empty());
    // The first call already stops the dialog, so a count of 2 shows that the second choice was
    // still processed.
    EXPECT_TRUE(ScriptTest::RunLua("expect_eq(taken, 2, 'both choices were taken')"));
    instance = nullptr;
}

// A choice's text is the first line entry of the first exchange its chain
// reaches; notes and a chain without an exchange give the empty text.
TEST_F(DlgChoices, ChoiceTextIsTheFirstLineOfTheFirstExchangeAhead) {
    // The test keeps ownership, so the database has to outlive the GetChoiceText calls below.
    auto database = std::make_unique<LanguageDB>();
    database->AddLanguageRes(12).MakeResolved().mText = "Mind the rocks.";
    database->AddLanguageRes(13).MakeResolved().mText = "Second line.";
    database->Register();
    using Entry = DlgNodeExchange::Entry;
    DlgNodeChoices* const node = AddChoicesNode("menu");

    DlgNodeExchange* const spoken = AddKind<DlgNodeExchange>("spoken");
    spoken->mEntries.PushBack(Entry{7, Entry::eNote});
    // Entries refer to a line by the unique ID its collection gave it, not by the language
    // resource number 12. The note ahead of it must be skipped to arrive at "Mind the rocks."
    spoken->mEntries.PushBack(Entry{spoken->GetLineCollection()->AddLine(12)->miUniqueID, Entry::eLine});
    spoken->mEntries.PushBack(Entry{spoken->GetLineCollection()->AddLine(13)->miUniqueID, Entry::eLine});
    DlgNodeExchange* const later = AddKind<DlgNodeExchange>("later");
    later->mEntries.PushBack(Entry{later->GetLineCollection()->AddLine(13)->miUniqueID, Entry::eLine});
    DlgNodeExchange* const notes = AddKind<DlgNodeExchange>("notes only");
    notes->mEntries.PushBack(Entry{1, Entry::eNote});

    // The marker is passed over and the search ends at the first exchange, so the "Second line."
    // in "later" must not show up.
    Offer(*node, "speaks", {AddKind<DlgNodeMarker>("before"), spoken, later});
    Offer(*node, "notes", {notes, AddKind<DlgNodeExchange>("unreached")});
    Offer(*node, "silent", {AddKind<DlgNodeMarker>("silent end")});
    const int32_t id = Run(*node);
    mpManager->Update();
    DlgChoiceArray offered;
    DlgCollectActiveChoiceInstances(*mpManager->FindInstance(id), offered);
    std::vector<std::string> texts;
    for (const Ptr<DlgChoiceInstance>& choice : offered)
        texts.push_back(choice->GetChoiceText().c_str());
    EXPECT_EQ(texts, (std::vector<std::string>{"Mind the rocks.", "", ""}));
}

// The script side: DlgGetChoices, DlgSelectChoice and the choices-available
// callback.
TEST_F(DlgChoices, ScriptFunctions) {
    // Only the dialog is built here. No execution is started on this side; that is left to the
    // script, which finds the nodes by the names given here.
    DlgNodeChoices* const node = AddChoicesNode("menu");
    DlgChoice* const ask = Offer(*node, "ask", Recorded("ask chain"));
    ask->AddCondition(NewInput());
    // Presentation: the choice's own text; its chain's icon.
    ask->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps)
        ->SetKeyValue(Symbol("Choice Display Text"), String("Ask about the rocks"));
    ask->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps)->SetKeyValue(Symbol("Unshown"), int32_t(4));
    // Finds the marker that Recorded puts after the probe, so this depends on its " end" suffix.
    mDialog->FindNodeByName(Symbol("ask chain end"))
        ->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps)
        ->SetKeyValue(Symbol("Choice Icon"), String("rocks.d3dtx"));
    Offer(*node, "other", {AddKind<DlgNodeMarker>("other end")})->AddCondition(NewInput());
    DlgConditionTime* const time = static_cast<DlgConditionTime*>(GetMetaClassDescription<DlgConditionTime>()->New());
    time->mSeconds = 5.0f;
    Offer(*node, "timed", {AddKind<DlgNodeMarker>("timed end")})->AddCondition(time);
    // Offered without waiting for input: no callback of its own.
    DlgNodeChoices* const quiet = AddChoicesNode("quiet");
    Offer(*quiet, "plain", {AddKind<DlgNodeMarker>("plain end")});
    EXPECT_TRUE(ScriptTest::RunLuaFile("choices.lua"));
    // Only the chain of "ask" has a recording probe, so this shows that it ran exactly once but
    // says nothing about the other choices.
    EXPECT_EQ(mOrder, std::vector<std::string>{"ask chain"});
}

}  // namespace
}  // namespace DialogTest
