// Script functions that build the resource layout: logical, folder and
// archive locations, archive caching, and directories injected into the
// resource framer. Host folders are confined to the game folder and the
// user's folders (ResolveHostFolder); a folder inside the user's supplies
// data only, and so does an archive held by a data-only location.

#include "GameEngine/content/ResourceFramer.h"
#include "GameEngine/content/ResourceRoots.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/DiskCache.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceDirectory.h"
#include "GameEngine/resources/ResourceLocation_QBArchive.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptThread.h"

#include <vector>

namespace {

// Sleeps the calling thread until the archive stops caching.
class CacheWaitHandler final : public ScriptSleepHandler {
public:
    // The location may be null; Poll then ends the sleep at once.
    explicit CacheWaitHandler(const Ptr<ResourceConcreteLocation>& location) : mpLocation(location) {}
    // A sleep on an archive that is not caching ends at the first poll, so callers need not test
    // IsCaching beforehand.
    void Poll() override {
        if (!mpLocation || !mpLocation->IsCaching())
            SetDone();
    }
    // Ends the sleep without asking the location, so the archive may still be caching when a
    // cancelled wait is over.
    void Cancel() override { SetDone(); }

private:
    Ptr<ResourceConcreteLocation> mpLocation;
};

// A cache mode given as a string or a Symbol; empty for anything else.
Symbol ModeName(const ScriptCall& call, int arg) { return call.IsName(arg) ? call.GetSymbol(arg) : Symbol(); }

// The host folder of argument `arg`; a refused one is reported.
HostFolder GetHostFolder(const ScriptCall& call, int arg) {
    // The path is kept as a local because the error message needs its text after ResolveHostFolder
    // has judged it.
    const String path = call.ToText(arg);
    HostFolder folder = ResolveHostFolder(path);
    // Reporting does not stop the call: the refused folder is still returned, and each caller has
    // to test mKind before it uses mPath.
    if (folder.mKind == eHostFolder_Refused)
        call.ArgError(arg, "refused the folder \"%s\": neither in the game folder nor in the user's folders",
                      path.c_str());
    return folder;
}

} // namespace

SCRIPT_FUNCTION(ResourceExistsLogicalLocation) {
    const Symbol name = call.GetSymbol(1);
    // The empty name is ruled out before the lookup, so a missing argument reads as "does not
    // exist" instead of raising an error.
    return call.ReturnBool(!name.IsEmpty() && FindLogicalLocation(name) != nullptr);
}

SCRIPT_FUNCTION(ResourceCreateLogicalLocation) {
    const String name = call.ToText(1);
    if (name.empty()) {
        call.ArgError(1, "no location name");
        return call.Return();
    }
    // Asking for a name that exists is no error and creates nothing. The registry script relies on
    // this: a Dev configuration copies the logicalName of its base, so both descriptions ask for
    // the same location and share it.
    const Symbol symbol(name);
    // Listed from construction on; a location is never freed by its count.
    if (!FindLogicalLocation(symbol))
        new ResourceLogicalLocation(symbol);
    return call.Return();
}

SCRIPT_FUNCTION(ResourceCreateConcreteDirectoryLocation) {
    const String name = call.ToText(1);
    const String path = call.ToText(2);
    const Symbol symbol(name);
    // The name decides alone: when it is taken the answer is true, the path is not looked at, and
    // the existing location keeps the folder it was made with.
    if (ResourceConcreteLocation::Find(symbol))
        return call.ReturnBool(true);
    if (name.empty() || path.empty())
        return call.ReturnBool(false);
    const HostFolder folder = GetHostFolder(call, 2);
    // GetHostFolder has already reported the refusal, so only the result is left to give.
    if (folder.mKind == eHostFolder_Refused)
        return call.ReturnBool(false);
    // A folder inside the user's is made data-only with its location.
    Ptr<ResourceConcreteLocation> location;
    // Create hands its result back through `location`; if that stays null, the script gets false.
    ResourceConcreteLocation_Directory::Create(location, symbol, folder.mPath, false);
    return call.ReturnBool(location != nullptr);
}

SCRIPT_FUNCTION(ResourceCreateConcreteArchiveLocation) {
    const Symbol name = call.GetSymbol(1);
    const String fileName = call.ToText(2);
    const Symbol holderName = call.GetSymbol(3);
    // Only "mem" has an effect here. Any other mode, such as the "hddsync" that the registry
    // script passes for a file name containing "_sync", creates the archive with no caching; the
    // disk modes are chosen through ResourceArchiveSetCacheMode.
    const bool bMemory = ModeName(call, 4) == Symbol("mem");
    if (name.IsEmpty()) {
        call.ArgError(1, "no location name");
        return call.Return();
    }
    // Unlike the directory function, a name already in use is an error here, and the existing
    // location is left as it is.
    if (ResourceConcreteLocation::Find(name)) {
        call.Error("the location exists already");
        return call.Return();
    }
    const Ptr<ResourceConcreteLocation> holder = ResourceConcreteLocation::Find(holderName);
    if (!holder) {
        call.Error("no location holds the archive");
        return call.Return();
    }
    Ptr<DataStream> file;
    // The file is opened through the holding location, not by a host path, so the holder has to be
    // created before its archives.
    holder->OpenResource(file, Symbol(fileName), kResourceOpenRead, 0);
    if (!file) {
        call.Error("the archive cannot be opened");
        return call.Return();
    }
    const Ptr<ResourceConcreteLocation> archive = ResourceLocation_QBArchive::Create(
        name, file, bMemory ? ResourceLocation_QBArchive::kCacheModeMemory : kResourceCacheModeNone);
    // The data-only state passes from holder to archive and can be taken over only once the
    // archive exists. Without this step an archive found in a data-only folder would not carry
    // that restriction itself.
    if (archive)
        archive->TakeDataOnlyFrom(*holder);
    return call.Return();
}

