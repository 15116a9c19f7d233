/*
 * Turns a skeleton's stored joints into runtime bones and back, and derives from them the data
 * that posing and instancing need. GetBones is the way in: the first call builds the bones under a
 * lock, and later calls read them without it. Lookups by name, mirror and parent go through it,
 * while FindEntryIndex and the resource-group table read the stored joints directly.
 * ComputeBindData writes its results to both forms, so the two stay in step where names match. The
 * builders at the end describe the stored layout to the meta system.
 */
#include "GameEngine/animation/values/Skeleton.h"

#include "GameEngine/animation/values/SkeletonInstanceFactory.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaMathTypes.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <mutex>

namespace {

// One lock for the first build of any skeleton's bones: rare and short.
std::mutex gBoneBuildLock;

// The stored parent indices made safe to walk: an index outside the joints,
// or a link that closes a loop of parents, becomes -1, reported.
std::vector<int32_t> SafeParents(const DCArray<Skeleton::Entry>& entries) {
    // The range check runs first because the loop search below uses each parent as an index into
    // `state`.
    const int32_t count = entries.GetSize();
    std::vector<int32_t> parents(size_t(count), -1);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t parent = entries[i].mParentIndex;
        if (parent >= -1 && parent < count)
            parents[size_t(i)] = parent;
        else
            ConsolePrintf("Skeleton: joint %d names parent %d, outside its %d joints; it is taken as a root\n", i,
                          parent, count);
    }
    // A joint is kOnWalk while the current chain is being followed and kDone once its chain is
    // known to end, so each joint is walked only once. With parents {1, 2, 0} the walk from 0
    // visits 0, 1 and 2, finds 2's parent on the walk and cuts that link, leaving {1, 2, -1}.
    enum : uint8_t { kUnseen, kOnWalk, kDone };
    std::vector<uint8_t> state(size_t(count), kUnseen);
    std::vector<int32_t> walk;
    for (int32_t first = 0; first < count; ++first) {
        walk.clear();
        for (int32_t joint = first; joint >= 0 && state[size_t(joint)] != kDone;) {
            state[size_t(joint)] = kOnWalk;
            walk.push_back(joint);
            const int32_t parent = parents[size_t(joint)];
            // The joint itself was marked just above, so one that names itself as parent is caught
            // here too.
            if (parent >= 0 && state[size_t(parent)] == kOnWalk) {
                ConsolePrintf("Skeleton: joint %d names parent %d, whose parents lead back to it; it is taken as a "
                              "root\n",
                              joint, parent);
                parents[size_t(joint)] = -1;
                break;
            }
            joint = parent;
        }
        // Marked only after the walk ends, so that kOnWalk always means the current chain; a later
        // walk that reaches these joints stops there.
        for (const int32_t joint : walk)
            state[size_t(joint)] = kDone;
    }
    return parents;
}

} // namespace

const std::vector<Skeleton::Bone>& Skeleton::GetBones() const {
    // The acquire load pairs with the release store in BuildBonesFromEntries: a thread that sees
    // true also sees the finished bones.
    if (!mBonesBuilt.mbBuilt.load(std::memory_order_acquire))
        BuildBonesFromEntries();
    return mBones;
}

void Skeleton::BuildBonesFromEntries() const {
    const std::lock_guard<std::mutex> lock(gBoneBuildLock);
    // Another thread may have built the bones while this one waited. Relaxed is enough here, since
    // the lock already orders the two.
    if (mBonesBuilt.mbBuilt.load(std::memory_order_relaxed))
        return;
    // Bones made in code stay as they are.
    if (mBones.empty()) {
        const std::vector<int32_t> parents = SafeParents(mEntries);
        mBones.reserve(size_t(mEntries.GetSize()));
        for (int32_t i = 0; i < mEntries.GetSize(); ++i) {
            const Entry& entry = mEntries[i];
            Bone& bone = mBones.emplace_back(entry.mJointName, parents[size_t(i)],
                                             Transform(entry.mLocalQuat, entry.mLocalPos));
            // Copied without a range check; GetMirrorBone checks it when it is asked for.
            bone.mMirrorBoneIndex = entry.mMirrorBoneIndex;
            bone.mRestXform = entry.mRestXform;
            bone.mAnimTranslationScale = entry.mAnimTranslationScale;
            bone.mFlags = entry.mFlags.mFlags;
        }
    }
    // Set last, after the bones are complete. From here on GetBones returns mBones as it stands,
    // so entries changed later do not reach the bones.
    mBonesBuilt.mbBuilt.store(true, std::memory_order_release);
}

