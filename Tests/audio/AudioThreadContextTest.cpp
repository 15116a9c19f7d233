// The audio thread's context: its queues and reply cells, the heartbeat
// pause, the listener's player origin, the reverb fade, the snapshot entries
// and the GUID tables.

#include "GameEngine/audio/AudioThreadContext.h"
#include "Platform/win32/Win32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

Symbol Type(const char* name) {
    return Symbol(name);
}

// Takes the whole published batch and copies each payload into a string of its own, because
// mPayload is only a span and owns no bytes.
std::vector<std::string> Drain(AudioCommandQueue& queue) {
    std::vector<AudioMessage> messages;
    queue.TakeAll(messages);
    std::vector<std::string> texts;
    for (const AudioMessage& message : messages)
        texts.emplace_back(message.mPayload.begin(), message.mPayload.end());
    return texts;
}

// The length passed is the text's size without a terminator, so Drain and Record get back exactly
// the same characters.
void PostText(AudioCommandQueue& queue, const char* type, const std::string& text) {
    EXPECT_TRUE(queue.Append(Type(type), text.data(), uint32_t(text.size())));
}

// ---- Queues and replies ---------------------------------------------------

std::vector<std::string> gHandled;

// A handler for either queue. It writes to the global gHandled, so a test has to clear that first,
// and a single list shows the order of messages across both queues.
void Record(AudioThreadContext&, const AudioMessage& message) {
    gHandled.emplace_back(message.mPayload.begin(), message.mPayload.end());
}

TEST(AudioThreadQueues, ImmediateMessagesRunFirstAndUnknownTypesAreDropped) {
    AudioThreadContext context;
    context.RegisterFrameHandler(Type("Frame"), Record);
    context.RegisterImmediateHandler(Type("Now"), Record);
    gHandled.clear();
    PostText(context.GetFrameQueue(), "Frame", "f1");
    PostText(context.GetFrameQueue(), "Unknown", "lost");
    PostText(context.GetImmediateQueue(), "Now", "i1");
    PostText(context.GetFrameQueue(), "Frame", "f2");
    PostText(context.GetImmediateQueue(), "Now", "i2");
    // Handlers belong to one queue: "Frame" is registered for the frame queue only, so here it
    // counts as an unknown type and is dropped.
    PostText(context.GetImmediateQueue(), "Frame", "wrong queue");
    context.DrainQueues();
    // Frame and immediate posts were interleaved, yet both immediate messages come first. Within
    // each queue the posting order holds.
    EXPECT_EQ(gHandled, (std::vector<std::string>{"i1", "i2", "f1", "f2"}));
    gHandled.clear();
    context.DrainQueues();
    EXPECT_TRUE(gHandled.empty()) << "each message runs once";
}

TEST(AudioThreadQueues, RepliesReachTheMainThreadOnlyWhenFlushed) {
    AudioThreadContext context;
    context.PostToMainThread(Type("ChannelStopped"), "a", 1);
    context.PostToMainThread(Type("ChannelStopped"), "b", 1);
    EXPECT_TRUE(Drain(context.GetMainThreadQueue()).empty());
    context.FlushReplies();
    // Posted after the flush but before the main thread drains, so it must not slip into the batch
    // already handed over. It comes out only after the next flush.
    context.PostToMainThread(Type("ChannelStopped"), "c", 1);
    EXPECT_EQ(Drain(context.GetMainThreadQueue()), (std::vector<std::string>{"a", "b"}));
    context.FlushReplies();
    EXPECT_EQ(Drain(context.GetMainThreadQueue()), (std::vector<std::string>{"c"}));
}

TEST(AudioThreadQueues, ShortPayloadsAreNotReadAsRecords) {
    const uint8_t bytes[] = {1, 2, 3, 4};
    AudioMessage message;
    // Three bytes are one short of a uint32_t, so the read has to fail rather than run past the
    // span.
    message.mPayload = std::span<const uint8_t>(bytes, 3);
    uint32_t value = 7;
    EXPECT_FALSE(message.ReadPayload(value));
    // A failed read leaves the caller's variable as it was.
    EXPECT_EQ(value, 7u);
    message.mPayload = std::span<const uint8_t>(bytes, 4);
    ASSERT_TRUE(message.ReadPayload(value));
    // The bytes are taken in memory order on a little-endian machine: the first byte, 1, becomes
    // the lowest.
    EXPECT_EQ(value, 0x04030201u);
}

