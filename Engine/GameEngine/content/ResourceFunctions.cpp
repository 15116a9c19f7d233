// Script functions that load, save, copy, delete, create and enumerate
// resources. Text arguments are checked before any name reaches a location:
// a resource name must be a plain file name, and an address with a folder
// part must name a location the engine already holds.

#include "GameEngine/content/AsyncLoadManager.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/LoadStreamParams.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/resources/Blowfish.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceFileName.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptManager.h"

#include <lua.hpp>

LEGACY_SCRIPT_COLLECTION(Resource)

namespace {

// False, with a report, for an address text that could leave its location:
// a resource name that is no plain file name, or a folder part that no
// location holds. Texts that parse to nothing pass (callers answer them).
bool IsContainedAddress(lua_State* L, const ResourceAddressString& parsed) {
    if (parsed.mType == eResourceAddress_None)
        return true;
    bool contained = IsSafeResourceFileName(parsed.GetResourceName());
    if (contained && parsed.mType != eResourceAddress_Locator && parsed.mType != eResourceAddress_QbCache &&
        parsed.mType != eResourceAddress_Logical)
        contained = ResourceConcreteLocation::FindHolding(ResourceAddress::ConstructFromParsed(parsed)) != nullptr;
    if (!contained)
        ScriptManager::ReportScriptError(L, "the address leaves the resource locations");
    return contained;
}

bool ParseContained(lua_State* L, const String& text, int32_t defaultType, ResourceAddressString& out) {
    out = ResourceAddressString::ConstructFromText(text, defaultType);
    return IsContainedAddress(L, out);
}

// A resource argument: a name or address text, a Symbol or a handle's script
// object. No extension is added.
HandleBase ResourceArgument(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TSTRING) {
        ResourceAddressString parsed;
        if (!ParseContained(L, ScriptManager::ToString(L, index), eResourceAddress_Locator, parsed))
            return HandleBase();
    }
    return ScriptManager::GetHandle(L, index);
}

// The record of a handle with its object loaded, or null.
HandleObjectInfo* LoadedRecord(const HandleBase& handle) {
    HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    return info && info->EnsureIsLoaded() && info->GetObject() ? info : nullptr;
}

int PushLoadedObject(lua_State* L, HandleObjectInfo* info) {
    lua_settop(L, 0);
    if (!info) {
        ScriptManager::Report(L, 0, nullptr, "the resource could not be loaded");
        lua_pushnil(L);
        return 1;
    }
    ScriptManager::PushHandleObject(L, info);
    return 1;
}

template <typename Set>
void PushNameTable(lua_State* L, const Set& names) {
    lua_createtable(L, int(names.size()), 0);
    int index = 1;
    for (const auto& name : names) {
        if constexpr (std::is_same_v<std::decay_t<decltype(name)>, Symbol>)
            ScriptManager::PushSymbol(L, name);
        else
            ScriptManager::PushText(L, name);
        lua_rawseti(L, -2, index++);
    }
}

// The pattern argument of the enumerations.
String PatternArgument(lua_State* L, int index) { return ScriptManager::GetText(L, index); }

// Names of one location, or an empty table after a report for an unknown one.
template <typename Set>
int PushLocationNames(lua_State* L, bool (ResourceLogicalLocation::*list)(Set&, const String*)) {
    const String locationName = ScriptManager::GetText(L, 1);
    const String pattern = PatternArgument(L, 2);
    lua_settop(L, 0);
    Set names;
    const Ptr<ResourceLogicalLocation> location = FindLogicalLocation(Symbol(locationName));
    if (location)
        ((*location).*list)(names, &pattern);
    else
        ScriptManager::ReportScriptError(L, "no resource location \"%s\"", locationName.c_str());
    PushNameTable(L, names);
    return 1;
}

