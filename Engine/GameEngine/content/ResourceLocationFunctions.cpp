// Script functions that build the resource layout: logical, folder and
// archive locations, archive caching, and directories injected into the
// resource framer.

#include "GameEngine/content/ResourceFramer.h"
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
    explicit CacheWaitHandler(const Ptr<ResourceConcreteLocation>& location) : mpLocation(location) {}
    void Poll() override {
        if (!mpLocation || !mpLocation->IsCaching())
            SetDone();
    }
    void Cancel() override { SetDone(); }

private:
    Ptr<ResourceConcreteLocation> mpLocation;
};

// A cache mode given as a string or a Symbol; empty for anything else.
Symbol ModeName(const ScriptCall& call, int arg) { return call.IsName(arg) ? call.GetSymbol(arg) : Symbol(); }

} // namespace

SCRIPT_FUNCTION(ResourceExistsLogicalLocation) {
    const Symbol name = call.GetSymbol(1);
    return call.ReturnBool(!name.IsEmpty() && FindLogicalLocation(name) != nullptr);
}

SCRIPT_FUNCTION(ResourceCreateLogicalLocation) {
    const String name = call.ToText(1);
    if (name.empty()) {
        call.ArgError(1, "no location name");
        return call.Return();
    }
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
    if (ResourceConcreteLocation::Find(symbol))
        return call.ReturnBool(true);
    Ptr<ResourceConcreteLocation> location;
    if (!name.empty() && !path.empty())
        ResourceConcreteLocation_Directory::Create(location, symbol, path, false);
    return call.ReturnBool(location != nullptr);
}

SCRIPT_FUNCTION(ResourceCreateConcreteArchiveLocation) {
    const Symbol name = call.GetSymbol(1);
    const String fileName = call.ToText(2);
    const Symbol holderName = call.GetSymbol(3);
    const bool bMemory = ModeName(call, 4) == Symbol("mem");
    if (name.IsEmpty()) {
        call.ArgError(1, "no location name");
        return call.Return();
    }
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
    holder->OpenResource(file, Symbol(fileName), kResourceOpenRead, 0);
    if (!file) {
        call.Error("the archive cannot be opened");
        return call.Return();
    }
    ResourceLocation_QBArchive::Create(name, file,
                                       bMemory ? ResourceLocation_QBArchive::kCacheModeMemory : kResourceCacheModeNone);
    return call.Return();
}

SCRIPT_FUNCTION(ResourceArchiveIsActive) {
    const Ptr<ResourceLocation_QBArchive> archive = ResourceLocation_QBArchive::FindByPath(call.ToText(1));
    return call.ReturnBool(archive && archive->IsActive());
}

SCRIPT_FUNCTION(ResourceArchiveSetCacheMode) {
    const String path = call.ToText(1);
    const Symbol modeName = ModeName(call, 2);
    int32_t mode = kResourceCacheModeNone;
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
    const Ptr<ResourceLocation_QBArchive> archive = ResourceLocation_QBArchive::FindByPath(path);
    if (!archive) {
        call.Error("no archive at that path");
        return call.Return();
    }
    archive->SetCacheMode(mode);
    if (DiskCache* const cache = DiskCache::Get())
        cache->Update();
    return call.Return();
}

SCRIPT_FUNCTION(ResourceArchiveWaitForCaching) {
    const Ptr<ResourceLocation_QBArchive> archive = ResourceLocation_QBArchive::FindByPath(call.ToText(1));
    if (!archive)
        return call.Return();
    if (!call.GetRunningThread()) {
        call.Error("not called from a script thread");
        return call.Return();
    }
    call.SleepOn(new CacheWaitHandler(archive));
    call.BeginResults();
    return call.Yield();
}

SCRIPT_FUNCTION(ResourceAchiveFind) {
    ResourceNameSet paths;
    ResourceLocation_QBArchive::CollectPaths(paths, call.ToText(1));
    const std::vector<String> listed(paths.begin(), paths.end());
    return call.ReturnArray(int32_t(listed.size()), [&](int32_t i) { call.PushText(listed[size_t(i)]); });
}

SCRIPT_FUNCTION(ResourceLocationInjectIntoResourceSystem) {
    const String path = call.ToText(1);
    ResourceFramer* const framer = ResourceFramer::Get();
    const Ptr<ResourceDirectory> directory = path.empty() ? nullptr : ResourceDirectory::Get(path, true);
    if (!directory || !framer)
        return call.ReturnBool(false);
    framer->AddDirectory(directory);
    framer->AssembleResources();
    return call.ReturnBool(true);
}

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
