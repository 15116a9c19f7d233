// A crowd scene's whole frame on a started engine, its render and audio
// threads running: 30 agents of an open scene with 60-bone skeletons posed
// by 10 playing chores of 10 resources each, a bucket of 200 particles
// simulated and its vertices written, and 20 shadowed captions drawn. The
// skeletons, the particles and the captions are stepped after the engine's
// frame, as the draws of their meshes, emitters and texts ask for them.
// "main_cpu_us" is the main thread's CPU time per frame; "floors_us" is
// the sum of the parts' floors measured in the same run, each the floor its
// part's own benchmark uses: composing the poses into skinning matrices in a
// plain loop, evaluating the chores' control keys in a plain loop, a plain
// structure-of-arrays Euler step with a memcpy of the vertices, adding the
// captions' draw records straight to the pass, and the clock read of the
// empty frame. "vs_floors" is their ratio; each part and each floor has a
// counter of its own, and "empty_frame_us" is the same engine's frame before
// the scene opens. Run it pinned to two processors, as the empty frame.

#include "CrowdGame.h"

#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/animation/values/Skeleton.h"
#include "GameEngine/animation/values/SkeletonPose.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/particles/ParticleAffectorParams.h"
#include "GameEngine/particles/ParticleBucketImpl.h"
#include "GameEngine/particles/SceneParticleSet.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/render/core/FrameJobs.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/objects/RenderObject_Text.h"
#include "GameEngine/render/resources/ParticleSprite.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/SceneKeys.h"

#include "../support/BenchEffects.h"
#include "../support/BenchText.h"
#include "../support/BenchTextFrame.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <time.h>

namespace {

using CrowdBench::CrowdGame;

constexpr int32_t kAgents = 30;
constexpr int32_t kBones = 60;
constexpr int32_t kChores = 10;
constexpr int32_t kResources = 10;
constexpr int32_t kParticles = 200;
constexpr int32_t kTexts = 20;
constexpr int32_t kCharacters = 60;
constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;
constexpr float kChoreLength = 10.0f;
constexpr float kStep = 0.016f;
const char* const kSceneName = "crowd_frame.scene";
const char* const kClassName = "crowd_frame_member.prop";

// The main thread's CPU time in seconds.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// 30 agents in a row, each inheriting one class set.
bool WriteCrowd(const std::string& game) {
    bool bWritten = CrowdBench::WritePropFile(game + kClassName, [](PropertySet& member) {
        member.SetKeyValue(Symbol("Crowd Mood"), String("busy"));
    });
    Scene* const scene = new Scene();
    scene->SetName(String(kSceneName));
    scene->AddAgentInfo(String(kSceneName));
    for (int32_t i = 0; i < kAgents; ++i) {
        Scene::AgentInfo* const record = scene->AddAgentInfo(String(("member_" + std::to_string(i)).c_str()));
        if (!record)
            continue;
        record->mAgentSceneProps.AddParent(Handle<PropertySet>(Symbol(kClassName)));
        record->mAgentSceneProps.SetKeyBool(SceneKeys::StartVisibility(), true);
        Transform place;
        place.mTrans = Vector3(float(i), 0.0f, 0.0f);
        record->mAgentSceneProps.SetKeyValue(SceneKeys::LocationInfo(), LocationInfo(String(), Symbol(), place));
    }
    bWritten = CrowdBench::WriteObjectFile(game + kSceneName, scene, GetMetaClassDescription<Scene>()) && bWritten;
    delete scene;
    return bWritten;
}

std::vector<Transform> RandomTransforms(std::mt19937& rng, float spread) {
    std::uniform_real_distribution<float> unit(-spread, spread);
    std::vector<Transform> transforms(kBones);
    for (Transform& t : transforms) {
        t.mTrans = {unit(rng), 0.5f + unit(rng), unit(rng)};
        t.mRot = {unit(rng), unit(rng), unit(rng), 1.0f};
        t.mRot.Normalize();
    }
    return transforms;
}

// A whole pose of every bone, absolute or additive.
class CrowdPose final : public AnimationValueInterfaceBase {
public:
    CrowdPose(const std::vector<Transform>& bones, bool bAdditive) : mBones(bones) {
        SetKind(eKindSkeletonPose);
        if (bAdditive)
            SetFlagBits(kFlagAdditive);
    }
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<SkeletonPose>(); }
    void ComputeValue(void* out, PlaybackController*, float, const float* weights) override {
        auto& pose = *static_cast<SkeletonPose*>(out);
        float sum = 0.0f;
        for (int32_t b = 0; b < kBones; ++b)
            pose.StoreBone(b, mBones[size_t(b)], weights ? weights[b] : 1.0f, IsAdditive(), sum);
        pose.FinishStore(IsAdditive(), sum);
    }

