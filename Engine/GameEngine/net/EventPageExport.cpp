/*
 * Turns event pages into JSON files in the temporary folder and queues them with the network
 * resource manager. StorageExport is set up once per storage by Begin and then supplies the file
 * names and the walk over flushed pages. HandOver writes and queues one page, and
 * HandOverCurrentPage wraps it in the locking that a page still being filled needs. Queued files
 * wait until SendPending.
 */
#include "GameEngine/net/EventPageExport.h"

#include "GameEngine/meta/EventLogger.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/metastream/MetaStreamJSON.h"
#include "GameEngine/net/EventStorage.h"
#include "GameEngine/net/EventStoragePage.h"
#include "GameEngine/net/NetworkDocumentCollection.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

#include <string>

namespace EventPageExport {

namespace {

bool WritePage(const Ptr<ResourceConcreteLocation>& temp, EventStoragePage& page, const String& fileName) {
    Ptr<DataStream> file;
    temp->Create(file, fileName, kResourceOpenWrite);
    if (!file)
        return false;
    MetaStream_JSON stream;
    if (!stream.Open(file, MetaStream::eMetaStream_Write))
        return false;
    const bool written = MetaSerializeFull(&stream, &page, GetMetaClassDescription<EventStoragePage>()) ==
                         eMetaOp_Succeed;
    // Close stands first so that it runs even when the page could not be serialized.
    return stream.Close() != 0 && written;
}

} // namespace

String UploadName(const String& logName) {
    String name("elog_");
    name += logName;
    name.ToLower();
    return name;
}

String FileStem(Symbol storageName) {
    String stem(storageName.AsCrcText());
    stem.RemoveExtension();
    stem.ToLower();
    return stem;
}

bool StorageExport::Begin(const String& logName, const Handle<EventStorage>& storage) {
    mpTemp = ResourceConcreteLocation::Find(Symbol(NetworkDocumentCollection::kTempFolder));
    // The storage is loaded only if the temporary folder exists. ForEachPage uses mpStorage
    // unchecked, so it may be called only after Begin has returned true.
    mpStorage = mpTemp && !storage.IsEmpty() ? storage.Get() : nullptr;
    if (!mpStorage)
        return false;
    mUploadName = UploadName(logName);
    mStem = FileStem(storage.GetObjectName());
    return true;
}

// The index is the page's position in mPages: with stem "123" the first page goes to "123_0.tmp",
// while the current page goes to "123.tmp".
String StorageExport::PageFile(int32_t index) const {
    String name = mStem;
    name += "_";
    name += std::to_string(index);
    name += ".tmp";
    return name;
}

String StorageExport::CurrentPageFile() const {
    return mStem + ".tmp";
}

bool HandOver(const Ptr<ResourceConcreteLocation>& temp, EventStoragePage& page, const String& fileName,
              const String& uploadName, NetworkResourceCallback callback, void* userData) {
    // Tested before anything is written, so that no temporary file is left which nobody would send
    // or delete.
    NetworkResourceManager* const manager = NetworkResourceManager::Get();
    if (!manager || !temp)
        return false;
    WritePage(temp, page, fileName);
    return manager->UploadResource(temp->GetAddress().CreateChildString(fileName), uploadName, true, callback,
                                   userData);
}

bool HandOverCurrentPage(const Ptr<ResourceConcreteLocation>& temp, EventStorage& storage, const String& fileName,
                         const String& uploadName, NetworkResourceCallback callback, void* userData) {
    // Other threads add to the current page; nothing may log while its lock
    // is held, or the logger's lock would be taken after it.
    EventLogger::Suspend();
    bool handedOver = false;
    {
        Win32::ScopedLock lock(storage.GetLock());
        if (EventStoragePage* const page = storage.GetCurrentPage())
            handedOver = HandOver(temp, *page, fileName, uploadName, callback, userData);
    }
    // The inner block has released the storage's lock by now; resuming inside it would allow
    // logging while the lock is held.
    EventLogger::Resume();
    return handedOver;
}

bool SendPending() {
    NetworkResourceManager* const manager = NetworkResourceManager::Get();
    return manager && manager->UploadPending(nullptr, nullptr);
}

} // namespace EventPageExport
