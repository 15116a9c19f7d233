// The audio thread's message handlers, fed payloads that message_payloads.py
// writes from the messages' field layouts: both tables, the play messages,
// channel and bus steering, the end-window rules, the listener, the reply
// slots, size refusal and the temporary shutdown with its restart.

#include "AudioThreadChannelTestKind.h"
#include "StoredAudioMessage.h"
#include "LowLevelChannelTestSupport.h"
#include "MessagePayloadScript.h"
#include "SoundFileLocation.h"
#include "../fuzz/AudioMessagesFuzzInputs.h"
#include "../fuzz/SavedFuzzInputs.h"

#include "GameEngine/audio/AudioThreadAmbienceChannel.h"
#include "GameEngine/audio/AudioThreadEventChannels.h"
#include "GameEngine/audio/AudioThreadMessages.h"
#include "GameEngine/audio/AudioThreadQueues.h"
#include "GameEngine/audio/FmodFileBridge.h"
#include "GameEngine/audio/SnapshotMixer.h"
#include "Platform/audio/Studio.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace ChannelTest;
using namespace LowLevelTest;
using namespace SoundSystemInternal::AudioThread;
using namespace AudioThreadMessages;

using Bytes = std::vector<uint8_t>;

// Runs the layout writer over the lines; one payload per line.
std::vector<Bytes> WritePayloads(const std::vector<std::string>& lines) {
    // The writer's output is a row of records, each a 4-byte size followed by that many bytes, in
    // the order of the lines. Payloads are matched to their lines by position alone, so the count
    // check at the end is what catches a run that broke off.
    const Bytes all = MessagePayloadScript::Run(lines);
    std::vector<Bytes> payloads;
    for (size_t at = 0; at + 4 <= all.size();) {
        uint32_t size = 0;
        // Copied rather than read through a cast pointer, because a record can start at any byte
        // offset.
        std::memcpy(&size, all.data() + at, 4);
        at += 4;
        // A size larger than what is left means truncated output. Comparing with the remainder,
        // instead of adding to `at`, cannot overflow, since the loop condition made sure that the
        // 4 size bytes were there.
        if (size > all.size() - at)
            break;
        payloads.emplace_back(all.begin() + long(at), all.begin() + long(at + size));
        at += size;
    }
    EXPECT_EQ(payloads.size(), lines.size()) << "the writer failed";
    return payloads;
}

// Payloads written so far, by line: the writer takes a while to start, so
// a test writes the lines it will post in one run (Prefetch).
std::map<std::string, Bytes>& WrittenPayloads() {
    // Lives as long as the process, so tests share what was written. The line's text is the whole
    // key; a line that holds an address is a new entry whenever that address differs.
    static std::map<std::string, Bytes> written;
    return written;
}

// Runs the writer once for the lines not yet stored, and not at all when every line is known. A
// line given twice is merely written twice with the same key, so callers need not remove
// duplicates.
void Prefetch(const std::vector<std::string>& lines) {
    std::vector<std::string> missing;
    for (const std::string& line : lines)
        if (!WrittenPayloads().count(line))
            missing.push_back(line);
    if (missing.empty())
        return;
    const std::vector<Bytes> payloads = WritePayloads(missing);
    // Counts the payloads and not the lines: if the writer broke off, just the lines that got a
    // payload are stored, and the others are tried again on their next use.
    for (size_t i = 0; i < payloads.size(); ++i)
        WrittenPayloads()[missing[i]] = payloads[i];
}

// Writes the line on the spot if no test prefetched it. An empty result means that the writer
// failed, which WritePayloads has already recorded as a test failure.
Bytes WritePayload(const std::string& line) {
    Prefetch({line});
    const auto found = WrittenPayloads().find(line);
    return found != WrittenPayloads().end() ? found->second : Bytes();
}

// A field value as the writer reads it.
using MessagePayloadScript::Hex;
// Messages carry a symbol as the CRC of its name, so that number is what the line holds.
std::string SymbolText(const char* name) { return Hex(Symbol(name).GetCRC()); }
// The payload carries the bare address. The object behind it has to stay alive until the message
// has been handled; the text itself holds no reference.
template <class T>
std::string AddressText(T* object) { return Hex(uint64_t(reinterpret_cast<uintptr_t>(object))); }

// The message name is the line's first word.
std::string NameOf(const std::string& line) { return line.substr(0, line.find(' ')); }

// Gives null for a null bus and for a bus that is not a low-level one. VolumeOf and MuteOf accept
// that null, so the three can be chained without checks.
FMOD::ChannelGroup* UserGroupOf(Bus* bus) {
    auto* lowLevel = dynamic_cast<LowLevelBus*>(bus);
    return lowLevel ? lowLevel->GetUserGroup() : nullptr;
}
// -1 stands for no group or an unread volume, and no test expects it, so a missing bus cannot pass
// for a silent one.
float VolumeOf(FMOD::ChannelGroup* group) {
    float volume = -1.0f;
    if (group)
        group->getVolume(&volume);
    return volume;
}
bool MuteOf(FMOD::ChannelGroup* group) {
    bool mute = false;
    if (group)
        group->getMute(&mute);
    return mute;
}

// 48 kHz mono noise, `seconds` long.
WavParts Clip(double seconds) {
    WavParts parts;
    // The product is cut to whole frames: 0.25 s gives 12000 of them, and 1 s gives 48000.
    parts.rate = 48000;
    parts.samples = Noise(size_t(seconds * 48000), 7);
    return parts;
}

// Lets a test write messages as lines of text. The lines collect until Drain or Step turns them
// into payloads and appends them to the context's real queues. Drain then runs just the handlers,
// while Step also ticks the context and mixes.
class AudioThreadMessagesTest : public LowLevelChannelFixture {
protected:
    void SetUp() override {
        LowLevelChannelFixture::SetUp();
        // Served and warmed before each test, so a channel for this clip starts within the one
        // step that PlayClip takes.
        mClip = Serve("clip", Clip(1.0));
        Warm(mClip);
    }

    // Posts wait until the next drain or step, which writes their payloads
    // in one run of the writer and posts them in order.
    void PostFrame(const std::string& line) { mPosts.emplace_back(&mContext->GetFrameQueue(), line); }
    void PostImmediate(const std::string& line) { mPosts.emplace_back(&mContext->GetImmediateQueue(), line); }
    // Works in two passes: first all lines are written in one run, then the payloads are appended
    // in the order of posting. That order holds within each queue; which queue is handled first is
    // up to DrainQueues.
    void FlushPosts() {
        std::vector<std::string> lines;
        for (const auto& [queue, line] : mPosts)
            lines.push_back(line);
        Prefetch(lines);
        for (const auto& [queue, line] : mPosts) {
            const Bytes payload = WritePayload(line);
            // The line's first word becomes the message type, so a misspelt name gives a message
            // that no handler is registered for.
            EXPECT_TRUE(queue->Append(Symbol(NameOf(line).c_str()), payload.data(), uint32_t(payload.size())));
        }
        mPosts.clear();
    }
    // Handles the posts without mixing. Playback positions stand still meanwhile, so a test can
    // compare a channel directly before and after a message.
    void Drain() {
        FlushPosts();
        mContext->DrainQueues();
    }
    void Step(int steps = 1) {
        FlushPosts();
        LowLevelChannelFixture::Step(steps);
    }

    // Tests that prefetch build their line here as well. The text has to come out the same both
    // times, or PlayClip does not find the stored payload and starts the writer again.
    std::string PlayClipLine(int32_t owner, const std::string& fields = "") const {
        return "PlaySoundData ownerId=" + std::to_string(owner) + " key=" + Hex(mClip.mName.GetCRC()) +
               " key2=" + Hex(mClip.mLocation.GetCRC()) + " " + fields;
    }
    // Plays the clip for owner `owner` through "PlaySoundData" and lets it
    // start; `fields` adds to the request.
    LowLevelChannel* PlayClip(int32_t owner, const std::string& fields = "") {
        PostFrame(PlayClipLine(owner, fields));
        Step();
        // The cast yields null when the owner has no channel or one of another kind. The context
        // keeps the channel; the pointer is good until the channel has been dropped.
        auto* channel = dynamic_cast<LowLevelChannel*>(mContext->FindChannelByOwner(owner));
        EXPECT_NE(channel, nullptr);
        return channel;
    }

    // Steps the mix until the channel's owner is gone; false when it
    // outlives `limit` steps.
    bool StepUntilGone(int32_t owner, int limit = 200) {
        // Looks before it steps, so an owner that has no channel to begin with costs no step.
        for (int i = 0; i < limit; ++i) {
            if (!mContext->FindChannelByOwner(owner))
                return true;
            Step();
        }
        return false;
    }

    SoundCacheKey mClip;
    // Each post remembers its queue, so frame and immediate messages can be mixed freely in a
    // test.
    std::vector<std::pair<AudioCommandQueue*, std::string>> mPosts;
};

// --- tables ------------------------------------------------------------------

