// A language line played under a chore's controller: which of subtitle,
// mouth animation, mumble, lip sync 2, phoneme base and voice play for the
// line's and the resource's flags, the controller's voice marks, and the
// voice's bus and streaming.

#include "GameEngine/language/Subtitle.h"
#include "GameEngine/language/VoiceLinePlayback.h"

#include "../handles/HandleTestSupport.h"

#include "GameEngine/animation/values/AnimationInstancing.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundEventData.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/language/LanguageRes.h"
#include "GameEngine/language/LanguageResource.h"
#include "GameEngine/language/LanguageServices.h"
#include "GameEngine/playback/PlaybackController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class FakeHost final : public VoiceLineHost {
public:
    // Succeeds with or without an agent, so a line can start with a null one. The agent handed out
    // is the address of an int, good for passing on and comparing with null; nothing may read
    // through it, and the fakes here leave their Agent parameters unused.
    bool ReadStart(const AnimationInstancing&, VoiceLineStart& out) override {
        out.mpAgent = mbAgent ? reinterpret_cast<Agent*>(&mAgentStandIn) : nullptr;
        out.mAgentName = "keeper";
        out.mResourceFlags = mResourceFlags;
        return true;
    }
    HandleBase FindMumble(const AnimationInstancing&, Agent&) override {
        return mbMumble ? HandleBase(Handle<Animation>(Symbol("mumble.anm"))) : HandleBase();
    }
    bool HasTalkingWalkIdle(Agent&) override { return false; }
    // One key, the phoneme base, gives an animation. Another key gets an empty handle, which
    // stands for an agent without that property.
    HandleBase ReadAgentAnimOrChore(Agent&, Symbol key) override {
        return key == Symbol("Phoneme Base Animation") ? HandleBase(Handle<Animation>(Symbol("base.anm")))
                                                       : HandleBase();
    }
    HandleBase FindDialogEvent(const AnimationInstancing&, Agent&) override {
        return mbEvent ? HandleBase(Handle<SoundEventData>(Symbol("{dialog-event}"))) : HandleBase();
    }
    // Turns each resource into a short word and appends it, so mPlayed holds the order of the
    // calls. A dialog event is told by its type, the voice and the two animations by their object
    // names.
    bool Play(const HandleBase& resource, const AnimationInstancing&) override {
        std::string name = resource.GetObjectName() == Symbol("line.wav") ? "voice" : "";
        if (resource.GetTypeDescription() == GetMetaClassDescription<SoundEventData>()) {
            name = "event";
            // The scope is looked up during the call because the caller has to hold it open around
            // the play. An event played with no scope current leaves the flag false and the voice
            // file an empty Symbol.
            mbEventScoped = SoundVoiceLineScope::GetCurrent() != nullptr;
            mEventVoiceFile = mbEventScoped ? SoundVoiceLineScope::GetCurrent()->mVoiceFile : Symbol();
        }
        if (resource.GetObjectName() == Symbol("mumble.anm"))
            name = "mumble";
        if (resource.GetObjectName() == Symbol("base.anm"))
            name = "base";
        // The bus is asked for while the voice is being played, since the answer depends on the
        // voice line scope current at that moment.
        if (name == "voice")
            mVoiceBus = SoundData::GetVoiceLineBus(false);
        mPlayed.push_back(name);
        return true;
    }

    bool mbAgent = true;
    bool mbMumble = true;
    bool mbEvent = false;
    bool mbEventScoped = false;
    Symbol mEventVoiceFile;
    uint32_t mResourceFlags = 0;
    std::vector<std::string> mPlayed;
    Symbol mVoiceBus;
    int mAgentStandIn = 0;
};

// Takes the place of lip sync 2. PlayLine returns true, so the line counts as taken over, and
// mHanded tells which animation came: "mumble", "other", or still empty when PlayLine was not
// called.
class FakeLipSync final : public VoiceLineLipSyncService {
public:
    bool IsLipSync2Enabled() const override { return mbEnabled; }
    bool PlayLine(Agent&, const Handle<Animation>& line, const Ptr<PlaybackController>&) override {
        mHanded = line.GetObjectName() == Symbol("mumble.anm") ? "mumble" : "other";
        return true;
    }
    bool mbEnabled = false;
    std::string mHanded;
};

class FakeDialogs final : public LanguageDialogService {
public:
    bool AllowsEndlessAliasChain() const override { return false; }
    int32_t GetCurrentDialogInstanceID() const override { return mID; }
    // With -1 no dialog is running and the controller gets no tag; another value, such as 42, is
    // the id the tag carries.
    int32_t mID = -1;
};

