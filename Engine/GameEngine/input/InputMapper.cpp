/*
 * Holds the event mappings of an input mapper and dispatches raw input events to scripts and
 * native callbacks. HandleEvent filters an event and walks the mappings; each match goes to
 * CallMapping, which calls the named method on the registered handlers or, when there are none, a
 * global script function of that name, and then the mapping's native callbacks. Adding the first
 * handler activates the mapper and removing the last deactivates it. Scripts run in the middle of
 * dispatch and may change mappings, handlers or the active state, so the dispatch code re-reads
 * these after each call. The end of the code describes both types to the meta system.
 */
#include "GameEngine/input/InputMapper.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/CallbackList.h"
#include "GameEngine/core/FunctionBase.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/input/InputMapperRawEvent.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/script/ScriptManager.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <utility>

// An explicit instantiation: the members of this array type are generated here once, which needs
// EventMapping to be complete at this point.
template class DCArray<InputMapper::EventMapping>;

// ---- One mapping ----------------------------------------------------------------------------

InputMapper::EventMapping::EventMapping(const EventMapping& other)
    : mInputCode(other.mInputCode),
      mEvent(other.mEvent),
      mScriptFunction(other.mScriptFunction),
      mControllerIndexOverride(other.mControllerIndexOverride) {}

// Takes over the script reference and the callback list and leaves the source with 0 and null.
// Each has a single owner that releases it, so leaving them in both objects would release them
// twice.
InputMapper::EventMapping::EventMapping(EventMapping&& other) noexcept
    : mInputCode(other.mInputCode),
      mEvent(other.mEvent),
      mScriptFunction(std::move(other.mScriptFunction)),
      mControllerIndexOverride(other.mControllerIndexOverride),
      mFunctionReference(std::exchange(other.mFunctionReference, 0)),
      mpCallbacks(std::exchange(other.mpCallbacks, nullptr)) {}

// Copies the four descriptive fields only. The script reference and callbacks stay with the
// source, as in the copy constructor; the copy looks its function up by name when it is first
// called. What this object held is released first, since it belonged to the old mapping.
InputMapper::EventMapping& InputMapper::EventMapping::operator=(const EventMapping& other) {
    // Without this test, assigning a mapping to itself would throw away its own reference and
    // callbacks.
    if (this != &other) {
        ReleaseFunctionReference();
        ReleaseCallbacks();
        mInputCode = other.mInputCode;
        mEvent = other.mEvent;
        mScriptFunction = other.mScriptFunction;
        mControllerIndexOverride = other.mControllerIndexOverride;
    }
    return *this;
}

// Like the copy, but the reference and callbacks move along. This object's own are released before
// being overwritten, or they would leak.
InputMapper::EventMapping& InputMapper::EventMapping::operator=(EventMapping&& other) noexcept {
    if (this != &other) {
        ReleaseFunctionReference();
        ReleaseCallbacks();
        mInputCode = other.mInputCode;
        mEvent = other.mEvent;
        mScriptFunction = std::move(other.mScriptFunction);
        mControllerIndexOverride = other.mControllerIndexOverride;
        mFunctionReference = std::exchange(other.mFunctionReference, 0);
        mpCallbacks = std::exchange(other.mpCallbacks, nullptr);
    }
    return *this;
}

// Both releases do nothing when there is nothing held, so a moved-from mapping can be destroyed
// normally.
InputMapper::EventMapping::~EventMapping() {
    ReleaseFunctionReference();
    ReleaseCallbacks();
}

// 0 means no reference. The field is cleared before the script manager is called, so a repeated
// release does nothing.
void InputMapper::EventMapping::ReleaseFunctionReference() {
    if (mFunctionReference != 0)
        ScriptManager::ReleaseReference(std::exchange(mFunctionReference, 0));
}

// Deletes the list after the field is already null; deleting null is harmless, so a mapping
// without callbacks needs no test.
void InputMapper::EventMapping::ReleaseCallbacks() { delete std::exchange(mpCallbacks, nullptr); }

// ---- One mapper -----------------------------------------------------------------------------

InputMapper::InputMapper(const InputMapper& other) : mName(other.mName), mMappedEvents(other.mMappedEvents) {}

// Deactivates before giving up the handlers, because ReleaseHandlers does not change the active
// state itself.
InputMapper::~InputMapper() {
    if (mbActive)
        SetActive(false);
    ReleaseHandlers();
}

