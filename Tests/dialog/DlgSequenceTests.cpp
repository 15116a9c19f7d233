// Sequence and parallel nodes in running dialogs. Each element heads a
// chain of probe nodes that record when they first run, so a test sees
// which element a visit played. Every visit is a run of its own through the
// dialog manager, whose dialog state set carries the sequence's state from
// run to run. Shuffled orders are checked against a table written by
// sequence_shuffle_orders.py from the generator's published recurrence.

#include "DlgManagerFixture.h"

#include "GameEngine/core/Random.h"
#include "GameEngine/dialog/DlgInstance.h"
#include "GameEngine/dialog/DlgNodeInstanceSequence.h"
#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/ScriptInternal.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace DialogTest {
namespace {

using Element = DlgNodeSequence::Element;

struct ElementSpec {
    const char* mpName;
    int32_t mRepeat = Element::eOne;
    int32_t mPlayPosition = Element::eUnspecified;
};

class DlgSequences : public DlgManagerFixture {
protected:
    // A probe named `name` that records `played` (its name by default) when
    // it first runs.
    ProbeNode* AddRecorder(const std::string& name, int32_t runningUpdates = 0, std::string played = "") {
        ProbeNode* const probe = AddProbe(name.c_str(), runningUpdates);
        const std::string text = played.empty() ? name : played;
        probe->mOnFirstUpdate = [this, text](ProbeNodeInstance&) { mPlayed.push_back(text); };
        return probe;
    }

    // A sequence named `name`; its elements' nodes are named after it.
    DlgNodeSequence* AddSequence(const std::string& name, int32_t playback, int32_t lifetime,
                                 std::initializer_list<ElementSpec> elements = {}) {
        auto node = std::make_unique<DlgNodeSequence>();
        node->mDlgObjID.mID = Symbol(name.c_str());
        node->mName = Symbol(name.c_str());
        node->mPlaybackMode = playback;
        node->mLifetimeMode = lifetime;
        DlgNodeSequence* const sequence = static_cast<DlgNodeSequence*>(mDialog->AddNode(std::move(node)));
        mSequenceNames[sequence] = name;
        for (const ElementSpec& spec : elements)
            AddElement(*sequence, spec);
        return sequence;
    }

    // An element heading a chain of one recorder of the element's name.
    Element* AddElement(DlgNodeSequence& sequence, const ElementSpec& spec) {
        const std::string name = mSequenceNames[&sequence] + "-" + spec.mpName;
        Element* const element = new Element();
        element->mDlgObjID.mID = Symbol(("elem-" + name).c_str());
        element->mName = element->mDlgObjID.mID;
        element->mParent.mDlgObjID = sequence.GetID();
        element->mRepeat = spec.mRepeat;
        element->mPlayPosition = spec.mPlayPosition;
        sequence.mElements.AddChild(element);
        LinkDlgChain(*element, {AddRecorder(name, 0, spec.mpName)});
        mDialog->RebuildChildOwnerIndex();
        return element;
    }

    // Runs the dialog from the node to its end; what it played ("-" for
    // nothing).
    std::string Visit(const DlgNode& node) {
        mPlayed.clear();
        const int32_t id = Run(node);
        for (int step = 0; step < 50 && mpManager->FindInstance(id); ++step)
            mpManager->Update();
        EXPECT_FALSE(mpManager->FindInstance(id)) << "the run did not end";
        return mPlayed.empty() ? "-" : Join(mPlayed);
    }
    std::string Visits(const DlgNode& node, int count) {
        std::vector<std::string> played;
        for (int i = 0; i < count; ++i)
            played.push_back(Visit(node));
        return Join(played);
    }

    // A fresh instance of the node reading the saved state (a plain walk
    // takes no use).
    Ptr<DlgNodeInstanceSequence> Inspect(DlgNodeSequence& node) {
        const Ptr<DlgNodeInstance> made = node.CreateInstance(NewContext(DlgContext::eRunModeWalk), Handle<Dlg>());
        return Ptr<DlgNodeInstanceSequence>(static_cast<DlgNodeInstanceSequence*>(made.Get()));
    }

    static std::string Join(const std::vector<std::string>& parts) {
        std::ostringstream out;
        for (size_t i = 0; i < parts.size(); ++i)
            out << (i ? " " : "") << parts[i];
        return out.str();
    }