SCRIPT_FUNCTION(ResourceArchiveIsActive) {
    const Ptr<ResourceLocation_QBArchive> archive = ResourceLocation_QBArchive::FindArchiveLocation(call.ToText(1));
    // An unknown path and an inactive archive both give false; a script cannot tell them apart
    // from this result.
    return call.ReturnBool(archive && archive->IsActive());
}

SCRIPT_FUNCTION(ResourceArchiveSetCacheMode) {
    const String path = call.ToText(1);
    const Symbol modeName = ModeName(call, 2);
    int32_t mode = kResourceCacheModeNone;
    // Three names are accepted. Anything else, including "none", "hdd" and an argument that is not
    // a name (ModeName makes that an empty symbol), ends in the error before the archive is looked
    // up, so a bad mode never changes an archive.
    if (modeName == Symbol("mem"))
        mode = ResourceLocation_QBArchive::kCacheModeMemory;
    else if (modeName == Symbol("hddsync"))
        mode = ResourceLocation_QBArchive::kCacheModeDiskSync;
    else if (modeName == Symbol("hddasync"))
        mode = ResourceLocation_QBArchive::kCacheModeDiskAsync;
    else {
        call.ArgError(2, "unknown cache mode");
        return call.Return();
    }
    const Ptr<ResourceLocation_QBArchive> archive = ResourceLocation_QBArchive::FindArchiveLocation(path);
    if (!archive) {
        call.Error("no archive at that path");
        return call.Return();
    }
    archive->SetCacheMode(mode);
    // The disk cache is updated after the mode is stored, so that the update runs with the new
    // mode in place. There may be no cache, hence the test.
    if (DiskCache* const cache = DiskCache::Get())
        cache->Update();
    return call.Return();
}

SCRIPT_FUNCTION(ResourceArchiveWaitForCaching) {
    const Ptr<ResourceLocation_QBArchive> archive = ResourceLocation_QBArchive::FindArchiveLocation(call.ToText(1));
    // A missing archive has nothing to wait for: the script goes on without sleeping and without
    // an error.
    if (!archive)
        return call.Return();
    // Only a script thread can be put to sleep, so a call from elsewhere is refused before a
    // handler is created.
    if (!call.GetRunningThread()) {
        call.Error("not called from a script thread");
        return call.Return();
    }
    // The order matters: the sleep is registered first, then an empty result list is opened, and
    // Yield comes last because it gives up control.
    call.SleepOn(new CacheWaitHandler(archive));
    call.BeginResults();
    return call.Yield();
}

SCRIPT_FUNCTION(ResourceAchiveFind) {
    ResourceNameSet paths;
    ResourceLocation_QBArchive::FindArchiveLocationNames(paths, call.ToText(1));
    // ReturnArray asks for its elements by index, so the names are copied from the set into a
    // vector first.
    const std::vector<String> listed(paths.begin(), paths.end());
    return call.ReturnArray(int32_t(listed.size()), [&](int32_t i) { call.PushText(listed[size_t(i)]); });
}

// The folder is made when missing (inside the allowed folders only); its
// descriptions run only when it is the game's own.
SCRIPT_FUNCTION(ResourceLocationInjectIntoResourceSystem) {
    // An empty path is answered with false before GetHostFolder could report it as a refused
    // folder.
    if (call.ToText(1).empty())
        return call.ReturnBool(false);
    const HostFolder folder = GetHostFolder(call, 1);
    ResourceFramer* const framer = ResourceFramer::Get();
    // The refusal is tested before ResourceDirectory::Get, which would otherwise create the folder
    // when it is missing.
    const Ptr<ResourceDirectory> directory =
        folder.mKind == eHostFolder_Refused ? nullptr : ResourceDirectory::Get(folder.mPath, true);
    // The framer is tested only after the directory was fetched, so the folder may have been
    // created even though the result is false.
    if (!directory || !framer)
        return call.ReturnBool(false);
    // The directory has to be added before the assembly runs, or that run would not take it in.
    framer->AddDirectory(directory);
    framer->AssembleResources();
    return call.ReturnBool(true);
}

// The registry script calls the create functions for logical, directory and archive locations by
// these names, so renaming one means changing the script text too.
SCRIPT_COLLECTION(ResourceLocation,
    SCRIPT_ENTRY(ResourceExistsLogicalLocation),
    SCRIPT_ENTRY(ResourceCreateLogicalLocation),
    SCRIPT_ENTRY(ResourceCreateConcreteDirectoryLocation),
    SCRIPT_ENTRY(ResourceCreateConcreteArchiveLocation),
    SCRIPT_ENTRY(ResourceArchiveIsActive),
    SCRIPT_ENTRY(ResourceArchiveSetCacheMode),
    SCRIPT_ENTRY(ResourceArchiveWaitForCaching),
    SCRIPT_ENTRY(ResourceAchiveFind),
    SCRIPT_ENTRY(ResourceLocationInjectIntoResourceSystem))