// The one sender appends and publishes while the receiver drains on its
// own thread: every message arrives once, in the order appended, across
// publishes that fail while the last batch is not yet taken.
struct Numbers {
    // Written by the receiving thread alone and read by the test only after the join, so it needs
    // no lock.
    std::vector<int32_t> mReceived;
};

TEST(AudioQueueThreads, OneSendersOrderHoldsAcrossThreads) {
    AudioCommandQueue queue(kSystemQueueCapacity);
    Numbers numbers;
    AudioMessageDispatcher<Numbers> dispatcher(numbers);
    dispatcher.Register(Type("Numbered"), [](Numbers& into, const AudioMessage& message) {
        int32_t value = -1;
        // ASSERT_TRUE returns from this handler only, not from the test. A number lost this way
        // shows up later in the size check.
        ASSERT_TRUE(message.ReadPayload(value));
        into.mReceived.push_back(value);
    });
    constexpr int32_t kCount = 20000;
    std::atomic<bool> sent{false};
    std::thread audio([&] {
        for (;;) {
            // Read before draining, on purpose. If sent was already true here, everything had been
            // published, so an empty drain means the end. Read after the drain, a batch published
            // in between could be left behind.
            const bool done = sent.load();
            if (!dispatcher.Drain(queue) && done && queue.IsFree())
                break;
        }
    });
    // The index moves on only when the append succeeds, so a number refused by a full buffer is
    // tried again and none is skipped.
    for (int32_t i = 0; i < kCount;) {
        if (queue.AppendRecord(Type("Numbered"), i))
            ++i;
        else
            queue.Publish();  // full: hand it over once the receiver is free
    }
    // The last numbers may still sit in the write buffer, and a publish fails while the receiver
    // holds the previous batch, so this repeats until the buffer is empty.
    while (!queue.GetWriteBuffer().IsEmpty())
        queue.Publish();
    // Set only once the write buffer is empty. The receiver's exit test relies on nothing being
    // published after this.
    sent = true;
    audio.join();
    // Checked with ASSERT because the loop below indexes up to kCount.
    ASSERT_EQ(numbers.mReceived.size(), size_t(kCount));
    for (int32_t i = 0; i < kCount; ++i)
        ASSERT_EQ(numbers.mReceived[size_t(i)], i);
}

// The query travels as raw bytes. The cell word lets the handler find the asker's ReplyCell again,
// and the name supplies the number the answer is worked out from.
struct LengthQuery {
    uint64_t cell;
    Symbol name;
};

// The dispatcher needs an object to pass to its handlers; this one has no state because the answer
// goes straight to the cell.
struct Answerer {};

TEST(AudioQueueThreads, TheAskerSeesTheAnswerOnceTheCellIsCleared) {
    AudioCommandQueue queue(kSystemQueueCapacity);
    Answerer answerer;
    AudioMessageDispatcher<Answerer> dispatcher(answerer);
    dispatcher.Register(Type("SoundEventLength"), [](Answerer&, const AudioMessage& message) {
        LengthQuery query;
        ASSERT_TRUE(message.ReadPayload(query));
        // Each round gets its own answer: round 150 gives 150 % 1000 * 0.5 = 75. An answer left
        // over from an earlier round would therefore be noticed.
        ReplyCell::Answer(ReplyCell::FromPayloadWord(query.cell), float(query.name.GetCRC() % 1000) * 0.5f);
    });
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        // No last drain is needed after stop, since the asker waits for each answer before it
        // sends the next query or sets the flag.
        while (!stop.load())
            dispatcher.Drain(queue);
    });
    for (uint64_t round = 0; round < 200; ++round) {
        // Answers run from 0 to 99.5, so -1 can only mean that nothing was written.
        float length = -1.0f;
        // The cell and the float it points to live on this thread's stack for one round, so the
        // answer must arrive before the round ends.
        ReplyCell cell(&length);
        EXPECT_FALSE(cell.IsAnswered());
        const LengthQuery query{cell.AsPayloadWord(), Symbol::FromCrc(round)};
        AudioBackOff backOff;
        ASSERT_TRUE(PostAndWait(queue, Type("SoundEventLength"), &query, uint32_t(sizeof query), &cell,
                                [&] { return backOff.Wait(); }, [] {}));
        // Once the cell reads as answered, the length must already be in place, which is what
        // makes the plain read on the next line valid.
        EXPECT_TRUE(cell.IsAnswered());
        EXPECT_EQ(length, float(round) * 0.5f);
    }
    stop = true;
    audio.join();
}

