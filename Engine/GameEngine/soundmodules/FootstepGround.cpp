#include "GameEngine/soundmodules/FootstepGround.h"

#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/WalkBoxes.h"

namespace FootstepGround {

bool IsTimeMoving(const Node& foot) {
    const Agent* const agent = foot.GetAgent();
    const Scene* const scene = agent ? agent->GetScene() : nullptr;
    return scene && !(scene->GetTimeScale() * FrameTimer::GetFrameTime() < kStillTime);
}

Vector3 LocalPosition(Node& foot, Agent& agent) {
    foot.UpdateGlobalTransform();
    const Transform world = agent.GetWorldTransform();
    return world.mRot.Conjugate().Rotate(foot.GetGlobalTransform().mTrans - world.mTrans);
}

SoundFootsteps::EnumMaterial FindMaterialUnder(Agent& agent) {
    SoundFootsteps::EnumMaterial material;
    const Scene* const scene = agent.GetScene();
    const WalkBoxes* const boxes = scene ? scene->GetFootstepWalkBoxes().Get() : nullptr;
    if (!boxes)
        return material;
    Vector3 floor;
    constexpr bool kSwitchedOffToo = false;
    if (!boxes->ProjectOntoWalkBoxes(agent.GetWorldPosition(), kFloorTolerance, floor, kSwitchedOffToo, kStraightDown))
        return material;
    const int32_t triangle = boxes->FindTriangle(floor);
    if (triangle >= 0)
        material = boxes->mTris[triangle].mFootstepMaterial;
    return material;
}

} // namespace FootstepGround
