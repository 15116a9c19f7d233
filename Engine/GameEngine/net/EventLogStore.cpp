/*
 * Feeds logged events into event storages and looks after the named stores that do so. The logger
 * calls OnEvent on a registered store, which filters the event and adds it to its storage under
 * the store's lock. A store leaves by one route: it is erased from the map, then DestroyStore
 * deletes it, and the destructor unregisters it and gives back its lock on the storage. Initialize
 * must come before Create; without the map, lookups find nothing. Export works on a storage handle
 * and needs no store.
 */
#include "GameEngine/net/EventLogStore.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/meta/EventLogger.h"
#include "GameEngine/net/EventPageExport.h"
#include "GameEngine/net/EventStorage.h"

namespace {

using StoreMap = std::map<String, Ptr<EventLog_Store>>;

StoreMap* gpStores = nullptr;

// Unregisters and destroys a store that has left the map, with this
// thread's logging suspended so that nothing feeds it while it goes.
void DestroyStore(Ptr<EventLog_Store> store, bool discardChanges) {
    EventLogger::Suspend();
    // Has to happen while the store still holds its handle, because the destructor clears it.
    // Remove asks for this; replacing a store and Shutdown leave the dirty flag alone.
    if (discardChanges) {
        Handle<EventStorage>& storage = store->GetStorage();
        if (HandleObjectInfo* const info = storage.GetHandleObjectInfo(); info && storage.IsLoaded())
            info->SetDirty(false);
    }
    // The Ptr is emptied before the delete so that it no longer refers to the object when it goes
    // out of scope. The delete does not wait for other references, so callers must not go on using
    // another Ptr to this store.
    EventLog_Store* const doomed = store.Get();
    store = nullptr;
    delete doomed;
    EventLogger::Resume();
}

} // namespace

// ---- EventLog_Store -------------------------------------------------------------

EventLog_Store::EventLog_Store() {
    Register();
}

EventLog_Store::~EventLog_Store() {
    // Unregistering comes first so that no further event arrives during teardown. The lock count
    // is given back before Clear, after which the handle no longer leads to the record.
    Unregister();
    if (HandleObjectInfo* const info = mhStorage.GetHandleObjectInfo())
        info->ModifyLockCount(-1);
    mhStorage.Clear();
}

// Because this is noexcept, a null result makes the new expression yield null without running the
// constructor; Create's null test depends on that.
void* EventLog_Store::operator new(size_t size) noexcept {
    return EngineHeap::Alloc(uint32_t(size), 16);
}

void EventLog_Store::operator delete(void* block) noexcept {
    EngineHeap::Free(block);
}

void EventLog_Store::SetStorage(const Handle<EventStorage>& storage) {
    HandleObjectInfo* const next = storage.GetHandleObjectInfo();
    // The new storage is locked before the old one is released, so setting the same storage again
    // takes its count from 1 to 2 and back to 1, never through 0.
    if (next)
        next->ModifyLockCount(1);
    HandleObjectInfo* previous;
    {
        Win32::ScopedLock lock(mStorageLock);
        previous = mhStorage.GetHandleObjectInfo();
        mhStorage = storage;
    }
    if (previous)
        previous->ModifyLockCount(-1);
    // Loading happens outside the lock, so OnEvent on another thread is not held up by it; until
    // the storage is loaded, such a thread drops its events.
    if (!mhStorage.IsEmpty())
        mhStorage.EnsureLoaded();
}

int EventLog_Store::OnEvent(EventLoggerEvent* event) {
    if (!event)
        return 1;
    Win32::ScopedLock lock(mStorageLock);
    // The constructor registers the store before SetStorage gives it a storage, so events can
    // arrive while the handle is still empty.
    if (mhStorage.IsEmpty())
        return 1;
    // Only the main thread may load; elsewhere a storage that is not loaded
    // ignores the event.
    if (!mhStorage.IsLoaded() && !Thread::IsMainThread())
        return 1;
    EventStorage* const storage = mhStorage.Get();
    if (!storage)
        return 1;
    if (mEventFilter.PassesEvent(*event))
        storage->AddEvent(mValueFilter, *event);
    // Reached by refused events as well as accepted ones.
    storage->ForgetEvent(*event);
    return 1;
}

// ---- EventLogStoreMap -----------------------------------------------------------

void EventLogStoreMap::Initialize() {
    if (!gpStores)
        gpStores = new StoreMap();
}

