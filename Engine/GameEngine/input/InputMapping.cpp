// The input mapping's global state: the raw-event queue, the pending and
// active lists of mappers, the input-enabled flag and the agent the pass
// last found under the first cursor; and the per-frame input pass.

#include "GameEngine/input/InputMapper.h"

#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/input/InputMapperRawEvent.h"
#include "GameEngine/input/PlatformInputMapper.h"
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

struct InputMappingState {
    DCArray<InputMapper::RawEvent> mQueue;
    bool mbInputEnabled = false;
    WeakPtr<Agent> mRolloverAgent;
};

InputMappingState& State() {
    static InputMappingState state;
    return state;
}

// The first cursor's position over the viewport, (0, 0) without one.
Vector2 FirstCursorPosition() { return Cursor::GetNormalizedPositionByIndex(0); }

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

void InputMapper::QueueRawEvent(int32_t inputCode, int32_t event, float x, float y, Agent* agent,
                                int32_t controllerIndex, InputMapper* target) {
    if (inputCode & kPlatformCodeBit) {
        PlatformInputMapper::QueuePlatformEvent(inputCode, event, x, y, agent, controllerIndex, target);
        return;
    }
    InputMappingState& state = State();
    if (!state.mbInputEnabled)
        return;
    RawEvent* const queued = state.mQueue.AddElement();
    if (!queued)
        return;
    queued->mKey = inputCode;
    queued->mType = event;
    queued->mX = x;
    queued->mY = y;
    queued->mController = controllerIndex;
    queued->mpWeakRef = agent;
    if (target)
        queued->mIMAPFilter.Append(target);
}

void InputMapper::SetInputEnabled(bool bEnabled) { State().mbInputEnabled = bEnabled; }

bool InputMapper::IsInputEnabled() { return State().mbInputEnabled; }

InputMapper* InputMapper::GetFirstActive() { return ActiveList().mpHead; }

void InputMapper::ForgetRolloverAgent() { State().mRolloverAgent = nullptr; }

void InputMapper::ProcessEvents() {
    InputMappingState& state = State();
    Cursor::UpdateFromGameWindow();
    Cursor::UpdateRollovers();
    if (!state.mbInputEnabled) {
        state.mQueue.Truncate(0);
        return;
    }

    // Mappers activated since the last pass join the active list; each
    // learns at once which agent the pointer is over.
    const bool bWindow = GameWindow::Get() != nullptr;
    const Vector2 position = FirstCursorPosition();
    while (InputMapper* const mapper = PendingList().mpHead) {
        PendingList().Remove(mapper);
        ActiveList().Append(mapper);
        if (Agent* const agent = state.mRolloverAgent.Get(); agent && bWindow)
            QueueRawEvent(kMouseRolloverCode, kEventBegan, position.x, position.y, agent, kNoController, mapper);
    }

    if (bWindow) {
        const Cursor* const first = Cursor::GetByIndex(0);
        Agent* const found = first ? Cursor::PickAgentAt(first->GetWindowPosition()) : nullptr;
        Agent* const old = state.mRolloverAgent.Get();
        if (found && found != old) {
            if (old)
                QueueRawEvent(kMouseRolloverCode, kEventEnded, position.x, position.y, old, kNoController, nullptr);
            state.mRolloverAgent = found;
            QueueRawEvent(kMouseRolloverCode, kEventBegan, position.x, position.y, found, kNoController, nullptr);
        } else if (!found && old) {
            QueueRawEvent(kMouseRolloverCode, kEventEnded, position.x, position.y, old, kNoController, nullptr);
            state.mRolloverAgent = nullptr;
        }
    }

    // Handlers may queue more events (delivered in this pass), so the count
    // is read again each time and each event is copied out of the queue,
    // whose storage may move.
    for (int32_t i = 0; i < state.mQueue.GetSize(); ++i) {
        const RawEvent event = state.mQueue[i];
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
    state.mQueue.Truncate(0);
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
    State().mRolloverAgent = nullptr;
    State().mQueue.Truncate(0);
}