TEST_F(AudioThreadMessagesTest, BothTablesHoldTheirMessages) {
    // Four bank messages, loading and unloading for event and dialog banks, stand in both lists:
    // they can be sent through either queue.
    const char* const frame[] = {
        "AdjustUserControlVolume", "OverrideMuteUserControlBus", "PlaySoundData", "PlaySoundEventData",
        "PlayAmbience", "StopChannel", "PauseChannel", "SetChannelLooped", "ChangeChannelEffectEnabled",
        "ChangeChannelParameter", "ChangeChannelEventParameter", "ChangeBusParameter",
        "ChangeChannel3dPostion", "UpdateListener", "ChangeReverb", "UnloadSoundData", "LoadEventBank",
        "UnloadEventBank", "LoadDialogSoundBank", "UnloadDialogSoundBank", "ChangeChannelBus",
        "ChangeChannelSnapshot", "QueryAsyncSoundDataLength", "PreloadEventFolders", "Heartbeat"};
    const char* const immediate[] = {
        "QueueSoundEventDataForPreload", "QueueSoundDataForPreload", "WaitForPreloads", "MuteSystem",
        "PauseSystem", "LoadEventBank", "UnloadEventBank", "LoadDialogSoundBank", "UnloadDialogSoundBank",
        "ChannelTimelinePosition", "SoundLength", "SoundEventLength", "SoundEventGuidFromDisplayName",
        "ShutdownTemporarily", "RestartFromTemporaryShutdown", "Synchronize"};
    // The sizes are checked beside the names because a name check alone would not notice a surplus
    // entry. With distinct names, equal sizes and every name found, the tables hold exactly these
    // messages.
    ASSERT_EQ(mContext->GetFrameHandlers().size(), std::size(frame));
    ASSERT_EQ(mContext->GetImmediateHandlers().size(), std::size(immediate));
    for (const char* name : frame)
        EXPECT_EQ(mContext->GetFrameHandlers().count(Symbol(name)), 1u) << name;
    for (const char* name : immediate)
        EXPECT_EQ(mContext->GetImmediateHandlers().count(Symbol(name)), 1u) << name;
}

// --- play ----------------------------------------------------------------------

TEST_F(AudioThreadMessagesTest, PlaySoundDataMakesALowLevelChannelFromItsRequest) {
    // Two owners are given on purpose, 7 in the message and 99 in the parameter record, to show
    // which one the channel takes.
    LowLevelChannel* channel =
        PlayClip(7, "stream=1 params.ownerId=99 params.volume=0.25 params.looping=1 params.pitch=1.5 "
                    "params.bus=" + SymbolText("music"));
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->GetOwnerId(), 7) << "the message's owner, not the record's";
    EXPECT_EQ(channel->GetKey(), mClip.mName);
    EXPECT_EQ(channel->GetCacheKey(), mClip);
    EXPECT_FLOAT_EQ(channel->GetParams().mVolume, 0.25f);
    EXPECT_FLOAT_EQ(channel->GetParams().mPitch, 1.5f);
    EXPECT_TRUE(channel->IsLooping());
    EXPECT_EQ(channel->GetParams().mBus, Symbol("music"));
    EXPECT_EQ(channel->GetState(), ChannelState::Playing);
    float pitch = 0.0f;
    ASSERT_NE(channel->GetVoice(), nullptr);
    // Read from the voice and not from the parameters, which shows that the requested pitch
    // reached the middleware.
    channel->GetVoice()->getPitch(&pitch);
    EXPECT_FLOAT_EQ(pitch, 1.5f);
}

TEST_F(AudioThreadMessagesTest, PlaySoundEventDataMakesTheRequestedKind) {
    // The request's numbers 0 to 2 each select a channel kind. Values outside, above and below,
    // must make no channel at all rather than one of a default kind.
    const struct {
        int32_t requestKind;
        int32_t kind;  // 0: no channel
    } cases[] = {{0, eChannelKind_Event}, {1, eChannelKind_Snapshot}, {2, eChannelKind_Dialog}, {3, 0}, {-1, 0}};
    auto line = [](int32_t owner, int32_t kind) {
        return "PlaySoundEventData ownerId=" + std::to_string(owner) + " event=" + SymbolText("{guid}") +
               " kind=" + std::to_string(kind) + " params.volume=0.5 tableKey0=" + SymbolText("table") +
               " expectedLength=2.5";
    };
    std::vector<std::string> lines;
    // Owners count up from 20 in step with the cases. This builds the same lines as the loop
    // below, so the writer runs once for all five.
    for (size_t i = 0; i < std::size(cases); ++i)
        lines.push_back(line(20 + int32_t(i), cases[i].requestKind));
    Prefetch(lines);
    int32_t owner = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requestKind);
        PostFrame(line(owner, c.requestKind));
        Drain();
        Channel* channel = mContext->FindChannelByOwner(owner);
        // Without a channel, the owner lookup has nothing to find. Each case has an owner of its
        // own, so a channel left from an earlier case cannot be mistaken for this one's.
        if (c.kind == 0) {
            EXPECT_EQ(channel, nullptr);
        } else {
            ASSERT_NE(channel, nullptr);
            EXPECT_EQ(channel->GetKind(), c.kind);
            EXPECT_EQ(channel->GetKey(), Symbol("{guid}"));
            EXPECT_FLOAT_EQ(channel->GetParams().mVolume, 0.5f);
        }
        ++owner;
    }
}

TEST_F(AudioThreadMessagesTest, PlayAmbienceTakesOverTheDefinitionsReference) {
    DCArray<SoundAmbience::EventContext> events;
    events.Resize(1);
    Ptr<AmbienceDefinitionHolder> definition(new AmbienceDefinitionHolder(events));
    // PassReference gives the message a reference of its own, while `definition` keeps the test's.
    // The channel has to end up holding the message's reference, without taking another.
    PostFrame("PlayAmbience ownerId=30 definition=" + AddressText(PassReference(definition.Get())) +
              " key=" + SymbolText("wind"));
    // Without a definition nothing is made.
    PostFrame("PlayAmbience ownerId=31 key=" + SymbolText("wind"));
    Drain();
    auto* ambience = dynamic_cast<AmbienceChannel*>(mContext->FindChannelByOwner(30));
    ASSERT_NE(ambience, nullptr);
    // The very same object is expected, not a copy of the definition.
    EXPECT_EQ(ambience->GetDefinition().Get(), definition.Get());
    EXPECT_EQ(ambience->GetKey(), Symbol("wind"));
    EXPECT_EQ(mContext->FindChannelByOwner(31), nullptr);
    // The message's reference was taken over, not added to: a holder left
    // with one too many would show as a leak when the test ends.
}

// --- steering a channel ------------------------------------------------------------

TEST_F(AudioThreadMessagesTest, SteeringMessagesReachTheOwnersChannel) {
    const std::string owner = "ownerId=7 ";
    // Each case pairs a message with a test of its effect. The parameter numbers 1 to 13 are gone
    // through here, and number 14, the snapshot's intensity, has its place in the snapshot test.
    // Effect 0 is the panner, 1 the low-pass and 2 the high-pass.
    const struct {
        std::string line;
        std::function<bool(const LowLevelChannel&)> applied;
    } cases[] = {
        {"ChangeChannelParameter " + owner + "number=1 value=0.125",
         [](const LowLevelChannel& c) { return c.GetParams().mStartOffset == 0.125f; }},
        {"ChangeChannelParameter " + owner + "number=2 value=0.5",
         [](const LowLevelChannel& c) { return c.GetParams().mVolume == 0.5f; }},
        {"ChangeChannelParameter " + owner + "number=3 value=0.75",
         [](const LowLevelChannel& c) {
             // Pitch is checked on the voice as well as in the parameters, so a handler that just
             // stored the value would fail.
             float pitch = 0.0f;
             c.GetVoice()->getPitch(&pitch);
             return c.GetParams().mPitch == 0.75f && std::fabs(pitch - 0.75f) < 1e-6f;
         }},
        {"ChangeChannelParameter " + owner + "number=4 value=0.05",
         [](const LowLevelChannel& c) { return c.GetParams().mEndThreshold == 0.05f; }},
        {"ChangeChannelParameter " + owner + "number=5 value=-0.5",
         [](const LowLevelChannel& c) { return c.GetParams().mPan == -0.5f; }},
        {"ChangeChannelParameter " + owner + "number=6 value=90",
         [](const LowLevelChannel& c) { return c.GetParams().mSurroundDirection == 90.0f; }},
        {"ChangeChannelParameter " + owner + "number=7 value=45",
         [](const LowLevelChannel& c) { return c.GetParams().mSurroundExtent == 45.0f; }},
        {"ChangeChannelParameter " + owner + "number=8 value=0.3",
         [](const LowLevelChannel& c) { return c.GetParams().mLfeSend == 0.3f; }},
        {"ChangeChannelParameter " + owner + "number=9 value=0.6",
         [](const LowLevelChannel& c) { return c.GetParams().mReverbLevel == 0.6f; }},
        {"ChangeChannelParameter " + owner + "number=10 value=2",
         [](const LowLevelChannel& c) { return c.GetParams().mMinDistance == 2.0f; }},
        {"ChangeChannelParameter " + owner + "number=11 value=40",
         [](const LowLevelChannel& c) { return c.GetParams().mMaxDistance == 40.0f; }},
        {"ChangeChannelParameter " + owner + "number=12 value=800",
         [](const LowLevelChannel& c) { return c.GetParams().mLowPassCutoff == 800.0f; }},
        {"ChangeChannelParameter " + owner + "number=13 value=200",
         [](const LowLevelChannel& c) { return c.GetParams().mHighPassCutoff == 200.0f; }},
        {"PauseChannel " + owner + "paused=1",
         [](const LowLevelChannel& c) {
             // Both sides count: the channel must regard itself as paused, and the voice must have
             // been paused.
             bool paused = false;
             c.GetVoice()->getPaused(&paused);
             return c.IsEffectivelyPaused() && paused;
         }},
        {"SetChannelLooped " + owner + "looping=1", [](const LowLevelChannel& c) { return c.IsLooping(); }},
        {"ChangeChannelEffectEnabled " + owner + "effect=1 enabled=1",
         [](const LowLevelChannel& c) { return c.GetParams().mLowPassEnabled == 1; }},
        {"ChangeChannelEffectEnabled " + owner + "effect=2 enabled=1",
         [](const LowLevelChannel& c) { return c.GetParams().mHighPassEnabled == 1; }},
        {"ChangeChannelEffectEnabled " + owner + "effect=0 enabled=1",
         [](const LowLevelChannel& c) { return c.GetParams().mSurroundPanEnabled == 1; }},
        {"ChangeChannelBus " + owner + "bus=" + SymbolText("music"),
         [](const LowLevelChannel& c) { return c.GetAppliedBus() == Symbol("music"); }},
        {"ChangeChannel3dPostion " + owner + "position=1,2,3",
         [](const LowLevelChannel& c) { return c.GetParams().mPosition == Vector3(1.0f, 2.0f, 3.0f); }},
    };
    // The same message for another owner changes nothing.
    auto otherOwner = [](std::string line) { return line.replace(line.find("ownerId=7"), 9, "ownerId=8"); };
    std::vector<std::string> lines{PlayClipLine(7)};
    for (const auto& c : cases) {
        lines.push_back(c.line);
        lines.push_back(otherOwner(c.line));
    }
    Prefetch(lines);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Every case gets a channel of its own, so that what one message changed cannot make a
        // later case look applied.
        LowLevelChannel* channel = PlayClip(7);
        ASSERT_NE(channel, nullptr);
        // Guards against an empty proof. If the default already met the condition, the check after
        // the message would pass even with a handler that does nothing.
        ASSERT_FALSE(c.applied(*channel)) << "already so before the message";
        PostFrame(otherOwner(c.line));
        Drain();
        EXPECT_FALSE(c.applied(*channel));
        PostFrame(c.line);
        Drain();
        EXPECT_TRUE(c.applied(*channel));
        channel->Stop(true);
        // The old channel has to be gone before the next case plays under owner 7 again, since
        // PlayClip finds its channel by the owner.
        ASSERT_TRUE(StepUntilGone(7));
    }
}

