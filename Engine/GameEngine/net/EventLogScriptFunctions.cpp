/*
 * Turns script arguments into calls on the event logger, the uploader, the store map and event
 * storages, and hands their answers back as script results. Stores are reached by name through
 * EventLogStoreMap, while storages can also come straight in as a handle argument; LoadStorage
 * gives both paths the same null test. ForEachStoredEvent carries the query as well as the search
 * for the event to cut back to. Key tables are read completely before a store is changed or made.
 * The collection at the end lists the functions, so a new one needs an entry there too.
 */
#include "GameEngine/net/EventLogScriptFunctions.h"

#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/meta/EventLogger.h"
#include "GameEngine/meta/EventLoggerEvent.h"
#include "GameEngine/net/EventLogStore.h"
#include "GameEngine/net/EventLogUploader.h"
#include "GameEngine/net/EventStorage.h"
#include "GameEngine/net/SessionEventLog.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/script/ScriptFunctions.h"

#include <limits>
#include <map>
#include <optional>
#include <set>

namespace {

// Shared by each value CreateEventLogEvent logs, the optional Time included.
constexpr int32_t kScriptEventSeverity = 10;

// The values of a key table (its keys are ignored) as Symbols; false, with a
// report, when the argument is no table.
bool ReadKeyTable(const ScriptCall& call, int arg, std::set<Symbol>& keys) {
    if (!call.IsTable(arg)) {
        call.ArgError(arg, "a table of keys expected, got %s", call.KindName(arg));
        return false;
    }
    // The values are added to what the set already holds, and the set drops duplicates and table
    // order: {"A", "B", "A"} gives two keys.
    call.ForEachPair(arg, [&](int, int value) { keys.insert(call.GetSymbol(value)); });
    return true;
}

// The event keys (second argument) and value keys (third) of a store.
struct StoreKeys {
    std::set<Symbol> mEventKeys;
    std::set<Symbol> mValueKeys;
};
bool ReadStoreKeys(const ScriptCall& call, StoreKeys& keys) {
    // The second table is not read when the first is bad, so one error is reported at a time. On
    // false the event keys may already be filled, and callers must use neither set.
    return ReadKeyTable(call, 2, keys.mEventKeys) && ReadKeyTable(call, 3, keys.mValueKeys);
}

// A number (or a text Lua reads as one) as a double, anything else as the
// Symbol of its text.
EventValue ReadEventValue(const ScriptCall& call, int slot) {
    if (call.IsNumber(slot))
        return EventValue::MakeDouble(double(call.ToNumber(slot)), 0);
    return EventValue::MakeSymbol(call.GetSymbol(slot), 0);
}

// The empty test comes before Get, so callers need one null check for both an empty handle and a
// storage that Get does not deliver.
EventStorage* LoadStorage(Handle<EventStorage>& storage) { return storage.IsEmpty() ? nullptr : storage.Get(); }

// The storage of a store of the map, loaded; null without either.
EventStorage* StoreStorage(const Ptr<EventLog_Store>& store) {
    return store ? LoadStorage(store->GetStorage()) : nullptr;
}

// Visits every stored event in storage order while visit answers true.
template <class Visit>
void ForEachStoredEvent(EventStorage& storage, Visit visit) {
    for (EventStorage::Iterator it = storage.Begin(); !it.IsEnd(); it.Next())
        if (!visit(*it.GetEvent()))
            return;
}

// Callers must still test for null: a missing uploader is reported as a script error, and then
// null is returned.
EventLogUploader* Uploader(const ScriptCall& call) {
    EventLogUploader* const uploader = EventLogUploader::Get();
    if (!uploader)
        call.Error("the event-log uploader is not running");
    return uploader;
}

}  // namespace

