// The keeper's acting files as write_demo_content writes them, read back
// through the engine's readers in a whole engine: his nod turns his head to
// the tool's turn and holds it, the chore plays the nod on him over its
// length, his idle holds the same turn, and his walk's root moves forward
// at his walking speed. In the lighthouse his walk animator takes up the
// walk, whose velocity paces his steps, and his lip sync plays his
// phoneme table.

#include "DemoContent.h"
#include "EngineTestSupport.h"

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/animation/values/compressed/CompressedSkeletonPoseKeys.h"
#include "GameEngine/animation/values/compressed/SkeletonPoseCodec.h"
#include "GameEngine/app/content/DemoActingContent.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/ChoreResource.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/WalkAnimator.h"

#include "GameEngine/acting/LipSync.h"
#include "GameEngine/acting/PhonemeTable.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/acting/ActingPaletteClass.h"
#include "GameEngine/acting/ActingPaletteGroup.h"
#include "GameEngine/acting/AgentMap.h"
#include "GameEngine/acting/StyleGuide.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads the keeper's files at two levels. The DemoActingFiles tests load single files by name
// through handles and compare them with the DemoActing constants; HeadTurns decodes the packed
// head poses for the first of them. The DemoKeeperWalk and DemoKeeperLipSync tests copy the demo's
// places instead, open the lighthouse and look at what the running agent has taken up. In both
// groups the files must be in the game folder before the engine starts, and the fixture's engine
// must be running before a handle or an agent is asked for.
class DemoActingFiles : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        EngineTest::CopyDemoScripts(GameFolder(),
                                    {DemoActing::kKeeperNodName, DemoActing::kKeeperNodChoreName,
                                     DemoActing::kKeeperIdleName, DemoActing::kKeeperWalkName,
                                     DemoActing::kKeeperCalmIdleName, DemoActing::kKeeperAngryIdleName,
                                     DemoActing::kKeeperStyleName, DemoActing::kAgentMapName});
        // A fatal failure in SetUp makes the test framework skip the test body, so the tests below
        // can count on a running engine.
        ASSERT_TRUE(StartEngine());
    }
};

// The head's turn at each frame of an animation of the head alone, decoded
// from the block its pose keys hold.
std::vector<Quaternion> HeadTurns(const Animation& animation) {
    std::vector<Quaternion> turns;
    // An animation with more or fewer values than one, or with a value of another class, gives an
    // empty list rather than a failure here; the caller's size check reports it.
    const auto* const pose = animation.GetValueCount() == 1
                                 ? dynamic_cast<const CompressedSkeletonPoseKeys*>(animation.GetValue(0))
                                 : nullptr;
    if (!pose)
        return turns;
    const uint8_t* const block = pose->GetBlock();
    uint64_t firstBone = 0;
    // The first bone's 64-bit name CRC comes straight after the header. It is copied out because a
    // byte block promises no alignment for a wider read.
    std::memcpy(&firstBone, block + CompressedSkeletonPoseKeys::kHeaderBytes, sizeof(firstBone));
    if (firstBone != Symbol("head").GetCRC())
        return turns;
    // A frame is 16 words of 4 bytes, 64 bytes in all. The frames begin 32 bytes after the header,
    // a stretch that includes the CRC just read, so frame 2 begins 32 + 128 = 160 bytes after the
    // header.
    const size_t frameBytes = 16 * 4;
    const uint8_t* const frames = block + CompressedSkeletonPoseKeys::kHeaderBytes + 8 * 4;
    for (int32_t frame = 0; frame < pose->GetFrameCount(); ++frame) {
        uint32_t words[16];
        std::memcpy(words, frames + size_t(frame) * frameBytes, sizeof(words));
        // The head's packed turn is split over two words that do not lie together: words 8 and 12,
        // at bytes 32 and 48 of the frame.
        turns.push_back(SkeletonPoseCodec::DecodeQuaternion64({words[8], words[12]}));
    }
    return turns;
}

