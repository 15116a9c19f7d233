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
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptThread.h"

#include <lua.hpp>

LEGACY_SCRIPT_COLLECTION(ResourceLocation)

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
Symbol ModeName(lua_State* L, int index) {
    return ScriptManager::IsName(L, index) ? ScriptManager::GetSymbol(L, index) : Symbol();
}

} // namespace

LEGACY_SCRIPT_FUNCTION(ResourceLocation, ResourceExistsLogicalLocation) {
    const Symbol name = ScriptManager::GetSymbol(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, !name.IsEmpty() && FindLogicalLocation(name) != nullptr);
    return 1;
}

LEGACY_SCRIPT_FUNCTION(ResourceLocation, ResourceCreateLogicalLocation) {
    const String name = ScriptManager::GetText(L, 1);
    lua_settop(L, 0);
    if (name.empty()) {
        ScriptManager::ReportScriptError(L, "no location name");
        return 0;
    }
    const Symbol symbol(name);
    // Listed from construction on; a location is never freed by its count.
    if (!FindLogicalLocation(symbol))
        new ResourceLogicalLocation(symbol);
    return 0;
}

LEGACY_SCRIPT_FUNCTION(ResourceLocation, ResourceCreateConcreteDirectoryLocation) {
    const String name = ScriptManager::GetText(L, 1);
    const String path = ScriptManager::GetText(L, 2);
    lua_settop(L, 0);
    const Symbol symbol(name);
    if (ResourceConcreteLocation::Find(symbol)) {
        lua_pushboolean(L, true);
        return 1;
    }
    Ptr<ResourceConcreteLocation> location;
    if (!name.empty() && !path.empty())
        ResourceConcreteLocation_Directory::Create(location, symbol, path, false);
    lua_pushboolean(L, location != nullptr);
    return 1;
}

LEGACY_SCRIPT_FUNCTION(ResourceLocation, ResourceCreateConcreteArchiveLocation) {
    const int arguments = lua_gettop(L);
    const Symbol name = ScriptManager::GetSymbol(L, 1);
    const String fileName = ScriptManager::GetText(L, 2);
    const Symbol holderName = ScriptManager::GetSymbol(L, 3);
    const bool bMemory = arguments >= 4 && ModeName(L, 4) == Symbol("mem");
    lua_settop(L, 0);
    if (name.IsEmpty()) {
        ScriptManager::ReportScriptError(L, "no location name");
        return 0;
    }
    if (ResourceConcreteLocation::Find(name)) {
        ScriptManager::ReportScriptError(L, "the location exists already");
        return 0;
    }
    const Ptr<ResourceConcreteLocation> holder = ResourceConcreteLocation::Find(holderName);
    if (!holder) {
        ScriptManager::ReportScriptError(L, "no location holds the archive");
        return 0;
    }
    Ptr<DataStream> file;
    holder->OpenResource(file, Symbol(fileName), kResourceOpenRead, 0);
    if (!file) {
        ScriptManager::ReportScriptError(L, "the archive cannot be opened");
        return 0;
    }
    ResourceLocation_QBArchive::Create(name, file,
                                       bMemory ? ResourceLocation_QBArchive::kCacheModeMemory : kResourceCacheModeNone);
    return 0;
}

LEGACY_SCRIPT_FUNCTION(ResourceLocation, ResourceArchiveIsActive) {
    const String path = ScriptManager::GetText(L, 1);
    lua_settop(L, 0);
    const Ptr<ResourceLocation_QBArchive> archive = ResourceLocation_QBArchive::FindByPath(path);
    lua_pushboolean(L, archive && archive->IsActive());
    return 1;
}

LEGACY_SCRIPT_FUNCTION(ResourceLocation, ResourceArchiveSetCacheMode) {
    const String path = ScriptManager::GetText(L, 1);
    const Symbol modeName = ModeName(L, 2);
    lua_settop(L, 0);
    int32_t mode = kResourceCacheModeNone;
    if (modeName == Symbol("mem"))
        mode = ResourceLocation_QBArchive::kCacheModeMemory;
    else if (modeName == Symbol("hddsync"))
        mode = ResourceLocation_QBArchive::kCacheModeDiskSync;
    else if (modeName == Symbol("hddasync"))
        mode = ResourceLocation_QBArchive::kCacheModeDiskAsync;
    else {
        ScriptManager::ReportScriptError(L, "unknown cache mode");
        return 0;
    }
    const Ptr<ResourceLocation_QBArchive> archive = ResourceLocation_QBArchive::FindByPath(path);
    if (!archive) {
        ScriptManager::ReportScriptError(L, "no archive at that path");
        return 0;
    }
    archive->SetCacheMode(mode);
    if (DiskCache* const cache = DiskCache::Get())
        cache->Update();
    return 0;
}

LEGACY_SCRIPT_FUNCTION(ResourceLocation, ResourceArchiveWaitForCaching) {
    const String path = ScriptManager::GetText(L, 1);
    lua_settop(L, 0);
    const Ptr<ResourceLocation_QBArchive> archive = ResourceLocation_QBArchive::FindByPath(path);
    if (!archive)
        return 0;
    if (!ScriptThread::FromLuaState(L)) {
        ScriptManager::ReportScriptError(L, "not called from a script thread");
        return 0;
    }
    ScriptManager::SleepOnHandler(L, new CacheWaitHandler(archive));
    return lua_yieldk(L, 0, 0, nullptr);
}

LEGACY_SCRIPT_FUNCTION(ResourceLocation, ResourceAchiveFind) {
    const String pattern = ScriptManager::GetText(L, 1);
    lua_settop(L, 0);
    ResourceNameSet paths;
    ResourceLocation_QBArchive::CollectPaths(paths, pattern);
    lua_createtable(L, int(paths.size()), 0);
    int index = 1;
    for (const String& path : paths) {
        ScriptManager::PushText(L, path);
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

LEGACY_SCRIPT_FUNCTION(ResourceLocation, ResourceLocationInjectIntoResourceSystem) {
    const String path = ScriptManager::GetText(L, 1);
    lua_settop(L, 0);
    ResourceFramer* const framer = ResourceFramer::Get();
    const Ptr<ResourceDirectory> directory = path.empty() ? nullptr : ResourceDirectory::Get(path, true);
    if (!directory || !framer) {
        lua_pushboolean(L, false);
        return 1;
    }
    framer->AddDirectory(directory);
    framer->AssembleResources();
    lua_settop(L, 0);
    lua_pushboolean(L, true);
    return 1;
}