// Names of every location.
template <typename Set>
int PushAllNames(lua_State* L, bool (*list)(Set&, const String*)) {
    const String pattern = PatternArgument(L, 1);
    lua_settop(L, 0);
    Set names;
    list(names, &pattern);
    PushNameTable(L, names);
    return 1;
}

bool ObjectCacheHas(const ResourceAddress& address) {
    ObjectCacheManager* const cache = ObjectCacheManager::Get();
    return cache && cache->HasCachedObject(address);
}

// The bytes of S copied into D, created in its location. The source is
// opened first, so nothing is created when it cannot be read.
bool CopyResourceBytes(const ResourceAddressString& source, const ResourceAddressString& dest) {
    const Ptr<ResourceConcreteLocation> from =
        ResourceConcreteLocation::FindHolding(ResourceAddress::ConstructFromParsed(source));
    const Ptr<ResourceConcreteLocation> to =
        ResourceConcreteLocation::FindHolding(ResourceAddress::ConstructFromParsed(dest));
    if (from && from == to && Symbol(source.GetResourceName()) == Symbol(dest.GetResourceName()))
        return true;
    if (!from || !to || dest.mType == eResourceAddress_QbCache)
        return false;
    Ptr<DataStream> input;
    from->OpenResource(input, Symbol(source.GetResourceName()), kResourceOpenRead, 0);
    if (!input)
        return false;
    Ptr<DataStream> output;
    to->Create(output, dest.GetResourceName(), kResourceOpenWrite);
    return output && input->CopyStream(output, 0, 0, 0) != 0;
}

} // namespace

// ---- Loading and unloading ---------------------------------------------------

LEGACY_SCRIPT_FUNCTION(Resource, Load) { return PushLoadedObject(L, LoadedRecord(ResourceArgument(L, 1))); }

LEGACY_SCRIPT_FUNCTION(Resource, LoadWithEncryptionKey) {
    const HandleBase handle = ResourceArgument(L, 1);
    HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    if (!info)
        return PushLoadedObject(L, nullptr);
    // Without a key, the shared cipher of the engine's own files.
    Ptr<Blowfish> cipher = Blowfish::GetShared();
    if (lua_gettop(L) >= 2 && !lua_isnil(L, 2))
        cipher = new Blowfish(ScriptManager::GetText(L, 2).c_str());
    const Ptr<LoadStreamParams> params = new LoadStreamParams(cipher);
    if (!info->IsLoaded())
        info->Load(params);
    return PushLoadedObject(L, LoadedRecord(handle));
}

LEGACY_SCRIPT_FUNCTION(Resource, _LoadAsync) {
    const HandleBase handle = ResourceArgument(L, 1);
    const float delay = lua_gettop(L) >= 2 ? ScriptManager::GetNumber(L, 2) : 0.0f;
    lua_settop(L, 0);
    AsyncLoadManager* const loader = AsyncLoadManager::Get();
    if (handle.GetHandleObjectInfo() && loader)
        loader->RequestLoad(handle.GetHandleObjectInfo(), AsyncLoadManager::kPreloadPriority, delay,
                            AsyncLoadManager::kNoDueTime, -1);
    return 0;
}

// Nothing is loaded: the answer only says whether the argument names a resource.
static int NamesResource(lua_State* L) { return ScriptManager::ReturnBool(L, !ResourceArgument(L, 1).IsEmpty()); }
LEGACY_SCRIPT_FUNCTION(Resource, PreLoad) { return NamesResource(L); }
LEGACY_SCRIPT_FUNCTION(Resource, PreloadAsync) { return NamesResource(L); }

LEGACY_SCRIPT_FUNCTION(Resource, ResourceIsLoaded) { return ScriptManager::ReturnBool(L, ResourceArgument(L, 1).IsLoaded()); }

LEGACY_SCRIPT_FUNCTION(Resource, Unload) {
    const HandleBase handle = ResourceArgument(L, 1);
    lua_settop(L, 0);
    ObjectCacheManager* const cache = ObjectCacheManager::Get();
    if (!cache || handle.IsEmpty() || !cache->UnloadHandle(handle))
        ScriptManager::Report(L, 0, nullptr, "the resource could not be unloaded");
    return 0;
}

