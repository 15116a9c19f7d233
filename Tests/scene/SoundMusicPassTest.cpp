// The sound update's music and ambience passes over real scenes: each
// scene's music agent chooses its music through the music module's keys;
// the pass pauses the music of scenes not on top or frozen, hands a
// drifting channel over to the next scene that asks for the same event, and
// turns the music agent's other float keys into event parameters. The
// audio side ticks with the frames and holds the stand-in Studio banks.

#include "ModuleSceneFixture.h"
#include "../fuzz/StandInWavFuzzInputs.h"

#include "GameEngine/audio/AmbienceSystem.h"
#include "GameEngine/audio/AudioGuidTables.h"
#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/MusicSystem.h"
#include "GameEngine/audio/SoundAmbience.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/audio/SoundSystemRequests.h"
#include "GameEngine/scene/SoundMusicModules.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace {

// The single test here runs a table of cases in one engine. Each case opens scenes built from
// agent layouts, runs frames, and reads the outcome from the entries of the music and ambience
// systems and from the channel holders those entries lead to by channel id. Comparing ids taken
// before and after a step tells a channel that was kept from one that was started anew. The cases
// share the engine, so each has its own scene names, and the loop closes scenes, stops leftover
// music and requires both entry lists to be empty before the next case.
constexpr const char* kMusicFile = "module_sound_music_interface.prop";
// SetUp writes the module's properties under this name and OpenAmbienceScene lists it as a parent
// of "wind". Both must use the same name, since an agent gets the module through its parent file.
constexpr const char* kAmbienceFile = "module_sound_ambience_interface.prop";

