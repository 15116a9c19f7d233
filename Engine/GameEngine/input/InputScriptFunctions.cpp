// The Input script functions: loading, activating and editing input
// mappers, handler tables, synthetic events, code names and the kinds of
// input device the platform has. A mapper argument is a name (".imap" added
// when it has none), a Symbol or a mapper's script object; one that names no
// loadable mapper makes the function do nothing. Mapping indices are
// zero-based, and indices outside the mapper's mappings change nothing.

#include "GameEngine/input/Gamepad.h"
#include "GameEngine/input/InputCodes.h"
#include "GameEngine/input/InputMapper.h"
#include "GameEngine/input/PlatformInputMapper.h"
#include "Platform/window/Window.h"
#include "GameEngine/services/QBPlatform.h"
#include "GameEngine/scene/Cursor.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptManager.h"

#include <algorithm>

namespace {

// The controller index of events that scripts queue.
constexpr int32_t kScriptController = 4;
// The engine codes a script may queue: keys, buttons, mouse and sticks.
constexpr int32_t kFirstQueuedCode = 1;
constexpr int32_t kLastQueuedCode = InputCode::kTriggerMove;
// The touch gestures, which no device here makes.
constexpr int32_t kFirstGesture = 1280;
constexpr int32_t kLastGesture = 1305;

// The mapper named by argument 1, loaded on demand; null when there is none.
InputMapper* MapperArgument(const ScriptCall& call) {
    const Handle<InputMapper> mapper = call.GetHandleOf<InputMapper>(1);
    return mapper.Get();
}

// (mapper, index, value): the setter's change, nothing for an index outside
// the mappings.
template <class Value>
int SetMappingField(const ScriptCall& call, bool (InputMapper::*set)(int32_t, Value), Value value) {
    if (InputMapper* const mapper = MapperArgument(call))
        (mapper->*set)(call.ToInt32(2), value);
    return call.Return();
}

bool PlatformHasJoystick() {
    QBPlatform* const platform = QBPlatform::Get();
    return platform && platform->HasJoystick();
}

// Whether events of the engine code can happen here: answered from the codes
// the platform mapper produces, then by kind of device.
bool PlatformSupportsEvent(int32_t code) {
    const PlatformInputMapper* const mapper = PlatformInputMapper::Get();
    if (!mapper)
        return false;
    if (!mapper->IsInputCodeMapped(code)) {
        if (code >= InputCode::kLeftStickMove && code <= InputCode::kTriggerMove)
            return PlatformHasJoystick();
        return code == InputCode::kMouseMove;
    }
    if (code >= InputCode::kButton0 && code <= InputCode::kDPadLeft)
        return PlatformHasJoystick();
    if (code >= kFirstGesture && code <= kLastGesture)
        return false;
    return true;
}

} // namespace

// InputGetInputCodeName(code) -> its name, with the platform buttons that produce it.
SCRIPT_FUNCTION(InputGetInputCodeName) { return call.ReturnText(GetInputCodeName(call.ToInt32(1))); }

// InputPlatformSupportsEvent(code) -> bool.
SCRIPT_FUNCTION(InputPlatformSupportsEvent) { return call.ReturnBool(PlatformSupportsEvent(call.ToInt32(1))); }

// InputPCIsVKeyPressed(virtual key) -> bool; false for keys without an engine code.
SCRIPT_FUNCTION(InputPCIsVKeyPressed) {
    QBPlatform* const platform = QBPlatform::Get();
    return call.ReturnBool(platform && platform->IsKeyDown(VirtualKeyToInputCode(call.ToInt32(1))));
}

// InputPCMouseButtonsAreSwapped() -> whether the system swaps the primary
// and secondary buttons.
SCRIPT_FUNCTION(InputPCMouseButtonsAreSwapped) { return call.ReturnBool(ui::Pointer::AreButtonsSwapped()); }

// IsJoystickXbox() -> whether the controller is an Xbox controller.
SCRIPT_FUNCTION(IsJoystickXbox) { return call.ReturnBool(Gamepad::IsXbox()); }

// InputHasJoystick() -> bool.
SCRIPT_FUNCTION(InputHasJoystick) { return call.ReturnBool(PlatformHasJoystick()); }

// InputMapperIsActive(mapper) -> bool; false without a mapper.
SCRIPT_FUNCTION(InputMapperIsActive) {
    const InputMapper* const mapper = MapperArgument(call);
    return call.ReturnBool(mapper && mapper->IsActive());
}

