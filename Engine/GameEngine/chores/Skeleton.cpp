/*
 * Converts a skeleton between its stored form, the mEntries list, and its working form, mBones.
 * Writing rebuilds the entries from the bones first; reading rebuilds the bones from the entries
 * afterwards and fails when a parent does not stand before its child. The builders at the middle
 * describe both forms' stored fields to the meta system. The rest answers the renderer's questions
 * about bone names, poses and skinning matrices through the SkeletonInstance of an agent.
 */
#include "GameEngine/chores/Skeleton.h"

#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/render/objects/RenderObjectServices.h"
#include "GameEngine/scene/Agent.h"

#include <cstdio>
#include <iterator>

int32_t Skeleton::Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                            void* userData) {
    auto* const skeleton = static_cast<Skeleton*>(object);
    auto* const stream = static_cast<MetaStream*>(userData);
    if (!skeleton || !stream)
        return eMetaOp_Fail;
    // The bones are the working copy, so the entries have to be refreshed before the member walk
    // writes them.
    if (stream->IsWriting())
        skeleton->BuildEntriesFromBones();
    const int32_t result = MetaOperation_Serialize(
        object, description ? description : GetMetaClassDescription<Skeleton>(), member, userData);
    if (result != eMetaOp_Succeed || !stream->IsReading())
        return result;
    // Reached after a successful read. The bones are derived here, and a bad hierarchy marks the
    // stream as failed as well as the result, so both ways of checking see it.
    String why;
    if (!skeleton->BuildBonesFromEntries(&why)) {
        ConsolePrintf("Skeleton: %s\n", why.c_str());
        stream->SetError();
        return eMetaOp_Fail;
    }
    return eMetaOp_Succeed;
}

// Enforces the order that the rest of the code relies on: a parent index is -1 or lower than the
// joint's own. Joint 2 may name -1, 0 or 1, while 2 or 5 is refused. On refusal the bones are left
// empty and `why`, which may be null, gets the reason.
bool Skeleton::BuildBonesFromEntries(String* why) {
    mBones.clear();
    for (int32_t i = 0; i < mEntries.GetSize(); ++i) {
        const Entry& entry = mEntries[i];
        if (entry.mParentIndex < -1 || entry.mParentIndex >= i) {
            if (why) {
                // Two 32-bit numbers of at most 11 characters and 52 characters of fixed text make
                // 74, so the message fits with its terminator.
                char text[96];
                std::snprintf(text, sizeof(text), "joint %d names parent %d, which does not stand before it", i,
                              entry.mParentIndex);
                *why = String(text);
            }
            mBones.clear();
            return false;
        }
        // This constructor leaves mUniformScale at its default of 1, so a bone made from an entry
        // starts unscaled.
        mBones.emplace_back(entry.mJointName, entry.mParentIndex, Transform(entry.mLocalQuat, entry.mLocalPos));
    }
    return true;
}

void Skeleton::BuildEntriesFromBones() {
    mEntries.Truncate(0);
    for (const Bone& bone : mBones) {
        // Taken before the entry is added, so it is the index the new entry gets.
        const int32_t index = mEntries.GetSize();
        Entry* const entry = mEntries.AddElement();
        if (!entry)
            return;
        entry->mJointName = bone.mName;
        entry->mParentIndex = bone.mParentIndex;
        entry->mLocalPos = bone.mRestTransform.mTrans;
        entry->mLocalQuat = bone.mRestTransform.mRot;
        // Right as it stands for a root bone; a bone with a parent gets the accumulated placement
        // below.
        entry->mRestXform = bone.mRestTransform;
        if (bone.mParentIndex >= 0 && bone.mParentIndex < index) {
            // Taken after AddElement, since growing the list could move its elements. The parent's
            // mRestXform is already final because it stands earlier: with no rotation, a parent at
            // height 1 and a child 2 above it give the child 3.
            const Entry& parent = mEntries[bone.mParentIndex];
            entry->mParentName = parent.mJointName;
            entry->mRestXform = parent.mRestXform * bone.mRestTransform;
        }
    }
}

int32_t Skeleton::GetJointParent(int32_t joint) const {
    // An index out of range reads like a root joint, so a walk up the parents ends on it instead
    // of reading outside the bones.
    if (joint < 0 || joint >= GetBoneCount())
        return -1;
    return mBones[size_t(joint)].mParentIndex;
}

