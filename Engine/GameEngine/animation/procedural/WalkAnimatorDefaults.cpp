/*
 * Fills property sets with the walk animator's default keys and stores them in the project
 * settings' location. The two builders only write keys onto the set they are given; the install
 * function does the storing and the linking. It works from the inherited set towards the one that
 * refers to it: first the look-at module, then the auto-acting look-at set with that module as its
 * parent, then the walk animator's module, whose last key names the auto-acting set.
 */
#include "GameEngine/animation/procedural/WalkAnimatorDefaults.h"

#include "GameEngine/animation/procedural/ProceduralLookAt.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Range.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/services/EnginePreferences.h"

namespace {

// The key is stored with a handle to nothing, so the set still holds the key and its type although
// no resource is chosen. SetEmptyResource does the same for keys that take an animation or a
// chore.
void SetEmptyHandle(PropertySet& set, const char* key) { set.SetKeyValue(Symbol(key), Handle<PropertySet>()); }

void SetEmptyResource(PropertySet& set, const char* key) { set.SetKeyValue(Symbol(key), AnimOrChore()); }

// The auto-acting look-at's window: wide, and no offsets.
Procedural_LookAt::Constraint AutoActWindow() {
    // Both axes are symmetric about zero: 170 to either side spans 340, and 80 up and down spans
    // 160.
    Procedural_LookAt::Constraint window;
    window.mMaxLeftRight = 170.0f;
    window.mMinLeftRight = -170.0f;
    window.mMaxUp = 80.0f;
    window.mMinUp = -80.0f;
    window.mLeftRightFixedOffsset = 0.0f;
    window.mUpDownFixedOffsset = 0.0f;
    return window;
}

} // namespace

void WalkAnimatorDefaults::BuildAutoActLookAtProperties(PropertySet& set) {
    set.SetKeyValue(Symbol("Use Private Node"), false);
    set.SetKeyValue(Symbol("Rotate Host Node"), false);
    set.SetKeyValue(Symbol("Maximum Per Second Angle Increment"), 0.0f);
    DCArray<Procedural_LookAt::Constraint> constraints;
    // AddElement returns null when the array cannot grow. The key is then still set, with an empty
    // array, so the set has its full list of keys either way.
    if (Procedural_LookAt::Constraint* const window = constraints.AddElement())
        *window = AutoActWindow();
    set.SetKeyValue(Symbol("Constraints"), constraints);
}

void WalkAnimatorDefaults::BuildModuleProperties(PropertySet& set) {
    // These keys differ only in name, so one loop gives each of them the same empty value.
    for (const char* key :
         {"Walk Animation - Idle", "Walk Animation - Idle Face", "Walk Animation - Forward", "Walk Animation - Eyes",
          "Talking Idle"})
        SetEmptyResource(set, key);
    set.SetKeyValue(Symbol("Talking"), false);
    set.SetKeyValue(Symbol("Walk Animation - Blend Animations"), true);
    set.SetKeyValue(Symbol("Walk Animation - Fade In Time"), 0.1f);
    set.SetKeyValue(Symbol("Walk Animation - Fade Out Time"), 0.1f);
    set.SetKeyValue(Symbol("Walk Animation - Animation Set"), Set<String>());
    set.SetKeyValue(Symbol("Look-at Target Node Name"), String("LookHere"));
    set.SetKeyValue(Symbol("Look-at Target Node Position"), Vector3(0.0f, 1.5f, 0.0f));
    set.SetKeyValue(Symbol("Look-at Target Node Offset"), Vector3(0.0f, 0.0f, 0.0f));
    set.SetKeyValue(Symbol("Walk Animator - Walk Boxes"), Handle<WalkBoxes>());
    SetEmptyHandle(set, "Shadow Properties");
    set.SetKeyValue(Symbol("Turn Dampen"), 12.5f);
    set.SetKeyValue(Symbol("Look-at Active"), true);
    set.SetKeyValue(Symbol("Look-at Buffer Angle"), 0.0f);
    set.SetKeyValue(Symbol("Look-at Fade Time"), 1.0f);
    // The range is centred on 1 and reaches 0.15 to either side.
    set.SetKeyValue(Symbol("Idle Scale Range"), TRange<float>{0.85f, 1.15f});
    set.SetKeyValue(Symbol("Idle Force Start"), -1.0f);
    SetEmptyHandle(set, "Eye Look-At Properties");
    SetEmptyHandle(set, "Eye Look-At Child Properties");
    set.SetKeyValue(Symbol("Eye Look-At Position"), Vector3(0.0f, 1.5f, 1.5f));
    set.SetKeyValue(Symbol("Use Forward Scale Min Clamp"), false);
    set.SetKeyValue(Symbol("Forward Scale Min Clamp"), 1.0f);
    set.SetKeyValue(Symbol("Walk Speed Scale"), 1.0f);
    set.SetKeyValue(Symbol("Walk Animator - Enabled"), true);
    set.SetKeyValue(Symbol("Walk Animator - Max Walk Speed"), 1000000000.0f);
    set.SetKeyValue(Symbol("Skeleton Body"), String());
    set.SetKeyValue(Symbol("Skeleton Face"), String());
    set.SetKeyValue(Symbol("Idle Agent Remap"), Map<String, String>());
    // The handle is made from the file name alone, so the set need not be loaded here. The install
    // function stores the set under the same constant; if the two names differed, this handle
    // would not find it.
    set.SetKeyValue(Symbol("Walk Animation - Auto Act Lookat"), Handle<PropertySet>(Symbol(kAutoActLookAtFileName)));
}

void InstallWalkAnimatorDefaults(ResourceConcreteLocation& projectSettings) {
    // The look-at module must be there for the auto-acting set to inherit it.
    Procedural_LookAt::CreateModuleProperties(projectSettings);
    // The address is looked up in this location, so the parent handle refers to the module just
    // created here and not merely to a file of that name.
    ResourceAddress lookAtModule;
    projectSettings.GetResourceAddress(lookAtModule, Symbol(Procedural_LookAt::kModuleFileName));
    PropertySet lookAt;
    WalkAnimatorDefaults::BuildAutoActLookAtProperties(lookAt);
    // The parent is added before the set is stored, so the link to the look-at module is part of
    // what is handed over.
    lookAt.AddParent(Handle<PropertySet>(lookAtModule));
    LoadPropertySetFromLocation(projectSettings, String(WalkAnimatorDefaults::kAutoActLookAtFileName), lookAt, 0);
    PropertySet module;
    WalkAnimatorDefaults::BuildModuleProperties(module);
    LoadPropertySetFromLocation(projectSettings, String(WalkAnimatorDefaults::kModuleFileName), module, 0);
}