// ---- Heartbeat ------------------------------------------------------------

TEST(HeartbeatWatch, FlagFollowsTheSilenceAndTheHookRunsOnlyOnChange) {
    // The watch starts as if a beat had come at 10.0. With the default threshold of one second,
    // 11.0 is still in time and 11.01 is late.
    HeartbeatWatch watch(10.0);
    std::vector<bool> changes;
    watch.SetChangeHook([&changes](bool lost) { changes.push_back(lost); });
    struct Step {
        const char* what;
        double time;
        bool lost;
    };
    const Step steps[] = {
        {"check", 10.5, false},
        {"check", 11.0, false},  // exactly the threshold is not beyond it
        {"check", 11.01, true},
        {"check", 15.0, true},
        {"beat", 15.2, true},    // the flag waits for the next check
        {"check", 15.3, false},
        {"check", 9.0, false},   // a clock going backwards is no silence
        {"check", 16.21, true},
    };
    for (const Step& step : steps) {
        // Compared as a std::string because == on two char pointers would compare addresses, not
        // text.
        if (std::string(step.what) == "beat")
            watch.Beat(step.time);
        else
            watch.Check(step.time);
        EXPECT_EQ(watch.IsHeartbeatLost(), step.lost) << step.what << " at " << step.time;
    }
    // The three changes come from the checks at 11.01, 15.3 and 16.21. The check at 15.0 finds the
    // heartbeat still lost and does not call the hook again.
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true}));

    watch.SetPauseThreshold(100.0);
    // The last beat was at 15.2, so the silence is 1.8 seconds: too long for the old threshold,
    // well within the new one. The flag clears without a new beat.
    watch.Check(17.0);
    EXPECT_FALSE(watch.IsHeartbeatLost()) << "a long threshold keeps sound running while the main thread stalls";
}

std::atomic<int64_t> gCounter{0};

int64_t ReadTestCounter() {
    return gCounter.load();
}

TEST(HeartbeatWatch, TheContextStampsHeartbeatMessages) {
    int64_t frequency = 0;
    // The frequency is in counts per second, so adding half of it to gCounter moves the test clock
    // by half a second.
    ASSERT_TRUE(Win32::QueryPerformanceFrequency(&frequency));
    gCounter = 1000;
    // Installed before the context exists, so that any time read while it is built also comes from
    // gCounter and not from the real clock.
    PerformanceTimer::SetCounterSource(ReadTestCounter);
    {
        AudioThreadContext context;
        int changes = 0;
        context.GetHeartbeatWatch().SetChangeHook([&changes](bool) { ++changes; });
        gCounter += frequency / 2;
        EXPECT_FALSE(context.CheckHeartbeat());
        // Now 1.5 seconds have passed without a beat, which is beyond the threshold of one second.
        gCounter += frequency;
        // The result tells whether the state changed, not whether the heartbeat is lost: the later
        // check that finds it restored returns true as well.
        EXPECT_TRUE(context.CheckHeartbeat());
        EXPECT_TRUE(context.GetHeartbeatWatch().IsHeartbeatLost());
        // The message carries no time. The context stamps it with its own clock when it is
        // drained, so the next check, half a second later, finds the heartbeat alive.
        EXPECT_TRUE(context.GetFrameQueue().Append(Type("Heartbeat")));
        context.DrainQueues();
        gCounter += frequency / 2;
        EXPECT_TRUE(context.CheckHeartbeat());
        EXPECT_FALSE(context.GetHeartbeatWatch().IsHeartbeatLost());
        EXPECT_EQ(changes, 2);
    }
    // The counter source is shared by the whole process, so the test's own is taken out again. The
    // block above has already destroyed the context that used it.
    PerformanceTimer::SetCounterSource(nullptr);
}

