#include "GameEngine/chores/SkeletonInstance.h"

#include "GameEngine/chores/AgentObjects.h"
#include "GameEngine/scene/AgentModules.h"

SkeletonInstance::~SkeletonInstance() { ClearBones(); }

SkeletonInstance* SkeletonInstance::Find(const Agent* agent) { return FindAgentObject<SkeletonInstance>(agent); }

SkeletonInstance* SkeletonInstance::GetOrCreate(Agent& agent) { return GetOrCreateAgentObject<SkeletonInstance>(agent); }

void SkeletonInstance::AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    auto* const instance = static_cast<SkeletonInstance*>(
        AgentModules::CreateModuleObject(agent, module, GetMetaClassDescription<SkeletonInstance>()));
    if (instance)
        instance->SetAgent(agent.Get());
}

void SkeletonInstance::SetAgent(Agent* agent) { mpAgent = agent; }

void SkeletonInstance::ClearBones() {
    // Whatever hangs on a bone (an attached agent) keeps its world placement.
    for (auto entry = mEntries.rbegin(); entry != mEntries.rend(); ++entry) {
        Node& node = (*entry)->mNode;
        while (Node* const child = node.GetFirstChild())
            child->Detach(true);
        node.Detach(false);
    }
    mEntries.clear();
}

void SkeletonInstance::SetSkeleton(const Handle<Skeleton>& skeleton) {
    ClearBones();
    mhSkeleton = skeleton;
    const Skeleton* const loaded = mhSkeleton.Get();
    Agent* const agent = mpAgent.Get();
    Node* const agentNode = agent ? agent->GetNode() : nullptr;
    if (!loaded || !agentNode)
        return;
    for (const Skeleton::Bone& bone : loaded->mBones) {
        auto entry = std::make_unique<NodeEntry>();
        const int32_t index = int32_t(mEntries.size());
        // A parent that does not stand before the bone makes it a root bone.
        entry->mParentIndex = bone.mParentIndex < index ? bone.mParentIndex : -1;
        entry->mNode.SetName(bone.mName);
        entry->mNode.SetAgent(agent);
        entry->mNode.SetLocalTransform(bone.mRestTransform);
        Node* const parent = entry->mParentIndex >= 0 ? &mEntries[entry->mParentIndex]->mNode : agentNode;
        entry->mNode.Attach(parent, false);
        mEntries.push_back(std::move(entry));
    }
}

std::vector<Symbol> SkeletonInstance::GetBoneNames() const {
    std::vector<Symbol> names;
    names.reserve(mEntries.size());
    for (const auto& entry : mEntries)
        names.push_back(entry->mNode.GetName());
    return names;
}

int32_t SkeletonInstance::IndexOfBone(Symbol name) const {
    for (size_t i = 0; i < mEntries.size(); ++i) {
        if (mEntries[i]->mNode.GetName() == name)
            return int32_t(i);
    }
    return -1;
}

SkeletonInstance::NodeEntry* SkeletonInstance::FindNodeEntry(Symbol name) const {
    const int32_t index = IndexOfBone(name);
    return index >= 0 ? mEntries[size_t(index)].get() : nullptr;
}
