/*
 * Answers the footstep modules' questions about feet and floor from the agent's scene and
 * transforms. A module first asks MovingAgentOf, then measures the foot with LocalPosition and
 * feeds the height to UpdateFootContact; on a landing it takes FindMaterialUnder and plays through
 * PlayInAgentScene. Nothing is stored here: the down flag belongs to the caller.
 */
#include "GameEngine/soundmodules/FootstepGround.h"

#include "GameEngine/audio/SoundPlayParameters.h"
#include "GameEngine/audio/SoundReference.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/WalkBoxes.h"

namespace FootstepGround {

bool IsTimeMoving(const Node& foot) {
    const Agent* const agent = foot.GetAgent();
    const Scene* const scene = agent ? agent->GetScene() : nullptr;
    // A time scale of 0 gives a product of 0, below kStillTime, so a paused scene counts as still.
    return scene && !(scene->GetTimeScale() * FrameTimer::GetFrameTime() < kStillTime);
}

Agent* MovingAgentOf(Node* foot) {
    Agent* const agent = foot ? foot->GetAgent() : nullptr;
    return agent && IsTimeMoving(*foot) ? agent : nullptr;
}

Vector3 LocalPosition(Node& foot, Agent& agent) {
    foot.UpdateGlobalTransform();
    const Transform world = agent.GetWorldTransform();
    // The conjugate undoes the agent's rotation, so Y stays the height along his own up axis even
    // when he is tilted.
    return world.mRot.Conjugate().Rotate(foot.GetGlobalTransform().mTrans - world.mTrans);
}

bool UpdateFootContact(bool& bDown, float height, float minHeight, float maxHeight) {
    if (bDown) {
        if (height > maxHeight)
            bDown = false;
        return false;
    }
    if (!(minHeight > height))
        return false;
    bDown = true;
    return true;
}

SoundFootsteps::EnumMaterial FindMaterialUnder(Agent& agent) {
    SoundFootsteps::EnumMaterial material;
    const Scene* const scene = agent.GetScene();
    const WalkBoxes* const boxes = scene ? scene->GetFootstepWalkBoxes().Get() : nullptr;
    if (!boxes)
        return material;
    // Each triangle counts out to its edges (a radius would shrink them,
    // and a walk along an edge would never be on the floor). Off every
    // triangle, the agent still stands on the nearest within the tolerance.
    constexpr float kWholeTriangles = 0.0f;
    constexpr bool kSwitchedOffToo = false;
    const Vector3 position = agent.GetWorldPosition();
    Vector3 floor;
    if (!boxes->ProjectOntoWalkBoxes(position, kWholeTriangles, floor, kSwitchedOffToo, kStraightDown)) {
        const float dx = floor.x - position.x, dz = floor.z - position.z;
        // Only the horizontal distance counts, compared squared: offsets of 0.06 and 0.06 give
        // 0.0072, within 0.01.
        if (dx * dx + dz * dz > kFloorTolerance * kFloorTolerance)
            return material;
    }
    const int32_t triangle = boxes->FindTriangle(floor);
    if (triangle >= 0)
        material = boxes->mTris[triangle].mFootstepMaterial;
    return material;
}

void PlayInAgentScene(const Agent* agent, const SoundReference& sound, SoundPlayParameters parameters) {
    SoundSystem* const system = SoundSystem::Get();
    if (!system)
        return;
    parameters.mpScene = agent ? agent->GetScene() : nullptr;
    system->Play(sound, parameters);
}

} // namespace FootstepGround
