// The voice speaker, sound-effects and sound-event preload agent modules
// over real scenes: a speaker holds the dialog banks of its key under its
// agent's name and lets them go with the agent; its dialog event for a line
// falls back to the plain one; a line the agent speaks in a chore plays
// through that event the wave its bank maps; the last effects (preload)
// agent of a scene is the scene's, and either one going empties the name.

#include "ModuleSceneFixture.h"

#include "../audio/StandInCallLog.h"
#include "../support/ConsoleCapture.h"
#include "../support/HeldObject.h"

#include "GameEngine/audio/AudioGuidTables.h"
#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/AudioThreadEventChannels.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/audio/VoiceSpeaker.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/ChoreResource.h"
#include "GameEngine/language/LanguageDB.h"
#include "GameEngine/language/LanguageRes.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/SoundVoiceModules.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace {

using SoundSystemInternal::AudioThread::EventDialogChannel;
using SoundSystemInternal::AudioThread::eChannelKind_Dialog;

constexpr const char* kSfxFile = "module_sound_sfx_interface.prop";
constexpr const char* kPreloadFile = "module_sound_event_preload_interface.prop";

using BankSet = VoiceSpeaker::BankSet;

BankSet Banks(std::initializer_list<const char*> names) {
    BankSet banks;
    for (const char* name : names)
        banks.insert(FileName<SoundEventBankDummy>(Symbol(name)));
    return banks;
}

// A stored wave map from its byte layout: the map in a block, its count,
// then per wave its name, its length and its file name in a block.
MetaStreamTest::Bytes StoredWaveMap(const char* wave, float length, const char* file = nullptr) {
    MetaStreamTest::StoredSymbols symbols;
    MetaStreamTest::ByteWriter map;
    map.I32(1);
    symbols.Write(map, wave).F32(length).Block(MetaStreamTest::ByteWriter().Str(file ? file : wave).bytes);
    MetaStreamTest::ByteWriter body;
    body.Block(map.bytes);
    return symbols.File(body.bytes);
}

class SoundVoiceModules : public ModuleSceneFixture {
protected:
    void BeforeStart() override { CopyStudioBanks(); }
    void SetUp() override {
        SoundSystem::SetEngineRunsAudioThread(false);
        ModuleSceneFixture::SetUp();
        ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), VoiceSpeaker::kModuleFileName,
                                             &VoiceSpeaker::BuildModuleProperties));
        ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), kSfxFile, &SoundSfxInterface::BuildModuleProperties));
        ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), kPreloadFile,
                                             &SoundEventPreloadInterface::BuildModuleProperties));
        std::ifstream in(std::string(AUDIO_BANK_FIXTURES) + "/Extra.bank", std::ios::binary);
        const std::string bank(std::istreambuf_iterator<char>(in), {});
        ASSERT_FALSE(bank.empty());
        for (const char* name : {"one", "two", "three"}) {
            WriteFile(std::string(name) + ".bank", bank);
            const MetaStreamTest::Bytes map = StoredWaveMap((std::string(name) + ".wav").c_str(), 1.5f);
            WriteFile(std::string(name) + ".bankwavemap", std::string(map.begin(), map.end()));
        }
    }
    // The banks the sound system holds for the owner, by name.
    static std::set<Symbol> HeldBanks(const char* owner) {
        std::set<Symbol> held;
        const auto& maps = SoundSystem::Get()->GetDialogWaveMaps();
        const auto it = maps.find(Symbol(owner));
        if (it != maps.end())
            for (const auto& [bank, map] : it->second)
                held.insert(bank);
        return held;
    }
    static const void* MapOf(const char* owner, const char* bank) {
        const auto& maps = SoundSystem::Get()->GetDialogWaveMaps();
        const auto it = maps.find(Symbol(owner));
        if (it == maps.end())
            return nullptr;
        const auto found = it->second.find(Symbol(bank));
        return found == it->second.end() ? nullptr : found->second.get();
    }
    void OpenSpeaker(const BankSet& banks) {
        Open("studio", {{"ann", {VoiceSpeaker::kModuleFileName}, {}, {}, [=](PropertySet& set) {
                             set.SetKeyValue(SoundKeys::kVoiceSpeakerSoundBanks, banks);
                         }}});
    }
};