    std::vector<Transform> mBones;
};

// The 60-bone skeleton on each agent: two whole poses from the chores'
// controllers, two additive ones above them.
struct Skeletons {
    std::vector<Transform> mRest;
    std::vector<int32_t> mParents;
    std::vector<std::vector<Transform>> mPoses;
    Handle<Skeleton> mhSkeleton;
    std::vector<Ptr<PlaybackController>> mAdditive;
    std::vector<SkeletonInstance*> mInstances;
    std::vector<std::unique_ptr<CrowdPose>> mValues;
    // The floor's inverse rest pose.
    std::vector<Transform> mInverseRest, mGlobal;
    std::vector<Matrix4> mMatrices;

    bool Make(const std::vector<Ptr<PlaybackController>>& choreControllers) {
        if (!ThreadTempHeap::HasBlock())
            ThreadTempHeap::Create(1 << 22);
        std::mt19937 rng(72);
        auto* const skeleton = static_cast<Skeleton*>(GetMetaClassDescription<Skeleton>()->New());
        mRest = RandomTransforms(rng, 0.1f);
        for (int32_t i = 0; i < kBones; ++i) {
            // A spine with a branch every fourth bone.
            const int32_t parent = i == 0 ? -1 : (i % 4 == 0 ? i / 2 : i - 1);
            mParents.push_back(parent);
            skeleton->mBones.emplace_back(Symbol(("bone" + std::to_string(i)).c_str()), parent, mRest[size_t(i)]);
        }
        HandleObjectInfoRegistry::Get()->SetObject(mhSkeleton,
                                                   ResourceAddress(eResourceAddress_QbCache, Symbol("crowd_frame.skl")),
                                                   skeleton, GetMetaClassDescription<Skeleton>());
        mhSkeleton.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);
        for (int32_t c = 0; c < 4; ++c)
            mPoses.push_back(RandomTransforms(rng, c >= 2 ? 0.05f : 0.3f));
        for (int32_t c = 0; c < 2; ++c) {
            Ptr<PlaybackController> controller = PlaybackController::Create();
            controller->SetPriority(10);
            controller->SetLooping(true);
            controller->Play();
            mAdditive.push_back(controller);
        }
        for (int32_t a = 0; a < kAgents; ++a) {
            const Ptr<Agent> agent = Agent::FindAgent(Symbol(("member_" + std::to_string(a)).c_str()));
            if (!agent)
                return false;
            SkeletonInstance* const instance = Skeleton::CreateInstance(agent.Get(), *agent->GetNode(), mhSkeleton);
            if (!instance)
                return false;
            PlaybackController* const sources[4] = {choreControllers[size_t(a % kChores)].Get(),
                                                    choreControllers[size_t((a + 1) % kChores)].Get(),
                                                    mAdditive[0].Get(), mAdditive[1].Get()};
            for (int32_t c = 0; c < 4; ++c) {
                mValues.push_back(std::make_unique<CrowdPose>(mPoses[size_t(c)], c >= 2));
                instance->AddAnimatedValue(sources[c], mValues.back().get());
            }
            mInstances.push_back(instance);
        }
        mInverseRest.resize(kBones);
        mGlobal.resize(kBones);
        for (int32_t b = 0; b < kBones; ++b) {
            const int32_t parent = mParents[size_t(b)];
            mGlobal[size_t(b)] = (parent >= 0 ? mGlobal[size_t(parent)] : Transform()) * mRest[size_t(b)];
            mInverseRest[size_t(b)] = mGlobal[size_t(b)].Inverse();
        }
        mMatrices.resize(size_t(kAgents * kBones));
        return true;
    }

    void Update() {
        for (SkeletonInstance* const instance : mInstances)
            instance->Update(false, false);
        benchmark::DoNotOptimize(mInstances.back()->GetSkinningMatrices());
    }

    // The floor: the same transforms composed straight into matrices.
    void Floor() {
        for (int32_t a = 0; a < kAgents; ++a) {
            const Transform world{Quaternion::Identity, {float(a), 0.0f, 0.0f}};
            for (int32_t b = 0; b < kBones; ++b) {
                const size_t i = size_t(b);
                Transform local;
                local.mTrans = (mPoses[0][i].mTrans + mPoses[1][i].mTrans) * 0.5f;
                Quaternion::NLerp(local.mRot, mPoses[0][i].mRot, mPoses[1][i].mRot, 0.5f);
                local.MultiplyInPlace(mPoses[2][i]);
                local.MultiplyInPlace(mPoses[3][i]);
                const int32_t parent = mParents[i];
                mGlobal[i] = (parent >= 0 ? mGlobal[size_t(parent)] : world) * local;
                const Transform skin = mGlobal[i].RelativeTo(world) * mInverseRest[i];
                mMatrices[size_t(a * kBones + b)].ComposeRotationTranslation(skin.mRot, skin.mTrans);
            }
        }
        benchmark::DoNotOptimize(mMatrices.data());
        benchmark::ClobberMemory();
    }

    void Drop() {
        mValues.clear();
        for (const Ptr<PlaybackController>& controller : mAdditive)
            controller->Kill();
        mAdditive.clear();
    }
};

