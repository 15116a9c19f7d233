// Event, snapshot and dialog channels over the middleware stand-in: what
// they hand the event instance, how they stop, the voice line's programmer
// sound, and what reaches the mix.

#include "EventChannelTestSupport.h"
#include "StoredAudioMessage.h"

#include "GameEngine/audio/ChannelMessages.h"
#include "GameEngine/audio/SoundKeys.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

using namespace EventTest;

using AudioThreadEventChannel = EventChannelFixture;

// Play returns before an instance exists, so the settings given here are kept by the channel and
// handed over in the first Step. The test then reads them back from the instance itself, changes
// some on the running event, and ends with a hard stop that must also release the instance.
TEST_F(AudioThreadEventChannel, StartGivesTheInstanceTheChannelsSettings) {
    EventPlayRequest request = Request(kTheme);
    request.mParams.mVolume = 0.5f;
    request.mParams.mStartOffset = 0.15f;
    request.mParams.mEndThreshold = 0.1f;
    request.mParams.mPaused = 1;
    EventChannel& channel = Play(request);
    // The name is set in lower case and read back below as "Stop Trigger". That works because a
    // Symbol ignores case, so both spellings are one key.
    channel.SetParameterValue(Symbol("stop trigger"), 0.25f); // before any instance: kept
    // The -1 asks for a new fade rather than a restart of an earlier one. The duration is zero,
    // yet the fade needs a tick to move: the first Step still shows 0.5, the second 0.5 *
    // 10^(-6/20), about 0.2506.
    const int32_t fade = channel.StartVolumeFade(-1, -6.0f, 0.0f);
    ASSERT_GE(fade, 0);
    Step();
    ASSERT_EQ(channel.GetState(), ChannelState::Playing);
    FMOD::Studio::EventInstance* instance = channel.GetInstance();
    ASSERT_NE(instance, nullptr);
    int position = -1;
    ASSERT_EQ(instance->getTimelinePosition(&position), FMOD_OK);
    EXPECT_EQ(position, 150) << "the offset, in whole milliseconds";
    float volume = 0.0f;
    ASSERT_EQ(instance->getVolume(&volume), FMOD_OK);
    EXPECT_FLOAT_EQ(volume, 0.5f) << "the fade has not moved yet";
    bool paused = false;
    ASSERT_EQ(instance->getPaused(&paused), FMOD_OK);
    EXPECT_TRUE(paused);
    EXPECT_FLOAT_EQ(ParameterOf(instance, "Stop Trigger"), 0.25f) << "a value set before the start, by its Symbol";
    void* userData = nullptr;
    ASSERT_EQ(instance->getUserData(&userData), FMOD_OK);
    EXPECT_NE(userData, nullptr) << "the callback record";
    // The count covers the whole start, so the callback is set once for the instance and not again
    // with each setting.
    EXPECT_EQ(AudioStandIn::CallsOf("Studio::EventInstance::setCallback").size(), 1u);

    Step();
    ASSERT_EQ(instance->getVolume(&volume), FMOD_OK);
    EXPECT_NEAR(volume, 0.5f * std::pow(10.0f, -6.0f / 20.0f), 1e-4f) << "base volume times the fades";

    channel.SetPaused(false);
    // Once there is an instance, a parameter and the paused flag go straight to it. No Step stands
    // between these calls and the checks that follow.
    channel.SetParameterValue(Symbol("Stop Trigger"), 0.75f);
    EXPECT_FLOAT_EQ(ParameterOf(instance, "Stop Trigger"), 0.75f);
    ASSERT_EQ(instance->getPaused(&paused), FMOD_OK);
    EXPECT_FALSE(paused);

    // The id is taken while the channel still lives. After the two steps the context has dropped
    // it, so from there on the id is used for the lookup and the channel reference is left alone.
    const int32_t id = channel.GetId();
    channel.RequestStop();
    channel.Stop(true);
    Step(2);
    EXPECT_EQ(context->FindChannel(id), nullptr) << "stopped and dropped";
    // FMOD Studio carries out a release in its own update, so one more is run before the handle is
    // asked. Calling isValid through the old pointer is allowed, since FMOD Studio instances are
    // handles that the library checks.
    ASSERT_EQ(studio->update(), FMOD_OK);
    EXPECT_FALSE(instance->isValid()) << "released";
}

