// The Input script functions: loading, activating and editing input
// mappers, handler tables, synthetic events, code names and the kinds of
// input device the platform has. A mapper argument is a name (".imap" added
// when it has none), a Symbol or a mapper's script object; one that names no
// loadable mapper makes the function do nothing. Mapping indices are
// zero-based, and indices outside the mapper's mappings change nothing.

#include "GameEngine/input/InputMapper.h"
#include "GameEngine/scene/Cursor.h"
#include "GameEngine/script/ScriptFunctions.h"

#include <algorithm>

namespace {

// The controller index of events that scripts queue.
constexpr int32_t kScriptController = 4;
// The engine codes a script may queue: keys, buttons, mouse and sticks.
constexpr int32_t kFirstQueuedCode = 1;
constexpr int32_t kLastQueuedCode = 1026;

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

} // namespace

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
