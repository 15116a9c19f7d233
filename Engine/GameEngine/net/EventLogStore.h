#pragma once

// Event-log stores: logs registered with the event logger that keep the
// events their filter accepts (and, of those, the values their value filter
// accepts) in an event storage, and the one process-wide map that holds
// them by name. Export writes a storage's pages as JSON files into
// "<Temp>/" and hands them to the network resource manager.
//
// The map has no lock: creation, removal, lookup and export run on the main
// thread. OnEvent runs under the logger's lock on whichever thread ended
// the event.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/EventLog.h"
#include "GameEngine/net/EventLogFilter.h"
#include "Platform/win32/Win32.h"

#include <map>
#include <set>

class EventStorage;

class EventLog_Store final : public EventLog {
public:
    // Registers itself with the logger.
    EventLog_Store();
    ~EventLog_Store() override;

    // Replaces the storage (the cache lock moves with it) and loads it now.
    void SetStorage(const Handle<EventStorage>& storage);
    Handle<EventStorage>& GetStorage() { return mhStorage; }

    int OnEvent(EventLoggerEvent* event) override;

    EventLogFilter mEventFilter;
    EventLogFilter mValueFilter;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

private:
    // Guards the handle against OnEvent on other threads while it changes;
    // taken after the logger's lock, before the storage's.
    Win32::CriticalSection mStorageLock{4000};
    Handle<EventStorage> mhStorage;
};

class EventLogStoreMap {
public:
    static void Initialize();
    // Saves each store's storage, in name order, then destroys the stores.
    static void Shutdown();
    static bool IsInitialized();

    // Null when there is no store of that name (or no map).
    static Ptr<EventLog_Store> Find(const String& name);
    // A store of this name already in the map is unregistered and destroyed
    // first. False without a map.
    static bool Create(const String& name, const Handle<EventStorage>& storage, const std::set<Symbol>& eventKeys,
                       const std::set<Symbol>& valueKeys);
    // Destroys the store without saving its storage; true also when there
    // was none.
    static bool Remove(const String& name);
    // Exports the store's storage, current page included, and sends it.
    static bool Upload(const String& name);
    // Writes the storage's loadable pages (and, unless skipCurrentPage, its
    // current page) into "<Temp>/" as <stem>_<i>.tmp and <stem>.tmp and hands
    // them over under "elog_" + the lower-cased name; unless skipSend, sends
    // every pending upload. False when nothing was handed over.
    static bool Export(const String& name, const Handle<EventStorage>& storage, bool skipCurrentPage, bool skipSend);

    // The stem of a storage's exported files: its name's Symbol in decimal,
    // extension removed, lower-cased.
    static String ExportStem(const Handle<EventStorage>& storage);
    // "elog_" + the lower-cased log name.
    static String UploadName(const String& name);

    // In name order.
    static std::map<String, Ptr<EventLog_Store>>* GetStores();
};
