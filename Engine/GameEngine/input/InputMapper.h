#pragma once

// Input mappers ("imap"): lists of "when this input code reports this event
// value, call this script function". Every input source appends raw events
// to one queue; once per frame the input pass hands each queued event, in
// queue order, to every active mapper, oldest activation first.
//
// A mapper is on at most one of two lists: pending (activated since the last
// pass) or active. Activation locks the mapper's handle record, so the
// object cache never unloads an active mapper. Handlers are Lua registry
// references of tables whose members are the mappings' function names.
// Everything here runs on the main thread; scripts called from the pass may
// change the lists, the mappings and the queue, and nothing is held across
// a call that they could free.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/StdAllocator.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"

#include <cstdint>
#include <vector>

class Agent;
class CallbackList;
class FunctionBase;
class HandleObjectInfo;

class InputMapper {
public:
    static constexpr const char* kExtension = "imap";
    static constexpr int32_t kNoControllerOverride = -1;
    // The controller index of events made by the keyboard, the system mouse
    // and the gamepad.
    static constexpr int32_t kNoController = -1;
    // Names in a mapping that stand for the event's agent.
    static constexpr const char* kAgentToken = "<AGENT>";

    struct RawEvent;   // InputMapperRawEvent.h

    // One mapping. The cached function reference and the native callbacks
    // belong to the mapping: moves carry them, destruction releases them,
    // and a copy (the stored part only) starts without either.
    struct EventMapping {
        int32_t mInputCode = 0;
        int32_t mEvent = 0;
        String mScriptFunction;
        int32_t mControllerIndexOverride = kNoControllerOverride;
        int32_t mFunctionReference = 0;
        CallbackList* mpCallbacks = nullptr;

        EventMapping() = default;
        EventMapping(const EventMapping& other);
        EventMapping(EventMapping&& other) noexcept;
        EventMapping& operator=(const EventMapping& other);
        EventMapping& operator=(EventMapping&& other) noexcept;
        ~EventMapping();

        void ReleaseFunctionReference();
        void ReleaseCallbacks();
    };

    using HandlerSet = std::vector<int32_t, StdAllocator<int32_t>>;

    InputMapper() = default;
    // A copy has the name and the mappings, and is inactive and unlisted.
    InputMapper(const InputMapper& other);
    InputMapper& operator=(const InputMapper&) = delete;
    // Takes the mapper off its list and releases its handlers.
    ~InputMapper();

    // ---- One mapper ----
    const String& GetName() const { return mName; }
    void SetName(const String& name) { mName = name; }
    bool IsActive() const { return mbActive; }
    // Activation puts the mapper on the pending list (it takes events from
    // the next pass on) and locks its handle; deactivation drops its
    // handlers, unlocks it and takes it off both lists. Every cached
    // function reference is dropped either way.
    void SetActive(bool bActive);
    // The first handler activates the mapper; removing the last deactivates it.
    void AddHandler(int32_t reference);
    void RemoveHandler(int32_t reference);
    // Handler references, ascending.
    const HandlerSet& GetHandlers() const { return mHandlers; }

    int32_t GetMappingCount() const { return mMappedEvents.GetSize(); }
    bool HasMapping(int32_t index) const { return index >= 0 && index < GetMappingCount(); }
    const EventMapping& GetMapping(int32_t index) const { return mMappedEvents[index]; }
    bool AddEvent(int32_t inputCode, int32_t event, const String& function, int32_t controllerOverride);
    // Takes the callback.
    bool AddEventCallback(int32_t inputCode, int32_t event, FunctionBase* callback, int32_t controllerOverride);
    // An index at or past the end removes the last mapping; a negative index
    // and an empty mapper change nothing.
    void DeleteEvent(int32_t index);
    // The setters change nothing (and answer false) for an index outside
    // [0, count).
    bool SetInput(int32_t index, int32_t inputCode);
    bool SetEvent(int32_t index, int32_t event);
    bool SetControllerOverride(int32_t index, int32_t controllerOverride);
    // The name is cut at its first "("; the cached reference goes.
    bool SetCallback(int32_t index, const String& function);
    // Takes the callback, also when the index is refused (it is deleted then).
    bool AddCallback(int32_t index, FunctionBase* callback);
    void Clear();
    // Calls the mappings that match the event.
    void HandleEvent(const RawEvent& event);

    InputMapper* GetNextListed() const { return mpNext; }
    HandleObjectInfo* GetOwner() const { return mpOwner; }
    void SetOwner(HandleObjectInfo* owner) { mpOwner = owner; }

    static void BuildMetaClassDescription(MetaClassDescription& description);

    // ---- The event queue (InputMapperQueue.cpp) ----
    // Queues one event. A platform code (bit 12) goes through the platform
    // mapper, which queues its engine codes, and is dropped without one;
    // anything else is dropped while input is disabled. A target limits the
    // event to that mapper.
    static void QueueRawEvent(int32_t inputCode, int32_t event, float x, float y, Agent* agent,
                              int32_t controllerIndex, InputMapper* target);
    // Off until the game window's play mode turns it on.
    static void SetInputEnabled(bool bEnabled);
    static bool IsInputEnabled();
    // The events queued since the last input pass, in queue order.
    static const DCArray<RawEvent>& GetQueuedEvents();
    // Empties the queue, releasing each event's agent and targets.
    static void DropQueuedEvents();

    // ---- The input pass and the lists (InputMapping.cpp) ----
    // The per-frame input pass.
    static void ProcessEvents();
    // Script teardown: every listed mapper lets go of its handlers and stays active.
    static void ReleaseAllHandlerReferences();
    // Engine shutdown: every listed mapper is deactivated; the rollover is forgotten.
    static void Shutdown();
    // The head of the active list (oldest activation first), then GetNextListed.
    static InputMapper* GetFirstActive();
    // Forgets the agent the pass last found under the first cursor, so the
    // next pass reports the agent under it as new.
    static void ForgetRolloverAgent();

private:
    struct List;
    friend struct List;
    static List& ActiveList();
    static List& PendingList();

    // The function to call for mapping `index`, looked up by name when needed.
    void CallMapping(int32_t index, const RawEvent& event, Agent* agent);
    void ReleaseHandlers();
    void DropFunctionReferences();

    InputMapper* mpPrevious = nullptr;
    InputMapper* mpNext = nullptr;
    List* mpList = nullptr;
    HandlerSet mHandlers;
    String mName;
    bool mbActive = false;
    DCArray<EventMapping> mMappedEvents;
    HandleObjectInfo* mpOwner = nullptr;
};

ENGINE_CLASS_TYPE_NAME(InputMapper);
ENGINE_TYPE_NAME(InputMapper::EventMapping, "struct InputMapper::EventMapping");

template <>
struct MetaClassBuilder<InputMapper::EventMapping> {
    static void Build(MetaClassDescription& description);
};

extern template class DCArray<InputMapper::EventMapping>;
