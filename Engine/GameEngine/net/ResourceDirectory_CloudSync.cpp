/*
 * Presents another directory as a read-only view, filtered by the file table of one cloud
 * location. A name is shown when the inner directory knows it and the table holds it without a
 * pending delete; info and read streams then come from the inner directory. The location is looked
 * up by name on first use and cached, and queries answer empty or false while it can't be found.
 * Calls that would change files are refused.
 */
#include "GameEngine/net/ResourceDirectory_CloudSync.h"

#include "GameEngine/net/NetworkCloudSync.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

String ResourceDirectory_CloudSync::MakePath(const ResourceDirectory& inner, const String& locationName) {
    return inner.GetPath() + locationName + NetworkCloudSync::kManifestExtension + "/";
}

Ptr<ResourceDirectory_CloudSync> ResourceDirectory_CloudSync::Create(const Ptr<ResourceDirectory>& inner,
                                                                     const String& locationName) {
    if (!inner)
        return nullptr;
    const String path = MakePath(*inner, locationName);
    // One view serves each path: a registered one is retargeted instead of duplicated. The cast
    // gives null both when nothing is listed and when the listed directory is of another type, and
    // a new view is made in either case.
    const Ptr<ResourceDirectory> listed =
        FindByAddress(ResourceAddress::ConstructFromStringWithType(path, eResourceAddress_File));
    if (auto* const view = dynamic_cast<ResourceDirectory_CloudSync*>(listed.Get())) {
        view->mpInner = inner;
        view->mLocationName = locationName;
        // Drops the cached location so that the next query resolves it again under the name just
        // set.
        view->mpLocation = nullptr;
        return Ptr<ResourceDirectory_CloudSync>(view);
    }
    Ptr<ResourceDirectory_CloudSync> view(new ResourceDirectory_CloudSync(inner, locationName));
    Register(Ptr<ResourceDirectory>(view));
    return view;
}

ResourceDirectory_CloudSync::ResourceDirectory_CloudSync(const Ptr<ResourceDirectory>& inner,
                                                         const String& locationName)
    : ResourceDirectory(MakePath(*inner, locationName)), mpInner(inner), mLocationName(locationName) {}

ResourceDirectory_CloudSync::~ResourceDirectory_CloudSync() {
    mLocationName.clear();
    mpInner = nullptr;
}

CloudLocation* ResourceDirectory_CloudSync::ResolveLocation() {
    if (mpLocation)
        return mpLocation;
    NetworkCloudSync* const sync = NetworkCloudSync::Get();
    CloudLocation* const location = sync ? sync->FindLocation(mLocationName) : nullptr;
    // Caches only after a successful refresh; after a failed one the location is still returned,
    // and the next call tries the refresh again.
    if (location && sync->RefreshLocalState(*location, true))
        mpLocation = location;
    return location;
}

// Returns the inner directory's spelling of the name, or an empty string when the file is not
// shown.
String ResourceDirectory_CloudSync::FindShownFile(Symbol name) {
    CloudLocation* const location = mpInner ? ResolveLocation() : nullptr;
    if (!location)
        return String();
    String spelled;
    mpInner->GetFileName(spelled, name);
    if (spelled.empty())
        return String();
    for (const auto& [key, file] : location->mFiles)
        if (Symbol(key) == name)
            return file.mPendingAction == eCloudFileAction_Delete ? String() : spelled;
    return String();
}

bool ResourceDirectory_CloudSync::ListFiles(ResourceNameSet& out, const String* mask) {
    CloudLocation* const location = mpInner ? ResolveLocation() : nullptr;
    if (!location)
        return false;
    // Names come from the table, not from mpInner; a null mask accepts every name.
    for (const auto& [key, file] : location->mFiles)
        if (file.mPendingAction != eCloudFileAction_Delete && (!mask || mask->WildcardMatch(file.mFileName)))
            out.insert(file.mFileName);
    return true;
}

// Succeeds with nothing added, as the view is flat.
bool ResourceDirectory_CloudSync::ListSubdirectories(ResourceNameSet&, const String*) { return true; }

bool ResourceDirectory_CloudSync::HasFile(Symbol name, int32_t) { return !FindShownFile(name).empty(); }

uint32_t ResourceDirectory_CloudSync::GetFileState(Symbol name) {
    return HasFile(name, 0) ? kResourceStateReadable : 0;
}

bool ResourceDirectory_CloudSync::SetFileState(Symbol, uint32_t) { return false; }

bool ResourceDirectory_CloudSync::GetFileInfo(Symbol name, ConcreteResourceInfo* info) {
    // HasFile must come first: it is false when mpInner is null, which guards the call after it.
    return HasFile(name, 0) && mpInner->GetFileInfo(name, info);
}

void ResourceDirectory_CloudSync::GetFileName(String& out, Symbol name) { out = FindShownFile(name); }

bool ResourceDirectory_CloudSync::RemoveFile(Symbol) { return false; }

bool ResourceDirectory_CloudSync::RenameFile(Symbol, const String&) { return false; }

void ResourceDirectory_CloudSync::CreateFileStream(Ptr<DataStream>& out, const String&, uint32_t) { out = nullptr; }

void ResourceDirectory_CloudSync::OpenFileStream(Ptr<DataStream>& out, Symbol name, uint32_t mode, uint32_t creation) {
    // Cleared first, so a refused mode, a creation flag or a hidden file leaves the caller with
    // null.
    out = nullptr;
    if (mode == kResourceOpenRead && creation == 0 && HasFile(name, 0))
        mpInner->OpenFileStream(out, name, mode, creation);
}