// How a stop asks the event to end, by what the event has.
TEST_F(AudioThreadEventChannel, StopLetsTheEventEndItselfUnlessHardOrPaused) {
    // Each row names an event and a way of stopping it, then what one middleware update later must
    // show: the trigger parameter, the playback state, and whether the timeline has left its cue.
    struct Case {
        const char* name;
        unsigned event;
        bool paused;
        bool immediate;
        float stopTrigger; // -1: the event has none
        FMOD_STUDIO_PLAYBACK_STATE after;
        bool pastCue;      // the timeline went past the first cue
    };
    // A gentle stop takes the first means the event offers. Theme has a "Stop Trigger", which goes
    // to 1 while the timeline stays at its cue. Hold has no such parameter, so its cue is let go
    // and it plays on. Bell has neither and is told to stop, which leaves it STOPPING. A paused or
    // immediate stop ends Theme outright and leaves the trigger at 0.
    const Case cases[] = {
        {"trigger", kTheme, false, false, 1.0f, FMOD_STUDIO_PLAYBACK_SUSTAINING, false},
        {"cue", kHold, false, false, -1.0f, FMOD_STUDIO_PLAYBACK_PLAYING, true},
        {"neither", kBell, false, false, -1.0f, FMOD_STUDIO_PLAYBACK_STOPPING, false},
        {"paused", kTheme, true, false, 0.0f, FMOD_STUDIO_PLAYBACK_STOPPED, false},
        {"immediate", kTheme, false, true, 0.0f, FMOD_STUDIO_PLAYBACK_STOPPED, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventPlayRequest request = Request(c.event);
        request.mParams.mPaused = c.paused;
        EventChannel& channel = Play(request);
        // Bell has no cue to wait at, so it gets two steps and is still sounding when it is
        // stopped. The paused Theme gets twelve steps as well but does not move, which is why the
        // check for SUSTAINING leaves it out.
        Step(c.event == kBell ? 2 : 12); // Theme and Hold reach their cue
        FMOD::Studio::EventInstance* instance = channel.GetInstance();
        ASSERT_NE(instance, nullptr);
        if (!c.paused && c.event != kBell) {
            ASSERT_EQ(StateOf(instance), FMOD_STUDIO_PLAYBACK_SUSTAINING) << "held at its cue";
        }
        channel.Stop(c.immediate);
        if (c.stopTrigger >= 0.0f) {
            EXPECT_FLOAT_EQ(ParameterOf(instance, "Stop Trigger"), c.stopTrigger);
        }
        // Only the middleware is updated here, not the channel's context, so the state read next
        // comes from the Stop call alone and not from work done in a later tick.
        ASSERT_EQ(studio->update(), FMOD_OK);
        EXPECT_EQ(StateOf(instance), c.after);
        int position = 0;
        ASSERT_EQ(instance->getTimelinePosition(&position), FMOD_OK);
        // The limit is 100 ms for Hold and 200 ms for the others. Hold must be beyond its limit
        // because its cue was let go; the trigger row must still be at or before 200, since
        // setting the parameter does not release the cue.
        EXPECT_EQ(position > (c.event == kHold ? 100 : 200), c.pastCue) << position;
        // Several rows leave the event sounding or held, so each one ends with a hard stop and two
        // steps before the next row plays its own.
        channel.RequestStop();
        channel.Stop(true);
        Step(2);
    }
}

// The property may be stored as a string, int, bool or float, and the channel reduces each to a
// yes or no. A number counts as yes when it is not zero, so 2.5 gives true and 0.0 false. A string
// must be the word itself, so "yes" gives false. An event without a description gives false too.
TEST_F(AudioThreadEventChannel, IgnorePlayerOriginReadsTheUserPropertyOfAnyType) {
    const std::pair<unsigned, bool> cases[] = {
        {kBell, true},   // string "TRUE": the Symbol of "true" ignores case
        {kLine, false},  // string "yes"
        {kHold, false},  // int 0
        {kTheme, true},  // bool true
        {kDrone, false}, // float 0.0
        {kHum, true},    // float 2.5
        {kUnknown, false},
    };
    for (const auto& [event, expected] : cases) {
        // The answer is read straight after Play with no Step, so the channel must have it before
        // any instance is made.
        const EventChannel& channel = Play(Request(event));
        EXPECT_EQ(channel.IgnoresPlayerOrigin(), expected) << event;
    }
}

// The listener stands at the origin while distances are measured from a second point, 8 along z. A
// source that follows the player origin keeps its direction from the listener but is moved out to
// its distance from that second point.
TEST_F(AudioThreadEventChannel, A3DEventStartsWhereThePlayerOriginPutsIt) {
    AudioThreadContext::Listener listener;
    listener.mPosition = Vector3(0.0f, 0.0f, 0.0f);
    listener.mbUseDistancePosition = true;
    listener.mDistancePosition = Vector3(0.0f, 0.0f, 8.0f);
    context->SetListener(listener);
    // Hum ignores the player origin; Drone does not: its source, 2 from the
    // listener along x, is put at its distance to the player along x.
    const std::pair<unsigned, float> cases[] = {{kHum, 2.0f}, {kDrone, std::sqrt(68.0f)}};
    // For Drone the source at x = 2 is sqrt(2*2 + 8*8) = sqrt(68), about 8.25, from the player, so
    // it is placed at x = 8.25 with z still 0. Hum ignores the origin and stays at 2.
    for (const auto& [event, expectedX] : cases) {
        EventPlayRequest request = Request(event);
        request.mParams.mPosition = Vector3(2.0f, 0.0f, 0.0f);
        EventChannel& channel = Play(request);
        Step();
        FMOD_3D_ATTRIBUTES attributes{};
        ASSERT_EQ(channel.GetInstance()->get3DAttributes(&attributes), FMOD_OK);
        EXPECT_NEAR(attributes.position.x, expectedX, 1e-4f) << event;
        EXPECT_NEAR(attributes.position.z, 0.0f, 1e-4f) << event;
        // A move on a playing channel goes through the same placement and reaches the instance
        // without a tick. At x = -4 Drone's distance is sqrt(16 + 64), about 8.94, and the sign
        // follows the side the source is on.
        channel.SetPosition(Vector3(-4.0f, 0.0f, 0.0f));
        ASSERT_EQ(channel.GetInstance()->get3DAttributes(&attributes), FMOD_OK);
        EXPECT_NEAR(attributes.position.x, event == kHum ? -4.0f : -std::sqrt(80.0f), 1e-4f) << event;
    }
}

// A snapshot channel turns its volume from 0 to 1 into an "Intensity" parameter from 0 to 100, so
// 0.25 becomes 25 and 0.6 becomes 60. It counts as looping and cannot start at an offset, although
// its request is built like that of any event.
TEST_F(AudioThreadEventChannel, SnapshotIntensityIsTheVolumeAcrossItsRange) {
    EventPlayRequest request = Request(kDuck, eEventRequest_Snapshot);
    request.mParams.mVolume = 0.25f;
    EventSnapshotChannel& snapshot = Play<EventSnapshotChannel>(request);
    EXPECT_EQ(snapshot.GetKind(), eChannelKind_Snapshot);
    EXPECT_TRUE(snapshot.IsLooping());
    EXPECT_FALSE(snapshot.CanStartAtOffset());
    Step();
    ASSERT_EQ(snapshot.GetState(), ChannelState::Playing);
    EXPECT_FLOAT_EQ(ParameterOf(snapshot.GetInstance(), "Intensity"), 25.0f);
    // The new intensity is checked without a Step, so SetVolume on a playing snapshot has to pass
    // it on at once.
    snapshot.SetVolume(0.6f);
    EXPECT_FLOAT_EQ(ParameterOf(snapshot.GetInstance(), "Intensity"), 60.0f);
    float volume = 0.0f;
    ASSERT_EQ(snapshot.GetInstance()->getVolume(&volume), FMOD_OK);
    EXPECT_FLOAT_EQ(volume, 1.0f) << "a snapshot's volume is its intensity, not the instance's level";
}

// A key that leads to no event makes the channel fail inside Play, before any tick. The owner
// still has to hear of it: the next Tick sends a channel-played report whose flag is 0.
TEST_F(AudioThreadEventChannel, AnUnknownEventFailsAndReportsNotPlayed) {
    // No GUID in the tables, and a GUID of no loaded bank.
    for (const Symbol key : {Symbol("{00000000-0000-0000-0000-000000000000}"), Key(kUnknown)}) {
        EventPlayRequest request = Request(kBell);
        request.mKey = key;
        request.mOwnerId = 7;
        request.mParams.mImmediateStop = 1;
        const EventChannel& channel = Play(request);
        EXPECT_TRUE(channel.HasFailed());
        EXPECT_EQ(channel.GetDescription(), nullptr);
        context->Tick();
        // The reports are taken out of the context in each round, so the first entry belongs to
        // the key under test and not to the one before it.
        const std::vector<StoredMessage> replies = TakeAllReports(*context);
        ASSERT_FALSE(replies.empty());
        EXPECT_EQ(replies[0].mType, SoundKeys::kChannelPlayed);
        ChannelFlagPayload played;
        // The size is compared first, so the payload is read as a ChannelFlagPayload only when the
        // stored bytes match that struct exactly.
        ASSERT_EQ(replies[0].mPayload.size(), sizeof(played));
        ASSERT_TRUE(replies[0].ReadPayload(played));
        EXPECT_EQ(played.mOwnerId, 7);
        EXPECT_EQ(played.mFlag, 0);
        // The call log is not cleared between the two keys, so this also holds for the earlier
        // one: neither got as far as creating an instance.
        EXPECT_TRUE(AudioStandIn::CallsOf("Studio::EventDescription::createInstance").empty());
    }
}

// The timeline counts whole milliseconds, so targets are compared in that unit. 0.12 s is 120;
// 0.1205 s also comes to 120, and then no call is made to the middleware.
TEST_F(AudioThreadEventChannel, SeekMovesTheTimelineOnlyWhenTheTargetDiffers) {
    EventChannel& channel = Play(Request(kTheme));
    Step();
    channel.Seek(0.12f);
    int position = 0;
    ASSERT_EQ(channel.GetInstance()->getTimelinePosition(&position), FMOD_OK);
    EXPECT_EQ(position, 120);
    // The first Seek has logged a setTimelinePosition call. Without clearing the log here the
    // check for no further call could not pass.
    AudioStandIn::ClearCallLog();
    channel.Seek(0.1205f); // the same whole millisecond
    EXPECT_TRUE(AudioStandIn::CallsOf("Studio::EventInstance::setTimelinePosition").empty());
    EXPECT_NEAR(channel.GetPosition(), 0.12f, 1e-6f);
}

// Suspending gives up both the instance and the description, while the channel object and the
// values set on it stay. Resuming finds the description again at once, but the new instance
// appears in the ticks after that, so the steps below are needed before it is looked at.
TEST_F(AudioThreadEventChannel, SuspendLetsTheInstanceGoAndResumeStartsANewOne) {
    EventPlayRequest request = Request(kDrone);
    EventChannel& channel = Play(request);
    Step();
    channel.SetParameterValue(Symbol("Wind Speed"), 4.0f);
    // The old handle is kept to see that it really dies. Once the channel is suspended GetInstance
    // returns null and could not tell.
    FMOD::Studio::EventInstance* first = channel.GetInstance();
    ASSERT_NE(first, nullptr);
    context->SuspendChannels();
    EXPECT_EQ(channel.GetState(), ChannelState::Suspended);
    EXPECT_EQ(channel.GetInstance(), nullptr);
    EXPECT_EQ(channel.GetDescription(), nullptr);
    Step();
    EXPECT_FALSE(first->isValid()) << "released, and gone once stopped";
    context->ResumeChannels();
    EXPECT_NE(channel.GetDescription(), nullptr);
    Step(2);
    ASSERT_EQ(channel.GetState(), ChannelState::Playing);
    ASSERT_NE(channel.GetInstance(), nullptr);
    EXPECT_TRUE(channel.GetInstance()->isValid());
    // The new instance would begin with the event's own default. It reads 4 because the channel
    // remembered the value set on the first instance and applied it again.
    EXPECT_FLOAT_EQ(ParameterOf(channel.GetInstance(), "Wind Speed"), 4.0f) << "values set so far, given again";
}

// A clone is a separate channel made from the same request: key, owner, volume and length agree
// and the kind is kept, but the id is new. The context does not know it, so it lives as long as
// the Ptr held here.
TEST_F(AudioThreadEventChannel, CloneMakesTheSameRequestUnderANewId) {
    EventPlayRequest line = LineRequest("line_a");
    line.mOwnerId = 5;
    line.mParams.mVolume = 0.3f;
    const std::pair<EventPlayRequest, ChannelKind> cases[] = {
        {Request(kBell), eChannelKind_Event},
        {Request(kDuck, eEventRequest_Snapshot), eChannelKind_Snapshot},
        {line, eChannelKind_Dialog},
    };
    for (const auto& [request, kind] : cases) {
        // Play is asked for the base type, so one loop covers all three kinds, and Clone has to
        // pick the right class by itself.
        const Channel& channel = Play<Channel>(request);
        const Ptr<Channel> clone = channel.Clone();
        ASSERT_TRUE(clone);
        EXPECT_EQ(clone->GetKind(), kind);
        EXPECT_NE(clone->GetId(), channel.GetId());
        EXPECT_EQ(context->FindChannel(clone->GetId()), nullptr) << "in no map";
        EXPECT_EQ(clone->GetKey(), channel.GetKey());
        EXPECT_EQ(clone->GetOwnerId(), channel.GetOwnerId());
        EXPECT_FLOAT_EQ(clone->GetParams().mVolume, channel.GetParams().mVolume);
        EXPECT_FLOAT_EQ(clone->GetLength(), channel.GetLength());
    }
}

// --- voice lines -----------------------------------------------------------------

TEST_F(AudioThreadEventChannel, AVoiceLinePlaysItsTableSoundThroughTheProgrammerSound) {
    // The channel opens the voice as a sound of its own during Play and starts the event later,
    // when that sound is ready. The event's programmer sound then plays it, so position, length
    // and seeking are those of the voice and not of the event's timeline.
    EventDialogChannel& line = Play<EventDialogChannel>(LineRequest("line_a"));
    EXPECT_EQ(line.GetKind(), eChannelKind_Dialog);
    ASSERT_NE(line.GetVoiceSound(), nullptr);
    EXPECT_FALSE(line.HasFailed());
    const auto creates = AudioStandIn::CallsOf("System::createSound");
    ASSERT_FALSE(creates.empty());
    EXPECT_NE(creates.back().find("line_a.wav"), std::string::npos) << creates.back();
    // Because the open is non-blocking, the sound exists right after Play but is not ready yet.
    // That is why the line is stepped until it starts before anything about playback is checked.
    EXPECT_NE(creates.back().find("0x10200"), std::string::npos) << "non-blocking, compressed: " << creates.back();
    ASSERT_TRUE(StepUntilStarted(line));
    ASSERT_EQ(line.GetState(), ChannelState::Playing);
    Step(1);
    void* userData = nullptr;
    // The voice sound carries a marker shared by the class as its user data, not a pointer to the
    // channel, so reading it never leads to a channel that may be gone.
    ASSERT_EQ(line.GetVoiceSound()->getUserData(&userData), FMOD_OK);
    EXPECT_EQ(userData, EventDialogChannel::VoiceMarker());
    EXPECT_GT(line.GetPosition(), 0.0f) << "the voice's own position";
    EXPECT_FLOAT_EQ(line.GetLength(), 0.03f);
    line.Seek(0.01f);
    EXPECT_NEAR(line.GetPosition(), 0.01f, 1e-3f);
}

// A line named by its voice file comes from the sound cache, which opens
// "<location>/<name>"; a file it cannot open fails the line instead of
// keeping it waiting.
TEST_F(AudioThreadEventChannel, AVoiceFileComesFromTheSoundCache) {
    const Symbol folder("voice");
    // The alias maps the name the cache builds from folder and file to the fixture's wave. The
    // second file gets no alias and is the one that cannot be opened.
    FixtureAliases()[FormatSoundFileName(folder, Symbol("line_a.wav")).c_str()] = "line_a.wav";
    const std::pair<const char*, bool> cases[] = {{"line_a.wav", true}, {"no_such_line.wav", false}};
    for (const auto& [file, plays] : cases) {
        SCOPED_TRACE(file);
        EventPlayRequest request = Request(kLine, eEventRequest_Dialog);
        request.mVoiceKey.mFirst = Symbol(file);
        request.mVoiceKey.mSecond = folder;
        // The expected length of 5 s is far from the wave's 0.03 s, so the check below shows that
        // the loaded sound's length replaces it.
        request.mExpectedLength = 5.0f;
        EventDialogChannel& line = Play<EventDialogChannel>(request);
        const int32_t id = line.GetId();
        // Neither file has failed yet at this point, not even the missing one: the result of
        // opening it is seen in a later tick.
        EXPECT_FALSE(line.HasFailed());
        if (plays) {
            ASSERT_TRUE(StepUntilStarted(line));
            ASSERT_EQ(line.GetState(), ChannelState::Playing);
            EXPECT_FLOAT_EQ(line.GetLength(), 0.03f) << "the loaded sound's length";
            Step();
            EXPECT_GT(line.GetPosition(), 0.0f) << "the voice plays";
            line.RequestStop();
            line.Stop(true);
        }
        // The playing line was told to stop, while the missing file must end its line with no Stop
        // call at all. Both have ten steps, and the loop ends early once the id is gone.
        for (int i = 0; i < 10 && context->FindChannel(id); ++i)
            Step();
        EXPECT_EQ(context->FindChannel(id), nullptr) << "stopped and dropped";
    }
}

// A voice line's wave is looked up in the dialog wave maps under the line's
// key first, then under every key in order; the channel asks the middleware
// for the entry's name in its bank and lasts the entry's length, whatever
// length the request expected.
TEST_F(AudioThreadEventChannel, AVoiceLinePlaysItsWaveMapEntry) {
    // Both keys hold a "7.wav" with different entries and lengths, so the result shows which map
    // was used. With "nobody" the search falls back to all the keys and finds harbour's line_sub,
    // although keeper was added first: the walk does not follow the order of adding.
    AddDialogWave("keeper", "7.wav", "line_a", 0.03f);
    AddDialogWave("harbour", "7.wav", "line_sub", 0.5f);
    AddDialogWave("harbour", "9.wav", "line_a", 0.25f);
    const struct {
        const char* name;
        const char* key;
        const char* wave;
        const char* asked;  // null: the line fails at once
        float seconds;
    } cases[] = {
        {"under its own key", "keeper", "7.wav", "line_a", 0.03f},
        {"no key: the first key that has it", "", "7.wav", "line_sub", 0.5f},
        {"only under another key", "keeper", "9.wav", "line_a", 0.25f},
        {"a key that holds no maps", "nobody", "7.wav", "line_sub", 0.5f},
        {"in no map", "keeper", "8.wav", nullptr, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioStandIn::ClearCallLog();
        EventPlayRequest request = Request(kLine, eEventRequest_Dialog);
        request.mTableKeyA = Symbol(c.key);
        request.mTableKeyB = Symbol(c.wave);
        // No entry lasts 9 s, so a length taken from the request instead of the wave map would
        // show up in the last check.
        request.mExpectedLength = 9.0f;
        const EventDialogChannel& line = Play<EventDialogChannel>(request);
        EXPECT_EQ(line.HasFailed(), c.asked == nullptr);
        const auto asked = AudioStandIn::CallsOf("Studio::System::getSoundInfo");
        if (!c.asked) {
            EXPECT_TRUE(asked.empty());
            continue;
        }
        // The entry is looked up within Play and asked for exactly once. A wave found in no map
        // does not reach the middleware at all.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_NE(asked[0].find(c.asked), std::string::npos) << asked[0];
        EXPECT_FLOAT_EQ(line.GetLength(), c.seconds);
    }
}

// A line can fail at two moments. Without a usable entry it fails inside Play; when the sound
// exists but its file cannot be opened, the failure comes with a later tick because the open runs
// in the background. Either way the event is never started and the channel is dropped without a
// Stop.
TEST_F(AudioThreadEventChannel, AVoiceLineThatCannotBeHadFails) {
    struct Case {
        const char* name;
        const char* entry;     // the wave in the wave maps; null: in none
        bool openFails;
        bool failsAtOnce;      // before the first tick
    };
    const Case cases[] = {
        {"neither in a wave map nor a file", nullptr, false, true},
        {"no such table entry", "line_nowhere", false, true},
        {"file missing", "line_missing", false, false},
        {"open fails", "line_a", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Injected results outlast a row, so they are cleared first; otherwise an earlier fault
        // could decide the outcome of the next row.
        AudioStandIn::ClearInjections();
        if (c.openFails)
            AudioStandIn::InjectResult("Sound::open", FMOD_ERR_FILE_BAD);
        EventPlayRequest request = c.entry ? LineRequest(c.entry) : Request(kLine, eEventRequest_Dialog);
        request.mOwnerId = 3;
        const EventDialogChannel& line = Play<EventDialogChannel>(request);
        const int32_t id = line.GetId();
        EXPECT_EQ(line.HasFailed(), c.failsAtOnce);
        for (int i = 0; i < 10 && context->FindChannel(id); ++i)
            Step();
        EXPECT_EQ(context->FindChannel(id), nullptr) << "stopped and dropped";
        EXPECT_TRUE(AudioStandIn::CallsOf("Studio::EventDescription::createInstance").empty()) << "never started";
    }
}

TEST_F(AudioThreadEventChannel, ASubSoundThatIsNotReadyIsAskedForAgainOnlyFromTheTick) {
    // A few "not ready" answers: the line waits in Loading and plays.
    {
        EventDialogChannel& line = Play<EventDialogChannel>(LineRequest("line_sub"));
        // The three answers are injected after Play, so they meet the calls made from the ticks.
        // The line has to live through them and start within the 30 steps allowed.
        AudioStandIn::InjectResult("Sound::getSubSound", FMOD_ERR_NOTREADY, 3);
        ASSERT_TRUE(StepUntilStarted(line, 30));
        EXPECT_EQ(line.GetState(), ChannelState::Playing);
        EXPECT_EQ(line.GetSubsoundIndex(), 1);
        Step(2);
        EXPECT_GT(line.GetPosition(), 0.0f) << "the sub-sound plays";
        line.RequestStop();
        line.Stop(true);
        Step(2);
    }
    // For ever "not ready": the line gives up after its bounded attempts.
    AudioStandIn::ClearCallLog();
    // With the log cleared just before, the calls counted at the end belong to this line alone and
    // not to the one that played above.
    AudioStandIn::InjectResult("Sound::getSubSound", FMOD_ERR_NOTREADY, AudioStandIn::kAlways);
    EventDialogChannel& line = Play<EventDialogChannel>(LineRequest("line_sub"));
    const int32_t id = line.GetId();
    int steps = 0;
    // The second condition guards the test itself: a line that never gave up would otherwise loop
    // for ever. It allows more than twice the number of attempts before the check below fails.
    while (context->FindChannel(id) && steps < 2 * EventDialogChannel::kNotReadyAttempts + 20) {
        Step();
        ++steps;
    }
    EXPECT_EQ(context->FindChannel(id), nullptr) << "failed and dropped";
    // The two limits work together. The line must not give up after a mere few steps, and it must
    // not ask more often than its attempts allow, which it would if something besides the tick
    // asked as well.
    EXPECT_GE(steps, EventDialogChannel::kNotReadyAttempts / 2);
    EXPECT_LE(AudioStandIn::CallsOf("Sound::getSubSound").size(), size_t(EventDialogChannel::kNotReadyAttempts));
}

// Bell at 0.5 and the line line_a at 0.8 start in one tick; the capture of
// the next updates against make_event_fixtures.py's model.
TEST_F(AudioThreadEventChannel, TheMixHoldsTheEventsAndTheVoiceLineAtTheirVolumes) {
    EventPlayRequest line = LineRequest("line_a");
    line.mParams.mVolume = 0.8f;
    EventDialogChannel& voice = Play<EventDialogChannel>(line);
    // The voice opens first; the bell joins in the tick that starts the line.
    FMOD_OPENSTATE open = FMOD_OPENSTATE_LOADING;
    // The middleware is updated without ticking the context. The voice can finish opening, but its
    // channel cannot act on it, so the line is still waiting when the bell is requested and both
    // can start in the same tick.
    for (int i = 0; i < 20 && open != FMOD_OPENSTATE_READY; ++i) {
        ASSERT_EQ(studio->update(), FMOD_OK);
        ASSERT_EQ(voice.GetVoiceSound()->getOpenState(&open), FMOD_OK);
    }
    ASSERT_EQ(open, FMOD_OPENSTATE_READY);
    EventPlayRequest bell = Request(kBell);
    bell.mParams.mVolume = 0.5f;
    EventChannel& event = Play(bell);
    // These ticks run without a middleware update, so both channels reach Playing before any of
    // their sound is mixed, and the capture below begins with their first samples.
    for (int i = 0; i < 4 && voice.GetState() != ChannelState::Playing; ++i)
        context->Tick();
    ASSERT_EQ(voice.GetState(), ChannelState::Playing);
    ASSERT_EQ(event.GetState(), ChannelState::Playing);

    std::ifstream file(FixturePath("mix.raw"), std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The file holds interleaved stereo in 16-bit samples, four bytes to a frame, so its size must
    // be a multiple of four.
    ASSERT_EQ(bytes.size() % 4, 0u);
    std::vector<int16_t> expected(bytes.size() / 2);
    std::memcpy(expected.data(), bytes.data(), bytes.size());
    AudioStandIn::StartCapture(lowLevel);
    // There are two samples to a frame, so the loop counts half the samples and moves on by what
    // one update mixes. The sizes compared afterwards agree when the file is a whole number of
    // updates long.
    for (size_t frames = 0; frames < expected.size() / 2; frames += AudioStandIn::UpdateStep(lowLevel))
        ASSERT_EQ(studio->update(), FMOD_OK);
    AudioStandIn::StopCapture(lowLevel);
    const std::vector<int16_t> captured = AudioStandIn::CapturedSamples(lowLevel);
    ASSERT_EQ(captured.size(), expected.size());
    int worst = 0;
    size_t worstAt = 0;
    // The loop keeps the largest difference and its place instead of failing at each sample, so a
    // wrong mix gives one message. The subtraction is done in int, so two far-apart 16-bit values
    // cannot overflow.
    for (size_t i = 0; i < expected.size(); ++i)
        if (std::abs(captured[i] - expected[i]) > worst) {
            worst = std::abs(captured[i] - expected[i]);
            worstAt = i;
        }
    EXPECT_LE(worst, 2) << "sample " << worstAt << ": " << captured[worstAt] << " against " << expected[worstAt];
}

// Voice lines start and end while the middleware's callback thread hands
// their sounds over; run under ThreadSanitizer too.
TEST_F(AudioThreadEventChannel, CallbacksNeverSeeAChannelThatWasLetGo) {
    // Even rounds run one more Step after the line has started, odd rounds let it go at once, so
    // the eight rounds cover four releases on each side of the programmer sound callback.
    for (int round = 0; round < 8; ++round) {
        EventDialogChannel& line = Play<EventDialogChannel>(LineRequest("line_a"));
        const int32_t id = line.GetId();
        ASSERT_TRUE(StepUntilStarted(line));
        // Let go at once, while the first update fires the programmer sound,
        // or after it.
        if (round % 2 == 0)
            Step();
        line.RequestStop();
        line.Stop(true);
        for (int i = 0; i < 5 && context->FindChannel(id); ++i)
            Step();
        EXPECT_EQ(context->FindChannel(id), nullptr);
    }
    // A channel dropped while an update on another thread fires callbacks.
    EventDialogChannel& line = Play<EventDialogChannel>(LineRequest("line_a"));
    ASSERT_TRUE(StepUntilStarted(line));
    // The thread uses the fixture's studio system, so it must end before the fixture does. No
    // ASSERT stands between here and the join: returning early would destroy a thread that is
    // still joinable, and that ends the program.
    std::thread updates([this] {
        for (int i = 0; i < 5; ++i)
            studio->update();
    });
    line.RequestStop();
    line.Stop(true);
    // The context ticks here without stepping the middleware, since the other thread does the
    // updates. The channel is thus dropped on this thread while callbacks may be running on that
    // one.
    for (int i = 0; i < 5; ++i)
        context->Tick();
    updates.join();
}

} // namespace