// ---- Player origin --------------------------------------------------------

TEST(AudioThreadContext, AdjustForDistanceListenerKeepsTheDirectionAtThePlayersDistance) {
    // The result is the listener's position plus the direction from listener to sound, scaled by
    // the sound's distance from the player. For (4, 4, 0) the offset is (3, 4, 0) with length 5,
    // so the direction is (0.6, 0.8, 0). The distance is about 8.06, which gives roughly (5.84,
    // 6.45, 0).
    AudioThreadContext context;
    AudioThreadContext::Listener listener;
    listener.mPosition = Vector3(1.0f, 0.0f, 0.0f);
    listener.mDistancePosition = Vector3(11.0f, 0.0f, 0.0f);
    listener.mbUseDistancePosition = true;
    context.SetListener(listener);
    struct Case {
        Vector3 position;
        // True asks for the position to be returned as it is, even while the listener uses a
        // distance position.
        bool ignore;
        Vector3 expected;
    };
    const float far = std::sqrt(65.0f);  // |(4, 4, 0) - (11, 0, 0)| = |(-7, 4, 0)|
    const Case cases[] = {
        {{4.0f, 4.0f, 0.0f}, false, {1.0f + 0.6f * far, 0.8f * far, 0.0f}},
        {{4.0f, 4.0f, 0.0f}, true, {4.0f, 4.0f, 0.0f}},
        {{11.0f, 0.0f, 0.0f}, false, {1.0f, 0.0f, 0.0f}},  // at the player: at the listener
        {{1.0f, 0.0f, 0.0f}, false, {1.0f, 0.0f, 0.0f}},   // at the listener: no division by 0
        {{1.0f, 0.0f, 1e-11f}, false, {1.0f, 0.0f, 1e-11f * 10.0f}},  // counted as length 1
    };
    for (const Case& c : cases) {
        const Vector3 out = context.AdjustForDistanceListener(c.position, c.ignore);
        EXPECT_NEAR(out.x, c.expected.x, 1e-4f) << c.position.x << "," << c.position.y << "," << c.position.z;
        EXPECT_NEAR(out.y, c.expected.y, 1e-4f);
        // Much tighter than x and y because the last case expects a z of only 1e-10, which a
        // tolerance of 1e-4 could not tell from zero.
        EXPECT_NEAR(out.z, c.expected.z, 1e-12f);
    }
    // A camera at the origin and a character ten units along x: a sound
    // five units above the camera is heard at its distance from the
    // character, sqrt(125), in its own direction.
    listener.mPosition = Vector3(0.0f, 0.0f, 0.0f);
    listener.mDistancePosition = Vector3(10.0f, 0.0f, 0.0f);
    // The listener is set again after each edit of the local struct, so the test does not depend
    // on the context noticing the edit by itself.
    context.SetListener(listener);
    const Vector3 above = context.AdjustForDistanceListener(Vector3(0.0f, 0.0f, 5.0f), false);
    EXPECT_EQ(above.x, 0.0f);
    EXPECT_EQ(above.y, 0.0f);
    EXPECT_NEAR(above.z, 11.18034f, 1e-5f);

    // With the flag off the position comes back unchanged, although mDistancePosition still holds
    // the character's place.
    listener.mbUseDistancePosition = false;
    context.SetListener(listener);
    const Vector3 out = context.AdjustForDistanceListener(Vector3(4.0f, 4.0f, 0.0f), false);
    EXPECT_EQ(out.x, 4.0f);
    EXPECT_EQ(out.y, 4.0f);
}

