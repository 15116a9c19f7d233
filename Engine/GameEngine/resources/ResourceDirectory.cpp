/*
 * Keeps the process-wide registry of folder objects and builds the operations that need only the
 * virtual file calls: deleting all files, listing at every depth, copying and deferred streams.
 * Get normalizes a path and looks its address up; when nothing is found, ResourceDirectory_Win
 * makes the directory and it is registered. The address is the identity of a folder, and one lock
 * guards the list. Directories are made and refreshed outside that lock.
 */
#include "GameEngine/resources/ResourceDirectory.h"

#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/DataStreamDeferred.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceDirectory_Win.h"
#include "GameEngine/resources/ResourceFileName.h"
#include "Platform/win32/Win32.h"

#include <vector>

namespace {

struct DirectoryRegistry {
    Win32::CriticalSection mLock;
    std::vector<Ptr<ResourceDirectory>> mDirectories;  // insertion order
};

// Allocated once and never deleted, so code that runs during static destruction can still use it.
DirectoryRegistry& Registry() {
    static DirectoryRegistry* const registry = new DirectoryRegistry;
    return *registry;
}

struct DirectoryRegistryStaticInit {
    DirectoryRegistryStaticInit() { Registry(); }
} gDirectoryRegistryStaticInit;

// Under the registry lock.
Ptr<ResourceDirectory> FindRegistered(const ResourceAddress& address) {
    for (const Ptr<ResourceDirectory>& directory : Registry().mDirectories)
        if (directory->GetAddress().Equals(address))
            return directory;
    return nullptr;
}

// The registered directory of that address, else `directory` registered.
Ptr<ResourceDirectory> RegisterOnce(const Ptr<ResourceDirectory>& directory) {
    // Lookup and insertion share one lock, so two callers that made the same folder at once both
    // end up with the object registered first.
    DirectoryRegistry& registry = Registry();
    Win32::ScopedLock lock(registry.mLock);
    if (Ptr<ResourceDirectory> existing = FindRegistered(directory->GetAddress()))
        return existing;
    registry.mDirectories.push_back(directory);
    return directory;
}

} // namespace

ResourceDirectory::ResourceDirectory(const String& path)
    : mPath(path), mAddress(ResourceAddress::ConstructFromStringWithType(path, eResourceAddress_File)) {}

ResourceDirectory::~ResourceDirectory() { mPath.clear(); }

void ResourceDirectory::Refresh() {}

bool ResourceDirectory::DeleteAllFiles() {
    ResourceNameSet names;
    ListFiles(names, nullptr);
    bool result = true;
    // RemoveFile stands left of the && so that one failure does not stop the remaining files from
    // being tried.
    for (const String& name : names)
        result = RemoveFile(Symbol(name)) && result;
    return result;
}

bool ResourceDirectory::ListAllSubdirectories(ResourceNameSet& out, const String* mask) {
    ResourceNameSet subdirectories;
    if (!ListSubdirectories(subdirectories, mask))
        return false;
    bool result = true;
    for (const String& path : subdirectories) {
        // Get gives the registered object with its path in normal form, so two spellings of one
        // folder meet as one entry in `out`, which serves as the visited set for the whole
        // recursion. A null result skips the folder without making the answer false.
        const Ptr<ResourceDirectory> directory = Get(path, false);
        // A folder already listed (reached again through a link) is not
        // descended twice, so link cycles end.
        if (directory && out.insert(directory->GetPath()).second)
            result = directory->ListAllSubdirectories(out, mask) && result;
    }
    return result;
}

bool ResourceDirectory::CopyFileTo(Symbol sourceName, const String& targetName, bool overwrite) {
    const Symbol target(targetName);
    // One name for both counts as success without touching the file; going on would truncate the
    // source before it was copied.
    if (target == sourceName)
        return true;
    if (!overwrite && HasFile(target, 0))
        return false;
    // The source is opened before the target is created, so a missing source leaves an existing
    // target untouched.
    Ptr<DataStream> source;
    OpenFileStream(source, sourceName, kResourceOpenRead, 0);
    if (!source)
        return false;
    Ptr<DataStream> copy;
    CreateFileStream(copy, targetName, kResourceOpenWrite);
    if (!copy)
        return false;
    // An empty file copied whole is a copy too.
    return source->CopyStream(copy, 0, 0, 0) == source->GetSize();
}