// The lookups hand out pointers into the sound system's live state, null when nothing matches. A
// case that expects a channel or an entry to go keeps the id and looks it up again after running
// frames.
class SoundMusicPass : public ModuleSceneFixture {
protected:
    // The banks have to be in place before the engine comes up, and the last assertion of SetUp
    // depends on that.
    void BeforeStart() override {
        CopyStudioBanks();
    }
    void SetUp() override {
        // Set before the base SetUp starts the engine. With the audio side stepped by the frames,
        // a case can read its state straight after RunFrames without waiting for another thread.
        SoundSystem::SetEngineRunsAudioThread(false);
        ModuleSceneFixture::SetUp();
        // Scenes opened later name these files as parents, so both must exist before the first
        // case opens anything.
        ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), kMusicFile, &SoundMusicInterface::BuildModuleProperties));
        ASSERT_TRUE(
            SceneTest::WritePropFile(GameFolder(), kAmbienceFile, &SoundAmbienceInterface::BuildModuleProperties));
        // An ambience of two events, written by our script, and a sound file.
        std::ifstream ambience(std::string(ENGINE_SCENE_FIXTURES) + "/breeze.ambience", std::ios::binary);
        // An unreadable fixture would be copied as an empty file, and the trouble would only show
        // much later in the ambience cases. This stops the test at its cause.
        ASSERT_TRUE(ambience.good());
        WriteFile("breeze.ambience", std::string(std::istreambuf_iterator<char>(ambience), {}));
        StandInWavFuzz::WavParts parts;
        // The samples are all equal because the cases check which sound is chosen and how its
        // channel is set up, not what it sounds like.
        parts.samples.assign(22050, 1000);
        const StandInWavFuzz::Bytes wav = StandInWavFuzz::MakeWav(parts);
        WriteFile("surf.wav", std::string(wav.begin(), wav.end()));
        ASSERT_TRUE(Sounds().AreStudioBanksLoaded());
    }
    static SoundSystem::Implementation& Sounds() { return SoundSystem::Get()->GetImplementation(); }
    static MusicSystem& Music() { return Sounds().GetMusicSystem(); }
    static AmbienceSystem& Ambience() { return Sounds().GetAmbienceSystem(); }
    // Takes the scene's name without its extension and appends ".scene" before comparing, as
    // entries are keyed by the full name. Null when the scene has no ambience.
    static const AmbienceSystem::Entry* AmbienceOf(const std::string& scene) {
        for (const AmbienceSystem::Entry& entry : Ambience().GetEntries())
            if (entry.mScene == Symbol((scene + ".scene").c_str()))
                return &entry;
        return nullptr;
    }
    // A scene whose agent "wind" plays an ambience definition (by name)
    // with the legacy sound beside it.
    void OpenAmbienceScene(const std::string& name, const char* definition, bool bAdd = false) {
        const std::vector<SceneTest::AgentLayout> agents = {
            {"wind", {kAmbienceFile}, {}, {}, [=](PropertySet& set) {
                 // The handle is made from a name alone, so a definition that does not exist can
                 // be asked for too; the fallback case does so with "missing.ambience".
                 set.SetKeyValue(SoundKeys::kAmbienceDefinition,
                                 Handle<SoundAmbience::AmbienceDefinition>(Symbol(definition)));
                 // Set beside the definition in every ambience scene, so what plays shows which of
                 // the two was preferred.
                 set.SetKeyValue(SoundKeys::kAmbienceWavFilename, Handle<SoundData>(Symbol("surf.wav")));
                 set.SetKeyValue(SoundKeys::kAmbienceVolume, 0.5f);
                 set.SetKeyValue(SoundKeys::kAmbiencePlay, true);
             }}};
        // Add leaves the open scenes underneath, while Open replaces them. Cases about one scene
        // covering another need the first.
        if (bAdd)
            Add(name, agents);
        else
            Open(name.c_str(), agents);
        // Callers read the entry and its channel as soon as this returns, so the frames that start
        // them are run here.
        RunFrames(2);
    }
    // Event keys hold guids rather than paths, so a path such as "/Music/Theme" goes through the
    // audio side's guid tables. The engine must be up by then.
    static SoundEventName<0> Event(const char* path) {
        return SoundEventName<0>(
            SoundSystem::Get()->GetAudioThreadContext().GetGuidTables().FindGuidKeyByPath(Symbol(path)));
    }
    // A scene whose agent "band" (with the music module, or without it)
    // plays the theme, with further keys.
    void OpenMusicScene(const std::string& name, const std::function<void(PropertySet&)>& fill = {},
                        const char* agent = "band", bool bModule = true, bool bAdd = false) {
        const SoundEventName<0> theme = Event("/Music/Theme");
        // Left empty when bModule is false: the agent then carries the same keys with no module to
        // act on them.
        std::vector<std::string> parents;
        if (bModule)
            parents.push_back(kMusicFile);
        // Captures by copy, so the theme and the fill function belong to the layout and do not
        // hang on this call's locals.
        const std::vector<SceneTest::AgentLayout> agents = {{agent, parents, {}, {}, [=](PropertySet& set) {
                         set.SetKeyValue(SoundKeys::kMusicEventName, theme);
                         set.SetKeyValue(SoundKeys::kMusicPlay, true);
                         // The theme is short: looping keeps it going.
                         set.SetKeyValue(SoundKeys::kMusicEventIsLooping, true);
                         // Runs after the defaults, so a case can override them as well as add
                         // keys. The default argument is an empty function, which must not be
                         // called.
                         if (fill)
                             fill(set);
                     }}};
        if (bAdd)
            Add(name, agents);
        else
            Open(name.c_str(), agents);
        RunFrames(2);
    }
    static const MusicSystem::Entry* EntryOf(const std::string& scene) {
        return Music().FindEntry(Symbol((scene + ".scene").c_str()));
    }
    // Gives -1 both for a scene without an entry and for an entry without a channel. Use EntryOf
    // as well where the difference matters.
    static int32_t ChannelOf(const std::string& scene) {
        const MusicSystem::Entry* const entry = EntryOf(scene);
        return entry ? entry->mChannelId : -1;
    }
    static const SoundSystem::Implementation::ChannelHolder* HolderOf(const std::string& scene) {
        const int32_t channel = ChannelOf(scene);
        return channel >= 0 ? Sounds().FindHolder(channel) : nullptr;
    }
    // Also false when the scene has no channel at all, so a false answer alone does not mean that
    // music is playing; compare the channel id too.
    static bool IsPaused(const std::string& scene) {
        const auto* const holder = HolderOf(scene);
        return holder && holder->GetParams().mPaused != 0;
    }
    // Opens the scene on top of those open (Open replaces them).
    void Add(const std::string& name, const std::vector<SceneTest::AgentLayout>& agents) {
        SceneTest::SceneLayout layout;
        layout.mName = name + ".scene";
        layout.mbSceneAgent = false;
        layout.mAgents = agents;
        ASSERT_TRUE(SceneTest::WriteSceneFile(GameFolder(), layout));
        // The first open scene is the top one: those open move behind the
        // new one before it opens.
        std::vector<Scene*> open;
        // Gathered first and changed in a second loop, so the engine's list is not being walked
        // while priorities change.
        for (Scene* scene : Scene::GetOpenScenes())
            open.push_back(scene);
        // All move by the same step, which keeps their order among themselves: priorities 0 and 1
        // become 1 and 2.
        for (Scene* scene : open)
            scene->SetRenderPriority(scene->GetRenderPriority() + 1);
        // The name also serves as a Lua identifier, so it cannot start with a digit. For "attic"
        // in case 1 the script reads: function attic1() end SceneAdd('attic1').
        Lua("function " + name + "() end SceneAdd('" + name + "')");
        RunFrames(2);
    }
    // Scenes are cached by name: each case has names of its own.
    std::string S(const char* base) const { return base + mCase; }
    // Set by the loop before each case runs and left alone until its cleanup, so S gives both the
    // same names: "harbour" in case 3 is "harbour3".
    std::string mCase;
    // A failed assertion here leaves only this helper and the calling case goes on. The loop's
    // HasFatalFailure check ends the test afterwards.
    static void Lua(const std::string& script) { ASSERT_TRUE(ScriptTest::RunLua(script.c_str(), "music_test.lua")); }
};