// ---- Reverb fade ----------------------------------------------------------

SoundReverbDefinition Room(float level, bool enabled = true) {
    SoundReverbDefinition room;
    room.mbEnabled = enabled;
    room.mfRoomEffectLevel = level;
    // Decay time and density are derived from the level, so a blend can be checked on more than
    // one field: level -20 gives density 30.
    room.mfDecayTime = level * 0.1f;
    room.mfDensity = 50.0f + level;
    return room;
}

// The factor runs from the first definition at 0 to the second at 1. At 0.25 the level is -20 +
// 0.25 * 20 = -15. Values outside that range are clamped, and NAN counts as 0.
TEST(ReverbTarget, BlendClampsItsFactorAndStaysEnabledUntilTheEnd) {
    const SoundReverbDefinition on = Room(-20.0f, true);
    const SoundReverbDefinition off = Room(0.0f, false);
    struct Case {
        float t;
        float level;
        bool enabled;
    };
    const Case cases[] = {
        {0.5f, -10.0f, true}, {1.0f, 0.0f, false}, {2.0f, 0.0f, false},
        {-1.0f, -20.0f, true}, {NAN, -20.0f, true}, {0.25f, -15.0f, true},
    };
    for (const Case& c : cases) {
        const SoundReverbDefinition blended = SoundReverbDefinition::Blend(on, off, c.t);
        EXPECT_FLOAT_EQ(blended.mfRoomEffectLevel, c.level) << c.t;
        EXPECT_FLOAT_EQ(blended.mfDensity, 50.0f + c.level) << c.t;
        EXPECT_EQ(blended.mbEnabled, c.enabled) << c.t;
    }
    EXPECT_FALSE(SoundReverbDefinition::Blend(off, off, 0.5f).mbEnabled);
    // Fading from off to on is enabled from the very start, even at factor 0 where the levels are
    // still those of the disabled definition.
    EXPECT_TRUE(SoundReverbDefinition::Blend(off, on, 0.0f).mbEnabled);
}

// Every fade runs from preset 0 over half a second of ticks, 0.1 at most per
// tick; a change during a fade starts again at progress 0 from preset 0.
TEST(ReverbTarget, FadesFromPresetZeroInHalfASecondOfTicks) {
    ReverbTarget reverb;
    const SoundReverbDefinition off = SoundReverbDefinition::FromPreset(0);
    EXPECT_EQ(reverb.GetCurrent().mfRoomEffectLevel, off.mfRoomEffectLevel);
    EXPECT_EQ(reverb.GetFrom().mfDecayTime, off.mfDecayTime);
    EXPECT_EQ(reverb.GetTarget().mfRoomEffectLevel, SoundReverbDefinition().mfRoomEffectLevel);
    // A new ReverbTarget already has a target that differs from its start, but no fade runs until
    // SetTarget is called.
    EXPECT_FALSE(reverb.Advance(0.05)) << "nothing to fade";
    struct Step {
        const char* what;
        float target;     // NAN: no new target
        double seconds;
        bool moved;
        float progress;
    };
    const Step steps[] = {
        {"change", -40.0f, 0.0, false, 0.0f},
        {"too short a step", NAN, 1e-7, false, 0.0f},
        {"a long tick still moves one step", NAN, 10.0, true, 0.1f},
        {"a short tick", NAN, 0.025, true, 0.15f},
        {"change during the fade", 0.0f, 0.05, true, 0.1f},
        {"on", NAN, 0.05, true, 0.2f},
    };
    // A tick adds its seconds divided by 0.5, capped at 0.1: 0.025 seconds add 0.05, while 10
    // seconds add just 0.1. The change during the fade drops progress from 0.15 to 0, and the same
    // tick then brings it to 0.1.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // NAN is unequal even to itself, so it has to be recognised with isnan.
        if (!std::isnan(step.target))
            reverb.SetTarget(Room(step.target));
        EXPECT_EQ(reverb.Advance(step.seconds), step.moved);
        EXPECT_FLOAT_EQ(reverb.GetProgress(), step.progress);
        // The expected level is always mixed from preset 0, not from the level reached when the
        // target changed.
        const float to = reverb.GetTarget().mfRoomEffectLevel;
        if (step.moved)
            EXPECT_NEAR(reverb.GetCurrent().mfRoomEffectLevel,
                        off.mfRoomEffectLevel + (to - off.mfRoomEffectLevel) * step.progress, 1e-3f);
    }
    int ticks = 0;
    // The limit of 20 ends the loop even if the fade never finishes. From progress 0.2, eight
    // steps of 0.1 reach 1.
    for (; ticks < 20 && reverb.IsFading(); ++ticks)
        reverb.Advance(0.05);
    EXPECT_EQ(ticks, 8) << "ten steps of 0.1 in all";
    EXPECT_EQ(reverb.GetCurrent().mfRoomEffectLevel, 0.0f);
    EXPECT_EQ(reverb.GetFrom().mfRoomEffectLevel, off.mfRoomEffectLevel) << "the start never moves";
}

