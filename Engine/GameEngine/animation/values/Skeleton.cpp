#include "GameEngine/animation/values/Skeleton.h"

#include "GameEngine/animation/values/SkeletonInstanceFactory.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

int32_t Skeleton::Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                            void* userData) {
    auto* const skeleton = static_cast<Skeleton*>(object);
    auto* const stream = static_cast<MetaStream*>(userData);
    if (!skeleton || !stream)
        return eMetaOp_Fail;
    if (stream->IsWriting())
        skeleton->BuildEntriesFromBones();
    const int32_t result = MetaOperation_Serialize(
        object, description ? description : GetMetaClassDescription<Skeleton>(), member, userData);
    if (result != eMetaOp_Succeed || !stream->IsReading())
        return result;
    String why;
    if (!skeleton->BuildBonesFromEntries(&why)) {
        ConsolePrintf("Skeleton: %s\n", why.c_str());
        stream->SetError();
        return eMetaOp_Fail;
    }
    return eMetaOp_Succeed;
}

bool Skeleton::BuildBonesFromEntries(String* why) {
    mBones.clear();
    for (int32_t i = 0; i < mEntries.GetSize(); ++i) {
        const Entry& entry = mEntries[i];
        if (entry.mParentIndex < -1 || entry.mParentIndex >= i) {
            if (why) {
                char text[96];
                std::snprintf(text, sizeof(text), "joint %d names parent %d, which does not stand before it", i,
                              entry.mParentIndex);
                *why = String(text);
            }
            mBones.clear();
            return false;
        }
        mBones.emplace_back(entry.mJointName, entry.mParentIndex, Transform(entry.mLocalQuat, entry.mLocalPos));
        Bone& bone = mBones.back();
        bone.mMirrorBoneIndex = entry.mMirrorBoneIndex;
        bone.mRestXform = entry.mRestXform;
        bone.mAnimTranslationScale = entry.mAnimTranslationScale;
        bone.mFlags = entry.mFlags.mFlags;
    }
    return true;
}

void Skeleton::BuildEntriesFromBones() {
    mEntries.Truncate(0);
    for (const Bone& bone : mBones) {
        const int32_t index = mEntries.GetSize();
        Entry* const entry = mEntries.AddElement();
        if (!entry)
            return;
        entry->mJointName = bone.mName;
        entry->mParentIndex = bone.mParentIndex;
        entry->mMirrorBoneIndex = bone.mMirrorBoneIndex;
        if (bone.mMirrorBoneIndex >= 0 && bone.mMirrorBoneIndex < int32_t(mBones.size()))
            entry->mMirrorBoneName = mBones[size_t(bone.mMirrorBoneIndex)].mName;
        entry->mLocalPos = bone.mRestTransform.mTrans;
        entry->mLocalQuat = bone.mRestTransform.mRot;
        entry->mRestXform = bone.mRestTransform;
        entry->mAnimTranslationScale = bone.mAnimTranslationScale;
        entry->mFlags.mFlags = bone.mFlags;
        if (bone.mParentIndex >= 0 && bone.mParentIndex < index) {
            const Entry& parent = mEntries[bone.mParentIndex];
            entry->mParentName = parent.mJointName;
            entry->mRestXform = parent.mRestXform * bone.mRestTransform;
        }
    }
}

int32_t Skeleton::IndexOf(Symbol name) const {
    for (size_t i = 0; i < mBones.size(); ++i)
        if (mBones[i].mName == name)
            return int32_t(i);
    return -1;
}

int32_t Skeleton::FindEntryIndex(Symbol name) const {
    for (int32_t i = 0; i < mEntries.GetSize(); ++i)
        if (mEntries[i].mJointName == name)
            return i;
    return -1;
}