// 10 chores of 10 resources, each chore's three agents taking a resource
// in turn, playing looped on a controller of their own.
struct Chores {
    std::vector<Handle<Chore>> mChores;
    std::vector<AnimationValueInterfaceBase*> mControlValues;
    std::vector<Ptr<PlaybackController>> mControllers;
    std::vector<float> mResults;
    float mFloorTime = 0.0f;

    bool Make() {
        for (int32_t c = 0; c < kChores; ++c) {
            auto* const chore = static_cast<Chore*>(GetMetaClassDescription<Chore>()->New());
            chore->mName = "crowd" + std::to_string(c);
            chore->mLength = kChoreLength;
            for (int32_t a = 0; a < 3; ++a)
                chore->AddAgent(String(("member_" + std::to_string(c * 3 + a)).c_str()));
            for (int32_t r = 0; r < kResources; ++r) {
                const std::string name = chore->mName.c_str() + std::string("_") + std::to_string(r);
                ChoreResource& resource = *chore->GetResource(chore->AddResource(Symbol(name.c_str()), nullptr, 0));
                resource.GetControlAnimation().ClearValues();
                resource.mResLength = 2.0f;
                KeyframedValue<float>* const time = resource.AddControlValue(Symbol("time"), 1);
                time->AddSample(0.0f, 0.0f, eTangentKnot);
                time->AddSample(kChoreLength, 1.0f, eTangentKnot);
                KeyframedValue<float>* const weight = resource.AddControlValue(Symbol("contribution"), 2);
                weight->AddSample(0.0f, 1.0f, eTangentSmooth);
                weight->AddSample(kChoreLength / 2, 0.5f, eTangentSmooth);
                weight->AddSample(kChoreLength, 1.0f, eTangentSmooth);
                mControlValues.push_back(time);
                mControlValues.push_back(weight);
                chore->GetAgent(r % 3)->AddResource(r);
            }
            Handle<Chore> handle;
            HandleObjectInfoRegistry::Get()->SetObject(
                handle, ResourceAddress(eResourceAddress_QbCache, Symbol((chore->mName + ".chore").c_str())), chore,
                GetMetaClassDescription<Chore>());
            handle.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);
            mChores.push_back(handle);
        }
        for (const Handle<Chore>& chore : mChores) {
            mControllers.push_back(PlaybackController::Create());
            Chore::InstanceParams params;
            params.mpController = mControllers.back().Get();
            params.mbBindMissingAgents = true;
            if (!Chore::CreateInstance(chore, params))
                return false;
            mControllers.back()->SetLooping(true);
            mControllers.back()->Play();
        }
        mResults.resize(mControlValues.size());
        return true;
    }

    // The floor: the same keyframed control values evaluated in a plain loop.
    void Floor() {
        mFloorTime += kStep;
        if (mFloorTime > kChoreLength)
            mFloorTime -= kChoreLength;
        for (size_t i = 0; i < mControlValues.size(); ++i)
            mResults[i] = ComputeValueAt<float>(*mControlValues[i], mFloorTime, 1.0f).mValue;
        benchmark::DoNotOptimize(mResults.data());
        benchmark::ClobberMemory();
    }

    void Drop() {
        for (const Ptr<PlaybackController>& controller : mControllers)
            controller->Kill();
        mControllers.clear();
    }
};