TEST(ReverbTarget, ChangeReverbMessagesSetTheTarget) {
    AudioThreadContext context;
    uint8_t payload[ReverbTarget::kRecordSize] = {};
    payload[0] = 2;  // enabled, whatever non-zero byte says so
    const float level = -33.0f;
    // The level is read from offset 4 of the record. It is copied as bytes because a uint8_t array
    // need not be aligned for a float.
    std::memcpy(payload + 4, &level, sizeof(level));
    EXPECT_TRUE(context.GetFrameQueue().Append(Type("ChangeReverb"), payload, sizeof(payload)));
    // The queue accepts a record of any such length; it is turned down only when its type's
    // handler reads it in DrainQueues.
    EXPECT_TRUE(context.GetFrameQueue().Append(Type("ChangeReverb"), payload, 20));  // too short: ignored
    context.DrainQueues();
    EXPECT_TRUE(context.GetReverbTarget().IsFading());
    EXPECT_EQ(context.GetReverbTarget().GetTarget().mfRoomEffectLevel, -33.0f);
    EXPECT_TRUE(context.GetReverbTarget().GetTarget().mbEnabled);
}

// ---- Snapshots ------------------------------------------------------------

class WatchedRecord final : public SnapshotRecord {
public:
    // The record reports its own destruction through this flag, so the bool has to outlive it.
    explicit WatchedRecord(bool* destroyed) : mpDestroyed(destroyed) {}
    ~WatchedRecord() override { *mpDestroyed = true; }

private:
    bool* mpDestroyed;
};

TEST(SnapshotMixer, RemovedEntriesKeepTheirRecordUntilDropped) {
    // Both flags are declared before the mixer. Locals are destroyed in reverse order, so the
    // records the mixer still holds can write to them at the end.
    bool firstGone = false;
    bool secondGone = false;
    SnapshotMixer mixer;
    // A null record is refused with -1, takes no entry and leaves the mixer unmarked.
    EXPECT_EQ(mixer.Add(nullptr, 1.0f), -1);
    EXPECT_FALSE(mixer.IsDirty());
    const int32_t first = mixer.Add(Ptr<SnapshotRecord>(new WatchedRecord(&firstGone)), 0.5f);
    const int32_t second = mixer.Add(Ptr<SnapshotRecord>(new WatchedRecord(&secondGone)), 1.0f);
    EXPECT_NE(first, second);
    EXPECT_GE(first, 0);
    EXPECT_TRUE(mixer.IsDirty());
    // Cleared so that the next IsDirty check shows the effect of the calls below and not of the
    // two adds.
    mixer.ClearDirty();

    mixer.SetIntensity(second, 0.25f);
    // An unknown id is ignored here and in Remove: the entry count below stays at 2.
    mixer.SetIntensity(12345, 0.75f);
    mixer.Remove(first);
    mixer.Remove(12345);
    EXPECT_TRUE(mixer.IsDirty());
    // Remove only marks the entry. It stays in the map, record included, until DropRemoved.
    ASSERT_EQ(mixer.GetEntries().size(), 2u);
    EXPECT_TRUE(mixer.GetEntries().at(first).mbRemoved);
    EXPECT_FALSE(firstGone) << "the mix still fades the removed snapshot back";
    EXPECT_EQ(mixer.GetEntries().at(second).mIntensity, 0.25f);

    mixer.DropRemoved();
    EXPECT_TRUE(firstGone);
    ASSERT_EQ(mixer.GetEntries().size(), 1u);
    // Its intensity was set earlier, but after DropRemoved the surviving entry no longer counts as
    // changed.
    EXPECT_FALSE(mixer.GetEntries().at(second).mbChanged);
    EXPECT_EQ(mixer.Add(Ptr<SnapshotRecord>(new SnapshotRecord), 1.0f), second + 1) << "ids are not reused";
    EXPECT_FALSE(secondGone);
}

