// Timed texts against real agents and the sound system: chore mode plays a
// chore of the exchange's lines and ends the exchange with it, a voiced
// line plays its voice on the line's controller for the voice's length, and
// a line's animation reaches its speaker's animation manager.

#include "LegacyLinesFixture.h"

#include "../../chores/ChoresAgentFixture.h"
#include "../../audio/StandInCallLog.h"
#include "../../fuzz/StandInWavFuzzInputs.h"

#include "GameEngine/acting/ActingServices.h"
#include "GameEngine/acting/ActorAgentService.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/dialog/legacy/DialogExchange.h"
#include "GameEngine/dialog/legacy/DialogLine.h"
#include "GameEngine/dialog/legacy/DialogManager.h"
#include "GameEngine/dialog/legacy/DialogResource.h"
#include "GameEngine/dialog/legacy/DialogUI.h"
#include "GameEngine/dialog/legacy/TimedText.h"
#include "GameEngine/language/Subtitle.h"
#include "Platform/audio/StandIn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Plays the lines of one exchange against agents, playback controllers and, in one test, the sound
// system. A line's content lives in the current language database and the exchange refers to it by
// id, so a test fills both before it asks the dialog UI for a timed text. The test then drives
// that text by hand, with Update for the text itself and UpdateAll for the controllers, and reads
// back flags, lengths, subtitles and registry entries. The chore flag, the agent remap and the
// actor service have to be in place before the text starts, as they decide what is started.
class TimedTextPlayback : public ChoresAgentFixture {
protected:
    void SetUp() override {
        ChoresAgentFixture::SetUp();
        InstallActingServices();
        mpDatabase = MakeCurrentLinesDatabase(mhDatabase);
        CreatePreferences();
        SetPreferencesLoaded(true);
        mResource.mResourceName = "pier.dlg";
        // The resource hands out the new exchange through the pointer; mExchange then stays valid
        // for the whole test and starts without lines.
        mResource.AddResExchange(&mExchange);
    }
    // Order matters: the timed texts go first, since they use controllers and subtitles, then the
    // controllers are killed and the unreferenced ones destroyed. The sound system, the resource
    // and the database follow once nothing plays from them.
    void TearDown() override {
        DialogUI::Reset();
        TimedText::Shutdown();
        DialogManager::SetChoreAgentRemap(Map<String, String>());
        PlaybackController::KillAll();
        Subtitle::EndAllDisplays();
        PlaybackController::DestroyUnreferenced();
        // Just the voice test brings the sound system up, so the other tests pass this by.
        if (SoundSystem::Exists()) {
            SoundSystem::Shutdown();
            AudioStandIn::ResetMemory();
        }
        mResource.Clear();
        SetPreferencesLoaded(false);
        ReleasePreferences();
        LanguageDatabase::ClearCurrent();
        mhDatabase = Handle<LanguageDatabase>();
        RemoveActingServices();
        ChoresAgentFixture::TearDown();
    }

    // Returns the database line, not the exchange's, so that a caller can still give it a voice or
    // an animation. The exchange stores the id alone, and both sides must use the same one.
    LanguageResource& AddExchangeLine(int32_t id, const char* speaker, const char* text) {
        LanguageResource& line = AddDatabaseLine(*mpDatabase, id, speaker, text);
        mExchange->AddNewLine()->mLangResProxy.mLangID = id;
        return line;
    }
    // Frames of the controller's pass until the controller finished.
    static void RunUntilFinished(PlaybackController& controller) {
        // At most 100 frames of half a second, 50 seconds of play, so a controller that never
        // finishes fails the test instead of hanging it. The flag is read once more after the
        // loop, so the caller must hold a reference to the controller.
        for (int32_t frame = 0; frame < 100 && !(controller.GetFlags() & PlaybackController::kFlagFinished);
             ++frame)
            PlaybackController::UpdateAll(0.5f, 0.5f);
        EXPECT_TRUE(controller.GetFlags() & PlaybackController::kFlagFinished) << "never ended";
    }
    // Writes a silent voice; its length comes from the sample count, so 1.5 seconds is one and a
    // half times the sample rate. A failed write ends this helper but not the calling test.
    void WriteVoice(const char* name, float seconds) {
        StandInWavFuzz::WavParts parts;
        parts.samples.assign(size_t(seconds * float(parts.rate)), 0);
        ASSERT_TRUE(SceneTest::WriteFileBytes(mFolder + "/" + name, StandInWavFuzz::MakeWav(parts)));
        // The file was added behind the resource directories' back; refreshing them lets the voice
        // be found by name.
        ResourceDirectory::RefreshAll();
    }