TEST_F(SoundVoiceModules, SpeakerHoldsItsBankKeyAndLetsGoWithTheAgent) {
    OpenSpeaker(Banks({"one.bank", "two.bank"}));
    ASSERT_EQ(HeldBanks("ann"), (std::set<Symbol>{Symbol("one.bank"), Symbol("two.bank")}));
    const void* const two = MapOf("ann", "two.bank");
    ASSERT_NE(two, nullptr);
    SetKey("ann", SoundKeys::kVoiceSpeakerSoundBanks, Banks({"two.bank", "three.bank"}));
    EXPECT_EQ(HeldBanks("ann"), (std::set<Symbol>{Symbol("three.bank"), Symbol("two.bank")}));
    // Bank two was never let go: its map is the one first read.
    EXPECT_EQ(MapOf("ann", "two.bank"), two);
    const VoiceSpeaker* const speaker = FindVoiceSpeaker(*AgentNamed("ann"));
    ASSERT_NE(speaker, nullptr);
    EXPECT_EQ(speaker->GetSoundBanks().size(), 2u);
    Delete(*SceneNamed("studio.scene"), "ann");
    EXPECT_TRUE(HeldBanks("ann").empty());
}

// Letting go of everything an owner holds lets go of its dialog banks too:
// their maps go, and the middleware unloads each bank once.
TEST_F(SoundVoiceModules, UnloadingAllOfAnOwnersBanksUnloadsItsDialogBanks) {
    OpenSpeaker(Banks({"one.bank", "two.bank"}));
    ASSERT_EQ(HeldBanks("ann").size(), 2u);
    AudioStandIn::ClearCallLog();
    SoundSystem::Get()->UnloadAllEventBanks(Symbol("ann"));
    RunFrames(2);
    EXPECT_TRUE(HeldBanks("ann").empty());
    EXPECT_EQ(AudioStandIn::CallsOf("Studio::Bank::unload").size(), 2u);
}

TEST_F(SoundVoiceModules, DialogEventOfALine) {
    const struct {
        const char* plain;
        const char* positioned;
        bool bLineIn3d;
        const char* expected;
    } cases[] = {
        {"{plain}", "{3d}", false, "{plain}"},
        {"{plain}", "{3d}", true, "{3d}"},
        // An empty 3D event falls back to the plain one.
        {"{plain}", "", true, "{plain}"},
        {"", "", true, ""},
    };
    Open("studio", {{"ann", {VoiceSpeaker::kModuleFileName}, {}, {}, {}}, {"bob", {}, {}, {}, {}}});
    for (const auto& c : cases) {
        SetKey("ann", SoundKeys::kVoiceSpeakerDialogEvent, SoundEventName<2>(Symbol(c.plain)));
        SetKey("ann", SoundKeys::kVoiceSpeaker3dDialogEvent, SoundEventName<2>(Symbol(c.positioned)));
        PropertySet line;
        line.SetKeyValue(SoundKeys::kSoundDataPlayIn3dOnChoreAgent, c.bLineIn3d);
        EXPECT_EQ(VoiceSpeaker::GetDialogEvent(*AgentNamed("ann")->GetAgentProperties(), &line), Symbol(c.expected))
            << c.plain << " " << c.positioned << " " << c.bLineIn3d;
        // The module follows the keys.
        const VoiceSpeaker* const speaker = FindVoiceSpeaker(*AgentNamed("ann"));
        ASSERT_NE(speaker, nullptr);
        EXPECT_EQ(speaker->GetDialogEventName().mEventGuid, Symbol(c.plain));
        EXPECT_EQ(speaker->Get3dDialogEventName().mEventGuid, Symbol(c.positioned));
    }
    // Without the module: no event and no speaker.
    PropertySet line;
    EXPECT_TRUE(VoiceSpeaker::GetDialogEvent(*AgentNamed("bob")->GetAgentProperties(), &line).IsEmpty());
    EXPECT_EQ(FindVoiceSpeaker(*AgentNamed("bob")), nullptr);
}