TEST(SnapshotMixer, RecordsCopyTheSnapshotsBusLevels) {
    SoundBusSnapshot::Snapshot snapshot;
    snapshot.mBusVolumes[Symbol("music")] = -12.0f;
    snapshot.mfFadeTime = 2.5f;
    const SnapshotRecord record(snapshot);
    // Changed after the record was made: the record must keep -12, so it cannot refer back to the
    // snapshot's own map.
    snapshot.mBusVolumes[Symbol("music")] = 0.0f;
    EXPECT_EQ(record.mBusVolumes.at(Symbol("music")), -12.0f);
    EXPECT_EQ(record.mfFadeTime, 2.5f);
    EXPECT_EQ(SnapshotRecord().mfFadeTime, 1.0f);
}

// ---- GUID tables ----------------------------------------------------------

FMOD_GUID Guid(uint32_t first, uint8_t last) {
    // Only Data1 and the last byte of Data4 vary between the GUIDs made here; the rest is fixed.
    FMOD_GUID guid;
    guid.Data1 = first;
    guid.Data2 = 0x89ab;
    guid.Data3 = 0xcdef;
    const uint8_t tail[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, last};
    std::memcpy(guid.Data4, tail, sizeof(tail));
    return guid;
}

TEST(AudioGuidTables, KeysAreTheLowerCaseTextOfTheGuid) {
    EXPECT_EQ(std::string(AudioGuidTables::FormatGuid(Guid(0x01234567, 0xef)).c_str()),
              "{01234567-89ab-cdef-0123-456789abcdef}");
    FMOD_GUID small;
    small.Data1 = 0xA;
    // Data1 is padded with zeros to eight digits, so the text has the same length for small
    // values.
    EXPECT_EQ(std::string(AudioGuidTables::FormatGuid(small).c_str()), "{0000000a-0000-0000-0000-000000000000}");
    EXPECT_EQ(AudioGuidTables::GuidKey(Guid(0x01234567, 0xef)), Symbol("{01234567-89ab-cdef-0123-456789abcdef}"));
    FMOD_GUID counting;
    counting.Data1 = 0x12345678;
    counting.Data2 = 0x9abc;
    counting.Data3 = 0xdef0;
    for (uint8_t i = 0; i < 8; ++i)
        counting.Data4[i] = uint8_t(i + 1);
    // With a different value in each byte, a swapped one would show. The first two bytes of Data4
    // form the fourth group and the other six the last.
    EXPECT_EQ(std::string(AudioGuidTables::FormatGuid(counting).c_str()), "{12345678-9abc-def0-0102-030405060708}");
}

