// The input mapping's global state: the pending and active lists of
// mappers and the agent the pass last found under the first cursor; and the
// per-frame input pass over the event queue.

#include "GameEngine/input/InputMapper.h"

#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/input/Gamepad.h"
#include "GameEngine/input/InputCodes.h"
#include "GameEngine/input/InputMapperRawEvent.h"
#include "GameEngine/input/RawInput.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Cursor.h"
#include "GameEngine/services/GameWindow.h"

#include <utility>

struct InputMapper::List {
    int32_t mCount = 0;
    InputMapper* mpHead = nullptr;
    InputMapper* mpTail = nullptr;

    void Append(InputMapper* mapper) {
        mapper->mpList = this;
        mapper->mpPrevious = mpTail;
        mapper->mpNext = nullptr;
        (mpTail ? mpTail->mpNext : mpHead) = mapper;
        mpTail = mapper;
        ++mCount;
    }

    // Clears both links of the mapper.
    void Remove(InputMapper* mapper) {
        if (mapper->mpList != this)
            return;
        (mapper->mpPrevious ? mapper->mpPrevious->mpNext : mpHead) = mapper->mpNext;
        (mapper->mpNext ? mapper->mpNext->mpPrevious : mpTail) = mapper->mpPrevious;
        mapper->mpPrevious = nullptr;
        mapper->mpNext = nullptr;
        mapper->mpList = nullptr;
        --mCount;
    }
};

namespace {

// The agent last found under the first cursor.
WeakPtr<Agent>& RolloverAgent() {
    static WeakPtr<Agent> agent;
    return agent;
}

// The first cursor's window position over the render window's size.
Vector2 FirstCursorPosition() {
    const Cursor* const cursor = Cursor::GetByIndex(0);
    const CursorPoint position = cursor ? cursor->GetWindowPosition() : CursorPoint();
    return GameWindow::ToNormalized(float(position.mX), float(position.mY));
}

} // namespace

InputMapper::List& InputMapper::ActiveList() {
    static List list;
    return list;
}

InputMapper::List& InputMapper::PendingList() {
    static List list;
    return list;
}

void InputMapper::SetActive(bool bActive) {
    if (bActive == mbActive)
        return;
    DropFunctionReferences();
    mbActive = bActive;
    if (bActive) {
        if (mpOwner)
            mpOwner->ModifyLockCount(1);
        ActiveList().Remove(this);
        if (mpList != &PendingList())
            PendingList().Append(this);
        return;
    }
    ReleaseHandlers();
    if (mpOwner)
        mpOwner->ModifyLockCount(-1);
    ActiveList().Remove(this);
    PendingList().Remove(this);
}

InputMapper* InputMapper::GetFirstActive() { return ActiveList().mpHead; }

void InputMapper::ForgetRolloverAgent() { RolloverAgent() = nullptr; }

void InputMapper::ProcessEvents() {
    Gamepad::Poll();
    RawInput::ReportMoves();
    Cursor::UpdateFromGameWindow();
    if (!IsInputEnabled()) {
        DropQueuedEvents();
        return;
    }
    WeakPtr<Agent>& rollover = RolloverAgent();

    // Mappers activated since the last pass join the active list; each
    // learns at once which agent the pointer is over.
    const bool bWindow = GameWindow::Get() != nullptr;
    const Vector2 position = FirstCursorPosition();
    while (InputMapper* const mapper = PendingList().mpHead) {
        PendingList().Remove(mapper);
        ActiveList().Append(mapper);
        if (Agent* const agent = rollover.Get(); agent && bWindow)
            QueueRawEvent(InputCode::kMouseRollover, InputEvent::kBegin, position.x, position.y, agent, kNoController, mapper);
    }

    if (bWindow) {
        Agent* const found = GameWindow::PickAgentAtCursor(0, true);
        Agent* const old = rollover.Get();
        if (found && found != old) {
            if (old)
                QueueRawEvent(InputCode::kMouseRollover, InputEvent::kEnd, position.x, position.y, old, kNoController, nullptr);
            rollover = found;
            QueueRawEvent(InputCode::kMouseRollover, InputEvent::kBegin, position.x, position.y, found, kNoController, nullptr);
        } else if (!found && old) {
            QueueRawEvent(InputCode::kMouseRollover, InputEvent::kEnd, position.x, position.y, old, kNoController, nullptr);
            rollover = nullptr;
        }
    }

    // Handlers may queue more events (delivered in this pass), so the count
    // is read again each time and each event is copied out of the queue,
    // whose storage may move.
    const DCArray<RawEvent>& queue = GetQueuedEvents();
    for (int32_t i = 0; i < queue.GetSize(); ++i) {
        const RawEvent event = queue[i];
        InputMapper* mapper = ActiveList().mpHead;
        while (mapper) {
            // The lock keeps the mapper alive until its next link is read.
            HandleLock<InputMapper> keep;
            if (mapper->mpOwner)
                keep = HandleBase::ConstructFromInfo(mapper->mpOwner);
            mapper->HandleEvent(event);
            mapper = mapper->mpNext;
        }
    }
    DropQueuedEvents();
}

void InputMapper::ReleaseAllHandlerReferences() {
    for (List* list : {&ActiveList(), &PendingList()}) {
        for (InputMapper* mapper = list->mpHead; mapper; mapper = mapper->mpNext)
            mapper->ReleaseHandlers();
    }
}

void InputMapper::Shutdown() {
    for (List* list : {&ActiveList(), &PendingList()}) {
        while (InputMapper* const mapper = list->mpHead) {
            mapper->ReleaseHandlers();
            mapper->SetActive(false);
        }
    }
    RolloverAgent() = nullptr;
    DropQueuedEvents();
}