    Handle<LanguageDatabase> mhDatabase;
    LanguageDatabase* mpDatabase = nullptr;
    DialogResource mResource;
    Ptr<DialogExchange> mExchange;
};

// The texts of the subtitles on screen for the run, sorted.
std::vector<std::string> ShownTexts(int32_t run) {
    std::vector<std::string> shown;
    const LinkedList<Subtitle, 0>& list = Subtitle::GetList();
    for (Subtitle* subtitle = list.GetHead(); subtitle; subtitle = LinkedList<Subtitle, 0>::Next(subtitle)) {
        String text, prefix;
        if (subtitle->GetDlgInstanceID() == run && subtitle->GetTextAndPrefix(text, prefix))
            shown.push_back(std::string(prefix.c_str()) + ": " + text.c_str());
    }
    std::sort(shown.begin(), shown.end());
    return shown;
}

// In chore mode both lines sit in one generated chore with one controller, and the text ends when
// that controller does.
TEST_F(TimedTextPlayback, ChoreModePlaysTheLinesAndTheChoresEndEndsTheExchange) {
    MakeAgent("ANNA");
    MakeAgent("BORIS");
    AddExchangeLine(1, "ANNA", "Hello there.");
    AddExchangeLine(2, "BORIS", "Goodbye now.");
    // Set before the text is added: the chore controller is expected right after AddTimedText,
    // without an Update in between.
    TimedText::SetFlags(TimedText::kFlag_CreateChores);
    TimedText* const text = DialogUI::AddTimedText(9, mExchange.Get());
    ASSERT_NE(text, nullptr);
    // Held by reference, because the finished flag is still read after the chore has run out.
    const Ptr<PlaybackController> controller(text->GetChoreController());
    ASSERT_TRUE(controller);
    EXPECT_EQ(text->GetController(), nullptr) << "no line controller in chore mode";
    EXPECT_NE(controller->GetFlags() & PlaybackController::kFlagGeneratedText, 0u);
    EXPECT_EQ(controller->GetPriority(), TimedText::kChorePriority);
    EXPECT_TRUE(controller->IsPlaying());

    const Chore* const chore = controller->GetObjData().GetObjData<Chore>(Symbol(TimedText::kGeneratedChoreName));
    ASSERT_NE(chore, nullptr);
    ASSERT_NE(controller->FindChoreInst(), nullptr);
    EXPECT_EQ(controller->FindChoreInst()->GetChore(), chore);
    std::vector<int32_t> found;
    EXPECT_TRUE(chore->FindResourcesByName(Symbol("1.langres"), found));
    EXPECT_TRUE(chore->FindResourcesByName(Symbol("2.langres"), found));
    // Each line at least the minimum second, one after the other.
    EXPECT_GT(chore->mLength, 2.0f);
    EXPECT_FLOAT_EQ(controller->GetLength(), chore->mLength);
    ASSERT_NE(chore->mpHandleInfo, nullptr);
    // The address is built from the name the chore's handle info carries, as the test does not
    // know that name beforehand.
    const ResourceAddress address(eResourceAddress_QbCache, chore->mpHandleInfo->mObjectName);
    EXPECT_TRUE(HandleObjectInfoRegistry::Get()->Contains(address)) << "registered under a name of its own";

    // The lines show as subtitles of the run.
    EXPECT_EQ(ShownTexts(9), (std::vector<std::string>{"ANNA: Hello there.", "BORIS: Goodbye now."}));

    text->Update();
    EXPECT_FALSE(text->IsFinished()) << "the chore still plays";
    RunUntilFinished(*controller);
    // The text learns of the controller's end in its own Update. Finishing does not delete it; it
    // goes in the separate DeleteFinishedTimedTexts pass.
    text->Update();
    EXPECT_TRUE(text->IsFinished());
    DialogUI::DeleteFinishedTimedTexts();
    EXPECT_EQ(DialogUI::FindTimedText(9), nullptr);
}

