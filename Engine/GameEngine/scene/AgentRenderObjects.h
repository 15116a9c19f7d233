#pragma once

// The attach steps of the agents' render objects: an agent whose property
// set inherits "module_renderable.prop" (at any depth) gets a
// RenderObject_Mesh in its scene and on its node under the empty name,
// following the agent's keys. The text objects' modules are in TextModules.h.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/handles/HandleBase.h"

class Agent;
class PropertySet;

// An agent whose set inherits "module_light.prop" gets a LightInstance on its
// node, in its scene, following its "Light ..." keys.
void AttachLightModule(const Ptr<Agent>& agent, const Handle<PropertySet>& module);
void AttachMeshRenderObjectModule(const Ptr<Agent>& agent, const Handle<PropertySet>& module);
// An agent whose set inherits "module_movieplayer.prop" gets a MoviePlayer
// on its node, bound to its keys.
void AttachMoviePlayerModule(const Ptr<Agent>& agent, const Handle<PropertySet>& module);

class RenderObject_Text2;
// The agent's text object, or null.
RenderObject_Text2* FindTextRenderObject(const Agent& agent);
// Every agent's text lays its text out again ("Text Leading Fix" changed).
void InvalidateAllTextLayouts();

class RenderObject_Text;
// The agent's older text object (the first on its node under the empty
// name), or null.
RenderObject_Text* FindOlderTextRenderObject(const Agent& agent);