TEST_F(AudioThreadMessagesTest, LowLevelMessagesLeaveOtherKindsAlone) {
    // The event starts with pitch 1 and pan 0, values that differ from the 2 and 1 sent below, so
    // a message that got through would be visible.
    PostFrame("PlaySoundEventData ownerId=40 event=" + SymbolText("{guid}") +
              " params.pitch=1 params.pan=0 params.bus=0");
    Drain();
    Channel* event = mContext->FindChannelByOwner(40);
    ASSERT_NE(event, nullptr);
    // A copy and not a reference; a reference would follow the changes and make the comparisons
    // meaningless.
    const ChannelParams before = event->GetParams();
    const std::string lines[] = {
        "ChangeChannelParameter ownerId=40 number=3 value=2", "ChangeChannelParameter ownerId=40 number=5 value=1",
        "SetChannelLooped ownerId=40 looping=1", "ChangeChannelEffectEnabled ownerId=40 effect=1 enabled=1",
        "ChangeChannelBus ownerId=40 bus=" + SymbolText("music")};
    for (const std::string& line : lines)
        PostFrame(line);
    // The kinds' common numbers still apply.
    PostFrame("ChangeChannelParameter ownerId=40 number=4 value=0.25");
    Drain();
    EXPECT_EQ(event->GetParams().mPitch, before.mPitch);
    EXPECT_EQ(event->GetParams().mPan, before.mPan);
    EXPECT_EQ(event->GetParams().mLooping, before.mLooping);
    EXPECT_EQ(event->GetParams().mLowPassEnabled, before.mLowPassEnabled);
    EXPECT_EQ(event->GetParams().mBus, before.mBus);
    // This last message does take effect, which also proves that the messages before it were
    // handled and not lost on the way.
    EXPECT_FLOAT_EQ(event->GetParams().mEndThreshold, 0.25f);
}

TEST_F(AudioThreadMessagesTest, ChangeChannelSnapshotHandsTheRecordToTheChannel) {
    LowLevelChannel* channel = PlayClip(7);
    ASSERT_NE(channel, nullptr);
    Ptr<SnapshotRecord> record(new SnapshotRecord);
    // The message gets its own reference to the record, and `record` keeps the test's, so the
    // pointer can still be compared after the hand-over.
    PostFrame("ChangeChannelSnapshot ownerId=7 snapshot=" + AddressText(PassReference(record.Get())) +
              " intensity=0.5");
    Drain();
    // An id of 0 or more means that the channel drives a snapshot. Stopping here on -1 keeps the
    // lookups below from asking for an entry that does not exist.
    ASSERT_GE(channel->GetSnapshotId(), 0);
    const auto& entries = mContext->GetSnapshotMixer().GetEntries();
    ASSERT_EQ(entries.count(channel->GetSnapshotId()), 1u);
    EXPECT_EQ(entries.at(channel->GetSnapshotId()).mpRecord.Get(), record.Get());
    EXPECT_FLOAT_EQ(entries.at(channel->GetSnapshotId()).mIntensity, 0.5f);
    // Parameter number 14 is the intensity of the snapshot the channel drives. `entries` refers to
    // the mixer's own map, so the new value shows without fetching it again.
    PostFrame("ChangeChannelParameter ownerId=7 number=14 value=0.75");
    Drain();
    EXPECT_FLOAT_EQ(entries.at(channel->GetSnapshotId()).mIntensity, 0.75f);

    // No record removes the snapshot; a record for a missing owner is let go.
    PostFrame("ChangeChannelSnapshot ownerId=7 snapshot=0");
    bool strayGone = false;
    // Reports its own destruction. No Ptr is kept to it, so the message's reference is the last
    // one, and the record dies exactly when the handler for the missing owner lets it go.
    struct Watched : SnapshotRecord {
        bool* gone;
        explicit Watched(bool* g) : gone(g) {}
        ~Watched() override { *gone = true; }
    };
    PostFrame("ChangeChannelSnapshot ownerId=8 snapshot=" +
              AddressText(PassReference<SnapshotRecord>(new Watched(&strayGone))));
    Drain();
    EXPECT_EQ(channel->GetSnapshotId(), -1);
    EXPECT_TRUE(strayGone);
}

// --- the end window ------------------------------------------------------------------

const std::string kNearEnd = "params.startOffset=0.6";

TEST_F(AudioThreadMessagesTest, StopNearTheEndOfAOneShotLetsItFinish) {
    // The clip is 1 s; each step mixes 10 ms. Played from 0.6 s for 10
    // steps, 0.3 s are left; from the start, 0.9 s.
    const struct {
        // With 0.3 s left, the first case lies inside the default window of 0.5 s and plays on,
        // while a window of 0.2 s is too narrow for the same position. The loop and pause cases
        // stand at that position too, so their flag alone makes the difference.
        int steps;  // played before the stop
        std::string fields;
        bool stoppedAtOnce;
    } cases[] = {
        {10, kNearEnd, false},                            // window 0.5 s
        {10, "", true},                                   // far from the end
        {10, kNearEnd + " params.endThreshold=0.2", true},  // a narrower window
        {10, kNearEnd + " params.looping=1", true},        // a loop has no end to wait for
        {10, kNearEnd + " params.paused=1", true},         // a paused sound would never get there
    };
    std::vector<std::string> lines{"StopChannel ownerId=7"};
    for (const auto& c : cases)
        lines.push_back(PlayClipLine(7, c.fields));
    Prefetch(lines);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields + " after " + std::to_string(c.steps));
        LowLevelChannel* channel = PlayClip(7, c.fields);
        ASSERT_NE(channel, nullptr);
        // PlayClip has already run one step, so this brings the total to `steps`: ten steps of 10
        // ms take the clip from 0.6 s to 0.7 s.
        Step(c.steps - 1);
        PostFrame("StopChannel ownerId=7");
        Drain();
        // The request is recorded in both outcomes. What differs is whether the channel goes on
        // playing after it.
        EXPECT_TRUE(channel->IsStopRequested());
        EXPECT_EQ(channel->IsAliveAndPlaying(), !c.stoppedAtOnce);
        if (!c.stoppedAtOnce) {
            // It plays on to its end, and then its owner hears of it.
            const float before = channel->GetPosition();
            // Five steps move the clip from about 0.7 s to 0.75 s, still short of its end at 1 s,
            // so the position can be seen to grow.
            Step(5);
            EXPECT_GT(channel->GetPosition(), before);
        }
        ASSERT_TRUE(StepUntilGone(7));
        const std::vector<Report> reports = TakeReports(*mContext);
        // The owner is told of the stop whichever way the sound ended. Other reports may come
        // along, so the list is searched and not compared as a whole.
        EXPECT_NE(std::find(reports.begin(), reports.end(), Stopped(7, false)), reports.end());
    }
}

TEST_F(AudioThreadMessagesTest, SilencingAOneShotNearItsEndIsIgnored) {
    // Setting the volume to nothing shortly before the end would cut the sound off like a stop, so
    // it is dropped and the volume stays at 0.8. A tiny 1e-7 counts as silence; 0.5 does not and
    // goes through, as does 0 far from the end or on a loop.
    const struct {
        int steps;
        std::string fields;
        float volume;
        bool applied;
    } cases[] = {
        {10, kNearEnd, 0.0f, false}, {10, kNearEnd, 1e-7f, false}, {10, kNearEnd, 0.5f, true},
        {10, "", 0.0f, true},        {10, kNearEnd + " params.looping=1", 0.0f, true},
    };
    auto volumeLine = [](float volume) {
        char value[32];
        // Nine significant digits bring any float back unchanged. std::to_string would print 1e-7
        // as 0.000000 and turn the second case into a copy of the first.
        std::snprintf(value, sizeof value, "%.9g", double(volume));
        return std::string("ChangeChannelParameter ownerId=7 number=2 value=") + value;
    };
    std::vector<std::string> lines;
    for (const auto& c : cases) {
        lines.push_back(PlayClipLine(7, c.fields + " params.volume=0.8"));
        lines.push_back(volumeLine(c.volume));
    }
    Prefetch(lines);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields + " after " + std::to_string(c.steps) + " volume " + std::to_string(c.volume));
        LowLevelChannel* channel = PlayClip(7, c.fields + " params.volume=0.8");
        ASSERT_NE(channel, nullptr);
        Step(c.steps - 1);
        PostFrame(volumeLine(c.volume));
        Drain();
        EXPECT_FLOAT_EQ(channel->GetParams().mVolume, c.applied ? c.volume : 0.8f);
        // An immediate stop, so that the case does not have to wait for the clip's end before the
        // owner can be used again.
        channel->Stop(true);
        ASSERT_TRUE(StepUntilGone(7));
    }
}