// A sprite bucket of 200 particles under two attractors, a kill box and a
// collision plane, sorted by distance.
struct Particles {
    std::unique_ptr<SceneParticleSet> mpSet;
    Ptr<ParticleEmitterState> mpState;
    std::vector<ParticleAttractorParams> mAttractors;
    std::vector<ParticleKillPlaneParams> mKillPlanes;
    std::vector<ParticleCollisionPlaneParams> mCollisionPlanes;
    std::vector<int32_t> mCounters{5};
    ParticleAffectorParams mBlock;
    std::unique_ptr<ParticleBucketImpl<0>> mpBucket;
    std::vector<uint8_t> mVertices, mCopy;
    JobCounter mFence;
    int32_t mWritten = 0;
    ParticleViewJob mJob;
    // The floor's particles as plain arrays.
    std::vector<float> px, py, pz, vx, vy, vz, age, radius, rotation, spin;

    bool Make() {
        mpSet = std::make_unique<SceneParticleSet>(nullptr);
        mpState = ParticleEmitterState::Create();
        mpState->mpEmitter = reinterpret_cast<ParticleEmitter*>(uintptr_t(0x40));
        mpState->SetFadeNear(0.1f, 0.0f);
        mpState->SetFadeFar(90.0f, 100.0f);
        mpState->mGlobalAlpha = 1.0f;
        mpState->mGlobalDrag = 0.05f;
        mpState->mGlobalAcceleration = Vector3(0.0f, -1.0f, 0.0f);
        mAttractors = {{Vector3(2, 0, -20), 0.1f, 3.0f, 0.0f}, {Vector3(-3, 1, -20), 0.2f, -2.0f, 0.0f}};
        // A kill box off to the side and a floor far below: tested, rarely hit.
        const Vector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (int32_t i = 0; i < 6; ++i) {
            const float sign = i % 2 ? -1.0f : 1.0f;
            mKillPlanes.push_back({axes[i / 2] * sign, i / 2 == 0 ? sign * -40.0f + 1.0f : 1.0f, 0});
        }
        mCollisionPlanes = {{Vector3(0, -1, 0), -1000.0f, 0.5f, 0.0f}};
        mBlock.mForce = Vector3(0.0f, 0.5f, 0.0f);
        mBlock.mpAttractors = mAttractors.data();
        mBlock.mAttractorCount = 2;
        mBlock.mpKillPlanes = mKillPlanes.data();
        mBlock.mKillPlaneCount = 6;
        mBlock.mpCollisionPlanes = mCollisionPlanes.data();
        mBlock.mCollisionPlaneCount = 1;
        mBlock.mpKillCounters = mCounters.data();
        mBlock.mKillCounterCount = 1;

        ParticleBucketKey key;
        key.mSortMode = 2;
        mpBucket.reset(static_cast<ParticleBucketImpl<0>*>(CreateParticleBucket(key, *mpSet, 0)));
        if (!mpBucket)
            return false;
        std::mt19937 random(99u);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        std::vector<ParticleSpawnData> records(static_cast<size_t>(kParticles));
        for (ParticleSpawnData& record : records) {
            record.mpState = mpState.Get();
            record.mPosition = Vector3(unit(random) * 5, unit(random) * 5, -20.0f + unit(random) * 5);
            record.mVelocity = Vector3(unit(random), unit(random), unit(random));
            record.mSizeX = record.mSizeY = 1.0f;
            record.mLifetime = 1e9f;
            record.mRotationSpeed = unit(random);
        }
        mpBucket->AddParticles(records.data(), kParticles, 1);
        for (const ParticleSpriteEntry& e : mpBucket->GetParticles()) {
            px.push_back(e.mPosition.x), py.push_back(e.mPosition.y), pz.push_back(e.mPosition.z);
            vx.push_back(e.mVelocity.x), vy.push_back(e.mVelocity.y), vz.push_back(e.mVelocity.z);
            age.push_back(e.mAge), radius.push_back(e.mRadius);
            rotation.push_back(e.mRotation), spin.push_back(e.mRotationSpeed);
        }
        mVertices.resize(size_t(kParticles) * 52);
        mCopy.resize(mVertices.size());
        mFence.Init();
        mJob.mpFence = &mFence;
        mJob.mpBucket = mpBucket.get();
        mJob.mpVertices = mVertices.data();
        mJob.mpCount = &mWritten;
        return mpBucket->GetParticleCount() == kParticles;
    }

