// Link stand-in for the tests while the window layer's message queue is
// built elsewhere: CMake compiles this file only when the layer has no
// sources yet.

#include "Platform/window/Message.h"

#include <deque>
#include <mutex>

namespace {
std::mutex gMessageLock;
std::deque<ui::Message> gMessages;
}  // namespace

void ui::MessageQueue::Post(const Message& message) {
    const std::lock_guard<std::mutex> lock(gMessageLock);
    gMessages.push_back(message);
}
void ui::MessageQueue::PostQuit(int32_t exitCode) {
    Message quit;
    quit.mId = MessageId::Quit;
    quit.mWParam = uintptr_t(exitCode);
    Post(quit);
}
bool ui::MessageQueue::Peek(Message& out, bool bRemove) {
    const std::lock_guard<std::mutex> lock(gMessageLock);
    if (gMessages.empty())
        return false;
    out = gMessages.front();
    if (bRemove)
        gMessages.pop_front();
    return true;
}
void ui::MessageQueue::Clear() {
    const std::lock_guard<std::mutex> lock(gMessageLock);
    gMessages.clear();
}
