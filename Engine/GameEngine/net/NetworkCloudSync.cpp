/*
 * Keeps the table of cloud locations: mounts the save folder and its Net folder, turns each
 * manifest found there into a location, and registers, measures and erases locations. Control
 * starts in Initialize, which makes the single manager and mounts the roots; a loaded manifest
 * then passes through MountView, which picks the root, and ApplyLocalChanges, which carries out
 * file changes still waiting on disk. The location map and the two mounted folders are shared
 * state under one recursive lock, so methods that hold it can call each other. Views are counted
 * objects that can outlive their location, so they are detached before they are replaced or
 * dropped.
 */
#include "GameEngine/net/NetworkCloudSync.h"

#include "GameEngine/content/ResourceFramer.h"
#include "GameEngine/net/ResourceDirectory_CloudSync.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceFileName.h"
#include "GameEngine/resources/ResourceReplacement.h"
#include "GameEngine/services/QBPlatform.h"

#include <vector>

namespace {

using CloudFileInfo = NetworkCloudSyncFileManager::CloudFileInfo;

// The one manager, owned here: Initialize creates it, Shutdown deletes it, and it is null before
// and after. mLock lives inside the object, so it cannot guard this pointer.
NetworkCloudSync* gpCloudSync = nullptr;

// A manifest larger than this is not read.
constexpr uint64_t kMaxManifestSize = 64ull << 20;

// A location named "saves" has the manifest "saves.mft".
String ManifestName(const CloudLocation& location) {
    return location.mName + NetworkCloudSync::kManifestExtension;
}

Ptr<ResourceConcreteLocation> CloudUserRoot() {
    return ResourceConcreteLocation::Find(Symbol(NetworkCloudSync::kCloudUserName));
}

// Null while the file manager does not exist, so callers must test the result before use.
Ptr<ResourceConcreteLocation> FileManagerRoot() {
    NetworkCloudSyncFileManager* const manager = NetworkCloudSyncFileManager::Get();
    return manager ? manager->GetRootLocation() : Ptr<ResourceConcreteLocation>();
}

// A folder location over `path`, data-only: what lies in the user's cloud
// folders never runs.
Ptr<ResourceDirectory> MountDataFolder(const char* name, const String& path) {
    Ptr<ResourceConcreteLocation> location;
    ResourceConcreteLocation_Directory::Create(location, Symbol(name), path, true);
    // Only a directory location can be marked data-only and give its folder. Anything else yields
    // null, which the caller takes as "no folder".
    auto* const folder = dynamic_cast<ResourceConcreteLocation_Directory*>(location.Get());
    if (!folder)
        return nullptr;
    folder->SetDataOnly(true);
    return folder->GetDirectory();
}

} // namespace

// ---- Records ------------------------------------------------------------------

CloudLocation::CloudLocation() = default;
// The destructor and copies are defaulted here rather than in the header, which only
// forward-declares the view class that mpView points to.
CloudLocation::~CloudLocation() = default;
CloudLocation::CloudLocation(const CloudLocation& other) = default;
CloudLocation& CloudLocation::operator=(const CloudLocation& other) = default;