    void Update() {
        mpBucket->Simulate(kStep, mBlock);
        mFence.AddRef();
        mpBucket->GetVertexJobFunction()(mJob);
    }

    // The floor: the same forces, planes and drag over plain arrays, then a
    // memcpy of the vertices.
    void Floor() {
        const ParticleAffectorParams& block = mBlock;
        const ParticleEmitterState& s = *mpState;
        const float dt = kStep;
        for (size_t i = 0; i < px.size(); ++i) {
            age[i] += dt;
            int killed = 0;
            for (int k = 0; k < block.mKillPlaneCount; ++k) {
                const ParticleKillPlaneParams& p = block.mpKillPlanes[k];
                killed += p.mNormal.x * px[i] + p.mNormal.y * py[i] + p.mNormal.z * pz[i] + p.mOffset >= 0.0f;
            }
            const ParticleCollisionPlaneParams& c = block.mpCollisionPlanes[0];
            killed += c.mNormal.x * px[i] + c.mNormal.y * py[i] + c.mNormal.z * pz[i] + c.mOffset >= 0.0f ? 8 : 0;
            float fx = block.mForce.x, fy = block.mForce.y, fz = block.mForce.z;
            for (int a = 0; a < block.mAttractorCount; ++a) {
                const ParticleAttractorParams& at = block.mpAttractors[a];
                const float dx = at.mPosition.x - px[i], dy = at.mPosition.y - py[i], dz = at.mPosition.z - pz[i];
                const float r = std::sqrt(dx * dx + dy * dy + dz * dz);
                const float fall = std::max(1.0f - at.mInverseReach * r, 0.0f) * at.mStrength / r;
                fx += dx * fall, fy += dy * fall, fz += dz * fall;
            }
            px[i] += vx[i] * dt, py[i] += vy[i] * dt, pz[i] += vz[i] * dt;
            const float drag = 1.0f - s.mGlobalDrag * dt / radius[i];
            vx[i] = (vx[i] + (fx + s.mGlobalAcceleration.x) * dt) * drag;
            vy[i] = (vy[i] + (fy + s.mGlobalAcceleration.y) * dt) * drag;
            vz[i] = (vz[i] + (fz + s.mGlobalAcceleration.z) * dt) * drag;
            rotation[i] += spin[i] * dt;
            age[i] += float(killed) * 0.0f;
        }
        benchmark::DoNotOptimize(px.data());
        std::memcpy(mCopy.data(), mVertices.data(), size_t(mWritten) * 52);
        benchmark::DoNotOptimize(mCopy.data());
        benchmark::ClobberMemory();
    }