    std::vector<std::string> mPlayed;
    std::map<const DlgNode*, std::string> mSequenceNames;
};

// Play orders of sequential sequences over successive visits.
TEST_F(DlgSequences, SequentialOrdersAcrossVisits) {
    using S = DlgNodeSequence;
    const struct {
        const char* mpName;
        int32_t mLifetime;
        std::vector<ElementSpec> mElements;
        int mVisits;
        const char* mpPlayed;
        bool bFinished;
    } cases[] = {
        {"first and last placed whatever the child order",
         S::eLooping,
         {{"e4", Element::eOne, Element::eLast}, {"e2"}, {"e1", Element::eOne, Element::eFirst}, {"e3"}},
         8,
         "e1 e2 e3 e4 e1 e2 e3 e4",
         false},
        {"an element repeated three times", S::eLooping, {{"a", Element::eThree}, {"b"}}, 6, "a a a b a a", false},
        {"a single run ends and hides the node", S::eSingleSequence, {{"a"}, {"b"}}, 4, "a b - -", true},
        {"the final element repeats",
         S::eSingleSequenceRepeatFinal,
         {{"a"}, {"b", Element::eTwo}, {"c"}},
         7,
         "a b b c c c c",
         false},
        {"an unlimited element holds the sequence",
         S::eLooping,
         {{"a", Element::eIndefinitely}, {"b"}},
         3,
         "a a a",
         false},
        {"repeats beyond the named counts play once",
         S::eLooping,
         {{"a", Element::eMaxPlusOne}, {"b", 0}},
         4,
         "a b a b",
         false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        DlgNodeSequence* const sequence =
            AddSequence("sequence" + std::to_string(index++), S::eSequential, c.mLifetime);
        for (const ElementSpec& spec : c.mElements)
            AddElement(*sequence, spec);
        EXPECT_EQ(Visits(*sequence, c.mVisits), c.mpPlayed);
        const Ptr<DlgNodeInstanceSequence> inspected = Inspect(*sequence);
        EXPECT_EQ(inspected->IsFinished(), c.bFinished);
        EXPECT_EQ(inspected->IsVisible(sequence, Ptr<DlgContext>(inspected.Get())), !c.bFinished);
    }
}

// An element hidden when its turn comes is passed over for the rest of the
// cycle and tried again in the next one.
TEST_F(DlgSequences, HiddenElementWaitsForTheNextCycle) {
    DlgNodeSequence* const sequence =
        AddSequence("sequence", DlgNodeSequence::eSequential, DlgNodeSequence::eLooping, {{"a"}, {"b"}, {"c"}});
    sequence->mElements.GetChild(1)->mVisCond.mScriptVisCond = "show_b";
    ASSERT_TRUE(ScriptTest::RunLua("show_b = false"));
    EXPECT_EQ(Visits(*sequence, 2), "a c");
    ASSERT_TRUE(ScriptTest::RunLua("show_b = true"));
    EXPECT_EQ(Visits(*sequence, 3), "a b c");
}

// A reset while the sequence plays starts a fresh order at the first
// element; the completed cycles stay, and a finished sequence stays finished.
TEST_F(DlgSequences, ResetRestartsTheOrderAndKeepsTheCycles) {
    DlgNodeSequence* const sequence =
        AddSequence("sequence", DlgNodeSequence::eSequential, DlgNodeSequence::eLooping, {{"a", Element::eTwo}, {"b"}});
    EXPECT_EQ(Visits(*sequence, 4), "a a b a");
    EXPECT_EQ(Inspect(*sequence)->GetCompleteCycles(), 1);

    // The element's chain waits one frame, so the reset finds the sequence
    // running.
    static_cast<ProbeNode*>(mDialog->FindNodeByName(Symbol("sequence-a")))->mRunningUpdates = 1;
    mPlayed.clear();
    const int32_t id = Run(*sequence);
    mpManager->Update();
    ASSERT_TRUE(mpManager->FindInstance(id));
    ASSERT_TRUE(ScriptTest::RunLua("DlgResetSequenceNodeElements(" + std::to_string(id) + ")"));
    for (int step = 0; step < 10 && mpManager->FindInstance(id); ++step)
        mpManager->Update();
    EXPECT_EQ(Join(mPlayed), "a");
    EXPECT_EQ(Inspect(*sequence)->GetCompleteCycles(), 1);
    EXPECT_EQ(Visits(*sequence, 3), "a a b") << "fresh uses from the first element";

    DlgNodeSequence* const single =
        AddSequence("single", DlgNodeSequence::eSequential, DlgNodeSequence::eSingleSequence, {{"s"}});
    EXPECT_EQ(Visits(*single, 2), "s -");
    const Ptr<DlgNodeInstanceSequence> finished = Inspect(*single);
    finished->ResetElements();
    EXPECT_TRUE(finished->IsFinished());
    EXPECT_EQ(Visit(*single), "-");
}

// The saved state carries a sequence from run to run; state that no longer
// fits the node gives way to a fresh order.
TEST_F(DlgSequences, SavedStateSurvivesRunsUntilTheNodeChanges) {
    using Change = std::function<void(DlgNodeSequence&)>;
    const auto elemData = [](DlgNodeSequence& node) {
        return DlgManager::GetDialogStateProps()->FindKeyValueAs<DCArray<DlgNodeInstanceSequence::ElemInstanceData>>(
            node.GetKey(DlgStatePropKeyOwner::eSlotElemData));
    };
    const struct {
        const char* mpName;
        Change mChange;
        const char* mpPlayed;
    } cases[] = {
        {"unchanged", [](DlgNodeSequence&) {}, "a a b"},
        {"an element added", [this](DlgNodeSequence& node) { AddElement(node, {"d"}); }, "a a a"},
        {"an element replaced",
         [this](DlgNodeSequence& node) {
             node.mElements.GetChild(2)->mDlgObjID.mID = Symbol("replacement");
             mDialog->RebuildChildOwnerIndex();
         },
         "a a a"},
        {"fewer repeats than the uses saved",
         [](DlgNodeSequence& node) {
             static_cast<Element*>(node.mElements.GetChild(0))->mRepeat = Element::eOne;
         },
         "a b c"},
        {"an element saved twice",
         [elemData](DlgNodeSequence& node) {
             auto* const data = elemData(node);
             ASSERT_NE(data, nullptr);
             (*data)[0] = (*data)[1];
         },
         "a a a"},
        {"the saved keys removed",
         [](DlgNodeSequence& node) { node.RemoveKeysFrom(*DlgManager::GetDialogStateProps()); },
         "a a a"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        DlgNodeSequence* const sequence =
            AddSequence("sequence" + std::to_string(index++), DlgNodeSequence::eSequential, DlgNodeSequence::eLooping,
                        {{"a", Element::eThree}, {"b"}, {"c"}});
        EXPECT_EQ(Visit(*sequence), "a");
        c.mChange(*sequence);
        EXPECT_EQ(Visits(*sequence, 3), c.mpPlayed);
    }
}

// Shuffled cycles follow the engine's generator exactly as the independent
// table has them, and no cycle starts its middle part with the element that
// ended the previous one.
TEST_F(DlgSequences, ShuffledCyclesMatchTheGenerator) {
    const struct {
        uint32_t mSeed;
        int mMiddle;
        int mCycles;
        const char* mpOrder;
    } rows[] = {
#include "DlgSequenceShuffleOrders.inc"
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("seed " + std::to_string(row.mSeed));
        DlgNodeSequence* const sequence =
            AddSequence("shuffle" + std::to_string(row.mSeed), DlgNodeSequence::eShuffle, DlgNodeSequence::eLooping,
                        {{"last", Element::eOne, Element::eLast}, {"first", Element::eOne, Element::eFirst}});
        std::vector<std::string> names;
        for (int i = 1; i <= row.mMiddle; ++i)
            names.push_back("m" + std::to_string(i));
        for (const std::string& name : names)
            AddElement(*sequence, {name.c_str()});
        ScriptInternal::GetRandom().Seed(row.mSeed, 0, 0, 0);
        EXPECT_EQ(Visits(*sequence, row.mCycles * (row.mMiddle + 2)), row.mpOrder);
    }
}

class DlgParallels : public DlgSequences {
protected:
    DlgNodeParallel* AddParallel(const char* name) {
        auto node = std::make_unique<DlgNodeParallel>();
        node->mDlgObjID.mID = Symbol(name);
        node->mName = Symbol(name);
        return static_cast<DlgNodeParallel*>(mDialog->AddNode(std::move(node)));
    }
    DlgNodeParallel::PElement* AddPElement(DlgNodeParallel& parallel, const char* name,
                                           std::initializer_list<DlgNode*> chain) {
        auto* const element = new DlgNodeParallel::PElement();
        element->mDlgObjID.mID = Symbol(name);
        element->mName = Symbol(name);
        element->mParent.mDlgObjID = parallel.GetID();
        parallel.mPElements.AddChild(element);
        LinkDlgChain(*element, chain);
        mDialog->RebuildChildOwnerIndex();
        return element;
    }
};

// Every visible element's chain starts in the first step; the node holds the
// dialog until the longest chain has ended, and a stop ends them all.
TEST_F(DlgParallels, RunsUntilTheLongestChainEnds) {
    DlgNodeParallel* const parallel = AddParallel("parallel");
    ProbeNode* const quick = AddRecorder("quick");
    ProbeNode* const longLast = AddRecorder("long2", 2);
    ProbeNode* const middle = AddRecorder("middle", 1);
    ProbeNode* const hidden = AddRecorder("hidden");
    AddPElement(*parallel, "quick", {quick});
    AddPElement(*parallel, "long", {AddRecorder("long1", 1), longLast});
    AddPElement(*parallel, "middle", {middle});
    AddPElement(*parallel, "hidden", {hidden})->mVisCond.mScriptVisCond = "false";
    ProbeNode* const after = AddProbe("after");
    parallel->mNext.mDlgObjID = after->GetID();
    after->mPrev.mDlgObjID = parallel->GetID();
    // What the chains had done when the dialog went on.
    std::vector<int32_t> updatesWhenDone;
    after->mOnFirstUpdate = [&](ProbeNodeInstance&) {
        updatesWhenDone = {quick->mUpdates, longLast->mUpdates, middle->mUpdates, hidden->mUpdates};
    };

    const int32_t id = Run(*parallel);
    mpManager->Update();
    EXPECT_EQ(Join(mPlayed), "quick long1 middle") << "every visible chain starts in the first step";
    for (int step = 0; step < 20 && mpManager->FindInstance(id); ++step)
        mpManager->Update();
    // The last node of the longest chain answers twice "running", then ends.
    const std::vector<int32_t> expected = {1, 3, 2, 0};
    EXPECT_EQ(updatesWhenDone, expected);

    // Stopped while its chains wait: none is stepped again.
    ProbeNode* const forever = AddRecorder("forever", ProbeNode::kForever);
    DlgNodeParallel* const second = AddParallel("parallel2");
    AddPElement(*second, "waits", {forever});
    const int32_t waiting = Run(*second);
    mpManager->Update();
    mpManager->Update();
    const int32_t updates = forever->mUpdates;
    EXPECT_GT(updates, 0);
    mpManager->StopInstance(waiting, true, false);
    mpManager->Update();
    EXPECT_EQ(forever->mUpdates, updates);
    EXPECT_FALSE(mpManager->FindInstance(waiting));
}

// A downstream condition of a sequence looks along the element it would
// play next; one of a parallel along every element's chain.
TEST_F(DlgParallels, DownstreamTestsLookAlongTheElementChains) {
    const auto addNode = [this](auto made, const char* name) {
        made->mDlgObjID.mID = Symbol(name);
        made->mName = Symbol(name);
        return mDialog->AddNode(std::move(made));
    };
    const auto addNotes = [&](const char* name) { return addNode(std::make_unique<DlgNodeNotes>(), name); };
    const auto addMarker = [&](const char* name) { return addNode(std::make_unique<DlgNodeMarker>(), name); };
    const uint32_t notesAhead = 1u << (DlgNode::eTypeNotes - 1);

    DlgNodeSequence* const sequence = AddSequence("sequence", DlgNodeSequence::eSequential, DlgNodeSequence::eLooping);
    const auto chainElement = [&](const char* name, DlgNode* first) {
        Element* const element = new Element();
        element->mDlgObjID.mID = Symbol(name);
        element->mParent.mDlgObjID = sequence->GetID();
        sequence->mElements.AddChild(element);
        LinkDlgChain(*element, {first});
        mDialog->RebuildChildOwnerIndex();
    };
    chainElement("to-notes", addNotes("notes-a"));
    chainElement("to-marker", addMarker("marker-b"));
    sequence->mVisCond.mDownstreamVisCond.mNodeTypeFlags.mFlags = notesAhead;
    const auto sequenceVisible = [&] {
        const Ptr<DlgNodeInstanceSequence> inspected = Inspect(*sequence);
        return inspected->IsVisible(sequence, Ptr<DlgContext>(inspected.Get()));
    };
    EXPECT_TRUE(sequenceVisible()) << "the first element leads to notes";
    EXPECT_EQ(Visit(*sequence), "-");
    EXPECT_FALSE(sequenceVisible()) << "the second element leads to a marker only";

    DlgNodeParallel* const parallel = AddParallel("parallel");
    AddPElement(*parallel, "marker-chain", {addMarker("marker-p")});
    AddPElement(*parallel, "notes-chain", {addMarker("marker-q"), addNotes("notes-q")});
    const struct {
        uint32_t mFlags;
        bool bVisible;
    } cases[] = {{notesAhead, true}, {1u << (DlgNode::eTypeExchange - 1), false}};
    for (const auto& c : cases) {
        parallel->mVisCond.mDownstreamVisCond.mNodeTypeFlags.mFlags = c.mFlags;
        const Ptr<DlgNodeInstance> inspected =
            parallel->CreateInstance(NewContext(DlgContext::eRunModeWalk), Handle<Dlg>());
        EXPECT_EQ(inspected->IsVisible(parallel, Ptr<DlgContext>(inspected.Get())), c.bVisible) << c.mFlags;
    }
}

} // namespace
} // namespace DialogTest
