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

#include "GameEngine/animation/values/Skeleton.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/render/core/FrameJobs.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/objects/RenderObject_Text.h"
#include "GameEngine/render/resources/ParticleSprite.h"
#include "GameEngine/scene/Camera.h"

#include "../support/BenchChores.h"
#include "../support/BenchEffects.h"
#include "../support/BenchParticleField.h"
#include "../support/BenchSkeletons.h"
#include "../support/BenchText.h"
#include "../support/BenchTextFrame.h"

#include <benchmark/benchmark.h>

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
    return CrowdBench::WriteRowOfAgents(game, kSceneName, kClassName, "member_", kAgents, [](PropertySet& member) {
        member.SetKeyValue(Symbol("Crowd Mood"), String("busy"));
    });
}

// The 60-bone skeleton on each agent: two whole poses from the chores'
// controllers, two additive ones above them.
struct Skeletons {
    std::vector<Transform> mRest;
    std::vector<std::vector<Transform>> mPoses;
    Handle<Skeleton> mhSkeleton;
    std::vector<Ptr<PlaybackController>> mAdditive;
    std::vector<SkeletonInstance*> mInstances;
    std::vector<std::unique_ptr<BenchSupport::BenchPose>> mValues;
    std::unique_ptr<BenchSupport::SkinComposeFloor> mpFloor;

    bool Make(const std::vector<Ptr<PlaybackController>>& choreControllers) {
        if (!ThreadTempHeap::HasBlock())
            ThreadTempHeap::Create(1 << 22);
        std::mt19937 rng(72);
        mRest = BenchSupport::RandomTransforms(rng, kBones, 0.1f);
        mhSkeleton = BenchSupport::MakeSkeleton("crowd_frame.skl", mRest);
        for (int32_t c = 0; c < 4; ++c)
            mPoses.push_back(BenchSupport::RandomTransforms(rng, kBones, c >= 2 ? 0.05f : 0.3f));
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
                mValues.push_back(std::make_unique<BenchSupport::BenchPose>(mPoses[size_t(c)], c >= 2));
                instance->AddAnimatedValue(sources[c], mValues.back().get());
            }
            mInstances.push_back(instance);
        }
        mpFloor = std::make_unique<BenchSupport::SkinComposeFloor>(mRest, kAgents);
        return true;
    }

    void Update() {
        for (SkeletonInstance* const instance : mInstances)
            instance->Update(false, false);
        benchmark::DoNotOptimize(mInstances.back()->GetSkinningMatrices());
    }

    void Floor() { mpFloor->Run(mPoses); }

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
            std::vector<std::string> agents;
            for (int32_t a = 0; a < 3; ++a)
                agents.push_back("member_" + std::to_string(c * 3 + a));
            mChores.push_back(BenchSupport::MakeChore("crowd" + std::to_string(c), kChoreLength, kResources, agents,
                                                      mControlValues));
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
        BenchSupport::EvaluateControlValues(mControlValues, mFloorTime, mResults);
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
    BenchSupport::ParticleField mField;
    std::unique_ptr<ParticleBucketImpl<0>> mpBucket;
    std::unique_ptr<BenchSupport::SoaParticles> mpFloor;
    std::vector<uint8_t> mVertices, mCopy;
    JobCounter mFence;
    int32_t mWritten = 0;
    ParticleViewJob mJob;
    bool mbFenceMade = false;

    bool Make() {
        mFence.Init();
        mbFenceMade = true;
        mpBucket = mField.MakeBucket(kParticles, 2);
        if (!mpBucket || mpBucket->GetParticleCount() != kParticles)
            return false;
        mpFloor = std::make_unique<BenchSupport::SoaParticles>(*mpBucket);
        mVertices.resize(size_t(kParticles) * 52);
        mCopy.resize(mVertices.size());
        mJob.mpFence = &mFence;
        mJob.mpBucket = mpBucket.get();
        mJob.mpVertices = mVertices.data();
        mJob.mpCount = &mWritten;
        return true;
    }

    void Update() {
        mpBucket->Simulate(kStep, mField.mBlock);
        mFence.AddRef();
        mpBucket->GetVertexJobFunction()(mJob);
    }

    // The floor: the step over plain arrays, then a memcpy of the vertices.
    void Floor() {
        mpFloor->Step(mField.mBlock, *mField.mpState, kStep);
        benchmark::DoNotOptimize(mpFloor->px.data());
        std::memcpy(mCopy.data(), mVertices.data(), size_t(mWritten) * 52);
        benchmark::DoNotOptimize(mCopy.data());
        benchmark::ClobberMemory();
    }

    void Drop() {
        if (mbFenceMade)
            mFence.Destroy();
        mbFenceMade = false;
        mpBucket.reset();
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
    // The agents go with the scene, before the values their skeletons mix.
    const auto drop = [&] {
        Scene::CloseAll();
        captions.Drop();
        particles.Drop();
        skeletons.Drop();
        chores.Drop();
        PlaybackController::DestroyUnreferenced();
    };
    if (!chores.Make() || !skeletons.Make(chores.mControllers) || !particles.Make() || !captions.Make()) {
        drop();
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
    drop();
    if (!bDrawn)
        state.SkipWithError("a caption's draw went missing or it was rebuilt");
}
BENCHMARK(BM_CrowdSceneFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