// Upper-case digits fail, because digests are compared as plain text. A text that passes also
// holds no path separator, which matters where ApplyLocalChanges puts it in front of a file name.
bool IsCloudDigest(const String& text) {
    if (text.size() != 32)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// ---- Lifetime -----------------------------------------------------------------

NetworkCloudSync::NetworkCloudSync() = default;
NetworkCloudSync::~NetworkCloudSync() = default;

void NetworkCloudSync::Initialize() {
    if (!gpCloudSync)
        gpCloudSync = new NetworkCloudSync();
    // Runs on repeated calls too. Locations already in the map are kept, so a second call only
    // adds manifests that are not loaded yet.
    gpCloudSync->MountCloudRoots();
}

void NetworkCloudSync::Shutdown() {
    if (!gpCloudSync)
        return;
    {
        Win32::ScopedLock lock(gpCloudSync->mLock);
        // Other holders may keep a view alive after the map is cleared, so each one is cut off
        // from its folder first.
        for (auto& [name, location] : gpCloudSync->mLocations)
            if (location.mpView)
                location.mpView->DetachInner();
        gpCloudSync->mConflictCallbacks.clear();
        gpCloudSync->mpUserFolder = nullptr;
        gpCloudSync->mpNetFolder = nullptr;
        gpCloudSync->mLocations.clear();
    }
    // The block above has released mLock by now. The lock is a member, so deleting the manager
    // inside that block would make the unlock touch freed memory.
    delete gpCloudSync;
    gpCloudSync = nullptr;
}

NetworkCloudSync* NetworkCloudSync::Get() { return gpCloudSync; }
bool NetworkCloudSync::Exists() { return gpCloudSync != nullptr; }

void NetworkCloudSync::StartUserSpaceServices() { Initialize(); }
// Mounting starts the file manager, but Shutdown does not stop it; that takes this separate step.
void NetworkCloudSync::ShutdownFileManager() { NetworkCloudSyncFileManager::Shutdown(); }
void NetworkCloudSync::ShutdownSession() { Shutdown(); }

void NetworkCloudSync::MountCloudRoots() {
    String saveFolder;
    // Without a platform the folder text stays empty, and MountCloudRootsAt then mounts no folder.
    if (QBPlatform* const platform = QBPlatform::Get())
        platform->GetCloudUserDataPath(saveFolder, String());
    MountCloudRootsAt(saveFolder);
}

void NetworkCloudSync::MountCloudRootsAt(const String& saveFolder) {
    Win32::ScopedLock lock(mLock);
    Ptr<ResourceDirectory> user, net;
    if (!saveFolder.empty()) {
        // The trailing slash is needed because "Net/" is appended directly: "D:\Saves" becomes
        // "D:/Saves/", and the cloud space lies at "D:/Saves/Net/".
        String folder = saveFolder;
        folder.ToForwardSlashes();
        if (folder.back() != '/')
            folder += "/";
        user = MountDataFolder(kCloudUserName, folder);
        net = MountDataFolder(kCloudUserSpaceName, folder + kNetFolderName);
    }
    // Must come before the manifests are loaded, since MountView and ApplyLocalChanges both ask
    // the file manager for its root.
    NetworkCloudSyncFileManager::Initialize();
    if (!user)
        return;
    // Set before the loop below, because MountView builds each loaded location's view over these
    // folders.
    mpUserFolder = user;
    mpNetFolder = net;
    mUserSpacePath = net ? net->GetPath() : String();

    ResourceNameSet manifests;
    const String mask = String("*") + kManifestExtension;
    user->ListFiles(manifests, &mask);
    // sizeof counts the closing zero, so ".mft" gives 5 - 1 = 4, and "saves.mft" with 9 characters
    // is cut to its first 5, "saves".
    const size_t extension = sizeof(kManifestExtension) - 1;
    for (const String& file : manifests) {
        const String name = file.substr(0, file.size() - extension);
        // A location already in the map keeps its records and session state; its manifest is not
        // read over them.
        if (!IsSafeResourceFileName(name) || FindLocation(name))
            continue;
        // Filled as a local object and stored only on success, so a manifest that fails to load
        // leaves no entry behind.
        CloudLocation location;
        location.mName = name;
        if (LoadFromManifest(location))
            mLocations[name] = location;
    }
    // The views were made before the locations had their final place.
    for (auto& [name, location] : mLocations)
        if (location.mpView)
            location.mpView->ForgetLocation();
}

// ---- Manifests ----------------------------------------------------------------

bool NetworkCloudSync::LoadManifestText(const CloudLocation& location, String& out) {
    out.clear();
    const Ptr<ResourceConcreteLocation> root = CloudUserRoot();
    const String name = ManifestName(location);
    if (!root || !IsSafeResourceFileName(name) || !root->HasResource(Symbol(name)))
        return false;
    Ptr<DataStream> stream;
    root->OpenResource(stream, Symbol(name), kResourceOpenRead, 0);
    const uint64_t size = stream ? stream->GetSize() : 0;
    // The upper bound is 64 * 1048576 = 67108864 bytes, so the cast to 32 bits below loses
    // nothing.
    bool read = stream && size != 0 && size <= kMaxManifestSize;
    if (read) {
        out.resize(size_t(size));
        read = DataStreamCursor(stream).ReadExact(out.data(), uint32_t(size));
    }
    // Lets go of the stream before the Delete below, so this function no longer holds the file
    // open.
    stream = nullptr;
    // An empty, oversized or only partly readable manifest is removed, so the next start does not
    // meet it again. One that reads well but does not parse stays on disk.
    if (!read) {
        out.clear();
        root->Delete(Symbol(name));
    }
    return read;
}

bool NetworkCloudSync::SaveManifestText(const CloudLocation& location, const String& text) {
    const Ptr<ResourceConcreteLocation> root = CloudUserRoot();
    const String name = ManifestName(location);
    if (!root || !IsSafeResourceFileName(name))
        return false;
    // Any early return leaves the replacement uncommitted, and the old manifest stays in place.
    ResourceReplacement replacement(root, name);
    if (!replacement.Begin() || !DataStreamCursor(replacement.GetStream()).WriteExact(text.data(), uint32_t(text.size())))
        return false;
    return replacement.Commit();
}

bool NetworkCloudSync::LoadFromManifest(CloudLocation& location) {
    // The location carries Commit while its document is parsed and applied, and goes back to None
    // below whether or not the load worked.
    location.mSyncAction = eCloudSyncAction_Commit;
    String text;
    bool loaded = LoadManifestText(location, text) && ParseLocationDocument(location, text, true);
    if (loaded) {
        // Rebuilds the last synced digest from the pending action. A file with nothing pending was
        // in step, so it takes the server's digest; a deleted one has none. Other actions keep
        // what the parse left.
        for (auto& [name, file] : location.mFiles) {
            if (file.mPendingAction == eCloudFileAction_NoAction)
                file.mPrevHash = file.mServerHash;
            else if (file.mPendingAction == eCloudFileAction_Delete || file.mPendingAction == eCloudFileAction_Deleted)
                file.mPrevHash.clear();
        }
        // The order matters: MountView sets the root name through which ApplyLocalChanges finds
        // the files. Downloads and marked deletions left on disk by an earlier run are finished
        // here.
        MountView(location);
        ApplyLocalChanges(location);
    }
    location.mSyncAction = eCloudSyncAction_None;
    return loaded;
}

// ---- Locations ----------------------------------------------------------------

void NetworkCloudSync::ReplaceView(CloudLocation& location, const Ptr<ResourceDirectory>& inner) {
    if (location.mpView)
        location.mpView->DetachInner();
    location.mpView = ResourceDirectory_CloudSync::Create(inner, location.mName);
}

// User data is viewed over the save folder and content over the Net folder. A type in neither
// group, such as ToolSync, or a missing root leaves the location without a view.
void NetworkCloudSync::MountView(CloudLocation& location) {
    Ptr<ResourceConcreteLocation> root;
    Ptr<ResourceDirectory> inner;
    if (location.mType == eCloudLocation_UserDataSync || location.mType == eCloudLocation_UserDataStore) {
        root = CloudUserRoot();
        inner = mpUserFolder;
    } else if (location.mType == eCloudLocation_ContentPatch || location.mType == eCloudLocation_ContentDlc) {
        root = FileManagerRoot();
        inner = mpNetFolder;
    }
    if (!root || !inner) {
        if (location.mpView)
            location.mpView->DetachInner();
        location.mpView = nullptr;
        return;
    }
    location.mConcreteLocationName = root->GetName();
    ReplaceView(location, inner);
    RegisterDirectory(location);
}

bool NetworkCloudSync::RegisterLocation(const String& name, int32_t type, const Set<String, String::LessThan>& patterns) {
    Win32::ScopedLock lock(mLock);
    if (!IsSafeResourceFileName(name) || !IsSafeResourceFileName(name + kManifestExtension))
        return false;
    // Must be asked before the subscript below, which inserts a missing entry.
    const bool isNew = mLocations.find(name) == mLocations.end();
    CloudLocation& location = mLocations[name];
    // A successful registration makes a new view that the framer has not received yet;
    // RegisterAllDirectories hands it over later.
    location.mbRegistered = false;
    // The first type sticks: registering a known location again with another type keeps the old
    // one, and the switch follows the stored type, not the parameter.
    if (location.mType == eCloudLocation_None) {
        location.mName = name;
        location.mType = type;
    }
    bool registered = false;
    switch (location.mType) {
    case eCloudLocation_UserDataSync:
    case eCloudLocation_UserDataStore:
    case eCloudLocation_ToolSync: {
        const char* const rootName = location.mType == eCloudLocation_ToolSync ? kToolName : kCloudUserName;
        const Ptr<ResourceConcreteLocation> root = ResourceConcreteLocation::Find(Symbol(rootName));
        if (!root || !mpUserFolder)
            break;
        location.mConcreteLocationName = root->GetName();
        ReplaceView(location, mpUserFolder);
        ResourceNameSet names;
        // No patterns means every name in the root. With several, the results gather in one set,
        // so a file matching two patterns is listed once.
        if (patterns.empty())
            root->GetResourceNameStrings(names, nullptr);
        for (const String& pattern : patterns)
            root->GetResourceNameStrings(names, &pattern);
        for (const String& fileName : names) {
            if (!IsSafeResourceFileName(fileName))
                continue;
            // Adds a record for a new file and keeps an existing one with its digests. Records of
            // files no longer listed are not removed.
            CloudFileInfo& file = location.mFiles[fileName];
            if (file.mFileName.empty())
                file.mFileName = fileName;
            // Emptied so that the record looks like a new one, without a previous digest.
            if (file.mPrevHash == "unknown")
                file.mPrevHash.clear();
        }
        location.mNamePatterns = patterns;
        registered = true;
        break;
    }
    // Content locations list no files from disk here; their records are left as they are.
    case eCloudLocation_ContentPatch:
    case eCloudLocation_ContentDlc: {
        const Ptr<ResourceConcreteLocation> root = FileManagerRoot();
        if (!root || !mpNetFolder)
            break;
        location.mConcreteLocationName = root->GetName();
        ReplaceView(location, mpNetFolder);
        location.mNamePatterns = patterns;
        registered = true;
        break;
    }
    default:
        break;
    }
    // Takes back the entry inserted above, so a failed first registration leaves no location
    // without a root. A location known before stays in the map.
    if (!registered) {
        if (isNew)
            mLocations.erase(name);
        return false;
    }
    location.mErrorCount = 0;
    location.mConflictCount = 0;
    location.mTransfersLeft = 0;
    location.mBytesExpected = 0;
    location.mBytesDone = 0;
    return true;
}

// The pointer leads into mLocations, so it is dead after EraseLocation of that name or Shutdown.
// The lock taken here ends with the call; callers that need it longer must hold it themselves.
CloudLocation* NetworkCloudSync::FindLocation(const String& name) {
    Win32::ScopedLock lock(mLock);
    const auto found = mLocations.find(name);
    return found == mLocations.end() ? nullptr : &found->second;
}

bool NetworkCloudSync::RefreshLocalState(CloudLocation& location, bool keepHashes) {
    Win32::ScopedLock lock(mLock);
    const Ptr<ResourceConcreteLocation> root = ResourceConcreteLocation::Find(location.mConcreteLocationName);
    if (!root)
        return false;
    // Records waiting for deletion on the server keep their data and are not measured again.
    for (auto& [name, file] : location.mFiles)
        if (file.mPendingAction != eCloudFileAction_DeleteOnServer)
            NetworkCloudSyncFileManager::UpdateFileEntry(file, root, keepHashes);
    // Clears only the failed bit: flags 5 (view valid and failed) become 1.
    location.mFlags &= ~CloudLocation::kFailed;
    return true;
}

int64_t NetworkCloudSync::GetLocalSize(const String& name) {
    Win32::ScopedLock lock(mLock);
    CloudLocation* const location = FindLocation(name);
    if (!location)
        return 0;
    // The answer is ignored on purpose of the sum: if the root is missing, the sizes already
    // recorded are added up, for example 100 + 250 = 350.
    RefreshLocalState(*location, true);
    int64_t size = 0;
    for (const auto& [fileName, file] : location->mFiles)
        size += file.mSize;
    return size;
}

String NetworkCloudSync::GetPatchPath() {
    const Ptr<ResourceConcreteLocation> root = FileManagerRoot();
    if (root && root->GetName() == Symbol(kCloudUserSpaceName))
        return mUserSpacePath;
    return String();
}

bool NetworkCloudSync::EraseLocation(const String& name) {
    Win32::ScopedLock lock(mLock);
    CloudLocation* const location = FindLocation(name);
    if (!location)
        return true;
    // Only DLC files are removed from disk; for other types the files stay and just the manifest
    // and the record go.
    if (location->mType == eCloudLocation_ContentDlc) {
        const Ptr<ResourceConcreteLocation> root = ResourceConcreteLocation::Find(location->mConcreteLocationName);
        for (const auto& [fileName, file] : location->mFiles)
            if (root && IsSafeResourceFileName(fileName) && root->HasResource(Symbol(fileName)))
                NetworkCloudSyncFileManager::DeleteResourceWithCache(root, fileName);
    }
    // A manifest left behind would bring the location back at the next mount.
    const Ptr<ResourceConcreteLocation> user = CloudUserRoot();
    const Symbol manifest(ManifestName(*location));
    if (user && user->HasResource(manifest))
        user->Delete(manifest);
    // Done while the location still exists: the view may be held elsewhere and must not reach the
    // folder or the erased entry afterwards.
    if (location->mpView) {
        location->mpView->DetachInner();
        location->mpView->ForgetLocation();
    }
    mLocations.erase(name);
    return true;
}

// Without a framer the location stays unregistered, so RegisterAllDirectories can try it again
// later.
bool NetworkCloudSync::RegisterDirectory(CloudLocation& location) {
    Win32::ScopedLock lock(mLock);
    ResourceFramer* const framer = ResourceFramer::Get();
    if (!framer || !location.mpView)
        return false;
    framer->AddDataDirectory(Ptr<ResourceDirectory>(location.mpView));
    location.mbRegistered = true;
    return true;
}

void NetworkCloudSync::RegisterAllDirectories() {
    Win32::ScopedLock lock(mLock);
    // Locations with a recorded transfer error are held back until that flag is cleared.
    for (auto& [name, location] : mLocations)
        if (!location.mbRegistered && !(location.mFlags & CloudLocation::kTransferErrorRecorded))
            RegisterDirectory(location);
}

// ---- Local changes ------------------------------------------------------------

void NetworkCloudSync::ApplyLocalChanges(CloudLocation& location) {
    Win32::ScopedLock lock(mLock);
    const Ptr<ResourceConcreteLocation> root = ResourceConcreteLocation::Find(location.mConcreteLocationName);
    const Ptr<ResourceConcreteLocation> downloads = FileManagerRoot();
    if (!root || !downloads)
        return;
    // Downloads of the two other types, UserDataStore and ContentDlc, are not moved; for them only
    // marked deletions are carried out.
    const bool movesDownloads = location.mType == eCloudLocation_UserDataSync ||
                                location.mType == eCloudLocation_ContentPatch ||
                                location.mType == eCloudLocation_ToolSync;
    for (auto& [name, file] : location.mFiles) {
        if (!IsSafeResourceFileName(file.mFileName))
            continue;
        if (movesDownloads && file.mAction == eCloudFileAction_Download && IsCloudDigest(file.mServerHash)) {
            // A finished download waits in the file manager's root under its digest and name, such
            // as "<digest>_save.dat", so versions of one file do not collide.
            const String source = file.mServerHash + "_" + file.mFileName;
            // Only a download whose bytes match the digest the service named
            // replaces the local file.
            if (NetworkCloudSyncFileManager::ComputeResourceMD5(source, downloads) == file.mServerHash)
                NetworkCloudSyncFileManager::CopyResourceBetweenLocations(downloads, source, root, file.mFileName, true);
            else if (downloads->HasResource(Symbol(source)))
                downloads->Delete(Symbol(source));
        }
        // The marker lies in the file manager's root, not beside the file. Deletion needs both the
        // marker and the Delete action; either alone leaves the file.
        const Symbol marker(String(kDeletingMarkerPrefix) + file.mFileName);
        if (file.mAction == eCloudFileAction_Delete && downloads->HasResource(marker))
            NetworkCloudSyncFileManager::DeleteResourceWithCache(root, file.mFileName);
    }
    // A second pass, so markers go only after all deletions were tried; a run cut short before it
    // leaves them for the next call. Markers of files with another action are dropped as well.
    for (const auto& [name, file] : location.mFiles) {
        const Symbol marker(String(kDeletingMarkerPrefix) + file.mFileName);
        if (IsSafeResourceFileName(file.mFileName) && downloads->HasResource(marker))
            downloads->Delete(marker);
    }
}