// A timed text deleted while its chore plays (scenes close, a game loads)
// stops the chore; the chore then goes with its controller.
TEST_F(TimedTextPlayback, ATextDeletedWhileItsChorePlaysStopsIt) {
    MakeAgent("ANNA");
    AddExchangeLine(3, "ANNA", "This goes on for a while, long enough to be cut.");
    TimedText::SetFlags(TimedText::kFlag_CreateChores);
    TimedText* const text = DialogUI::AddTimedText(4, mExchange.Get());
    ASSERT_NE(text, nullptr);
    // Keeps the controller alive past the deletion of the text so that its killed state can be
    // read; it is let go on purpose further down.
    Ptr<PlaybackController> controller(text->GetChoreController());
    ASSERT_TRUE(controller);
    const Chore* const chore = controller->GetObjData().GetObjData<Chore>(Symbol(TimedText::kGeneratedChoreName));
    ASSERT_NE(chore, nullptr);
    // Copied out now, since the chore must not be touched once its controller is gone.
    const ResourceAddress address(eResourceAddress_QbCache, chore->mpHandleInfo->mObjectName);
    // One frame of half a second gets the chore going but does not reach its end, so the deletion
    // below really interrupts it.
    PlaybackController::UpdateAll(0.5f, 0.5f);
    ASSERT_FALSE(controller->GetFlags() & PlaybackController::kFlagFinished);

    DialogUI::ClearTimedTexts();
    EXPECT_TRUE(controller->IsKilled());
    // The test's own reference has to go first, or DestroyUnreferenced would leave the controller,
    // and with it the chore, in place.
    controller = nullptr;
    PlaybackController::UpdateAll(0.5f, 0.5f);
    PlaybackController::DestroyUnreferenced();
    EXPECT_FALSE(HandleObjectInfoRegistry::Get()->Contains(address)) << "the chore went with its controller";
}

using SoundTest::Logged;
using SoundTest::MiddlewareName;

// A voiced line lasts as long as its voice, which plays on the line's own
// controller as a voice; a line whose voice does not load is timed by its
// text and plays nothing.
TEST_F(TimedTextPlayback, AVoicedLinePlaysItsVoiceOnTheLineControllerForItsLength) {
    AudioStandIn::ClearInjections();
    AudioStandIn::ResetMemory();
    ASSERT_TRUE(SoundSystem::Initialize(nullptr));
    SoundSystem& sounds = *SoundSystem::Get();
    WriteVoice("pier5.wav", 1.5f);
    // "Short." on its own lasts the minimum of one second, so a length of 1.5 can come from the
    // voice alone. The missing and the absent voice both fall back to 1.0.
    const struct {
        const char* name;
        const char* voice;
        float seconds;
        bool played;
    } cases[] = {
        {"voiced", "pier5.wav", 1.5f, true},
        {"voice missing", "absent.wav", 1.0f, false},
        {"no voice", nullptr, 1.0f, false},
    };
    int32_t id = 5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LanguageResource& line = AddExchangeLine(id, "ANNA", "Short.");
        // A null voice leaves the line without voice data, while "absent.wav" gives it a handle to
        // a sound that does not load.
        if (c.voice)
            line.SetVoiceData(Handle<SoundData>(Symbol(c.voice)));
        // Cleared for each case, so that a createSound logged for an earlier case cannot count for
        // this one.
        AudioStandIn::ClearCallLog();
        // Taken before the text starts; the check below compares the difference, not a total.
        const size_t holders = sounds.GetImplementation().GetHolders().size();
        TimedText* const text = DialogUI::AddTimedText(id, mExchange.Get());
        ASSERT_NE(text, nullptr);
        text->Update();
        PlaybackController* const controller = text->GetController();
        ASSERT_NE(controller, nullptr);
        EXPECT_NEAR(controller->GetLength(), c.seconds, 1e-3f);
        EXPECT_TRUE(controller->IsPlaying());
        EXPECT_EQ((controller->GetFlags() & PlaybackController::kFlagVoice) != 0, c.played);
        // The voice's play request makes its channel in the sound update
        // once the line's controller plays.
        sounds.Update();
        EXPECT_EQ(sounds.GetImplementation().GetHolders().size(), holders + (c.played ? 1 : 0));
        EXPECT_EQ(Logged("System::createSound", MiddlewareName("<SceneTest>/", "pier5.wav")), c.played);
        // The text goes before the line it shows. Removing the line keeps the exchange at one line
        // per case, and the next id gives a database line without the voice set here.
        DialogUI::ClearTimedTexts();
        mExchange->RemoveLastLine();
        ++id;
    }
}

