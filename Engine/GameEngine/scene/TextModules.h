#pragma once

// The text and dialog modules. "module_text.prop" gives an agent the older
// text object (RenderObject_Text), "module_text2.prop" the newer one
// (RenderObject_Text2); "module_dialog.prop" carries keys of the legacy
// dialogs for scripts and attaches nothing. Each attach routine acts only for
// an agent whose property set descends from the module's set, makes the
// object on the agent's scene, binds it to the agent's keys and keeps it
// among the objects of the agent's node under the empty name, once per
// agent. The builders make each module's default set and store it: a stored
// set keeps its values, gains the keys it lacks and has keys of another type
// converted to the default's type. Main thread only.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/handles/HandleBase.h"

class Agent;
class PropertySet;
class ResourceConcreteLocation;

void ModuleText(const Ptr<Agent>& agent, const Handle<PropertySet>& module);
void ModuleText2(const Ptr<Agent>& agent, const Handle<PropertySet>& module);
// The dialog module's keys serve the legacy dialogs and scripts only.
void ModuleDialog(const Ptr<Agent>& agent, const Handle<PropertySet>& module);

// The modules' default keys (36, 42 and 3), added to the set with their
// types and defaults. The two dialog handle keys take their types from the
// dialogs' DialogHandleTypeService; without it they are left out.
void AddModuleTextKeys(PropertySet& set);
void AddModuleText2Keys(PropertySet& set);
void AddModuleDialogKeys(PropertySet& set);

// The default set stored into the location under the module's file name.
void BuildModuleTextProps(const Ptr<ResourceConcreteLocation>& location);
void BuildModuleText2Props(const Ptr<ResourceConcreteLocation>& location);
void BuildModuleDialogProps(const Ptr<ResourceConcreteLocation>& location);
