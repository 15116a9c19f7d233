/*
 * Keeps the event queue and the enabled switch behind static methods: QueueRawEvent appends,
 * ProcessEvents walks the array that GetQueuedEvents returns, and DropQueuedEvents then empties
 * it.
 */
#include "GameEngine/input/InputMapper.h"

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/input/InputCodes.h"
#include "GameEngine/input/InputMapperRawEvent.h"
#include "GameEngine/input/PlatformInputMapper.h"
#include "GameEngine/scene/Agent.h"

namespace {

DCArray<InputMapper::RawEvent> gEventQueue;
bool gbInputEnabled = false;

} // namespace

void InputMapper::QueueRawEvent(int32_t inputCode, int32_t event, float x, float y, Agent* agent,
                                int32_t controllerIndex, InputMapper* target) {
    // Tested before the enabled switch, so a platform code reaches the platform mapper even while
    // input is disabled.
    if (InputCode::IsPlatformCode(inputCode)) {
        PlatformInputMapper::QueuePlatformEvent(inputCode, event, x, y, agent, controllerIndex, target);
        return;
    }
    if (!gbInputEnabled)
        return;
    RawEvent queued;
    queued.mKey = inputCode;
    queued.mType = event;
    queued.mX = x;
    queued.mY = y;
    queued.mController = controllerIndex;
    if (agent)
        queued.mpWeakRef = WeakPtr<WeakPointerID>(agent);
    // An empty filter means every mapper, so a null target must not be appended: the filter would
    // then hold one entry and no longer be empty.
    if (target)
        queued.mIMAPFilter.Append(target);
    gEventQueue.PushBack(queued);
}

void InputMapper::SetInputEnabled(bool bEnabled) { gbInputEnabled = bEnabled; }

bool InputMapper::IsInputEnabled() { return gbInputEnabled; }

const DCArray<InputMapper::RawEvent>& InputMapper::GetQueuedEvents() { return gEventQueue; }

void InputMapper::DropQueuedEvents() { gEventQueue.Truncate(0); }