// --- buses and the system ----------------------------------------------------------------

TEST_F(AudioThreadMessagesTest, UserControlsSelectTheirSlotsBus) {
    // The index is the slot number, and the name is the bus that the slot controls while there is
    // no bus description.
    const char* const slotBuses[] = {"master", "music", "voice", "ambient", "sfx"};
    // With a bus description, slots 0 and 1 still reach their bus, but 2 and 4 change nothing.
    // Slots 5 and -1 lie outside the table and must be ignored, not used as an index.
    const struct {
        int32_t slot;
        bool description;
        int32_t changed;  // the slot whose bus changes, -1 none
    } cases[] = {
        {0, false, 0}, {1, false, 1}, {2, false, 2}, {3, false, 3}, {4, false, 4},
        {0, true, 0},  {1, true, 1},  {2, true, -1}, {4, true, -1}, {5, false, -1}, {-1, false, -1},
    };
    auto volumeLine = [](int32_t slot) { return "AdjustUserControlVolume slot=" + std::to_string(slot) + " volume=0.25"; };
    auto muteLine = [](int32_t slot) { return "OverrideMuteUserControlBus slot=" + std::to_string(slot) + " mute=1"; };
    std::vector<std::string> lines;
    for (const auto& c : cases)
        lines.push_back(volumeLine(c.slot));
    for (int32_t slot = 0; slot < 5; ++slot)
        lines.push_back(muteLine(slot));
    Prefetch(lines);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.slot) + (c.description ? " with a bus description" : ""));
        mContext->mbBusDescriptionPresent = c.description;
        // All five volumes go back to 1 before each case, so a 0.25 found afterwards was set by
        // this case's message.
        for (const char* bus : slotBuses)
            BusNamed(bus)->SetUserVolume(1.0f);
        PostFrame(volumeLine(c.slot));
        Drain();
        // Every bus is looked at, not just the addressed one, which catches a message that lands
        // on the wrong slot or on several.
        for (int32_t slot = 0; slot < 5; ++slot)
            EXPECT_FLOAT_EQ(VolumeOf(UserGroupOf(BusNamed(slotBuses[slot]))), slot == c.changed ? 0.25f : 1.0f)
                << slotBuses[slot];
    }
    // The mute part below expects the slots as they are without a description.
    mContext->mbBusDescriptionPresent = false;

    // The mute override reaches every slot, the system mute only the master.
    for (int32_t slot = 0; slot < 5; ++slot) {
        PostFrame(muteLine(slot));
        Drain();
        EXPECT_EQ(BusNamed(slotBuses[slot])->mUserMuteOverride, 1) << slot;
    }
    PostImmediate("MuteSystem flag=1");
    Drain();
    EXPECT_EQ(mContext->GetBusSlot(eBusSlot_Master)->mSystemMute, 1);
    EXPECT_EQ(mContext->GetBusSlot(eBusSlot_Music)->mSystemMute, 0);
}

TEST_F(AudioThreadMessagesTest, PauseSystemHoldsTheMixAndTheChannels) {
    LowLevelChannel* channel = PlayClip(7);
    ASSERT_NE(channel, nullptr);
    Step(3);
    PostImmediate("PauseSystem flag=1");
    // Posted to the immediate queue and handled in this step, so the position read after it is
    // already the held one.
    Step();
    EXPECT_TRUE(mContext->mbSystemPaused);
    EXPECT_EQ(CallCount("System::mixerSuspend"), 1u);
    const float held = channel->GetPosition();
    // Unpaused, five steps would move the clip on by 50 ms; here the position must not change at
    // all.
    Step(5);
    EXPECT_FLOAT_EQ(channel->GetPosition(), held);
    PostImmediate("PauseSystem flag=0");
    Step(3);
    EXPECT_FALSE(mContext->mbSystemPaused);
    EXPECT_EQ(CallCount("System::mixerResume"), 1u);
    // The clip goes on from where it was held. Its channel was neither stopped nor started anew.
    EXPECT_GT(channel->GetPosition(), held);
}

TEST_F(AudioThreadMessagesTest, BusParametersReachLowLevelBusesOnly) {
    auto* music = dynamic_cast<LowLevelBus*>(BusNamed("music"));
    ASSERT_NE(music, nullptr);
    // Number 1 is the bus's volume scale and number 2 its reverb scale. The message for an unknown
    // bus is in the same batch and must leave the others' effect alone.
    PostFrame("ChangeBusParameter bus=" + SymbolText("music") + " number=1 value=0.5");
    PostFrame("ChangeBusParameter bus=" + SymbolText("music") + " number=2 value=0.25");
    PostFrame("ChangeBusParameter bus=" + SymbolText("no such bus") + " number=1 value=0.1");
    Drain();
    EXPECT_FLOAT_EQ(music->GetVolumeScale(), 0.5f);
    EXPECT_FLOAT_EQ(music->GetReverbScale(), 0.25f);
    // Voices that already play on the bus need their reverb sent again, so changing the reverb
    // scale has to raise this flag for the next tick.
    EXPECT_TRUE(mContext->mbReverbChanged);

    // The bus is still the same low-level object; just the mode has changed. The refusal therefore
    // has to come from the mode and not from the type of the bus.
    mContext->mbStudioMode = true;
    PostFrame("ChangeBusParameter bus=" + SymbolText("music") + " number=1 value=0.75");
    Drain();
    mContext->mbStudioMode = false;
    EXPECT_FLOAT_EQ(music->GetVolumeScale(), 0.5f) << "Studio mode ignores them";
}

TEST_F(AudioThreadMessagesTest, ChangeReverbSetsTheTarget) {
    // The message's flag is a number, and any value but 0 means on; 7 shows that it is not
    // compared with 1.
    PostFrame("ChangeReverb enabled=7 room=-20 decayTime=3.5 density=50");
    Drain();
    const SoundReverbDefinition& target = mContext->GetReverbTarget().GetTarget();
    EXPECT_TRUE(target.mbEnabled);
    EXPECT_FLOAT_EQ(target.mfRoomEffectLevel, -20.0f);
    EXPECT_FLOAT_EQ(target.mfDecayTime, 3.5f);
    EXPECT_FLOAT_EQ(target.mfDensity, 50.0f);
}

TEST_F(AudioThreadMessagesTest, UpdateListenerPlacesTheListenerAndMovesPositionalSounds) {
    LowLevelChannel* channel = PlayClip(7, "params.is3D=1 params.position=3,0,4");
    ASSERT_NE(channel, nullptr);
    // A quarter turn about +Y: forward (0,0,1) becomes (1,0,0); up stays.
    const float half = std::sqrt(0.5f);
    char orientation[64];
    // The quaternion is written as x, y, z, w. Half of a 90 degree turn is 45 degrees, whose sine
    // and cosine are both sqrt(0.5), here as y and w.
    std::snprintf(orientation, sizeof orientation, "0,%.9g,0,%.9g", double(half), double(half));
    PostFrame(std::string("UpdateListener position=0,0,0 orientation=") + orientation +
              " usePlayerOrigin=1 player=0,0,10");
    Drain();
    const AudioThreadContext::Listener& listener = mContext->GetListener();
    EXPECT_TRUE(listener.mbUseDistancePosition);
    EXPECT_EQ(listener.mDistancePosition, Vector3(0.0f, 0.0f, 10.0f));

    FMOD_VECTOR position, velocity, forward, up;
    ASSERT_EQ(mSystem->get3DListenerAttributes(0, &position, &velocity, &forward, &up), FMOD_OK);
    EXPECT_NEAR(forward.x, 1.0f, 1e-5f);
    EXPECT_NEAR(forward.z, 0.0f, 1e-5f);
    EXPECT_NEAR(up.y, 1.0f, 1e-5f);
    // One update gives no movement to derive a speed from, and the listener is expected to stand
    // still.
    EXPECT_EQ(velocity.x, 0.0f);

    // The sound keeps its direction from the listener at its distance from
    // the player: (3,0,4) is 5 from the listener and sqrt(45) from the player.
    FMOD_VECTOR placed, moving;
    ASSERT_EQ(channel->GetVoice()->get3DAttributes(&placed, &moving), FMOD_OK);
    // From the player at (0,0,10) to (3,0,4) is (3,0,-6), of length sqrt(9 + 36) = 6.708. Against
    // the 5 from the listener that is a factor of 1.342, which places the sound near (4.02, 0,
    // 5.37), in the same direction but farther off.
    const float scale = std::sqrt(45.0f) / 5.0f;
    EXPECT_NEAR(placed.x, 3.0f * scale, 1e-4f);
    EXPECT_NEAR(placed.z, 4.0f * scale, 1e-4f);
}

