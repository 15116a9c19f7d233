// The movie player, sound reverb and sound listener modules in a whole
// engine: an agent gets each only through its module set, the module takes
// the agent's values at once and follows its keys, the sound modules name
// their agents in the scene, and chores hand the movie their controller.

#include "ModuleSceneFixture.h"

#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/chores/ChoreAgentInst.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/objects/MoviePlayer.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SoundModules.h"
#include "GameEngine/script/ScriptManager.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// Appends "-guid" to the name before making the symbol, so Snapshot("cave") wraps
// Symbol("cave-guid"). Tests build the stored value and the expected one through this same helper,
// which keeps the two comparable.
SoundEventName<1> Snapshot(const char* name) {
    return SoundEventName<1>(Symbol(std::string(name).append("-guid").c_str()));
}

// Adds the module sets these tests need to the game folder. The base SetUp has already started the
// engine and run a frame when they are written; they have to be there before a test calls Open,
// since the agents in the scene name them as parents.
class MediaModules : public ModuleSceneFixture {
protected:
    void SetUp() override {
        ModuleSceneFixture::SetUp();
        const std::string folder = GameFolder();
        ASSERT_TRUE(SceneTest::WritePropFile(folder, MoviePlayer::kModuleSetName, &MoviePlayer::BuildModuleProperties));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, SoundKeys::kReverbModuleFile.c_str(),
                                             &SoundReverbInterface::BuildModuleProperties));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, SoundKeys::kListenerModuleFile.c_str(),
                                             &SoundListenerInterface::BuildModuleProperties));
        // A class between the agent and the module: the module is found at
        // any depth.
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "screen_kind.prop", [](PropertySet& set) {
            // The parent is given by resource name, which makes the chain for "screen" its own
            // set, then screen_kind.prop, then the movie module's set.
            set.AddParent(Parent(MoviePlayer::kModuleSetName));
        }));
    }
};

// The agents of the "hall" scene: one without modules, and one of each
// module with values of its own set before it attaches.
std::vector<SceneTest::AgentLayout> HallAgents() {
    // In each layout the second field lists the parent sets and the last one fills the agent's own
    // set. "screen" sets no keys of its own, so it shows the movie module's defaults, while
    // "looping_screen" overrides both of the values that are checked.
    return {
        {"bench", {}, {}, {}, {}},
        {"screen", {"screen_kind.prop"}, {}, {}, {}},
        {"looping_screen", {"screen_kind.prop"}, {}, {}, [](PropertySet& set) {
             set.SetKeyBool(Symbol(MoviePlayer::kLoopingKey), true);
             set.SetKeyValue(Symbol(MoviePlayer::kVolumeScaleKey), 0.5f);
         }},
        {"echo", {SoundKeys::kReverbModuleFile.c_str()}, {}, {}, [](PropertySet& set) {
             set.SetKeyValue(SoundKeys::kReverbIntensity, 0.25f);
             set.SetKeyValue(SoundKeys::kReverbSnapshot, Snapshot("cave"));
         }},
        {"ears", {SoundKeys::kListenerModuleFile.c_str()}, {}, {}, [](PropertySet& set) {
             set.SetKeyValue(SoundKeys::kListenerAgent, String("keeper"));
             set.SetKeyValue(SoundKeys::kListenerPlayerOrigin, String("boat"));
             set.SetKeyValue(SoundKeys::kListenerMaxMoveDistance, 3.0f);
         }},
    };
}