void Skeleton::StoreBonesAsEntries() {
    // Must come before the entries are emptied: bones not built yet are built from those very
    // entries.
    const std::vector<Bone>& bones = GetBones();
    mEntries.Truncate(0);
    for (const Bone& bone : bones) {
        const int32_t index = mEntries.GetSize();
        Entry* const entry = mEntries.AddElement();
        if (!entry)
            return;
        entry->mJointName = bone.mName;
        entry->mParentIndex = bone.mParentIndex;
        entry->mMirrorBoneIndex = bone.mMirrorBoneIndex;
        if (bone.mMirrorBoneIndex >= 0 && bone.mMirrorBoneIndex < int32_t(bones.size()))
            entry->mMirrorBoneName = bones[size_t(bone.mMirrorBoneIndex)].mName;
        entry->mLocalPos = bone.mRestTransform.mTrans;
        entry->mLocalQuat = bone.mRestTransform.mRot;
        // The value for a root; replaced below when the parent's entry already exists.
        entry->mRestXform = bone.mRestTransform;
        entry->mAnimTranslationScale = bone.mAnimTranslationScale;
        entry->mFlags.mFlags = bone.mFlags;
        // Only a parent earlier in the list has its entry, with a final mRestXform, at this point.
        // For a later parent the index is stored, but the name and the composed placement are not.
        if (bone.mParentIndex >= 0 && bone.mParentIndex < index) {
            const Entry& parent = mEntries[bone.mParentIndex];
            entry->mParentName = parent.mJointName;
            entry->mRestXform = parent.mRestXform * bone.mRestTransform;
        }
    }
}

int32_t Skeleton::IndexOf(Symbol name) const {
    const std::vector<Bone>& bones = GetBones();
    for (size_t i = 0; i < bones.size(); ++i)
        if (bones[i].mName == name)
            return int32_t(i);
    return -1;
}

// Searches the stored joints, so it does not trigger the bone build as IndexOf does.
int32_t Skeleton::FindEntryIndex(Symbol name) const {
    for (int32_t i = 0; i < mEntries.GetSize(); ++i)
        if (mEntries[i].mJointName == name)
            return i;
    return -1;
}

namespace {

// A vector shorter than 1e-10 comes back unchanged, which avoids dividing by a length of zero.
Vector3 NormalizedOrAsIs(const Vector3& v) {
    const float lengthSquared = v.x * v.x + v.y * v.y + v.z * v.z;
    // A degenerate vector counts as length 1.
    return lengthSquared < 1e-20f ? v : v * (1.0f / std::sqrt(lengthSquared));
}

// The rotation that turns the offset direction, as scaled animation
// translations see it, back onto the offset; `kept` when they agree.
Quaternion DirectionCorrection(const Vector3& offset, const Vector3& animScale, const Quaternion& kept) {
    // For offset (3, 4, 0) and scale (2, 1, 1), d is (0.6, 0.8, 0) and the divided vector (0.3,
    // 0.8, 0) normalises to about (0.35, 0.94, 0). Their cosine is about 0.96, so the result turns
    // about 16 degrees around -z. An axis with scale 0 is left undivided.
    const Vector3 d = NormalizedOrAsIs(offset);
    const Vector3 scaled = NormalizedOrAsIs({animScale.x != 0.0f ? d.x / animScale.x : d.x,
                                             animScale.y != 0.0f ? d.y / animScale.y : d.y,
                                             animScale.z != 0.0f ? d.z / animScale.z : d.z});
    const float cosine = scaled.x * d.x + scaled.y * d.y + scaled.z * d.z;
    // Written as a negation so that a NaN cosine also returns `kept`.
    if (!(cosine < 1.0f))
        return kept;
    // The cross product of scaled and d, in that order, so the turn leads from the scaled
    // direction to the offset and not the other way.
    const Vector3 axis = NormalizedOrAsIs({scaled.y * d.z - scaled.z * d.y, scaled.z * d.x - scaled.x * d.z,
                                           scaled.x * d.y - scaled.y * d.x});
    // Clamped because rounding can push the cosine just below -1, where acos gives NaN. A zero
    // offset arrives here with cosine 0 and a zero axis; the turn is then (0, 0, 0, 0.707), which
    // normalises to the identity.
    const float half = std::acos(std::max(cosine, -1.0f)) * 0.5f;
    Quaternion turn{axis.x * std::sin(half), axis.y * std::sin(half), axis.z * std::sin(half), std::cos(half)};
    return turn.Normalize();
}

} // namespace

