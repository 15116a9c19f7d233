#pragma once

// The skeleton benchmarks' pieces: a skeleton of random rest bones, a spine
// with a branch every fourth bone; whole poses stored as a value stores its
// bones; and the floor of composing four poses (two blended, two additive
// above them) into skinning matrices in a plain loop.

#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/animation/values/Skeleton.h"
#include "GameEngine/animation/values/SkeletonPose.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace BenchSupport {

inline std::vector<Transform> RandomTransforms(std::mt19937& rng, int32_t count, float spread) {
    std::uniform_real_distribution<float> unit(-spread, spread);
    std::vector<Transform> transforms(static_cast<size_t>(count));
    for (Transform& t : transforms) {
        t.mTrans = {unit(rng), 0.5f + unit(rng), unit(rng)};
        t.mRot = {unit(rng), unit(rng), unit(rng), 1.0f};
        t.mRot.Normalize();
    }
    return transforms;
}

inline int32_t BoneParent(int32_t bone) { return bone == 0 ? -1 : (bone % 4 == 0 ? bone / 2 : bone - 1); }

// A loaded skeleton of the rest bones, held by the handle registry.
inline Handle<Skeleton> MakeSkeleton(const char* name, const std::vector<Transform>& rest) {
    auto* const skeleton = static_cast<Skeleton*>(GetMetaClassDescription<Skeleton>()->New());
    for (int32_t i = 0; i < int32_t(rest.size()); ++i)
        skeleton->mBones.emplace_back(Symbol(("bone" + std::to_string(i)).c_str()), BoneParent(i), rest[size_t(i)]);
    Handle<Skeleton> handle;
    HandleObjectInfoRegistry::Get()->SetObject(handle, ResourceAddress(eResourceAddress_QbCache, Symbol(name)),
                                               skeleton, GetMetaClassDescription<Skeleton>());
    handle.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);
    return handle;
}

// A whole pose of every bone, absolute or additive.
class BenchPose final : public AnimationValueInterfaceBase {
public:
    BenchPose(std::vector<Transform> bones, bool bAdditive) : mBones(std::move(bones)) {
        SetKind(eKindSkeletonPose);
        if (bAdditive)
            SetFlagBits(kFlagAdditive);
    }
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<SkeletonPose>(); }
    void ComputeValue(void* out, PlaybackController*, float, const float* weights) override {
        auto& pose = *static_cast<SkeletonPose*>(out);
        float sum = 0.0f;
        for (int32_t b = 0; b < int32_t(mBones.size()); ++b)
            pose.StoreBone(b, mBones[size_t(b)], weights ? weights[b] : 1.0f, IsAdditive(), sum);
        pose.FinishStore(IsAdditive(), sum);
    }

    std::vector<Transform> mBones;
};

// The floor: poses 0 and 1 blended, 2 and 3 composed on them, chained down
// the bones of agents placed one unit apart, times the inverse rest.
struct SkinComposeFloor {
    SkinComposeFloor(const std::vector<Transform>& rest, int32_t agents)
        : mBones(int32_t(rest.size())), mAgents(agents), mInverseRest(rest.size()), mGlobal(rest.size()),
          mMatrices(size_t(agents) * rest.size()) {
        for (int32_t b = 0; b < mBones; ++b) {
            const int32_t parent = BoneParent(b);
            mParents.push_back(parent);
            mGlobal[size_t(b)] = (parent >= 0 ? mGlobal[size_t(parent)] : Transform()) * rest[size_t(b)];
            mInverseRest[size_t(b)] = mGlobal[size_t(b)].Inverse();
        }
    }

    void Run(const std::vector<std::vector<Transform>>& poses) {
        for (int32_t a = 0; a < mAgents; ++a) {
            const Transform world{Quaternion::Identity, {float(a), 0.0f, 0.0f}};
            for (int32_t b = 0; b < mBones; ++b) {
                const size_t i = size_t(b);
                Transform local;
                local.mTrans = (poses[0][i].mTrans + poses[1][i].mTrans) * 0.5f;
                Quaternion::NLerp(local.mRot, poses[0][i].mRot, poses[1][i].mRot, 0.5f);
                local.MultiplyInPlace(poses[2][i]);
                local.MultiplyInPlace(poses[3][i]);
                const int32_t parent = mParents[i];
                mGlobal[i] = (parent >= 0 ? mGlobal[size_t(parent)] : world) * local;
                const Transform skin = mGlobal[i].RelativeTo(world) * mInverseRest[i];
                mMatrices[size_t(a * mBones + b)].ComposeRotationTranslation(skin.mRot, skin.mTrans);
            }
        }
        benchmark::DoNotOptimize(mMatrices.data());
        benchmark::ClobberMemory();
    }

    int32_t mBones;
    int32_t mAgents;
    std::vector<int32_t> mParents;
    std::vector<Transform> mInverseRest, mGlobal;
    std::vector<Matrix4> mMatrices;
};

} // namespace BenchSupport