// Runs through the agents of the hall and checks both sides: a module is present with the agent's
// values where its set is inherited, and absent where it is not.
TEST_F(MediaModules, EachAgentHasTheModulesItsSetInheritsWithItsOwnValues) {
    Open("hall", HallAgents());
    Scene* const hall = SceneNamed("hall.scene");
    ASSERT_NE(hall, nullptr);
    // The scene holds the agents' names as symbols, not pointers to the modules. One reverb and
    // one listener exist in this layout, so there is no question of which of several wins.
    EXPECT_EQ(Symbol("echo"), hall->GetSoundReverbAgentName());
    EXPECT_EQ(Symbol("ears"), hall->GetSoundListenerAgentName());

    // A flag says whether the module must exist, and the values after it are compared just when it
    // does. The zeros and empty strings in the other rows are fillers. The 2.0 volume scale of
    // "screen" is the module's default, as that agent sets none.
    const struct {
        const char* mpAgent;
        bool mbMovie;
        bool mbLooping;
        float mVolumeScale;
        bool mbReverb;
        float mIntensity;
        const char* mpSnapshot;
        bool mbListener;
        const char* mpListenerAgent;
        const char* mpPlayerOrigin;
        float mMaxMove;
    } cases[] = {
        {"bench", false, false, 0, false, 0, "", false, "", "", 0},
        {"screen", true, false, 2.0f, false, 0, "", false, "", "", 0},
        {"looping_screen", true, true, 0.5f, false, 0, "", false, "", "", 0},
        {"echo", false, false, 0, true, 0.25f, "cave", false, "", "", 0},
        {"ears", false, false, 0, false, 0, "", true, "keeper", "boat", 3.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpAgent);
        Agent* const agent = AgentNamed(c.mpAgent);
        ASSERT_NE(agent, nullptr);
        // The movie player is looked up as object data on the agent's node, whereas the two sound
        // modules are found through their own FindForAgent.
        const MoviePlayer* const movie = agent->GetNode()->GetObjData<MoviePlayer>();
        // An assertion and not an expectation: if presence differs from the table, the value
        // checks for this row would have nothing valid to compare.
        ASSERT_EQ(c.mbMovie, movie != nullptr);
        if (movie) {
            EXPECT_EQ(agent, movie->GetAgent());
            EXPECT_EQ(c.mbLooping, movie->IsLooping());
            // Exact float comparison works here because 2.0, 0.5, 0.25 and 3.0 have exact binary
            // representations and are passed through without arithmetic.
            EXPECT_EQ(c.mVolumeScale, movie->GetVolumeScale());
            // Opening a scene gives the player no controller; one arrives through
            // ChoreAgentInst::OnKeyDriven, as the chore test below shows.
            EXPECT_EQ(nullptr, movie->GetController());
        }
        const SoundReverbInterface* const reverb = SoundReverbInterface::FindForAgent(*agent);
        ASSERT_EQ(c.mbReverb, reverb != nullptr);
        if (reverb) {
            EXPECT_EQ(agent, reverb->GetAgent());
            EXPECT_EQ(c.mIntensity, reverb->GetIntensity());
            EXPECT_EQ(Snapshot(c.mpSnapshot), reverb->GetSnapshot());
        }
        const SoundListenerInterface* const listener = SoundListenerInterface::FindForAgent(*agent);
        ASSERT_EQ(c.mbListener, listener != nullptr);
        if (listener) {
            EXPECT_STREQ(c.mpListenerAgent, listener->GetListenerAgent().c_str());
            EXPECT_STREQ(c.mpPlayerOrigin, listener->GetPlayerOrigin().c_str());
            EXPECT_EQ(c.mMaxMove, listener->GetMaxMoveDistanceBeforeLerp());
        }
    }
    // Stronger than the three lookups in the loop: the node of an agent without parents carries no
    // object data of any type.
    EXPECT_EQ(0u, AgentNamed("bench")->GetNode()->GetObjDataCount());
}

// Includes an agent with the movie module, so the test also shows that a module of another kind
// does not register itself as the scene's reverb or listener.
TEST_F(MediaModules, AgentsWithoutTheModulesLeaveTheSceneNamesAlone) {
    Open("cellar", {{"barrel", {}, {}, {}, {}}, {"screen", {"screen_kind.prop"}, {}, {}, {}}});
    Scene* const cellar = SceneNamed("cellar.scene");
    ASSERT_NE(cellar, nullptr);
    EXPECT_EQ(Symbol(), cellar->GetSoundReverbAgentName());
    EXPECT_EQ(Symbol(), cellar->GetSoundListenerAgentName());
    EXPECT_EQ(nullptr, SoundReverbInterface::FindForAgent(*AgentNamed("barrel")));
    EXPECT_EQ(nullptr, SoundListenerInterface::FindForAgent(*AgentNamed("barrel")));
}

