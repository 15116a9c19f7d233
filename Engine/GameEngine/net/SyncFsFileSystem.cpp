/*
 * Brings one folder in line with a manifest whose objects are identified by MD5. Refresh fetches
 * the manifest, picks the current or the pending one as target and downloads objects the folder
 * lacks into staging, named by their MD5. SwitchTo then has ApplyManifest empty the folder and
 * install the listed names from staging. The steps share mChecksums, the MD5 of each local file,
 * which is filled once from the folder and from then on updated by the code that moves or deletes
 * files. Refresh has to come first, since SwitchTo works on the target it picked.
 */
#include "GameEngine/net/SyncFsFileSystem.h"

#include "GameEngine/containers/Set.h"
#include "GameEngine/content/ResourceFramer.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/net/Http.h"
#include "GameEngine/net/SyncFsManager.h"
#include "GameEngine/net/SyncFsResources.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceDirectory.h"
#include "GameEngine/script/ScriptManager.h"

#include <cmath>
#include <vector>

namespace SyncFs {

namespace {

// Meta and Staging return references, so a file system without an owner needs a null pointer that
// outlives the call.
const Ptr<ResourceConcreteLocation>& NoLocation() {
    static const Ptr<ResourceConcreteLocation> none;
    return none;
}

// Loads a stored manifest; one that does not load (a name that would leave
// its folder or a malformed MD5 included) is deleted and left empty.
void LoadStored(Manifest& manifest, const Ptr<ResourceConcreteLocation>& meta, const String& fileName) {
    if (!meta)
        return;
    Ptr<DataStream> stream;
    meta->OpenResource(stream, Symbol(fileName), kResourceOpenRead, 0);
    if (!stream)
        return;
    const bool loaded = manifest.LoadFromStream(stream);
    // The reader lets go of the file before it may be deleted below.
    stream = nullptr;
    if (!loaded) {
        manifest.Clear();
        meta->Delete(Symbol(fileName));
    }
}

} // namespace

bool DownloadProgress(void* userData, int64_t received, int64_t toReceive) {
    const ProgressContext& context = *static_cast<const ProgressContext*>(userData);
    // Without an expected size there is no fraction to report, so just the cancel flag is
    // answered.
    if (toReceive == 0)
        return Manager::IsCancelled();
    if (!context.mProgressFunction.empty()) {
        // The object's end position less what is still to come. If toReceive covers just the rest
        // of a partly staged object, the staged part counts as done: 1000 bytes before, size 500,
        // 100 received of 300 gives 1500 + 100 - 300 = 1300.
        const int64_t counted = int64_t(context.mBytesBefore + context.mObjectSize) + received - toReceive;
        float fraction = float(counted) / float(context.mTotal);
        // Written as a negated test so that it also catches NaN, which 0 / 0 gives for a total of
        // zero; a plain "less than zero" would let it through.
        if (!(fraction >= 0.0f))
            fraction = 0.0f;
        else if (fraction >= 1.0f)
            fraction = 1.0f;
        // Scripts get the low 32 bits of the two counts; the fraction above is made from the full
        // values.
        const int32_t countedLow = int32_t(uint32_t(uint64_t(counted)));
        const int32_t totalLow = int32_t(uint32_t(context.mTotal));
        ScriptManager::QueuedCall* const call = ScriptManager::NewQueuedCall(context.mProgressFunction);
        ScriptManager::QueueCallArgument(call, &fraction, GetMetaClassDescription<float>());
        ScriptManager::QueueCallArgument(call, &countedLow, GetMetaClassDescription<int32_t>());
        ScriptManager::QueueCallArgument(call, &totalLow, GetMetaClassDescription<int32_t>());
        ScriptManager::QueueCall(call);
    }
    return Manager::IsCancelled();
}

FileSystem::FileSystem(const Ptr<ResourceDirectory>& folder, const Ptr<ResourceConcreteLocation>& location,
                       const String& name, Manager* owner)
    : mName(name), mpOwner(owner), mpFolder(folder), mpLocation(location) {
    LoadStored(mCurrent, Meta(), CurrentFileName());
    if (mCurrent.IsLoaded() && mpOwner)
        mCurrent.SetETag(mpOwner->GetETag(mName));
    LoadStored(mPending, Meta(), PendingFileName());
    // Comparing sizes is cheaper than hashing the folder at start-up. Manager::InitializeAt
    // decides by the resulting state whether to register the folder.
    QuickVerify();
}

FileSystem::~FileSystem() {
    // A running fetch finishes before what it works on goes away.
    const std::lock_guard<std::mutex> guard(mRequestLock);
}

String FileSystem::CurrentFileName() const {
    String file(mName);
    file += ".json";
    return file;
}

String FileSystem::PendingFileName() const {
    String file(mName);
    // Manager::ScanExisting recognises pending manifests by this ".updated" part and
    // Manager::Erase spells the same name, so the three have to change together.
    file += ".updated.json";
    return file;
}

const Ptr<ResourceConcreteLocation>& FileSystem::Meta() const {
    return mpOwner ? mpOwner->GetMetaLocation() : NoLocation();
}

const Ptr<ResourceConcreteLocation>& FileSystem::Staging() const {
    return mpOwner ? mpOwner->GetStagingLocation() : NoLocation();
}

void FileSystem::ComputeChecksums() {
    // The folder is hashed once per object. Code that changes the folder later must update
    // mChecksums itself, because a second call does not look again.
    if (mbChecksumsComputed || !mpLocation)
        return;
    ResourceSymbolSet names;
    mpLocation->GetResourceNames(names, nullptr);
    for (const Symbol name : names) {
        const String md5 = ComputeResourceMD5(mpLocation, name);
        // A file without a checksum cannot be matched to a manifest entry, so it is removed
        // instead of entering the map.
        if (md5.empty())
            mpLocation->Delete(name);
        else
            mChecksums[name] = md5;
    }
    mbChecksumsComputed = true;
}

// Compares the number of files, the total and the size of each listed file. Content that changed
// while keeping its length passes here; Verify is the check that looks at MD5s.
bool FileSystem::QuickVerify() {
    mInstalledBytes = 0;
    if (!mpLocation)
        return false;
    ResourceSymbolSet names;
    mpLocation->GetResourceNames(names, nullptr);
    Map<Symbol, uint64_t> sizes;
    for (const Symbol name : names) {
        Ptr<DataStream> stream;
        mpLocation->OpenResource(stream, name, kResourceOpenRead, 0);
        if (!stream)
            return false;
        const uint64_t size = stream->GetSize();
        mInstalledBytes += size;
        sizes[name] = size;
    }
    bool result = mCurrent.IsLoaded() && uint32_t(mCurrent.GetTotalContentLength()) == uint32_t(mInstalledBytes) &&
                  mCurrent.GetFiles().size() == sizes.size();
    for (const FileInfo* file : mCurrent.GetFiles()) {
        if (!result)
            break;
        const auto found = sizes.find(Symbol(file->mName));
        const uint64_t noted = found == sizes.end() ? 0 : found->second;
        result = noted == uint64_t(int64_t(file->mContentLength));
    }
    mState = result ? eValid : eInvalid;
    return result;
}

bool FileSystem::Verify() {
    if (!mCurrent.IsLoaded()) {
        mState = eInvalid;
        return false;
    }
    ComputeChecksums();
    size_t matches = 0;
    std::vector<const FileInfo*> restore;
    // The table follows the folder: deleted and moved files leave it,
    // restored ones enter it under their new names.
    const Map<Symbol, String> entries = mChecksums;
    // Walks a copy because the body erases from mChecksums, which would invalidate the iterator of
    // the loop.
    for (const auto& [symbol, md5] : entries) {
        String name;
        mpLocation->GetResourceName(name, symbol);
        // Gives the first of the files listed with this content; the others follow through mpNext,
        // so one MD5 may rightly appear under several names.
        const FileInfo* const head = mCurrent.FindByMd5(md5);
        if (!head) {
            mpLocation->Delete(symbol);
            mChecksums.erase(symbol);
            continue;
        }
        bool named = false;
        for (const FileInfo* file = head; file && !named; file = file->mpNext)
            named = file->mName == name;
        if (named) {
            ++matches;
        } else if (CopyResource(mpLocation, symbol, Staging(), md5, true)) {
            mChecksums.erase(symbol);
            restore.push_back(head);
        }
    }
    // Misnamed files are put back after the whole folder has been walked. If x and y have swapped
    // contents, both first leave for staging under their MD5s and then return under the right
    // names; renaming in place would overwrite one with the other.
    for (const FileInfo* file : restore) {
        if (CopyResource(Staging(), Symbol(file->mMd5), mpLocation, file->mName, true)) {
            mChecksums[Symbol(file->mName)] = file->mMd5;
            ++matches;
        }
    }
    // A listed file that is absent leaves the count short and the state invalid. Nothing is
    // downloaded here; that takes another Refresh.
    mState = matches == mCurrent.GetFiles().size() ? eValid : eInvalid;
    return mState == eValid;
}

bool FileSystem::RemoveAll() {
    const std::lock_guard<std::mutex> guard(mRequestLock);
    // The map drives the deletion, so it has to be filled first. Without a location it stays empty
    // and the loop below never touches mpLocation.
    ComputeChecksums();
    for (const auto& [symbol, md5] : mChecksums) {
        String name;
        mpLocation->GetResourceName(name, symbol);
        mpLocation->MakeResourceWritable(symbol);
        if (Staging() && Staging()->HasResource(Symbol(md5)))
            DeleteResource(mpLocation, name);
        else if (mpLocation->HasResource(symbol))
            mpLocation->Delete(symbol);
    }
    mChecksums.clear();
    mState = eInvalid;
    return true;
}

bool FileSystem::Download(const FileInfo& file, ProgressContext& context) {
    const Ptr<ResourceConcreteLocation>& staging = Staging();
    HttpHeaderMap headers;
    HttpResponse response;
    // The object is stored under its MD5. The length passed here lets a partly staged object be
    // continued, while the retry below passes 0 to begin anew.
    bool ok = Http::GetFile(file.mUrl, staging, file.mMd5, file.mContentLength, &headers, &response,
                            &DownloadProgress, &context);
    if (ok && response.mResult != file.mMd5) {
        // A partial object of an earlier attempt may be wrong: start again.
        HttpHeaderMap freshHeaders;
        // Cleared so that the result of the first transfer cannot be taken for that of the second.
        response = HttpResponse();
        ok = Http::GetFile(file.mUrl, staging, file.mMd5, 0, &freshHeaders, &response, &DownloadProgress,
                           &context) &&
             response.mResult == file.mMd5;
        // Content that does not match must not stay under this MD5, since the name is what later
        // steps look it up by. When the first transfer itself fails, this function leaves the
        // partial object for the next attempt.
        if (!ok && staging)
            staging->Delete(Symbol(file.mMd5));
    }
    // Manager::Finish passes this text to the script's completion function.
    if (!ok)
        mLastError = response.mError;
    return ok;
}

bool FileSystem::DownloadObjects(const Manifest& manifest, const String& progressFunction) {
    ComputeChecksums();
    // Holds the MD5s found in the folder. Objects that are merely staged are not in it and go
    // through Download again.
    Set<String> present;
    for (const auto& entry : mChecksums)
        present.insert(entry.second);
    const uint64_t total = manifest.GetTotalContentLength();
    uint64_t done = 0;
    for (const FileInfo* file : manifest.GetFiles()) {
        const uint64_t size = uint64_t(int64_t(file->mContentLength));
        if (present.count(file->mMd5) == 0) {
            ProgressContext context{progressFunction, done, size, total};
            // Stopping here keeps the objects fetched so far in staging.
            if (!Download(*file, context))
                return false;
            // Content listed twice is fetched once. For A (100 bytes), B (200) and A again, the
            // total is 400: A and B are downloaded, the second A is skipped, and done still ends
            // at 400.
            present.insert(file->mMd5);
        }
        done += size;
    }
    return true;
}

bool FileSystem::ApplyManifest(const Manifest& manifest) {
    bool result = true;
    ComputeChecksums();
    mInstalledBytes = 0;
    const Ptr<ResourceConcreteLocation>& staging = Staging();
    for (const auto& [symbol, md5] : mChecksums) {
        if (!result)
            break;
        String name;
        mpLocation->GetResourceName(name, symbol);
        mpLocation->MakeResourceWritable(symbol);
        // Content the manifest still needs is moved to staging unless it is there already;
        // unlisted files and further copies of staged content are deleted. Files that did not
        // change take this way too, and are not downloaded again.
        if (manifest.ContainsMd5(md5) && staging && !staging->HasResource(Symbol(md5))) {
            if (mpLocation->HasResource(symbol))
                result = CopyResource(mpLocation, symbol, staging, md5, true);
        } else {
            DeleteResource(mpLocation, name);
        }
    }
    // The folder has been emptied; the map is filled again file by file below.
    if (result)
        mChecksums.clear();
    // A set, so that content listed under several names is handled once, with its whole chain of
    // names.
    Set<String> md5s;
    for (const FileInfo* file : manifest.GetFiles())
        md5s.insert(file->mMd5);
    for (const String& md5 : md5s) {
        if (!result)
            break;
        const FileInfo* const head = manifest.FindByMd5(md5);
        // Nothing is installed that does not hold what the manifest says.
        result = ComputeResourceMD5(staging, Symbol(md5)) == md5;
        for (const FileInfo* file = head; file && result; file = file->mpNext) {
            const Symbol name(file->mName);
            if (mpLocation->HasResource(name))
                mpLocation->Delete(name);
            // The last name in the chain takes the staged object with it. With a and b sharing one
            // MD5, a is copied and b ends the object's stay in staging.
            result = CopyResource(staging, Symbol(md5), mpLocation, file->mName, file->mpNext == nullptr);
            if (result) {
                mInstalledBytes += uint64_t(int64_t(file->mContentLength));
                mChecksums[name] = md5;
            }
        }
    }
    // Taken over on failure as well; the invalid state then makes the next Refresh ask for a
    // switch again. The argument can be mCurrent itself, so Assign has to bear that.
    mCurrent.Assign(manifest);
    mState = result ? eValid : eInvalid;
    if (!result)
        mLastError = kSwitchError;
    return result;
}

bool FileSystem::Refresh(Manifest** target, const String& progressFunction) {
    const std::lock_guard<std::mutex> guard(mRequestLock);
    // A folder that failed its check needs a switch even if the manifest has not changed.
    bool switchNeeded = mState != eValid;
    *target = &mCurrent;
    if (!mpOwner || !Meta())
        return false;
    const String url = mpOwner->GetManifestURL(mName);
    const String fileName = PendingFileName();
    if (!mCurrent.IsLoaded())
        mCurrent.SetETag(String());
    if (url.empty())
        return false;
    HttpHeaderMap headers = mpOwner->GetRequestHeaders(mName);
    HttpResponse response;
    bool fetched = Http::GetFile(url, Meta(), fileName, 0, &headers, &response);
    if (fetched) {
        // The reader refuses names that leave the folder and malformed MD5s.
        fetched = mPending.LoadFromLocation(Meta(), Symbol(fileName));
        if (fetched) {
            // Equal manifests still go to pending when the folder is not valid, so that the
            // objects are fetched and installed again.
            if (mPending.NotEquals(mCurrent) || mState != eValid) {
                *target = &mPending;
                switchNeeded = true;
            } else {
                // The folder already holds what the fetched manifest lists, so there is nothing
                // left to switch to.
                mPending.Clear();
                Meta()->Delete(Symbol(fileName));
            }
            (*target)->SetETag(Http::GetETag(response));
        }
    }
    if (switchNeeded && fetched)
        return DownloadObjects(**target, progressFunction);
    // Reached after a failed fetch and also when the folder is up to date: false means no switch,
    // not necessarily an error.
    return false;
}

bool FileSystem::SwitchTo(Manifest* target) {
    // Must be worked out before ApplyManifest, which overwrites mCurrent. An empty manifest
    // applied where none was loaded succeeds but is reported as false.
    const bool fromNothing = !mCurrent.IsLoaded() && target->GetTotalContentLength() == 0 &&
                             target->GetFiles().empty();
    const bool result = ApplyManifest(*target);
    if (target == &mPending) {
        const Ptr<ResourceConcreteLocation>& meta = Meta();
        if (result) {
            // Its file becomes the current manifest's, so it is pending no more.
            mPending.Clear();
            DeleteResource(meta, CurrentFileName());
            // The manager learns the ETag after the file has its final name. Noted earlier, a
            // failed copy would leave a tag for a manifest that is not stored.
            if (CopyWithinLocation(meta, Symbol(PendingFileName()), CurrentFileName(), true) && mpOwner)
                mpOwner->SetETag(mName, mCurrent.GetETag());
        } else {
            // The rejected manifest goes from memory and from disk; the next Refresh fetches its
            // own.
            mPending.Clear();
            DeleteResource(meta, PendingFileName());
        }
    }
    return result && !fromNothing;
}

uint64_t FileSystem::GetSize() {
    uint64_t size = mInstalledBytes;
    const Ptr<ResourceConcreteLocation>& staging = Staging();
    if (!staging)
        return size;
    ResourceNameSet names;
    staging->GetResourceNameStrings(names, nullptr);
    for (const String& name : names) {
        // Staged files are named by MD5, so the name can be looked up directly. The loop runs over
        // the files, so an object listed by both manifests counts once.
        const bool listed = (mCurrent.IsLoaded() && mCurrent.ContainsMd5(name)) ||
                            (mPending.IsLoaded() && mPending.ContainsMd5(name));
        ConcreteResourceInfo info;
        if (listed && staging->GetResourceInfo(Symbol(name), &info))
            size += info.mSize;
    }
    return size;
}

void FileSystem::RegisterIfValid() {
    ResourceFramer* const framer = ResourceFramer::Get();
    if (mState == eValid && framer && mpFolder)
        framer->AddDataDirectory(mpFolder);
}

bool FileSystem::Sync() {
    Manifest* target = nullptr;
    // The switch is skipped when Refresh returns false, so an up-to-date folder gives false here
    // too.
    return Refresh(&target, String()) && SwitchTo(target);
}

void FileSystem::UnloadAll() {
    if (mpLocation) {
        ResourceNameSet names;
        mpLocation->GetResourceNameStrings(names, nullptr);
        for (const String& name : names)
            UnloadResource(name);
    }
    // The listed names are unloaded as well, because a file may be missing from the folder while
    // its resource is still loaded.
    for (const FileInfo* file : mCurrent.GetFiles())
        UnloadResource(file->mName);
}

} // namespace SyncFs