void Skeleton::ComputeBindData() {
    if (mbBindDataComputed)
        return;
    // Called for its effect: the loop below works on mBones directly and needs them built.
    GetBones();
    // A parent later in the list counts as none here, as in an instance.
    for (size_t i = 0; i < mBones.size(); ++i) {
        Bone& bone = mBones[i];
        const int32_t parent = bone.mParentIndex;
        // An earlier parent already has its final mRestXform from this same pass, so one pass in
        // list order is enough.
        const bool bHasParent = parent >= 0 && size_t(parent) < i;
        bone.mRestXform = bHasParent ? mBones[size_t(parent)].mRestXform * bone.mRestTransform : bone.mRestTransform;
        const Vector3& offset = bone.mRestTransform.mTrans;
        bone.mUniformScale = std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z);
        // The bone's present rotation is passed as `kept`, so a bone that needs no correction
        // keeps what it had.
        bone.mScaleRotation = DirectionCorrection(offset, bone.mAnimTranslationScale, bone.mScaleRotation);
        // Bones made in code need not match the stored joints, so both the index and the name must
        // agree before an entry is written.
        if (int32_t(i) < mEntries.GetSize() && mEntries[int32_t(i)].mJointName == bone.mName) {
            mEntries[int32_t(i)].mRestXform = bone.mRestXform;
            mEntries[int32_t(i)].mBoneLength = bone.mUniformScale;
        }
    }
    mbBindDataComputed = true;
}

void Skeleton::BuildResourceGroupTable() {
    // Cleared first, or a second build would list every member twice. The stored index refers to
    // mEntries.
    mResourceGroups.clear();
    for (int32_t i = 0; i < mEntries.GetSize(); ++i) {
        for (const auto& [group, weight] : mEntries[i].mResourceGroupMembership)
            mResourceGroups[Symbol(group)].push_back({i, weight});
    }
}

SkeletonInstance* Skeleton::CreateInstance(Agent* agent, Node& parentNode, const Handle<Skeleton>& handle) {
    // Looked up first, so without a factory the skeleton is left untouched.
    SkeletonInstanceFactory* const factory = Service<SkeletonInstanceFactory>::Get();
    if (!factory)
        return nullptr;
    // A record read from a file may name an object of another type.
    Skeleton* const skeleton =
        handle.GetTypeDescription() == GetMetaClassDescription<Skeleton>() ? handle.Get() : nullptr;
    // A skeleton whose joints name no group keeps an empty table, so the build runs again on each
    // call and again yields nothing.
    if (skeleton && skeleton->mResourceGroups.empty())
        skeleton->BuildResourceGroupTable();
    return factory->CreateInstance(agent, parentNode, handle);
}

int32_t Skeleton::GetMirrorBone(int32_t joint) const {
    if (joint < 0 || joint >= GetBoneCount())
        return -1;
    const int32_t mirror = GetBones()[size_t(joint)].mMirrorBoneIndex;
    // The index may come straight from a file, so it is checked before a caller can use it on the
    // bones.
    return mirror >= 0 && mirror < GetBoneCount() ? mirror : -1;
}

int32_t Skeleton::GetJointParent(int32_t joint) const {
    if (joint < 0 || joint >= GetBoneCount())
        return -1;
    // The parent may have a higher index than the joint, so callers must not assume that parents
    // come first.
    return GetBones()[size_t(joint)].mParentIndex;
}

void MetaClassBuilder<Skeleton>::Build(MetaClassDescription& description) {
    description.mpExt = Skeleton::kExtension;
    // A default object that serves only to measure member offsets.
    const Skeleton probe;
    const ContainerMeta::MemberLayout layout[] = {
        {"mEntries", ContainerMeta::OffsetWithin(&probe, &probe.mEntries), 0,
         GetMetaClassDescription<DCArray<Skeleton::Entry>>()},
    };
    // Static, so the member records outlive this call.
    static MetaMemberDescription members[std::size(layout)];
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void MetaClassBuilder<Skeleton::Entry>::Build(MetaClassDescription& description) {
    const Skeleton::Entry probe;
    auto at = [&probe](const void* member) { return ContainerMeta::OffsetWithin(&probe, member); };
    MetaClassDescription* const symbol = GetMetaClassDescription<Symbol>();
    MetaClassDescription* const i32 = GetMetaClassDescription<int32_t>();
    MetaClassDescription* const vector3 = GetMetaClassDescription<Vector3>();
    // mBoneLength is described but flagged as not serialized; ComputeBindData fills it in from the
    // rest offset.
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
