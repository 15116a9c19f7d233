// The triple-buffered message queues: what fits in a buffer, publish and
// acquire, dispatch in order, the synchronous post and its bounds, the size
// of every message of the catalogue, and senders that keep what did not fit.

#include "StoredAudioMessage.h"

#include "GameEngine/audio/AudioThreadBuses.h"
#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/AudioThreadMessages.h"
#include "GameEngine/audio/AudioThreadQueues.h"
#include "GameEngine/audio/ChannelMessages.h"
#include "GameEngine/audio/MainThreadSoundMessages.h"
#include "GameEngine/audio/SoundReverb.h"
#include "GameEngine/audio/SoundSystemImplementation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace AudioThreadMessages;
using Implementation = SoundSystem::Implementation;

// The messages a buffer holds, as "kind:payload bytes" in order.
std::vector<std::string> Contents(const AudioMessageBuffer& buffer) {
    std::vector<std::string> lines;
    // A null cursor means the start of the buffer, and Next moves it on. The position belongs to
    // the reader, so listing the contents takes nothing out and can be done before and after an
    // append.
    const uint8_t* cursor = nullptr;
    AudioMessage message;
    while (buffer.Next(cursor, message))
        lines.push_back(std::to_string(message.mType.GetCRC()) + ":" + std::to_string(message.mPayload.size()));
    return lines;
}

// ---- What fits in a buffer ------------------------------------------------