TEST_F(AudioThreadMessagesTest, UnloadSoundDataFreesTheSoundOnceNobodyPlaysIt) {
    LowLevelChannel* channel = PlayClip(7);
    ASSERT_NE(channel, nullptr);
    const std::string unload =
        "UnloadSoundData key=" + Hex(mClip.mName.GetCRC()) + " key2=" + Hex(mClip.mLocation.GetCRC());
    PostFrame(unload);
    Drain();
    // The request to unload is remembered while the channel holds the sound. After the stop below
    // the sound goes without a second message.
    EXPECT_NE(mContext->GetSoundCache().GetSound(mClip), nullptr) << "still played";
    channel->Stop(true);
    ASSERT_TRUE(StepUntilGone(7));
    EXPECT_EQ(mContext->GetSoundCache().GetSound(mClip), nullptr);

    // Held by nobody, it goes at once.
    Warm(mClip);
    ASSERT_NE(mContext->GetSoundCache().GetSound(mClip), nullptr);
    PostFrame(unload);
    Drain();
    EXPECT_EQ(mContext->GetSoundCache().GetSound(mClip), nullptr);
}

// --- reply cells ----------------------------------------------------------------------

TEST_F(AudioThreadMessagesTest, ReplyCellsAreAnsweredFoundOrNot) {
    LowLevelChannel* channel = PlayClip(7);
    ASSERT_NE(channel, nullptr);
    // The steps move the clip well away from 0. An answer of 0, which an unknown owner gets, can
    // then not be taken for the real position.
    Step(10);
    const float position = channel->GetPosition();
    ASSERT_GT(position, 0.05f);
    // The table's path has the "event:" prefix, while the question below is asked with
    // "/Sfx/Door", as the engine writes it.
    mContext->GetGuidTables().Add(FMOD_GUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, String("event:/Sfx/Door"));

    // The start values, -1 and "junk", differ from the 0 and the empty symbol expected for the
    // unknown ones. An answer that was never written would show.
    float positionAnswer = -1.0f, unknownPosition = -1.0f, eventLength = -1.0f;
    Symbol guidAnswer("junk"), unknownGuid("junk");
    // The cells and the answers they point to are locals whose addresses travel in the messages.
    // The drain below answers all of them, so none is written after the test has returned.
    ReplyCell positionSlot(&positionAnswer), unknownPositionSlot(&unknownPosition), lengthSlot(&eventLength),
        guidSlot(&guidAnswer), unknownGuidSlot(&unknownGuid);
    PostImmediate("ChannelTimelinePosition ownerId=7 reply=" + AddressText(&positionSlot));
    PostImmediate("ChannelTimelinePosition ownerId=99 reply=" + AddressText(&unknownPositionSlot));
    // No Studio system here: no event has a length.
    PostImmediate("SoundEventLength event=" + SymbolText("{no event}") + " reply=" + AddressText(&lengthSlot));
    PostImmediate("SoundEventGuidFromDisplayName path=" + SymbolText("/Sfx/Door") +
                  " reply=" + AddressText(&guidSlot));
    PostImmediate("SoundEventGuidFromDisplayName path=" + SymbolText("/Sfx/Window") +
                  " reply=" + AddressText(&unknownGuidSlot));
    Drain();
    for (const ReplyCell* slot : {&positionSlot, &unknownPositionSlot, &lengthSlot, &guidSlot, &unknownGuidSlot})
        EXPECT_TRUE(slot->IsAnswered());
    // Drain mixes nothing, so the answer must equal the position read beforehand and not one a
    // step later.
    EXPECT_FLOAT_EQ(positionAnswer, position);
    EXPECT_EQ(unknownPosition, 0.0f);
    EXPECT_EQ(eventLength, 0.0f);
    EXPECT_EQ(guidAnswer, AudioGuidTables::GuidKey(FMOD_GUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}));
    EXPECT_EQ(unknownGuid, Symbol());
}

TEST_F(AudioThreadMessagesTest, SoundLengthIsAnsweredOnceTheSoundOpens) {
    const SoundCacheKey longer = Serve("longer", Clip(0.25));
    // No file is served under this name. Its question must still be answered, with 0, or the
    // asking thread would wait without end.
    const SoundCacheKey missing{Symbol("missing"), Symbol("sounds"), false};
    float clipLength = -1.0f, longerLength = -1.0f, missingLength = -1.0f;
    ReplyCell clipSlot(&clipLength), longerSlot(&longerLength), missingSlot(&missingLength);
    auto request = [](const SoundCacheKey& key, ReplyCell& slot) {
        return "SoundLength key=" + Hex(key.mName.GetCRC()) + " key2=" + Hex(key.mLocation.GetCRC()) +
               " reply=" + AddressText(&slot);
    };
    PostImmediate(request(mClip, clipSlot));
    PostImmediate(request(longer, longerSlot));
    PostImmediate(request(missing, missingSlot));
    // The asynchronous form has no cell: its answer comes back as a message to the main thread. It
    // asks for the same sound as the cell above, so one opening has to satisfy both.
    PostFrame("QueryAsyncSoundDataLength key=" + Hex(longer.mName.GetCRC()) +
              " key2=" + Hex(longer.mLocation.GetCRC()) + " stream=1");
    Drain();
    EXPECT_TRUE(clipSlot.IsAnswered()) << "open already: answered at once";
    EXPECT_NEAR(clipLength, 1.0f, 1e-3f);
    // Opening takes several steps and the two sounds may finish at different times, so the loop
    // waits for both, for at most 20 steps.
    for (int i = 0; i < 20 && (!longerSlot.IsAnswered() || !missingSlot.IsAnswered()); ++i)
        Step();
    ASSERT_TRUE(longerSlot.IsAnswered());
    ASSERT_TRUE(missingSlot.IsAnswered());
    EXPECT_NEAR(longerLength, 0.25f, 1e-3f);
    EXPECT_EQ(missingLength, 0.0f);
    // Answered questions have to leave the pending list, or their cells would be written again
    // after they went out of scope.
    EXPECT_EQ(mContext->GetPendingQueryCount(), 0u);

    const std::vector<StoredMessage> replies = TakeAllReports(*mContext);
    int results = 0;
    for (const StoredMessage& reply : replies) {
        AsyncSoundLengthResult result;
        if (reply.mType != Symbol("AsyncSoundDataLengthResult"))
            continue;
        // The size is checked before the copy, so a payload of another layout fails here and is
        // not read past its end.
        ASSERT_EQ(reply.mPayload.size(), sizeof(result));
        std::memcpy(&result, reply.mPayload.data(), sizeof(result));
        EXPECT_EQ(result.mKey, longer.mName);
        EXPECT_NEAR(result.mLength, 0.25f, 1e-3f);
        ++results;
    }
    // Exactly one: the questions asked through cells must not send a message as well.
    EXPECT_EQ(results, 1);
}

TEST_F(AudioThreadMessagesTest, WaitsWithNothingQueuedEndAtOnceAndSynchronizeGoesBack) {
    int32_t waited = -1;
    ReplyCell wait(&waited);
    PostImmediate("WaitForPreloads reply=" + AddressText(&wait));
    PostImmediate("Synchronize record=0x5eed1234");
    Drain();
    EXPECT_TRUE(wait.IsAnswered());
    // 1 says that no preload is waiting, so the caller need not ask again.
    EXPECT_EQ(waited, 1);
    const std::vector<StoredMessage> replies = TakeAllReports(*mContext);
    const auto sync = std::find_if(replies.begin(), replies.end(),
                                   [](const StoredMessage& m) { return m.mType == Symbol("Synchronize"); });
    ASSERT_NE(sync, replies.end());
    uint64_t record = 0;
    ASSERT_EQ(sync->mPayload.size(), sizeof(record));
    std::memcpy(&record, sync->mPayload.data(), sizeof(record));
    // The number is no valid object address. That it comes back unharmed shows that the handler
    // passes the record through and never looks inside it.
    EXPECT_EQ(record, 0x5eed1234u) << "the sender's record, untouched";
}