// Builds one event from a key (argument 1), a value (argument 2) and an optional flag (argument 3)
// that puts a game-time value ahead of it. BeginEvent and EndEvent must stay paired, so nothing
// between them may return early.
SCRIPT_FUNCTION(CreateEventLogEvent) {
    const Symbol key = call.GetSymbol(1);
    const bool addTime = call.Count() >= 3 && call.ToBool(3);
    EventLogger::BeginEvent(__FILE__, __LINE__);
    if (addTime)
        EventLogger::AddDoubleValue(Symbol("Time"), double(FrameTimer::GetGameTime()), kScriptEventSeverity,
                                    EventValue::eMerge_Add);
    // Numeric text counts as a number here too, so "5" is logged as the double 5.0 and takes the
    // adding merge mode, not the appending one.
    if (call.IsNumber(2))
        EventLogger::AddDoubleValue(key, double(call.ToNumber(2)), kScriptEventSeverity, EventValue::eMerge_Add);
    else
        EventLogger::AddStringValue(key, call.GetSymbol(2), kScriptEventSeverity, EventValue::eMerge_Append);
    EventLogger::EndEvent();
    return call.Return();
}

// Two script names share this body and so switch the same uploader flag; the last call wins,
// whichever name it used.
static int SetUploadEnabled(ScriptCall& call) {
    const bool enabled = call.ToBool(1);
    if (EventLogUploader* const uploader = Uploader(call))
        uploader->mbEnabled = enabled;
    return call.Return();
}

SCRIPT_FUNCTION(SessionLogUploadSetEnabled) { return SetUploadEnabled(call); }

SCRIPT_FUNCTION(SetEventLogUploadEnable) { return SetUploadEnabled(call); }

static int ProcessUploads(ScriptCall& call) {
    const bool skipSend = call.ToBool(1);
    EventLogUploader* const uploader = Uploader(call);
    // False stands both for a missing uploader and for ProcessUploads answering false; only the
    // first also reports an error.
    return call.ReturnBool(uploader && uploader->ProcessUploads(skipSend));
}

SCRIPT_FUNCTION(SessionLogProcess) { return ProcessUploads(call); }

SCRIPT_FUNCTION(ProcessLogsForUpload) { return ProcessUploads(call); }

SCRIPT_FUNCTION(RegisterEventLogForUpload) {
    const String name = call.GetText(1);
    if (EventLogUploader* const uploader = Uploader(call))
        uploader->RegisterLog(name);
    return call.ReturnBool(true);
}

SCRIPT_FUNCTION(GetSessionEventLogName) { return call.ReturnText(SessionEventLog::MakeSessionName(call.GetText(1))); }

SCRIPT_FUNCTION(EventLogGetActiveSessionLogName) {
    // Looks the built name up before returning it, so a script gets nil instead of a name under
    // which there is no store.
    const String name = SessionEventLog::MakeSessionName(SessionEventLog::kSessionLogName);
    if (!EventLogStoreMap::Find(name))
        return call.ReturnNil();
    return call.ReturnText(name);
}

SCRIPT_FUNCTION(EventLogActive) { return call.ReturnBool(bool(EventLogStoreMap::Find(call.GetText(1)))); }

SCRIPT_FUNCTION(EventLogRemove) {
    EventLogStoreMap::Remove(call.GetText(1));
    return call.Return();
}

SCRIPT_FUNCTION(UploadEventLog) {
    const String name = call.GetText(1);
    // Upload's answer is dropped, so a script does not learn from this call whether any page was
    // handed over.
    if (EventLogStoreMap::Find(name))
        EventLogStoreMap::Upload(name);
    return call.Return();
}

SCRIPT_FUNCTION(UploadEventLogResource) {
    const String name = call.GetText(1);
    Handle<EventStorage> storage = call.GetHandleOf<EventStorage>(2);
    // The storage need not belong to a store; the name only labels the upload. Testing it here
    // gives false for an empty or unavailable storage before Export starts. The two false
    // arguments below include the current page and send at once.
    if (!LoadStorage(storage))
        return call.ReturnBool(false);
    return call.ReturnBool(EventLogStoreMap::Export(name, storage, false, false));
}

SCRIPT_FUNCTION(ForceEventLogFlushPage) {
    // A missing store and a store without a storage both end as null here, and the call then does
    // nothing.
    if (EventStorage* const storage = StoreStorage(EventLogStoreMap::Find(call.GetText(1))))
        storage->FlushPage();
    return call.Return();
}