// A line of the language database that the speaker says in a chore: its
// dialog event speaks the line's wave, looked up in the banks the speaker
// holds under its name, and the middleware is asked for the sound the
// wave map names. A line whose wave no bank maps and no location holds
// plays nothing.
TEST_F(SoundVoiceModules, ASpeakersLinePlaysTheWaveItsBankMapsThroughItsDialogEvent) {
    // The master bank's audio table holds "line_001"; the map gives the
    // line's wave that sound and a length of its own.
    const MetaStreamTest::Bytes map = StoredWaveMap("greeting.wav", 1.25f, "line_001");
    WriteFile("one.bankwavemap", std::string(map.begin(), map.end()));
    const Symbol lineEvent =
        SoundSystem::Get()->GetAudioThreadContext().GetGuidTables().FindGuidKeyByPath(Symbol("/Langs/English/Line"));
    ASSERT_FALSE(lineEvent.IsEmpty());
    Open("quay", {{"ann", {VoiceSpeaker::kModuleFileName}, {}, {}, [=](PropertySet& set) {
                       set.SetKeyValue(SoundKeys::kVoiceSpeakerSoundBanks, Banks({"one.bank"}));
                       set.SetKeyValue(SoundKeys::kVoiceSpeakerDialogEvent, SoundEventName<2>(lineEvent));
                   }}});
    ASSERT_EQ(HeldBanks("ann"), (std::set<Symbol>{Symbol("one.bank")}));

    const struct {
        const char* wave;
        const char* asked;  // null: nothing plays
        float seconds;
    } cases[] = {
        {"greeting.wav", "line_001", 1.25f},
        {"unmapped.wav", nullptr, 0.0f},
    };
    LanguageDB database;
    database.miUniqueID = 1;
    database.mProjectID = 1;
    uint32_t index = 0;
    for (const auto& c : cases) {
        LanguageRes& entry = database.AddLanguageRes(LanguageDB::ComposeID(1, 1, ++index));
        entry.MakeResolved().mText = "Welcome to the quay.";
        entry.mResName = Symbol(("quay" + std::to_string(index) + ".lang").c_str());
        entry.mhVoiceData = Handle<SoundData>(Symbol(c.wave));
    }
    database.Register();
    index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wave);
        const std::string name = "quay" + std::to_string(++index);
        const LanguageRes& entry = *database.FindLocal(LanguageDB::ComposeID(1, 1, index));
        const Handle<Chore> chore = HoldLoadedObject<Chore>((name + ".chore").c_str());
        chore.Get()->mLength = 2.0f;
        chore.Get()->AddAgent(String("ann"));
        const int32_t resourceIndex =
            chore.Get()->AddResource(entry.mResName, GetMetaClassDescription<LanguageRes>(), 0);
        ChoreResource* const resource = chore.Get()->GetResource(resourceIndex);
        ASSERT_NE(resource, nullptr);
        chore.Get()->GetAgent(0)->AddResource(resourceIndex);
        resource->mResLength = 2.0f;
        resource->mBlocks.AddElement()->mEndTime = 2.0f;

        AudioStandIn::ClearCallLog();
        const Ptr<PlaybackController> controller = PlaybackController::Create();
        Chore::InstanceParams params;
        params.mPriority = 100;
        params.mpController = controller.Get();
        ASSERT_TRUE(Chore::CreateInstance(chore, params));
        controller->Play();
        RunFrames(3);
        const auto asked = AudioStandIn::CallsOf("Studio::System::getSoundInfo");
        const AudioThreadContext& context = SoundSystem::Get()->GetAudioThreadContext();
        const EventDialogChannel* spoken = nullptr;
        for (const auto& [id, channel] : context.GetActiveChannels())
            if (channel->GetKind() == eChannelKind_Dialog)
                spoken = static_cast<const EventDialogChannel*>(channel.Get());
        if (!c.asked) {
            EXPECT_TRUE(asked.empty());
            EXPECT_EQ(spoken, nullptr);
        } else {
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_NE(asked[0].find(c.asked), std::string::npos) << asked[0];
            ASSERT_NE(spoken, nullptr);
            EXPECT_FLOAT_EQ(spoken->GetLength(), c.seconds);
        }
        controller->Kill();
        RunFrames(2);
    }
    database.Unregister();
}