// The mappings keep their function names, so the next call of each looks its function up again.
void InputMapper::DropFunctionReferences() {
    for (EventMapping& mapping : mMappedEvents)
        mapping.ReleaseFunctionReference();
}

// Empties the set by swapping it into a local before releasing anything, so mHandlers never holds
// a reference that has already been released. The entry -1 stands for no script object and has
// nothing to release.
void InputMapper::ReleaseHandlers() {
    HandlerSet handlers;
    handlers.swap(mHandlers);
    for (const int32_t reference : handlers) {
        if (reference != -1)
            ScriptManager::ReleaseReference(reference);
    }
}

// Keeps the set sorted and free of duplicates, which the binary searches here and in CallMapping
// rely on. The set releases the reference later. Adding -1 is allowed: it activates the mapper,
// and as the set is then not empty, CallMapping skips the global function and leaves only native
// callbacks.
void InputMapper::AddHandler(int32_t reference) {
    const auto place = std::lower_bound(mHandlers.begin(), mHandlers.end(), reference);
    if (place != mHandlers.end() && *place == reference)
        return;
    mHandlers.insert(place, reference);
    // A size of 1 after an insertion means the set was empty before, so activation happens once
    // and not for each further handler.
    if (mHandlers.size() == 1)
        SetActive(true);
}

void InputMapper::RemoveHandler(int32_t reference) {
    const auto place = std::lower_bound(mHandlers.begin(), mHandlers.end(), reference);
    if (place == mHandlers.end() || *place != reference)
        return;
    // The entry goes before its reference is released, so the set does not list a dead reference.
    mHandlers.erase(place);
    if (reference != -1)
        ScriptManager::ReleaseReference(reference);
    if (mHandlers.empty())
        SetActive(false);
}

// Appends without checking for an equal mapping; two with the same code and event both run, in the
// order added. False means the array could not take the element.
bool InputMapper::AddEvent(int32_t inputCode, int32_t event, const String& function, int32_t controllerOverride) {
    EventMapping mapping;
    mapping.mInputCode = inputCode;
    mapping.mEvent = event;
    mapping.mScriptFunction = function;
    mapping.mControllerIndexOverride = controllerOverride;
    return mMappedEvents.PushBack(mapping) != nullptr;
}

// Takes ownership of the callback whatever the result: it ends up in the mapping's list or is
// deleted, so the caller must not use it after a false return. The mapping has an empty function
// name.
bool InputMapper::AddEventCallback(int32_t inputCode, int32_t event, FunctionBase* callback,
                                   int32_t controllerOverride) {
    if (!AddEvent(inputCode, event, String(), controllerOverride)) {
        delete callback;
        return false;
    }
    // AddEvent appends, so the new mapping is the last one.
    return AddCallback(GetMappingCount() - 1, callback);
}

void InputMapper::DeleteEvent(int32_t index) {
    const int32_t count = GetMappingCount();
    if (count == 0 || index < 0)
        return;
    // An index past the end removes the last mapping: with 3 mappings, index 7 becomes min(7, 2) =
    // 2. Negative indexes were turned away above.
    mMappedEvents.RemoveElement(std::min(index, count - 1));
}

// The cached script reference may stay, as it depends on the function name and not on the code.
// The same holds for SetEvent and SetControllerOverride.
bool InputMapper::SetInput(int32_t index, int32_t inputCode) {
    if (!HasMapping(index))
        return false;
    mMappedEvents[index].mInputCode = inputCode;
    return true;
}

bool InputMapper::SetEvent(int32_t index, int32_t event) {
    if (!HasMapping(index))
        return false;
    mMappedEvents[index].mEvent = event;
    return true;
}

bool InputMapper::SetControllerOverride(int32_t index, int32_t controllerOverride) {
    if (!HasMapping(index))
        return false;
    mMappedEvents[index].mControllerIndexOverride = controllerOverride;
    return true;
}

bool InputMapper::SetCallback(int32_t index, const String& function) {
    if (!HasMapping(index))
        return false;
    EventMapping& mapping = mMappedEvents[index];
    const size_t open = function.find('(');
    // Keeps only the name in front of an argument list, so "OnClick(1)" is stored as "OnClick".
    mapping.mScriptFunction = open == String::npos ? function : function.substr(0, open);
    // The cached reference belongs to the old name; left in place, it would keep calling the old
    // function.
    mapping.ReleaseFunctionReference();
    return true;
}

