/*
 * Implements the cloud-sync transfers together with the copy, delete and hash helpers for
 * resources. A queued request passes from Update to StartRequest, which fills mState and checks
 * the names, then to RunTransfer on a pool thread, and back through a later Update to
 * FinishRequest and ResetState. A request refused by StartRequest skips the pool and goes straight
 * to FinishRequest, so its callback still hears about it. mState is shared by the main thread and
 * the worker without a lock: mbDone and mWorkerIdle together decide whose turn it is. The static
 * resource helpers keep the object cache in step with the files they replace or remove.
 */
#include "GameEngine/net/NetworkCloudSyncFileManager.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Md5.h"
#include "GameEngine/core/ThreadPool.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/net/Http.h"
#include "GameEngine/net/HttpCancelFlag.h"
#include "GameEngine/net/WebHeaders.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceFileName.h"

#include "Platform/win32/Win32Directory.h"

#include <algorithm>
#include <limits>
#include <string>

namespace {

// A plain pointer that mLock does not guard, since the lock lives inside the object. Initialize
// and Shutdown must therefore not run while another thread is still using what Get returned.
NetworkCloudSyncFileManager* gpFileManager = nullptr;

using CloudFileInfo = NetworkCloudSyncFileManager::CloudFileInfo;

// Downloads of these kinds land under the digest, "_" and the name; a
// content download keeps its plain name.
bool IsPrefixedType(int32_t type) {
    return type == eCloudLocation_UserDataSync || type == eCloudLocation_ContentPatch ||
           type == eCloudLocation_ToolSync;
}

// The file a download of this request writes; empty for a kind that
// downloads nothing.
String DownloadName(const CloudFileInfo& file, int32_t type) {
    // With digest "9e10" and name "save.bin" the result is "9e10_save.bin". StartRequest, Download
    // and FinishRequest each build the name again through this function, so they agree on the file
    // only as long as digest, name and type stay unchanged during the transfer.
    if (IsPrefixedType(type)) {
        String name = file.mServerHash;
        name += "_";
        name += file.mFileName;
        return name;
    }
    return type == eCloudLocation_ContentDlc ? file.mFileName : String();
}

// What a transfer may do with a name from the service in a location.
enum class NameUse { eRead, eWrite };

// The folder of a folder location; empty for other locations.
std::string FolderPath(const Ptr<ResourceConcreteLocation>& location) {
    // The cast gives null both for a null location and for one that is not a directory, so the two
    // cases share the empty answer.
    const auto* const folder = dynamic_cast<const ResourceConcreteLocation_Directory*>(location.Get());
    if (!folder)
        return {};
    std::string path(folder->GetDirectory()->GetPath().c_str());
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

// Whether `name` is a plain file name whose file, where one exists, stays
// inside the location's folder (a link may point elsewhere). Before a
// write, a link that points nowhere is removed, so that writing the name
// cannot follow it.
bool IsNameInsideLocation(const String& name, const Ptr<ResourceConcreteLocation>& location, NameUse use) {
    if (!IsSafeResourceFileName(name))
        return false;
    const std::string path = FolderPath(location);
    // Archives and bundles keep names, not paths.
    if (path.empty())
        return true;
    // Both paths are resolved to full form before they are compared, because a comparison of the
    // unresolved text would not show where a link leads.
    std::string folder;
    if (!Win32::GetFullPath(path.c_str(), folder))
        return false;
    if (folder.back() != '/')
        folder += '/';
    // A name in another case acts on the file that exists.
    String stored = name;
    if (location->HasResource(Symbol(name)))
        location->GetResourceName(stored, Symbol(name));
    const std::string file = path + stored.c_str();
    std::string resolved;
    if (!Win32::GetFullPath(file.c_str(), resolved)) {
        // The full path could not be resolved, so there is no existing target to compare with the
        // folder. A read leaves the disk alone here; only a write clears the name first.
        if (use == NameUse::eWrite)
            Win32::FileDelete(file.c_str());
        return true;
    }
    // The folder ends in a slash, so "C:/save/" does not match "C:/save2/a.bin". The search for a
    // further slash also turns down "C:/save/sub/a.bin": the file must lie directly in the folder.
    // The size test rejects the folder itself.
    return resolved.size() > folder.size() && resolved.compare(0, folder.size(), folder) == 0 &&
           resolved.find('/', folder.size()) == std::string::npos;
}

// An absent resource and an empty one both give 0, so callers cannot tell them apart by size
// alone.
int64_t ResourceSize(const Ptr<ResourceConcreteLocation>& location, const String& name) {
    ConcreteResourceInfo info;
    if (!location || !location->GetResourceInfo(Symbol(name), &info))
        return 0;
    return int64_t(info.mSize);
}

// A size the transport takes; 0 (fetch whole, no resume) when unknown or
// too large for it.
int32_t TransportSize(int64_t size) {
    // The limit is 2147483647, so a size of 3000000000 becomes 0 instead of wrapping to a negative
    // number in the cast.
    return size > 0 && size <= std::numeric_limits<int32_t>::max() ? int32_t(size) : 0;
}

// The handle registered for a name (a locator address), empty when there
// is none or no object cache.
HandleBase FindRegisteredHandle(const String& name) {
    HandleBase handle;
    if (ObjectCacheManager* const cache = ObjectCacheManager::Get())
        handle = cache->FindHandle(ResourceAddress::ConstructFromStringWithType(name, eResourceAddress_Locator));
    // The shared null record would otherwise look like a real one. Clearing the handle lets
    // callers test GetHandleObjectInfo for null and nothing else.
    if (handle.GetHandleObjectInfo() == HandleObjectInfoRegistry::GetNullRecord())
        handle.Clear();
    return handle;
}

void AddRequestHeaders(HttpHeaderMap& headers) {
    WebHeaders::AddStandardHeaders(headers);
}

}  // namespace

void NetworkCloudSyncFileManager::Initialize() {
    if (!gpFileManager)
        gpFileManager = new NetworkCloudSyncFileManager;
    // The root is looked up on each call, so calling this again keeps the manager and its queue
    // but can change the root. Neither location existing is accepted: the root stays null and
    // downloads then end with kNoLocation.
    Ptr<ResourceConcreteLocation> root = ResourceConcreteLocation::Find(Symbol(kCloudUserSpaceName));
    if (!root)
        root = ResourceConcreteLocation::Find(Symbol(kUserName));
    Win32::ScopedLock lock(gpFileManager->mLock);
    gpFileManager->mpRoot = root;
}

void NetworkCloudSyncFileManager::Shutdown() {
    // The destructor can block here until a running transfer ends. The pointer is cleared only
    // afterwards, so Get still returns the object during that wait.
    delete gpFileManager;
    gpFileManager = nullptr;
}

NetworkCloudSyncFileManager* NetworkCloudSyncFileManager::Get() {
    return gpFileManager;
}

bool NetworkCloudSyncFileManager::Exists() {
    return gpFileManager != nullptr;
}

NetworkCloudSyncFileManager::NetworkCloudSyncFileManager() = default;

NetworkCloudSyncFileManager::~NetworkCloudSyncFileManager() {
    // The worker writes this object's record until it is done with it.
    mWorkerIdle.Wait();
}

void* NetworkCloudSyncFileManager::operator new(size_t size) noexcept {
    return EngineHeap::Alloc(uint32_t(size), 16);
}

void NetworkCloudSyncFileManager::operator delete(void* block) noexcept {
    EngineHeap::Free(block);
}

bool NetworkCloudSyncFileManager::CopyResourceBetweenLocations(const Ptr<ResourceConcreteLocation>& source,
                                                               const String& sourceName,
                                                               const Ptr<ResourceConcreteLocation>& destination,
                                                               const String& destinationName, bool move) {
    if (!source || !destination)
        return false;
    Ptr<DataStream> from;
    source->OpenResource(from, Symbol(sourceName), kResourceOpenRead, 0);
    if (!from)
        return false;
    DataStreamInfo info;
    from->GetInfo(info, DataStreamInfo::kFlagSize);
    // Written beside the old file and renamed over it, so a failed copy
    // leaves the old file as it was.
    String partial = destinationName;
    partial += kPartialCopySuffix;
    Ptr<DataStream> to;
    destination->Create(to, partial, kResourceOpenWrite);
    if (!to)
        return false;
    bool copied = from->CopyStream(to, 0, 0, info.mSize) == info.mSize;
    // Both streams are let go before the size check and the rename, so that neither step works on
    // a file this function still holds open.
    to = nullptr;
    from = nullptr;
    // A stream may claim bytes it never stored.
    copied = copied && uint64_t(ResourceSize(destination, partial)) == info.mSize;
    if (!copied || !destination->Rename(Symbol(partial), destinationName)) {
        destination->Delete(Symbol(partial));
        return false;
    }
    bool result = true;

    // From here the new file is already in place. A failed unload makes the result false and keeps
    // the source of a move, but it does not bring the old file back.
    HandleBase handle = FindRegisteredHandle(destinationName);
    if (HandleObjectInfo* const record = handle.GetHandleObjectInfo()) {
        // A record with nothing loaded has nothing to unload.
        result = (!record->IsLoaded() || record->Unload()) && result;
        // The cache cannot be null at this point, because FindRegisteredHandle returns a record
        // only when it got one from the cache. If the record is not freed it lives on, and must
        // find its location again now that the file may be in a different one.
        if (!ObjectCacheManager::Get()->ReleaseAndFree(handle))
            record->ResolveLocation();
    }
    if (move && result)
        result = source->Delete(Symbol(sourceName));
    return result;
}

bool NetworkCloudSyncFileManager::DeleteResourceWithCache(const Ptr<ResourceConcreteLocation>& location,
                                                          const String& name) {
    // A null location is allowed as long as the name has a record; with neither there is nothing
    // to delete and the answer is false.
    HandleBase handle = FindRegisteredHandle(name);
    HandleObjectInfo* const record = handle.GetHandleObjectInfo();
    if (!record)
        return location && location->Delete(Symbol(name));
    // A failed unload stops here, before any file is touched, so a loaded object does not lose its
    // file.
    if (record->IsLoaded() && !record->Unload())
        return false;
    // A record of the name found elsewhere (shipped content, another root)
    // is only unloaded: the file to delete is this location's.
    if (!location || record->GetLocationAddress() == location->GetAddress())
        return ObjectCacheManager::Get()->DeleteResource(handle);
    return location->Delete(Symbol(name));
}

bool NetworkCloudSyncFileManager::DeleteAllResources(const Ptr<ResourceConcreteLocation>& location) {
    // The names are gathered before the first delete, so the loop does not walk a listing that it
    // is changing.
    ResourceNameSet names;
    if (!location || !location->GetResourceNameStrings(names, nullptr))
        return false;
    bool all = true;
    for (const String& name : names)
        all = DeleteResourceWithCache(location, name) && all;
    return all;
}

String NetworkCloudSyncFileManager::ComputeResourceMD5(const String& name,
                                                       const Ptr<ResourceConcreteLocation>& location) {
    if (!location)
        return {};
    Ptr<DataStream> stream;
    location->OpenResource(stream, Symbol(name), kResourceOpenRead, 0);
    if (!stream)
        return {};
    DataStreamInfo info;
    stream->GetInfo(info, DataStreamInfo::kFlagSize);
    MD5Context context;
    MD5Init(&context);
    uint8_t piece[kDigestPieceSize];
    // The offset moves by the bytes really read, so short reads are fine. A resource of 2500 bytes
    // takes pieces of 1024, 1024 and 452. An empty resource skips the loop and still gets the
    // digest of no data, which keeps it distinct from one that does not open.
    for (uint64_t offset = 0; offset < info.mSize;) {
        DataStreamOp op;
        op.mpBuffer = piece;
        op.mSize = uint32_t(std::min<uint64_t>(kDigestPieceSize, info.mSize - offset));
        op.mOffset = offset;
        // A read that reports success with no bytes must also end the loop, since the offset would
        // never advance.
        if (!stream->Read(op) || op.mCompleted == 0)
            break;
        MD5Update(&context, piece, op.mCompleted);
        offset += op.mCompleted;
    }
    uint8_t digest[kMd5DigestSize];
    MD5Final(digest, &context);
    return BytesToHexString(digest, kMd5DigestSize);
}

void NetworkCloudSyncFileManager::UpdateFileEntry(CloudFileInfo& file, const Ptr<ResourceConcreteLocation>& location,
                                                  bool skipDigest) {
    // mPrevHash is only read here; FinishRequest moves it forward once a transfer has succeeded.
    // With skipDigest the old mHash and mState stay as they were, while the size is still
    // refreshed.
    if (!skipDigest) {
        file.mHash = ComputeResourceMD5(file.mFileName, location);
        const bool local = !file.mHash.empty();
        const bool remote = !file.mPrevHash.empty();
        if (local && !remote)
            file.mState = eCloudFileState_New;
        else if (!local && remote)
            file.mState = eCloudFileState_Deleted;
        else
            file.mState = file.mHash == file.mPrevHash ? eCloudFileState_Unchanged : eCloudFileState_Changed;
    }
    file.mSize = ResourceSize(location, file.mFileName);
    file.mPrevFileTime = 0;
    file.mFileTime = 0;
}

// The request is copied, but mpUserData is a bare pointer: what it points to must stay alive until
// the completion callback has run, or until Shutdown has dropped the queue.
void NetworkCloudSyncFileManager::QueueTransfer(const TransferRequest& request) {
    Win32::ScopedLock lock(mLock);
    mQueue.push_back(request);
}

void NetworkCloudSyncFileManager::Update() {
    // Held through the whole call, completion callbacks included. A callback can still call
    // QueueTransfer because a Win32 critical section may be entered again by the thread that owns
    // it; other threads that queue wait until Update returns.
    Win32::ScopedLock lock(mLock);
    if (mbInFlight) {
        // The worker's last step is to set the idle event: until then it
        // may still touch this object, and a new start must not reset it.
        if (!mState.mbDone.load(std::memory_order_acquire) || !mWorkerIdle.IsSignalled())
            return;
        // The empty text means the request did start, so FinishRequest takes the outcome from
        // mState.
        FinishRequest(String());
        ResetState();
        mbInFlight = false;
    }
    // Requests that cannot start are finished one after another in the same call, until one starts
    // or the queue is empty. New requests are added at the back and taken from the back, so older
    // ones wait while newer ones keep coming.
    while (!mQueue.empty()) {
        // Taken off first: a callback may queue more.
        const TransferRequest request = std::move(mQueue.back());
        mQueue.pop_back();
        const String failure = StartRequest(request);
        if (failure.empty()) {
            mbInFlight = true;
            break;
        }
        FinishRequest(failure);
        ResetState();
    }
}

String NetworkCloudSyncFileManager::StartRequest(const TransferRequest& request) {
    // The record is filled before any check, because FinishRequest hands it to the callback for
    // refused requests too. No worker is running at this point, so relaxed order is enough.
    mState.mbDone.store(false, std::memory_order_relaxed);
    mState.mbSuccess = false;
    mState.mpLocation = ResourceConcreteLocation::Find(request.mLocationName);
    mState.mFile = request.mFile;
    mState.mDescription = request.mDescription;
    mState.mpCompletion = request.mpCompletion;
    mState.mpProgress = request.mpProgress;
    mState.mpUserData = request.mpUserData;

    if (!mState.mpLocation)
        return kNoLocation;
    if (request.mDescription.mFlags & CloudTransferDescription::kTransferErrorFlag)
        return kTransfersStopped;
    const CloudFileInfo& file = request.mFile;
    if (file.mPendingAction == eCloudFileAction_Upload) {
        if (!IsNameInsideLocation(file.mFileName, mState.mpLocation, NameUse::eRead))
            return kUnsafeName;
    } else if (file.mPendingAction == eCloudFileAction_Download) {
        // The running transfer keeps its own reference to the root, so a later Initialize that
        // changes mpRoot does not move a download halfway through.
        mState.mpDownloadLocation = mpRoot;
        if (!mpRoot)
            return kNoLocation;
        // The bare name is checked on its own as well as within the target, because a prefix
        // changes how the joined name begins.
        if (!IsSafeResourceFileName(file.mFileName))
            return kUnsafeName;
        const String target = DownloadName(file, request.mDescription.mType);
        if (target.empty())
            return kNotStarted;
        // The digest is part of the name only where it is a prefix.
        const bool prefixSafe =
            !IsPrefixedType(request.mDescription.mType) || IsSafeResourceFileName(file.mServerHash);
        if (!prefixSafe || !IsNameInsideLocation(target, mpRoot, NameUse::eWrite))
            return kUnsafeName;
    } else {
        return kNotStarted;
    }

    ThreadPool* const pool = ThreadPool::GetPool(ThreadPool::kHttpPool);
    // The reset must come before Submit. A fast worker could finish and set the event before
    // Submit returns, and a reset after that would wipe the signal and leave Update and the
    // destructor waiting for good.
    mWorkerIdle.Reset();
    if (!pool || !pool->Submit(&RunTransfer, this)) {
        // No worker will run to set the event, so it is set here; otherwise the destructor would
        // never return.
        mWorkerIdle.Set();
        return kNotStarted;
    }
    return {};
}

void NetworkCloudSyncFileManager::RunTransfer(void* manager) {
    auto* const self = static_cast<NetworkCloudSyncFileManager*>(manager);
    TransferState& state = self->mState;
    // StartRequest lets only uploads and downloads through, so whatever is not an upload here is a
    // download.
    const int32_t kind = state.mFile.mPendingAction;
    const bool success = kind == eCloudFileAction_Upload ? self->Upload() : self->Download();
    state.mbSuccess = success;
    // The release store pairs with the acquire load in Update, so a main thread that sees mbDone
    // set also sees mbSuccess, mResult and the file entry. Nothing may touch the object after the
    // event is set below, since a waiting destructor can then go on to free it.
    state.mbDone.store(true, std::memory_order_release);
    self->mWorkerIdle.Set();
}

bool NetworkCloudSyncFileManager::Upload() {
    TransferState& state = mState;
    HttpResponse response;
    AddRequestHeaders(state.mHeaders);
    const int32_t size = TransportSize(ResourceSize(state.mpLocation, state.mFile.mFileName));
    const bool sent = Http::PutFile(state.mFile.mUploadURL, state.mpLocation, state.mFile.mFileName, size,
                                    &state.mHeaders, &response, &OnProgress, this);
    // On failure this text becomes the result given to the callback; if it is empty, FinishRequest
    // puts kNotStarted in its place.
    state.mResult = sent ? response.mResult : response.mError;
    return sent;
}

bool NetworkCloudSyncFileManager::Download() {
    TransferState& state = mState;
    CloudFileInfo& file = state.mFile;
    const String target = DownloadName(file, state.mDescription.mType);
    AddRequestHeaders(state.mHeaders);
    const int32_t size = TransportSize(file.mServerSize);
    HttpResponse response;
    const auto fetch = [&] {
        // Each try starts from an empty response and its own copy of the headers, so nothing left
        // by the first try reaches the second.
        response = HttpResponse();
        HttpHeaderMap headers = state.mHeaders;
        const bool fetched =
            Http::GetFile(file.mDownloadURL, state.mpDownloadLocation, target, size, &headers, &response, &OnProgress, this);
        // A good answer with no bytes in it is still an answer: the check
        // of what arrived reports the empty file.
        return fetched || response.mResponseCode / 100 == 2;
    };
    bool fetched = fetch();
    // One retry at most. The mismatched file is deleted first so that the second fetch does not
    // build on it. The second answer is not compared here; FinishRequest hashes the file itself
    // and decides.
    if (fetched && response.mResult != file.mServerHash) {
        state.mpDownloadLocation->Delete(Symbol(target));
        fetched = fetch();
    }
    state.mResult = fetched ? String() : response.mError;
    if (fetched)
        file.mHash = response.mResult;
    return fetched;
}

bool NetworkCloudSyncFileManager::OnProgress(void* manager, int64_t done, int64_t total) {
    // Runs on the worker. The cancel flag comes before the callback test, so a transfer without a
    // progress callback can be cancelled too. A report of 0 of 0 carries no progress and is not
    // passed on.
    if (HttpCancelFlag::IsSet())
        return true;
    auto* const self = static_cast<NetworkCloudSyncFileManager*>(manager);
    TransferState& state = self->mState;
    if ((done == 0 && total == 0) || !state.mpProgress)
        return false;
    return state.mpProgress(state.mpUserData, state.mFile, done, total);
}

void NetworkCloudSyncFileManager::FinishRequest(const String& failure) {
    TransferState& state = mState;
    CloudFileInfo& file = state.mFile;
    String result = failure;
    // A failed transfer without an error text must still get one, because an empty result would
    // tell the callback that it succeeded.
    if (result.empty() && !state.mbSuccess)
        result = state.mResult.empty() ? String(kNotStarted) : state.mResult;
    if (result.empty() && file.mPendingAction == eCloudFileAction_Download) {
        const String target = DownloadName(file, state.mDescription.mType);
        // Success reported by the worker is not enough: the file is measured and hashed again in
        // its location. With a server size of 4096, a file of 4000 bytes gives kDownloadError, and
        // one that is absent or empty gives kFileMissing. The digests in the entry move forward
        // only when both size and digest match.
        const int64_t size = ResourceSize(state.mpDownloadLocation, target);
        if (size == 0) {
            result = kFileMissing;
        } else {
            const String digest = ComputeResourceMD5(target, state.mpDownloadLocation);
            if (size != file.mServerSize || digest != file.mServerHash) {
                result = kDownloadError;
            } else {
                file.mHash = digest;
                file.mPrevHash = digest;
                file.mSize = size;
            }
        }
    } else if (result.empty()) {
        // After an upload the service holds the local data, so the local digest becomes the
        // confirmed one. It is not computed again here, so mHash must already be right when the
        // request is queued.
        file.mServerHash = file.mHash;
        file.mPrevHash = file.mHash;
    }
    // The record and the file entry passed here are valid only during the call, because Update
    // resets them straight afterwards. A callback must copy what it wants to keep.
    if (state.mpCompletion)
        state.mpCompletion(file, result, state, state.mpUserData);
}

// Clears field by field because the atomic member makes the record impossible to assign as a
// whole. Setting the two locations to null also drops their references, so an idle manager holds
// on to no location but its root.
void NetworkCloudSyncFileManager::ResetState() {
    mState.mResult.clear();
    mState.mHeaders.clear();
    mState.mpCompletion = nullptr;
    mState.mpProgress = nullptr;
    mState.mpUserData = nullptr;
    mState.mpLocation = nullptr;
    mState.mpDownloadLocation = nullptr;
    mState.mFile = CloudFileInfo();
    mState.mDescription = CloudTransferDescription();
    mState.mbDone.store(false, std::memory_order_relaxed);
    mState.mbSuccess = false;
}
