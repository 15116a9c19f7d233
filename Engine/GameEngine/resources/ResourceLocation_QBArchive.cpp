/*
 * Presents an opened archive as a read-only resource location and runs the caching of its
 * container. Queries and reads go straight to the archive, while requests to write or create give
 * back null. Create first looks for a location of the same name, then opens the archive and wraps
 * it; caching starts later, through Activate or SetCacheMode. A static list, guarded by the
 * concrete-location lock, lets archive locations be found by path or pattern and counted.
 */
#include "GameEngine/resources/ResourceLocation_QBArchive.h"

#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/QBArchive2.h"
#include "Platform/win32/Win32.h"

#include <new>
#include <utility>

namespace {

using ArchiveLocationList = LinkedList<ResourceLocation_QBArchive, 0>;

// Guarded by the concrete-location lock, which every archive location takes
// in its constructor and destructor anyway.
ArchiveLocationList& ArchiveLocations() {
    static ArchiveLocationList list;
    return list;
}

} // namespace

ResourceLocation_QBArchive::ResourceLocation_QBArchive(Symbol name, const String& path,
                                                       std::unique_ptr<QBArchive2> archive, int32_t cacheMode)
    : ResourceConcreteLocation(name), mpArchive(std::move(archive)), mPath(path), mCacheMode(cacheMode) {
    Win32::ScopedLock lock(GetLock());
    // Appending keeps the list in creation order, so of two locations with equal paths
    // FindArchiveLocation returns the older.
    ArchiveLocations().PushBack(this);
}

ResourceLocation_QBArchive::~ResourceLocation_QBArchive() {
    {
        // Unlinked first and in a scope of its own: searches can no longer reach the location, and
        // the lock is released before the archive stops caching.
        Win32::ScopedLock lock(GetLock());
        ArchiveLocations().Remove(this);
    }
    StopCaching();
}

// mbCaching records that a mode was handed to the archive, not that data is cached yet, so
// IsCaching asks the archive as well. With the mode set to none, nothing is started and the flag
// stays false.
void ResourceLocation_QBArchive::ApplyCacheMode() {
    if (mCacheMode == kResourceCacheModeNone)
        return;
    mpArchive->SetCacheMode(mCacheMode);
    mbCaching = true;
}

void ResourceLocation_QBArchive::StopCaching() {
    if (!mbCaching)
        return;
    mpArchive->StopCaching();
    mbCaching = false;
}

void ResourceLocation_QBArchive::Activate() {
    mbActive = true;
    if (!mbCaching)
        ApplyCacheMode();
}

// mCacheMode is kept, so the next Activate starts the same caching again.
void ResourceLocation_QBArchive::Deactivate() {
    mbActive = false;
    StopCaching();
}

// With caching off, the mode is stored and applied at once, whether or not the location is active.
// While caching is on, only two changes are taken: disk async (2) to disk sync (1), and a switch
// to none. Asking for disk sync in memory mode (0) changes nothing, and mCacheMode stays 0.
void ResourceLocation_QBArchive::SetCacheMode(int32_t mode) {
    if (!mbCaching) {
        mCacheMode = mode;
        ApplyCacheMode();
        return;
    }
    if (mCacheMode == kCacheModeDiskAsync && mode == kCacheModeDiskSync) {
        mCacheMode = kCacheModeDiskSync;
        mpArchive->PromoteToSync();
    } else if (mode == kResourceCacheModeNone) {
        mCacheMode = kResourceCacheModeNone;
        mpArchive->StopCaching();
        mbCaching = false;
    }
}

bool ResourceLocation_QBArchive::IsCaching() { return mbCaching && mpArchive->IsCaching(); }

bool ResourceLocation_QBArchive::GetResourceNames(ResourceSymbolSet& out, const String* mask) {
    return mpArchive->GetResourceNames(out, mask);
}

bool ResourceLocation_QBArchive::GetResourceNameStrings(ResourceNameSet& out, const String* mask) {
    return mpArchive->GetResourceNameStrings(out, mask);
}

const ResourceAddress& ResourceLocation_QBArchive::GetAddress() const { return mpArchive->GetAddress(); }

