// Script functions over resource sets: creation, mappings, enabling, queries,
// and the hand-over of description tables to the resource framer.

#include "GameEngine/content/ResourceFramer.h"
#include "GameEngine/content/ResourcePatchSet.h"
#include "GameEngine/content/ResourceRoots.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptManager.h"

#include <lua.hpp>

#include <cstring>
#include <map>
#include <utility>

LEGACY_SCRIPT_COLLECTION(ResourceSet)

namespace {

// The set named by argument 1 and the flag word's bit; an unknown set is
// reported and answers nothing.
int PushSetFlag(lua_State* L, uint32_t flag) {
    const Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(ScriptManager::GetSymbol(L, 1));
    lua_settop(L, 0);
    if (!set) {
        ScriptManager::ReportScriptError(L, "no resource set of that name");
        return 0;
    }
    lua_pushboolean(L, (set->GetFlags() & flag) != 0);
    return 1;
}

// Every value of a table (keys ignored) as a set of texts; empty for anything else.
void ReadTextSet(lua_State* L, int index, Set<String>& out) {
    out.clear();
    if (!lua_istable(L, index))
        return;
    index = lua_absindex(L, index);
    lua_pushnil(L);
    while (lua_next(L, index)) {
        out.insert(ScriptManager::ToString(L, -1));
        lua_pop(L, 1);
    }
}

using Configuration = ResourceFramer::ResourceLocationConfiguration;

struct TextField {
    const char* mpName;
    String Configuration::*mpField;
};
const TextField kTextFields[] = {
    {"name", &Configuration::name},
    {"setName", &Configuration::setName},
    {"descriptionFilenameOverride", &Configuration::descriptionFilenameOverride},
    {"logicalName", &Configuration::logicalName},
    {"logicalDestination", &Configuration::logicalDestination},
    {"localDir", &Configuration::localDir},
    {"enableMode", &Configuration::enableMode},
    {"version", &Configuration::version},
    {"gameDataName", &Configuration::gameDataName},
    {"gameDataEnableMode", &Configuration::gameDataEnableMode},
};

struct IntegerField {
    const char* mpName;
    int32_t Configuration::*mpField;
};
const IntegerField kIntegerFields[] = {
    {"priority", &Configuration::priority},
    {"descriptionPriority", &Configuration::descriptionPriority},
    {"gameDataPriority", &Configuration::gameDataPriority},
};

struct FlagField {
    const char* mpName;
    bool Configuration::*mpField;
};
const FlagField kFlagFields[] = {
    {"localDirIncludeBase", &Configuration::localDirIncludeBase},
    {"localDirRecurse", &Configuration::localDirRecurse},
};

struct TextSetField {
    const char* mpName;
    Set<String> Configuration::*mpField;
};
const TextSetField kTextSetFields[] = {
    {"localDirIncludeOnly", &Configuration::localDirIncludeOnly},
    {"localDirExclude", &Configuration::localDirExclude},
    {"gameDataArchives", &Configuration::gameDataArchives},
};

// The pair at the top of the stack (key -2, value -1) into the record when
// the key's text is one of the field names, compared byte for byte.
void ReadConfigurationField(lua_State* L, Configuration& record) {
    size_t length = 0;
    // lua_tolstring would turn a number key into text inside lua_next's walk.
    if (lua_type(L, -2) != LUA_TSTRING)
        return;
    const char* const key = lua_tolstring(L, -2, &length);
    const auto is = [&](const char* name) { return std::strlen(name) == length && std::memcmp(name, key, length) == 0; };
    for (const TextField& field : kTextFields)
        if (is(field.mpName))
            record.*field.mpField = ScriptManager::ToString(L, -1);
    for (const IntegerField& field : kIntegerFields)
        if (is(field.mpName))
            record.*field.mpField = ScriptManager::GetInt32(L, -1);
    for (const FlagField& field : kFlagFields)
        if (is(field.mpName))
            record.*field.mpField = lua_toboolean(L, -1) != 0;
    for (const TextSetField& field : kTextSetFields)
        if (is(field.mpName))
            ReadTextSet(L, -1, record.*field.mpField);
}

} // namespace

