// Draw submission of 1,000 mesh render objects of 10 batches each into three
// views per frame (a G-buffer view: depth draw and colour draw per batch; a
// forward view: one colour draw; a shadow view: one caster draw), the frame
// built from scratch every time, every draw looking its program up in the
// effect cache, per draw, in the same run as the per-draw
// floor of the draw-list benchmark: sorting the frame's 64-bit keys and
// copying 600 bytes per draw (the "vs_floor" counter is the ratio; the aim
// is 2 or less). "engine_heap_bytes_per_frame" is what a frame leaves in use
// on the engine heap after the first (the aim is 0): everything a frame
// makes comes from its own heap.

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/EffectFeatures.h"
#include "GameEngine/render/core/K3EffectCache.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/core/RenderSortKey.h"
#include "GameEngine/render/objects/RenderObject_Mesh.h"
#include "GameEngine/render/resources/K3MaterialTables.h"

#include "../../Tests/render/objects/MeshTestContent.h"
#include "../support/BenchEffects.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// With four draws per batch over the three views, a frame holds 1,000 x 10 x 4 = 40,000 draws, and
// the floor copies 40,000 x 600 = 24,000,000 bytes.
constexpr int kMeshCount = 1000;
constexpr int kBatchCount = 10;
constexpr uint32_t kCopyBytes = 600;

// The content every frame draws: one mesh and one material shared by 1,000 agents, each with a
// render object of its own. It is built once, and the timed loop only submits from it.
struct Meshes {
    PropertySet* mpModule = nullptr;
    PropertySet* mpMaterial = nullptr;
    Handle<D3DMesh> mhMesh;
    std::vector<PropertySet*> mAgentSets;
    std::vector<std::unique_ptr<RenderObject_Mesh>> mObjects;
    bool mbEffects = false;