LEGACY_SCRIPT_FUNCTION(Resource, UnloadAll) {
    lua_settop(L, 0);
    if (ObjectCacheManager* const cache = ObjectCacheManager::Get())
        cache->UnloadAll();
    return 0;
}

LEGACY_SCRIPT_FUNCTION(Resource, ResourceSetNonPurgable) {
    HandleObjectInfo* const info = LoadedRecord(ResourceArgument(L, 1));
    const bool keep = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    if (!info)
        ScriptManager::Report(L, 0, nullptr, "the resource has no object");
    else
        info->SetDirty(keep);
    return 0;
}

LEGACY_SCRIPT_FUNCTION(Resource, ResourceAdvancePreloadBatch) {
    const int32_t step = lua_gettop(L) >= 1 ? ScriptManager::GetInt32(L, 1) : 1;
    lua_settop(L, 0);
    AdvancePreloadBatchNumber(step);
    return 0;
}

// ---- Saving, reverting, copying, deleting, creating ---------------------------

LEGACY_SCRIPT_FUNCTION(Resource, Save) {
    const HandleBase handle = ResourceArgument(L, 1);
    if (handle.IsEmpty()) {
        ScriptManager::Report(L, 0, nullptr, "the argument names no resource");
        return ScriptManager::ReturnBool(L, false);
    }
    return ScriptManager::ReturnBool(L, handle.Save());
}

LEGACY_SCRIPT_FUNCTION(Resource, Revert) {
    const HandleBase handle = ResourceArgument(L, 1);
    const String locationText = ScriptManager::GetText(L, 2);
    if (handle.IsEmpty()) {
        ScriptManager::Report(L, 0, nullptr, "the argument names no resource");
        return ScriptManager::ReturnBool(L, false);
    }
    if (locationText.empty())
        return ScriptManager::ReturnBool(L, handle.Revert());
    const ResourceAddress location = ResourceAddress::ConstructFromString(locationText);
    const int32_t type = location.GetType();
    if (type == eResourceAddress_None || type == eResourceAddress_Locator || type == eResourceAddress_QbCache)
        return ScriptManager::ReturnBool(L, false);
    return ScriptManager::ReturnBool(L, ResourceConcreteLocation::FindByAddress(location) && handle.Revert());
}

LEGACY_SCRIPT_FUNCTION(Resource, ResourceCopy) {
    ResourceAddressString source, dest;
    if (!ParseContained(L, ScriptManager::GetText(L, 1), eResourceAddress_Locator, source) ||
        !ParseContained(L, ScriptManager::GetText(L, 2), eResourceAddress_Locator, dest) ||
        source.mType == eResourceAddress_None || dest.mType == eResourceAddress_None)
        return ScriptManager::ReturnBool(L, false);
    MetaClassDescription* const type =
        FindMetaClassDescriptionByExtension(source.GetResourceName().GetExtension().c_str());
    ObjectCacheManager* const cache = ObjectCacheManager::Get();
    if (type && cache) {
        // The object cache copies into concrete folders: a logical destination
        // is named in the folder that holds its location.
        if (dest.mType == eResourceAddress_Logical) {
            const ResourceAddress& root = dest.GetRootParent();
            if (root.GetType() == eResourceAddress_None)
                return ScriptManager::ReturnBool(L, false);
            dest = ResourceAddressString(root.GetType(), dest.GetResourceName(), &root);
        }
        const HandleBase handle = cache->GetHandle(ResourceAddress::ConstructFromParsed(source), type);
        return ScriptManager::ReturnBool(L, !handle.IsEmpty() && cache->CopyResource(handle, dest));
    }
    return ScriptManager::ReturnBool(L, CopyResourceBytes(source, dest));
}