// Owns the callback from the start and deletes it on each failing path, which is what
// AddEventCallback relies on.
bool InputMapper::AddCallback(int32_t index, FunctionBase* callback) {
    if (!HasMapping(index) || !callback) {
        delete callback;
        return false;
    }
    EventMapping& mapping = mMappedEvents[index];
    // The list is created with the first callback, so mappings that only call scripts carry a null
    // pointer.
    if (!mapping.mpCallbacks)
        mapping.mpCallbacks = new CallbackList();
    if (!mapping.mpCallbacks || !mapping.mpCallbacks->Add(callback)) {
        delete callback;
        return false;
    }
    return true;
}

// Removes the mappings but leaves the handlers and the active state as they are.
void InputMapper::Clear() { mMappedEvents.Truncate(0); }

// ---- Dispatch --------------------------------------------------------------------------------

namespace {

// The mapping's name for this event: the first "<AGENT>" becomes the agent's
// name and then every space an underscore. False when nothing was substituted.
bool SubstituteAgent(String& name, const Agent* agent) {
    if (!agent)
        return false;
    const size_t token = name.find(InputMapper::kAgentToken);
    if (token == String::npos)
        return false;
    // With an agent named "Red Door", "Use <AGENT>" becomes "Use Red Door" and then
    // "Use_Red_Door". The underscores go into the whole name, not just the inserted part, but a
    // name without the token keeps its spaces.
    name.replace(token, std::char_traits<char>::length(InputMapper::kAgentToken), agent->GetName());
    std::replace(name.begin(), name.end(), ' ', '_');
    return true;
}

} // namespace

// Runs one mapping for one event. The script side comes first, then the native callbacks, which
// are looked up afresh because the script may have changed the array.
void InputMapper::CallMapping(int32_t index, const RawEvent& event, Agent* agent) {
    // Everything the calls need is copied out first: a script may add,
    // remove or clear mappings, and the array may move.
    EventMapping& mapping = mMappedEvents[index];
    const int32_t code = mapping.mInputCode;
    const int32_t type = mapping.mEvent;
    String name = mapping.mScriptFunction;
    const bool bSubstituted = SubstituteAgent(name, agent);
    // The mapping's own controller index, when set, wins over the one the event came from.
    const int32_t controller =
        mapping.mControllerIndexOverride != kNoControllerOverride ? mapping.mControllerIndexOverride : event.mController;

    if (!mHandlers.empty()) {
        // A handler removed by an earlier one gets no call.
        const HandlerSet handlers = mHandlers;
        // Walks the copy, so handlers may be added or removed during the calls. One added
        // meanwhile waits for the next mapping or event.
        for (const int32_t handler : handlers) {
            if (handler == -1 || !std::binary_search(mHandlers.begin(), mHandlers.end(), handler))
                continue;
            ScriptManager::CallInputMethod(0, code, type, event.mX, event.mY, controller, agent, handler, name);
        }
    } else {
        // A substituted name depends on the agent of this event, so it is looked up each time and
        // not cached; a cached function would be called for the wrong agent.
        int32_t function = bSubstituted ? 0 : mapping.mFunctionReference;
        if (function == 0) {
            // 0 means no such function. Caching it is the same as caching nothing, so a function
            // defined later is found by a later event.
            function = ScriptManager::ReferenceGlobalFunction(name);
            if (!bSubstituted)
                mapping.mFunctionReference = function;
        }
        // The cache was written before this call on purpose: once the script has run, the mapping
        // reference may point into memory the array has left.
        if (function != 0)
            ScriptManager::CallInputFunction(function, code, type, event.mX, event.mY, controller, agent);
        // The reference of a substituted name was only for this event; a
        // cached one may have been dropped by the script and is not touched.
        if (bSubstituted && function != 0)
            ScriptManager::ReleaseReference(function);
    }

    // The native callbacks of the mapping that is now at the index, when it
    // still matches the event.
    if (!HasMapping(index))
        return;
    EventMapping& after = mMappedEvents[index];
    // A script may have put another mapping at this index. Comparing with the saved code and type
    // keeps callbacks meant for a different input from running.
    if (after.mpCallbacks && after.mInputCode == code && after.mEvent == type) {
        // Callbacks get a pointer they can write through, so they receive a copy and the event
        // stays unchanged for the remaining mappings.
        RawEvent copy = event;
        after.mpCallbacks->Call(&copy, GetMetaClassDescription<RawEvent>());
    }
}