// Preloads reach the cache's queues with their priority, keep-until time and
// generation; the same sound queued twice is tracked once and held once. A
// wait is answered every time: 0 while a queue holds preloads, 1 after.
TEST_F(AudioThreadMessagesTest, PreloadsReachTheCacheAndWaitsSayWhenTheyAreDone) {
    const SoundCacheKey other = Serve("other", Clip(0.5));
    const std::string clipKeys = "key=" + Hex(mClip.mName.GetCRC()) + " key2=" + Hex(mClip.mLocation.GetCRC());
    const std::string otherKeys = "key=" + Hex(other.mName.GetCRC()) + " key2=" + Hex(other.mLocation.GetCRC());
    // A case posts its lines and then compares what the cache tracks for `key` with `tracking`,
    // given as priority, keep-until time and generation.
    struct Case {
        const char* name;
        std::vector<std::string> posts;
        SoundCacheKey key;
        SoundResourceCache::Tracking tracking;
    };
    const std::vector<Case> cases = {
        {"once", {"QueueSoundDataForPreload " + otherKeys + " priority=2 keepUntil=9.5 generation=4"}, other,
         {2.0f, 9.5f, 4}},
        {"twice",
         {"QueueSoundDataForPreload " + clipKeys + " priority=1 keepUntil=-1 generation=7",
          "QueueSoundDataForPreload " + clipKeys + " priority=1 keepUntil=-1 generation=7"},
         mClip, {1.0f, -1.0f, 7}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Taken first because holds are compared as a difference: the sound may have been held
        // before, and two posts must add one reference, not two.
        const int32_t referencesBefore = mContext->GetSoundCache().GetReferences(test.key);
        for (const std::string& line : test.posts)
            PostImmediate(line);
        int32_t first = -1;
        ReplyCell firstSlot(&first);
        // Posted after the preloads to the same queue and handled in the same drain. The cache has
        // taken the preloads by then but had no tick to work on them, hence the answer 0.
        PostImmediate("WaitForPreloads reply=" + AddressText(&firstSlot));
        Drain();
        ASSERT_TRUE(firstSlot.IsAnswered());
        EXPECT_EQ(first, 0) << "asked before the cache's pass ran";
        EXPECT_FALSE(mContext->GetSoundCache().ArePreloadsDone());
        for (int i = 0; i < 50 && !mContext->GetSoundCache().ArePreloadsDone(); ++i)
            Step();
        ASSERT_TRUE(mContext->GetSoundCache().ArePreloadsDone());
        // A cell is answered once, so the second wait brings its own. The first wait is not held
        // back until the preloads are done; the caller has to ask again.
        int32_t later = -1;
        ReplyCell laterSlot(&later);
        PostImmediate("WaitForPreloads reply=" + AddressText(&laterSlot));
        Drain();
        ASSERT_TRUE(laterSlot.IsAnswered());
        EXPECT_EQ(later, 1);
        const std::optional<SoundResourceCache::Tracking> tracking = mContext->GetSoundCache().GetTracking(test.key);
        ASSERT_TRUE(tracking.has_value());
        EXPECT_EQ(tracking->mPriority, test.tracking.mPriority);
        EXPECT_EQ(tracking->mKeepUntil, test.tracking.mKeepUntil);
        EXPECT_EQ(tracking->mGeneration, test.tracking.mGeneration);
        EXPECT_EQ(mContext->GetSoundCache().GetReferences(test.key), referencesBefore + 1) << "one hold";
        // Done means that the queues were worked off, not that the file is open. The opening may
        // take further steps.
        for (int i = 0; i < 50 && !mContext->GetSoundCache().GetSound(test.key); ++i)
            Step();
        EXPECT_NE(mContext->GetSoundCache().GetSound(test.key), nullptr) << "opened";
    }
    // An event's preload waits in the event queue, and a preload without a
    // name is no preload.
    PostImmediate("QueueSoundEventDataForPreload event=" + SymbolText("{an event}") + " priority=3");
    PostImmediate("QueueSoundDataForPreload key=0 key2=" + Hex(mClip.mLocation.GetCRC()));
    Drain();
    // The nameless sound adds nothing, so it is the event's preload that keeps the cache busy
    // here.
    EXPECT_FALSE(mContext->GetSoundCache().ArePreloadsDone());
    for (int i = 0; i < 50 && !mContext->GetSoundCache().ArePreloadsDone(); ++i)
        Step();
    EXPECT_TRUE(mContext->GetSoundCache().ArePreloadsDone());
    EXPECT_FALSE(mContext->GetSoundCache().GetTracking({Symbol(), mClip.mLocation, false}).has_value());
}

TEST_F(AudioThreadMessagesTest, FindEventChannelGivesEventChannelsOnly) {
    LowLevelChannel* clip = PlayClip(7);
    ASSERT_NE(clip, nullptr);
    PostFrame("PlaySoundEventData ownerId=8 event=" + SymbolText("{guid}"));
    Drain();
    Channel* event = mContext->FindChannelByOwner(8);
    ASSERT_NE(event, nullptr);
    // -1 is the id of no channel and 999 was never given out; both are plain misses and end in
    // null.
    EXPECT_EQ(FindEventChannel(*mContext, -1, false), nullptr);
    EXPECT_EQ(FindEventChannel(*mContext, 999, false), nullptr);
    EXPECT_EQ(FindEventChannel(*mContext, event->GetId(), false), event);
    // The last argument asks for a living channel. Whether the event is alive depends on its
    // start, so the result is compared with IsAlive and not with a fixed value.
    EXPECT_EQ(FindEventChannel(*mContext, event->GetId(), true) != nullptr, event->IsAlive());
    // Asked for as an event, the one-second clip is told to stop and ends
    // long before its time.
    EXPECT_EQ(FindEventChannel(*mContext, clip->GetId(), false), nullptr);
    // 30 steps are 0.3 s, while nearly the whole second of the clip was still to come. It can only
    // be gone this early because the lookup stopped it.
    EXPECT_TRUE(StepUntilGone(7, 30));
}

// --- sizes ------------------------------------------------------------------------------

// Every message of both tables, with its fields set so that, taken, it
// would change something the snapshot below sees.
std::vector<std::string> EveryMessage(const std::string& slotAddress, const std::string& clipKeys) {
    // The bank messages stand in both tables but are listed once, since the test below looks every
    // name up in each table. A message missing from this list would go untested without any
    // failure.
    return {
        "AdjustUserControlVolume slot=0 volume=0.5", "OverrideMuteUserControlBus slot=1 mute=1",
        "PlaySoundData ownerId=50 " + clipKeys, "PlaySoundEventData ownerId=51 event=1",
        "PlayAmbience ownerId=52 definition=0", "StopChannel ownerId=7", "PauseChannel ownerId=7 paused=1",
        "SetChannelLooped ownerId=7 looping=1", "ChangeChannelEffectEnabled ownerId=7 effect=1 enabled=1",
        "ChangeChannelParameter ownerId=7 number=3 value=2", "ChangeChannelEventParameter ownerId=7 name=1 value=1",
        "ChangeBusParameter bus=" + SymbolText("music") + " number=1 value=0.5",
        "ChangeChannel3dPostion ownerId=7 position=1,1,1", "UpdateListener position=1,2,3 usePlayerOrigin=1",
        "ChangeReverb enabled=1 room=-30", "UnloadSoundData " + clipKeys,
        "LoadEventBank key=1 key2=2 bank=3", "UnloadEventBank key=1 key2=2 bank=3",
        "LoadDialogSoundBank key=1 key2=2", "UnloadDialogSoundBank key=1 key2=2",
        "ChangeChannelBus ownerId=7 bus=" + SymbolText("music"), "ChangeChannelSnapshot ownerId=7 snapshot=0",
        "QueryAsyncSoundDataLength " + clipKeys, "PreloadEventFolders", "Heartbeat",
        "QueueSoundEventDataForPreload event=1 priority=2", "QueueSoundDataForPreload " + clipKeys + " generation=3",
        "WaitForPreloads reply=" + slotAddress,
        "MuteSystem flag=1", "PauseSystem flag=1", "ChannelTimelinePosition ownerId=7 reply=" + slotAddress,
        "SoundLength reply=" + slotAddress + " " + clipKeys, "SoundEventLength reply=" + slotAddress,
        "SoundEventGuidFromDisplayName reply=" + slotAddress, "ShutdownTemporarily reply=" + slotAddress,
        "RestartFromTemporaryShutdown reply=" + slotAddress, "Synchronize record=1",
    };
}

TEST_F(AudioThreadMessagesTest, PayloadsOfAnotherSizeAreRefused) {
    LowLevelChannel* channel = PlayClip(7);
    ASSERT_NE(channel, nullptr);
    float answer = -1.0f;
    ReplyCell slot(&answer);
    const std::string clipKeys = "key=" + Hex(mClip.mName.GetCRC()) + " key2=" + Hex(mClip.mLocation.GetCRC());
    // Gathers everything the messages could change into one string, so that a single comparison
    // after each message covers the channel, the buses, the listener, the reverb target, the cache
    // and the system flags.
    const auto snapshot = [&]() {
        std::string state;
        const ChannelParams params = channel->GetParams();
        state.append(reinterpret_cast<const char*>(&params) + 16, sizeof(params) - 16);  // past the time stamp
        state += std::to_string(channel->IsStopRequested()) + std::to_string(int(channel->GetState()));
        state += std::to_string(mContext->GetActiveChannels().size()) + "/" +
                 std::to_string(mContext->GetPendingQueryCount()) + "/" +
                 std::to_string(mContext->mbSystemPaused) + std::to_string(mContext->mbShutDownTemporarily);
        for (const char* bus : {"master", "music"}) {
            state += std::to_string(VolumeOf(UserGroupOf(BusNamed(bus)))) + std::to_string(MuteOf(UserGroupOf(BusNamed(bus))));
            state += std::to_string(BusNamed(bus)->GetVolumeScale()) + char('0' + BusNamed(bus)->mSystemMute);
        }
        const AudioThreadContext::Listener& listener = mContext->GetListener();
        // The raw bytes cover all of the listener's fields, including any added later.
        state.append(reinterpret_cast<const char*>(&listener), sizeof(listener));
        const SoundReverbDefinition target = mContext->GetReverbTarget().GetTarget();
        state += std::to_string(target.mfRoomEffectLevel);
        state += std::to_string(mContext->GetSoundCache().GetSound(mClip) != nullptr);
        state += std::to_string(mContext->GetHeartbeatWatch().GetLastHeartbeat());
        state += std::to_string(mContext->GetSoundCache().ArePreloadsDone());
        return state;
    };
    std::vector<std::string> lines;
    for (const std::string& line : EveryMessage(AddressText(&slot), clipKeys)) {
        // The suffix tells the writer to make the payload one byte longer or shorter than the
        // layout. A line without fields gets just the longer form, as its payload may have no byte
        // to take away.
        lines.push_back(line + " +1");
        if (line.find(' ') != std::string::npos)
            lines.push_back(line + " -1");
    }
    // Written directly and not through the store, as the payloads are used once and are needed by
    // index beside their lines.
    const std::vector<Bytes> payloads = WritePayloads(lines);
    ASSERT_EQ(payloads.size(), lines.size());
    // Empties the main thread's queue of what playing the clip has sent, so that the check at the
    // end sees replies to the refused messages alone.
    const std::vector<StoredMessage> earlier = TakeAllReports(*mContext);
    const std::string before = snapshot();
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        const Symbol type(NameOf(lines[i]).c_str());
        AudioMessage message{type, payloads[i]};
        // The handlers are called straight from the tables, without the queues. Messages that are
        // in both tables are tried with both handlers.
        for (const auto* table : {&mContext->GetFrameHandlers(), &mContext->GetImmediateHandlers()}) {
            const auto found = table->find(type);
            if (found != table->end())
                found->second(*mContext, message);
        }
        EXPECT_EQ(snapshot(), before);
        EXPECT_FALSE(slot.IsAnswered());
    }
    // Replies may still be waiting on the audio thread's side. Without this flush the main
    // thread's queue could look empty although a refused message had been answered.
    mContext->FlushReplies();
    EXPECT_TRUE(mContext->GetMainThreadQueue().IsEmpty());
}