LEGACY_SCRIPT_FUNCTION(Resource, ResourceDelete) {
    HandleBase handle = ResourceArgument(L, 1);
    HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    ObjectCacheManager* const cache = ObjectCacheManager::Get();
    const bool present = info && (info->GetObject() || info->IsLoaded() ||
                                  (!info->HasFlags(eHandleFlag_LoadFailed) && info->Locate()));
    if (!present || !cache) {
        ScriptManager::Report(L, 0, nullptr, "no such resource to delete");
        return ScriptManager::ReturnBool(L, false);
    }
    return ScriptManager::ReturnBool(L, cache->DeleteResource(handle));
}

LEGACY_SCRIPT_FUNCTION(Resource, Create) {
    ResourceAddressString parsed;
    if (!ParseContained(L, ScriptManager::GetText(L, 1), eResourceAddress_QbCache, parsed))
        return ScriptManager::ReturnBool(L, false);
    const ResourceAddress address = ResourceAddress::ConstructFromParsed(parsed);
    ObjectCacheManager* const cache = ObjectCacheManager::Get();
    if (!cache)
        return ScriptManager::ReturnBool(L, false);
    if (cache->HasCachedObject(address)) {
        ScriptManager::ReportScriptError(L, "a resource of that name exists");
        return ScriptManager::ReturnBool(L, false);
    }
    const String& name = parsed.GetResourceName();
    MetaClassDescription* const type =
        parsed.mType == eResourceAddress_None || parsed.mType == eResourceAddress_Locator
            ? nullptr
            : FindMetaClassDescriptionByExtension(name.GetExtension().c_str());
    if (!type) {
        ScriptManager::ReportScriptError(L, "no resource type can be made from that address");
        return ScriptManager::ReturnBool(L, false);
    }
    // Every type, dialogs included, is made through its description here; a
    // dialog's own construction takes over once dialogs register one.
    void* const object = type->New();
    if (!object)
        return ScriptManager::ReturnBool(L, false);
    String nameText = name;
    PerformMetaOperationDefault(object, type, nullptr, eMetaOpSetObjectName, &nameText);

    if (parsed.mType == eResourceAddress_QbCache) {
        const HandleBase handle = cache->AddCachedObject(address, object, type);
        if (HandleObjectInfo* const info = handle.GetHandleObjectInfo())
            info->SetDirty(true);
        return ScriptManager::ReturnBool(L, true);
    }
    const Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::FindHolding(address);
    if (!location) {
        type->Delete(object);
        ScriptManager::Report(L, 0, nullptr, "no location holds the address");
        return ScriptManager::ReturnBool(L, false);
    }
    Ptr<DataStream> stream;
    location->Create(stream, name, kResourceOpenWrite);
    const HandleBase handle = cache->AddCachedObject(address, object, type);
    if (!stream)
        return ScriptManager::ReturnBool(L, false);
    stream = nullptr;   // the save opens its own stream
    return ScriptManager::ReturnBool(L, handle.Save());
}

// ---- Queries and enumeration ---------------------------------------------------

LEGACY_SCRIPT_FUNCTION(Resource, ResourceExists) {
    bool exists = false;
    if (lua_istable(L, 1)) {
        exists = ScriptManager::GetScriptObject(L, 1, true) != nullptr;
    } else if (ScriptManager::IsName(L, 1)) {
        ResourceAddress address;
        if (ScriptManager::IsSymbol(L, 1)) {
            address = ResourceAddress::ConstructFromSymbol(ScriptManager::GetSymbol(L, 1));
        } else {
            ResourceAddressString parsed;
            if (ParseContained(L, ScriptManager::ToString(L, 1), eResourceAddress_Locator, parsed))
                address = ResourceAddress::ConstructFromParsed(parsed);
        }
        if (address.GetType() == eResourceAddress_QbCache) {
            exists = ObjectCacheHas(address);
        } else if (address.GetType() != eResourceAddress_None) {
            const Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::FindHolding(address);
            exists = location && location->HasResource(address.GetResourceName());
        }
    }
    return ScriptManager::ReturnBool(L, exists);
}

