#pragma once

// What both footstep modules ask of an agent's scene: whether its time runs
// this frame, where a foot is in the agent's own frame, when a foot lands,
// and the floor material under the agent from the scene's footstep walk
// boxes. Main thread only.

#include "GameEngine/audio/SoundFootsteps.h"
#include "GameEngine/core/Vector.h"

class Agent;
class Node;
class SoundReference;
struct SoundPlayParameters;

namespace FootstepGround {

// The scene's time scale times the frame time below this stands still.
constexpr float kStillTime = 1e-6f;
// How far off a floor triangle the agent may stand and still be on it.
constexpr float kFloorTolerance = 0.1f;
// The floor is sought straight down, however far.
constexpr float kStraightDown = -1.0f;

// Whether the foot's agent has a scene whose time moves this frame. False
// for a node of no agent or an agent of no scene: a foot nobody hears
// changes nothing.
bool IsTimeMoving(const Node& foot);
// The foot's agent when its scene's time moves this frame, else null.
Agent* MovingAgentOf(Node* foot);
// The foot's position in its agent's frame (Y is its height over the
// agent), both global transforms brought up to date first.
Vector3 LocalPosition(Node& foot, Agent& agent);
// One frame of a foot's strict height hysteresis: a foot that is down is up
// once its height rises above maxHeight; one that is up is down again once
// it sinks below minHeight. True when it touched down.
bool UpdateFootContact(bool& bDown, float height, float minHeight, float maxHeight);
// The material of the footstep walk-box triangle under the agent, edges
// included, or of the nearest one within kFloorTolerance of him; "Default"
// without walk boxes, off the floor or with no agent scene.
SoundFootsteps::EnumMaterial FindMaterialUnder(Agent& agent);
// Plays the footstep into the agent's scene (none without an agent) through
// the sound system, when there is one; the controller is not kept.
void PlayInAgentScene(const Agent* agent, const SoundReference& sound, SoundPlayParameters parameters);

} // namespace FootstepGround
