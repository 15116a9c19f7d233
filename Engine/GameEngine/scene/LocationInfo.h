#pragma once

// What a LocationInfo names in the live scenes: the node it is attached to
// and its world transform.

#include "GameEngine/animation/values/LocationInfo.h"
#include "GameEngine/core/Ptr.h"

class Node;
class PropertySet;

// The node attached to: the named live agent's root node, or its bone of
// that name; null when not attached or the agent does not live.
Ptr<Node> GetLocationNode(const LocationInfo& location);
// The local transform composed with that node's global transform; the
// local transform itself when there is no node.
Transform GetLocationWorldTransform(const LocationInfo& location);

// The LocationInfo held under the key, searching the set's parents when
// asked, assigned into `out`; false, with `out` untouched, when the key is
// missing or the nearest key holds another type.
bool GetKeyLocationInfo(PropertySet& props, Symbol key, LocationInfo& out, bool bSearchParents);

// The scene side of LocationSceneService.
void InstallLocationSceneService();
void RemoveLocationSceneService();
