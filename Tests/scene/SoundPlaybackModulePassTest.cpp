// The playback modules' passes over real scenes: a 3D sound and an event
// emitter turn their agent's keys into plays, restarts and updates of what
// plays, once per frame; nothing is processed while an event bank load is
// outstanding. The audio side ticks with the frames and holds the stand-in
// Studio banks.

#include "ModuleSceneFixture.h"
#include "../fuzz/StandInWavFuzzInputs.h"

#include "GameEngine/audio/AudioGuidTables.h"
#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundEventData.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/scene/SoundPlaybackModules.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// SetUp writes this file to disk and makes it a parent of the 3D sound module's file. One case
// below also hands it to an agent alone, to show that it brings no module by itself.
constexpr const char* k3dParamsFile = "module_sound_3d_params.prop";
constexpr const char* kEmitterFile = "module_soundevent_emitter.prop";

// SetUp leaves the module files, two wav files and the loaded Studio banks behind. A test then
// opens its own scene, finds the module instance of an agent and compares its playing entries
// before and after a key changes.
class SoundPlaybackModulePass : public ModuleSceneFixture {
protected:
    // SetUp ends by asserting that the banks are loaded, so the copy has to be made ahead of the
    // start, not in a test body.
    void BeforeStart() override { CopyStudioBanks(); }
    void SetUp() override {
        // This has to come before the base SetUp, which brings the engine up. Without an audio
        // thread the audio side moves only with the frames a test runs, so channel state can be
        // read between frames without a race.
        SoundSystem::SetEngineRunsAudioThread(false);
        ModuleSceneFixture::SetUp();
        // The params file goes first because the lambda for the module file, just below, fetches
        // it through Parent.
        ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), k3dParamsFile, &Sound3dInstance::BuildParamsProperties));
        ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), Sound3dInstance::kModuleFileName, [](PropertySet& set) {
            Sound3dInstance::BuildModuleProperties(set);
            // An agent that names only the module file inherits the params file through this link:
            // agent, module file, params file.
            set.AddParent(Parent(k3dParamsFile));
        }));
        ASSERT_TRUE(
            SceneTest::WritePropFile(GameFolder(), kEmitterFile, &SoundEventEmitterInstance::BuildModuleProperties));
        StandInWavFuzz::WavParts parts;
        parts.samples.assign(44100, 1000);
        const StandInWavFuzz::Bytes wav = StandInWavFuzz::MakeWav(parts);
        // Both files hold the same samples and differ only in name, so a test that swaps one for
        // the other recognises the result by the name of the sound handle.
        for (const char* name : {"hum.wav", "buzz.wav"})
            WriteFile(name, std::string(wav.begin(), wav.end()));
        // A fatal failure here keeps the test body from running, so missing banks are reported
        // once, at their cause, and not as lost sounds later.
        ASSERT_TRUE(Sounds().AreStudioBanksLoaded());
    }
    static SoundSystem::Implementation& Sounds() { return SoundSystem::Get()->GetImplementation(); }
    // The path is hashed to a Symbol and looked up in the audio context's guid tables. Callers
    // assert that the answer is not empty before they put it in a key, so a path that does not
    // resolve fails there.
    static SoundEventName<0> Event(const char* path) {
        return SoundEventName<0>(
            SoundSystem::Get()->GetAudioThreadContext().GetGuidTables().FindGuidKeyByPath(Symbol(path)));
    }
    // The channel of the play request Play answered.
    static const SoundSystem::Implementation::SharedState* StateOf(int32_t request) {
        // What a playing entry calls mChannelId is a play request, so two lookups are needed:
        // request to channel, then channel to holder. The answer is null when there is no holder
        // or it has no state, and callers assert on that before they read a field.
        const auto* const holder = Sounds().FindHolder(SoundSystem::Get()->GetPlayRequestChannel(request));
        return holder && holder->HasState() ? &holder->GetState() : nullptr;
    }
    // A scene of one agent, "vane", emitting the looping wind event, with
    // keys of the case's own.
    void OpenWindVane(const char* scene, const std::function<void(PropertySet&)>& more) {
        const SoundEventName<0> wind = Event("/Ambience/Wind");
        ASSERT_FALSE(wind.IsEmpty());
        Open(scene, {{"vane", {kEmitterFile}, {}, {}, [&](PropertySet& set) {
                          set.SetKeyValue(SoundKeys::kEmitterEventName, wind);
                          set.SetKeyValue(SoundKeys::kEmitterEventIsLooping, true);
                          set.SetKeyValue(SoundKeys::kEmitterPlay, true);
                          // The case's keys are set last, so they can override the three above as
                          // well as add to them.
                          more(set);
                      }}});
    }
    // A template, since the 3D sound and the emitter instances are separate types that both offer
    // GetPlaying. The raw pointers come in playing order and hold nothing alive; they serve to
    // tell whether a controller is still the same one.
    template <class T>
    static std::vector<PlaybackController*> Controllers(const T& module) {
        std::vector<PlaybackController*> out;
        for (const auto& entry : module.GetPlaying())
            out.push_back(entry.mpController.Get());
        return out;
    }
};