class VoiceLines : public HandleTest::HandleFixture {
protected:
    void SetUp() override {
        HandleTest::HandleFixture::SetUp();
        GetMetaClassDescription<SoundData>();
        GetMetaClassDescription<Animation>();
        Service<VoiceLineHost>::Install(mHost);
        Service<VoiceLineLipSyncService>::Install(mLipSync);
        Service<LanguageDialogService>::Install(mDialogs);
    }
    void TearDown() override {
        Service<LanguageDialogService>::Remove(mDialogs);
        Service<VoiceLineLipSyncService>::Remove(mLipSync);
        Service<VoiceLineHost>::Remove(mHost);
        // The lines' subtitles let go of their controllers, which then go
        // with the subtitles and their locks on the lines.
        Subtitle::EndAllDisplays();
        // Has to follow the end of the displays: a controller that a subtitle still holds is not
        // unreferenced and would outlast the test.
        PlaybackController::DestroyUnreferenced();
        HandleTest::HandleFixture::TearDown();
    }

    // Plays the line, voiced by "line.wav", under the controller; what the
    // host played, in order, space separated.
    std::string PlayVoicedLine(LanguageRes& line, const Ptr<PlaybackController>& controller) {
        line.mhVoiceData = Handle<SoundData>(Symbol("line.wav"));
        // Cleared for each line, so the result covers this play alone even when a test loops over
        // many cases with one host. The parts "mumble", "base" and "voice" come back as "mumble
        // base voice".
        mHost.mPlayed.clear();
        AnimationInstancing record;
        record.mpController = controller.Get();
        EXPECT_EQ(VoiceLinePlayback::PlayLanguageRes(line, record), eMetaOp_Succeed);
        std::string played;
        for (const std::string& part : mHost.mPlayed)
            played += (played.empty() ? "" : " ") + part;
        return played;
    }

    FakeHost mHost;
    FakeLipSync mLipSync;
    FakeDialogs mDialogs;
};

// Each case sets the fakes' switches, plays one line under a fresh controller and compares the
// host's list. Either resource flag drops the mumble and the phoneme base but keeps the voice,
// while Is Silent does the reverse. With lip sync 2 on, the mumble goes to that service instead of
// the host and the base is not played.
TEST_F(VoiceLines, TheFlagsChooseWhatPlays) {
    const struct {
        const char* what;
        uint32_t lineFlags;
        uint32_t resourceFlags;
        bool bAgent;
        bool bLipSync2;
        const char* played;   // in order, space separated
        const char* handed;   // to lip sync 2
    } cases[] = {
        {"No Anim with a mumble property", eLanguageLine_NoAnim, 0, true, false, "mumble base voice", ""},
        {"resource flag 0x400", eLanguageLine_NoAnim, 0x400, true, false, "voice", ""},
        {"resource flag 0x2", eLanguageLine_NoAnim, 0x2, true, false, "voice", ""},
        {"Is Silent", eLanguageLine_NoAnim | eLanguageLine_IsSilent, 0, true, false, "mumble base", ""},
        {"LipSync 2.0", eLanguageLine_NoAnim, 0, true, true, "voice", "mumble"},
        {"no agent: the subtitle only", eLanguageLine_NoAnim, 0, false, false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LanguageRes line;
        line.mID = 5;
        line.mResName = Symbol("5.lang");
        line.mFlags.mFlags = c.lineFlags;
        mHost.mbAgent = c.bAgent;
        mHost.mResourceFlags = c.resourceFlags;
        mLipSync.mbEnabled = c.bLipSync2;
        // The fake keeps its last answer. Without this the "mumble" of the lip sync case would
        // still be there in the case without an agent, which expects an empty text.
        mLipSync.mHanded.clear();
        const Ptr<PlaybackController> controller = PlaybackController::Create();
        EXPECT_EQ(PlayVoicedLine(line, controller), c.played);
        EXPECT_EQ(mLipSync.mHanded, c.handed);
        // The priority and the voice flag are expected in all the cases, also where no voice
        // plays, so they mark the controller as a line's and do not depend on the sound.
        EXPECT_EQ(controller->GetPriority(), 10000);
        EXPECT_TRUE(controller->GetFlags() & PlaybackController::kFlagVoice);
        // Every case shows the line: the controller owns its subtitle.
        const Subtitle* const subtitle = controller->GetObjData().GetObjData<Subtitle>(Symbol());
        ASSERT_NE(subtitle, nullptr);
        EXPECT_EQ(subtitle->GetController().Get(), controller.Get());
        // The host's bus is written when a voice plays and is not reset between cases, so a case
        // without a voice would compare a value left by an earlier one.
        if (std::string(c.played).find("voice") != std::string::npos)
            EXPECT_EQ(mHost.mVoiceBus, Symbol("keeper")) << "without studio banks, the agent's name";
    }
}

// An agent's dialog event speaks the line in place of its voice file, as a
// voice line; a silent line plays neither.
TEST_F(VoiceLines, ADialogEventSpeaksInPlaceOfTheVoiceFile) {
    const struct {
        const char* what;
        bool bEvent;
        uint32_t lineFlags;
        const char* played;
    } cases[] = {
        {"no dialog event: the voice file", false, eLanguageLine_NoAnim, "voice"},
        {"a dialog event: the event alone", true, eLanguageLine_NoAnim, "event"},
        {"a silent line: neither", true, eLanguageLine_NoAnim | eLanguageLine_IsSilent, ""},
    };
    // Keeps the mumble and the phoneme base out of the list, which leaves "voice", "event" or
    // nothing to compare.
    mHost.mResourceFlags = eVoiceLineResource_NoAnimation;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LanguageRes line;
        line.mID = 6;
        line.mResName = Symbol("6.lang");
        line.mFlags.mFlags = c.lineFlags;
        mHost.mbEvent = c.bEvent;
        // Play writes this flag for an event and otherwise leaves it alone. The silent case comes
        // after the one that sets it to true, and would fail on the old value.
        mHost.mbEventScoped = false;
        EXPECT_EQ(PlayVoicedLine(line, PlaybackController::Create()), c.played);
        EXPECT_EQ(mHost.mbEventScoped, std::string(c.played) == "event") << "played as the agent's voice line";
        // The event speaks the line's voice file.
        if (mHost.mbEventScoped)
            EXPECT_EQ(mHost.mEventVoiceFile, Symbol("line.wav"));
    }
}