    Meshes() {
        Thread::Initialize();
        HandleObjectInfoRegistry::Initialize();
        InstallHandleServices();
        HandleObjectInfoRegistry::CreateNullRecord();
        mpModule = new PropertySet();
        RenderObject_Mesh::BuildModuleProperties(*mpModule);

        // The effect cache with a program for each pass the views draw, so
        // every draw looks its program up.
        InitEffectCatalog();
        K3EffectCache::Create();
        // This list feeds both the effect pack and the material's passes below, which keeps them
        // in step. A pass added to the material alone would give draws without a program, and the
        // benchmark stops on those.
        const int32_t materialPasses[] = {eMaterialPass_Main, eMaterialPass_GBuffer, eMaterialPass_ShadowMap};
        EffectPackWriter writer;
        EffectPackPassDesc effectPass;
        effectPass.mVertexShader = writer.AddShader(0, {{3, 0, 4}}, std::vector<uint8_t>(28, 0));
        effectPass.mPixelShader = writer.AddShader(1, {}, std::vector<uint8_t>(32, 0));
        // Each program is filed under the technique in force at this moment; all three share the
        // one pass description made above.
        for (const int32_t pass : materialPasses)
            writer.AddProgram(GetMaterialPass(pass).mEffectType, 0, uint32_t(GetRenderTechnique()), {effectPass});
        mbEffects = LoadBenchEffectPack(writer, "mesh_bench.k3fxpack");

        // An opaque material that casts shadows and has the passes the views draw.
        K3MaterialData data;
        // Every compiled entry gets the same passes, so the draws do not depend on which entry is
        // picked.
        for (K3MaterialCompiledData& entry : data.mCompiledData) {
            for (const int32_t pass : materialPasses)
                entry.mPasses.PushBack({pass, GetMaterialBlendModeForBlendMode(eBlendMode_Normal), 0});
        }
        mpMaterial = new PropertySet();
        mpMaterial->SetKeyValue(Symbol(K3MaterialData::kPropertyKey), data);
        const Handle<PropertySet> material = mpMaterial->GetHandle();
        // One level of detail with ten batches, all on material 0. IsValid counts on this: one
        // mesh instance and one material instance per object.
        mhMesh = MeshTest::HoldMesh("bench_hull.d3dmesh", [&material](K3MeshData& mesh) {
            mesh.mMaterials.PushBack(K3MeshMaterial::Make(material, Symbol("paint")));
            mesh.mBoundingSphere = MeshTest::Ball(0, 0, 0, 1);
            K3MeshLOD level;
            for (int b = 0; b < kBatchCount; ++b) {
                K3MeshBatch batch;
                batch.mBoundingSphere = MeshTest::Ball(0, 0, 0, 1);
                // Two triangles take six indices, so the batches lie end to end: batch 0 starts at
                // 0, batch 1 at 6 and batch 9 at 54.
                batch.mStartIndex = uint32_t(b) * 6;
                batch.mNumPrimitives = 2;
                batch.mMaxVertIndex = 2;
                batch.mMaterialIndex = 0;
                level.mBatches.PushBack(batch);
            }
            mesh.mLODs.PushBack(level);
        });

        const Handle<PropertySet> module = mpModule->GetHandle();
        for (int i = 0; i < kMeshCount; ++i) {
            PropertySet* const agent = new PropertySet();
            agent->AddParent(module);
            agent->SetKeyValue(RenderObject_Mesh::MeshKey(), mhMesh);
            agent->SetKeyValue(Symbol("Cast Shadow"), true);
            // Spreads the meshes over layers 0 to 6: 143 meshes on each of layers 0 to 5 and 142
            // on layer 6.
            agent->SetKeyValue(Symbol("Render Layer"), int32_t(i % 7));
            mAgentSets.push_back(agent);
        }
        // Runs after all the keys are set and before any object attaches, so callbacks queued by
        // this setup are not still waiting when the objects bind to the sets.
        PropertySet::ProcessPendingCallbacks();
        for (int i = 0; i < kMeshCount; ++i) {
            RenderObject_Mesh::AgentBinding binding;
            binding.mName = Symbol("hull");
            binding.mpProperties = mAgentSets[size_t(i)];
            // Held by pointer, so the objects stay where they are when the vector grows.
            mObjects.push_back(std::make_unique<RenderObject_Mesh>(nullptr));
            RenderObject_Mesh& object = *mObjects.back();
            object.AttachToAgent(binding);
            object.EnsureMeshInstances();
            for (int32_t m = 0; m < object.GetMaterialInstanceCount(); ++m) {
                K3MaterialInstance& instance = object.GetMaterialInstance(m);
                // Nothing here runs the instances' own update, so visibility, shadow casting and
                // the blend mode are set by hand. The blend mode matches the one the material's
                // passes were built with.
                instance.mFlags |= K3MaterialInstance::eFlag_Visible | K3MaterialInstance::eFlag_ShadowCast;
                instance.mBlendMode = eBlendMode_Normal;
            }
            // Comes after the flags and blend modes are in place, so the selection is made with
            // their final values.
            object.SelectEffectVariants(1);
        }
    }

    // Looks at the first object only, as all of them are built the same way from the same mesh. A
    // failed effect pack also makes the set invalid.
    bool IsValid() const {
        return mbEffects && !mObjects.empty() && mObjects[0]->GetMeshInstances().GetSize() == 1 &&
               mObjects[0]->GetMaterialInstanceCount() == 1;
    }
};