// One 3D sound playing "hum.wav" on a loop; each case sets one key and
// checks the level it raises, whether the next frames restart the sound,
// and what reaches the channel.
TEST_F(SoundPlaybackModulePass, Sound3dKeysRaiseTheirLevels) {
    struct Case {
        const char* name;
        std::function<void()> set;
        // The change level expected right after the key is set, before a frame runs. In this table
        // 0 means nothing to do, 1 an update of the playing sound, and 2 and 3 a restart.
        int32_t level;
        // Whether the playing entry has a different controller after the frames.
        bool bRestarts;
        // Left empty in rows where the level and the restart say enough; the loop then skips it.
        std::function<void(const SoundSystem::Implementation::SharedState&, PlaybackController&)> check;
    };
    // The rows capture these by reference, so they must outlive the table.
    const Handle<SoundData> hum(Symbol("hum.wav")), buzz(Symbol("buzz.wav"));
    // The first three rows expect level 0: volume 1.0 and "hum.wav" are what the sound has
    // already, and the sphere drawing key does not concern playback.
    const Case cases[] = {
        {"equal volume", [] { SetKey("bell", SoundKeys::kSound3dVolume, 1.0f); }, 0, false, {}},
        {"equal file", [&] { SetKey("bell", SoundKeys::kSound3dFilename, hum); }, 0, false, {}},
        {"draw spheres", [] { SetKey("bell", SoundKeys::kSound3dDrawSpheres, true); }, 0, false, {}},
        {"volume", [] { SetKey("bell", SoundKeys::kSound3dVolume, 0.25f); }, 1, false,
         [](const auto&, PlaybackController& controller) { EXPECT_FLOAT_EQ(controller.GetContribution(), 0.25f); }},
        {"pitch", [] { SetKey("bell", SoundKeys::kSound3dPitch, 2.0f); }, 1, false,
         [](const auto& state, PlaybackController&) { EXPECT_FLOAT_EQ(state.mBasePitch, 2.0f); }},
        {"distances", [] {
             // Two changes ahead of a single pass still expect level 1, so levels do not add up.
             SetKey("bell", SoundKeys::kSound3dMinDistance, 2.0f);
             SetKey("bell", SoundKeys::kSound3dMaxDistance, 9.0f);
         }, 1, false,
         [](const auto& state, PlaybackController&) {
             EXPECT_FLOAT_EQ(state.mMinDistance, 2.0f);
             EXPECT_FLOAT_EQ(state.mMaxDistance, 9.0f);
         }},
        {"stream", [] { SetKey("bell", SoundKeys::kSound3dStream, true); }, 2, true, {}},
        {"new file", [&] { SetKey("bell", SoundKeys::kSound3dFilename, buzz); }, 3, true,
         [](const auto& state, PlaybackController&) {
             EXPECT_EQ(state.mSound.GetHandle().GetObjectName(), Symbol("buzz.wav"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name takes three letters of the case and its index. The index is what keeps names
        // apart: "equal volume" and "equal file" would both be "bells_equ", but become
        // "bells_equ0" and "bells_equ1".
        Open(("bells_" + std::string(c.name).substr(0, 3) + std::to_string(&c - cases)).c_str(),
             {{"bell", {Sound3dInstance::kModuleFileName}, {}, {}, [&](PropertySet& set) {
                   set.SetKeyValue(SoundKeys::kSound3dFilename, hum);
                   set.SetKeyValue(SoundKeys::kSound3dPlay, true);
                   set.SetKeyValue(SoundKeys::kSound3dLoop, true);
               }}});
        RunFrames(2);
        Sound3dInstance* const bell = Sound3dInstance::FindForAgent(*AgentNamed("bell"));
        ASSERT_NE(bell, nullptr);
        ASSERT_EQ(bell->GetPlaying().size(), 1u);
        // A copy taken before the change, because the module's own list is different once a
        // restart has replaced the entry.
        const std::vector<PlaybackController*> before = Controllers(*bell);
        const int32_t channel = bell->GetPlaying()[0].mChannelId;
        ASSERT_NE(StateOf(channel), nullptr);
        // The scene sets neither distance, so 5 and 30 come from the inherited files. The
        // "distances" row moves them to 2 and 9.
        EXPECT_FLOAT_EQ(StateOf(channel)->mMinDistance, 5.0f);
        EXPECT_FLOAT_EQ(StateOf(channel)->mMaxDistance, 30.0f);

        c.set();
        // Read with no frame in between: setting the key raises the level at once, and the pass in
        // the next frames acts on it and puts it back to 0.
        EXPECT_EQ(bell->GetChangeLevel(), c.level);
        RunFrames(2);
        EXPECT_EQ(bell->GetChangeLevel(), 0);
        ASSERT_EQ(bell->GetPlaying().size(), 1u) << "a looping sound is replaced, never doubled";
        // Both lists hold one controller here, so this compares one pointer with another:
        // different after a restart, the same after an update in place.
        EXPECT_EQ(Controllers(*bell) != before, c.bRestarts);
        PlaybackController& controller = *bell->GetPlaying()[0].mpController;
        // Checked for restarted sounds too, since the replacement must take over the loop key.
        EXPECT_TRUE(controller.GetFlags() & PlaybackController::kFlagLooping);
        if (c.check) {
            // Looked up again from the current entry, as a restart brings a new play request and
            // the earlier one no longer stands for this sound.
            const auto* const state = StateOf(bell->GetPlaying()[0].mChannelId);
            ASSERT_NE(state, nullptr);
            c.check(*state, controller);
        }
    }
}

// The module's keys alone make no module: the agent must inherit its file.
TEST_F(SoundPlaybackModulePass, NoModuleWithoutItsFile) {
    // The keys set are the same in all rows and only the parents vary. The second row inherits the
    // params file, which is itself a parent of the 3D module's file, and still gets no module.
    const struct {
        const char* name;
        std::vector<std::string> parents;
        bool b3d;
        bool bEmitter;
    } cases[] = {
        {"none", {}, false, false},
        {"distances only", {k3dParamsFile}, false, false},
        {"3D sound", {Sound3dInstance::kModuleFileName}, true, false},
        {"emitter", {kEmitterFile}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Open(("bare" + std::to_string(&c - cases)).c_str(), {{"lamp", c.parents, {}, {}, [](PropertySet& set) {
                  set.SetKeyValue(SoundKeys::kSound3dFilename, Handle<SoundData>(Symbol("hum.wav")));
                  set.SetKeyValue(SoundKeys::kSound3dPlay, true);
                  set.SetKeyValue(SoundKeys::kEmitterPlay, true);
              }}});
        // Both modules are checked in both directions, so the 3D row also shows that setting the
        // emitter's play key does not create an emitter.
        EXPECT_EQ(Sound3dInstance::FindForAgent(*AgentNamed("lamp")) != nullptr, c.b3d);
        EXPECT_EQ(SoundEventEmitterInstance::FindForAgent(*AgentNamed("lamp")) != nullptr, c.bEmitter);
    }
}

// An emitter playing the theme: a second start overlaps a one-shot and
// replaces a looping play; a volume change keeps it; a new event name
// stops and starts in one pass. An emitter of older content plays its sound
// file instead of an event, restarts on a new file and stops.
TEST_F(SoundPlaybackModulePass, EmitterStartsAndUpdates) {
    struct Case {
        const char* name;
        bool bLooping;
        bool bLegacy;   // "hum.wav" and no event
        std::function<void()> set;
        // How many entries play one frame after the change.
        size_t playing;
        // Whether the first entry still has the controller it started with; false as well when
        // nothing plays any more.
        bool bKeepsFirst;
        float contribution;
        // An empty symbol leaves the name unchecked.
        Symbol target;   // what plays afterwards, when checked
    };
    const SoundEventName<0> theme = Event("/Music/Theme"), door = Event("/Sfx/Door");
    ASSERT_FALSE(theme.IsEmpty());
    ASSERT_FALSE(door.IsEmpty());
    const Handle<SoundData> hum(Symbol("hum.wav")), buzz(Symbol("buzz.wav"));
    // Both sets land before the next frame, so the play key ends as it began, at true. The start
    // must not get lost: the one-shot row expects 2 entries, the looping row 1 entry with a new
    // controller.
    const auto replay = [] {
        SetKey("horn", SoundKeys::kEmitterPlay, false);
        SetKey("horn", SoundKeys::kEmitterPlay, true);
    };
    const auto stop = [] { SetKey("horn", SoundKeys::kEmitterPlay, false); };
    const Case cases[] = {
        {"one-shot played again", false, false, replay, 2, true, 1.0f, {}},
        {"looping played again", true, false, replay, 1, false, 1.0f, {}},
        {"volume", true, false, [] { SetKey("horn", SoundKeys::kEmitterVolume, 0.5f); }, 1, true, 0.5f, {}},
        {"new event", false, false, [&] { SetKey("horn", SoundKeys::kEmitterEventName, door); }, 1, false, 1.0f,
         GetSoundEventDataHandle(door.mEventGuid).GetObjectName()},
        {"stopped", false, false, stop, 0, false, 1.0f, {}},
        {"legacy volume", true, true, [] { SetKey("horn", SoundKeys::kEmitterVolume, 0.5f); }, 1, true, 0.5f,
         Symbol("hum.wav")},
        {"legacy new file", true, true, [&] { SetKey("horn", SoundKeys::kEmitterWavFileName, buzz); }, 1, false,
         1.0f, Symbol("buzz.wav")},
        {"legacy stopped", true, true, stop, 0, false, 1.0f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(("horns" + std::to_string(&c - cases)).c_str(), {{"horn", {kEmitterFile}, {}, {}, [&](PropertySet& set) {
                  // An emitter gets either the wav key or the event key, while the loop and play
                  // keys are common to both kinds.
                  if (c.bLegacy)
                      set.SetKeyValue(SoundKeys::kEmitterWavFileName, hum);
                  else
                      set.SetKeyValue(SoundKeys::kEmitterEventName, theme);
                  set.SetKeyValue(SoundKeys::kEmitterEventIsLooping, c.bLooping);
                  set.SetKeyValue(SoundKeys::kEmitterPlay, true);
              }}});
        SoundEventEmitterInstance* const horn = SoundEventEmitterInstance::FindForAgent(*AgentNamed("horn"));
        ASSERT_NE(horn, nullptr);
        // No frame is run here first: the emitter is already playing when Open returns.
        ASSERT_EQ(horn->GetPlaying().size(), 1u);
        PlaybackController* const first = horn->GetPlaying()[0].mpController.Get();
        const auto* const started = StateOf(horn->GetPlaying()[0].mChannelId);
        ASSERT_NE(started, nullptr);
        // The reference kind shows which way the play went, the sound file of older content or the
        // event.
        EXPECT_EQ(started->mSound.GetKind(), c.bLegacy ? SoundReference::eKind_SoundFile : SoundReference::eKind_Event);
        c.set();
        RunFrames(1);
        ASSERT_EQ(horn->GetPlaying().size(), c.playing);
        // The empty test guards the access to the first element. Rows that stop the emitter end
        // with no controllers, which gives false and matches their bKeepsFirst.
        EXPECT_EQ(!Controllers(*horn).empty() && Controllers(*horn)[0] == first, c.bKeepsFirst);
        // With no entries left the loop does not run, so the contribution given in the stopped
        // rows is not compared.
        for (const auto& entry : horn->GetPlaying()) {
            const auto* const state = StateOf(entry.mChannelId);
            ASSERT_NE(state, nullptr);
            EXPECT_FLOAT_EQ(entry.mpController->GetContribution(), c.contribution);
            // Either an event guid or a handle is enough, since a legacy play has only its file to
            // go by.
            EXPECT_EQ(state->mSound.GetEventName().mEventGuid.IsEmpty() &&
                          state->mSound.GetHandle().IsEmpty(), false);
            if (!c.target.IsEmpty())
                EXPECT_EQ(state->mSound.GetHandle().GetObjectName(), c.target);
        }
    }
}

// A float key added to the emitter's agent later reaches the playing event
// once a watched key changes; the emitter's own floats never do.
TEST_F(SoundPlaybackModulePass, EmitterPassesFloatKeysAsEventParameters) {
    OpenWindVane("gusts", [](PropertySet& set) { set.SetKeyValue(Symbol("Distance"), 12.0f); });
    SoundEventEmitterInstance* const vane = SoundEventEmitterInstance::FindForAgent(*AgentNamed("vane"));
    ASSERT_NE(vane, nullptr);
    ASSERT_EQ(vane->GetPlaying().size(), 1u);
    const int32_t request = vane->GetPlaying()[0].mChannelId;
    // Returns a copy of the map, fetched anew at each call. The [] lookups below can therefore
    // insert only into the copy, and a value read after a frame is the current one.
    const auto parameters = [&] { return StateOf(request)->mEventParameters; };
    ASSERT_NE(StateOf(request), nullptr);
    EXPECT_EQ(parameters().count(Symbol("Distance")), 1u);
    EXPECT_FLOAT_EQ(parameters()[Symbol("Distance")], 12.0f);
    for (const Symbol own : {SoundKeys::kEmitterVolume, SoundKeys::kEmitterMinDistance, SoundKeys::kEmitterMaxDistance})
        EXPECT_EQ(parameters().count(own), 0u);
    // The emitter's distances arrive in the channel's own fields instead, here 5 and 10, which
    // this scene does not set.
    EXPECT_FLOAT_EQ(StateOf(request)->mMinDistance, 5.0f);
    EXPECT_FLOAT_EQ(StateOf(request)->mMaxDistance, 10.0f);

    // A watched key raises the update level; the new key rides along.
    AgentNamed("vane")->GetAgentProperties()->SetKeyValue(Symbol("Wind Speed"), 3.0f);
    SetKey("vane", "Distance", 20.0f);
    EXPECT_EQ(vane->GetChangeLevel(), 1);
    RunFrames(1);
    ASSERT_EQ(vane->GetPlaying().size(), 1u);
    EXPECT_EQ(vane->GetPlaying()[0].mChannelId, request) << "parameters never restart the event";
    EXPECT_FLOAT_EQ(parameters()[Symbol("Distance")], 20.0f);
    EXPECT_FLOAT_EQ(parameters()[Symbol("Wind Speed")], 3.0f);
}

// An event nobody measured before it played: its play takes the event's
// length, so a looping one keeps playing frame after frame.
TEST_F(SoundPlaybackModulePass, AnUnmeasuredLoopingEventKeepsPlaying) {
    // No extra keys, and nothing here asks for the event's length ahead of the play.
    OpenWindVane("breeze", [](PropertySet&) {});
    SoundEventEmitterInstance* const vane = SoundEventEmitterInstance::FindForAgent(*AgentNamed("vane"));
    ASSERT_NE(vane, nullptr);
    ASSERT_EQ(vane->GetPlaying().size(), 1u);
    const int32_t request = vane->GetPlaying()[0].mChannelId;
    RunFrames(30);
    ASSERT_EQ(vane->GetPlaying().size(), 1u);
    // The same request means the event was not ended and started again during the 30 frames; a
    // count of 1 alone would not tell.
    EXPECT_EQ(vane->GetPlaying()[0].mChannelId, request);
    ASSERT_NE(StateOf(request), nullptr) << "still playing";
    // A length above zero shows that the play filled it in by itself.
    EXPECT_GT(vane->GetPlaying()[0].mpController->GetLength(), 0.0f);
}

// The emitter lists its agent's float keys once; each row changes the keys
// in a way that must reach the event with the next update all the same.
TEST_F(SoundPlaybackModulePass, EmitterFollowsChangesToItsAgentsKeys) {
    ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), "weather.prop",
                                         [](PropertySet& set) { set.SetKeyValue(Symbol("Rain"), 7.0f); }));
    const SoundEventName<0> wind = Event("/Ambience/Wind");
    ASSERT_FALSE(wind.IsEmpty());
    // Each row has a key name of its own, so a float that an earlier row left in a shared parent
    // set cannot upset the count of 0 checked before the change.
    const struct {
        const char* name;
        std::function<void(PropertySet& agent)> change;
        const char* key;
        float value;
    } cases[] = {
        {"float added to the agent", [](PropertySet& agent) { agent.SetKeyValue(Symbol("Gust"), 2.0f); }, "Gust", 2.0f},
        {"bool become a float", [](PropertySet& agent) { agent.SetKeyValue(Symbol("Calm"), 0.5f); }, "Calm", 0.5f},
        {"float added to the module's set",
         [](PropertySet&) { Parent(kEmitterFile)->SetKeyValue(Symbol("Haze"), 4.0f); }, "Haze", 4.0f},
        {"parent added with a float", [](PropertySet& agent) { agent.AddParent(Parent("weather.prop")); }, "Rain", 7.0f},
        {"float added to a parent after it was listed",
         [](PropertySet& agent) {
             // Parent is called twice and must reach the same set, as the float goes into the
             // file's set after the agent has taken it as a parent.
             agent.AddParent(Parent("weather.prop"));
             Parent("weather.prop")->SetKeyValue(Symbol("Hail"), 3.0f);
         },
         "Hail", 3.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Open(("vanes" + std::to_string(&c - cases)).c_str(), {{"vane", {kEmitterFile}, {}, {}, [&](PropertySet& set) {
                  set.SetKeyValue(SoundKeys::kEmitterEventName, wind);
                  set.SetKeyValue(SoundKeys::kEmitterEventIsLooping, true);
                  set.SetKeyValue(SoundKeys::kEmitterPlay, true);
                  set.SetKeyValue(Symbol("Distance"), 12.0f);
                  // Starts as a bool, which is not passed to the event; the "bool become a float"
                  // row then sets the same key to 0.5.
                  set.SetKeyValue(Symbol("Calm"), true);
              }}});
        SoundEventEmitterInstance* const vane = SoundEventEmitterInstance::FindForAgent(*AgentNamed("vane"));
        ASSERT_NE(vane, nullptr);
        ASSERT_EQ(vane->GetPlaying().size(), 1u);
        const int32_t request = vane->GetPlaying()[0].mChannelId;
        ASSERT_NE(StateOf(request), nullptr);
        // The baseline: the key is absent now, so finding it later can only come from the change.
        EXPECT_EQ(StateOf(request)->mEventParameters.count(Symbol(c.key)), 0u);

        c.change(*AgentNamed("vane")->GetAgentProperties());
        // Distance goes from 12 to 20 after the row's own change. It is the watched key that makes
        // the next pass update the event, and that update has to bring both values.
        SetKey("vane", "Distance", 20.0f);
        RunFrames(1);
        ASSERT_EQ(vane->GetPlaying().size(), 1u);
        const auto& parameters = StateOf(request)->mEventParameters;
        ASSERT_EQ(parameters.count(Symbol(c.key)), 1u);
        EXPECT_FLOAT_EQ(parameters.at(Symbol(c.key)), c.value);
        EXPECT_FLOAT_EQ(parameters.at(Symbol("Distance")), 20.0f);
    }
}

// A snapshot always loops: it plays while active at its intensity, and
// stops when it is turned off.
TEST_F(SoundPlaybackModulePass, SnapshotHeldActiveAtItsIntensity) {
    // Written here and not in SetUp, as no other test uses the snapshot module.
    ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), "module_soundsnapshot.prop",
                                         &SoundSnapshotInstance::BuildModuleProperties));
    const SoundEventName<0> quiet = Event("/Quiet Music");
    ASSERT_FALSE(quiet.IsEmpty());
    Open("hush", {{"fog", {"module_soundsnapshot.prop"}, {}, {}, [&](PropertySet& set) {
                       // The snapshot key takes a SoundEventName<1> while Event answers a
                       // SoundEventName<0>, so the guid is wrapped again.
                       set.SetKeyValue(SoundKeys::kSnapshotEvent, SoundEventName<1>(quiet.mEventGuid, 1));
                       set.SetKeyValue(SoundKeys::kSnapshotIntensity, 0.5f);
                       set.SetKeyValue(SoundKeys::kSnapshotActive, true);
                   }}});
    SoundSnapshotInstance* const fog = SoundSnapshotInstance::FindForAgent(*AgentNamed("fog"));
    ASSERT_NE(fog, nullptr);
    ASSERT_EQ(fog->GetPlaying().size(), 1u);
    PlaybackController* const controller = fog->GetPlaying()[0].mpController.Get();
    // The intensity key arrives as the controller's contribution: 0.5 at the start, 0.75 after the
    // change.
    EXPECT_FLOAT_EQ(controller->GetContribution(), 0.5f);
    // The scene sets no loop key, so the flag comes from the module itself.
    EXPECT_TRUE(controller->GetFlags() & PlaybackController::kFlagLooping);
    SetKey("fog", SoundKeys::kSnapshotIntensity, 0.75f);
    RunFrames(1);
    ASSERT_EQ(fog->GetPlaying().size(), 1u);
    // The same controller, so a new intensity updates the playing snapshot and does not restart
    // it.
    EXPECT_EQ(fog->GetPlaying()[0].mpController.Get(), controller);
    EXPECT_FLOAT_EQ(controller->GetContribution(), 0.75f);
    SetKey("fog", SoundKeys::kSnapshotActive, false);
    RunFrames(1);
    EXPECT_TRUE(fog->GetPlaying().empty());
}

// Deleting the agent ends what its module started and takes the module off
// the change list, even with a change pending.
TEST_F(SoundPlaybackModulePass, DeletedAgentEndsItsSounds) {
    Open("farewell", {{"bell", {Sound3dInstance::kModuleFileName}, {}, {}, [](PropertySet& set) {
                           set.SetKeyValue(SoundKeys::kSound3dFilename, Handle<SoundData>(Symbol("hum.wav")));
                           set.SetKeyValue(SoundKeys::kSound3dPlay, true);
                           set.SetKeyValue(SoundKeys::kSound3dLoop, true);
                       }}});
    Sound3dInstance* const bell = Sound3dInstance::FindForAgent(*AgentNamed("bell"));
    ASSERT_NE(bell, nullptr);
    ASSERT_EQ(bell->GetPlaying().size(), 1u);
    // A counted reference, unlike the raw pointers elsewhere: the controller must outlive its
    // module so that its flags can be read after the agent is deleted.
    const Ptr<PlaybackController> controller = bell->GetPlaying()[0].mpController;
    // No frame runs between this and the deletion, so the module is still on the change list when
    // its agent goes.
    SetKey("bell", SoundKeys::kSound3dVolume, 0.5f);
    ASSERT_EQ(Sound3dInstance::GetChangeList().size(), 1u);
    Delete(*SceneNamed("farewell.scene"), "bell");
    // Checked before a frame runs: the deletion itself clears the list and marks the controller as
    // ended.
    EXPECT_TRUE(Sound3dInstance::GetChangeList().empty());
    EXPECT_TRUE(controller->GetFlags() & PlaybackController::kFlagEndReached);
    // Lets passes and audio ticks run with the module gone, where an entry left behind would be
    // touched.
    RunFrames(2);
}

// While an event bank load is outstanding nothing is processed: the change
// waits in the list and the next pass after the flush takes it.
TEST_F(SoundPlaybackModulePass, ChangesWaitForBankLoads) {
    // The play key is left out so that the bell starts silent and turning it on is the pending
    // change.
    Open("waiting", {{"bell", {Sound3dInstance::kModuleFileName}, {}, {}, [](PropertySet& set) {
                          set.SetKeyValue(SoundKeys::kSound3dFilename, Handle<SoundData>(Symbol("hum.wav")));
                          set.SetKeyValue(SoundKeys::kSound3dLoop, true);
                      }}});
    Sound3dInstance* const bell = Sound3dInstance::FindForAgent(*AgentNamed("bell"));
    ASSERT_NE(bell, nullptr);
    ASSERT_TRUE(bell->GetPlaying().empty());
    ASSERT_TRUE(SoundSystem::Get()->LoadEventBank(Symbol("Master Bank.bank"), Symbol("waiting owner")));
    ASSERT_FALSE(SoundSystem::Get()->AreEventBanksSettled());
    SetKey("bell", SoundKeys::kSound3dPlay, true);
    // Called directly, because a whole frame would also tick the audio side and settle the load
    // this test needs outstanding.
    RunSoundPlaybackModulePasses(*SoundSystem::Get());
    // The level stays at 2 and the list keeps its entry, so the pass left the change untouched and
    // did not drop it.
    EXPECT_EQ(bell->GetChangeLevel(), 2);
    EXPECT_TRUE(bell->GetPlaying().empty());
    EXPECT_EQ(Sound3dInstance::GetChangeList().size(), 1u);
    // One frame both settles the load and starts the sound, so within a frame the load must be
    // settled before the module passes run.
    RunFrames(1);
    EXPECT_TRUE(SoundSystem::Get()->AreEventBanksSettled());
    EXPECT_EQ(bell->GetChangeLevel(), 0);
    EXPECT_EQ(bell->GetPlaying().size(), 1u);
    EXPECT_TRUE(Sound3dInstance::GetChangeList().empty());
}

} // namespace