LEGACY_SCRIPT_FUNCTION(ResourceSet, ResourceSetCreate) {
    const Symbol name = ScriptManager::IsName(L, 1) ? ScriptManager::GetSymbol(L, 1) : Symbol();
    const int32_t priority = ScriptManager::GetInt32(L, 2);
    const bool bDynamic = ScriptManager::GetFlag(L, 3, true);
    const bool bBootable = ScriptManager::GetFlag(L, 4, false);
    const bool bSticky = ScriptManager::GetFlag(L, 5, false);
    lua_settop(L, 0);
    if (name.IsEmpty()) {
        ScriptManager::ReportScriptError(L, "no resource set name");
        return 0;
    }
    if (ResourcePatchSet::Find(name))
        return 0;
    // Listed from construction on; sets live until the engine ends them all.
    ResourcePatchSet* const set = new ResourcePatchSet();
    set->SetName(name);
    set->SetPriority(priority);
    set->GetFlags() = (bDynamic ? ResourcePatchSet::eFlag_Dynamic : 0u) |
                      (bBootable ? ResourcePatchSet::eFlag_Bootable : 0u) |
                      (bSticky ? ResourcePatchSet::eFlag_Sticky : 0u);
    return 0;
}

LEGACY_SCRIPT_FUNCTION(ResourceSet, ResourceSetChangePriority) {
    const Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(ScriptManager::GetSymbol(L, 1));
    const int32_t priority = ScriptManager::GetInt32(L, 2);
    lua_settop(L, 0);
    if (set)
        set->SetPriority(priority);
    return 0;
}

LEGACY_SCRIPT_FUNCTION(ResourceSet, ResourceSetMapLocation) {
    const Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(ScriptManager::GetSymbol(L, 1));
    const Symbol destination = ScriptManager::GetSymbol(L, 2);
    const Symbol source = ScriptManager::GetSymbol(L, 3);
    lua_settop(L, 0);
    if (set)
        set->AddPair(source, destination);
    return 0;
}

LEGACY_SCRIPT_FUNCTION(ResourceSet, ResourceSetExists) {
    const Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(ScriptManager::GetSymbol(L, 1));
    lua_settop(L, 0);
    lua_pushboolean(L, set != nullptr);
    return 1;
}

LEGACY_SCRIPT_FUNCTION(ResourceSet, ResourceSetEnabled) {
    const Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(ScriptManager::GetSymbol(L, 1));
    lua_settop(L, 0);
    if (!set)
        ScriptManager::Report(L, 0, nullptr, "no resource set of that name");
    lua_pushboolean(L, set && set->IsEnabled());
    return 1;
}

LEGACY_SCRIPT_FUNCTION(ResourceSet, ResourceSetIsBootable) { return PushSetFlag(L, ResourcePatchSet::eFlag_Bootable); }
LEGACY_SCRIPT_FUNCTION(ResourceSet, ResourceSetIsDynamic) { return PushSetFlag(L, ResourcePatchSet::eFlag_Dynamic); }
LEGACY_SCRIPT_FUNCTION(ResourceSet, ResourceSetIsSticky) { return PushSetFlag(L, ResourcePatchSet::eFlag_Sticky); }

LEGACY_SCRIPT_FUNCTION(ResourceSet, ResourceSetEnable) {
    const Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(ScriptManager::GetSymbol(L, 1));
    const bool bHasPriority = lua_gettop(L) >= 2 && !lua_isnil(L, 2);
    const int32_t priority = ScriptManager::GetInt32(L, 2);
    lua_settop(L, 0);
    if (!set || set->IsEnabled())
        return 0;
    if (bHasPriority)
        set->SetPriority(priority);
    set->Enable(true, true);
    return 0;
}

