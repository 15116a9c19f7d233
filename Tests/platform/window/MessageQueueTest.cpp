// The process-wide message queue: order, quit codes, waiting and posts from
// other threads.

#include "Platform/window/Message.h"
#include "Platform/window/Window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using namespace ui;

// Only the id and the two parameters are set; the window pointer keeps the value a new Message
// starts with.
Message Make(MessageId id, uintptr_t wParam = 0, intptr_t lParam = 0) {
    Message message;
    message.mId = id;
    message.mWParam = wParam;
    message.mLParam = lParam;
    return message;
}

class MessageQueueTest : public ::testing::Test {
protected:
    // The queue is static and shared by the whole process, so a message left by one test would
    // upset the counts of the next.
    void SetUp() override { MessageQueue::Clear(); }
    void TearDown() override { MessageQueue::Clear(); }
};

TEST_F(MessageQueueTest, PeekLooksAtTheOldestAndRemoveTakesInPostOrder) {
    for (uintptr_t i = 0; i < 5; ++i)
        MessageQueue::Post(Make(MessageId::User, i));
    Message out;
    // With false the message is copied but stays queued, which is why the count is still 5 and the
    // loop below starts again at 0.
    ASSERT_TRUE(MessageQueue::Peek(out, false));
    EXPECT_EQ(out.mWParam, 0u);
    EXPECT_EQ(MessageQueue::GetCount(), 5u);
    for (uintptr_t i = 0; i < 5; ++i) {
        ASSERT_TRUE(MessageQueue::Peek(out, true));
        EXPECT_EQ(out.mWParam, i);
    }
    EXPECT_FALSE(MessageQueue::Peek(out, true));
    EXPECT_EQ(MessageQueue::GetCount(), 0u);
}

TEST_F(MessageQueueTest, QuitCarriesItsExitCodeBackUnchanged) {
    // The codes include a negative one and the largest int32_t, where a wrong width or sign would
    // show.
    for (const int32_t code : {0, 1, -1, 0x7FFFFFFF}) {
        MessageQueue::PostQuit(code);
        Message out;
        ASSERT_TRUE(MessageQueue::Peek(out, true));
        EXPECT_EQ(out.mId, MessageId::Quit);
        EXPECT_EQ(out.mpWindow, nullptr);
        // The unsigned wParam is narrowed to its low 32 bits and read as signed, so -1 comes back
        // as -1 whatever the upper half holds.
        EXPECT_EQ(static_cast<int32_t>(static_cast<intptr_t>(out.mWParam)), code);
    }
}

TEST_F(MessageQueueTest, WaitAnswersAtOnceWhenQueuedAndTimesOutWhenEmpty) {
    EXPECT_FALSE(MessageQueue::WaitForMessage(0));
    EXPECT_FALSE(MessageQueue::WaitForMessage(20));
    MessageQueue::Post(Make(MessageId::User));
    EXPECT_TRUE(MessageQueue::WaitForMessage(0));
    // -1 waits without limit, so this line would hang if a queued message did not end the wait at
    // once.
    EXPECT_TRUE(MessageQueue::WaitForMessage(-1));
    EXPECT_EQ(MessageQueue::GetCount(), 1u) << "waiting does not take the message";
}

TEST(MessageParam, PointsRoundTripWithTheirSign) {
    struct Case {
        int32_t x, y;
    };
    // 32767 and -32768 are the ends of a signed 16-bit half; the negative values fail if unpacking
    // forgets to extend the sign.
    for (const Case& c : {Case{0, 0}, Case{1023, 575}, Case{-5, 7}, Case{32767, -32768}}) {
        const intptr_t packed = MakePointParam(c.x, c.y);
        EXPECT_EQ(GetParamX(packed), c.x);
        EXPECT_EQ(GetParamY(packed), c.y);
    }
}

class MessageQueueThreads : public MessageQueueTest {};

TEST_F(MessageQueueThreads, AnEndlessWaitWakesOnAPostFromAnotherThread) {
    std::thread poster([] {
        // The pause makes it likely that the main thread is already waiting, but the test holds in
        // either order.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        MessageQueue::Post(Make(MessageId::User, 42));
    });
    // EXPECT lets a failure go on to the join; ASSERT would return and destroy a joinable
    // std::thread, which ends the process.
    EXPECT_TRUE(MessageQueue::WaitForMessage(-1));
    poster.join();
    Message out;
    ASSERT_TRUE(MessageQueue::Peek(out, true));
    EXPECT_EQ(out.mWParam, 42u);
}

TEST_F(MessageQueueThreads, ABoundedWaitWakesOnAPostBeforeItsTimeout) {
    std::thread poster([] { MessageQueue::PostQuit(3); });
    // Far longer than the post takes: only a lost wake-up runs it out.
    EXPECT_TRUE(MessageQueue::WaitForMessage(60000));
    poster.join();
}

TEST_F(MessageQueueThreads, PostsFromManyThreadsAllArriveInEachThreadsOrder) {
    constexpr uintptr_t kThreads = 4;
    constexpr uintptr_t kEach = 500;
    std::vector<std::thread> posters;
    for (uintptr_t t = 0; t < kThreads; ++t)
        posters.emplace_back([t] {
            // wParam names the poster and lParam is its own running number, so order can be
            // checked per thread however the threads interleave.
            for (uintptr_t i = 0; i < kEach; ++i)
                MessageQueue::Post(Make(MessageId::User, t, static_cast<intptr_t>(i)));
        });
    std::vector<intptr_t> next(kThreads, 0);
    uintptr_t received = 0;
    while (received < kThreads * kEach) {
        ASSERT_TRUE(MessageQueue::WaitForMessage(60000));
        Message out;
        // One wake may stand for several posts, so everything queued is taken before waiting
        // again.
        while (MessageQueue::Peek(out, true)) {
            ASSERT_LT(out.mWParam, kThreads);
            EXPECT_EQ(out.mLParam, next[out.mWParam]++);
            ++received;
        }
    }
    for (std::thread& poster : posters)
        poster.join();
    EXPECT_EQ(MessageQueue::GetCount(), 0u);
}

} // namespace

// A stop-signal thread may post while the process exits: the queue outlives
// every thread, so exit leaves it alone.
TEST_F(MessageQueueThreads, APosterRunningAtExitFindsTheQueueWhole) {
    EXPECT_EXIT(
        {
            std::atomic<bool> bPosted{false};
            std::thread poster([&bPosted] {
                // The poster keeps posting while exit runs the static destructors. std::exit does
                // not unwind this stack, so the captured bPosted stays valid.
                for (;;) {
                    MessageQueue::PostQuit(0);
                    bPosted.store(true);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
            poster.detach();
            while (!bPosted.load())
                std::this_thread::yield();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
