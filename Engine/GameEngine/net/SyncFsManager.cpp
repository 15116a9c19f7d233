/*
 * Keeps the synced file systems by name and runs their refresh requests one at a time.
 * QueueRequest stores a request, Update starts one on the HTTP thread pool, and a later Update
 * sees mbDone, switches the folder, verifies it and queues the script's completion call. The
 * worker and the updating thread hand mActive to each other through mbDone. mLock guards the queue
 * and the busy flag; the host and the ETags have locks of their own, since the worker reads them
 * during a refresh. InitializeAt has to succeed before new names can be opened.
 */
#include "GameEngine/net/SyncFsManager.h"

#include "GameEngine/core/ThreadPool.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/net/HttpCancelFlag.h"
#include "GameEngine/net/SyncFsFileSystem.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceDirectory.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"
#include "GameEngine/resources/ResourceFileName.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/services/QBPlatform.h"

#include <set>

namespace SyncFs {

namespace {

// Lock and host are function statics, built on first use, so the host can be set during start-up
// whatever the order of static construction.
std::mutex& HostLock() {
    static std::mutex lock;
    return lock;
}
String& Host() {
    static String host;
    return host;
}

} // namespace

Manager& Manager::Get() {
    static Manager manager;
    return manager;
}

bool Manager::InitializeAt(const String& baseFolder) {
    Clear();
    Ptr<ResourceConcreteLocation> data, staging, meta;
    ResourceConcreteLocation_Directory::Create(data, Symbol("<SyncFs>/Data/"), baseFolder + "Data/", true);
    ResourceConcreteLocation_Directory::Create(staging, Symbol("<SyncFs>/Temp/"), baseFolder + "Temp/", true);
    ResourceConcreteLocation_Directory::Create(meta, Symbol("<SyncFs>/Meta/"), baseFolder + "Meta/", true);
    // The members are set after all three locations exist, so a failure leaves the manager cleared
    // and FindOrCreate refuses new names.
    if (!data || !staging || !meta)
        return false;
    // Downloads from the web service may override data, never code.
    // A location kept from an earlier start lists its folder again.
    for (const Ptr<ResourceConcreteLocation>* location : {&data, &staging, &meta}) {
        (*location)->SetDataOnly(true);
        static_cast<ResourceConcreteLocation_Directory*>(location->Get())->GetDirectory()->Refresh();
    }
    mpData = data;
    mpStaging = staging;
    mpMeta = meta;
    mDataPath = baseFolder + "Data/";
    // Needs the members set above: FindOrCreate tests mpData and builds on mDataPath, and the file
    // systems read their manifests through mpMeta.
    ScanExisting();
    for (const auto& [name, fileSystem] : mFileSystems)
        fileSystem->RegisterIfValid();
    return true;
}

bool Manager::Initialize() {
    String folder;
    if (QBPlatform* const platform = QBPlatform::Get())
        platform->GetUserDataPath(folder, String());
    if (folder.empty())
        return false;
    // Folder names are appended without a separator, so the platform's path has to end with one.
    return InitializeAt(folder + "SyncFs/");
}

Manager::~Manager() { Clear(); }

void Manager::Clear() {
    {
        std::unique_lock<std::mutex> lock(mLock);
        // Comes before the locations are dropped, because finishing a request may switch a folder,
        // which uses the meta and staging locations.
        FinishRunning(lock);
    }
    Cancel();
    {
        const std::lock_guard<std::mutex> guard(mETagLock);
        mETags.clear();
    }
    mpData = nullptr;
    mpMeta = nullptr;
    mpStaging = nullptr;
    for (const auto& [name, fileSystem] : mFileSystems)
        delete fileSystem;
    mFileSystems.clear();
}

FileSystem* Manager::FindOrCreate(const String& name) {
    const auto found = mFileSystems.find(name);
    if (found != mFileSystems.end())
        return found->second;
    // The name becomes a folder and two meta file names.
    if (!mpData || !IsSafeResourceFileName(name))
        return nullptr;
    Ptr<ResourceConcreteLocation> location;
    ResourceConcreteLocation_Directory::Create(location, Symbol(String("<SyncFs>/") + name + "/"),
                                               mDataPath + name + "/", true);
    if (!location)
        return nullptr;
    location->SetDataOnly(true);
    const auto* const folder = static_cast<ResourceConcreteLocation_Directory*>(location.Get());
    auto* const fileSystem = new FileSystem(folder->GetDirectory(), location, name, this);
    // The map owns the object; Erase and Clear delete it. The map has no lock of its own: the
    // worker does not use it but reaches its file system through mActive.
    mFileSystems[name] = fileSystem;
    return fileSystem;
}

namespace {

void AddListedMd5s(const Manifest& manifest, std::set<Symbol>& listed) {
    if (!manifest.IsLoaded())
        return;
    // Staged objects are named by their MD5, so these symbols compare directly with the names in
    // the staging folder.
    for (const FileInfo* file : manifest.GetFiles())
        listed.insert(Symbol(file->mMd5));
}

} // namespace

void Manager::ScanExisting() {
    if (!mpMeta || !mpStaging)
        return;
    ResourceNameSet files;
    const String mask("*.json");
    static_cast<ResourceConcreteLocation_Directory*>(mpMeta.Get())->GetDirectory()->ListFiles(files, &mask);
    std::vector<String> names;
    for (const String& file : files) {
        const std::string text(file.c_str());
        const size_t dot = text.rfind('.');
        if (dot == std::string::npos || text.compare(dot, std::string::npos, ".json") != 0)
            continue;
        const std::string stem = text.substr(0, dot);
        // "base.json" has the stem "base" and is opened. "base.updated.json" has the stem
        // "base.updated" and is the pending manifest of "base", which the FileSystem constructor
        // reads itself; without this test it would become a file system of its own.
        if (stem.size() >= 8 && stem.compare(stem.size() - 8, 8, ".updated") == 0)
            continue;
        names.emplace_back(stem.c_str());
    }
    for (const String& name : names)
        FindOrCreate(name);
    // Without a file system there is no list to judge staged objects by, so the staging folder is
    // left as it is.
    if (mFileSystems.empty())
        return;
    // Staging is shared, so the lists of all file systems are joined before anything is deleted;
    // going by one alone would remove objects another still waits for.
    std::set<Symbol> listed;
    for (const auto& [name, fileSystem] : mFileSystems) {
        AddListedMd5s(fileSystem->GetCurrentManifest(), listed);
        AddListedMd5s(fileSystem->GetPendingManifest(), listed);
    }
    ResourceSymbolSet staged;
    mpStaging->GetResourceNames(staged, nullptr);
    for (const Symbol object : staged)
        if (!listed.count(object))
            mpStaging->Delete(object);
}

void Manager::DeleteStagedObjectsOf(const FileSystem& fileSystem) {
    if (!mpStaging)
        return;
    std::set<Symbol> listed;
    AddListedMd5s(fileSystem.GetCurrentManifest(), listed);
    AddListedMd5s(fileSystem.GetPendingManifest(), listed);
    for (const Symbol object : listed)
        mpStaging->Delete(object);
}

void Manager::Erase(const String& name) {
    {
        std::unique_lock<std::mutex> lock(mLock);
        // The worker may be inside the file system that is about to be deleted, so the running
        // request is brought to its end first.
        FinishRunning(lock);
    }
    const auto found = mFileSystems.find(name);
    if (found != mFileSystems.end()) {
        FileSystem* const fileSystem = found->second;
        // The manifests name the staged objects, so this has to happen while the file system still
        // exists.
        DeleteStagedObjectsOf(*fileSystem);
        fileSystem->RemoveAll();
        mFileSystems.erase(found);
        delete fileSystem;
    }
    // Done for a name without a file system too, so that leftover manifests do not bring it back
    // at the next scan.
    if (mpMeta) {
        mpMeta->Delete(Symbol(name + ".json"));
        mpMeta->Delete(Symbol(name + ".updated.json"));
    }
}

uint64_t Manager::GetSize(const String& name) {
    // Asking about a new name opens a file system for it; 0 is the answer when that is refused.
    FileSystem* const fileSystem = FindOrCreate(name);
    return fileSystem ? fileSystem->GetSize() : 0;
}

bool Manager::IsValid(const String& name, bool skipVerify) {
    FileSystem* const fileSystem = FindOrCreate(name);
    if (!fileSystem)
        return false;
    // When skipped, the answer is the state the last check or switch left. Verify is more than a
    // test: it deletes unlisted files and renames misplaced ones.
    if (!skipVerify)
        fileSystem->Verify();
    return fileSystem->GetState() == FileSystem::eValid;
}

bool Manager::VerifyAll(bool skipVerify) {
    String skipped;
    {
        const std::lock_guard<std::mutex> guard(mLock);
        // The file system being refreshed is left out, because its worker may be using the same
        // checksum map that Verify changes.
        if (mbBusy && mActive.mpFileSystem)
            skipped = String(mActive.mpFileSystem->GetName()).ToLower();
    }
    for (const auto& [name, fileSystem] : mFileSystems) {
        // Folders that are already invalid are passed over, so false means that a folder valid
        // until now failed its check.
        if (String(fileSystem->GetName()).ToLower() == skipped || fileSystem->GetState() != FileSystem::eValid)
            continue;
        if (!skipVerify)
            fileSystem->Verify();
        if (fileSystem->GetState() != FileSystem::eValid)
            return false;
    }
    return true;
}

void Manager::QueueRequest(const String& name, const String& completionFunction, const String& progressFunction) {
    // A cancel flag left from before would stop the new request's download at its first progress
    // call.
    ClearCancel();
    const std::lock_guard<std::mutex> guard(mLock);
    mQueue.push_back(Request{name, completionFunction, progressFunction});
}

bool Manager::IsBusy() const {
    const std::lock_guard<std::mutex> guard(mLock);
    return mbBusy;
}

void Manager::Update() {
    const std::lock_guard<std::mutex> guard(mLock);
    if (mbBusy) {
        if (mActive.mbDone.load(std::memory_order_acquire)) {
            // Runs with mLock held, so nothing Finish calls may take that lock; SetETag, reached
            // through SwitchTo, uses mETagLock.
            Finish();
            mbBusy = false;
        }
        if (mbBusy)
            return;
    }
    while (!mQueue.empty()) {
        // The newest request goes first: with A, B and C queued, C starts now and B after it has
        // finished. One that cannot start is dropped and the next is tried.
        const Request request = mQueue.back();
        mQueue.pop_back();
        mbBusy = Start(request);
        if (mbBusy)
            break;
    }
}

bool Manager::Start(const Request& request) {
    // mActive is filled completely before Submit. From then on the worker writes its target and
    // result, and they are not read here until mbDone is set.
    mActive.mbDone.store(false, std::memory_order_relaxed);
    mActive.mpFileSystem = FindOrCreate(request.mName);
    mActive.mpTarget = nullptr;
    mActive.mbResult = false;
    mActive.mCompletionFunction = request.mCompletionFunction;
    mActive.mProgressFunction = request.mProgressFunction;
    if (!mActive.mpFileSystem)
        return false;
    ThreadPool* const pool = ThreadPool::GetPool(ThreadPool::kHttpPool);
    if (!pool || !pool->Submit(&RunWorker, this)) {
        // No worker will run, so the pointer must not stay behind as if a request were active.
        mActive.mpFileSystem = nullptr;
        return false;
    }
    return true;
}

void Manager::RunWorker(void* manager) {
    auto* const self = static_cast<Manager*>(manager);
    ActiveRequest& active = self->mActive;
    active.mbResult = active.mpFileSystem->Refresh(&active.mpTarget, String(active.mProgressFunction));
    // Release order makes the target and the result written above visible to the thread that reads
    // the flag with acquire.
    active.mbDone.store(true, std::memory_order_release);
    // Under the lock, so that a waiter between its test and its sleep hears it.
    const std::lock_guard<std::mutex> guard(self->mLock);
    self->mWorkerDone.notify_all();
}

void Manager::FinishRunning(std::unique_lock<std::mutex>& lock) {
    if (!mbBusy)
        return;
    // The caller holds the lock; the wait gives it up while sleeping, which RunWorker needs in
    // order to notify.
    mWorkerDone.wait(lock, [this] { return mActive.mbDone.load(std::memory_order_acquire); });
    // An interrupted wait for the next Update would lose the request's outcome, so the switch and
    // the completion call happen here.
    Finish();
    mbBusy = false;
}

void Manager::Finish() {
    FileSystem* const fileSystem = mActive.mpFileSystem;
    bool outcome = false;
    // Without a result there is no switch and the outcome stays false. After a switch, Verify has
    // the last word.
    if (fileSystem && mActive.mbResult && fileSystem->SwitchTo(mActive.mpTarget))
        outcome = fileSystem->Verify();
    if (fileSystem && !mActive.mCompletionFunction.empty()) {
        ScriptManager::QueuedCall* const call = ScriptManager::NewQueuedCall(mActive.mCompletionFunction);
        const String error = fileSystem->GetLastError();
        ScriptManager::QueueCallArgument(call, &outcome, GetMetaClassDescription<bool>());
        ScriptManager::QueueCallArgument(call, &error, GetMetaClassDescription<String>());
        ScriptManager::QueueCall(call);
        mActive.mCompletionFunction = String();
    }
    // The file system may be deleted after this, so no pointer into it is kept.
    mActive.mpFileSystem = nullptr;
    mActive.mpTarget = nullptr;
}

void Manager::SetManifestHost(const String& host) {
    const std::lock_guard<std::mutex> guard(HostLock());
    Host() = host;
}

String Manager::GetManifestHost() {
    const std::lock_guard<std::mutex> guard(HostLock());
    return Host();
}

String Manager::GetManifestURL(const String& name) const {
    const String host = GetManifestHost();
    // Refresh takes an empty URL as a sign that there is nothing to fetch from and returns false.
    if (host.empty())
        return String();
    String url("https://");
    url += host;
    url += "/1/syncfs/";
    url += name;
    url += ".json";
    return url;
}

String Manager::GetETag(const String& name) const {
    const std::lock_guard<std::mutex> guard(mETagLock);
    const auto found = mETags.find(name);
    // Returned as a copy, because the entry may change once the lock is released.
    return found == mETags.end() ? String() : found->second;
}

void Manager::SetETag(const String& name, const String& etag) {
    const std::lock_guard<std::mutex> guard(mETagLock);
    mETags[name] = etag;
}

HttpHeaderMap Manager::GetRequestHeaders(const String& name) const {
    HttpHeaderMap headers;
    const String etag = GetETag(name);
    if (!etag.empty()) {
        // HTTP writes entity tags in double quotes, so a kept tag abc goes out as "abc". Without a
        // tag the header is left out and the request is unconditional.
        String quoted("\"");
        quoted += etag;
        quoted += "\"";
        headers["If-None-Match"] = quoted;
    }
    return headers;
}

// Raises a flag and does not wait. DownloadProgress returns the flag to the transfer, so a running
// object download stops at its next progress call.
void Manager::Cancel() { HttpCancelFlag::Set(); }
void Manager::ClearCancel() { HttpCancelFlag::Clear(); }
bool Manager::IsCancelled() { return HttpCancelFlag::IsSet(); }

} // namespace SyncFs
