#pragma once

// The walk animator's module defaults: every key of "module_walk_animator.prop"
// at its default value, with the look-at set its auto-acting dialogs use
// ("Walk Animation - Auto Act Lookat"), which inherits the procedural
// look-at's module. Built here, where the look-at's constraints are known.
// Main thread.

class PropertySet;
class ResourceConcreteLocation;

namespace WalkAnimatorDefaults {

constexpr const char* kModuleFileName = "module_walk_animator.prop";
// The auto-acting look-at set, a resource of its own beside the module so
// that the module's handle to it is found again once stored.
constexpr const char* kAutoActLookAtFileName = "module_walk_animator_auto_act_lookat.prop";

// The module's keys, in order, onto the set.
void BuildModuleProperties(PropertySet& set);
// The auto-acting look-at set's keys onto the set (its parent is not added).
void BuildAutoActLookAtProperties(PropertySet& set);

} // namespace WalkAnimatorDefaults

// Publishes both sets, and the look-at's module they inherit, in the
// project settings' location: each written when missing, a stored one given
// the keys it lacks.
void InstallWalkAnimatorDefaults(ResourceConcreteLocation& projectSettings);
