// The Agent script functions of property sets: the agent's sets as handles,
// and reading, writing, importing and removing the agent's keys.
//
// The agent property set searches its parents (the transient set, the
// runtime set and, through it, the scene's record of the agent and the
// class sets it was made from); a key it lacks is written at the end of its
// redirect chain, the runtime set. The conversions between script values
// and typed values are the script layer's.

#include "GameEngine/containers/Set.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/script/ScriptFunctions.h"

#include <vector>

namespace {

using AgentKeyNames = Set<Symbol, std::less<Symbol>>;

// The names of every key of the set and of its parents.
AgentKeyNames KeyNamesWithParents(PropertySet& set) {
    AgentKeyNames names;
    set.GetKeys(names, true);
    return names;
}

// Stores the source's value of the key, with its type, through the target;
// false, with nothing stored, when the source has no value for it.
bool CopyKeyValue(PropertySet& target, PropertySet& source, Symbol key) {
    PropertySet* owner = nullptr;
    const PropertySet::KeyInfo* const info = source.GetKeyInfo(key, &owner, PropertySet::eLookup_WithParents);
    if (!info || info->mValue.IsEmpty())
        return false;
    return target.SetKeyValue(key, info->mValue.GetValueAddress(), info->mValue.GetType(), true);
}

// AgentRemovePropertyKeyValues and AgentImportPropertyKeyValues: the keys
// that the key set (argument 3 when exactly three are given, else the
// source set) and its parents name and that the source set has.
int ApplySourceKeys(ScriptCall& call, bool bImport) {
    Agent* const agent = call.GetAgent(1);
    const Handle<PropertySet> hSource = call.GetPropertySetHandle(2);
    const Handle<PropertySet> hKeys = call.Count() == 3 ? call.GetPropertySetHandle(3) : hSource;
    PropertySet* const source = hSource.Get();
    PropertySet* const keys = hKeys.Get();
    PropertySet* const props = agent ? agent->GetAgentProperties() : nullptr;
    if (!props || !source || !keys)
        return call.Return();
    if (keys != source && !source->IsMyParent(hKeys, true))
        call.Error("the key set is not the source set or one of its parents");
    const AgentKeyNames names = KeyNamesWithParents(*keys);
    if (props == source) {
        call.Error("the source set is the agent's own set");
        return call.Return();
    }
    for (const Symbol key : names) {
        if (!source->ExistKey(key, true))
            continue;
        if (bImport)
            CopyKeyValue(*props, *source, key);
        else
            props->RemoveKey(key);
    }
    return call.Return();
}

} // namespace

// ---- The sets ----------------------------------------------------------------------------

// AgentGetProperties(agent) -> the agent's own set
SCRIPT_FUNCTION(AgentGetProperties) {
    const Agent* const agent = call.GetAgent(1);
    return agent ? call.ReturnHandle(agent->GetAgentPropertiesHandle()) : call.ReturnNil();
}

// AgentGetRuntimeProperties(agent) -> the set a saved game keeps
SCRIPT_FUNCTION(AgentGetRuntimeProperties) {
    const Agent* const agent = call.GetAgent(1);
    return agent ? call.ReturnHandle(agent->GetRuntimePropertiesHandle()) : call.ReturnNil();
}

// AgentGetSceneProperties(agent) -> the set of the scene's record of the agent
SCRIPT_FUNCTION(AgentGetSceneProperties) {
    Agent* const agent = call.GetAgent(1);
    return agent ? call.ReturnHandle(agent->GetBaseProperties()) : call.ReturnNil();
}

// AgentGetTransientProperties(agent) -> the set the agent embeds
SCRIPT_FUNCTION(AgentGetTransientProperties) {
    Agent* const agent = call.GetAgent(1);
    return agent ? call.ReturnHandle(agent->GetTransientProperties().GetHandle()) : call.ReturnNil();
}

// AgentGetClassProperties(agent) -> one result per set the agent was made
// from, last handle first; nothing when there are none
SCRIPT_FUNCTION(AgentGetClassProperties) {
    Agent* const agent = call.GetAgent(1);
    if (!agent)
        return call.ReturnNil();
    const Set<Handle<PropertySet>> sets = agent->GetClassProperties();
    call.BeginResults();
    if (!call.ReserveResults(int32_t(sets.size())))
        return call.Results();
    for (auto it = sets.rbegin(); it != sets.rend(); ++it)
        call.PushHandle(*it);
    return call.Results();
}

// ---- Keys --------------------------------------------------------------------------------