void InputMapper::HandleEvent(const RawEvent& event) {
    if (!mbActive)
        return;
    // An empty filter lets the event through to any mapper; otherwise this mapper must be listed
    // in it.
    if (event.mIMAPFilter.GetSize() > 0) {
        if (std::find(event.mIMAPFilter.begin(), event.mIMAPFilter.end(), this) == event.mIMAPFilter.end())
            return;
    }
    // Scripts cannot unload the mapper while it handles the event.
    HandleLock<InputMapper> self;
    // A mapper not attached to a handle has no owner to lock, and self stays empty.
    if (mpOwner)
        self = HandleBase::ConstructFromInfo(mpOwner);
    // The count is read on each pass because scripts can add or remove mappings. One appended
    // during the loop is reached by this same event if it matches.
    for (int32_t i = 0; i < GetMappingCount(); ++i) {
        const EventMapping& mapping = mMappedEvents[i];
        if (mapping.mInputCode != event.mKey || mapping.mEvent != event.mType)
            continue;
        // Read again for every mapping: a script may have destroyed the agent.
        Agent* const agent = static_cast<Agent*>(event.mpWeakRef.Get());
        CallMapping(i, event, agent);
        // A called script can remove the last handler, which deactivates the mapper; the remaining
        // mappings are then skipped.
        if (!mbActive)
            break;
    }
}

// ---- The description ---------------------------------------------------------------------------

namespace {

int32_t AttachToHandle(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                       void* userData) {
    const int32_t result = RegisterEmbeddedResources(object, description, member, userData);
    // The owner is recorded only after the embedded resources registered successfully. HandleEvent
    // needs it to lock the mapper during dispatch.
    if (result == eMetaOp_Succeed && object)
        static_cast<InputMapper*>(object)->SetOwner(static_cast<HandleObjectInfo*>(userData));
    return result;
}

int32_t DetachFromHandle(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                         void* userData) {
    const int32_t result = UnregisterEmbeddedResources(object, description, member, userData);
    InputMapper* const mapper = static_cast<InputMapper*>(object);
    // Clears the owner only if it is the handle being detached, so detaching one handle cannot
    // erase the record of another.
    if (mapper && mapper->GetOwner() == userData)
        mapper->SetOwner(nullptr);
    return result;
}

// A new object created under a name takes it.
int32_t SetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const String* const name = static_cast<const String*>(userData);
    if (!object || !name)
        return eMetaOp_Fail;
    static_cast<InputMapper*>(object)->SetName(*name);
    return eMetaOp_Succeed;
}

} // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<InputMapper::EventMapping>::Build(MetaClassDescription& description) {
    using EventMapping = InputMapper::EventMapping;
    // Static storage keeps the member descriptions alive after this function returns. The script
    // reference and callback list are not described, being state of the running game.
    static MetaMemberDescription members[4];
    MetaClassDescription* const integer = GetMetaClassDescription<int32_t>();
    const ContainerMeta::MemberLayout layout[] = {
        {"mInputCode", uint32_t(offsetof(EventMapping, mInputCode)), 0, integer},
        {"mEvent", uint32_t(offsetof(EventMapping, mEvent)), 0, integer},
        {"mScriptFunction", uint32_t(offsetof(EventMapping, mScriptFunction)), 0, GetMetaClassDescription<String>()},
        {"mControllerIndexOverride", uint32_t(offsetof(EventMapping, mControllerIndexOverride)), 0, integer},
    };
    // Stops the build if a field is added to the layout without enlarging the member array.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

// Describes the name and the mappings; handlers, owner and active state are left out. The attach
// and detach operations installed below are what set and clear the owner.
void InputMapper::BuildMetaClassDescription(MetaClassDescription& description) {
    static MetaMemberDescription members[2];
    static MetaOperationDescription operations[4];
    description.mpExt = kExtension;
    const ContainerMeta::MemberLayout layout[] = {
        {"mName", uint32_t(offsetof(InputMapper, mName)), 0, GetMetaClassDescription<String>()},
        {"mMappedEvents", uint32_t(offsetof(InputMapper, mMappedEvents)), 0,
         GetMetaClassDescription<DCArray<EventMapping>>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    ContainerMeta::Install(description, operations[0], eMetaOpAttachToHandle, &AttachToHandle);
    ContainerMeta::Install(description, operations[1], eMetaOpDetachFromHandle, &DetachFromHandle);
    ContainerMeta::Install(description, operations[2], eMetaOpSetObjectName, &SetObjectName);
    ContainerMeta::Install(description, operations[3], eMetaOpSixteen, &MetaOpReturnSuccess);
}
#pragma GCC diagnostic pop
