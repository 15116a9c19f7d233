/*
 * Answers the renderer's skeleton queries from the SkeletonInstance that belongs to an agent, or
 * from a loaded Skeleton when bone names are asked for. The agent queries start by finding that
 * instance, and an agent without one gives false, null or an empty handle. A single object without
 * state of its own serves the calls, and the two functions at the end put it in the service slot
 * and take it out.
 */
#include "GameEngine/chores/RenderSkeletons.h"

#include "GameEngine/animation/values/Skeleton.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/render/objects/RenderObjectServices.h"
#include "GameEngine/scene/Agent.h"

namespace {

class RenderSkeletons final : public RenderSkeletonService {
public:
    bool GetBoneNames(const Handle<Skeleton>& skeleton, DCArray<Symbol>& outNames) override {
        const Skeleton* const loaded = skeleton.Get();
        if (!loaded)
            return false;
        // Emptied once the skeleton is known to be loaded, so a failed lookup leaves the caller's
        // list alone. A failed append returns false with a partial list.
        outNames.Truncate(0);
        for (const Skeleton::Bone& bone : loaded->GetBones())
            if (!outNames.PushBack(bone.mName))
                return false;
        return true;
    }

    bool UpdatePose(Agent& agent, bool bRootOnly, bool bForce) override {
        SkeletonInstance* const instance = SkeletonInstance::Find(&agent);
        if (!instance)
            return false;
        instance->Update(bRootOnly, bForce);
        return true;
    }

    const Matrix4* GetSkinningMatrices(const Agent& agent, uint32_t& outCount) override {
        const SkeletonInstance* const instance = SkeletonInstance::Find(&agent);
        outCount = instance ? instance->GetBoneCount() : 0;
        // An instance without bones gives null as well, so a count of 0 and a null pointer come
        // together.
        return outCount ? instance->GetSkinningMatrices() : nullptr;
    }

    Agent* FindSkeletonAgent(Agent* owner, Symbol shared) override {
        if (!shared.IsEmpty()) {
            Agent* const named = Agent::FindAgent(shared).Get();
            // A named agent without a skeleton instance does not end the search; the owner is
            // tried next.
            if (named && SkeletonInstance::Find(named))
                return named;
        }
        return owner && SkeletonInstance::Find(owner) ? owner : nullptr;
    }

    Handle<Skeleton> GetSkeleton(const Agent& agent) override {
        const SkeletonInstance* const instance = SkeletonInstance::Find(&agent);
        return instance ? instance->GetSkeleton() : Handle<Skeleton>();
    }

    bool FindBone(const Agent& agent, Symbol name, RenderSkeletonBone& out) override {
        SkeletonInstance* const instance = SkeletonInstance::Find(&agent);
        const int32_t index = instance ? instance->IndexOfBone(name) : -1;
        if (index < 0)
            return false;
        Node& node = instance->GetNodeData(uint32_t(index)).mNode;
        out.mIndex = index;
        out.mLocal = node.GetLocalTransform();
        out.mGlobal = node.GetGlobalTransform();
        // No update is run here: the matrix is the one the last pose update stored, while the two
        // transforms are read from the node now.
        out.mSkinning = instance->GetSkinningMatrices()[index];
        return true;
    }
};

RenderSkeletons gRenderSkeletons;

} // namespace

void InstallRenderSkeletonService() { Service<RenderSkeletonService>::Install(gRenderSkeletons); }

void RemoveRenderSkeletonService() { Service<RenderSkeletonService>::Remove(gRenderSkeletons); }