TEST_F(DemoActingFiles, TheNodTheIdleAndTheMoodsTurnTheHead) {
    // A null entry stands for the identity turn, so the nod's first frame is expected at z 0 and w
    // 1 and its other two at the tool's turn.
    const float* const rest = nullptr;
    const struct {
        const char* name;
        float length;
        std::vector<const float*> turns;   // z and w at each frame; null: at rest
    } cases[] = {
        {DemoActing::kKeeperNodName, DemoActing::kKeeperNodLength,
         {rest, DemoActing::kHeadTurnZ, DemoActing::kHeadTurnZ}},
        {DemoActing::kKeeperIdleName, DemoActing::kKeeperIdleLength, {DemoActing::kHeadTurnZ, DemoActing::kHeadTurnZ}},
        {DemoActing::kKeeperCalmIdleName, DemoActing::kKeeperStyleIdleLength,
         {DemoActing::kHeadTurnCalmZ, DemoActing::kHeadTurnCalmZ}},
        {DemoActing::kKeeperAngryIdleName, DemoActing::kKeeperStyleIdleLength,
         {DemoActing::kHeadTurnAngryZ, DemoActing::kHeadTurnAngryZ}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Handle<Animation> handle{Symbol(c.name)};
        const Animation* const animation = handle.Get();
        ASSERT_NE(animation, nullptr);
        EXPECT_FLOAT_EQ(animation->mLength, c.length);
        const std::vector<Quaternion> turns = HeadTurns(*animation);
        // This has to come before the loop: an empty list from HeadTurns would otherwise pass with
        // nothing compared, and a longer one would index past the expected turns.
        ASSERT_EQ(turns.size(), c.turns.size());
        for (size_t frame = 0; frame < turns.size(); ++frame) {
            const float z = c.turns[frame] ? c.turns[frame][0] : 0.0f;
            const float w = c.turns[frame] ? c.turns[frame][1] : 1.0f;
            // The tolerance leaves room for the loss in packing a turn into 64 bits. The signs
            // count: a quaternion with all four parts negated is the same rotation but fails here.
            EXPECT_NEAR(turns[frame].x, 0.0f, 1e-3f) << frame;
            EXPECT_NEAR(turns[frame].y, 0.0f, 1e-3f) << frame;
            EXPECT_NEAR(turns[frame].z, z, 1e-3f) << frame;
            EXPECT_NEAR(turns[frame].w, w, 1e-3f) << frame;
        }
    }
}

// Each mood of the guide idles, through its default group, on its own
// animation; the map gives both characters their actors.
TEST_F(DemoActingFiles, TheGuideAndTheMapNameTheMoodsAndActors) {
    const Handle<StyleGuide> guide{Symbol(DemoActing::kKeeperStyleName)};
    ASSERT_NE(guide.Get(), nullptr);
    const struct {
        const char* mood;
        const char* idle;
    } moods[] = {{DemoActing::kCalmClassName, DemoActing::kKeeperCalmIdleName},
                 {DemoActing::kAngryClassName, DemoActing::kKeeperAngryIdleName}};
    for (const auto& mood : moods) {
        SCOPED_TRACE(mood.mood);
        const ActingPaletteClass* const paletteClass = guide.Get()->FindPaletteClass(String(mood.mood));
        ASSERT_NE(paletteClass, nullptr);
        const ActingPaletteGroup* const group = paletteClass->GetDefaultPaletteGroup();
        ASSERT_NE(group, nullptr);
        // The comparison is by name; that these two animations load and hold the right turn is
        // checked by the head test above.
        EXPECT_EQ(group->mIdle.mhAnim.GetObjectName(), Symbol(mood.idle));
    }
    const Handle<AgentMap> map{Symbol(DemoActing::kAgentMapName)};
    ASSERT_NE(map.Get(), nullptr);
    EXPECT_EQ(map.Get()->ActorToAgent(String(DemoActing::kKeeperActor)), String(DemoActing::kKeeperAgent));
    EXPECT_EQ(map.Get()->ActorToAgent(String(DemoActing::kHarbourMasterActor)),
              String(DemoActing::kHarbourMasterAgent));
}

TEST_F(DemoActingFiles, TheChorePlaysTheNodOnTheKeeper) {
    const Handle<Chore> handle{Symbol(DemoActing::kKeeperNodChoreName)};
    Chore* const chore = handle.Get();
    ASSERT_NE(chore, nullptr);
    EXPECT_FLOAT_EQ(chore->mLength, DemoActing::kKeeperNodLength);
    ASSERT_EQ(chore->GetNumAgents(), 1);
    const Chore::ChoreAgent* const agent = chore->GetAgent(0);
    EXPECT_EQ(agent->GetAgentName(), String(DemoActing::kKeeperAgent));
    ASSERT_EQ(agent->GetNumResources(), 1);
    // The agent holds an index into the chore's resources, not the resource itself, so the lookup
    // goes back through the chore.
    const ChoreResource* const resource = chore->GetResource(agent->GetResourceIndex(0));
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->mResName, Symbol(DemoActing::kKeeperNodName));
    EXPECT_FLOAT_EQ(resource->mResLength, DemoActing::kKeeperNodLength);
    ASSERT_EQ(resource->mBlocks.GetSize(), 1);
    EXPECT_FLOAT_EQ(resource->mBlocks[0].mEndTime, DemoActing::kKeeperNodLength);
    // The resource names the animation, which loads through it.
    const Animation* const nod = static_cast<const Animation*>(resource->mhObject.GetHandleObjectPointer());
    ASSERT_NE(nod, nullptr);
    // The static_cast above checks nothing at run time, so the name is what shows that the handle
    // led to the nod.
    EXPECT_EQ(nod->mName, Symbol(DemoActing::kKeeperNodName));
}