    void Drop() {
        mFence.Destroy();
        mpBucket.reset();
        mpSet.reset();
    }
};

// 20 shadowed captions across the screen, built in a first frame and drawn
// in the later ones, with their draw records copied for the floor.
struct Captions {
    std::unique_ptr<BenchText::Text> mpSource;
    Camera mCamera;
    std::vector<std::unique_ptr<RenderObject_Text>> mTexts;
    LinearHeap mHeap{RenderThread::kSlotHeapPageSize};
    std::vector<BenchSupport::DrawRecord> mRecords;
    int32_t mFrameNumber = 2;
    bool mbAllDrawn = true;

    bool Make() {
        if (!BenchEffects::LoadImmediateEffects())
            return false;
        mpSource = std::make_unique<BenchText::Text>();
        mCamera.SetFixedView(Matrix4());
        mCamera.SetFixedProjection(Matrix4());
        const std::string all(mpSource->mText.c_str());
        EnumHTextAlignmentType centred;
        centred.mVal = 2;
        for (int32_t i = 0; i < kTexts; ++i) {
            auto text = std::make_unique<RenderObject_Text>();
            text->SetFont(mpSource->mhFont);
            text->SetAlignmentHorizontal(centred);
            text->SetShadowHeight(1.0f);
            text->SetOffset(Vector3(float(i % 4) / 2.0f - 0.75f, float(i / 4) / 2.5f - 0.8f, 0.0f));
            text->SetText(String(all.substr(size_t(i * 37), kCharacters).c_str()));
            mTexts.push_back(std::move(text));
        }
        {
            BenchSupport::TextFrame frame(mHeap, mCamera, mFrameNumber, kWidth, kHeight, false);
            for (const auto& text : mTexts)
                text->Render(frame.mObjectContext, frame.mViews);
            mRecords = BenchSupport::CopyDrawRecords(*frame.mpPass, mpSource->mpFont->GetFirstTexturePage());
            frame.RunUploads();
        }
        mHeap.Reset();
        return mRecords.size() == size_t(2 * kTexts);
    }

    void Draw() {
        {
            BenchSupport::TextFrame frame(mHeap, mCamera, ++mFrameNumber, kWidth, kHeight, false);
            for (const auto& text : mTexts)
                text->Render(frame.mObjectContext, frame.mViews);
            mbAllDrawn = mbAllDrawn && size_t(frame.mpPass->mDraws.GetCount()) == mRecords.size();
            benchmark::ClobberMemory();
        }
        mHeap.Reset();
    }

    // The floor: the same draw records added straight to the pass.
    void Floor() {
        {
            BenchSupport::TextFrame frame(mHeap, mCamera, mFrameNumber, kWidth, kHeight, false);
            BenchSupport::AddRecords(*frame.mpPass, mRecords);
            mbAllDrawn = mbAllDrawn && size_t(frame.mpPass->mDraws.GetCount()) == mRecords.size();
            benchmark::ClobberMemory();
        }
        mHeap.Reset();
    }

    // Nothing rebuilt after the first frame.
    bool AllDrawn() const {
        bool bDrawn = mbAllDrawn;
        for (const auto& text : mTexts)
            bDrawn = bDrawn && text->GetLastBuildFrame() == 2;
        return bDrawn;
    }

    void Drop() {
        mTexts.clear();
        mpSource.reset();
    }
};

// The engine's frames, before anything is open: the main thread's CPU
// seconds per frame.
double EmptyFrameSeconds(int32_t frames) {
    const double start = ThreadSeconds();
    for (int32_t i = 0; i < frames; ++i)
        CrowdGame::Frame();
    return (ThreadSeconds() - start) / double(frames);
}

