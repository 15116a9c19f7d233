#include "GameEngine/chores/Skeleton.h"

#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/render/objects/RenderObjectServices.h"
#include "GameEngine/scene/Agent.h"

int32_t Skeleton::Serialize(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* const stream = static_cast<MetaStream*>(userData);
    ConsolePrintf("Skeleton: stored skeletons cannot be %s yet\n", stream->IsReading() ? "read" : "written");
    return eMetaOp_Fail;
}

int32_t Skeleton::GetJointParent(int32_t joint) const {
    if (joint < 0 || joint >= GetBoneCount())
        return -1;
    return mBones[size_t(joint)].mParentIndex;
}

void MetaClassBuilder<Skeleton>::Build(MetaClassDescription& description) {
    static MetaOperationDescription serialize{};
    description.mpExt = Skeleton::kExtension;
    ContainerMeta::Install(description, serialize, eMetaOpSerialize, &Skeleton::Serialize);
}

namespace {

class RenderSkeletons final : public RenderSkeletonService {
public:
    bool GetBoneNames(const Handle<Skeleton>& skeleton, DCArray<Symbol>& outNames) override {
        const Skeleton* const loaded = skeleton.Get();
        if (!loaded)
            return false;
        outNames.Truncate(0);
        for (const Skeleton::Bone& bone : loaded->mBones)
            if (!outNames.PushBack(bone.mName))
                return false;
        return true;
    }

    bool UpdatePose(Agent& agent, bool bRootOnly, bool bForce) override {
        SkeletonInstance* const instance = SkeletonInstance::Find(&agent);
        if (!instance)
            return false;
        instance->UpdatePose(bRootOnly, bForce);
        return true;
    }

    const Matrix4* GetSkinningMatrices(const Agent& agent, uint32_t& outCount) override {
        const SkeletonInstance* const instance = SkeletonInstance::Find(&agent);
        outCount = instance ? instance->GetBoneCount() : 0;
        return outCount ? instance->GetSkinningMatrices() : nullptr;
    }

    Agent* FindSkeletonAgent(Agent* owner, Symbol shared) override {
        if (!shared.IsEmpty()) {
            Agent* const named = Agent::FindAgent(shared).Get();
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
        const SkeletonInstance* const instance = SkeletonInstance::Find(&agent);
        const int32_t index = instance ? instance->IndexOfBone(name) : -1;
        if (index < 0)
            return false;
        Node& node = instance->FindNodeEntry(name)->mNode;
        out.mIndex = index;
        out.mLocal = node.GetLocalTransform();
        out.mGlobal = node.GetGlobalTransform();
        out.mSkinning = instance->GetSkinningMatrices()[index];
        return true;
    }
};

RenderSkeletons gRenderSkeletons;

} // namespace

void InstallRenderSkeletonService() { Service<RenderSkeletonService>::Install(gRenderSkeletons); }

void RemoveRenderSkeletonService() { Service<RenderSkeletonService>::Remove(gRenderSkeletons); }