TEST_F(SoundVoiceModules, LastSceneAgentOfAModuleIsNamedAndEitherGoingEmptiesIt) {
    const struct {
        const char* scene;
        const char* file;
        Symbol (Scene::*name)() const;
        const char* gone;
    } cases[] = {
        {"deck", kSfxFile, &Scene::GetSoundSfxAgentName, "first"},
        {"hold", kSfxFile, &Scene::GetSoundSfxAgentName, "second"},
        {"bridge", kPreloadFile, &Scene::GetSoundEventPreloadAgentName, "first"},
        {"galley", kPreloadFile, &Scene::GetSoundEventPreloadAgentName, "second"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        Open(c.scene, {{"first", {c.file}, {}, {}, {}}, {"second", {c.file}, {}, {}, {}}, {"plain", {}, {}, {}, {}}});
        Scene& scene = *SceneNamed((std::string(c.scene) + ".scene").c_str());
        EXPECT_EQ((scene.*c.name)(), Symbol("second"));
        // An agent without the module changes nothing.
        Delete(scene, "plain");
        EXPECT_EQ((scene.*c.name)(), Symbol("second"));
        Delete(scene, c.gone);
        EXPECT_TRUE((scene.*c.name)().IsEmpty());
    }
}

TEST_F(SoundVoiceModules, PreloadFoldersFollowTheKeys) {
    DCArray<String> common;
    common.PushBack(String("Common/Voices"));
    DCArray<String> scene;
    scene.PushBack(String("Deck/Waves"));
    scene.PushBack(String("Deck/Gulls"));
    Open("deck", {{"keeper", {kPreloadFile}, {}, {}, [=](PropertySet& set) {
                       set.SetKeyValue(SoundKeys::kPreloadCommonFolders, common);
                   }}});
    const SoundEventPreloadInterface* const preload = SoundEventPreloadInterface::FindForAgent(*AgentNamed("keeper"));
    ASSERT_NE(preload, nullptr);
    ASSERT_EQ(preload->GetCommonFolders().GetSize(), 1);
    EXPECT_EQ(preload->GetCommonFolders()[0], String("Common/Voices"));
    EXPECT_EQ(preload->GetSceneFolders().GetSize(), 0);
    SetKey("keeper", SoundKeys::kPreloadSceneFolders, scene);
    ASSERT_EQ(preload->GetSceneFolders().GetSize(), 2);
    EXPECT_EQ(preload->GetSceneFolders()[1], String("Deck/Gulls"));
    for (const auto& [key, bFolder] : {std::pair{SoundKeys::kPreloadCommonFolders, true},
                                       std::pair{SoundKeys::kPreloadSceneFolders, true},
                                       std::pair{SoundKeys::kVoiceSpeakerSoundBanks, false}})
        EXPECT_EQ(SoundEventPreloadInterface::IsFolderKey(key), bFolder) << key.AsCrcText();
}

// The module files written into a new folder of their own.
Ptr<ResourceConcreteLocation> WriteModuleFiles(TempFolder& folder, const char* name) {
    Ptr<ResourceConcreteLocation> location;
    if (folder.Create(name).empty())
        return location;
    ResourceConcreteLocation_Directory::Create(location, Symbol((std::string("<") + name + ">/").c_str()),
                                               String(folder.Path().c_str()), false);
    AgentModules::WriteDefaultFiles(location);
    return location;
}

// No game file holds the shared preload set: the engine's start builds it
// over the module's set, without a word on the console, and it loads by
// name with the module's keys.
TEST_F(SoundVoiceModules, MissingCommonPreloadSetIsCreated) {
    const Handle<PropertySet> module{Symbol(kPreloadFile)};
    ASSERT_NE(module.Get(), nullptr);
    ConsoleCapture console;
    const Handle<PropertySet> common{Symbol(SoundEventPreloadInterface::kCommonSetName)};
    ASSERT_NE(common.Get(), nullptr);
    EXPECT_EQ(console.Text(), "");
    EXPECT_EQ(common->GetNumKeys(false), 0);
    EXPECT_TRUE(common->IsMyParent(module, false));
    DCArray<String> folders;
    folders.PushBack(String("stale"));
    EXPECT_TRUE(common->GetKeyValue(SoundKeys::kPreloadCommonFolders, folders));
    EXPECT_EQ(folders.GetSize(), 0);
}

// A shared preload set the game ships is used as it is: nothing is written
// beside the module files and the shipped one keeps its keys and parents.
TEST_F(SoundVoiceModules, PresentCommonPreloadSetIsUsedAsIs) {
    DCArray<String> shipped;
    shipped.PushBack(String("Common/Voices"));
    ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), SoundEventPreloadInterface::kCommonSetName,
                                         [&](PropertySet& set) {
                                             set.SetKeyValue(SoundKeys::kPreloadCommonFolders, shipped);
                                         }));
    TempFolder folder;
    const Ptr<ResourceConcreteLocation> location = WriteModuleFiles(folder, "PreloadModules");
    ASSERT_TRUE(location);
    EXPECT_FALSE(location->HasResource(Symbol(SoundEventPreloadInterface::kCommonSetName)));
    PropertySet* const common = Handle<PropertySet>(Symbol(SoundEventPreloadInterface::kCommonSetName)).Get();
    ASSERT_NE(common, nullptr);
    EXPECT_FALSE(common->IsMyParent(Handle<PropertySet>(Symbol(kPreloadFile)), true));
    DCArray<String> folders;
    ASSERT_TRUE(common->GetKeyValue(SoundKeys::kPreloadCommonFolders, folders));
    ASSERT_EQ(folders.GetSize(), 1);
    EXPECT_EQ(folders[0], String("Common/Voices"));
}

} // namespace