void BM_CrowdSceneFrame(benchmark::State& state) {
    CrowdGame game(kSceneName, WriteCrowd);
    if (!game.IsReady(state, false))
        return;
    const double emptySeconds = EmptyFrameSeconds(200);
    if (!game.IsReady(state, true))
        return;
    Chores chores;
    Skeletons skeletons;
    Particles particles;
    Captions captions;
    if (!chores.Make() || !skeletons.Make(chores.mControllers) || !particles.Make() || !captions.Make()) {
        state.SkipWithError("the crowd was not made");
        return;
    }
    // The skip after Play, and every cache warm.
    for (int32_t i = 0; i < 10; ++i) {
        CrowdGame::Frame();
        skeletons.Update();
        particles.Update();
        captions.Draw();
    }

    // Each part's seconds, the engine's frame first, then its floor's.
    constexpr int32_t eEngine = 0, eSkeletons = 1, eParticles = 2, eCaptions = 3, eParts = 4;
    constexpr int32_t eSkinFloor = 0, eChoreFloor = 1, eParticleFloor = 2, eCaptionFloor = 3, eFloors = 5;
    double parts[eParts] = {};
    double floors[eFloors] = {};
    for (auto _ : state) {
        double times[eParts + eFloors + 1];
        times[0] = ThreadSeconds();
        CrowdGame::Frame();
        times[1] = ThreadSeconds();
        skeletons.Update();
        times[2] = ThreadSeconds();
        particles.Update();
        times[3] = ThreadSeconds();
        captions.Draw();
        times[4] = ThreadSeconds();
        skeletons.Floor();
        times[5] = ThreadSeconds();
        chores.Floor();
        times[6] = ThreadSeconds();
        particles.Floor();
        times[7] = ThreadSeconds();
        captions.Floor();
        times[8] = ThreadSeconds();
        benchmark::DoNotOptimize(Win32::timeGetTime());
        times[9] = ThreadSeconds();
        for (int32_t i = 0; i < eParts; ++i)
            parts[i] += times[i + 1] - times[i];
        for (int32_t i = 0; i < eFloors; ++i)
            floors[i] += times[eParts + i + 1] - times[eParts + i];
        state.SetIterationTime(times[eParts] - times[0]);
    }
    const double perFrame = state.iterations() > 0 ? 1e6 / double(state.iterations()) : 0;
    double frameSeconds = 0;
    double floorSeconds = 0;
    for (const double seconds : parts)
        frameSeconds += seconds;
    for (const double seconds : floors)
        floorSeconds += seconds;
    state.counters["main_cpu_us"] = frameSeconds * perFrame;
    state.counters["floors_us"] = floorSeconds * perFrame;
    state.counters["vs_floors"] = floorSeconds > 0 ? frameSeconds / floorSeconds : 0;
    state.counters["empty_frame_us"] = emptySeconds * 1e6;
    state.counters["engine_frame_us"] = parts[eEngine] * perFrame;
    state.counters["skeletons_us"] = parts[eSkeletons] * perFrame;
    state.counters["particles_us"] = parts[eParticles] * perFrame;
    state.counters["captions_us"] = parts[eCaptions] * perFrame;
    state.counters["skin_floor_us"] = floors[eSkinFloor] * perFrame;
    state.counters["chore_floor_us"] = floors[eChoreFloor] * perFrame;
    state.counters["particle_floor_us"] = floors[eParticleFloor] * perFrame;
    state.counters["caption_floor_us"] = floors[eCaptionFloor] * perFrame;
    const bool bDrawn = captions.AllDrawn();
    // The agents go with the scene, before the values their skeletons mix.
    Scene::CloseAll();
    captions.Drop();
    particles.Drop();
    skeletons.Drop();
    chores.Drop();
    PlaybackController::DestroyUnreferenced();
    if (!bDrawn)
        state.SkipWithError("a caption's draw went missing or it was rebuilt");
}
BENCHMARK(BM_CrowdSceneFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
