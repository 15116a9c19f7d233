#pragma once

// Event pages sent to the web service: each page is written as a JSON
// document into a file of "<Temp>/" and that file is handed to the network
// resource manager, which sends it under an upload name and deletes it once
// its request has completed. Main thread.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/net/EventStorage.h"
#include "GameEngine/net/NetworkResourceManager.h"

class ResourceConcreteLocation;

namespace EventPageExport {

// "elog_" + the lower-cased log name.
String UploadName(const String& logName);
// The stem of a storage's exported files: the decimal text of its resource
// name's Symbol, extension removed, lower-cased.
String FileStem(Symbol storageName);

// One storage's export: the temporary folder, the loaded storage, its
// upload name and the stem of its files.
struct StorageExport {
    Ptr<ResourceConcreteLocation> mpTemp;
    EventStorage* mpStorage = nullptr;
    String mUploadName;
    String mStem;

    // False without "<Temp>/" or when the storage cannot be loaded.
    bool Begin(const String& logName, const Handle<EventStorage>& storage);
    // <stem>_<index>.tmp for a flushed page, <stem>.tmp for the current one.
    String PageFile(int32_t index) const;
    String CurrentPageFile() const;
    // visit(handle, page, index) for each flushed page that loads, in order.
    template <class Visit>
    void ForEachPage(Visit visit) const;
};

// Writes the page into `fileName` of the temporary folder and hands that
// file over, unsent, under `uploadName`. The file is handed over even when it
// could not be created or written: the manager then fails it. False when the
// manager refused it.
bool HandOver(const Ptr<ResourceConcreteLocation>& temp, EventStoragePage& page, const String& fileName,
              const String& uploadName, NetworkResourceCallback callback, void* userData);

// The same for the storage's current page, under the storage's lock; false
// when it has none (nothing handed over).
bool HandOverCurrentPage(const Ptr<ResourceConcreteLocation>& temp, EventStorage& storage, const String& fileName,
                         const String& uploadName, NetworkResourceCallback callback, void* userData);

// Sends every pending upload in one request; false without a manager or
// when nothing is pending.
bool SendPending();

template <class Visit>
void StorageExport::ForEachPage(Visit visit) const {
    for (int32_t i = 0; i < mpStorage->mPages.GetSize(); ++i) {
        const Handle<EventStoragePage>& handle = mpStorage->mPages[i].mhPage;
        if (EventStoragePage* const page = handle.IsEmpty() ? nullptr : handle.Get())
            visit(handle, *page, i);
    }
}

} // namespace EventPageExport