SCRIPT_FUNCTION(EventLogAddTags) {
    const String name = call.GetText(1);
    StoreKeys keys;
    // Both tables are checked before the store is touched, so a bad value table does not leave it
    // with only its event keys extended.
    if (!ReadStoreKeys(call, keys))
        return call.Return();
    if (const Ptr<EventLog_Store> store = EventLogStoreMap::Find(name)) {
        // Adding to an empty included set narrows the filter, because an empty set lets through
        // each key that is not excluded: after adding A to it, only A passes. Adding B to a set
        // that holds A widens it to A and B.
        for (const Symbol key : keys.mEventKeys)
            store->mEventFilter.AddIncludedKey(key);
        for (const Symbol key : keys.mValueKeys)
            store->mValueFilter.AddIncludedKey(key);
    }
    return call.Return();
}

SCRIPT_FUNCTION(CreateSessionEventLog) {
    const String name = call.GetText(1);
    StoreKeys keys;
    if (!ReadStoreKeys(call, keys))
        return call.ReturnBool(false);
    return call.ReturnBool(SessionEventLog::CreateLog(name, keys.mEventKeys, keys.mValueKeys));
}

// The existence check uses the name the store is made under, so a second
// call with the same name keeps the first store. The arguments are checked
// first, so that a bad one is heard of whether or not the store exists.
SCRIPT_FUNCTION(EventLogCreate) {
    const String name = call.GetText(1);
    std::set<Symbol> keys;
    if (!ReadKeyTable(call, 2, keys))
        return call.Return();
    // A page size matters only together with a storage passed as argument 3; nil counts as not
    // given.
    const bool sized = call.Count() >= 4 && !call.IsNil(4);
    if (sized && !call.IsNumber(4)) {
        call.ArgError(4, "a page size expected, got %s", call.KindName(4));
        return call.Return();
    }
    if (EventLogStoreMap::Find(name))
        return call.Return();
    Handle<EventStorage> storage;
    // The argument count decides, not the value: a nil third argument still takes the other branch
    // and does not get a new storage made for it.
    if (call.Count() < 3) {
        HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
        EventStorage* const made = registry ? new EventStorage() : nullptr;
        if (!made)
            return call.Return();
        // The new storage is addressed by the log's name with the storage extension. SetObject
        // ties the object to that address and to the handle, which the LoadStorage test below then
        // relies on.
        String fileName = name;
        fileName.SetExtension(EventStorage::kExtension);
        registry->SetObject(storage, ResourceAddress::ConstructFromStringWithType(fileName, eResourceAddress_QbCache),
                            made, GetMetaClassDescription<EventStorage>());
    } else {
        storage = call.GetHandleOf<EventStorage>(3);
        EventStorage* const loaded = LoadStorage(storage);
        // Set before Create makes the store, so no event reaches the storage through that store
        // under the earlier page size.
        if (loaded && sized)
            loaded->SetPageSize(call.ToInt32(4));
    }
    // One key table serves as both filters: with keys {A}, an event holding A and B is accepted
    // for its A group, and only the A values are kept. An empty table keeps everything.
    if (LoadStorage(storage))
        EventLogStoreMap::Create(name, storage, keys, keys);
    return call.Return();
}

