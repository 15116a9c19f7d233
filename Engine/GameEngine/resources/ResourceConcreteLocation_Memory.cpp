/*
 * Keeps resources in a map from Symbol to an entry with the spelled name, the byte stream and the
 * state flags. Creating a resource stores a new stream and returns that same stream, and opening
 * hands it out again, so a writer and later readers share one object. The state is checked when a
 * resource is opened for writing.
 */
#include "GameEngine/resources/ResourceConcreteLocation_Memory.h"

#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/DataStreamMemory.h"

Ptr<ResourceConcreteLocation_Memory> ResourceConcreteLocation_Memory::FindOrCreate(Symbol name) {
    const Ptr<ResourceConcreteLocation> found = Find(name);
    if (found)
        return dynamic_cast<ResourceConcreteLocation_Memory*>(found.Get());
    return new ResourceConcreteLocation_Memory(name);
}

ResourceConcreteLocation_Memory::ResourceConcreteLocation_Memory(Symbol name)
    : ResourceConcreteLocation(name), mAddress(eResourceAddress_File, name) {}

ResourceConcreteLocation_Memory::~ResourceConcreteLocation_Memory() = default;

void ResourceConcreteLocation_Memory::Clear() { mEntries.clear(); }

// The pointer leads into the map and holds until that entry is erased; adding other entries does
// not move it.
ResourceConcreteLocation_Memory::Entry* ResourceConcreteLocation_Memory::FindEntry(Symbol name) {
    const auto found = mEntries.find(name);
    return found == mEntries.end() ? nullptr : &found->second;
}

bool ResourceConcreteLocation_Memory::GetResourceNames(ResourceSymbolSet& out, const String* mask) {
    for (const auto& [name, entry] : mEntries)
        if (!mask || mask->WildcardMatch(entry.mName))
            out.insert(name);
    return true;
}

bool ResourceConcreteLocation_Memory::HasResource(Symbol name) { return FindEntry(name) != nullptr; }

uint32_t ResourceConcreteLocation_Memory::GetResourceState(Symbol name) {
    const Entry* const entry = FindEntry(name);
    return entry ? entry->mState : 0;
}

bool ResourceConcreteLocation_Memory::SetResourceState(Symbol name, uint32_t state) {
    Entry* const entry = FindEntry(name);
    if (!entry)
        return false;
    // Readable is kept whatever is asked, and bits other than writable are dropped: state 0 stores
    // 1, state 2 stores 3.
    entry->mState = kResourceStateReadable | (state & kResourceStateWritable);
    return true;
}

bool ResourceConcreteLocation_Memory::GetResourceInfo(Symbol name, ConcreteResourceInfo* info) {
    const Entry* const entry = FindEntry(name);
    if (!entry)
        return false;
    if (info)
        info->mSize = entry->mpBytes->GetSize();
    return true;
}

void ResourceConcreteLocation_Memory::GetResourceName(String& out, Symbol name) {
    const Entry* const entry = FindEntry(name);
    out = entry ? entry->mName : String();
}

void ResourceConcreteLocation_Memory::OpenResource(Ptr<DataStream>& out, Symbol name, uint32_t mode,
                                                   uint32_t creation) {
    out = nullptr;
    Entry* const entry = FindEntry(name);
    if (!entry || ((mode & kResourceOpenWrite) && !(entry->mState & kResourceStateWritable)))
        return;
    // The entry gets a fresh stream instead of having the old one emptied, so whoever still holds
    // the old stream keeps its bytes.
    if (creation == kResourceCreateNew)
        entry->mpBytes = DataStreamMemory::Create(name);
    out = entry->mpBytes;
}

bool ResourceConcreteLocation_Memory::Delete(Symbol name) { return mEntries.erase(name) > 0; }

bool ResourceConcreteLocation_Memory::Rename(Symbol name, const String& newName) {
    const auto found = mEntries.find(name);
    if (found == mEntries.end())
        return false;
    // Copied first because the erase invalidates `found`. Erasing before inserting also keeps the
    // entry when the new name has the same Symbol; another entry already under the new name is
    // replaced.
    Entry moved = found->second;
    moved.mName = newName;
    mEntries.erase(found);
    mEntries[Symbol(newName)] = moved;
    return true;
}

void ResourceConcreteLocation_Memory::CreateResource(Ptr<DataStream>& out, const String& name, uint32_t) {
    out = DataStreamMemory::Create(Symbol(name));
    // Checked before the map is touched, so a failed creation leaves an existing resource of that
    // name as it was.
    if (!out)
        return;
    Entry& entry = mEntries[Symbol(name)];
    entry.mName = name;
    entry.mpBytes = out;
    entry.mState = kResourceStateReadable | kResourceStateWritable;
}
