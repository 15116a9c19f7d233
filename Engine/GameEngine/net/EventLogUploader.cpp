/*
 * Turns registered log names into uploads, with a status per file name that lasts one run.
 * ProcessUploads finds each name's storage files in the user folder, ExportStorage offers their
 * pages, and EventPageExport writes each one to a temporary file and queues it. A page is offered
 * only while its status is eNotOffered, which stops repeated calls from queueing it twice.
 * OnUploadComplete later turns eHandedOver into eDone and puts the file on the delete list. The
 * main thread and the completions meet in mStatus, which is touched only under mLock.
 */
#include "GameEngine/net/EventLogUploader.h"

#include "GameEngine/meta/EventLogger.h"
#include "GameEngine/net/EventLogFileBudget.h"
#include "GameEngine/net/EventLogStore.h"
#include "GameEngine/net/EventPageExport.h"
#include "GameEngine/net/EventStorage.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"
#include "GameEngine/services/QBPlatform.h"


namespace {

EventLogUploader* gpUploader = nullptr;

void AddToDeleteList(const String& name) {
    if (EventLogFileBudget* const budget = EventLogFileBudget::Get())
        budget->AddToDeleteList(name);
}

// The name a page's status goes by: the file it was flushed to. The name the
// page itself stores is used only when it is that file's own, so a page can
// never put another file on the delete list.
String PageFileName(const Handle<EventStoragePage>& handle, const EventStoragePage& page) {
    if (!page.mFlushedNameOnDisk.empty() && Symbol(page.mFlushedNameOnDisk) == handle.GetObjectName())
        return page.mFlushedNameOnDisk;
    return GetResourceNameText(handle.GetObjectResourceAddress());
}

} // namespace

EventLogUploader::EventLogUploader() = default;

EventLogUploader::~EventLogUploader() = default;

void EventLogUploader::Initialize() {
    // A second call keeps the existing uploader with its registered logs and statuses.
    if (!gpUploader)
        gpUploader = new EventLogUploader();
}

void EventLogUploader::Shutdown() {
    // This also frees the names KeepName gave out. A completion that arrives after this method has
    // returned finds gpUploader null and leaves before it reads its name.
    delete gpUploader;
    gpUploader = nullptr;
}

EventLogUploader* EventLogUploader::Get() {
    return gpUploader;
}

bool EventLogUploader::RegisterLog(const String& name) {
    mRegisteredLogs.insert(name);
    return true;
}

int32_t EventLogUploader::GetStatus(const String& fileName) {
    Win32::ScopedLock lock(mLock);
    // Looked up with find, so that asking about an unknown file adds no entry.
    const auto found = mStatus.find(fileName);
    return found == mStatus.end() ? eNotOffered : found->second;
}

void EventLogUploader::SetStatus(const String& fileName, int32_t status) {
    Win32::ScopedLock lock(mLock);
    mStatus[fileName] = status;
}

void* EventLogUploader::KeepName(const String& name) {
    Win32::ScopedLock lock(mLock);
    // Elements of a std::set do not move when others are inserted, so the pointer holds until the
    // uploader is deleted. The cast only fits the callback's void*; OnUploadComplete reads the
    // name as const.
    return const_cast<String*>(&*mKeptNames.insert(name).first);
}

bool EventLogUploader::ProcessUploads(bool skipSend) {
    if (!mbEnabled || !QBPlatform::GetOrDefaults().IsConnectedToInternet() || mRegisteredLogs.empty())
        return false;
    bool handedOver = false;
    // Each log is only queued here, so that one request below carries them all. The |= still calls
    // UploadLogsOf after an earlier log has set the flag.
    for (const String& name : mRegisteredLogs)
        handedOver |= UploadLogsOf(name, true);
    if (handedOver && !skipSend)
        EventPageExport::SendPending();
    return handedOver;
}