// The dialogs' actor-to-agent translation, answered from a table.
class ActorTable final : public ActorAgentService {
public:
    // An unknown actor gives an empty name, which is how the "Nobody" case ends up without an
    // agent.
    String ActorToAgentName(const String& actor) override {
        const auto found = mAgents.find(actor);
        return found == mAgents.end() ? String() : found->second;
    }
    bool IsActorName(const String& name) override { return mAgents.find(name) != mAgents.end(); }
    Map<String, String> mAgents;
};

// The line's animation goes to the animation manager of the agent that
// plays the speaker (after the dialog manager's remap of that agent), under
// the line's controller; without the agent, its manager or a loading
// animation the line shows without one.
TEST_F(TimedTextPlayback, TheLineAnimationReachesTheSpeakersAnimationManager) {
    // The table is a local object, so it is removed from the service at the end of the test,
    // before it goes out of scope.
    ActorTable actors;
    actors.mAgents[String("Keeper")] = String("keeper");
    actors.mAgents[String("Double")] = String("stand-in");
    actors.mAgents[String("Watcher")] = String("bystander");
    Service<ActorAgentService>::Install(actors);
    const Handle<Animation> wave = Hold<Animation>("wave.anm");
    Agent& keeper = MakeAgent("keeper");
    AnimationManager* const manager = AnimationManager::GetOrCreate(keeper);
    ASSERT_NE(manager, nullptr);
    MakeAgent("bystander");   // no animation manager
    enum Kind { kLoads, kMissing, kNone };
    const struct {
        const char* name;
        const char* speaker;
        bool remapped;   // "stand-in" plays as "keeper"
        Kind animation;
        bool applied;
    } cases[] = {
        {"the speaker's agent", "Keeper", false, kLoads, true},
        {"through the remap", "Double", true, kLoads, true},
        {"the agent the remap leaves", "Double", false, kLoads, false},
        {"an actor without an agent", "Nobody", false, kLoads, false},
        {"an agent without a manager", "Watcher", false, kLoads, false},
        {"an animation that does not load", "Keeper", false, kMissing, false},
        {"no animation", "Keeper", false, kNone, false},
    };
    int32_t id = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case and set even when empty, so a remap never carries over to the
        // next case.
        Map<String, String> remap;
        if (c.remapped)
            remap[String("stand-in")] = String("keeper");
        DialogManager::SetChoreAgentRemap(remap);
        // Goes into the database but not into the exchange, because ApplyLineAnimation takes the
        // line directly.
        LanguageResource& line = AddDatabaseLine(*mpDatabase, id++, c.speaker, "Look.");
        if (c.animation == kLoads)
            line.SetAnimation(wave);
        else if (c.animation == kMissing)
            line.SetAnimation(Handle<Animation>(Symbol("missing.anm")));
        const Ptr<PlaybackController> controller = PlaybackController::Create();
        const uint32_t before = manager->GetControllerCount();
        EXPECT_EQ(TimedText::ApplyLineAnimation(line, controller), c.applied);
        EXPECT_EQ(manager->GetControllerCount(), before + (c.applied ? 1 : 0));
        controller->Kill();
    }

    // Started by the text itself, under the line's controller.
    DialogManager::SetChoreAgentRemap(Map<String, String>());
    AddExchangeLine(40, "Keeper", "Watch this.").SetAnimation(wave);
    TimedText* const text = DialogUI::AddTimedText(2, mExchange.Get());
    ASSERT_NE(text, nullptr);
    text->Update();
    ASSERT_NE(text->GetController(), nullptr);
    // Compares pointers, since a higher count alone would not show that the animation runs under
    // the text's own controller.
    bool found = false;
    for (uint32_t i = 0; i < manager->GetControllerCount(); ++i)
        found = found || manager->GetController(i) == text->GetController();
    EXPECT_TRUE(found);
    DialogUI::ClearTimedTexts();
    Service<ActorAgentService>::Remove(actors);
}

} // namespace