TEST(AudioMessageBuffer, AppendsFitUpToCapacityAndAFailureChangesNothing) {
    // Each append is {payload bytes, fits}; a failed one must leave both the
    // length and the messages as they were.
    struct Append {
        // Payload bytes only; the 16-byte header comes on top.
        uint32_t size;
        bool fits;
    };
    // A message takes 16 bytes of header plus its payload. 25 banks fill 25 * 40 = 1000 of 1024
    // bytes, and the 24 left hold a payload of 8 exactly, after which even an empty message is
    // refused. In the 64-byte buffer 48 + 16 just fits and 49 + 16 does not. The huge size plus 16
    // would wrap to 8 in 32 bits and seem to fit, so the check must not be made on a wrapped sum.
    const struct {
        const char* name;
        uint32_t capacity;
        uint32_t repeat;  // the first append this many times
        std::vector<Append> appends;
        // Bytes in use at the end of the case, headers included.
        uint32_t length;
    } cases[] = {
        // 25 bank messages of 24 bytes take 40 each; the 26th is refused.
        {"25 banks fill a system buffer", 1024, 25, {{24, true}, {24, false}}, 1000},
        {"then the last 24 bytes still take a small one", 1024, 25, {{24, true}, {8, true}, {0, false}}, 1024},
        {"a heartbeat takes its header", 1024, 1, {{0, true}}, 16},
        {"exactly to capacity", 64, 1, {{48, true}}, 64},
        {"one byte past capacity", 64, 1, {{49, false}}, 0},
        {"one byte past, after others", 64, 1, {{16, true}, {17, false}, {16, true}}, 64},
        {"a size that would wrap the count", 64, 1, {{0xFFFFFFF8u, false}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioMessageBuffer buffer(c.capacity);
        const std::vector<uint8_t> payload(64, 0x5A);
        uint32_t expectedCount = 0;
        for (size_t i = 0; i < c.appends.size(); ++i) {
            // Only the first append of a case is repeated; the others run once. In the first case
            // the second entry is thus the 26th bank.
            const uint32_t times = i == 0 ? c.repeat : 1;
            for (uint32_t t = 0; t < times; ++t) {
                const std::vector<std::string> before = Contents(buffer);
                const uint32_t lengthBefore = buffer.GetLength();
                const Append& append = c.appends[i];
                // A size past the block is refused before any byte is read.
                const void* bytes = payload.data();
                // The kind is the append's index plus one, so messages from different entries can
                // be told apart when the contents are compared.
                ASSERT_EQ(buffer.Append(Symbol::FromCrc(i + 1), bytes, append.size), append.fits)
                    << "append " << i << " #" << t;
                if (append.fits) {
                    ++expectedCount;
                } else {
                    // Length and contents are both compared, since a refused append could leave a
                    // half-written message behind without moving the length, or move the length
                    // alone.
                    EXPECT_EQ(buffer.GetLength(), lengthBefore);
                    EXPECT_EQ(Contents(buffer), before);
                }
            }
        }
        EXPECT_EQ(buffer.GetLength(), c.length);
        EXPECT_EQ(Contents(buffer).size(), expectedCount);
    }
}

TEST(AudioMessageBuffer, MessagesReadBackWhole) {
    // The payloads are 0, 3 and 5 bytes long, so they follow one another at uneven offsets. They
    // must come back with their exact sizes, without any filling bytes.
    AudioMessageBuffer buffer(kSystemQueueCapacity);
    const uint8_t three[3] = {1, 2, 3};
    const uint8_t five[5] = {9, 8, 7, 6, 5};
    ASSERT_TRUE(buffer.Append(Symbol("Heartbeat")));
    ASSERT_TRUE(buffer.Append(Symbol("Three"), three, 3));
    ASSERT_TRUE(buffer.Append(Symbol("Five"), five, 5));
    const struct {
        const char* kind;
        std::vector<uint8_t> payload;
    } expected[] = {{"Heartbeat", {}}, {"Three", {1, 2, 3}}, {"Five", {9, 8, 7, 6, 5}}};
    const uint8_t* cursor = nullptr;
    AudioMessage message;
    for (const auto& e : expected) {
        SCOPED_TRACE(e.kind);
        ASSERT_TRUE(buffer.Next(cursor, message));
        EXPECT_EQ(message.mType, Symbol(e.kind));
        EXPECT_EQ(std::vector<uint8_t>(message.mPayload.begin(), message.mPayload.end()), e.payload);
    }
    EXPECT_FALSE(buffer.Next(cursor, message));

    // A buffer shorter than a header holds no message.
    buffer.TruncateTo(15);
    // The old cursor stands behind the third message, so reading has to start again from null.
    // With 15 bytes left there is not even a whole 16-byte header, and Next must refuse rather
    // than read past the length.
    cursor = nullptr;
    EXPECT_FALSE(buffer.Next(cursor, message));
    buffer.Clear();
    EXPECT_FALSE(buffer.Next(cursor = nullptr, message));
}

// ---- Publish and acquire --------------------------------------------------

// A script of one queue's operations: "a:x" appends kind x, "p+" / "p-" a
// publish that must succeed / fail, "r:xy" an acquire that must give kinds
// x then y ("r:" none), "f+" / "f-" the queue free or not.
void RunScript(const std::vector<std::string>& steps) {
    AudioCommandQueue queue(kSystemQueueCapacity);
    for (size_t i = 0; i < steps.size(); ++i) {
        const std::string& step = steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + " " + step);
        if (step.rfind("a:", 0) == 0) {
            // An append has to succeed in these scripts: a message without payload takes 16 bytes,
            // so the few letters of a case come nowhere near the 1024-byte buffer.
            ASSERT_TRUE(queue.Append(Symbol(step.substr(2).c_str())));
        } else if (step == "p+" || step == "p-") {
            EXPECT_EQ(queue.Publish(), step == "p+");
        } else if (step == "f+" || step == "f-") {
            EXPECT_EQ(queue.IsFree(), step == "f+");
        } else if (step.rfind("r:", 0) == 0) {
            std::string kinds;
            std::vector<AudioMessage> messages;
            // Takes what was published, not what was merely appended; for a step "r:" the list
            // must come back empty.
            queue.TakeAll(messages);
            // A Symbol is compared by its hash and not turned back into text, so the letter is
            // found by trying a to z. A kind outside that range would add nothing.
            for (const AudioMessage& message : messages)
                for (char k = 'a'; k <= 'z'; ++k)
                    if (message.mType == Symbol(std::string(1, k).c_str()))
                        kinds += k;
            EXPECT_EQ(kinds, step.substr(2));
        } else {
            FAIL() << "unknown step";
        }
    }
}

TEST(AudioCommandQueue, PublishAndAcquireHandOverWholeBatchesInOrder) {
    // A published batch blocks the next publish until it is taken. In the third case a is waiting,
    // so b and c pile up in the write buffer and "p-" leaves them there; taking a frees the queue,
    // and the next publish hands over b and c together. Publishing nothing succeeds only on a free
    // queue, as the fifth case shows. The last case goes round four times, more than the three
    // buffers, so each one is used again.
    const struct {
        const char* name;
        std::vector<std::string> steps;
    } cases[] = {
        {"nothing published, nothing acquired", {"f+", "r:", "a:a", "r:", "f+"}},
        {"one batch in order", {"a:a", "a:b", "a:c", "p+", "f-", "r:abc", "f+", "r:"}},
        {"a second publish before the acquire fails, its batch comes later",
         {"a:a", "p+", "a:b", "a:c", "p-", "f-", "r:a", "f+", "p+", "r:bc", "r:"}},
        {"messages appended after a failed publish join the waiting batch",
         {"a:a", "p+", "a:b", "p-", "a:c", "p-", "r:a", "p+", "r:bc"}},
        {"an empty publish succeeds and leaves ready clear", {"p+", "f+", "r:", "a:a", "p+", "p-", "r:a"}},
        {"a kind twice is read twice", {"a:a", "a:b", "a:a", "p+", "r:aba"}},
        {"the buffers rotate without losing a batch",
         {"a:a", "p+", "r:a", "a:b", "p+", "r:b", "a:c", "p+", "r:c", "a:d", "p+", "r:d"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunScript(c.steps);
    }
}

TEST(AudioCommandQueue, AnAcquiredBatchStaysReadableWhileTheNextIsWritten) {
    AudioCommandQueue queue(kSystemQueueCapacity);
    const uint8_t first = 1;
    ASSERT_TRUE(queue.Append(Symbol("First"), &first, 1));
    ASSERT_TRUE(queue.Publish());
    std::vector<AudioMessage> taken;
    // The message points at its payload inside the acquired buffer rather than holding a copy, so
    // it is valid only until the next acquire on this queue.
    queue.TakeAll(taken);
    ASSERT_EQ(taken.size(), 1u);
    // The sender fills and publishes two more batches; the first one's
    // bytes stay put until the receiver acquires again.
    for (uint8_t round = 2; round <= 3; ++round) {
        std::vector<uint8_t> big(200, round);
        ASSERT_TRUE(queue.Append(Symbol("Later"), big.data(), uint32_t(big.size())));
        // The result is left unchecked because it differs: round 2 is published, but round 3 finds
        // that batch still waiting and stays in the write buffer. Sender, waiting batch and
        // receiver then occupy all three buffers, the point where a wrong rotation would overwrite
        // the first one.
        queue.Publish();
    }
    EXPECT_EQ(taken[0].mType, Symbol("First"));
    EXPECT_EQ(taken[0].mPayload[0], 1);
}

// ---- Dispatch ---------------------------------------------------------------

struct Log {
    std::string mSeen;
};

TEST(AudioMessageDispatcher, RunsHandlersInOrderSkipsUnknownKindsAndLaterRegistrationsWin) {
    Log log;
    // The dispatcher is tied to one target object and passes it to its handlers, so handlers need
    // no captures of their own.
    AudioMessageDispatcher<Log> dispatcher(log);
    dispatcher.Register(Symbol("A"),
                        [](Log& l, const AudioMessage& m) { l.mSeen += "a" + std::to_string(m.mPayload.size()); });
    dispatcher.Register(Symbol("B"), [](Log& l, const AudioMessage&) { l.mSeen += "wrong"; });
    dispatcher.Register(Symbol("B"), [](Log& l, const AudioMessage&) { l.mSeen += "b"; });
    AudioCommandQueue queue(kSystemQueueCapacity);
    const uint8_t two[2] = {};
    ASSERT_TRUE(queue.Append(Symbol("A"), two, 2));
    ASSERT_TRUE(queue.Append(Symbol("Unknown"), two, 2));
    ASSERT_TRUE(queue.Append(Symbol("B")));
    ASSERT_TRUE(queue.Append(Symbol("A")));
    // Drain returns whether it got a batch. Appended messages do not count until they are
    // published.
    EXPECT_FALSE(dispatcher.Drain(queue)) << "nothing published yet";
    EXPECT_EQ(log.mSeen, "");
    ASSERT_TRUE(queue.Publish());
    EXPECT_TRUE(dispatcher.Drain(queue));
    // In order: A with two bytes gives "a2", the unknown kind is passed over without stopping the
    // batch, B gives "b" from its second handler, and A without a payload gives "a0".
    EXPECT_EQ(log.mSeen, "a2ba0");
    EXPECT_FALSE(dispatcher.Drain(queue)) << "a batch runs once";
    EXPECT_EQ(log.mSeen, "a2ba0");
}

// ---- The synchronous post ---------------------------------------------------

struct Banks {
    // A plain int, touched only by the receiver's thread until that thread is joined; the test
    // reads it after the join.
    int mHeld = 0;
};

struct AnswerRequest {
    ReplyCell* mpReply;
    int32_t mValue;
    // Fills the record to 16 bytes with 64-bit pointers, so that no unset bytes are copied into
    // the queue.
    uint32_t mPadding;
};

// The receiver on its own thread; the sender's write buffer already holds a
// full batch of bank messages, so the request must first hand that batch
// over to make room, and returns only once its answer is written.
TEST(AudioQueueThreads, ASynchronousPostMakesRoomBehindAFullBatchAndWaitsForItsAnswer) {
    AudioCommandQueue queue(kSystemQueueCapacity);
    Banks banks;
    AudioMessageDispatcher<Banks> dispatcher(banks);
    dispatcher.Register(Symbol("LoadEventBank"), [](Banks& b, const AudioMessage&) { ++b.mHeld; });
    // The answer includes the number of banks handled so far, so the sender can tell from the
    // value whether the batch before the request really ran first.
    dispatcher.Register(Symbol("Double"), [](Banks& b, const AudioMessage& message) {
        AnswerRequest request;
        ASSERT_TRUE(message.ReadPayload(request));
        ReplyCell::Answer(request.mpReply, request.mValue * 2 + b.mHeld);
    });
    std::atomic<bool> stop{false};
    std::atomic<int> wakes{0};
    // The receiver polls without sleeping, so the wake calls counted below are not needed to make
    // progress; they are only counted.
    std::thread audio([&] {
        while (!stop.load())
            dispatcher.Drain(queue);
    });
    for (int32_t round = 0; round < 20; ++round) {
        const EventBankPayload bank{};
        int appended = 0;
        while (queue.AppendRecord(Symbol("LoadEventBank"), bank))
            ++appended;
        // 25 messages of 40 bytes leave 24 bytes free. The request needs 16 + 16 = 32, so it
        // cannot join this batch and the post has to make room first.
        ASSERT_EQ(appended, 25) << "a system buffer holds 25 bank messages";
        int32_t answer = -1;
        // The cell and the answer live on this stack frame while the other thread writes through
        // them, so neither may go out of scope before the post has returned.
        ReplyCell cell(&answer);
        const AnswerRequest request{&cell, round, 0};
        AudioBackOff backOff;
        // The post publishes the banks, waits until the receiver takes them, appends the request
        // to the free buffer, publishes again and waits for the cell. The first callback is one
        // wait step, and its result says whether to go on waiting; the second stands for the wake
        // event.
        ASSERT_TRUE(PostAndWait(queue, Symbol("Double"), &request, uint32_t(sizeof request), &cell,
                                [&] { return backOff.Wait(); }, [&] { ++wakes; }));
        // Round 0 gives 0 + 25, round 1 gives 2 + 50. A request that overtook its banks would come
        // out 25 too low.
        EXPECT_EQ(answer, round * 2 + 25 * (round + 1)) << "the banks ran first, then the request";
        EXPECT_TRUE(queue.IsFree()) << "the receiver took the request's batch";
    }
    // The last answer has arrived by now, so the queue holds nothing that matters. The join has to
    // come before mHeld is read, as nothing else guards that count.
    stop = true;
    audio.join();
    EXPECT_EQ(banks.mHeld, 20 * 25);
    // Two publishes a round, one for the banks and one for the request, over 20 rounds.
    EXPECT_EQ(wakes.load(), 40) << "each publish sets the wake event";
}

TEST(AudioCommandQueue, SynchronousPostsGiveUpAtTheirBound) {
    // One thread plays both sides here: the receiver runs only inside the wait step, so each row
    // fixes exactly how far a request gets. The last row's payload is as large as the whole
    // buffer, and with its header it can fit in none, so waiting for room cannot help.
    const struct {
        const char* name;
        bool receiverTakes;  // one drain per wait step
        bool answers;
        uint32_t size;
        bool answered;
    } cases[] = {
        {"answered", true, true, 16, true},
        {"taken but never answered", true, false, 16, false},
        {"never taken", false, false, 16, false},
        {"larger than a buffer", true, true, kSystemQueueCapacity, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioCommandQueue queue(kSystemQueueCapacity);
        Log log;
        AudioMessageDispatcher<Log> dispatcher(log);
        if (c.answers)
            dispatcher.Register(Symbol("Ask"), [](Log&, const AudioMessage& message) {
                ReplyCell* cell = nullptr;
                // The payload begins with the address of the cell. It is copied out rather than
                // read through a cast, because the bytes in the buffer need not be aligned for a
                // pointer.
                std::memcpy(&cell, message.mPayload.data(), sizeof cell);
                ReplyCell::Answer(cell, int32_t(5));
            });
        int32_t answer = -1;
        ReplyCell cell(&answer);
        std::vector<uint8_t> payload(c.size, 0);
        ReplyCell* address = &cell;
        std::memcpy(payload.data(), &address, sizeof address);
        // A bound of the quick attempts and a few sleeps.
        AudioBackOff backOff(AudioBackOff::kPauseAttempts + 25);
        const bool answered = PostAndWait(
            queue, Symbol("Ask"), payload.data(), c.size, &cell,
            [&] {
                if (c.receiverTakes)
                    dispatcher.Drain(queue);
                // Draining before the wait gives the receiver its turn in this step; the back-off
                // alone decides when to give up.
                return backOff.Wait();
            },
            [] {});
        EXPECT_EQ(answered, c.answered);
        // A post that gives up leaves the caller's value alone, so -1 is still there and can serve
        // as the default result.
        EXPECT_EQ(answer, c.answered ? 5 : -1) << "the default stays";
    }
}

// ---- The catalogue ----------------------------------------------------------

// Every message with the size its sender writes and its handler accepts: the
// record's size on this 64-bit build, and the queue that handles it. Sizes
// that carry a pointer or a reply cell differ from a 32-bit build's.
TEST(AudioMessageCatalogue, EveryMessageHasItsSizeAndItsQueue) {
    // Command stands for the frame handlers and System for the immediate ones. Both is for bank
    // messages, which either queue may carry, and Report for messages going back to the main
    // thread.
    enum Queue { Command, System, Both, Report };
    // The expected sizes are written as plain numbers on purpose of comparison: a field added to a
    // record changes sizeof but not the number beside it, and the row fails. Synchronize sends a
    // pointer to its record, so its size is 8 whatever the record holds. A new message kind needs
    // a row here as well as its handler.
    const struct {
        const char* kind;
        size_t size;
        size_t expected;
        Queue queue;
    } catalogue[] = {
        {"AdjustUserControlVolume", sizeof(UserVolumePayload), 8, Command},
        {"OverrideMuteUserControlBus", sizeof(UserMutePayload), 8, Command},
        {"PlaySoundData", sizeof(PlaySoundDataPayload), 152, Command},
        {"PlaySoundEventData", sizeof(PlaySoundEventDataPayload), 184, Command},
        {"PlayAmbience", sizeof(PlayAmbiencePayload), 144, Command},
        {"StopChannel", sizeof(ChannelOwnerPayload), 4, Command},
        {"PauseChannel", sizeof(ChannelFlagPayload), 8, Command},
        {"SetChannelLooped", sizeof(ChannelFlagPayload), 8, Command},
        {"ChangeChannelEffectEnabled", sizeof(ChannelEffectPayload), 12, Command},
        {"ChangeChannelParameter", sizeof(ChannelParameterPayload), 12, Command},
        {"ChangeChannelEventParameter", sizeof(ChannelEventParameterPayload), 24, Command},
        {"ChangeBusParameter", sizeof(BusParameterPayload), 16, Command},
        {"ChangeChannel3dPostion", sizeof(ChannelPositionPayload), 16, Command},
        {"UpdateListener", sizeof(ListenerPayload), 44, Command},
        {"ChangeReverb", sizeof(SoundReverbDefinition), 56, Command},
        {"UnloadSoundData", sizeof(UnloadSoundDataPayload), 16, Command},
        {"LoadEventBank", sizeof(EventBankPayload), 24, Both},
        {"UnloadEventBank", sizeof(EventBankPayload), 24, Both},
        {"LoadDialogSoundBank", sizeof(DialogBankPayload), 16, Both},
        {"UnloadDialogSoundBank", sizeof(DialogBankPayload), 16, Both},
        {"ChangeChannelBus", sizeof(ChannelBusPayload), 16, Command},
        {"ChangeChannelSnapshot", sizeof(ChannelSnapshotPayload), 24, Command},  // 12 with 32-bit pointers
        {"QueryAsyncSoundDataLength", sizeof(AsyncSoundLengthRequest), 24, Command},
        {"Heartbeat", 0, 0, Command},
        {"PreloadEventFolders", 0, 0, Command},
        {"QueueSoundEventDataForPreload", sizeof(SoundEventPreloadPayload), 24, System},
        {"QueueSoundDataForPreload", sizeof(MainThreadSoundMessages::SoundDataPreloadPayload), 32, System},
        {"WaitForPreloads", sizeof(ReplyOnlyRequest), 8, System},  // 4
        {"MuteSystem", sizeof(SystemFlagPayload), 1, System},
        {"PauseSystem", sizeof(SystemFlagPayload), 1, System},
        {"ChannelTimelinePosition", sizeof(TimelinePositionRequest), 16, System},  // 8
        {"SoundLength", sizeof(SoundLengthRequest), 32, System},
        {"SoundEventLength", sizeof(SymbolRequest), 16, System},
        {"SoundEventGuidFromDisplayName", sizeof(SymbolRequest), 16, System},
        {"ShutdownTemporarily", sizeof(ReplyOnlyRequest), 8, System},           // 4
        {"RestartFromTemporaryShutdown", sizeof(ReplyOnlyRequest), 8, System},  // 4
        {"Synchronize", sizeof(SoundSyncRecord*), 8, System},
        {"InitComplete", sizeof(InitCompletePayload), 3, Report},
        {"CreateBus", sizeof(SoundSystemInternal::AudioThread::CreateBusMessage), 56, Report},
        {"ChannelStopped", sizeof(ChannelFlagPayload), 8, Report},
        {"ChannelPlayed", sizeof(ChannelFlagPayload), 8, Report},
        {"AsyncSoundDataLengthResult", sizeof(AsyncSoundLengthResult), 16, Report},
        {"BankLoadFailed", sizeof(BankLoadFailedPayload), 24, Report},
    };
    // Nothing is started or registered by the test, so the handler tables must be complete once
    // the context is constructed.
    AudioThreadContext context;
    size_t command = 0, system = 0;
    for (const auto& entry : catalogue) {
        SCOPED_TRACE(entry.kind);
        EXPECT_EQ(entry.size, entry.expected);
        const Symbol kind(entry.kind);
        const bool inCommand = context.GetFrameHandlers().count(kind) != 0;
        const bool inSystem = context.GetImmediateHandlers().count(kind) != 0;
        // The flags add up as 0 or 1. A kind marked Both counts in each total, so the four bank
        // messages appear in the command sum and in the system sum.
        command += inCommand;
        system += inSystem;
        if (entry.queue == Report) {
            // A fresh main side for each report keeps one report's effect from reaching the next.
            // The payload is zeros of the right size, enough to show that the kind and its size
            // are accepted.
            Implementation side;
            std::vector<uint8_t> payload(entry.size, 0);
            EXPECT_TRUE(side.HandleReply(StoredMessage(kind, payload))) << "a report the main side handles";
        } else {
            EXPECT_EQ(inCommand, entry.queue == Command || entry.queue == Both);
            EXPECT_EQ(inSystem, entry.queue == System || entry.queue == Both);
        }
    }
    // The sums count handlers that have a row, while the table sizes below count the handlers
    // there are. Both must equal the same constant, so a handler without a row fails here, and one
    // added without raising the constant fails below.
    EXPECT_EQ(command, size_t(kFrameMessageCount)) << "every command kind is listed";
    EXPECT_EQ(system, size_t(kImmediateMessageCount)) << "every system kind is listed";
    EXPECT_EQ(context.GetFrameHandlers().size(), size_t(kFrameMessageCount));
    EXPECT_EQ(context.GetImmediateHandlers().size(), size_t(kImmediateMessageCount));
}

// ---- Senders keep what did not fit --------------------------------------------

std::vector<StoredMessage> Sent(AudioCommandQueue& queue) {
    // Plays the receiver on the same thread and returns copies, because the messages in the batch
    // point into the queue's buffer, which is used again. The publish must succeed, so the queue
    // has to be free on entry; with nothing appended the result is an empty list.
    std::vector<StoredMessage> sent;
    EXPECT_TRUE(queue.Publish());
    std::vector<AudioMessage> batch;
    queue.TakeAll(batch);
    for (const AudioMessage& message : batch)
        sent.emplace_back(message);
    return sent;
}

TEST(AudioMessageSenders, ChangesThatDidNotFitAreSentNextFrame) {
    // A holder's three changes, volume, pitch and position, take 28, 28 and
    // 32 bytes; each capacity cuts them off at another point, and nothing
    // after the first that does not fit goes out. A stop then goes alone.
    const struct {
        // The running totals are 28, 56 and 88 bytes. So 16 holds none, 40 holds the first, 64 and
        // 80 hold two because the position would need 88, and 100 holds the lot.
        uint32_t capacity;
        size_t firstFrame;
    } cases[] = {{16, 0}, {40, 1}, {64, 2}, {80, 2}, {100, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        Implementation side;
        Implementation::ChannelHolder& holder = side.AddHolder(side.NewOwnerId(), ChannelParams(), nullptr);
        holder.GetParams().SetVolume(0.25f);
        holder.GetParams().SetPitch(1.5f);
        holder.GetParams().SetPosition(Vector3(1.0f, 2.0f, 3.0f));
        // Taken after the three setters, so it is the full set of changes that a cut-off frame
        // must keep.
        const uint32_t raised = holder.GetParams().mDirtyMask;
        AudioCommandQueue small(c.capacity);
        holder.Update(small);
        const std::vector<StoredMessage> first = Sent(small);
        EXPECT_EQ(first.size(), c.firstFrame);
        // The mask is cleared as a whole or not at all. After a frame that sent one or two of the
        // three changes it still holds all of them.
        EXPECT_EQ(holder.GetParams().mDirtyMask, c.firstFrame == 3 ? 0u : raised) << "kept for the next frame";

        AudioCommandQueue roomy(kCommandQueueCapacity);
        holder.Update(roomy);
        const std::vector<StoredMessage> second = Sent(roomy);
        EXPECT_EQ(holder.GetParams().mDirtyMask, 0u);
        // Because the mask was kept whole, the next frame sends three messages again, including
        // those that already went out. Repeating them does no harm as they carry the same values,
        // and their order is kept.
        EXPECT_EQ(second.size(), c.firstFrame == 3 ? 0u : 3u);
        if (!second.empty())
            EXPECT_EQ(second.back().mType, Symbol("ChangeChannel3dPostion")) << "the position still goes last";

        holder.GetParams().SetVolume(0.5f);
        holder.Stop();
        // A stop takes 16 + 4 = 20 bytes and fits, while the pending volume change would need 28.
        // The stop must therefore go first and not wait behind the volume.
        AudioCommandQueue stop(24);
        holder.Update(stop);
        const std::vector<StoredMessage> last = Sent(stop);
        ASSERT_EQ(last.size(), 1u);
        EXPECT_EQ(last[0].mType, Symbol("StopChannel"));
    }
}

TEST(AudioMessageSenders, BusChangesAndReverbStayOwedUntilTheyFit) {
    Implementation side;
    // The main side is told that start-up is complete before it is asked to post. The payload is
    // three bytes, the size the catalogue gives for InitComplete.
    side.HandleReply(StoredMessage(Symbol("InitComplete"), {0, 0, 0}));
    SoundSystem::BusRecord record;
    record.mKey = Symbol("music");
    side.GetBusRecords()[record.mKey] = record;
    // The map holds a copy of the record, so the changes have to be made through this reference;
    // changing the local one would leave nothing to post.
    SoundSystem::BusRecord& music = side.GetBusRecords()[record.mKey];
    music.SetVolumeScale(0.5f);
    music.SetLowPassAmount(0.25f);

    AudioCommandQueue one(16 + 16);  // room for one bus change
    side.PostBusChanges(one);
    EXPECT_EQ(Sent(one).size(), 1u);
    // Each change has its own bit here, and a bit is cleared when its message fits. The volume
    // went out, so only the low-pass bit is left and the next post sends that alone.
    EXPECT_EQ(music.mChangeMask, SoundSystem::BusRecord::kLowPassAmountBit);
    side.PostBusChanges(one);
    EXPECT_EQ(Sent(one).size(), 1u);
    EXPECT_EQ(music.mChangeMask, 0u);

    // Without a bus description the global default reverb is owed until it
    // goes out; the second try with room sends it, the third has nothing.
    SoundReverbDefinition hall;
    hall.mfDecayTime = 3.5f;
    side.SetGlobalDefaultReverb(hall);
    // Sixteen bytes would hold only a header, while the reverb needs 16 + 56 = 72. The refused
    // append must leave the change owed.
    AudioCommandQueue tiny(16);
    side.PostReverbChange(tiny, Handle<SoundReverbDefinition>());
    EXPECT_TRUE(Sent(tiny).empty());
    AudioCommandQueue roomy(kCommandQueueCapacity);
    side.PostReverbChange(roomy, Handle<SoundReverbDefinition>());
    EXPECT_EQ(Sent(roomy).size(), 1u);
    // The reverb has been delivered and has not changed since, so posting again must add nothing.
    side.PostReverbChange(roomy, Handle<SoundReverbDefinition>());
    EXPECT_TRUE(Sent(roomy).empty());
}

TEST(AudioMessageSenders, AReportThatDoesNotFitWaitsInOrder) {
    AudioThreadContext context;
    // More reports than a report buffer holds: 24 bytes each.
    constexpr int32_t kReports = int32_t(kReportQueueCapacity / 24) + 100;
    // A report takes 16 + 8 = 24 bytes, so the last hundred cannot fit in the buffer. Nothing is
    // read meanwhile, so the context has to hold them back itself. The owner id carries the
    // position in the sequence.
    for (int32_t i = 0; i < kReports; ++i) {
        ChannelFlagPayload payload;
        payload.mOwnerId = i;
        context.PostToMainThread(Symbol("ChannelStopped"), &payload, sizeof payload);
    }
    // One batch cannot hold this many reports, so they have to be collected over more than one,
    // the waiting ones following as room is made.
    const std::vector<StoredMessage> reports = TakeAllReports(context);
    ASSERT_EQ(reports.size(), size_t(kReports));
    for (int32_t i = 0; i < kReports; ++i) {
        ChannelFlagPayload payload;
        ASSERT_TRUE(reports[size_t(i)].ReadPayload(payload));
        // Checks order as well as number: a later report must not slip into free space ahead of
        // those already waiting.
        ASSERT_EQ(payload.mOwnerId, i);
    }
}

} // namespace
