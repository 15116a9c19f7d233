// The Style script functions: the module-wide behaviour of style idle
// slots, the translations between actors, agents and models through the
// project's agent map, and an idle stored for a mood. Each is a global
// function. A name that is neither text nor a number reads as the empty
// name, without a report.

#include "GameEngine/acting/ActorAgentService.h"
#include "GameEngine/acting/ActingPaletteClass.h"
#include "GameEngine/acting/ActingPaletteGroup.h"
#include "GameEngine/acting/AgentMap.h"
#include "GameEngine/acting/Style.h"
#include "GameEngine/acting/StyleGuide.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/meta/SymbolTexts.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/script/ScriptFunctions.h"

#include <cstdint>
#include <vector>

namespace {

int ReturnNames(ScriptCall& call, const std::vector<String>& names) {
    call.BeginResults();
    call.PushNewTable(int32_t(names.size()), 0);
    for (size_t i = 0; i < names.size(); ++i) {
        call.PushText(names[i]);
        call.SetItem(int32_t(i + 1));
    }
    return call.Results();
}

// The names that `collect` lists for the first argument; nothing without a map.
using CollectNames = void (AgentMap::*)(const String&, std::vector<String>&) const;
int ReturnCollected(ScriptCall& call, CollectNames collect) {
    const String name = call.ToText(1);
    const Handle<AgentMap> held = AgentMap::GetProjectAgentMap();
    const AgentMap* const map = held.Get();
    if (!map)
        return call.Return();
    std::vector<String> names;
    (map->*collect)(name, names);
    return ReturnNames(call, names);
}

} // namespace

// (actor) -> the agent that plays it; "" when none. The dialogs' translation
// when they installed it, else the project's agent map alone.
SCRIPT_FUNCTION(ActorToAgent) {
    return call.ReturnText(TranslateActorToAgent(call.ToText(1)));
}

// (agent) -> the actor it plays; "" when none or without a map.
SCRIPT_FUNCTION(AgentToActor) {
    const String agent = call.ToText(1);
    const Handle<AgentMap> held = AgentMap::GetProjectAgentMap();
    const AgentMap* const map = held.Get();
    return call.ReturnText(map ? map->AgentToActor(agent) : String());
}

// (agent) -> {models}; nothing without a map.
SCRIPT_FUNCTION(AgentToModels) { return ReturnCollected(call, &AgentMap::CollectModels); }

// (model) -> {agents using it, in key order}; nothing without a map.
SCRIPT_FUNCTION(ModelToAgents) { return ReturnCollected(call, &AgentMap::CollectAgentsOfModel); }

// () -> {every agent, sorted byte-wise}; nothing without a map.
SCRIPT_FUNCTION(GetAgents) {
    const Handle<AgentMap> held = AgentMap::GetProjectAgentMap();
    const AgentMap* const map = held.Get();
    if (!map)
        return call.Return();
    AgentMap::NameSet names;
    map->CollectAgentNames(names);
    return ReturnNames(call, std::vector<String>(names.begin(), names.end()));
}

// () -> nothing: every style idle slot becomes persistent.
SCRIPT_FUNCTION(StyleIdleUsePersistentBehavior) {
    Style::SetPersistentBehavior(true, -1);
    return call.Return();
}

// (slot, persistent) -> nothing: slot 0 or less sets every slot, 1 to 5 that
// slot, anything above nothing; a slot that is no number is 0.
SCRIPT_FUNCTION(StyleIdleSetPersistentBehavior) {
    const int32_t slot = call.ToInt32(1);
    const bool bPersistent = call.ToBool(2);
    Style::SetPersistentBehavior(bPersistent, slot <= 0 ? -1 : slot - 1);
    return call.Return();
}

// (manual) -> nothing: manual control leaves "Style Idles On" to scripts;
// turning it on also makes every slot persistent.
SCRIPT_FUNCTION(StyleIdleSetManualControl) {
    Style::SetManualControl(call.ToBool(1));
    return call.Return();
}

namespace {

// The idle of a mood's palette group in the style guide, in memory only.
bool SetPaletteGroupIdle(ScriptCall& call, const String& mood, const String& group, const AnimOrChore& idle) {
    const Handle<StyleGuide> guide = call.GetHandleOf<StyleGuide>(1);
    const StyleGuide* const loaded = guide.Get();
    if (!loaded)
        return false;
    const ActingPaletteClass* const paletteClass = loaded->FindPaletteClass(mood);
    if (!paletteClass)
        return false;
    ActingPaletteGroup* const target =
        group.empty() ? paletteClass->GetDefaultPaletteGroup() : paletteClass->FindPaletteGroupByName(group);
    if (!target || !idle.EnsureLoaded())
        return false;
    target->mIdle = idle;
    return true;
}

// The mood's idle in the actor's style idle set ("<actor>-IDLES.prop"), in
// memory only; the mood's other keys stay.
void SetMoodSetIdle(const String& actor, const String& mood, const AnimOrChore& idle) {
    String name = actor.GetBaseName() + String("-IDLES");
    name.SetExtension("prop");
    const Handle<PropertySet> held(ResourceAddress::ConstructFromString(name));
    PropertySet* const set = held.Get();
    if (!set)
        return;
    PropertySet moodSet;
    if (const PropertySet* const found = set->FindKeyValueAs<PropertySet>(Symbol(mood), 1))
        moodSet = *found;
    moodSet.SetKeyValue<AnimOrChore>(Symbol("Style Idle- Mood Idle"), idle, true);
    set->SetKeyValue<PropertySet>(Symbol(mood), moodSet, true);
}

} // namespace

// (style guide or actor, mood, group, idle) -> whether the palette group's
// idle was set. With mood sets the idle goes into the actor's style idle
// set (the group is not used) and the answer is always false.
SCRIPT_FUNCTION(StyleGuideSetMoodGroupIdle) {
    const String mood = call.ToText(2);
    const String group = call.ToText(3);
    const HandleBase idleHandle = call.GetHandle(4);
    AnimOrChore idle;
    // The handle's own record: its address may name a place no lookup finds again.
    const MetaClassDescription* const type = idleHandle.GetTypeDescription();
    if (type == GetMetaClassDescription<Chore>()) {
        Handle<Chore> chore;
        chore.Assign(idleHandle);
        idle.SetChore(chore);
    } else if (type == GetMetaClassDescription<Animation>()) {
        Handle<Animation> animation;
        animation.Assign(idleHandle);
        idle.SetAnim(animation);
    }
    if (!Style::UsesMoodSets())
        return call.ReturnBool(SetPaletteGroupIdle(call, mood, group, idle));
    String actor = call.ToText(1);
    if (actor.empty()) {
        const HandleBase named = call.GetHandle(1);
        if (!named.IsEmpty())
            actor = SymbolTexts::Describe(named.GetObjectResourceAddress().GetResourceName());
    }
    SetMoodSetIdle(actor, mood, idle);
    return call.ReturnBool(false);
}

SCRIPT_COLLECTION(Style,
    SCRIPT_ENTRY(StyleIdleUsePersistentBehavior),
    SCRIPT_ENTRY(StyleIdleSetPersistentBehavior),
    SCRIPT_ENTRY(StyleIdleSetManualControl),
    SCRIPT_ENTRY(StyleGuideSetMoodGroupIdle),
    SCRIPT_ENTRY(ActorToAgent),
    SCRIPT_ENTRY(AgentToActor),
    SCRIPT_ENTRY(AgentToModels),
    SCRIPT_ENTRY(ModelToAgents),
    SCRIPT_ENTRY(GetAgents))