// --- temporary shutdown -------------------------------------------------------------------

// Makes and frees a low-level system as the fixture does.
class LowLevelHost : public MiddlewareHost {
public:
    bool CreateSystem(AudioThreadContext& context) override {
        // Counted before the refusal, so `creates` is the number of attempts and not of systems
        // made.
        ++creates;
        if (refuse)
            return false;
        FMOD::System* system = nullptr;
        if (FMOD::System::create(&system) != FMOD_OK || system->init(32, 0, nullptr) != FMOD_OK)
            return false;
        // The new system needs the served files' callbacks as well, or the clip could not be
        // opened again after a restart. The -1 leaves FMOD's block alignment as it is.
        system->setFileSystem(&ServedFiles::Open, &ServedFiles::Close, &ServedFiles::Read, &ServedFiles::Seek,
                              nullptr, nullptr, -1);
        // Keeps one update equal to one fixture step of 10 ms, so steps mean the same before and
        // after a restart.
        AudioStandIn::SetUpdateStep(system, kStepFrames);
        context.mpLowLevelSystem = system;
        return true;
    }
    void ReleaseSystem(AudioThreadContext& context) override {
        ++releases;
        // Releases the system but leaves the context's pointer alone; clearing it is the context's
        // task, which the round trip test checks.
        context.mpLowLevelSystem->release();
    }
    String BankFileName(const char* bank) override { return String(bank); }

    int creates = 0;
    int releases = 0;
    // Makes CreateSystem fail without touching FMOD, for the restart that has to report its
    // failure.
    bool refuse = false;
};

TEST_F(AudioThreadMessagesTest, TemporaryShutdownAndRestartRoundTrip) {
    LowLevelHost host;
    mContext->mpMiddlewareHost = &host;
    // Looped, so the channel has no end of its own and must still be there after the shutdown.
    LowLevelChannel* loop = PlayClip(7, "params.looping=1");
    ASSERT_NE(loop, nullptr);
    Step(10);
    ASSERT_TRUE(loop->IsPlaying());

    int32_t answer = -1;
    ReplyCell down(&answer);
    PostImmediate("ShutdownTemporarily reply=" + AddressText(&down));
    Drain();
    ASSERT_TRUE(down.IsAnswered());
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(host.releases, 1);
    mSystem = nullptr;  // the host released it
    EXPECT_EQ(mContext->mpLowLevelSystem, nullptr);
    EXPECT_TRUE(mContext->mbShutDownTemporarily);
    // The channel is suspended and not removed: it gives up its voice, while its request stays for
    // the restart.
    EXPECT_TRUE(loop->IsSuspended());
    EXPECT_EQ(loop->GetVoice(), nullptr);
    EXPECT_TRUE(mContext->mBuses.empty());
    EXPECT_EQ(mContext->GetBusSlot(eBusSlot_Master), nullptr);
    EXPECT_EQ(mContext->GetSoundCache().GetSound(mClip), nullptr) << "purged";
    // The loop waits; ticks without a middleware touch nothing.
    mContext->Tick();
    mContext->Tick();
    // The same object must still stand under its owner; `loop` is used again after the restart.
    EXPECT_EQ(mContext->FindChannelByOwner(7), loop);

    // A second shutdown answers without releasing again.
    answer = -1;
    ReplyCell again(&answer);
    PostImmediate("ShutdownTemporarily reply=" + AddressText(&again));
    Drain();
    EXPECT_EQ(answer, 1);
    // The count stays at 1, since a second release would hit a system that is gone already.
    EXPECT_EQ(host.releases, 1);

    answer = -1;
    ReplyCell up(&answer);
    PostImmediate("RestartFromTemporaryShutdown reply=" + AddressText(&up));
    Drain();
    ASSERT_TRUE(up.IsAnswered());
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(host.creates, 1);
    // The fixture's own pointer has to follow to the new system, because the steps below have to
    // mix with this one.
    mSystem = mContext->mpLowLevelSystem;
    ASSERT_NE(mSystem, nullptr);
    EXPECT_FALSE(mContext->mbShutDownTemporarily);
    EXPECT_EQ(mContext->mBuses.size(), 5u);
    EXPECT_NE(mContext->GetBusSlot(eBusSlot_Master), nullptr);
    EXPECT_FALSE(loop->IsSuspended());
    // The shutdown purged the sound from the cache, so the loop waits for it to be opened again;
    // lifting the suspension alone does not bring the voice back at once.
    for (int i = 0; i < 20 && !loop->IsPlaying(); ++i)
        Step();
    EXPECT_TRUE(loop->IsPlaying());
    EXPECT_NE(loop->GetVoice(), nullptr);
}

TEST_F(AudioThreadMessagesTest, ARestartThatCannotMakeTheMiddlewareSaysSo) {
    LowLevelHost host;
    mContext->mpMiddlewareHost = &host;
    LowLevelChannel* loop = PlayClip(7, "params.looping=1");
    ASSERT_NE(loop, nullptr);
    int32_t answer = -1;
    ReplyCell down(&answer);
    PostImmediate("ShutdownTemporarily reply=" + AddressText(&down));
    Drain();
    mSystem = nullptr;
    host.refuse = true;
    ReplyCell up(&answer);
    PostImmediate("RestartFromTemporaryShutdown reply=" + AddressText(&up));
    Drain();
    ASSERT_TRUE(up.IsAnswered());
    // The variable still held the shutdown's answer, so 0 can only have been written by the failed
    // restart.
    EXPECT_EQ(answer, 0);
    // The flag and the suspension stay as they were, which is what lets the same message be tried
    // again later.
    EXPECT_TRUE(mContext->mbShutDownTemporarily);
    EXPECT_TRUE(loop->IsSuspended());
    // A tick after the failure must do without any middleware, just as one after a shutdown does.
    mContext->Tick();

    host.refuse = false;
    ReplyCell retry(&answer);
    PostImmediate("RestartFromTemporaryShutdown reply=" + AddressText(&retry));
    Drain();
    EXPECT_EQ(answer, 1);
    mSystem = mContext->mpLowLevelSystem;
    // The channel outlived the failed attempt and is taken up by the successful one.
    EXPECT_FALSE(loop->IsSuspended());
}

} // namespace

namespace {

TEST(AudioMessagesFuzz, SavedInputsAndSeedsKeepTheRules) {
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "audio_messages");
    // An input folder that is missing or empty would let the loop below pass without checking
    // anything.
    EXPECT_FALSE(inputs.empty());
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(AudioMessagesFuzz::CheckInput(input.bytes.data(), input.bytes.size())) << input.name;
    // The seeds are built in code and go through the same check, so they are covered even where no
    // input was saved for them.
    for (const std::vector<uint8_t>& seed : AudioMessagesFuzz::MakeSeeds())
        EXPECT_TRUE(AudioMessagesFuzz::CheckInput(seed.data(), seed.size()));
}

} // namespace

// --- a temporary shutdown in Studio mode ------------------------------------------

namespace {

// A Studio system over the stand-in's master banks (read from the host's
// folder), made and freed as a temporary shutdown asks.
class StudioHost : public MiddlewareHost {
public:
    bool CreateSystem(AudioThreadContext& context) override {
        ++creates;
        FMOD::Studio::System* studio = nullptr;
        if (FMOD::Studio::System::create(&studio) != FMOD_OK)
            return false;
        if (studio->initialize(32, FMOD_STUDIO_INIT_NORMAL, 0, nullptr) != FMOD_OK) {
            // A system that could not be initialized is released here, since the context never
            // gets to see it.
            studio->release();
            return false;
        }
        context.mpStudioSystem = studio;
        // The low-level system belongs to the Studio system and is only borrowed. ReleaseSystem
        // therefore releases Studio alone; releasing both would free the low-level system twice.
        studio->getLowLevelSystem(&context.mpLowLevelSystem);
        return true;
    }
    void ReleaseSystem(AudioThreadContext& context) override {
        ++releases;
        context.mpStudioSystem->release();
    }
    // Puts the bank folder before the name, so the context can ask for its master banks by plain
    // file name.
    String BankFileName(const char* bank) override { return String(AUDIO_STANDIN_BANKS) + "/" + bank; }

    int creates = 0;
    int releases = 0;
};

// Brings a Studio context up and down through the restart and shutdown messages alone, with no
// other path to create or free the middleware. Every test thus begins with a complete restart
// behind it.
class AudioThreadStudioShutdown : public ::testing::Test {
protected:
    void SetUp() override {
        PerformanceTimer::SetCounterSource(&StillCounter);
        AudioStandIn::ClearInjections();
        AudioStandIn::ResetMemory();
        // Host and Studio mode have to be set before the restart is asked for, because it uses the
        // one to create the system and the other to know which kind to bring up.
        mContext.mpMiddlewareHost = &mHost;
        mContext.mbStudioMode = true;
        // The context starts as if shut down: the restart brings Studio up.
        mContext.mbShutDownTemporarily = true;
        ASSERT_EQ(Ask("RestartFromTemporaryShutdown"), 1);
    }
    void TearDown() override {
        // Channels and buses let their middleware objects go, and the host
        // releases the system, before the context (and its channels) goes.
        if (!mContext.mbShutDownTemporarily)
            Ask("ShutdownTemporarily");
        AudioStandIn::ResetMemory();
        // Null gives the timer its own counter back, so later tests do not run on this one.
        PerformanceTimer::SetCounterSource(nullptr);
    }

