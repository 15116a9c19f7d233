/*
 * Puts a folder into the resource tree by handing each resource call to one ResourceDirectory, so
 * what is known about the files is kept there and not here. The factories look the name up first
 * and build a location only when it is new and there is a directory for it. Whether it is
 * data-only is decided at that moment, from the folder locations already listed.
 */
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"

#include "GameEngine/resources/DataStream.h"

void ResourceConcreteLocation_Directory::Create(Ptr<ResourceConcreteLocation>& out, Symbol name, const String& path,
                                                bool createFolder) {
    out = Find(name);
    // Returning before ResourceDirectory::Get means a known name never creates a folder on disk,
    // even with createFolder set; the given path is then ignored.
    if (out)
        return;
    CreateForDirectory(out, name, ResourceDirectory::Get(path, createFolder));
}

void ResourceConcreteLocation_Directory::CreateForDirectory(Ptr<ResourceConcreteLocation>& out, Symbol name,
                                                            const Ptr<ResourceDirectory>& directory) {
    out = Find(name);
    if (out || !directory)
        return;
    out = new ResourceConcreteLocation_Directory(name, directory);
    // The new location starts out not data-only, so meeting itself in the search cannot produce a
    // match.
    if (IsInsideDataOnlyFolder(directory->GetPath()))
        out->SetDataOnly(true);
}

bool ResourceConcreteLocation_Directory::IsInsideDataOnlyFolder(const String& path) {
    ResourceSymbolSet names;
    GetAllNames(names);
    for (const Symbol& name : names) {
        const Ptr<ResourceConcreteLocation> location = Find(name);
        // The cast gives null for other kinds of location, and for a name whose location has gone
        // since the names were gathered; both are skipped.
        const auto* const folder = dynamic_cast<const ResourceConcreteLocation_Directory*>(location.Get());
        // For example, the path "C:/User/Saves/" starts with the data-only folder "C:/User/", so
        // the answer is true.
        if (folder && folder->IsDataOnly() && IsFolderWithin(path, folder->GetDirectory()->GetPath()))
            return true;
    }
    return false;
}

ResourceConcreteLocation_Directory::~ResourceConcreteLocation_Directory() { mpDirectory = nullptr; }

// The directory lists texts, so they pass through a local set and become Symbols; when the listing
// fails, `out` is left as it was.
bool ResourceConcreteLocation_Directory::GetResourceNames(ResourceSymbolSet& out, const String* mask) {
    ResourceNameSet names;
    const bool listed = mpDirectory->ListFiles(names, mask);
    if (listed)
        for (const String& name : names)
            out.insert(Symbol(name));
    return listed;
}

bool ResourceConcreteLocation_Directory::GetResourceNameStrings(ResourceNameSet& out, const String* mask) {
    return mpDirectory->ListFiles(out, mask);
}

const ResourceAddress& ResourceConcreteLocation_Directory::GetAddress() const { return mpDirectory->GetAddress(); }

bool ResourceConcreteLocation_Directory::HasResource(Symbol name) { return mpDirectory->HasFile(name, 0); }

uint32_t ResourceConcreteLocation_Directory::GetResourceState(Symbol name) { return mpDirectory->GetFileState(name); }

bool ResourceConcreteLocation_Directory::SetResourceState(Symbol name, uint32_t state) {
    return mpDirectory->SetFileState(name, state);
}

bool ResourceConcreteLocation_Directory::GetResourceInfo(Symbol name, ConcreteResourceInfo* info) {
    return mpDirectory->GetFileInfo(name, info);
}

void ResourceConcreteLocation_Directory::GetResourceName(String& out, Symbol name) {
    mpDirectory->GetFileName(out, name);
}

void ResourceConcreteLocation_Directory::OpenResource(Ptr<DataStream>& out, Symbol name, uint32_t mode,
                                                      uint32_t creation) {
    mpDirectory->OpenFileStream(out, name, mode, creation);
}

bool ResourceConcreteLocation_Directory::Delete(Symbol name) { return mpDirectory->RemoveFile(name); }

bool ResourceConcreteLocation_Directory::Rename(Symbol name, const String& newName) {
    return mpDirectory->RenameFile(name, newName);
}

void ResourceConcreteLocation_Directory::CreateResource(Ptr<DataStream>& out, const String& name, uint32_t mode) {
    mpDirectory->CreateFileStream(out, name, mode);
}