TEST_F(VoiceLines, TheDialogRunIsTaggedAsObjectData) {
    for (const int32_t id : {-1, 42}) {
        mDialogs.mID = id;
        LanguageRes line;
        // The flags keep sound out of the way, as the tag is all that is looked at. It has to be
        // set for a silent line too.
        line.mFlags.mFlags = eLanguageLine_IsSilent | eLanguageLine_NoAnim;
        const Ptr<PlaybackController> controller = PlaybackController::Create();
        AnimationInstancing record;
        record.mpController = controller.Get();
        VoiceLinePlayback::PlayLanguageRes(line, record);
        const auto* const tag = controller->GetObjData().GetObjData<DialogRunTag>(DialogRunTag::GetObjDataName());
        if (id == -1) {
            EXPECT_EQ(tag, nullptr);
        } else {
            ASSERT_NE(tag, nullptr);
            EXPECT_EQ(tag->mID, 42);
        }
    }
    // The dialog service still answers 42 from the loop's last pass, so finding 7 on the
    // controller shows that the starting legacy dialog's id goes before the current instance's.
    VoiceLinePlayback::SetStartingLegacyDialog(7);
    LanguageResource resource;
    const Ptr<PlaybackController> controller = PlaybackController::Create();
    AnimationInstancing record;
    record.mpController = controller.Get();
    VoiceLinePlayback::PlayLanguageResource(resource, record);
    // The id is static state that outlives this test, so it is put back to -1 before the
    // assertions, where a failing ASSERT would leave the function early.
    VoiceLinePlayback::SetStartingLegacyDialog(-1);
    const auto* const tag = controller->GetObjData().GetObjData<DialogRunTag>(DialogRunTag::GetObjDataName());
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->mID, 7);
    EXPECT_EQ(controller->GetPriority(), 10000);
}

// The times ascend and the comparison includes the start itself. For a start of 2.0 the keys 0, 1
// and 2 qualify and the last, 2, is taken; for 0.5 none does and the choice falls back to key 0.
// An empty list gives -1, which a caller must not use as an index.
TEST(VoiceLineMumble, TheLineTakesTheLastKeyNotAfterItsStart) {
    const float times[] = {1.0f, 2.0f, 2.0f, 4.0f};
    const struct {
        float start;
        int32_t count;
        int32_t key;
    } cases[] = {
        {0.5f, 4, 0},   // every key later: the first
        {1.0f, 4, 0},   // a key at the start counts
        {2.0f, 4, 2},   // of keys at one time, the last
        {3.9f, 4, 2},
        {9.0f, 4, 3},
        {9.0f, 0, -1},  // no keys: no mumble
    };
    for (const auto& c : cases)
        EXPECT_EQ(VoiceLinePlayback::PickMumbleKey(times, c.count, c.start), c.key) << c.start << " " << c.count;
}

TEST(VoiceLineSound, LongVoicesStreamAndLineVoicesTakeTheVoiceBus) {
    // The limit itself does not stream: a length of 10 stays in memory terms a plain sound, and
    // 10.01 becomes a stream.
    for (const auto& c : {std::pair{10.0f, false}, std::pair{10.01f, true}}) {
        SoundData sound;
        const Ptr<PlaybackController> controller = PlaybackController::Create();
        // Set before the play, because PlayOnController decides on streaming by the length of the
        // controller in the record.
        controller->SetLength(c.first);
        AnimationInstancing record;
        record.mpController = controller.Get();
        EXPECT_EQ(SoundData::PlayOnController(sound, record), eMetaOp_Succeed);
        EXPECT_EQ(sound.IsStream(), c.second) << c.first;
    }
    // Asked before the scope below exists: outside a voice line there is no voice bus. Inside it
    // the argument chooses between the shared "/Voice" bus and the name the scope was made with.
    EXPECT_EQ(SoundData::GetVoiceLineBus(true), Symbol());
    const SoundVoiceLineScope scope(Symbol("keeper"));
    EXPECT_EQ(SoundData::GetVoiceLineBus(true), Symbol("/Voice"));
    EXPECT_EQ(SoundData::GetVoiceLineBus(false), Symbol("keeper"));
}

} // namespace