void ResourceDirectory::OpenDeferred(Ptr<DataStream>& out, bool deferred, Symbol name, uint32_t mode) {
    if (!deferred)
        return OpenFileStream(out, name, mode, 0);
    out = nullptr;
    // The file is looked up now, so a missing one gives null here and not at first use; the size
    // found goes to the deferred stream.
    ConcreteResourceInfo info;
    if (GetFileInfo(name, &info))
        out = DataStreamDeferred::Create(this, name, String(), mode, info.mReserved, info.mSize);
}

void ResourceDirectory::CreateDeferred(Ptr<DataStream>& out, bool deferred, const String& name, uint32_t mode) {
    if (!deferred)
        return CreateFileStream(out, name, mode);
    out = nullptr;
    // Refused now rather than on every later operation.
    if (!(mode & kResourceOpenWrite) || !IsSafeResourceFileName(name))
        return;
    const Symbol symbol(name);
    ConcreteResourceInfo info;  // size 0, kind -1 for a new file
    GetFileInfo(symbol, &info);
    out = DataStreamDeferred::Create(this, symbol, name, mode, info.mReserved, info.mSize);
}

// A plain prefix test, so both paths must be spelled alike: "C:/Data/Maps/" lies within
// "C:/Data/", and a folder lies within itself. An empty folder would be a prefix of every path and
// is refused.
bool IsFolderWithin(const String& path, const String& folder) {
    return !folder.empty() && path.compare(0, folder.size(), folder) == 0;
}

Ptr<ResourceDirectory> ResourceDirectory::Get(const String& path, bool create) {
    const String normal = ResourceDirectory_Win::NormalizePath(path);
    if (normal.empty())
        return nullptr;
    {
        DirectoryRegistry& registry = Registry();
        Win32::ScopedLock lock(registry.mLock);
        const ResourceAddress address = ResourceAddress::ConstructFromStringWithType(normal, eResourceAddress_File);
        // A folder already registered is returned as it is; `create` matters only when a new
        // object has to be made.
        if (Ptr<ResourceDirectory> existing = FindRegistered(address))
            return existing;
    }
    const Ptr<ResourceDirectory> made = ResourceDirectory_Win::Create(normal, create);
    if (!made)
        return nullptr;
    // Making missing folders can change the normal form (links): look again.
    return RegisterOnce(made);
}

Ptr<ResourceDirectory> ResourceDirectory::FindByAddress(const ResourceAddress& address) {
    DirectoryRegistry& registry = Registry();
    Win32::ScopedLock lock(registry.mLock);
    return FindRegistered(address);
}

void ResourceDirectory::Register(const Ptr<ResourceDirectory>& directory) {
    if (directory)
        RegisterOnce(directory);
}

void ResourceDirectory::RefreshAll() {
    std::vector<Ptr<ResourceDirectory>> all;
    {
        DirectoryRegistry& registry = Registry();
        Win32::ScopedLock lock(registry.mLock);
        // Copying the Ptrs keeps each directory alive and lets Refresh run unlocked, so a change
        // to the registry meanwhile cannot disturb the loop below.
        all = registry.mDirectories;
    }
    for (const Ptr<ResourceDirectory>& directory : all)
        directory->Refresh();
}

void ResourceDirectory::ClearRegistry() {
    // Declared before the lock, so it is destroyed after the lock is released, and directories
    // that only the registry held are destroyed outside it. Others live on with their holders, but
    // a later Get for such a folder makes a new object.
    std::vector<Ptr<ResourceDirectory>> released;
    DirectoryRegistry& registry = Registry();
    Win32::ScopedLock lock(registry.mLock);
    released.swap(registry.mDirectories);
}

uint32_t ResourceDirectory::GetRegisteredCount() {
    DirectoryRegistry& registry = Registry();
    Win32::ScopedLock lock(registry.mLock);
    return uint32_t(registry.mDirectories.size());
}
