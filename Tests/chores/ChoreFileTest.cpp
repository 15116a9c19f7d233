// Chore files written by fixtures/make_chores.py from the stored layout:
// read, written back, refused when hostile; and the chore's editing
// operations.

#include "../metastream/MetaStreamJSONTestSupport.h"
#include "../metastream/MetaStreamTestSupport.h"
#include "../support/ConsoleCapture.h"
#include "../support/HandleRegistryFixture.h"

#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/scene/GameLogic.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using MetaStreamTest::Bytes;

// Reads chore files from a temporary folder, checks the objects they give, and compares what is
// written back byte for byte; the editing tests further down build their chores in memory instead.
// The folder and the flag saying whether the script succeeded are shared by the whole suite and
// set once, before the first test's SetUp. Each test has its own console capture, which supplies
// the reader's messages for failures and for the hostile cases.
class ChoreFile : public HandleRegistryFixture {
protected:
    // Runs the script once for the suite. The quotes keep paths with spaces whole, and
    // CHORE_FIXTURES must be a string literal because it is joined to its neighbours at compile
    // time. A failed run is only recorded here; SetUp turns it into a failure of each test.
    static void SetUpTestSuite() {
        sFolder = testing::TempDir() + "chore_files";
        const std::string command =
            "python3 '" CHORE_FIXTURES "/make_chores.py' '" + sFolder + "'";
        sMade = std::system(command.c_str()) == 0;
    }
    void SetUp() override {
        HandleRegistryFixture::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against
        // absent files; TearDown still runs.
        ASSERT_TRUE(sMade);
    }
    void TearDown() override {
        // Game logic goes first, while the registry fixture underneath is still set up.
        GameLogic::Shutdown();
        HandleRegistryFixture::TearDown();
    }

    // Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty result
    // rather than an error, which is why tests assert that the bytes are not empty before reading
    // them.
    static Bytes Load(const std::string& name) {
        std::ifstream in(sFolder + "/" + name + ".chore", std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static std::string sFolder;
    static bool sMade;
    ConsoleCapture console;
};

std::string ChoreFile::sFolder;
bool ChoreFile::sMade = false;

TEST_F(ChoreFile, ReadsTheLayoutAndWritesItBackAtVersionTwo) {
    const Bytes stored = Load("harbour");
    ASSERT_FALSE(stored.empty());
    Bytes written;
    {
        // This chore must be gone before the re-read below: its cut holds a registered name, and a
        // copy read while that name is taken gets a cut under a generated one.
        Chore chore;
        ASSERT_EQ(MetaStreamTest::ReadObject(stored, chore), eMetaOp_Succeed) << console.Text();
        EXPECT_EQ(std::string(chore.mName.c_str()), "harbour");
        EXPECT_EQ(chore.mFlags.mFlags, Chore::kFlag_BackgroundLoop | Chore::eFlag_EndPause);
        EXPECT_EQ(chore.mRenderDelay, 2);
        ASSERT_EQ(chore.GetNumResources(), 3);
        ASSERT_EQ(chore.GetNumAgents(), 2);
        // The resource keeps the version it was stored with; writing the chore raises it to 2, as
        // checked at the end of this block.
        EXPECT_EQ(chore.GetResource(1)->mVersion, 0);

        // The cut: listed, embedded, based on the outer chore, the master cut.
        ChoreResource* const cutResource = chore.GetResource(0);
        ASSERT_EQ(chore.GetCutResources(), std::vector<ChoreResource*>{cutResource});
        // The handle gives an untyped pointer, so the cast is right only because this resource's
        // object is a Chore.
        auto* const cut = static_cast<Chore*>(cutResource->mhObject.GetHandleObjectPointer());
        ASSERT_NE(cut, nullptr);
        EXPECT_EQ(std::string(cut->mName.c_str()), "harbour_cut");
        EXPECT_EQ(chore.GetMasterCut(), cut);
        EXPECT_EQ(cut->GetBaseChore(), &chore);
        // The cut answers for itself as master cut, while its base chore leads back to the outer
        // one.
        EXPECT_EQ(cut->GetMasterCut(), cut);
        EXPECT_EQ(std::string(cut->GetBaseChoreName().c_str()), "harbour");

        // The agent resource keeps no object; blocks read unselected.
        const ChoreResource* const blocking = chore.GetResource(2);
        EXPECT_TRUE(blocking->mhObject.IsEmpty());
        ASSERT_EQ(blocking->mBlocks.GetSize(), 1);
        EXPECT_EQ(blocking->mBlocks[0], (ChoreResource::Block{0.5f, 3.0f, true, 2.0f, false}));
        EXPECT_EQ(chore.GetResource(1)->mResourceGroupInclude.at(String("body")), 0.5f);

        // The animation's control values, by name and kind.
        const struct {
            const char* name;
            uint32_t kind;
            // Here at1 is the value expected at time 1 and max the time of the curve's end.
            float at1, max;
        } controls[] = {{"time", 1, 0.5f, 1.75f}, {"contribution", 2, 0.7f, 1.5f}};
        for (const auto& c : controls) {
            auto* const value = static_cast<KeyframedValue<float>*>(
                chore.GetResource(1)->FindAnimatedValue(Symbol(c.name), GetMetaClassDescription<float>()));
            ASSERT_NE(value, nullptr) << c.name;
            EXPECT_EQ(value->GetSignedKind(), int32_t(c.kind));
            EXPECT_TRUE(value->TestFlags(AnimationValueInterfaceBase::kFlagControlValue));
            EXPECT_FLOAT_EQ(value->Evaluate(1.0f), c.at1) << c.name;
            EXPECT_EQ(value->GetMaxTime(), c.max);
        }
        // A lookup matches type as well as name: "time" exists as a float, so asking for a bool
        // finds nothing.
        EXPECT_EQ(chore.GetResource(1)->FindAnimatedValue(Symbol("time"), GetMetaClassDescription<bool>()), nullptr);
        // The agent resource's block ends at 3.0, later than the control curves' ends at 1.75 and
        // 1.5, so it sets the length.
        EXPECT_EQ(chore.ComputeLength(), 3.0f);

        ChoreAgent* const guard = chore.GetAgent(0);
        ASSERT_EQ(guard->GetNumResources(), 2);
        // An agent lists indices into the chore's resources: its second entry is the chore's
        // resource 2.
        EXPECT_EQ(guard->GetResourceIndex(1), 2);
        EXPECT_EQ(guard->GetChore(), &chore);
        EXPECT_EQ(std::string(guard->mAttachment.mAttachToNode.c_str()), "deck");
        EXPECT_EQ(guard->mAttachment.mAttachPos.y, 1.5f);
        EXPECT_EQ(std::string(guard->mAABinding.mActorName.c_str()), "Guard");
        EXPECT_EQ(chore.GetOwnAgentIndex(), 1);
        // With false the call only looks up; with true, as in the renaming test, it makes the
        // resource when there is none.
        EXPECT_EQ(guard->GetBlockingResource(false), blocking);

        written = MetaStreamTest::WriteObject(chore);
        EXPECT_EQ(chore.GetResource(1)->mVersion, 2);
    }
    // The object's section; the version table and debug section are the
    // stream's own.
    EXPECT_EQ(MetaStreamTest::FirstSection(written), MetaStreamTest::FirstSection(Load("harbour_written")))
        << console.Text();

    // What was written reads and writes the same bytes again.
    Chore again;
    ASSERT_EQ(MetaStreamTest::ReadObject(written, again), eMetaOp_Succeed) << console.Text();
    // Here the whole stream is compared, not just the first section, since both sides come from
    // the same writer.
    EXPECT_EQ(MetaStreamTest::WriteObject(again), written);
}

// 700 blocks read in runs; the two in the older bool form (the 401st and
// the last) read as well, and everything writes back in the current form.
TEST_F(ChoreFile, ALongTimelineReadsEveryBlockInEitherBoolForm) {
    // A failed ASSERT in a lambda leaves only the lambda, so the test goes on after it. It is
    // called for the file as stored and again for what was written back.
    const auto expectBlocks = [](const Chore& chore) {
        ASSERT_EQ(chore.GetNumResources(), 1);
        const DCArray<ChoreResource::Block>& blocks = chore.GetResource(0)->mBlocks;
        ASSERT_EQ(blocks.GetSize(), 700);
        for (int32_t i = 0; i < blocks.GetSize(); ++i) {
            SCOPED_TRACE(i);
            // For i = 3 this gives {1.5, 1.75, true, 4.0, false}. All these values are exact in a
            // float, so comparing with == is sound.
            const ChoreResource::Block expected{float(i) * 0.5f, float(i) * 0.5f + 0.25f, i % 3 == 0, float(i) + 1.0f,
                                                false};
            EXPECT_EQ(blocks[i], expected);
        }
        EXPECT_FALSE(chore.GetResource(0)->mbEmbedded);
        EXPECT_TRUE(chore.GetResource(0)->mbEnabled);
        EXPECT_TRUE(chore.GetResource(0)->mbViewEmptyGraphs);
    };
    const Bytes stored = Load("long_timeline");
    ASSERT_FALSE(stored.empty());
    Chore chore;
    ASSERT_EQ(MetaStreamTest::ReadObject(stored, chore), eMetaOp_Succeed) << console.Text();
    expectBlocks(chore);

    // Written back, every bool takes one byte: six bytes fewer.
    const Bytes written = MetaStreamTest::WriteObject(chore);
    // Two blocks are in the older form and six bytes are saved, three for each.
    EXPECT_EQ(MetaStreamTest::FirstSection(written).size() + 6, MetaStreamTest::FirstSection(stored).size());
    Chore again;
    ASSERT_EQ(MetaStreamTest::ReadObject(written, again), eMetaOp_Succeed) << console.Text();
    expectBlocks(again);
}

// Two copies of a chore alive at once hold an embedded object outside a
// cut at two addresses: both write the same bytes, and what they write
// writes back as it is.
TEST_F(ChoreFile, AnEmbeddedObjectWritesTheSameWhereverItLies) {
    const Bytes stored = Load("embedded_animation");
    // Both stay alive to the end of the test, which forces the embedded objects to different
    // addresses.
    Chore first, second;
    ASSERT_EQ(MetaStreamTest::ReadObject(stored, first), eMetaOp_Succeed) << console.Text();
    ASSERT_EQ(MetaStreamTest::ReadObject(stored, second), eMetaOp_Succeed) << console.Text();
    for (const Chore* chore : {&first, &second}) {
        ASSERT_TRUE(chore->GetResource(0)->mbEmbedded);
        EXPECT_NE(chore->GetResource(0)->mhObject.GetHandleObjectPointer(), nullptr);
    }
    const Bytes written = MetaStreamTest::WriteObject(first);
    // Anything derived from an address in the output would make these two streams differ.
    EXPECT_EQ(MetaStreamTest::WriteObject(second), written);
    // Writing leaves the resource its object.
    EXPECT_NE(first.GetResource(0)->mhObject.GetHandleObjectPointer(), nullptr);

    Chore again;
    ASSERT_EQ(MetaStreamTest::ReadObject(written, again), eMetaOp_Succeed) << console.Text();
    EXPECT_EQ(MetaStreamTest::WriteObject(again), written);
    EXPECT_NE(again.GetResource(0)->mhObject.GetHandleObjectPointer(), nullptr);
}

// A cut is registered under its name. A second copy of the chore read
// while the first holds that name keeps a cut of its own under a generated
// name and leaves the first its cut; what the copy writes reads back.
TEST_F(ChoreFile, ASecondCopyOfAChoreKeepsItsOwnCut) {
    const Bytes stored = Load("harbour");
    // The order matters: the first copy read takes the cut's name, and the one read after it has
    // to do without.
    Chore first;
    ASSERT_EQ(MetaStreamTest::ReadObject(stored, first), eMetaOp_Succeed) << console.Text();
    // Kept as a bare address to show later that reading and destroying the second copy did not
    // replace this cut.
    void* const cut = first.GetResource(0)->mhObject.GetHandleObjectPointer();
    ASSERT_NE(cut, nullptr);
    Bytes written;
    {
        // The second copy dies at the end of this block, so the checks that follow also cover what
        // its destruction does to the first. The reference to its handle is valid only in here.
        Chore second;
        ASSERT_EQ(MetaStreamTest::ReadObject(stored, second), eMetaOp_Succeed) << console.Text();
        const HandleBase& own = second.GetResource(0)->mhObject;
        ASSERT_NE(own.GetHandleObjectPointer(), nullptr);
        EXPECT_NE(own.GetHandleObjectPointer(), cut);
        EXPECT_TRUE(own.HasGeneratedName());
        EXPECT_EQ(second.GetMasterCut(), own.GetHandleObjectPointer());
        EXPECT_EQ(static_cast<Chore*>(own.GetHandleObjectPointer())->GetBaseChore(), &second);
        written = MetaStreamTest::WriteObject(second);
    }
    EXPECT_EQ(first.GetResource(0)->mhObject.GetHandleObjectPointer(), cut);
    EXPECT_FALSE(first.GetResource(0)->mhObject.HasGeneratedName());
    EXPECT_EQ(static_cast<Chore*>(cut)->GetBaseChore(), &first);

    // The first copy still holds the name, so this cut cannot have it either; equal bytes
    // therefore show that a generated name does not change the output.
    Chore again;
    ASSERT_EQ(MetaStreamTest::ReadObject(written, again), eMetaOp_Succeed) << console.Text();
    EXPECT_EQ(MetaStreamTest::WriteObject(again), written);
    // A chore without cuts returns itself as master cut, so this inequality proves that a cut was
    // read.
    ASSERT_NE(again.GetMasterCut(), &again);
    // The name inside the cut is the stored one, even when its handle goes by a generated name.
    EXPECT_STREQ(again.GetMasterCut()->mName.c_str(), "harbour_cut");
}

// Two cuts of one name in one chore: each resource keeps a cut of its own.
TEST_F(ChoreFile, TwinCutsInOneChoreEachKeepTheirOwn) {
    Chore chore;
    ASSERT_EQ(MetaStreamTest::ReadObject(Load("twin_cuts"), chore), eMetaOp_Succeed) << console.Text();
    ASSERT_EQ(chore.GetCutResources().size(), 2u);
    // Comparing addresses catches both resources ending up on one shared cut.
    void* const cuts[] = {chore.GetResource(0)->mhObject.GetHandleObjectPointer(),
                          chore.GetResource(1)->mhObject.GetHandleObjectPointer()};
    ASSERT_NE(cuts[0], nullptr);
    ASSERT_NE(cuts[1], nullptr);
    EXPECT_NE(cuts[0], cuts[1]);
    for (void* const cut : cuts)
        EXPECT_EQ(static_cast<Chore*>(cut)->GetBaseChore(), &chore);
}

TEST_F(ChoreFile, HostileFilesFailWithAMessage) {
    // Two results are told apart: a resource whose declared type cannot be used gives 3, while a
    // bad index, a bad count or data that ends early gives eMetaOp_Fail.
    struct Case {
        const char* file;
        int32_t result;
        const char* message;
    };
    const Case cases[] = {
        {"unknown_declared_type", 3, "type is not known"},
        {"unrelated_declared_type", 3, "is not a class Animation"},
        {"cut_of_an_animation", 3, "not a chore"},
        {"agent_index_out_of_range", eMetaOp_Fail, "lists resource 5 of 1"},
        {"negative_agent_index", eMetaOp_Fail, "lists resource -1 of 1"},
        {"resource_count_too_large", eMetaOp_Fail, "resources do not fit"},
        {"negative_resource_count", eMetaOp_Fail, "resources do not fit"},
        {"blocks_cut_short", eMetaOp_Fail, "past the end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Without this, a message left by an earlier case could satisfy the search below.
        console.Clear();
        const Bytes stored = Load(c.file);
        // A missing file must not pass for a refused one.
        ASSERT_FALSE(stored.empty());
        Chore chore;
        EXPECT_EQ(MetaStreamTest::ReadObject(stored, chore), c.result);
        EXPECT_NE(console.Text().find(c.message), std::string::npos) << console.Text();
        // A failed read must not leave a half-read cut in the list, whichever case failed.
        EXPECT_TRUE(chore.GetCutResources().empty());
    }
}

// ---- Editing --------------------------------------------------------------------------------

// A chore of resources named r0.. with one block each ending at the given
// times, the agent "guard" holding every resource.
struct Timeline {
    // Timeline({2, 3}) gives r0 with a block from 0 to 2, r1 with one from 0 to 3, and agent 0
    // holding both.
    Chore chore;
    explicit Timeline(std::initializer_list<float> ends) {
        chore.mName = "timeline";
        const int32_t guard = chore.AddAgent(String("guard"));
        int32_t i = 0;
        for (float end : ends) {
            // The index returned is what ties the block and the agent's entry to the new resource.
            const int32_t index =
                chore.AddResource(Symbol(("r" + std::to_string(i++)).c_str()), nullptr, Chore::eAdd_AgentResource);
            chore.GetResource(index)->mBlocks.PushBack(ChoreResource::Block{0.0f, end, false, 1.0f, false});
            chore.GetAgent(guard)->AddResource(index);
        }
    }
};

TEST_F(ChoreFile, SetLengthKeepsOrShrinks) {
    struct Case {
        float stored, argument, expected;
        bool disableLongest;
    };
    const Case cases[] = {
        {5.0f, Chore::kGrowOnly, 5.0f, false},   // -2 keeps a longer stored length
        {1.0f, Chore::kGrowOnly, 3.0f, false},   // and grows a shorter one
        {5.0f, 0.0f, 3.0f, false},               // 0 shrinks to the content
        {5.0f, -1.0f, 3.0f, false},
        {5.0f, 7.5f, 7.5f, false},               // a positive length is taken
        {5.0f, 0.0f, 2.0f, true},                // a disabled resource counts for nothing
    };
    for (const Case& c : cases) {
        Timeline t({2.0f, 3.0f});
        t.chore.mLength = c.stored;
        // Resource 1 ends at 3.0; with it disabled only resource 0 is left, so the content is 2.0
        // long.
        t.chore.GetResource(1)->mbEnabled = !c.disableLongest;
        t.chore.SetLength(c.argument);
        EXPECT_EQ(t.chore.mLength, c.expected) << c.stored << " " << c.argument;
    }
    // Only the last block of a resource counts, and the control values' keys.
    Timeline t({1.0f});
    ChoreResource& r = *t.chore.GetResource(0);
    // The added block ends at 0.5, before the first one's 1.0, and still sets the length because
    // it is last in the list.
    r.mBlocks.PushBack(ChoreResource::Block{0.0f, 0.5f, false, 1.0f, false});
    EXPECT_EQ(t.chore.ComputeLength(), 0.5f);
    KeyframedValue<float>* const time = r.AddControlValue(Symbol("time"), 1);
    ASSERT_NE(time, nullptr);
    // A key at 4.0 outlasts the block's end at 0.5, so the length follows the key.
    time->AddSample(4.0f, 1.0f, 0);
    EXPECT_EQ(t.chore.ComputeLength(), 4.0f);
}

TEST_F(ChoreFile, RemovingResourcesReindexesAgents) {
    struct Case {
        std::vector<int32_t> held;
        int32_t removed;
        std::vector<int32_t> left;
    };
    const Case cases[] = {
        {{1, 2, 3}, 2, {1, 2}},
        {{1, 2, 3}, 0, {0, 1, 2}},
        {{3, 1}, 3, {1}},
        {{0}, 9, {0}},   // out of range: nothing happens
    };
    for (const Case& c : cases) {
        Timeline t({1.0f, 1.0f, 1.0f, 1.0f});
        ChoreAgent& agent = *t.chore.GetAgent(0);
        // The timeline has already given the agent all four resources; they are cleared so that it
        // holds just the case's list, in the case's order.
        agent.mResources.Truncate(0);
        for (int32_t index : c.held)
            agent.AddResource(index);
        // Removing 2 from {1, 2, 3} keeps 1, drops 2 and moves 3 down to 2, giving {1, 2}. Lower
        // indices stay as they are, and so does the list's order.
        t.chore.RemoveResource(c.removed);
        EXPECT_EQ(std::vector<int32_t>(agent.mResources.begin(), agent.mResources.end()), c.left);
        // The stored count has to match the list after each removal, including the one that does
        // nothing.
        EXPECT_EQ(t.chore.mNumResources, t.chore.GetNumResources());
    }
}

TEST_F(ChoreFile, RenamingAnAgentRenamesItsResources) {
    Chore chore;
    const int32_t index = chore.AddAgent(String("guard"));
    ChoreAgent& guard = *chore.GetAgent(index);
    // These pointers are used again after more resources are added, so the chore must not move its
    // resources when it grows.
    ChoreResource* const blocking = guard.GetBlockingResource(true);
    ChoreResource* const path = guard.GetPathBlockingResource(true);
    ASSERT_NE(blocking, nullptr);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(blocking->mPriority, ChoreResource::kBlockingPriority);
    EXPECT_EQ(path->mFlags.mFlags, uint32_t(ChoreResource::eFlag_PathBlocking));
    // Asking again finds the resource made above instead of adding another.
    EXPECT_EQ(guard.GetBlockingResource(true), blocking);
    // This becomes resource 2 and bears the agent's bare name, the third form that a rename has to
    // catch.
    chore.AddResource(Symbol("guard"), nullptr, Chore::eAdd_AgentResource);

    guard.SetAgentName(String("captain"));
    const struct {
        const ChoreResource* resource;
        const char* name;
    } renamed[] = {{blocking, "captain blocking"}, {path, "captain path blocking"}, {chore.GetResource(2), "captain"}};
    for (const auto& r : renamed)
        EXPECT_EQ(r.resource->mResName, Symbol(r.name)) << r.name;
    // Adding an agent under a name already in use returns the existing index, which also shows
    // that the new name took effect.
    EXPECT_EQ(chore.AddAgent(String("captain")), index);

    // An agent without a name renames nothing.
    ChoreAgent& unnamed = *chore.GetAgent(chore.AddAgent(String("")));
    // With an empty agent name, the name plus " blocking" is exactly this string, so a rename
    // without a check for empty names would take over this resource.
    chore.AddResource(Symbol(" blocking"), nullptr, Chore::eAdd_AgentResource);
    unnamed.SetAgentName(String("sailor"));
    // Index 3, after the two blocking resources and the one named "guard".
    EXPECT_EQ(chore.GetResource(3)->mResName, Symbol(" blocking"));
}

TEST_F(ChoreFile, AChoreWithoutCutsIsItsOwnMasterCut) {
    Chore chore;
    // Both getters fall back to the chore itself rather than null, so callers get a chore either
    // way.
    EXPECT_EQ(chore.GetMasterCut(), &chore);
    EXPECT_EQ(chore.GetBaseChore(), &chore);
    // The flag alone does not make a cut: with no base to point to, the chore remains its own
    // base.
    chore.mFlags.mFlags |= Chore::eFlag_IsCut;   // without a base chore
    EXPECT_EQ(chore.GetBaseChore(), &chore);
}

} // namespace