TEST(AudioGuidTables, PathsFileEachGuidUnderItsKind) {
    AudioGuidTables tables;
    // Added before Fill to show that Fill replaces the contents instead of adding to them.
    tables.Add(Guid(99, 0), "event:/Stale");
    tables.Fill({
        {Guid(1, 1), "event:/Music/Theme"},
        {Guid(2, 2), "event:/Langs/en/Line1"},
        {Guid(3, 3), "snapshot:/Quiet"},
        {Guid(4, 4), "bus:/SFX"},
        {Guid(5, 5), "bus:/Music/Theme"},
        {Guid(6, 6), "vca:/Master"},
        {Guid(7, 7), "event:/LangsLater"},
        {Guid(8, 8), "Event:/Upper"},
    });
    // Rebuilds the key of entry n, which works because the list above uses n for both arguments of
    // Guid.
    const auto key = [](uint32_t n) { return AudioGuidTables::GuidKey(Guid(n, uint8_t(n))); };
    EXPECT_EQ(tables.GetEvents().size(), 1u);
    EXPECT_EQ(tables.GetLanguageEvents().size(), 2u) << "\"/LangsLater\" begins with \"/Langs\" too";
    EXPECT_EQ(tables.GetSnapshots().size(), 1u);
    EXPECT_EQ(tables.GetBuses().size(), 2u);
    EXPECT_FALSE(tables.FindEventGuid(AudioGuidTables::GuidKey(Guid(99, 0)))) << "a fill starts empty";
    EXPECT_EQ(tables.GetEvents().at(key(1)).mPath, "/Music/Theme");
    EXPECT_EQ(tables.GetEvents().at(key(1)).mPathKey, Symbol("/Music/Theme"));
    EXPECT_EQ(tables.GetLanguageEvents().at(key(2)).mPath, "/Langs/en/Line1") << "only \"event:\" is cut";
    EXPECT_EQ(tables.GetSnapshots().at(key(3)).mPath, "/Quiet");

    // One lookup covers three tables: 1 is a plain event, 2 a language event and 3 a snapshot.
    for (uint32_t n : {1u, 2u, 3u}) {
        const std::optional<FMOD_GUID> guid = tables.FindEventGuid(key(n));
        ASSERT_TRUE(guid) << n;
        EXPECT_EQ(guid->Data1, n);
    }
    EXPECT_FALSE(tables.FindEventGuid(key(4))) << "buses are not events";
    EXPECT_FALSE(tables.FindEventGuid(key(6)));
    // The kind prefix is matched with its case, so "Event:" does not make an event, unlike the
    // path lookups below, which ignore case.
    EXPECT_FALSE(tables.FindEventGuid(key(8)));
    ASSERT_TRUE(tables.FindBusGuid(key(4)));
    // Data4[7] holds the second argument of Guid, so this shows that the stored GUID comes back
    // down to its last byte.
    EXPECT_EQ(tables.FindBusGuid(key(4))->Data4[7], 4);
    EXPECT_FALSE(tables.FindBusGuid(key(1)));

    EXPECT_EQ(tables.FindGuidKeyByPath(Symbol("/Music/Theme")), key(1)) << "events before buses";
    EXPECT_EQ(tables.FindGuidKeyByPath(Symbol("/quiet")), key(3)) << "paths compare as Symbols";
    EXPECT_EQ(tables.FindGuidKeyByPath(Symbol("/SFX")), key(4));
    // An empty Symbol means not found: the "vca:" path was not filed in any table this lookup
    // searches.
    EXPECT_TRUE(tables.FindGuidKeyByPath(Symbol("/Master")).IsEmpty());
    // The event and the bus share this path. Searching the buses alone gives 5, where the general
    // lookup gave 1.
    EXPECT_EQ(tables.BusKeyFromPath(Symbol("/Music/Theme")), key(5));
    EXPECT_TRUE(tables.BusKeyFromPath(Symbol("/Quiet")).IsEmpty());

    // The same GUID gives the same key, so this replaces the entry: the count stays at 1 and the
    // old path no longer leads to the event.
    tables.Add(Guid(1, 1), "event:/Renamed");
    EXPECT_EQ(tables.GetEvents().size(), 1u);
    EXPECT_EQ(tables.FindGuidKeyByPath(Symbol("/Renamed")), key(1));
    EXPECT_TRUE(tables.FindGuidKeyByPath(Symbol("/Music/Theme")) == key(5)) << "only the bus has it now";
}

} // namespace