void EventLogStoreMap::Shutdown() {
    if (!gpStores)
        return;
    // Each store leaves the map before it is saved and destroyed. The Ptr is copied out first,
    // because erasing invalidates the iterator, and saving precedes DestroyStore, which takes the
    // handle away.
    while (!gpStores->empty()) {
        const auto first = gpStores->begin();
        Ptr<EventLog_Store> store = first->second;
        gpStores->erase(first);
        if (!store)
            continue;
        // Through the record it is attached to; a storage made in memory
        // gets its file there first.
        Handle<EventStorage>& storage = store->GetStorage();
        if (storage.IsLoaded())
            storage->SaveWhereLoaded();
        else if (!storage.IsEmpty())
            storage.Save();
        DestroyStore(std::move(store), false);
    }
    delete gpStores;
    gpStores = nullptr;
}

bool EventLogStoreMap::IsInitialized() {
    return gpStores != nullptr;
}

std::map<String, Ptr<EventLog_Store>>* EventLogStoreMap::GetStores() {
    return gpStores;
}

Ptr<EventLog_Store> EventLogStoreMap::Find(const String& name) {
    if (!gpStores)
        return nullptr;
    const auto found = gpStores->find(name);
    return found == gpStores->end() ? nullptr : found->second;
}

bool EventLogStoreMap::Create(const String& name, const Handle<EventStorage>& storage,
                              const std::set<Symbol>& eventKeys, const std::set<Symbol>& valueKeys) {
    if (!gpStores)
        return false;
    // A store replaced under its name would keep logging beside the new one.
    if (const auto old = gpStores->find(name); old != gpStores->end()) {
        Ptr<EventLog_Store> replaced = old->second;
        gpStores->erase(old);
        // False keeps unsaved changes marked in the replaced store's storage, whereas Remove
        // discards them.
        if (replaced)
            DestroyStore(std::move(replaced), false);
    }
    EventLog_Store* const store = new EventLog_Store();
    if (!store)
        return false;
    store->SetStorage(storage);
    for (const Symbol key : eventKeys)
        store->mEventFilter.AddIncludedKey(key);
    for (const Symbol key : valueKeys)
        store->mValueFilter.AddIncludedKey(key);
    (*gpStores)[name] = Ptr<EventLog_Store>(store);
    return true;
}

bool EventLogStoreMap::Remove(const String& name) {
    if (!gpStores)
        return true;
    const auto found = gpStores->find(name);
    if (found == gpStores->end())
        return true;
    Ptr<EventLog_Store> store = found->second;
    gpStores->erase(found);
    if (store)
        DestroyStore(std::move(store), true);
    return true;
}

bool EventLogStoreMap::Upload(const String& name) {
    const Ptr<EventLog_Store> store = Find(name);
    return store && Export(name, store->GetStorage(), false, false);
}

String EventLogStoreMap::ExportStem(const Handle<EventStorage>& storage) {
    return EventPageExport::FileStem(storage.GetObjectName());
}

String EventLogStoreMap::UploadName(const String& name) {
    return EventPageExport::UploadName(name);
}

// Full pages go first, then the current page, each to its own file but under one upload name.
// Begin has to succeed before the export's other members are used.
bool EventLogStoreMap::Export(const String& name, const Handle<EventStorage>& storage, bool skipCurrentPage,
                              bool skipSend) {
    EventPageExport::StorageExport storageExport;
    if (!storageExport.Begin(name, storage))
        return false;
    bool handedOver = false;
    storageExport.ForEachPage([&](const Handle<EventStoragePage>&, EventStoragePage& page, int32_t index) {
        // The compound assignment evaluates its right side each time, so pages after the first
        // success are still handed over. A logical or would stop there. One page out of three is
        // enough for the result to be true.
        handedOver |= EventPageExport::HandOver(storageExport.mpTemp, page, storageExport.PageFile(index),
                                                storageExport.mUploadName, nullptr, nullptr);
    });
    if (!skipCurrentPage)
        handedOver |= EventPageExport::HandOverCurrentPage(storageExport.mpTemp, *storageExport.mpStorage,
                                                           storageExport.CurrentPageFile(),
                                                           storageExport.mUploadName, nullptr, nullptr);
    if (!handedOver)
        return false;
    // With skipSend the answer is true once something was handed over, and the uploads stay
    // pending for a later send. Otherwise the result is that of sending.
    return skipSend || EventPageExport::SendPending();
}