// The module pointers are fetched once, before any key changes. A case that passes therefore shows
// the existing module taking the new value, not a new module replacing it.
TEST_F(MediaModules, ModulesFollowTheirKeys) {
    Open("hall", HallAgents());
    const MoviePlayer* const movie = AgentNamed("screen")->GetNode()->GetObjData<MoviePlayer>();
    const SoundReverbInterface* const reverb = SoundReverbInterface::FindForAgent(*AgentNamed("echo"));
    const SoundListenerInterface* const listener = SoundListenerInterface::FindForAgent(*AgentNamed("ears"));
    ASSERT_TRUE(movie && reverb && listener);

    // The setters capture nothing because SetKey is static and finds its agent by name. The checks
    // capture the module pointers by reference, so the table must not outlive this test body.
    const struct {
        const char* mpName;
        std::function<void()> mSet;
        std::function<bool()> mHolds;
    } cases[] = {
        {"movie looping", [] { SetKey("screen", MoviePlayer::kLoopingKey, true); }, [&] { return movie->IsLooping(); }},
        {"movie volume", [] { SetKey("screen", MoviePlayer::kVolumeScaleKey, 0.75f); },
         [&] { return movie->GetVolumeScale() == 0.75f; }},
        {"reverb intensity", [] { SetKey("echo", SoundKeys::kReverbIntensity, 0.5f); },
         [&] { return reverb->GetIntensity() == 0.5f; }},
        {"reverb snapshot", [] { SetKey("echo", SoundKeys::kReverbSnapshot, Snapshot("hall")); },
         [&] { return reverb->GetSnapshot() == Snapshot("hall"); }},
        {"listener agent", [] { SetKey("ears", SoundKeys::kListenerAgent, String("gull")); },
         [&] { return listener->GetListenerAgent() == String("gull"); }},
        {"player origin", [] { SetKey("ears", SoundKeys::kListenerPlayerOrigin, String("pier")); },
         [&] { return listener->GetPlayerOrigin() == String("pier"); }},
        {"listener distance", [] { SetKey("ears", SoundKeys::kListenerMaxMoveDistance, 7.5f); },
         [&] { return listener->GetMaxMoveDistanceBeforeLerp() == 7.5f; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        // Guards against a case that proves nothing: were the new value equal to the starting one,
        // the later check would pass without any update. The listener distance, for example, goes
        // from the agent's 3.0 to 7.5.
        EXPECT_FALSE(c.mHolds()) << "holds before the key is set";
        // SetKey also processes the pending property callbacks, which is why no frame has to run
        // before the next check.
        c.mSet();
        EXPECT_TRUE(c.mHolds());
    }
}

// Uses "looping_screen" because its looping flag and its 0.5 volume scale differ from the defaults
// seen on "screen". A player that fell back to its defaults on one of these keys would be noticed.
TEST_F(MediaModules, MovieNameAndTextureAndPlayingChangeNothingElse) {
    Open("hall", HallAgents());
    const MoviePlayer* const movie = AgentNamed("looping_screen")->GetNode()->GetObjData<MoviePlayer>();
    ASSERT_NE(movie, nullptr);
    SetKey("looping_screen", MoviePlayer::kMovieNameKey, String("storm.bik"));
    SetKey("looping_screen", MoviePlayer::kTextureNameKey, String("storm_screen"));
    SetKey("looping_screen", MoviePlayer::kPlayingKey, true);
    EXPECT_TRUE(movie->IsLooping());
    EXPECT_EQ(0.5f, movie->GetVolumeScale());
    EXPECT_EQ(nullptr, movie->GetController());
    // The player's own name fields stay empty although the keys were set; the new name is read
    // back from the agent's property set below.
    EXPECT_STREQ("", movie->GetMovieName().c_str());
    EXPECT_STREQ("", movie->GetTextureName().c_str());
    String name;
    ASSERT_TRUE(AgentNamed("looping_screen")->GetAgentProperties()->GetKeyValue(Symbol(MoviePlayer::kMovieNameKey), name));
    EXPECT_STREQ("storm.bik", name.c_str()) << "the key keeps its value";
}

TEST_F(MediaModules, ChoresHandTheMovieTheirRootController) {
    Open("hall", HallAgents());
    Agent* const screen = AgentNamed("screen");
    MoviePlayer* const movie = screen->GetNode()->GetObjData<MoviePlayer>();
    ASSERT_NE(movie, nullptr);
    // Reference counts in this test are compared with a baseline taken from each controller, so
    // the references held by these local pointers do not matter.
    const Ptr<PlaybackController> first = PlaybackController::Create();
    const Ptr<PlaybackController> firstPart = PlaybackController::Create();
    const Ptr<PlaybackController> second = PlaybackController::Create();
    ASSERT_TRUE(first && firstPart && second);
    // Linked before the baseline count is read, so any reference the parent link may take is
    // already included in firstCount.
    firstPart->SetParent(first.Get());
    const int32_t firstCount = first->GetRefCount();

    // Keys that are not the movie's, and agents without a player, take
    // nothing.
    ChoreAgentInst::OnKeyDriven(*screen, Symbol(MoviePlayer::kLoopingKey), *firstPart);
    // "bench" has no player on its node, so this covers the right key on the wrong agent, while
    // the call before it covers the wrong key on the right agent.
    ChoreAgentInst::OnKeyDriven(*AgentNamed("bench"), Symbol(MoviePlayer::kPlayingKey), *firstPart);
    EXPECT_EQ(nullptr, movie->GetController());

    // The call passes firstPart, but the player ends up with its parent, and the count of first
    // rises by one, so the player owns a reference.
    ChoreAgentInst::OnKeyDriven(*screen, Symbol(MoviePlayer::kPlayingKey), *firstPart);
    EXPECT_EQ(first.Get(), movie->GetController()) << "the top-most controller";
    EXPECT_EQ(firstCount + 1, first->GetRefCount());

    // The movie name key hands over a controller just as the playing key does. This one has no
    // parent, so it is its own root.
    ChoreAgentInst::OnKeyDriven(*screen, Symbol(MoviePlayer::kMovieNameKey), *second);
    EXPECT_EQ(second.Get(), movie->GetController());
    EXPECT_EQ(firstCount, first->GetRefCount()) << "the first chore's reference is released";

    // A copy holds its own reference.
    const int32_t secondCount = second->GetRefCount();
    {
        // The inner scope ends the copy's life before the last check, which expects its reference
        // to be gone and the original's still held.
        const MoviePlayer copy(*movie);
        EXPECT_EQ(second.Get(), copy.GetController());
        EXPECT_EQ(secondCount + 1, second->GetRefCount());
        EXPECT_EQ(movie->GetVolumeScale(), copy.GetVolumeScale());
    }
    EXPECT_EQ(secondCount, second->GetRefCount());
}

TEST_F(MediaModules, TheSceneNamesItsLastSoundModuleAgentsUntilTheyGo) {
    std::vector<SceneTest::AgentLayout> agents = HallAgents();
    // A second reverb, attached after "echo": the scene remembers it.
    agents.push_back({"echo2", {SoundKeys::kReverbModuleFile.c_str()}, {}, {}, {}});
    Open("hall", agents);
    Scene* const hall = SceneNamed("hall.scene");
    ASSERT_NE(hall, nullptr);
    // The deletions below depend on this starting point: with "echo" as the remembered name, the
    // first one would test a different case.
    ASSERT_EQ(Symbol("echo2"), hall->GetSoundReverbAgentName());

    ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
    EXPECT_TRUE(ScriptTest::RunLuaFile("media_modules.lua"));

    // Delete queues the agent and processes the queue at once, so the names can be checked without
    // running a frame.
    Delete(*hall, "echo");
    EXPECT_EQ(Symbol("echo2"), hall->GetSoundReverbAgentName()) << "an older reverb leaves the newer one's name";
    Delete(*hall, "echo2");
    // No reverb is left by now, as "echo" went first, so the name returns to the empty symbol. The
    // listener's name is untouched until its own agent goes.
    EXPECT_EQ(Symbol(), hall->GetSoundReverbAgentName());
    EXPECT_EQ(Symbol("ears"), hall->GetSoundListenerAgentName());
    Delete(*hall, "ears");
    EXPECT_EQ(Symbol(), hall->GetSoundListenerAgentName());
}

// Needs no engine, since the key checks are static calls on symbols. The bare "Sound Reverb" row
// shows that the start of a module key's name is not enough to make it one.
TEST(SoundModuleKeys, EachModuleOwnsItsKeysAndTheSoundSystemLeavesThemOut) {
    const struct {
        const char* mpKey;
        bool mbReverb;
        bool mbListener;
    } cases[] = {
        {"Sound Reverb - Snapshot", true, false},
        {"Sound Reverb - Intensity", true, false},
        {"Sound Listener - Listener Agent", false, true},
        {"Sound Listener - Player Origin", false, true},
        {"Sound Listener - Max Move Distance Before Lerp", false, true},
        {"Sound Reverb", false, false},
        {"Movie volume scale", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpKey);
        const Symbol key(c.mpKey);
        EXPECT_EQ(c.mbReverb, SoundReverbInterface::IsModuleKey(key));
        EXPECT_EQ(c.mbListener, SoundListenerInterface::IsModuleKey(key));
        // The sound system's answer is the opposite of ownership by either module. For "Movie
        // volume scale" both flags are false, so true is expected, and the empty key gets the same
        // answer; for "Sound Reverb - Intensity" it is false.
        EXPECT_EQ(!c.mbReverb && !c.mbListener, SoundSystem::IsSoundPropertyKey(key));
    }
}

} // namespace