LEGACY_SCRIPT_FUNCTION(Resource, ResourceGetName) {
    HandleObjectInfo* const info = LoadedRecord(ResourceArgument(L, 1));
    const Ptr<ResourceConcreteLocation> location = info ? info->GetLocation() : nullptr;
    lua_settop(L, 0);
    if (!location) {
        ScriptManager::Report(L, 0, nullptr, "the resource has no object in a location");
        lua_pushnil(L);
        return 1;
    }
    String name;
    location->GetResourceName(name, info->GetName());
    ScriptManager::PushText(L, name);
    return 1;
}

LEGACY_SCRIPT_FUNCTION(Resource, ResourceAddressGetResourceName) {
    const String text = ScriptManager::ToString(L, 1);
    lua_settop(L, 0);
    const String name = ResourceAddressString::ConstructFromText(text).GetResourceName();
    if (name.empty()) {
        ScriptManager::Report(L, 0, nullptr, "the address names no resource");
        lua_pushnil(L);
        return 1;
    }
    ScriptManager::PushText(L, name);
    return 1;
}

LEGACY_SCRIPT_FUNCTION(Resource, ResourceResolveAddressToConcreteLocationID) {
    const String text = ScriptManager::ToString(L, 1);
    lua_settop(L, 0);
    const Ptr<ResourceConcreteLocation> location =
        ResourceConcreteLocation::FindHolding(ResourceAddress::ConstructFromString(text));
    if (!location) {
        ScriptManager::Report(L, 0, nullptr, "no location holds the address");
        lua_pushnil(L);
        return 1;
    }
    ScriptManager::PushSymbol(L, location->GetName());
    return 1;
}

LEGACY_SCRIPT_FUNCTION(Resource, ResourceGetNames) { return PushAllNames<ResourceNameSet>(L, &GetAllResourceNames); }

LEGACY_SCRIPT_FUNCTION(Resource, ResourceGetSymbols) { return PushAllNames<ResourceSymbolSet>(L, &GetAllResourceSymbols); }

LEGACY_SCRIPT_FUNCTION(Resource, ResourceLocationGetNames) {
    return PushLocationNames<ResourceNameSet>(L, &ResourceLogicalLocation::GetResourceNameStrings);
}

LEGACY_SCRIPT_FUNCTION(Resource, ResourceLocationGetSymbols) {
    return PushLocationNames<ResourceSymbolSet>(L, &ResourceLogicalLocation::GetResourceNames);
}

// ---- Kept for scripts written for other builds; they do nothing here ----------

LEGACY_SCRIPT_FUNCTION(Resource, SaveAsJSON) { return ScriptManager::ReturnBool(L, false); }
LEGACY_SCRIPT_FUNCTION(Resource, ResourceResolveURLToConcrete) { return ScriptManager::ReturnNil(L); }
LEGACY_SCRIPT_FUNCTION(Resource, ResourceGetURL) { return ScriptManager::ReturnNil(L); }
LEGACY_SCRIPT_FUNCTION(Resource, ResourceGetURLAsLocal) {
    ScriptManager::Report(L, 0, nullptr, "%s", "");
    return ScriptManager::ReturnNil(L);
}
LEGACY_SCRIPT_FUNCTION(Resource, ResourceOpenUser) { return lua_gettop(L); }
LEGACY_SCRIPT_FUNCTION(Resource, ResourceSetLoadingCall) { return 0; }
LEGACY_SCRIPT_FUNCTION(Resource, ResourceSaveManifest) { return 0; }
LEGACY_SCRIPT_FUNCTION(Resource, ResourceLoadManifest) { return 0; }
LEGACY_SCRIPT_FUNCTION(Resource, ResourceGetLoadingCall) {
    lua_settop(L, 0);
    lua_pushliteral(L, "");
    return 1;
}