Meshes& TheMeshes() {
    static Meshes* const meshes = new Meshes();
    return *meshes;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

struct FrameViews {
    RenderView* mpViews[3];
};

// Makes the G-buffer, forward and shadow views in that order, all in one scene. The first two have
// the same kind and differ only in their pass lists. The views and passes come from the frame, so
// the returned pointers must not be used after it is gone.
FrameViews MakeViews(RenderFrame& frame, K3RenderTargetUsage& usage) {
    const struct {
        int32_t mKind;
        std::vector<int32_t> mPasses;
    } shapes[] = {
        {0, {ePassType_GBuffer, ePassType_MainPostShadows, ePassType_MainAlpha}},
        {0, {ePassType_MainPostShadows, ePassType_MainAlpha}},
        {1, {ePassType_ShadowCasters}},
    };
    RenderScene* const scene = frame.CreateScene({});
    FrameViews views{};
    for (int v = 0; v < 3; ++v) {
        RenderViewDesc desc;
        desc.mViewKind = shapes[v].mKind;
        views.mpViews[v] = frame.CreateView(scene, desc);
        for (const int32_t type : shapes[v].mPasses) {
            RenderPassDesc pass;
            pass.mPassType = type;
            views.mpViews[v]->CreateAndAddPass(pass, usage);
        }
    }
    return views;
}

// The frame's draws; `withProgram` counts those that found their program.
uint32_t CountDraws(const FrameViews& views, uint32_t& withProgram) {
    // Adds to withProgram without clearing it, so the caller must pass in zero. A pass type the
    // view does not have yields null and counts as an empty list.
    uint32_t count = 0;
    for (const RenderView* view : views.mpViews) {
        for (int32_t type = 0; type < kRenderPassTypeCount; ++type) {
            const RenderPass* const pass = view->GetPass(type);
            for (const RenderInst* draw = pass ? pass->mDraws.GetHead() : nullptr; draw; draw = draw->mpNext) {
                ++count;
                withProgram += draw->mpProgram != nullptr;
            }
        }
    }
    return count;
}

// Each iteration builds a frame, submits every mesh to it, checks the draws, then runs the floor
// on that same frame's keys. Submission and floor are clocked separately, and the counters come
// from those clocks, not from the library's own time.
void BM_MeshDrawSubmission(benchmark::State& state) {
    Meshes& meshes = TheMeshes();
    if (!meshes.IsValid()) {
        state.SkipWithError("the mesh objects were not built");
        return;
    }
    LinearHeap heap(1 << 22);
    MeshLODMetric metric;
    // The inverse of 10, the depth given to the first view below. The mesh has a single level, so
    // the metric has no other level to pick.
    metric.mInverseDepth = 0.1f;
    metric.mInverseTanHalfFieldOfView = 1.0f;
    metric.mViewportHeight = 720.0f;
    const MeshDrawBlock block;
    const uint64_t startBytes = EngineHeap::GetBytesInUse();
    uint64_t frames = 0;
    uint64_t draws = 0;
    double submitSeconds = 0;
    double floorSeconds = 0;
    std::vector<uint64_t> keys;
    std::vector<uint8_t> copies;
    const std::vector<uint8_t> record(kCopyBytes, 0x5A);
    int32_t frameNumber = 1;
    uint64_t heapBytesAfterFirst = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        // Reset here, at the start, because the previous iteration's frame, context and usage are
        // destroyed only when its loop body ends. Its cost falls inside the submission time.
        heap.Reset();
        RenderFrameContext context(heap, ++frameNumber);
        RenderFrame frame(heap, frameNumber, &context);
        K3RenderTargetUsage usage(heap, 1280, 720);
        const FrameViews views = MakeViews(frame, usage);
        // One record per view, in the order MakeViews made them, at depths 10, 11 and 12. The
        // count of 3 passed to SubmitMeshInstance must match this array.
        MeshViewRecord records[3];
        for (int v = 0; v < 3; ++v) {
            records[v].mpView = views.mpViews[v];
            records[v].mDepth = 10.0f + float(v);
        }
        for (const std::unique_ptr<RenderObject_Mesh>& object : meshes.mObjects) {
            for (RenderObject_Mesh::MeshInstance& instance : object->GetMeshInstances())
                object->SubmitMeshInstance(context, "hull", instance, block, records, 3, metric, nullptr, 0);
        }
        const Clock::time_point middle = Clock::now();
        uint32_t withProgram = 0;
        const uint32_t frameDraws = CountDraws(views, withProgram);
        // A draw without a program would skip part of the work being measured, so one is enough to
        // fail the run. SkipWithError does not leave the loop by itself, hence the break.
        if (withProgram != frameDraws) {
            std::fprintf(stderr, "%u of %u draws found their program\n", withProgram, frameDraws);
            state.SkipWithError("a draw found no program");
            break;
        }

        // The floor: the frame's keys sorted and 600 bytes copied per draw.
        state.PauseTiming();
        // Gathering keys and sizing the copy buffer belong to neither side, so they stay outside
        // both clocks. The keys are collected in view, pass and list order, which leaves the
        // sorting to the floor. Both vectors keep their capacity from frame to frame.
        keys.clear();
        for (const RenderView* view : views.mpViews) {
            for (int32_t type = 0; type < kRenderPassTypeCount; ++type) {
                if (const RenderPass* const pass = view->GetPass(type)) {
                    for (const RenderInst* draw = pass->mDraws.GetHead(); draw; draw = draw->mpNext)
                        keys.push_back(draw->mSortKey);
                }
            }
        }
        copies.resize(size_t(frameDraws) * kCopyBytes);
        state.ResumeTiming();
        const Clock::time_point floorStart = Clock::now();
        std::sort(keys.begin(), keys.end());
        // Each draw gets its own 600-byte slot, draw 2 starting at byte 1,200, so the writes run
        // through the whole buffer and do not hit one spot again and again.
        for (uint32_t i = 0; i < frameDraws; ++i)
            std::memcpy(copies.data() + size_t(i) * kCopyBytes, record.data(), kCopyBytes);
        benchmark::DoNotOptimize(keys.data());
        benchmark::DoNotOptimize(copies.data());
        benchmark::ClobberMemory();
        const Clock::time_point floorEnd = Clock::now();

        submitSeconds += Seconds(start, middle);
        floorSeconds += Seconds(floorStart, floorEnd);
        draws += frameDraws;
        // The baseline is read once the first frame is done, so what that frame allocates for good
        // is not charged to the later ones.
        if (++frames == 1)
            heapBytesAfterFirst = EngineHeap::GetBytesInUse();
    }
    benchmark::DoNotOptimize(startBytes);
    const uint64_t endBytes = EngineHeap::GetBytesInUse();
    state.SetItemsProcessed(int64_t(draws));
    // The counters fall back to zero where nothing was measured, as when the first frame fails its
    // program check and breaks out before anything is added up.
    state.counters["draws_per_frame"] = frames ? double(draws) / double(frames) : 0.0;
    // For example, 4 ms over 40,000 draws is 100 ns per draw. Both sides cover the same draws, so
    // the ratio of total seconds in vs_floor equals the ratio of the per-draw times.
    state.counters["ns_per_draw"] = draws ? submitSeconds * 1e9 / double(draws) : 0.0;
    state.counters["floor_ns_per_draw"] = draws ? floorSeconds * 1e9 / double(draws) : 0.0;
    state.counters["vs_floor"] = floorSeconds > 0 ? submitSeconds / floorSeconds : 0.0;
    // Growth since the first frame, shared among the frames after it: 800 bytes over 11 frames
    // gives 80. The subtraction is done in double because the unsigned values would wrap if fewer
    // bytes were in use at the end. A single frame has nothing to compare with and reports 0.
    state.counters["engine_heap_bytes_per_frame"] =
        frames > 1 ? (double(endBytes) - double(heapBytesAfterFirst)) / double(frames - 1) : 0.0;
}
// Without UseManualTime, the time the library prints covers submission, the draw count and the
// floor, everything but the paused stretch. Read the cost of submission from ns_per_draw and
// vs_floor instead.
BENCHMARK(BM_MeshDrawSubmission)->Unit(benchmark::kMillisecond);

} // namespace