// AgentGetProperty(agent, key [, report]) -> the value found in the agent's
// set or its parents; nil for an absent key (never reported) and for a key
// without value (reported unless argument 3 is false)
SCRIPT_FUNCTION(AgentGetProperty) {
    Agent* const agent = call.GetAgent(1);
    const Symbol key = call.GetSymbol(2);
    const bool bReport = call.OptBool(3, true);
    PropertySet* const props = agent ? agent->GetAgentProperties() : nullptr;
    if (!props || !props->ExistKey(key, true))
        return call.ReturnNil();
    // Pushed above the arguments, so that a report can name the key by the
    // text it was given.
    call.PushPropertyValue(props, key, bReport);
    return call.ReturnCopy(call.Count());
}

// AgentHasProperty(agent, key) -> whether the agent's set or a parent has it
SCRIPT_FUNCTION(AgentHasProperty) {
    Agent* const agent = call.GetAgent(1);
    const Symbol key = call.GetSymbol(2);
    PropertySet* const props = agent ? agent->GetAgentProperties() : nullptr;
    return call.ReturnBool(props && props->ExistKey(key, true));
}

// AgentSetProperty(agent, key, value): only keys the set or a parent defines
SCRIPT_FUNCTION(AgentSetProperty) {
    Agent* const agent = call.GetAgent(1);
    const Symbol key = call.GetSymbol(2);
    if (PropertySet* const props = agent ? agent->GetAgentProperties() : nullptr)
        call.SetPropertyValue(props, key, 3);
    return call.Return();
}

// AgentSetSceneProperty(agent, key, value): into the scene's record of the agent
SCRIPT_FUNCTION(AgentSetSceneProperty) {
    Agent* const agent = call.GetAgent(1);
    const Symbol key = call.GetSymbol(2);
    const Handle<PropertySet> scene = agent ? agent->GetBaseProperties() : Handle<PropertySet>();
    if (PropertySet* const props = scene.Get())
        call.SetPropertyValue(props, key, 3);
    return call.Return();
}

// AgentIsParentProperty(agent, set) -> whether the set is the agent's own
// set or one of its ancestors
SCRIPT_FUNCTION(AgentIsParentProperty) {
    Agent* const agent = call.GetAgent(1);
    const Handle<PropertySet> set = call.GetPropertySetHandle(2);
    PropertySet* const props = agent ? agent->GetAgentProperties() : nullptr;
    return call.ReturnBool(props && set.Get() && props->IsMyParent(set, true));
}

// AgentRemovePropertyKeyValues(agent, source [, key set]): the agent falls
// back to the inherited values of those keys
SCRIPT_FUNCTION(AgentRemovePropertyKeyValues) { return ApplySourceKeys(call, false); }

// AgentImportPropertyKeyValues(agent, source [, key set]): the source's
// values of those keys are written into the agent's set
SCRIPT_FUNCTION(AgentImportPropertyKeyValues) { return ApplySourceKeys(call, true); }

// AgentImportAgentPropertyKeyValues(agent, source agent [, key set]): the
// source agent's values of the keys the key set (default: the source
// agent's set) names. Keys the source agent lacks are left alone.
SCRIPT_FUNCTION(AgentImportAgentPropertyKeyValues) {
    Agent* const target = call.GetAgent(1);
    Agent* const source = call.GetAgent(2);
    PropertySet* const sourceProps = source ? source->GetAgentProperties() : nullptr;
    const Handle<PropertySet> hKeys = call.Count() == 3 ? call.GetPropertySetHandle(3) : Handle<PropertySet>();
    PropertySet* const keys = call.Count() == 3 ? hKeys.Get() : sourceProps;
    PropertySet* const targetProps = target ? target->GetAgentProperties() : nullptr;
    if (!targetProps || !sourceProps || !keys)
        return call.Return();
    for (const Symbol key : KeyNamesWithParents(*keys))
        CopyKeyValue(*targetProps, *sourceProps, key);
    return call.Return();
}

SCRIPT_COLLECTION(AgentProperty,
    SCRIPT_ENTRY(AgentGetProperties),
    SCRIPT_ENTRY(AgentGetRuntimeProperties),
    SCRIPT_ENTRY(AgentGetSceneProperties),
    SCRIPT_ENTRY(AgentGetTransientProperties),
    SCRIPT_ENTRY(AgentGetClassProperties),
    SCRIPT_ENTRY(AgentGetProperty),
    SCRIPT_ENTRY(AgentHasProperty),
    SCRIPT_ENTRY(AgentSetProperty),
    SCRIPT_ENTRY(AgentSetSceneProperty),
    SCRIPT_ENTRY(AgentIsParentProperty),
    SCRIPT_ENTRY(AgentRemovePropertyKeyValues),
    SCRIPT_ENTRY(AgentImportPropertyKeyValues),
    SCRIPT_ENTRY(AgentImportAgentPropertyKeyValues))