TEST_F(SoundMusicPass, SceneCases) {
    const struct Case {
        const char* mpName;
        std::function<void()> mRun;
    } cases[] = {
        {"a scene on top pauses the music under it, which resumes when it goes",
         [this] {
             this->OpenMusicScene(S("harbour"));
             const int32_t channel = ChannelOf(S("harbour"));
             // Needed before the later comparison: if the music had never started, both ids would
             // be -1 and would match.
             ASSERT_GE(channel, 0);
             EXPECT_FALSE(IsPaused(S("harbour")));
             // The added scene has no agents and asks for no music, so the pause comes only from
             // its being on top.
             this->Add(S("attic"), {});
             EXPECT_TRUE(IsPaused(S("harbour")));
             Lua("SceneRemove('" + S("attic") + "')");
             this->RunFrames(3);
             EXPECT_EQ(ChannelOf(S("harbour")), channel) << "the same channel resumes";
             EXPECT_FALSE(IsPaused(S("harbour")));
         }},
        {"time scale 0 pauses the top scene's music",
         [this] {
             this->OpenMusicScene(S("harbour"));
             // No other scene is open, so the pause can only come from the time scale.
             SceneNamed((S("harbour") + ".scene").c_str())->SetTimeScale(0.0f);
             this->RunFrames(2);
             EXPECT_TRUE(IsPaused(S("harbour")));
             SceneNamed((S("harbour") + ".scene").c_str())->SetTimeScale(1.0f);
             this->RunFrames(2);
             EXPECT_FALSE(IsPaused(S("harbour")));
         }},
        {"the same event with drift requested keeps its channel into the next scene",
         [this] {
             this->OpenMusicScene(S("harbour"));
             const int32_t channel = ChannelOf(S("harbour"));
             ASSERT_GE(channel, 0);
             // Must come before the next scene opens, and names the scene that gives its music
             // away.
             SoundSystem::Get()->StartMusicDriftForSceneChange(Symbol((S("harbour") + ".scene").c_str()));
             // The agent is called "choir" here and "band" below, so the hand-over rests on the
             // event and not on the agent's name.
             this->OpenMusicScene(S("pier"), {}, "choir", true, true);
             EXPECT_EQ(ChannelOf(S("pier")), channel);
             EXPECT_NE(Sounds().FindHolder(channel), nullptr);
             EXPECT_EQ(EntryOf(S("harbour")), nullptr) << "the scene under it starts no music of its own";
             this->RunFrames(3);
             EXPECT_EQ(ChannelOf(S("pier")), channel) << "and stops nothing later";
         }},
        {"without drift requested the scene on top starts the event again",
         [this] {
             this->OpenMusicScene(S("harbour"));
             const int32_t channel = ChannelOf(S("harbour"));
             this->OpenMusicScene(S("pier"), {}, "choir", true, true);
             // Without this check a scene that started nothing would pass the next one, as -1 also
             // differs from the old id.
             EXPECT_GE(ChannelOf(S("pier")), 0);
             EXPECT_NE(ChannelOf(S("pier")), channel);
             EXPECT_TRUE(IsPaused(S("harbour"))) << "the scene under it keeps its music, paused";
         }},
        {"a scene change drifts the music into the next scene that asks for it",
         [this]() {
             this->OpenMusicScene(S("harbour"));
             const int32_t channel = ChannelOf(S("harbour"));
             ASSERT_GE(channel, 0);
             // Open replaces the harbour scene, and nothing here requests the drift: the scene
             // change brings it about by itself.
             this->OpenMusicScene(S("pier"), {}, "choir");
             EXPECT_EQ(ChannelOf(S("pier")), channel);
         }},
        {"don't drift: the closed scene's music fades out and the next scene starts it again",
         [this] {
             this->OpenMusicScene(S("harbour"), [](PropertySet& set) {
                 set.SetKeyValue(SoundKeys::kMusicNoDriftAcrossSceneLoads, true);
                 // The fade must still be running when the flag is read at the end of the case,
                 // some frames after the scene was removed.
                 set.SetKeyValue(SoundKeys::kMusicFadeTime, 0.5f);
             });
             const int32_t channel = ChannelOf(S("harbour"));
             ASSERT_GE(channel, 0);
             // Held from before the scene closes, so its flags can still be read once the scene
             // and its entry are gone.
             const Ptr<PlaybackController> controller = EntryOf(S("harbour"))->mpController;
             ASSERT_NE(controller, nullptr);
             Lua("SceneRemove('" + S("harbour") + "')");
             this->OpenMusicScene(S("pier"), {}, "choir");
             EXPECT_GE(ChannelOf(S("pier")), 0);
             EXPECT_NE(ChannelOf(S("pier")), channel);
             EXPECT_NE(controller->GetFlags() & PlaybackController::kFlagFadingOut, 0u) << "the old music fades out";
         }},
        {"an invalid target stops the music and keeps the entry",
         [this] {
             this->OpenMusicScene(S("harbour"));
             const int32_t channel = ChannelOf(S("harbour"));
             SetKey("band", SoundKeys::kMusicEventName, SoundEventName<0>());
             this->RunFrames(2);
             // Checked first because ChannelOf would give -1 for a missing entry as well, and here
             // the entry has to stay.
             ASSERT_NE(EntryOf(S("harbour")), nullptr);
             EXPECT_EQ(ChannelOf(S("harbour")), -1);
             EXPECT_EQ(Sounds().FindHolder(channel), nullptr) << "its channel stopped";
         }},
        {"\"Sound Music - Play\" false stops the music",
         [this] {
             this->OpenMusicScene(S("harbour"));
             const int32_t channel = ChannelOf(S("harbour"));
             ASSERT_GE(channel, 0);
             SetKey("band", SoundKeys::kMusicPlay, false);
             this->RunFrames(2);
             EXPECT_EQ(ChannelOf(S("harbour")), -1);
             EXPECT_EQ(Sounds().FindHolder(channel), nullptr);
         }},
        {"a failed start clears the entry and the scene asks again",
         [this] {
             this->OpenMusicScene(S("harbour"));
             const int32_t channel = ChannelOf(S("harbour"));
             ASSERT_GE(channel, 0);
             // Reports a failed play directly, in place of the audio side. The entry is cleared
             // within the call, before another frame runs.
             Music().OnChannelPlayed(*SoundSystem::Get(), channel, false);
             EXPECT_EQ(EntryOf(S("harbour")), nullptr) << "the entry lost its scene";
             // The agent's keys still ask for the theme, so the next updates make a new entry with
             // a new channel.
             this->RunFrames(2);
             EXPECT_GE(ChannelOf(S("harbour")), 0);
             EXPECT_NE(ChannelOf(S("harbour")), channel);
         }},
        {"float keys of the music agent become event parameters, others never",
         [this] {
             this->OpenMusicScene(S("harbour"), [](PropertySet& set) {
                 // One key of each sort: a free float, which should become a parameter, a bool and
                 // a string, which should not, and a float that belongs to the music module.
                 set.SetKeyValue(Symbol("Storm"), 0.25f);
                 set.SetKeyValue(Symbol("Calm"), true);
                 set.SetKeyValue(Symbol("Mood"), String("grey"));
                 set.SetKeyValue(SoundKeys::kMusicVolume, 0.5f);
             });
             const auto* const holder = HolderOf(S("harbour"));
             ASSERT_NE(holder, nullptr);
             const std::map<Symbol, float>& parameters = holder->GetState().mEventParameters;
             ASSERT_EQ(parameters.count(Symbol("Storm")), 1u);
             EXPECT_FLOAT_EQ(parameters.at(Symbol("Storm")), 0.25f);
             // Volume and fade time are floats too, but they are the module's own keys. The volume
             // acts on the channel's base volume instead, as the last check shows.
             for (const Symbol key : {Symbol("Calm"), Symbol("Mood"), SoundKeys::kMusicVolume, SoundKeys::kMusicFadeTime})
                 EXPECT_EQ(parameters.count(key), 0u) << key.GetCRC();
             EXPECT_FLOAT_EQ(holder->GetState().mBaseVolume, 0.5f);
         }},
        {"float keys the music agent gains after it started reach the event",
         [this] {
             ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), S("tide") + ".prop",
                                                  [](PropertySet& set) { set.SetKeyValue(Symbol("Swell"), 3.0f); }));
             // "Calm" starts as a bool and so is no parameter yet; below it is set again as a
             // float.
             this->OpenMusicScene(S("harbour"), [](PropertySet& set) { set.SetKeyValue(Symbol("Calm"), true); });
             const auto* const holder = HolderOf(S("harbour"));
             ASSERT_NE(holder, nullptr);
             PropertySet& band = *AgentNamed("band")->GetAgentProperties();
             band.SetKeyValue(Symbol("Storm"), 0.75f);
             band.SetKeyValue(Symbol("Calm"), 0.25f);
             // "Swell" comes in through a parent added while the music plays, so inherited keys
             // are covered as well as the agent's own.
             band.AddParent(Parent((S("tide") + ".prop").c_str()));
             this->RunFrames(1);
             // Read from the holder found before the keys changed: the parameters must reach the
             // event already playing, not a restarted one.
             const std::map<Symbol, float>& parameters = holder->GetState().mEventParameters;
             const std::pair<const char*, float> gained[] = {{"Storm", 0.75f}, {"Calm", 0.25f}, {"Swell", 3.0f}};
             for (const auto& [key, value] : gained) {
                 ASSERT_EQ(parameters.count(Symbol(key)), 1u) << key;
                 EXPECT_FLOAT_EQ(parameters.at(Symbol(key)), value) << key;
             }
         }},
        {"the last of two music agents wins, and destroying either clears the name",
         [this] {
             const SoundEventName<0> theme = Event("/Music/Theme");
             for (const char* gone : {"band", "choir"}) {
                 SCOPED_TRACE(gone);
                 const std::string scene = std::string("hall_") + gone;
                 auto fill = [=](PropertySet& set) { set.SetKeyValue(SoundKeys::kMusicEventName, theme); };
                 this->Open(scene.c_str(), {{"band", {kMusicFile}, {}, {}, fill}, {"choir", {kMusicFile}, {}, {}, fill}});
                 Scene& opened = *SceneNamed((scene + ".scene").c_str());
                 // "choir" comes second in the layout, and its name replaces that of "band".
                 EXPECT_EQ(opened.GetSoundMusicAgentName(), Symbol("choir"));
                 Delete(opened, gone);
                 // Holds in both rounds, so the name is cleared even when the deleted agent is
                 // "band", which the scene was not naming.
                 EXPECT_TRUE(opened.GetSoundMusicAgentName().IsEmpty());
                 // These "hall_" scenes are not in the loop's cleanup list, so the case removes
                 // them itself.
                 Lua("SceneRemove('" + scene + "')");
                 this->RunFrames(1);
             }
         }},
        {"an ambience plays its definition over the legacy sound, which stands in for one that does not load",
         [this] {
             const struct {
                 const char* mpScene;
                 const char* mpDefinition;
                 SoundReference::Kind mKind;
             } rows[] = {
                 {"harbour", "breeze.ambience", SoundReference::eKind_Ambience},
                 {"pier", "missing.ambience", SoundReference::eKind_SoundFile},
             };
             for (const auto& row : rows) {
                 SCOPED_TRACE(row.mpScene);
                 this->OpenAmbienceScene(S(row.mpScene), row.mpDefinition);
                 const AmbienceSystem::Entry* const entry = AmbienceOf(S(row.mpScene));
                 ASSERT_NE(entry, nullptr);
                 EXPECT_EQ(entry->mTarget.GetKind(), row.mKind);
                 const auto* const holder = Sounds().FindHolder(entry->mChannelId);
                 ASSERT_NE(holder, nullptr);
                 EXPECT_EQ(holder->GetParams().mBus, Symbol("/Ambience"));
                 EXPECT_FLOAT_EQ(holder->GetParams().mVolume, 0.5f);
                 EXPECT_EQ(holder->GetParams().mLooping, 1);
             }
             const SoundAmbience::AmbienceDefinition* const definition =
                 Handle<SoundAmbience::AmbienceDefinition>(Symbol("breeze.ambience")).Get();
             ASSERT_NE(definition, nullptr);
             // The script's gulls and bell: guid, chance, then the silent,
             // play, volume and fade ranges as min, max.
             const struct {
                 const char* mpGuid;
                 float mChance;
                 float mRanges[4][2];
             } events[] = {
                 {"{gulls}", 40.0f, {{5.0f, 20.0f}, {1.0f, 2.0f}, {-12.0f, -3.0f}, {0.5f, 1.0f}}},
                 {"{bell}", 100.0f, {{10.0f, 15.0f}, {10.0f, 15.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}}},
             };
             // Fatal, because the loop below indexes the expected table by the definition's size.
             ASSERT_EQ(definition->mEvents.GetSize(), int32_t(std::size(events)));
             for (int32_t i = 0; i < definition->mEvents.GetSize(); ++i) {
                 const SoundAmbience::EventContext& event = definition->mEvents[i];
                 EXPECT_EQ(event.mEventname.mEventGuid, Symbol(events[i].mpGuid)) << i;
                 // Exact comparison works since the expected numbers, such as 40 and 0.5, have
                 // exact float values.
                 EXPECT_EQ(event.mPlayChance, events[i].mChance) << i;
                 // The order must match the columns of mRanges: for the gulls, index 2 compares
                 // the volume range with -12 and -3.
                 const TRange<float>* const ranges[] = {&event.mSilentTimeRange, &event.mPlayTimeRange,
                                                        &event.mVolumeRangedB, &event.mVolumeFadeTimeRange};
                 for (size_t r = 0; r < std::size(ranges); ++r) {
                     EXPECT_EQ(ranges[r]->min, events[i].mRanges[r][0]) << i << " " << r;
                     EXPECT_EQ(ranges[r]->max, events[i].mRanges[r][1]) << i << " " << r;
                 }
             }
         }},
        {"volume changes reach the playing channels without a restart; a tiny ambience change is not sent",
         [this] {
             this->OpenMusicScene(S("harbour"));
             const int32_t music = ChannelOf(S("harbour"));
             SetKey("band", SoundKeys::kMusicVolume, 0.25f);
             this->RunFrames(2);
             EXPECT_EQ(ChannelOf(S("harbour")), music);
             ASSERT_NE(HolderOf(S("harbour")), nullptr);
             EXPECT_FLOAT_EQ(HolderOf(S("harbour"))->GetState().mBaseVolume, 0.25f);
             this->Add(S("pier"), {});
             Lua("SceneRemove('" + S("pier") + "')");
             this->OpenAmbienceScene(S("attic"), "breeze.ambience", true);
             const int32_t channel = AmbienceOf(S("attic"))->mChannelId;
             const struct {
                 float mVolume;
                 // Floats near 0.5 lie about 0.00000006 apart, so the first row is a real change
                 // of about eight steps, yet the channel stays at 0.5. The second row shows that a
                 // larger change does arrive.
                 float mSent;
             } rows[] = {{0.5f + 0.0000005f, 0.5f}, {0.75f, 0.75f}};
             for (const auto& row : rows) {
                 SetKey("wind", SoundKeys::kAmbienceVolume, row.mVolume);
                 this->RunFrames(2);
                 ASSERT_NE(Sounds().FindHolder(channel), nullptr);
                 EXPECT_EQ(Sounds().FindHolder(channel)->GetParams().mVolume, row.mSent) << row.mVolume;
             }
         }},
        {"a scene on top pauses the ambience under it; closing its scene stops it",
         [this] {
             this->OpenAmbienceScene(S("harbour"), "breeze.ambience");
             const AmbienceSystem::Entry* entry = AmbienceOf(S("harbour"));
             ASSERT_NE(entry, nullptr);
             // The case follows the channel by this id from here on, since the entry goes when its
             // scene closes.
             const int32_t channel = entry->mChannelId;
             ASSERT_NE(Sounds().FindHolder(channel), nullptr);
             EXPECT_EQ(Sounds().FindHolder(channel)->GetParams().mPaused, 0);
             this->Add(S("attic"), {});
             ASSERT_NE(Sounds().FindHolder(channel), nullptr);
             EXPECT_EQ(Sounds().FindHolder(channel)->GetParams().mPaused, 1);
             Lua("SceneRemove('" + S("attic") + "')");
             this->RunFrames(3);
             ASSERT_NE(Sounds().FindHolder(channel), nullptr);
             EXPECT_EQ(Sounds().FindHolder(channel)->GetParams().mPaused, 0);
             Lua("SceneRemove('" + S("harbour") + "')");
             this->RunFrames(3);
             EXPECT_EQ(AmbienceOf(S("harbour")), nullptr);
             EXPECT_EQ(Sounds().FindHolder(channel), nullptr);
         }},
        {"an agent without the module file gets no module for the same keys",
         [this] {
             // The keys are the same as in the other cases; only the parent file is left out.
             this->OpenMusicScene(S("harbour"), {}, "band", false);
             EXPECT_EQ(SoundMusicInterface::FindForAgent(*AgentNamed("band")), nullptr);
             EXPECT_TRUE(SceneNamed((S("harbour") + ".scene").c_str())->GetSoundMusicAgentName().IsEmpty());
             EXPECT_EQ(EntryOf(S("harbour")), nullptr);
         }},
    };
    int32_t index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        mCase = std::to_string(++index);
        // A fatal assertion inside a case returns to this point, so the cleanup below still runs.
        c.mRun();
        // Every scene goes before the next case.
        for (const char* name : {"harbour", "pier", "attic"})
            Lua("pcall(SceneRemove, '" + S(name) + "')");
        RunFrames(3);
        // Drifting music plays on until someone stops it.
        for (const MusicSystem::Entry& entry : Music().GetEntries())
            if (SoundSystem::Implementation::ChannelHolder* const holder = Sounds().FindHolder(entry.mChannelId))
                SoundSystemRequests::StopChannelWithCoda(*holder);
        // Gives the stopped channels time to leave their entries before the lists are checked.
        RunFrames(3);
        // The music cases play the same theme, so a leftover entry could be handed on to the next
        // case's scene and change its result.
        ASSERT_TRUE(Music().GetEntries().empty()) << "entries left over";
        ASSERT_TRUE(Ambience().GetEntries().empty()) << "ambience entries left over";
        // Asked only after the cleanup. It also sees fatal failures raised inside the lambdas and
        // helpers, while failed EXPECT checks let the remaining cases run.
        if (HasFatalFailure())
            return;
    }
}

} // namespace
