/*
 * Keeps messages in one mutex-guarded deque, pushed at the back and taken from the front, so they
 * leave in posting order. Posting signals a condition variable that a waiting reader sleeps on.
 * Waiting only reports that something is queued; Peek then takes it.
 */
#include "Platform/window/Message.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace ui::MessageQueue {
namespace {

struct Queue {
    std::mutex mLock;
    std::condition_variable mPosted;
    std::deque<Message> mMessages;
};

// Never destroyed: the stop-signal thread may post while the process exits.
Queue& TheQueue() {
    static Queue* const queue = new Queue;
    return *queue;
}

} // namespace

void Post(const Message& message) {
    Queue& queue = TheQueue();
    {
        const std::lock_guard<std::mutex> hold(queue.mLock);
        queue.mMessages.push_back(message);
    }
    // Notified after the lock is released, so a woken reader does not at once block on it.
    queue.mPosted.notify_all();
}

void PostQuit(int32_t exitCode) {
    Message quit;
    quit.mId = MessageId::Quit;
    // Widened through the signed type, so -1 keeps its sign and a cast back to int32_t gives -1.
    quit.mWParam = static_cast<uintptr_t>(static_cast<intptr_t>(exitCode));
    Post(quit);
}

bool Peek(Message& out, bool bRemove) {
    Queue& queue = TheQueue();
    const std::lock_guard<std::mutex> hold(queue.mLock);
    if (queue.mMessages.empty())
        return false;
    out = queue.mMessages.front();
    if (bRemove)
        queue.mMessages.pop_front();
    return true;
}

bool WaitForMessage(int32_t timeoutMilliseconds) {
    Queue& queue = TheQueue();
    std::unique_lock<std::mutex> hold(queue.mLock);
    // Tested before sleeping and after each wake-up, so an already queued message returns at once
    // and a spurious wake-up does not.
    const auto queued = [&queue] { return !queue.mMessages.empty(); };
    if (timeoutMilliseconds < 0) {
        queue.mPosted.wait(hold, queued);
        return true;
    }
    return queue.mPosted.wait_for(hold, std::chrono::milliseconds(timeoutMilliseconds), queued);
}

uint32_t GetCount() {
    Queue& queue = TheQueue();
    const std::lock_guard<std::mutex> hold(queue.mLock);
    return static_cast<uint32_t>(queue.mMessages.size());
}

void Clear() {
    Queue& queue = TheQueue();
    const std::lock_guard<std::mutex> hold(queue.mLock);
    queue.mMessages.clear();
}

void RemoveWindowMessages(const Window* window) {
    Queue& queue = TheQueue();
    const std::lock_guard<std::mutex> hold(queue.mLock);
    // A null window would match the messages without one, such as Quit.
    std::erase_if(queue.mMessages, [window](const Message& message) { return message.mpWindow == window; });
}

} // namespace ui::MessageQueue