namespace {

Vector3 NormalizedOrAsIs(const Vector3& v) {
    const float lengthSquared = v.x * v.x + v.y * v.y + v.z * v.z;
    // A degenerate vector counts as length 1.
    return lengthSquared < 1e-20f ? v : v * (1.0f / std::sqrt(lengthSquared));
}

// The rotation that turns the offset direction, as scaled animation
// translations see it, back onto the offset; `kept` when they agree.
Quaternion DirectionCorrection(const Vector3& offset, const Vector3& animScale, const Quaternion& kept) {
    const Vector3 d = NormalizedOrAsIs(offset);
    const Vector3 scaled = NormalizedOrAsIs({animScale.x != 0.0f ? d.x / animScale.x : d.x,
                                             animScale.y != 0.0f ? d.y / animScale.y : d.y,
                                             animScale.z != 0.0f ? d.z / animScale.z : d.z});
    const float cosine = scaled.x * d.x + scaled.y * d.y + scaled.z * d.z;
    if (!(cosine < 1.0f))
        return kept;
    const Vector3 axis = NormalizedOrAsIs({scaled.y * d.z - scaled.z * d.y, scaled.z * d.x - scaled.x * d.z,
                                           scaled.x * d.y - scaled.y * d.x});
    const float half = std::acos(std::max(cosine, -1.0f)) * 0.5f;
    Quaternion turn{axis.x * std::sin(half), axis.y * std::sin(half), axis.z * std::sin(half), std::cos(half)};
    return turn.Normalize();
}

} // namespace

void Skeleton::ComputeBindData() {
    if (mbBindDataComputed)
        return;
    // Parents stand before their bones (the reader checks it).
    for (size_t i = 0; i < mBones.size(); ++i) {
        Bone& bone = mBones[i];
        const int32_t parent = bone.mParentIndex;
        const bool bHasParent = parent >= 0 && size_t(parent) < i;
        bone.mRestXform = bHasParent ? mBones[size_t(parent)].mRestXform * bone.mRestTransform : bone.mRestTransform;
        const Vector3& offset = bone.mRestTransform.mTrans;
        bone.mUniformScale = std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z);
        bone.mScaleRotation = DirectionCorrection(offset, bone.mAnimTranslationScale, bone.mScaleRotation);
        if (int32_t(i) < mEntries.GetSize() && mEntries[int32_t(i)].mJointName == bone.mName) {
            mEntries[int32_t(i)].mRestXform = bone.mRestXform;
            mEntries[int32_t(i)].mBoneLength = bone.mUniformScale;
        }
    }
    mbBindDataComputed = true;
}

void Skeleton::BuildResourceGroupTable() {
    mResourceGroups.clear();
    for (int32_t i = 0; i < mEntries.GetSize(); ++i) {
        for (const auto& [group, weight] : mEntries[i].mResourceGroupMembership)
            mResourceGroups[Symbol(group)].push_back({i, weight});
    }
}

SkeletonInstance* Skeleton::CreateInstance(Agent* agent, Node& parentNode, const Handle<Skeleton>& handle) {
    SkeletonInstanceFactory* const factory = Service<SkeletonInstanceFactory>::Get();
    if (!factory)
        return nullptr;
    // A record read from a file may name an object of another type.
    Skeleton* const skeleton =
        handle.GetTypeDescription() == GetMetaClassDescription<Skeleton>() ? handle.Get() : nullptr;
    if (skeleton && skeleton->mResourceGroups.empty())
        skeleton->BuildResourceGroupTable();
    return factory->CreateInstance(agent, parentNode, handle);
}

int32_t Skeleton::GetMirrorBone(int32_t joint) const {
    if (joint < 0 || joint >= GetBoneCount())
        return -1;
    const int32_t mirror = mBones[size_t(joint)].mMirrorBoneIndex;
    return mirror >= 0 && mirror < GetBoneCount() ? mirror : -1;
}

int32_t Skeleton::GetJointParent(int32_t joint) const {
    if (joint < 0 || joint >= GetBoneCount())
        return -1;
    return mBones[size_t(joint)].mParentIndex;
}

void MetaClassBuilder<Skeleton>::Build(MetaClassDescription& description) {
    static MetaOperationDescription serialize{};
    description.mpExt = Skeleton::kExtension;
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
    static MetaMemberDescription members[std::size(layout)];
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
