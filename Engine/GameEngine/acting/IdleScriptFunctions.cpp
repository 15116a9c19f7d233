// The Idle script functions: the idle slots' defaults in the preferences,
// read as a script object that refers to the stored value and changed in
// place. Each is a global function.

#include "GameEngine/acting/IdleInstance.h"
#include "GameEngine/acting/IdleSlotDefaults.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/services/EnginePreferences.h"

#include <cstdint>

namespace {

// The value a slot-defaults argument refers to: the value itself, or the
// loaded object of a handle to one. Null, silently, for anything else; a
// handle to something else is reported.
IdleSlotDefaults* GetSlotDefaults(ScriptCall& call, int arg) {
    const Ptr<ScriptObject> object = call.IsScriptObject(arg) ? call.GetScriptObject(arg, true) : nullptr;
    MetaClassDescription* const wanted = GetMetaClassDescription<IdleSlotDefaults>();
    if (object && object->GetObject() && object->GetObjectDescription() == wanted)
        return static_cast<IdleSlotDefaults*>(object->GetObject());
    if (!object || !object->GetObject() ||
        object->GetObjectDescription() != GetMetaClassDescription<HandleObjectInfo>())
        return nullptr;
    auto* const info = static_cast<HandleObjectInfo*>(object->GetObject());
    if (info->GetDescription() != wanted) {
        call.ArgError(arg, "the handle's object is not an IdleSlotDefaults");
        return nullptr;
    }
    return static_cast<IdleSlotDefaults*>(info->GetHandleObjectPointer());
}

// The transition a selector word names ("in", "transition", "out", any
// case); null for another word.
IdleTransitionSettings* SelectTransition(IdleSlotDefaults& defaults, const String& selector) {
    if (selector.EqualsNoCase(String("in")))
        return &defaults.mTransitionInDefault;
    if (selector.EqualsNoCase(String("transition")))
        return &defaults.mTransitionDefault;
    if (selector.EqualsNoCase(String("out")))
        return &defaults.mTransitionOutDefault;
    return nullptr;
}

// The transition that the first two arguments name; null when either
// names nothing.
IdleTransitionSettings* GetSelectedTransition(ScriptCall& call) {
    IdleSlotDefaults* const defaults = GetSlotDefaults(call, 1);
    const String selector = call.ToText(2);
    return defaults ? SelectTransition(*defaults, selector) : nullptr;
}

} // namespace

// (key name) -> the slot defaults stored under the key in the preferences
// or the nearest parent holding it; nil when the nearest holds another type.
SCRIPT_FUNCTION(IdleGetSlotDefaults) {
    const Symbol key(call.GetText(1).c_str());
    PropertySet* const preferences = GetPreferences();
    PropertySet* owner = nullptr;
    PropertySet::KeyInfo* const info =
        preferences ? preferences->GetKeyInfo(key, &owner, PropertySet::eLookup_WithParents) : nullptr;
    MetaClassDescription* const type = GetMetaClassDescription<IdleSlotDefaults>();
    if (!info || info->mValue.GetType() != type)
        return call.ReturnNil();
    call.BeginResults();
    const Ptr<ScriptObject> pushed = call.PushValue(info->mValue.GetValueAddress(), type);
    // The holding set stays loaded while the script keeps the value.
    if (pushed)
        pushed->SetOwnerHandle((owner ? owner : preferences)->GetHandle());
    return call.Results();
}

// (slot defaults, priority)
SCRIPT_FUNCTION(IdleSetSlotDefaultsBasePriority) {
    IdleSlotDefaults* const defaults = GetSlotDefaults(call, 1);
    const int32_t priority = call.GetInt32(2);
    if (defaults)
        defaults->mBasePriority = priority;
    return call.Return();
}

// (slot defaults, name)
SCRIPT_FUNCTION(IdleSetSlotDefaultsFriendlyName) {
    IdleSlotDefaults* const defaults = GetSlotDefaults(call, 1);
    const Symbol name(call.GetText(2).c_str());
    if (defaults)
        defaults->mSlotFriendlyName = name;
    return call.Return();
}

// (slot defaults, "in" | "transition" | "out", "ease" | "immediate" |
// "linear"); another style word (or what is no word) changes nothing.
SCRIPT_FUNCTION(IdleSetSlotDefaultsTransitionStyle) {
    IdleTransitionSettings* const settings = GetSelectedTransition(call);
    const String style = call.ToText(3);
    const struct {
        const char* mpWord;
        int32_t mStyle;
    } kStyles[] = {
        {"ease", IdleInstance::kStyleEased},
        {"immediate", IdleInstance::kStyleCut},
        {"linear", IdleInstance::kStyleLinear},
    };
    for (const auto& known : kStyles) {
        if (settings && style.EqualsNoCase(String(known.mpWord)))
            settings->mTransitionStyle = known.mStyle;
    }
    return call.Return();
}

// (slot defaults, "in" | "transition" | "out", seconds); NaN is at once
SCRIPT_FUNCTION(IdleSetSlotDefaultsTransitionTime) {
    IdleTransitionSettings* const settings = GetSelectedTransition(call);
    const float seconds = call.GetSeconds(3);
    if (settings)
        settings->mTransitionTime = seconds;
    return call.Return();
}

SCRIPT_COLLECTION(Idle,
    SCRIPT_ENTRY(IdleGetSlotDefaults),
    SCRIPT_ENTRY(IdleSetSlotDefaultsBasePriority),
    SCRIPT_ENTRY(IdleSetSlotDefaultsFriendlyName),
    SCRIPT_ENTRY(IdleSetSlotDefaultsTransitionStyle),
    SCRIPT_ENTRY(IdleSetSlotDefaultsTransitionTime))