TEST_F(DemoActingFiles, TheWalksRootMovesForwardAtHisSpeed) {
    const Handle<Animation> handle{Symbol(DemoActing::kKeeperWalkName)};
    Animation* const walk = handle.Get();
    ASSERT_NE(walk, nullptr);
    // The dynamic_cast gives null both when no value has this name and type and when the value
    // found is not keyframed, so the assertion below covers both.
    const auto* const root = dynamic_cast<const KeyframedValue<Transform>*>(
        walk->FindAnimatedValue(Symbol("relativeNode"), GetMetaClassDescription<Transform>()));
    ASSERT_NE(root, nullptr);
    // The root's translation holds a velocity, not a position, so the start, the middle and the
    // end must all give the same z; a position would grow with time.
    for (const float time : {0.0f, DemoActing::kKeeperWalkLength * 0.5f, DemoActing::kKeeperWalkLength}) {
        const Vector3 velocity = root->Evaluate(time).mTrans;
        EXPECT_FLOAT_EQ(velocity.x, 0.0f) << time;
        EXPECT_FLOAT_EQ(velocity.y, 0.0f) << time;
        EXPECT_FLOAT_EQ(velocity.z, DemoActing::kKeeperWalkSpeed) << time;
    }
}

// Has no SetUp of its own, because DemoActingFiles would have started the engine before the places
// were copied.
class DemoKeeperWalk : public EngineTest::EngineFixture {};

TEST_F(DemoKeeperWalk, HisWalkAnimatorTakesUpTheWalksVelocity) {
    EngineTest::CopyDemoPlaces(GameFolder());
    ASSERT_TRUE(StartEngine());
    ASSERT_NE(OpenScene("lighthouse", 2), nullptr);
    const Ptr<Agent> keeper = Agent::FindAgent(Symbol(DemoActing::kKeeperAgent));
    ASSERT_TRUE(keeper);
    const WalkAnimator* const animator = WalkAnimator::Find(keeper.Get());
    ASSERT_NE(animator, nullptr);
    Vector3 velocity;
    // The velocity is read only after the animator reports that it had one to give.
    ASSERT_TRUE(animator->SampleForwardAnimVelocity(velocity));
    EXPECT_FLOAT_EQ(velocity.x, 0.0f);
    EXPECT_FLOAT_EQ(velocity.z, DemoActing::kKeeperWalkSpeed);
}

class DemoKeeperLipSync : public EngineTest::EngineFixture {};

// His lip sync has his phoneme table applied from his class; a phoneme key
// on him starts its tilt above everything else he plays.
TEST_F(DemoKeeperLipSync, HisTableTiltsHisHeadForAPhonemeKey) {
    EngineTest::CopyDemoPlaces(GameFolder());
    ASSERT_TRUE(StartEngine());
    ASSERT_NE(OpenScene("lighthouse", 2), nullptr);
    const Ptr<Agent> keeper = Agent::FindAgent(Symbol(DemoActing::kKeeperAgent));
    ASSERT_TRUE(keeper);
    const LipSync* const lipSync = LipSync::Find(*keeper);
    ASSERT_NE(lipSync, nullptr);
    const AnimationManager* const manager = AnimationManager::Find(keeper.Get());
    ASSERT_NE(manager, nullptr);
    PlaybackController* table = nullptr;
    // The table's controller is known by its priority and is looked for before a key is set, so it
    // must already be there while the keeper is silent.
    for (uint32_t i = 0; i < manager->GetControllerCount(); ++i) {
        if (manager->GetController(i)->GetPriority() == LipSync::kTablePriority)
            table = manager->GetController(i);
    }
    ASSERT_NE(table, nullptr);

    // The key lasts 0.1 + 0.5 + 0.1 = 0.7 s. Ten frames of 16 ms bring it to about 0.16 s, past
    // the fade in and well before the hold ends at 0.6 s, so the contribution checked below is
    // near its full value. Changing the times or the frame count must keep the check inside the
    // hold.
    PhonemeKey key;
    key.mPhoneme = Symbol("O");
    key.mFadeInTime = 0.1f;
    key.mHoldTime = 0.5f;
    key.mFadeOutTime = 0.1f;
    // The key is set on the agent's properties and not handed to the lip sync, so the frames that
    // follow also test that the lip sync picks it up from there.
    keeper->GetAgentProperties()->SetKeyValue(Symbol("Phoneme"), key);
    RunFrames(10);
    EXPECT_EQ(lipSync->GetCurrentKey(), key);
    const PlaybackController* started = nullptr;
    // The tilt is looked for among the children of the table's controller, so a play started
    // elsewhere on the keeper would not be found.
    for (const PlaybackController* play = table->GetFirstChild(); play; play = play->GetNextSibling()) {
        if (play->GetPriority() == LipSync::kFirstPhonemePriority)
            started = play;
    }
    ASSERT_NE(started, nullptr);
    EXPECT_FLOAT_EQ(started->GetLength(), DemoActing::kKeeperPhonemeLength);
    EXPECT_GT(started->GetEffectiveContribution(), 0.9f);
}

} // namespace