void MetaClassBuilder<Skeleton>::Build(MetaClassDescription& description) {
    static MetaOperationDescription serialize{};
    description.mpExt = Skeleton::kExtension;
    // A real object to measure member offsets on; it is not needed once the layout table is
    // filled.
    const Skeleton probe;
    const ContainerMeta::MemberLayout layout[] = {
        {"mEntries", ContainerMeta::OffsetWithin(&probe, &probe.mEntries), 0,
         GetMetaClassDescription<DCArray<Skeleton::Entry>>()},
    };
    static MetaMemberDescription members[std::size(layout)];
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    ContainerMeta::Install(description, serialize, eMetaOpSerialize, &Skeleton::Serialize);
}

void MetaClassBuilder<Skeleton::Entry>::Build(MetaClassDescription& description) {
    const Skeleton::Entry probe;
    // Gives a member's offset inside the probe, so the table below follows the struct when its
    // fields move.
    auto at = [&probe](const void* member) { return ContainerMeta::OffsetWithin(&probe, member); };
    MetaClassDescription* const symbol = GetMetaClassDescription<Symbol>();
    MetaClassDescription* const i32 = GetMetaClassDescription<int32_t>();
    MetaClassDescription* const vector3 = GetMetaClassDescription<Vector3>();
    const ContainerMeta::MemberLayout layout[] = {
        {"mJointName", at(&probe.mJointName), 0, symbol},
        {"mParentName", at(&probe.mParentName), 0, symbol},
        {"mParentIndex", at(&probe.mParentIndex), 0, i32},
        {"mMirrorBoneName", at(&probe.mMirrorBoneName), 0, symbol},
        {"mMirrorBoneIndex", at(&probe.mMirrorBoneIndex), 0, i32},
        {"mBoneLength", at(&probe.mBoneLength), MemberFlag_NotSerialized, GetMetaClassDescription<float>()},
        {"mLocalPos", at(&probe.mLocalPos), 0, vector3},
        {"mLocalQuat", at(&probe.mLocalQuat), 0, GetMetaClassDescription<Quaternion>()},
        {"mRestXform", at(&probe.mRestXform), 0, GetMetaClassDescription<Transform>()},
        {"mGlobalTranslationScale", at(&probe.mGlobalTranslationScale), 0, vector3},
        {"mLocalTranslationScale", at(&probe.mLocalTranslationScale), 0, vector3},
        {"mAnimTranslationScale", at(&probe.mAnimTranslationScale), 0, vector3},
        {"mResourceGroupMembership", at(&probe.mResourceGroupMembership), 0,
         GetMetaClassDescription<Map<String, float>>()},
        {"mConstraints", at(&probe.mConstraints), 0, GetMetaClassDescription<BoneContraints>()},
        {"mFlags", at(&probe.mFlags), 0, GetMetaClassDescription<Flags>()},
    };
    // Sized from the table, so a new row needs no second edit, and static so that the descriptions
    // outlive this call.
    static MetaMemberDescription members[std::size(layout)];
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

namespace {

// Serves the renderer from whatever SkeletonInstance is found for the agent at the time of the
// call; nothing is cached between calls, so a replaced instance is picked up by the next one.
class RenderSkeletons final : public RenderSkeletonService {
public:
    bool GetBoneNames(const Handle<Skeleton>& skeleton, DCArray<Symbol>& outNames) override {
        const Skeleton* const loaded = skeleton.Get();
        if (!loaded)
            return false;
        // Left until the skeleton is known to be loaded: false for a missing skeleton leaves the
        // list unchanged, false for a failed append leaves it partly filled.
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
        // The instance is used when the count is not 0, which also proves that it was found.
        return outCount ? instance->GetSkinningMatrices() : nullptr;
    }

    Agent* FindSkeletonAgent(Agent* owner, Symbol shared) override {
        if (!shared.IsEmpty()) {
            Agent* const named = Agent::FindAgent(shared).Get();
            if (named && SkeletonInstance::Find(named))
                return named;
        }
        // Reached when no shared name is given, or when the named agent is missing or has no
        // instance.
        return owner && SkeletonInstance::Find(owner) ? owner : nullptr;
    }

    Handle<Skeleton> GetSkeleton(const Agent& agent) override {
        const SkeletonInstance* const instance = SkeletonInstance::Find(&agent);
        return instance ? instance->GetSkeleton() : Handle<Skeleton>();
    }

    bool FindBone(const Agent& agent, Symbol name, RenderSkeletonBone& out) override {
        SkeletonInstance* const instance = SkeletonInstance::Find(&agent);
        const int32_t index = instance ? instance->IndexOfBone(name) : -1;
        // Covers both a missing instance and an unknown bone; `out` is not touched in either case.
        if (index < 0)
            return false;
        Node& node = instance->GetNodeData(uint32_t(index)).mNode;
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
