/*
 * Keeps a log store for the current run, backed by a storage file in the user folder. Initialize
 * configures the file budget, has CreateLog find or make the file and register a store over it
 * with its key filters, then registers the log with the uploader. The budget has to come first,
 * because CreateStorageFile hands it to the storage only once it is enabled. File and store take
 * their name from the session id, so a repeated request in one run meets the same pair.
 */
#include "GameEngine/net/SessionEventLog.h"

#include "GameEngine/containers/Set.h"
#include "GameEngine/core/EngineSession.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/meta/EventLogger.h"
#include "GameEngine/meta/EventLoggerEvent.h"
#include "GameEngine/net/EventLogFileBudget.h"
#include "GameEngine/net/EventLogStore.h"
#include "GameEngine/net/EventLogUploader.h"
#include "GameEngine/net/EventStorage.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/services/QBPlatform.h"

#include <cinttypes>
#include <cstdio>

namespace {

constexpr const char* kUserFolder = "<User>/";
constexpr int32_t kSessionEventSeverity = 10;

// The keys every session log keeps, besides "Time On Boot": web requests,
// cloud sync, loading and saving, scenes, dialog nodes, the platform and
// shutdown.
constexpr const char* kSessionKeyNames[] = {
    "event category",     "ms total elapsed",      "cloud location",       "cloud sync status",
    "cloud failure detail", "Http URL",            "Http File Push",       "Http File Request",
    "Http Method",        "Http Elapsed Time",     "Http Curl Error",      "Http Response Code",
    "proxy connect code", "ms redirect",           "ms name lookup",       "ms connect",
    "ms start transfer",  "payload bytes",         "payload bytes/second", "authentication failure",
    "New Game",           "Loading",               "Saving",               "Scene Open",
    "Executing Dialog Node", "Time",               "Engine Shutdown",      "Achievement",
};

// A new storage file of the session in the folder, registered with the
// object cache under its address and saved once.
void CreateStorageFile(const Ptr<ResourceConcreteLocation>& folder, const String& fileName,
                       Handle<EventStorage>& out) {
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    if (!registry)
        return;
    Ptr<DataStream> created;
    folder->CreateResource(created, fileName, kResourceOpenWrite);
    if (!created)
        return;
    // The stream served to make the file exist; it is let go before the storage is saved to the
    // same address.
    created = nullptr;
    // A budget that is not configured refuses every save: without the
    // session log's set-up the storage saves without one, as script stores do.
    EventLogFileBudget* const budget = EventLogFileBudget::Get();
    EventStorage* const storage = new EventStorage(budget && budget->IsEnabled() ? budget : nullptr);
    if (!storage)
        return;
    storage->SetPageSize(SessionEventLog::kPageSize);
    storage->mName = fileName;
    // CreateLog builds the same address, folder plus file name, for a file that already exists, so
    // both routes lead to one object.
    registry->SetObject(out, folder->GetAddress().CreateChild(Symbol(fileName)), storage,
                        GetMetaClassDescription<EventStorage>());
    out.Save();
}

}  // namespace

String SessionEventLog::MakeSessionName(const String& name) {
    // 24 characters hold the longest 64-bit number, 20 digits, and the terminator. Name "session"
    // with id 42 gives "session_42".
    char id[24];
    std::snprintf(id, sizeof(id), "%" PRIu64, EngineSessionID());
    String made = name;
    made += "_";
    made += id;
    return made;
}

std::set<Symbol> SessionEventLog::SessionKeys() {
    std::set<Symbol> keys;
    for (const char* name : kSessionKeyNames)
        keys.insert(Symbol(name));
    keys.insert(Symbol(kTimeOnBootKey));
    return keys;
}

bool SessionEventLog::CreateLog(const String& name, const std::set<Symbol>& eventKeys,
                                const std::set<Symbol>& valueKeys) {
    const Ptr<ResourceConcreteLocation> folder = ResourceConcreteLocation::Find(Symbol(kUserFolder));
    if (!folder)
        return false;
    const String logName = MakeSessionName(name);
    String fileName = logName;
    fileName += ".";
    fileName += EventStorage::kExtension;
    const Symbol fileSymbol(fileName);

    Handle<EventStorage> storage;
    // An existing file is not made anew, so what an earlier call put in it stays.
    if (!folder->HasResource(fileSymbol))
        CreateStorageFile(folder, fileName, storage);
    // Still empty when the file was there already or could not be made; the address then gives the
    // handle.
    if (storage.IsEmpty())
        storage = Handle<EventStorage>(folder->GetAddress().CreateChild(fileSymbol));
    // A handle made from an address may have no object behind it, so the object itself is asked
    // for before a store is built on it.
    if (!storage.Get())
        return false;

    // A second call for the same name keeps the first store: the key sets passed now are ignored
    // and no second boot event is written.
    if (EventLogStoreMap::Find(logName))
        return true;
    if (!EventLogStoreMap::Create(logName, storage, eventKeys, valueKeys))
        return false;
    const Ptr<EventLog_Store> store = EventLogStoreMap::Find(logName);
    if (!store)
        return false;
    const Symbol timeOnBoot(kTimeOnBootKey);
    // Added to both filters whatever sets the caller passed, so that the event below does not
    // depend on them.
    store->mEventFilter.AddIncludedKey(timeOnBoot);
    store->mValueFilter.AddIncludedKey(timeOnBoot);
    // The store is registered, so this is the first event it keeps.
    EventLogger::BeginEvent(__FILE__, __LINE__);
    // The value is the session id, the same number that ends the file name.
    EventLogger::AddIntValue(timeOnBoot, EngineSessionID(), kSessionEventSeverity, EventValue::eMerge_Add);
    EventLogger::EndEvent();
    return true;
}

void SessionEventLog::Initialize() {
    EventLogFileBudget* const budget = EventLogFileBudget::Get();
    // An enabled budget means the set-up has run. The tests below come before Configure, so a call
    // that stops at one of them can be repeated later.
    if (!budget || budget->IsEnabled())
        return;
    if (!ResourceConcreteLocation::Find(Symbol(kUserFolder)))
        return;
    if (!QBPlatform::GetOrDefaults().IsUserStorageAvailable())
        return;
    const String sessionName = MakeSessionName(kSessionLogName);
    budget->Configure(kBudgetBytes, Set<String>{String(kSessionLogName)}, sessionName);
    budget->ProcessDeleteList();
    CreateLog(kSessionLogName, SessionKeys());
    if (EventLogUploader* const uploader = EventLogUploader::Get()) {
        // The uploader gets the plain name, without the session id. Without an uploader the log is
        // still kept locally.
        uploader->RegisterLog(kSessionLogName);
        uploader->mbEnabled = true;
    }
}