LEGACY_SCRIPT_FUNCTION(ResourceSet, ResourceSetDisable) {
    const Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(ScriptManager::GetSymbol(L, 1));
    const bool bOverride = ScriptManager::GetFlag(L, 2, false);
    lua_settop(L, 0);
    if (!set) {
        ScriptManager::ReportScriptError(L, "no resource set of that name");
        lua_pushnil(L);
        return 1;
    }
    lua_pushboolean(L, set->Disable(bOverride, nullptr));
    return 1;
}

LEGACY_SCRIPT_FUNCTION(ResourceSet, ResourceSetResourceExists) {
    const Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(ScriptManager::GetSymbol(L, 1));
    const Symbol name = ScriptManager::GetSymbol(L, 2);
    lua_settop(L, 0);
    if (!set) {
        ScriptManager::ReportScriptError(L, "no resource set of that name");
        lua_pushboolean(L, true);
        return 1;
    }
    ResourceAddress address;
    set->GetResourceAddress(address, name);
    lua_pushboolean(L, address.GetType() != eResourceAddress_None);
    return 1;
}

LEGACY_SCRIPT_FUNCTION(ResourceSet, ResourceSetResourceGetLocationID) {
    const Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(ScriptManager::GetSymbol(L, 1));
    const Symbol name = ScriptManager::GetSymbol(L, 2);
    lua_settop(L, 0);
    Ptr<ResourceConcreteLocation> location;
    if (set)
        set->LocateResource(location, name);
    if (!location) {
        ScriptManager::ReportScriptError(L, set ? "no location of the set holds the resource"
                                                : "no resource set of that name");
        lua_pushnil(L);
        return 1;
    }
    ScriptManager::PushSymbol(L, location->GetName());
    return 1;
}

LEGACY_SCRIPT_FUNCTION(ResourceSet, ResourceSetDefaultLocation) {
    String name = ScriptManager::GetText(L, 1);
    lua_settop(L, 0);
    name.ToForwardSlashes();
    if (Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Find(Symbol(name)))
        SetDefaultLocation(std::move(location));
    return 0;
}

LEGACY_SCRIPT_FUNCTION(ResourceSet, ResourceSetGetAll) {
    const String text = ScriptManager::GetText(L, 1);
    uint32_t required = 0;
    if (ScriptManager::GetFlag(L, 2, false))
        required |= ResourcePatchSet::eFlag_Dynamic;
    if (ScriptManager::GetFlag(L, 3, false))
        required |= ResourcePatchSet::eFlag_Bootable;
    if (ScriptManager::GetFlag(L, 4, false))
        required |= ResourcePatchSet::eFlag_Sticky;
    lua_settop(L, 0);
    std::map<Symbol, Ptr<ResourcePatchSet>> sets;
    if (text.empty())
        ResourcePatchSet::GetAll(sets);
    lua_newtable(L);
    int index = 1;
    for (const auto& [name, set] : sets) {
        if ((set->GetFlags() & required) != required)
            continue;
        ScriptManager::PushSymbol(L, name);
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

LEGACY_SCRIPT_FUNCTION(ResourceSet, RegisterResourceDescriptionWithEngine) {
    Configuration record;
    if (lua_istable(L, 1)) {
        lua_pushnil(L);
        while (lua_next(L, 1)) {
            ReadConfigurationField(L, record);
            lua_pop(L, 1);
        }
    }
    lua_settop(L, 0);
    if (ResourceFramer* const framer = ResourceFramer::Get())
        framer->AddConfiguration(record);
    return 0;
}

LEGACY_SCRIPT_FUNCTION(ResourceSet, ResourceSetResourceGetURL) {
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
}

// Present for scripts of other builds: they give their arguments back.
LEGACY_SCRIPT_FUNCTION(ResourceSet, ResourceInitializeLegacySubproject) { return lua_gettop(L); }
LEGACY_SCRIPT_FUNCTION(ResourceSet, ResourceInitializeSubprojects) { return lua_gettop(L); }
LEGACY_SCRIPT_FUNCTION(ResourceSet, ResourceInitializeWritebackCache) { return lua_gettop(L); }