// InputMapperGetActiveMapperNames() -> {name, ...}, oldest activation first;
// mappers activated since the last input pass are not listed yet.
SCRIPT_FUNCTION(InputMapperGetActiveMapperNames) {
    call.PushNewTable();
    int32_t position = 1;
    for (const InputMapper* mapper = InputMapper::GetFirstActive(); mapper; mapper = mapper->GetNextListed()) {
        call.PushText(mapper->GetName());
        call.SetItem(position++);
    }
    return 1;
}

// InputMapperActivate(mapper, [active = true]).
SCRIPT_FUNCTION(InputMapperActivate) {
    if (InputMapper* const mapper = MapperArgument(call))
        mapper->SetActive(call.OptBool(2, true));
    return call.Return();
}

// InputMapperDeactivate(mapper).
SCRIPT_FUNCTION(InputMapperDeactivate) {
    if (InputMapper* const mapper = MapperArgument(call))
        mapper->SetActive(false);
    return call.Return();
}

// InputMapperDeactivateAll(): the active list empties; mappers still
// pending since their activation stay active.
SCRIPT_FUNCTION(InputMapperDeactivateAll) {
    while (InputMapper* const mapper = InputMapper::GetFirstActive())
        mapper->SetActive(false);
    return call.Return();
}

// InputMapperAddHandler(mapper, handler): the first handler activates the
// mapper; its mappings then name methods of the handler.
SCRIPT_FUNCTION(InputMapperAddHandler) {
    const int32_t reference = call.TakeRegistryReference(2);
    InputMapper* const mapper = MapperArgument(call);
    if (reference == -1 || !mapper) {
        if (reference != -1)
            ScriptManager::ReleaseReference(reference);
        call.Error("%s", reference == -1 ? "the handler is nil" : "there is no such input mapper");
        return call.Return();
    }
    mapper->AddHandler(reference);
    return call.Return();
}

// InputMapperRemoveHandler(mapper, handler): the first attached handler
// that is the value itself (raw equality); the last one's removal
// deactivates the mapper.
SCRIPT_FUNCTION(InputMapperRemoveHandler) {
    InputMapper* const mapper = MapperArgument(call);
    if (!mapper)
        return call.Return();
    for (const int32_t reference : mapper->GetHandlers()) {
        if (call.IsReferenceTo(reference, 2)) {
            mapper->RemoveHandler(reference);
            break;
        }
    }
    return call.Return();
}

// InputMapperClear(mapper).
SCRIPT_FUNCTION(InputMapperClear) {
    if (InputMapper* const mapper = MapperArgument(call))
        mapper->Clear();
    return call.Return();
}

// InputMapperAddEvent(mapper, [code], [event], [function name], [controller
// override]): missing ones are 0, 0, "" and -1; with the mapper alone or
// more than five arguments none is read. The name is kept whole.
SCRIPT_FUNCTION(InputMapperAddEvent) {
    const int count = call.Count();
    const bool bRead = count >= 2 && count <= 5;
    const int32_t code = bRead && count >= 2 ? call.ToInt32(2) : 0;
    const int32_t event = bRead && count >= 3 ? call.ToInt32(3) : 0;
    const String function = bRead && count >= 4 ? call.ToText(4) : String();
    const int32_t controller = bRead && count >= 5 ? call.ToInt32(5) : InputMapper::kNoControllerOverride;
    if (InputMapper* const mapper = MapperArgument(call))
        mapper->AddEvent(code, event, function, controller);
    return call.Return();
}

// InputMapperDeleteEvent(mapper, index): past the end removes the last
// mapping; a negative index removes nothing.
SCRIPT_FUNCTION(InputMapperDeleteEvent) {
    if (InputMapper* const mapper = MapperArgument(call))
        mapper->DeleteEvent(call.ToInt32(2));
    return call.Return();
}

// InputMapperSetInput(mapper, index, code).
SCRIPT_FUNCTION(InputMapperSetInput) { return SetMappingField(call, &InputMapper::SetInput, call.ToInt32(3)); }

// InputMapperSetEvent(mapper, index, event).
SCRIPT_FUNCTION(InputMapperSetEvent) { return SetMappingField(call, &InputMapper::SetEvent, call.ToInt32(3)); }

// InputMapperSetCallback(mapper, index, function name): cut at its first "(".
SCRIPT_FUNCTION(InputMapperSetCallback) {
    return SetMappingField<const String&>(call, &InputMapper::SetCallback, call.ToText(3));
}

