/*
 * Rules reach their property set through one shared handle, and the static methods here either
 * repoint that handle or edit the parents and keys of the set it names. Initialize has to run
 * first, because SetParent and Clear work on whatever set the handle names at the time. After
 * SetAgent, that is the agent's own set.
 */
#include "GameEngine/scene/GameLogic.h"

#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/properties/SettingKeys.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/RuntimeProperties.h"

Handle<PropertySet>* GetGameLogicPropertiesHandle() {
    // Made on first use and kept: rules copy it at any time.
    static Handle<PropertySet>* const handle = new Handle<PropertySet>();
    return handle;
}

void GameLogic::Initialize() {
    *GetGameLogicPropertiesHandle() = GetOrCreatePropertySet(Symbol(kRuntimeSetName));
    const String name = GetDefaultPropertiesName();
    Handle<PropertySet> parent;
    parent.SetObject(ResourceAddress::ConstructFromString(name));
    SetParent(parent);
}

void GameLogic::Shutdown() { GetGameLogicPropertiesHandle()->Clear(); }

String GameLogic::GetDefaultPropertiesName() {
    PropertySet* const preferences = GetPreferences();
    if (!preferences)
        return String();
    SettingKeys::AddMissingDefaultGameLogicProperties(*preferences);
    String name;
    preferences->GetKeyValue<String>(SettingKeys::kDefaultGameLogicProperties, name, 1);
    return name;
}

void GameLogic::SetParent(const Handle<PropertySet>& parent) {
    PropertySet* const set = GetGameLogicPropertiesHandle()->Get();
    if (set && !parent.IsEmpty() && set->IsMyParent(parent, true))
        return;
    // Clearing comes before the load is tried, so a parent that is empty or fails to load still
    // leaves the set without parents or keys.
    Clear();
    if (set && parent.EnsureLoaded())
        set->AddParent(parent, PropertySet::eAddParent_CheckDuplicateChild);
}

void GameLogic::Clear() {
    PropertySet* const set = GetGameLogicPropertiesHandle()->Get();
    if (!set)
        return;
    set->ClearParents(0);
    set->ClearKeys(true);
}

void GameLogic::SetAgent(const Ptr<Agent>& agent) {
    // A null agent leaves the handle as it was.
    if (agent)
        *GetGameLogicPropertiesHandle() = agent->GetAgentPropertiesHandle();
}