bool EventLogUploader::UploadLogsOf(const String& name, bool skipSend) {
    // The destructor resumes logging on every way out, including the early return below.
    struct SuspendedLogging {
        SuspendedLogging() { EventLogger::Suspend(); }
        ~SuspendedLogging() { EventLogger::Resume(); }
    } suspended;

    const Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::Find(Symbol(EventLogFileBudget::kUserFolder));
    if (!user)
        return false;
    ResourceNameSet files;
    // The name is a prefix: "ab" also matches the files of a log "abc". A file matched by two
    // registered names is still offered once, because of its status.
    String pattern = name;
    pattern += "*.";
    pattern += EventStorage::kExtension;
    user->GetResourceNameStrings(files, &pattern);

    bool handedOver = false;
    for (const String& file : files) {
        String base = file;
        base.RemoveExtension();
        // A store that is still writing this file keeps its current page; the flushed pages go up
        // all the same.
        const bool active = EventLogStoreMap::Find(base) != nullptr;
        const Handle<EventStorage> storage(user->GetAddress().CreateChild(Symbol(file)));
        if (!storage.Get()) {
            SetStatus(file, eDone);
            AddToDeleteList(file);
            continue;
        }
        handedOver |= ExportStorage(name, storage, active, true, file);
    }
    if (handedOver && !skipSend)
        EventPageExport::SendPending();
    return handedOver;
}

bool EventLogUploader::ExportStorage(const String& name, const Handle<EventStorage>& storage, bool active,
                                     bool skipSend) {
    return ExportStorage(name, storage, active, skipSend, GetResourceNameText(storage.GetObjectResourceAddress()));
}

bool EventLogUploader::ExportStorage(const String& name, const Handle<EventStorage>& storage, bool active,
                                     bool skipSend, const String& ownFileName) {
    EventPageExport::StorageExport storageExport;
    if (!storageExport.Begin(name, storage))
        return false;
    bool handedOver = false;
    storageExport.ForEachPage([&](const Handle<EventStoragePage>& handle, EventStoragePage& page, int32_t index) {
        const String key = PageFileName(handle, page);
        if (GetStatus(key) != eNotOffered)
            return;
        // Set before the hand-over, since a completion on a worker could otherwise write eDone
        // first and have it overwritten with eHandedOver.
        SetStatus(key, eHandedOver);
        handedOver |= EventPageExport::HandOver(storageExport.mpTemp, page, storageExport.PageFile(index),
                                                storageExport.mUploadName, &OnUploadComplete, KeepName(key));
    });

    // The storage's own part: its current page when no store writes it.
    if (!active && !ownFileName.empty() && GetStatus(ownFileName) == eNotOffered) {
        SetStatus(ownFileName, eHandedOver);
        if (EventPageExport::HandOverCurrentPage(storageExport.mpTemp, *storageExport.mpStorage,
                                                 storageExport.CurrentPageFile(), storageExport.mUploadName,
                                                 &OnUploadComplete, KeepName(ownFileName))) {
            handedOver = true;
        } else if (!storageExport.mpStorage->GetCurrentPage()) {
            // Without a current page there is nothing to send, so the file is finished at once. If
            // there is a page but the manager refused it, the file stays.
            SetStatus(ownFileName, eDone);
            AddToDeleteList(ownFileName);
        }
    }

    // Here the result tells whether the request went out, not just whether something was queued.
    if (handedOver && !skipSend)
        return EventPageExport::SendPending();
    return handedOver;
}

void EventLogUploader::OnUploadComplete(NetworkResourceInfo*, const String& error, void* userData) {
    EventLogUploader* const uploader = gpUploader;
    const String* const name = static_cast<const String*>(userData);
    // A failed upload keeps eHandedOver and its file, so it is not offered again until a later run
    // starts with an empty map.
    if (!uploader || !name || !error.empty())
        return;
    uploader->SetStatus(*name, eDone);
    AddToDeleteList(*name);
}