// InputMapperSetControllerOverride(mapper, index, override): below -1 is -1.
SCRIPT_FUNCTION(InputMapperSetControllerOverride) {
    return SetMappingField(call, &InputMapper::SetControllerOverride,
                           std::max(call.ToInt32(3), InputMapper::kNoControllerOverride));
}

// InputMapperQueueEvent(code, event, [agent], [unused]): an event of an
// engine code from 1 to 1026, at the first cursor, from controller 4.
SCRIPT_FUNCTION(InputMapperQueueEvent) {
    const int32_t code = call.ToInt32(1);
    const int32_t event = call.ToInt32(2);
    Agent* const agent = call.Count() >= 3 ? call.ToAgent(3) : nullptr;
    if (code < kFirstQueuedCode || code > kLastQueuedCode)
        return call.Return();
    const Vector2 position = Cursor::GetNormalizedPositionByIndex(0);
    InputMapper::QueueRawEvent(code, event, position.x, position.y, agent, kScriptController, nullptr);
    return call.Return();
}

// Functions of devices this platform does not have: their arguments are
// read and nothing else happens.
SCRIPT_FUNCTION(InputEnableNunchuk) { return call.Return(); }
SCRIPT_FUNCTION(InputSetVibration) { return call.Return(); }
SCRIPT_FUNCTION(AppleControllerIsConnected) { return call.ReturnBool(false); }
SCRIPT_FUNCTION(AppleGameControllerSetConnectedCallback) { return call.Return(); }
SCRIPT_FUNCTION(AppleGameControllerSetDisconnectedCallback) { return call.Return(); }

SCRIPT_FUNCTION(InputSupportsJoystick) { return call.ReturnBool(true); }
SCRIPT_FUNCTION(InputHasKeyboard) { return call.ReturnBool(true); }
SCRIPT_FUNCTION(InputSupportsKeyboard) { return call.ReturnBool(true); }
SCRIPT_FUNCTION(InputHasTouch) { return call.ReturnBool(false); }
SCRIPT_FUNCTION(InputSupportsTouch) { return call.ReturnBool(false); }
SCRIPT_FUNCTION(InputHasMouse) { return call.ReturnBool(true); }
SCRIPT_FUNCTION(InputSupportsMouse) { return call.ReturnBool(true); }

SCRIPT_COLLECTION(Input,
    SCRIPT_ENTRY(InputGetInputCodeName),
    SCRIPT_ENTRY(InputPlatformSupportsEvent),
    SCRIPT_ENTRY(InputPCIsVKeyPressed),
    SCRIPT_ENTRY(InputPCMouseButtonsAreSwapped),
    SCRIPT_ENTRY(InputHasJoystick),
    SCRIPT_ENTRY(IsJoystickXbox),
    SCRIPT_ENTRY(InputMapperIsActive),
    SCRIPT_ENTRY(InputMapperGetActiveMapperNames),
    SCRIPT_ENTRY(InputMapperActivate),
    SCRIPT_ENTRY(InputMapperDeactivate),
    SCRIPT_ENTRY(InputMapperDeactivateAll),
    SCRIPT_ENTRY(InputMapperAddHandler),
    SCRIPT_ENTRY(InputMapperRemoveHandler),
    SCRIPT_ENTRY(InputMapperClear),
    SCRIPT_ENTRY(InputMapperAddEvent),
    SCRIPT_ENTRY(InputMapperDeleteEvent),
    SCRIPT_ENTRY(InputMapperSetInput),
    SCRIPT_ENTRY(InputMapperSetEvent),
    SCRIPT_ENTRY(InputMapperSetCallback),
    SCRIPT_ENTRY(InputMapperSetControllerOverride),
    SCRIPT_ENTRY(InputMapperQueueEvent),
    SCRIPT_ENTRY(InputEnableNunchuk),
    SCRIPT_ENTRY(InputSetVibration),
    SCRIPT_ENTRY(AppleControllerIsConnected),
    SCRIPT_ENTRY(AppleGameControllerSetConnectedCallback),
    SCRIPT_ENTRY(AppleGameControllerSetDisconnectedCallback),
    SCRIPT_ENTRY(InputSupportsJoystick),
    SCRIPT_ENTRY(InputHasKeyboard),
    SCRIPT_ENTRY(InputSupportsKeyboard),
    SCRIPT_ENTRY(InputHasTouch),
    SCRIPT_ENTRY(InputSupportsTouch),
    SCRIPT_ENTRY(InputHasMouse),
    SCRIPT_ENTRY(InputSupportsMouse))