// Returns an array of rows with id, tag and data, one for each pair of a filter and a value it
// matches. Filters are alternatives, not joint conditions: with one filter for tag A and another
// for A with data 5, event 7 holding A = 5 gives two rows with id 7.
SCRIPT_FUNCTION(QueryEventLog) {
    struct Filter {
        std::optional<EventValue> mValue;   // none: any value
    };
    // A multimap lets several filters share a tag, for example to ask for two values of it. Rows
    // of one event follow the map's Symbol order, not the order of the script's table.
    std::multimap<Symbol, Filter> filters;
    if (!call.IsTable(2)) {
        // After the report the function goes on with no filters, so the result is an empty table.
        call.ArgError(2, "a table of filters expected, got %s", call.KindName(2));
    } else {
        call.ForEachPair(2, [&](int, int entry) {
            // Entries that are not tables are skipped without a report.
            if (!call.IsTable(entry))
                return;
            const Symbol tag = call.GetSymbol(call.GetField(entry, "tag"));
            const int data = call.GetField(entry, "data");
            Filter filter;
            if (!call.IsNil(data))
                filter.mValue = ReadEventValue(call, data);
            filters.emplace(tag, filter);
        });
    }
    Handle<EventStorage> handle = call.GetHandleOf<EventStorage>(1);
    call.BeginResults();
    // Pushed before the storage is tested, so a storage that cannot be had gives an empty table,
    // not a missing result.
    call.PushNewTable();
    EventStorage* const storage = LoadStorage(handle);
    if (!storage)
        return call.Results();
    int32_t index = 0;
    ForEachStoredEvent(*storage, [&](const EventLoggerEvent& event) {
        for (const auto& [tag, filter] : filters) {
            const EventValueGroup* const group = event.FindGroup(tag);
            if (!group)
                continue;
            for (const EventValue& held : group->GetValues()) {
                const EventValue* const value = &held;
                if (filter.mValue && !value->Equals(*filter.mValue))
                    continue;
                call.PushNewTable(0, 3);
                call.PushInteger(int64_t(event.mEventID));
                call.SetField("id");
                call.PushSymbol(tag);
                call.SetField("tag");
                // Numbers are narrowed to float on the way out, so large integers can lose low
                // digits: 16777217 arrives as 16777216. Other types push nil, and since a Lua
                // field set to nil is absent, such a row has only id and tag.
                if (value->mType == EventValue::eType_Double || value->mType == EventValue::eType_Int64)
                    call.PushNumber(float(value->ToDouble()));
                else if (value->mType == EventValue::eType_Symbol)
                    call.PushSymbol(value->ToSymbol());
                else
                    call.PushNil();
                call.SetField("data");
                // The increment comes first, so rows are numbered from 1 as Lua arrays are. The
                // row is filed only after its three fields are set.
                call.SetItem(++index);
            }
        }
        return true;
    });
    return call.Results();
}

// With no matching event nothing is deleted, inclusive or not.
SCRIPT_FUNCTION(DeleteAllEventsAfterEvent) {
    Handle<EventStorage> handle = call.GetHandleOf<EventStorage>(1);
    const Symbol key = call.GetSymbol(2);
    const EventValue wanted = ReadEventValue(call, 3);
    const bool inclusive = call.Count() >= 4 && call.ToBool(4);
    EventStorage* const storage = LoadStorage(handle);
    // Unlike the query, which answers with an empty table, a storage that cannot be loaded is
    // reported as an error here.
    if (!storage) {
        call.Error("the event storage %s cannot be loaded", call.ToDisplayText(1).c_str());
        return call.Return();
    }
    std::optional<uint32_t> mark;
    ForEachStoredEvent(*storage, [&](const EventLoggerEvent& event) {
        if (const EventValueGroup* const group = event.FindGroup(key))
            if (group->FindValue(wanted))
                mark = event.mEventID;
        // Ends the walk at the first match in storage order, so later events with the same value
        // do not move the mark.
        return !mark;
    });
    // Deletion waits until the walk is over, so the iterator never runs across events being
    // removed. The range reaches to the highest possible id: a match at id 40 deletes from 40 when
    // inclusive, otherwise from 41.
    if (mark)
        storage->DeleteEventsFrom(inclusive ? *mark : *mark + 1, std::numeric_limits<uint32_t>::max());
    return call.Return();
}

SCRIPT_COLLECTION(EventLog,
    SCRIPT_ENTRY(CreateEventLogEvent),
    SCRIPT_ENTRY(SessionLogUploadSetEnabled),
    SCRIPT_ENTRY(SetEventLogUploadEnable),
    SCRIPT_ENTRY(SessionLogProcess),
    SCRIPT_ENTRY(ProcessLogsForUpload),
    SCRIPT_ENTRY(RegisterEventLogForUpload),
    SCRIPT_ENTRY(GetSessionEventLogName),
    SCRIPT_ENTRY(EventLogGetActiveSessionLogName),
    SCRIPT_ENTRY(EventLogActive),
    SCRIPT_ENTRY(EventLogRemove),
    SCRIPT_ENTRY(UploadEventLog),
    SCRIPT_ENTRY(UploadEventLogResource),
    SCRIPT_ENTRY(ForceEventLogFlushPage),
    SCRIPT_ENTRY(EventLogAddTags),
    SCRIPT_ENTRY(CreateSessionEventLog),
    SCRIPT_ENTRY(EventLogCreate),
    SCRIPT_ENTRY(QueryEventLog),
    SCRIPT_ENTRY(DeleteAllEventsAfterEvent))