bool ResourceLocation_QBArchive::HasResource(Symbol name) { return mpArchive->HasResource(name); }

uint32_t ResourceLocation_QBArchive::GetResourceState(Symbol name) {
    return mpArchive->HasResource(name) ? kResourceStateReadable : 0;
}

bool ResourceLocation_QBArchive::GetResourceInfo(Symbol name, ConcreteResourceInfo* info) {
    return mpArchive->GetResourceInfo(name, info);
}

void ResourceLocation_QBArchive::GetResourceName(String& out, Symbol name) { out = mpArchive->GetResourceName(name); }

void ResourceLocation_QBArchive::OpenResource(Ptr<DataStream>& out, Symbol name, uint32_t mode, uint32_t) {
    out = (mode & kResourceOpenWrite) ? nullptr : mpArchive->OpenResource(name);
}

void ResourceLocation_QBArchive::CreateResource(Ptr<DataStream>& out, const String&, uint32_t) { out = nullptr; }

// ---------------------------------------------------------------------------
// Static operations

Ptr<ResourceConcreteLocation> ResourceLocation_QBArchive::Create(Symbol name, const Ptr<DataStream>& file,
                                                                 int32_t cacheMode) {
    // An existing location wins: `file` is not opened and `cacheMode` is ignored.
    if (Ptr<ResourceConcreteLocation> existing = ResourceConcreteLocation::Find(name))
        return existing;
    std::unique_ptr<QBArchive2> archive = QBArchive2::Open(file);
    if (!archive)
        return nullptr;
    String path;
    const ResourceAddress& fileAddress = file->mResourceAddress;
    // Without a holder the path stays empty, and FindArchiveLocation cannot match the file's name.
    const Ptr<ResourceConcreteLocation> holder = FindHolding(fileAddress);
    if (holder)
        holder->GetResourceName(path, fileAddress.GetResourceName());
    const Ptr<ResourceConcreteLocation> location =
        new (std::nothrow) ResourceLocation_QBArchive(name, path, std::move(archive), cacheMode);
    if (location && holder)
        location->TakeDataOnlyFrom(*holder);
    return location;
}

Ptr<ResourceLocation_QBArchive> ResourceLocation_QBArchive::FindArchiveLocation(const String& path) {
    Win32::ScopedLock lock(GetLock());
    for (ResourceLocation_QBArchive* location = ArchiveLocations().GetHead(); location;
         location = ArchiveLocationList::Next(location))
        if (location->mPath == path)
            return location;
    return nullptr;
}

QBArchive2* ResourceLocation_QBArchive::ReplaceLocationArchive(ResourceConcreteLocation* location, const Ptr<DataStream>& file) {
    auto* const archiveLocation = dynamic_cast<ResourceLocation_QBArchive*>(location);
    if (!archiveLocation)
        return nullptr;
    // Opened before anything is replaced, so a failure keeps the old archive. On success the old
    // one is destroyed, and pointers obtained earlier from GetLocationArchive become invalid.
    std::unique_ptr<QBArchive2> archive = QBArchive2::Open(file);
    if (!archive)
        return nullptr;
    archiveLocation->mpArchive = std::move(archive);
    return archiveLocation->mpArchive.get();
}

void ResourceLocation_QBArchive::FindArchiveLocationNames(ResourceNameSet& out, const String& pattern) {
    Win32::ScopedLock lock(GetLock());
    for (ResourceLocation_QBArchive* location = ArchiveLocations().GetHead(); location;
         location = ArchiveLocationList::Next(location))
        if (pattern.WildcardMatch(location->mPath))
            out.insert(location->mPath);
}

// The location keeps ownership of the returned archive. A null location gives null too, as
// dynamic_cast passes it through.
QBArchive2* ResourceLocation_QBArchive::GetLocationArchive(ResourceConcreteLocation* location) {
    auto* const archiveLocation = dynamic_cast<ResourceLocation_QBArchive*>(location);
    return archiveLocation ? archiveLocation->mpArchive.get() : nullptr;
}

uint32_t ResourceLocation_QBArchive::GetArchiveLocationCount() {
    Win32::ScopedLock lock(GetLock());
    return ArchiveLocations().GetCount();
}