    // Posts a reply-only request and answers what came back.
    int32_t Ask(const char* name) {
        // -1 is neither of the handler's answers, 1 for done and 0 for failed, so it shows a cell
        // that was left unwritten.
        int32_t answer = -1;
        ReplyCell slot(&answer);
        const Bytes payload = WritePayload(std::string(name) + " reply=" + AddressText(&slot));
        EXPECT_TRUE(mContext.GetImmediateQueue().Append(Symbol(name), payload.data(), uint32_t(payload.size())));
        // The cell lives in this call alone, so the message has to be handled before Ask returns.
        // Draining right after the post sees to that.
        mContext.DrainQueues();
        EXPECT_TRUE(slot.IsAnswered());
        return answer;
    }
    void Step(int steps = 1) {
        for (int i = 0; i < steps; ++i) {
            // Ticks even while the middleware is shut down, since the context has to cope with
            // that; the Studio update is left out then.
            mContext.Tick();
            if (mContext.mpStudioSystem)
                ASSERT_EQ(mContext.mpStudioSystem->update(), FMOD_OK);
        }
    }

    // Declared before the context and so destroyed after it, because the context keeps a pointer
    // to the host.
    StudioHost mHost;
    AudioThreadContext mContext;
};

TEST_F(AudioThreadStudioShutdown, MasterBanksGuidTablesAndBusesComeBackWithTheMiddleware) {
    // Run after the first start and again after the restart, so both must lead to the same state:
    // master banks loaded, five buses, and the name tables filled from the banks. A failed ASSERT
    // leaves this lambda only, not the test.
    auto expectUp = [&]() {
        ASSERT_NE(mContext.mpStudioSystem, nullptr);
        for (FMOD::Studio::Bank* bank : mContext.mpMasterBanks) {
            ASSERT_NE(bank, nullptr);
            EXPECT_TRUE(bank->isValid());
        }
        EXPECT_EQ(mContext.mBuses.size(), 5u);
        EXPECT_NE(mContext.GetBusSlot(eBusSlot_SFX), nullptr);
        EXPECT_FALSE(mContext.GetGuidTables().FindGuidKeyByPath(Symbol("/Sfx/Chime")).IsEmpty());
        EXPECT_FALSE(mContext.GetGuidTables().FindGuidKeyByPath(Symbol("/Quiet Music")).IsEmpty());
        EXPECT_FALSE(mContext.GetGuidTables().BusKeyFromPath(Symbol("/Music")).IsEmpty());
    };
    expectUp();
    EXPECT_EQ(mHost.creates, 1);
    // Kept for the comparison after the restart: the tables are read anew, but a path has to lead
    // to the same GUID key, or channels made before would point to nothing.
    const Symbol chime = mContext.GetGuidTables().FindGuidKeyByPath(Symbol("/Sfx/Chime"));
    const Symbol theme = mContext.GetGuidTables().FindGuidKeyByPath(Symbol("/Music/Theme"));
    ASSERT_FALSE(theme.IsEmpty());

    // A playing event, and the length of one, asked by name.
    const Bytes play = WritePayload("PlaySoundEventData ownerId=5 params.looping=1 event=" + Hex(theme.GetCRC()));
    EXPECT_TRUE(mContext.GetFrameQueue().Append(Symbol("PlaySoundEventData"), play.data(), uint32_t(play.size())));
    Step(3);
    Channel* channel = mContext.FindChannelByOwner(5);
    ASSERT_NE(channel, nullptr);
    float length = -1.0f;
    ReplyCell lengthSlot(&length);
    const Bytes ask = WritePayload("SoundEventLength event=" + Hex(chime.GetCRC()) + " reply=" + AddressText(&lengthSlot));
    EXPECT_TRUE(mContext.GetImmediateQueue().Append(Symbol("SoundEventLength"), ask.data(), uint32_t(ask.size())));
    mContext.DrainQueues();
    EXPECT_FLOAT_EQ(length, 0.1f);

    ASSERT_EQ(Ask("ShutdownTemporarily"), 1);
    EXPECT_EQ(mHost.releases, 1);
    EXPECT_EQ(mContext.mpStudioSystem, nullptr);
    EXPECT_EQ(mContext.mpLowLevelSystem, nullptr);
    // The banks went with the system that loaded them, so pointers left here would dangle.
    EXPECT_EQ(mContext.mpMasterBanks[0], nullptr);
    EXPECT_EQ(mContext.mpMasterBanks[1], nullptr);
    EXPECT_TRUE(channel->IsSuspended());
    // With the Studio system gone these steps are ticks alone, and the suspended event has to get
    // through them.
    Step(2);

    ASSERT_EQ(Ask("RestartFromTemporaryShutdown"), 1);
    EXPECT_EQ(mHost.creates, 2);
    expectUp();
    EXPECT_EQ(mContext.GetGuidTables().FindGuidKeyByPath(Symbol("/Sfx/Chime")), chime);
    EXPECT_FALSE(channel->IsSuspended());
    Step(3);
    // The event plays on the new system without a second play message, from the request its
    // channel kept.
    EXPECT_EQ(channel->GetState(), ChannelState::Playing);
}

// Extra.bank under a location of the engine's, read through the file bridge.
TEST_F(AudioThreadStudioShutdown, BanksStayLoadedWhileAGroupHoldsThem) {
    std::ifstream file(std::string(AUDIO_STANDIN_BANKS) + "/Extra.bank", std::ios::binary);
    std::vector<uint8_t> extra((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A missing or empty file would make every later check fail for the wrong reason, so the test
    // ends here.
    ASSERT_FALSE(extra.empty());
    // The location answers to 0xba4c and holds the bank under 0xe1, the same two numbers that the
    // messages below carry as key2 and key.
    const Ptr<ResourceConcreteLocation> location(
        new SoundTest::SoundFileLocation(0xba4c, {{0xe1, extra}}));
    // The bank is read through the engine's file callbacks, so they must be in place on this
    // system before the first load message.
    ASSERT_EQ(InstallFileSystem(mContext.mpLowLevelSystem), FMOD_OK);

    const std::string bank = " key=0xe1 key2=0xba4c";
    // Posts one message and takes one step, so every check after it sees the finished load or
    // unload. The ASSERT on the payload leaves the lambda alone, not the test.
    auto post = [&](const std::string& line) {
        const Bytes payload = WritePayload(line);
        ASSERT_FALSE(payload.empty()) << line;
        EXPECT_TRUE(
            mContext.GetFrameQueue().Append(Symbol(NameOf(line).c_str()), payload.data(), uint32_t(payload.size())));
        Step();
    };
    auto extraLoaded = [&]() {
        // {5eed0014-1014-2000-1401-020304050607}: the bank's one event.
        const FMOD_GUID tick{0x5eed0014, 0x1014, 0x2000, {0x14, 1, 2, 3, 4, 5, 6, 7}};
        FMOD::Studio::EventDescription* event = nullptr;
        int banks = 0;
        mContext.mpStudioSystem->getBankCount(&banks);
        const bool found = mContext.mpStudioSystem->getEventByID(&tick, &event) == FMOD_OK && event;
        // Checks two signs against each other: the event can be found exactly when there is a
        // third bank beside the two master banks. A bank that stayed behind without its event
        // would fail here.
        EXPECT_EQ(banks, found ? 3 : 2) << "the master banks and Extra";
        return found;
    };
    ASSERT_FALSE(extraLoaded());

    // Two groups hold it; it goes with the second.
    post("LoadEventBank" + bank + " bank=" + SymbolText("Script"));
    EXPECT_TRUE(extraLoaded());
    post("LoadEventBank" + bank + " bank=" + SymbolText("Scene"));
    post("UnloadEventBank" + bank + " bank=" + SymbolText("Script"));
    EXPECT_TRUE(extraLoaded());
    // Without key2 the bank is looked for by name alone. Scene was the last group to hold it, so
    // this time it is really unloaded.
    post("UnloadEventBank key=0xe1 bank=" + SymbolText("Scene"));
    EXPECT_FALSE(extraLoaded()) << "the first bank of the name let go";

    // The dialog bank's group; a group letting go of all it holds.
    post("LoadDialogSoundBank" + bank);
    EXPECT_TRUE(extraLoaded());
    // With no bank named, the group lets go of everything it holds. Script holds nothing any more,
    // and the dialog group's hold must not be touched.
    post("UnloadEventBank bank=" + SymbolText("Script"));
    EXPECT_TRUE(extraLoaded()) << "another group's bank";
    // The dialog message needs no keys: it releases whatever the dialog group holds, which was the
    // last hold on the bank.
    post("UnloadDialogSoundBank");
    EXPECT_FALSE(extraLoaded());

    // A held bank goes with a temporary shutdown and comes back after it.
    post("LoadEventBank" + bank + " bank=" + SymbolText("Script"));
    ASSERT_TRUE(extraLoaded());
    ASSERT_EQ(Ask("ShutdownTemporarily"), 1);
    // The callbacks were installed on the system that has just been released, so they are taken
    // down here and installed on the new one after the restart.
    ShutdownFileSystem();
    ASSERT_EQ(Ask("RestartFromTemporaryShutdown"), 1);
    ASSERT_EQ(InstallFileSystem(mContext.mpLowLevelSystem), FMOD_OK);
    // The callbacks come after the restart itself, so the held bank is expected back once this
    // step has run, not as soon as the restart is answered.
    Step();
    EXPECT_TRUE(extraLoaded());

    // A bank that is not there loads nothing and breaks nothing.
    post("LoadEventBank key=0xe2 key2=0xba4c bank=" + SymbolText("Script"));
    // The location has no resource 0xe2. The failed load must leave the group's other bank loaded.
    EXPECT_TRUE(extraLoaded());
    post("UnloadEventBank bank=" + SymbolText("Script"));
    EXPECT_FALSE(extraLoaded());
    // Taken down while the system still exists, since the teardown releases it after this.
    ShutdownFileSystem();
}

} // namespace
