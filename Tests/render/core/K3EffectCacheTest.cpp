// The effect cache over the d3d9 stand-in: packs written by an independent
// script load the same plain and compressed, the first pack in name-symbol
// order (or the first loaded) supplies a duplicate variant, passes share the
// nodes of the shader records they name, requests that resolve elsewhere are
// answered through aliases, programs are made by jobs that frames wait for,
// a shader that never creates is retried a bounded number of times, and
// trimming goes by age (programs) and by count and idleness (vertex inputs).

#include "GameEngine/render/core/K3EffectCache.h"

#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/render/core/EffectFeatures.h"
#include "GameEngine/render/core/EffectPreloadRecorder.h"
#include "GameEngine/render/core/GFXPlatformContext.h"
#include "GameEngine/render/core/K3EffectPack.h"
#include "GameEngine/render/core/K3MeshVertexState.h"
#include "GameEngine/render/core/Renderer.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/resources/DataStreamMemory.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceDirectory.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"

#include "../../platform/d3d9/StandInFixture.h"
#include "../../resources/LocationTestSupport.h"
#include "../../support/ConsoleCapture.h"
#include "../../support/WaitUntil.h"
#include "EffectPackFixtures.h"
#include "EffectPreloadFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

using namespace EffectPackTest;

namespace {

constexpr uint32_t kDiffuseLight = DynamicFeatureBit(eEffectFeature_DiffuseLight);

class EffectCacheTest : public d3d9test::StandInTest {
protected:
    void SetUp() override {
        StandInTest::SetUp();
        Thread::Initialize();
        ASSERT_TRUE(JobScheduler::Initialize(2));
        // Without a render thread to run device jobs, workers may.
        if (!HasRenderThread())
            JobScheduler::Get()->SetDeviceJobLimit(2);
        ASSERT_TRUE(AsyncHeap::Initialize());
        ASSERT_TRUE(DataStreamContainerCache::Initialize());
        MakeDevice();
        ASSERT_NE(GFXPlatformContext::Create(mpDevice), nullptr);
        InitEffectCatalog();
        K3EffectCache::Create();
        mpCache = GetEffectCache();
        ASSERT_NE(mpCache, nullptr);
    }
    void TearDown() override {
        K3EffectCache::Shutdown();
        GFXPlatformContext::Destroy();
        DataStreamContainerCache::Shutdown();
        AsyncHeap::Shutdown();
        JobScheduler::Shutdown();
        StandInTest::TearDown();
    }

    virtual bool HasRenderThread() const { return false; }

    bool Load(const std::vector<uint8_t>& stored, const char* name) {
        return mpCache->LoadEffectPack(MemoryWith(stored), name);
    }
    bool LoadFixture(const char* name) { return Load(FixtureBytes(name), name); }

    K3EffectBucket* Variant(int32_t type, uint32_t staticMask = 0, int32_t technique = 0) {
        return mpCache->GetEffectVariant(type, staticMask, 0, 0, technique);
    }
    // The program of a variant requested for a frame (or none).
    K3EffectProgram* Request(RenderFrameContext* context, int32_t frame, int32_t type, uint32_t dynamicMask = 0) {
        K3EffectProgram* program = nullptr;
        mpCache->GetProgramForVariant(program, context, frame, type, 0, dynamicMask, 0);
        return program;
    }
    // Runs the frame's queue as the render thread does, handing failed jobs
    // back to the "main thread" as often as it asks; the rounds it took.
    uint32_t ProcessFrame(RenderFrameContext& context) {
        uint32_t rounds = 0;
        RenderMemoryShortfall shortfall;
        while (context.ProcessUploads(shortfall, RenderFrameContext::eProcess_Wait, context.GetFrameNumber()) ==
               RenderFrameContext::eProcess_Failed) {
            EXPECT_EQ(0u, shortfall.mSystemBytes + shortfall.mGraphicsBytes);
            context.RequeueJobFinishes();
            ++rounds;
        }
        return rounds;
    }
    std::string ListShaders(const char* pattern = "") {
        ConsoleCapture console;
        mpCache->DebugListShaders(pattern);
        return console.Text();
    }
    bool Draw(K3EffectProgram* program, K3EffectDrawState& state, uint32_t pass = 0) {
        K3EffectDrawItem item;
        item.mpProgram = program;
        item.mpVertexLayout = mpLayout;
        item.mPassIndex = pass;
        item.mDraw.mPrimitiveCount = 1;
        item.mDraw.mLastVertex = 2;
        return mpCache->DrawWithProgram(item, state);
    }
    // A layout of three positions in one vertex buffer, for draws.
    void MakeLayout() {
        mpLayout = new K3MeshVertexState;
        const K3MeshAttributeDesc position = {2, 0, 0};   // float3 position
        K3MeshBuffer* const buffer = mpLayout->AddVertexBuffer(3, &position, 1, eGFXUsage_Static, false, nullptr);
        ASSERT_NE(buffer, nullptr);
        const float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        ASSERT_TRUE(buffer->SetData(3, corners));
    }
    // Without deletion lists a state goes with its last reference, and its
    // declarations with it.
    void ReleaseLayout() { mpLayout = nullptr; }

    K3EffectCache* mpCache = nullptr;
    LinearHeap mFrameHeap{0x10000};
    Ptr<K3MeshVertexState> mpLayout;
};

// The variant names of fx_a's four sound programs (the fifth is refused).
constexpr const char* kPackAListing = "DebugListShader matching \n"
                                      "\tMesh_QHI\n"
                                      "\tMesh_DIFF_QHI\n"
                                      "\tSceneSimple_QHI\n"
                                      "\tFX_Null_QHI\n";

TEST_F(EffectCacheTest, PlainAndCompressedPacksLoadTheSame) {
    for (const char* name : {"fx_a.k3fxpack", "fx_a_z.k3fxpack"}) {
        SCOPED_TRACE(name);
        K3EffectCache::Shutdown();
        K3EffectCache::Create();
        mpCache = GetEffectCache();
        {
            ConsoleCapture console;
            ASSERT_TRUE(LoadFixture(name));
            EXPECT_EQ("Effect pack " + std::string(name) +
                          ": program 4 refused: a sampler override past the sampler table\n",
                      console.Text());
        }
        EXPECT_EQ(4, mpCache->GetProgramCount(eProgramState_Known));
        EXPECT_EQ(kPackAListing, ListShaders());

        K3EffectProgram* const program = Request(nullptr, 1, eEffectKind_Mesh, kDiffuseLight);
        ASSERT_NE(program, nullptr);
        K3EffectProgramInfo info;
        ASSERT_TRUE(mpCache->GetProgramInfo(info, program));
        EXPECT_EQ(2u, info.mPassCount);
        // Pass 1's vertex shader reads parameter 3, pass 2's pixel shader parameter 16.
        EXPECT_EQ((1u << 3) | (1u << 16), info.mParameterSet[0]);
        EXPECT_EQ(eProgramState_Ready, program->mState);
    }
}

TEST_F(EffectCacheTest, ListsProgramsMatchingAPattern) {
    ASSERT_TRUE(LoadFixture("fx_a.k3fxpack"));
    EXPECT_EQ("DebugListShader matching Mesh*\n\tMesh_QHI\n\tMesh_DIFF_QHI\n", ListShaders("Mesh*"));
    EXPECT_EQ("DebugListShader matching *Simple*\n\tSceneSimple_QHI\n", ListShaders("*Simple*"));
}

// Each row: a way a pack is refused, and what the console says.
TEST_F(EffectCacheTest, RefusedPacksAndProgramsAreReportedByName) {
    std::vector<uint8_t> badMagic = PlainPayload("fx_a.k3fxpack");
    Poke32(badMagic, 0, 0);
    // The first program's vertex shader (after its record and one override) names shader 4 of 4.
    std::vector<uint8_t> badIndex = PlainPayload("fx_a.k3fxpack");
    Poke32(badIndex, 20 + 4 * 24 + 32 + 12 + 24, 4);
    const struct {
        const char* name;
        std::vector<uint8_t> stored;
        bool bLoads;
        const char* message;
    } cases[] = {
        {"magic.k3fxpack", PlainContainer(badMagic), false, "Effect pack magic.k3fxpack refused: not an effect pack\n"},
        {"bare.k3fxpack", PlainPayload("fx_a.k3fxpack"), false, "Effect pack bare.k3fxpack refused: not a container\n"},
        {"index.k3fxpack", PlainContainer(badIndex), false,
         "Effect pack index.k3fxpack refused: a shader index past the shader table\n"},
        {"fx_refused.k3fxpack", FixtureBytes("fx_refused.k3fxpack"), true,
         "Effect pack fx_refused.k3fxpack: program 0 refused: more than 8 passes\n"
         "Effect pack fx_refused.k3fxpack: program 1 refused: a shader of the wrong kind for its slot\n"
         "Effect pack fx_refused.k3fxpack: program 2 refused: a shader blob runs past the end of the pack\n"
         "Effect pack fx_refused.k3fxpack: program 3 refused: an unknown effect type\n"
         "Effect pack fx_refused.k3fxpack: program 4 refused: an unknown technique\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleCapture console;
        EXPECT_EQ(c.bLoads, Load(c.stored, c.name));
        // The container layer reports its own refusal first.
        EXPECT_NE(std::string::npos, console.Text().find(c.message)) << console.Text();
    }
    // Only the eight-pass FX_Copy of the refused pack is known.
    EXPECT_EQ("DebugListShader matching \n\tFX_Copy_QHI\n", ListShaders());
}

class EffectPackFolderTest : public EffectCacheTest {
protected:
    void SetUp() override {
        EffectCacheTest::SetUp();
        ResetLocationSystem();
        mRoot = mTemp.Create("packs");
        ASSERT_FALSE(mRoot.empty());
        CreateMasterLocation();
    }
    void TearDown() override {
        ResetLocationSystem();
        mTemp.Remove();
        EffectCacheTest::TearDown();
    }
    void Mount(std::initializer_list<const char*> fixtures) {
        for (const char* name : fixtures) {
            const std::vector<uint8_t> bytes = FixtureBytes(name);
            std::ofstream(mRoot + name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        Ptr<ResourceConcreteLocation> location;
        ResourceConcreteLocation_Directory::Create(location, Symbol("packs/"), String(mRoot.c_str()), false);
        ASSERT_TRUE(location);
        GetMasterLocation()->AddChild(Symbol("packs"), 1, location);
    }

    TempFolder mTemp;
    std::string mRoot;
};

// fx_a and fx_b both hold SceneSimple (one pass in fx_a, two in fx_b): the
// pack whose name symbol is smaller supplies it, the other's FX_Copy loads.
TEST_F(EffectPackFolderTest, FirstPackInNameSymbolOrderSuppliesADuplicateVariant) {
    Mount({"fx_a.k3fxpack", "fx_b.k3fxpack"});
    const bool bFirstIsA = Symbol("fx_a.k3fxpack") < Symbol("fx_b.k3fxpack");
    ConsoleCapture console;
    EXPECT_EQ(2u, Renderer::LoadShaderPackages());
    const std::string first = bFirstIsA ? "fx_a.k3fxpack" : "fx_b.k3fxpack";
    const std::string second = bFirstIsA ? "fx_b.k3fxpack" : "fx_a.k3fxpack";
    EXPECT_EQ(0u, console.Text().find("Loading shader package " + first + "\n")) << console.Text();
    EXPECT_NE(std::string::npos, console.Text().find("Loading shader package " + second + "\n"));
    EXPECT_TRUE(K3EffectCache::AreEffectPacksLoaded());
    // Once per run.
    EXPECT_EQ(0u, Renderer::LoadShaderPackages());

    K3EffectProgram* const simple = Request(nullptr, 1, eEffectKind_SceneSimple);
    ASSERT_NE(simple, nullptr);
    EXPECT_EQ(bFirstIsA ? 1u : 2u, simple->mPassCount);
    EXPECT_NE(Request(nullptr, 1, eEffectKind_FX_Copy), nullptr);
    EXPECT_NE(Request(nullptr, 1, eEffectKind_Mesh), nullptr);
}

// fx_a and fx_b both hold SceneSimple (one pass in fx_a, two in fx_b).
// Loaded in either order, the first supplies it; the second's copy is
// stepped over, tables and all, so the program after it still loads.
TEST_F(EffectCacheTest, ADuplicateProgramIsSteppedOverAndTheRestLoad) {
    const struct {
        const char* first;
        const char* second;
        uint32_t passes;
        int32_t after;   // the program that follows the second pack's copy
        int32_t known;
    } cases[] = {
        {"fx_a.k3fxpack", "fx_b.k3fxpack", 1, eEffectKind_FX_Copy, 5},
        {"fx_b.k3fxpack", "fx_a.k3fxpack", 2, eEffectKind_FX_Null, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        K3EffectCache::Shutdown();
        K3EffectCache::Create();
        mpCache = GetEffectCache();
        ASSERT_TRUE(LoadFixture(c.first));
        ASSERT_TRUE(LoadFixture(c.second));
        EXPECT_EQ(c.known, mpCache->GetProgramCount(eProgramState_Known));
        K3EffectProgram* const simple = Request(nullptr, 1, eEffectKind_SceneSimple);
        ASSERT_NE(simple, nullptr);
        EXPECT_EQ(c.passes, simple->mPassCount);
        EXPECT_EQ(c.first, std::string(simple->mpPackName));
        K3EffectProgram* const after = Request(nullptr, 1, c.after);
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(c.second, std::string(after->mpPackName));
    }
}

// fx_a's Mesh programs: Mesh's pass (shaders 0, 1) and Mesh_DIFF's two
// (0, 1 and 0, 2). A shader record named twice is one node; each pass reads
// what its two shaders read, the program what its passes read. The second
// row takes Mesh_DIFF's second vertex shader away (-1): that pass reads only
// its pixel shader's parameter.
TEST_F(EffectCacheTest, PassesShareShaderNodesAndReadWhatTheirShadersRead) {
    std::vector<uint8_t> noVertex = PlainPayload("fx_a.k3fxpack");
    // Mesh's record, override and pass (76 bytes), then Mesh_DIFF's record,
    // override and first pass: its second pass's vertex shader.
    Poke32(noVertex, 20 + 4 * 24 + 76 + 32 + 12 + 32 + 24, 0xFFFFFFFF);
    const struct {
        const char* name;
        std::vector<uint8_t> stored;
        uint32_t secondPass;   // parameter word 0 of Mesh_DIFF's second pass
        bool bSecondHasVertex;
    } cases[] = {
        {"fx_a.k3fxpack", FixtureBytes("fx_a.k3fxpack"), (1u << 3) | (1u << 16), true},
        {"novertex.k3fxpack", PlainContainer(noVertex), 1u << 16, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        K3EffectCache::Shutdown();
        K3EffectCache::Create();
        mpCache = GetEffectCache();
        ASSERT_TRUE(Load(c.stored, c.name));
        K3EffectBucket* const bucket = Variant(eEffectKind_Mesh);
        ASSERT_NE(bucket, nullptr);
        const K3EffectProgram* const mesh = K3EffectCache::FindProgram(bucket, 0);
        const K3EffectProgram* const diffuse = K3EffectCache::FindProgram(bucket, kDiffuseLight);
        ASSERT_TRUE(mesh && diffuse);
        ASSERT_EQ(2u, diffuse->mPassCount);
        const K3EffectPass& first = diffuse->mpPasses[0];
        const K3EffectPass& second = diffuse->mpPasses[1];
        ASSERT_NE(first.mpVertexShader, nullptr);
        EXPECT_EQ(first.mpVertexShader, mesh->mpPasses[0].mpVertexShader);
        EXPECT_EQ(first.mpPixelShader, mesh->mpPasses[0].mpPixelShader);
        EXPECT_EQ(c.bSecondHasVertex ? first.mpVertexShader : nullptr, second.mpVertexShader);
        EXPECT_EQ(1u << 3, first.mParameterSet[0]);
        EXPECT_EQ(c.secondPass, second.mParameterSet[0]);
        EXPECT_EQ((1u << 3) | (1u << 16), diffuse->mParameterSet[0]);
    }
}

TEST_F(EffectCacheTest, RequestsThatResolveElsewhereAreAnsweredThroughAliases) {
    ASSERT_TRUE(LoadFixture("fx_a.k3fxpack"));
    K3EffectBucket* const mesh = Variant(eEffectKind_Mesh);
    ASSERT_NE(mesh, nullptr);
    // "Mesh" allows no PARTICLE_FACING: the request finds the plain bucket,
    // then again through its alias.
    const uint32_t facing = StaticFeatureBit(eEffectFeature_ParticleFacing);
    EXPECT_EQ(mesh, Variant(eEffectKind_Mesh, facing));
    EXPECT_EQ(mesh, Variant(eEffectKind_Mesh, facing));
    EXPECT_EQ(0u, mesh->mKey.mStaticFeatures);
    // No pack holds these: nothing is found, nothing is made.
    EXPECT_EQ(nullptr, Variant(eEffectKind_Mesh, 0, 1));
    EXPECT_EQ(nullptr, Variant(eEffectKind_SceneText));
    EXPECT_EQ(nullptr, Variant(eEffectKind_Mesh, StaticFeatureBit(eEffectFeature_SkinningOn)));

    // VAR_CLIP_PLANE is no dynamic feature of "Mesh": the request resolves
    // to the VAR_DIFFUSE_LIGHT program, which then answers it directly.
    const uint32_t clip = DynamicFeatureBit(eEffectFeature_ClipPlane);
    K3EffectProgram* const diffuse = mpCache->LookupProgram(mesh, kDiffuseLight);
    ASSERT_NE(diffuse, nullptr);
    EXPECT_EQ(diffuse, mpCache->LookupProgram(mesh, kDiffuseLight | clip));
    EXPECT_EQ(diffuse, K3EffectCache::FindProgram(mesh, kDiffuseLight | clip));
    // A mask that resolves to one no pack holds finds nothing.
    EXPECT_EQ(nullptr, mpCache->LookupProgram(mesh, DynamicFeatureBit(eEffectFeature_Fog)));
}

TEST_F(EffectCacheTest, FramesWaitForTheJobsThatMakeTheirPrograms) {
    ASSERT_TRUE(LoadFixture("fx_a_z.k3fxpack"));
    MakeLayout();
    EffectParameterBinder binder(*GetGFXPlatformContext());
    K3EffectDrawState state;
    state.mpContext = GetGFXPlatformContext();
    state.mpBinder = &binder;

    // Creation jobs held: the frame is not ready and draws are skipped.
    JobScheduler::Get()->PauseQueue(1);
    RenderFrameContext frame(mFrameHeap, 7);
    K3EffectProgram* const program = Request(&frame, 7, eEffectKind_Mesh, kDiffuseLight);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(eProgramState_Creating, program->mState);
    EXPECT_EQ(7, program->mLastUsedFrame);
    RenderMemoryShortfall shortfall;
    EXPECT_EQ(RenderFrameContext::eProcess_NotReady,
              frame.ProcessUploads(shortfall, RenderFrameContext::eProcess_NoWait, 7));
    EXPECT_FALSE(Draw(program, state));
    JobScheduler::Get()->ResumeQueue(1);

    EXPECT_EQ(0u, ProcessFrame(frame));
    EXPECT_EQ(eProgramState_Ready, program->mState);
    // The shared vertex shader was made once for both passes.
    EXPECT_EQ(1u, mpDevice->CountCalls(d3d9::DeviceCallKind::CreateVertexShader));
    EXPECT_EQ(2u, mpDevice->CountCalls(d3d9::DeviceCallKind::CreatePixelShader));
    mpDevice->ClearCalls();
    EXPECT_TRUE(Draw(program, state, 0));
    EXPECT_TRUE(Draw(program, state, 1));
    EXPECT_FALSE(Draw(program, state, 2));
    EXPECT_EQ(2u, mpDevice->CountCalls(d3d9::DeviceCallKind::DrawPrimitive) +
                      mpDevice->CountCalls(d3d9::DeviceCallKind::DrawIndexedPrimitive));
    // Pass 2 overrides render-state words 0 and 2 under its mask.
    EXPECT_EQ(1u, state.mRenderState.mData[0]);
    EXPECT_EQ(0u, state.mRenderState.mData[1]);
    EXPECT_EQ(0u, state.mRenderState.mData[2]);
    // One declaration serves both passes of the layout.
    EXPECT_EQ(1u, mpCache->GetVertexInputCount());
    // The program's override of sampler 0 (the first object parameter)
    // reached the sampler word pass 2 binds.
    EXPECT_EQ(0x0500u, binder.GetSamplerState(kEffectBufferCount) & 0x0F00u);

    // A frame that asks again for a ready program does not wait.
    RenderFrameContext next(mFrameHeap, 8);
    EXPECT_EQ(program, Request(&next, 8, eEffectKind_Mesh, kDiffuseLight));
    EXPECT_EQ(RenderFrameContext::eProcess_Done,
              next.ProcessUploads(shortfall, RenderFrameContext::eProcess_NoWait, 8));
    ReleaseLayout();
}

// The device refuses every pixel shader: each round reads and tries only the
// shader that is missing, then the program is refused for good, the frame
// runs and its draws are skipped.
TEST_F(EffectCacheTest, AShaderThatNeverCreatesIsRetriedABoundedNumberOfTimes) {
    ASSERT_TRUE(LoadFixture("fx_a.k3fxpack"));
    MakeLayout();
    mpDevice->GetFaults().FailCreate(d3d9::CreateCall::PixelShader, d3d9::D3DERR_INVALIDCALL, 1000);
    ConsoleCapture console;
    RenderFrameContext frame(mFrameHeap, 3);
    K3EffectProgram* const program = Request(&frame, 3, eEffectKind_SceneSimple);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(K3EffectCache::kMaxCreationRounds, ProcessFrame(frame));
    EXPECT_EQ(eProgramState_Refused, program->mState);
    EXPECT_EQ(1u, mpDevice->CountCalls(d3d9::DeviceCallKind::CreateVertexShader));
    EXPECT_EQ(K3EffectCache::kMaxCreationRounds, mpDevice->CountCalls(d3d9::DeviceCallKind::CreatePixelShader));
    EXPECT_NE(std::string::npos, console.Text().find("Effect pack fx_a.k3fxpack: program SceneSimple_QHI refused: "
                                                      "it cannot be created\n"));
    EffectParameterBinder binder(*GetGFXPlatformContext());
    K3EffectDrawState state;
    state.mpContext = GetGFXPlatformContext();
    state.mpBinder = &binder;
    EXPECT_FALSE(Draw(program, state));

    // Later frames are not held by it.
    RenderFrameContext next(mFrameHeap, 4);
    EXPECT_EQ(program, Request(&next, 4, eEffectKind_SceneSimple));
    EXPECT_EQ(0u, ProcessFrame(next));
    EXPECT_EQ(K3EffectCache::kMaxCreationRounds, mpDevice->CountCalls(d3d9::DeviceCallKind::CreatePixelShader));
    ReleaseLayout();
}

// Faults that no retry can mend refuse the program in its first round.
TEST_F(EffectCacheTest, ProgramsThatCanNeverBeMadeAreRefusedAtOnce) {
    std::vector<uint8_t> payload = PlainPayload("fx_a.k3fxpack");
    Poke32(payload, 516 + 20, 99);   // the vertex shader binds an unknown parameter
    ASSERT_TRUE(Load(PlainContainer(payload), "lying.k3fxpack"));
    ConsoleCapture console;
    const struct {
        int32_t type;
        const char* message;
    } cases[] = {
        {eEffectKind_SceneSimple, "Effect pack lying.k3fxpack: the shader at 516 refused: "
                              "a shader binding names an unknown parameter\n"},
        {eEffectKind_FX_Null, "Effect pack lying.k3fxpack: program FX_Null_QHI refused: it cannot be created\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        RenderFrameContext frame(mFrameHeap, 1);
        K3EffectProgram* const program = Request(&frame, 1, c.type);
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(1u, ProcessFrame(frame));
        EXPECT_EQ(eProgramState_Refused, program->mState);
        EXPECT_NE(std::string::npos, console.Text().find(c.message)) << console.Text();
    }
}

// A program last requested at frame L is trimmed once the oldest frame
// still needed is L + 600, not at L + 599.
TEST_F(EffectCacheTest, ProgramsUnusedFor600FramesGiveTheirDeviceObjectsBack) {
    ASSERT_TRUE(LoadFixture("fx_a.k3fxpack"));
    RenderFrameContext frame(mFrameHeap, 1000);
    K3EffectProgram* const program = Request(&frame, 1000, eEffectKind_Mesh, kDiffuseLight);
    ASSERT_NE(program, nullptr);
    ProcessFrame(frame);
    ASSERT_EQ(eProgramState_Ready, program->mState);

    mpCache->Trim(1599, 0);
    EXPECT_EQ(eProgramState_Ready, program->mState);
    EXPECT_NE(nullptr, program->mpPasses[0].mpDeviceProgram);
    mpCache->Trim(1600, 0);
    EXPECT_EQ(eProgramState_Known, program->mState);
    EXPECT_EQ(nullptr, program->mpPasses[0].mpDeviceProgram);
    EXPECT_EQ(nullptr, program->mpPasses[0].mpVertexShader->mpDeviceShader);

    // Made again on the next request.
    RenderFrameContext again(mFrameHeap, 1700);
    EXPECT_EQ(program, Request(&again, 1700, eEffectKind_Mesh, kDiffuseLight));
    EXPECT_EQ(0u, ProcessFrame(again));
    EXPECT_EQ(eProgramState_Ready, program->mState);
}

// Vertex inputs are trimmed only from 512 entries on, 32 examined a time;
// a layout that goes takes its entries with it.
TEST_F(EffectCacheTest, VertexInputsAreTrimmedFrom512Entries) {
    ASSERT_TRUE(LoadFixture("fx_a.k3fxpack"));
    MakeLayout();
    K3EffectProgram* const program = Request(nullptr, 1, eEffectKind_Mesh);
    ASSERT_NE(program, nullptr);
    program->Wait();
    const GFXPlatformProgram* const device = program->mpPasses[0].mpDeviceProgram;
    ASSERT_NE(device, nullptr);
    // 512 layouts sharing one vertex buffer.
    std::vector<Ptr<K3MeshVertexState>> layouts;
    for (int i = 0; i < 512; ++i)
        layouts.emplace_back(K3MeshVertexState::CloneSharingBuffers(mpLayout));
    for (size_t i = 0; i < 511; ++i)
        ASSERT_NE(nullptr, mpCache->GetVertexInput(layouts[i], device, 1));
    EXPECT_EQ(511u, mpCache->GetVertexInputCount());
    mpCache->Trim(0, 200);
    EXPECT_EQ(511u, mpCache->GetVertexInputCount());

    ASSERT_NE(nullptr, mpCache->GetVertexInput(layouts[511], device, 1));
    // Idle for 120 fences or more: the 32 examined go.
    mpCache->Trim(0, 121);
    EXPECT_EQ(480u, mpCache->GetVertexInputCount());
    // Asked again: the 32 gone are made anew, the others stamped.
    for (const Ptr<K3MeshVertexState>& layout : layouts)
        mpCache->GetVertexInput(layout, device, 1);
    mpCache->Trim(0, 120);
    EXPECT_EQ(512u, mpCache->GetVertexInputCount());
    // A hit answers the same declaration.
    EXPECT_EQ(mpCache->GetVertexInput(layouts[3], device, 5), mpCache->GetVertexInput(layouts[3], device, 6));
    EXPECT_EQ(512u, mpCache->GetVertexInputCount());
    layouts[3]->DropVertexInputs();
    EXPECT_EQ(511u, mpCache->GetVertexInputCount());
    layouts.clear();
    EXPECT_EQ(0u, mpCache->GetVertexInputCount());
    ReleaseLayout();
}

// Preloading uses the current technique: level 0 runs technique 0.
TEST_F(EffectCacheTest, PreloadingStartsCreationOfAKnownProgram) {
    InitRenderFeatures();
    ASSERT_EQ(0, GetRenderTechnique());
    ASSERT_TRUE(LoadFixture("fx_a.k3fxpack"));
    K3EffectProgram* const program = K3EffectCache::FindProgram(Variant(eEffectKind_FX_Null), 0);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(eProgramState_Known, program->mState);
    mpCache->PreloadProgram(eEffectKind_FX_Null, 0, 0.0f, -1);
    EXPECT_EQ(eProgramState_Known, program->mState);   // extra key -1 is another variant
    mpCache->PreloadProgram(eEffectKind_FX_Null, 0, 0.0f, 0);
    program->Wait();
    // FX_Null's pass has no vertex shader: made once, refused for good.
    EXPECT_EQ(eProgramState_Refused, program->mState);
    DestroyRenderFeatures();
}

// What a frame saw of its program when the render thread ran it.
struct FrameSight {
    K3EffectProgram* mpProgram = nullptr;
    std::atomic<int32_t> mState{-2};
    std::atomic<int32_t> mRuns{0};

    static bool Record(void* argument) {
        auto* const sight = static_cast<FrameSight*>(argument);
        sight->mState = sight->mpProgram->mState.load();
        ++sight->mRuns;
        return true;
    }
};

class EffectCacheRenderThreadTest : public EffectCacheTest {
protected:
    bool HasRenderThread() const override { return true; }
    void SetUp() override {
        EffectCacheTest::SetUp();
        // As in the engine: only the render thread runs device jobs.
        ASSERT_EQ(0u, JobScheduler::Get()->GetDeviceJobLimit());
        RenderThread::SetMultithreaded(true);
        RenderThread::Create();
    }
    void TearDown() override {
        RenderThread::Shutdown();
        EffectCacheTest::TearDown();
    }
    // A frame that requests the effect and records what it saw when run.
    void SubmitFrame(int32_t type, FrameSight& sight) {
        RenderThread::BeginRenderFrame();
        RenderFrameContext* const context = GetCurrentRenderFrame();
        ASSERT_NE(context, nullptr);
        sight.mpProgram = Request(context, GetCurrentRenderFrameNumber(), type);
        ASSERT_NE(sight.mpProgram, nullptr);
        context->AddFrameCallback(&FrameSight::Record, &sight);
        RenderThread::EndFrame();
    }
};

// The render thread holds the frame until its program's jobs (device jobs,
// which it runs itself) have made the program.
TEST_F(EffectCacheRenderThreadTest, TheRenderThreadRunsAFrameOnlyOnceItsProgramIsMade) {
    ASSERT_TRUE(LoadFixture("fx_a_z.k3fxpack"));
    FrameSight sight;
    SubmitFrame(eEffectKind_SceneSimple, sight);
    RenderThread::Flush();
    EXPECT_EQ(1, sight.mRuns.load());
    EXPECT_EQ(eProgramState_Ready, sight.mState.load());
}

// Every pixel shader fails: the frame comes back to the main thread for each
// retry, and after the last one it runs with the program refused.
TEST_F(EffectCacheRenderThreadTest, AProgramThatNeverCreatesDoesNotStopFrames) {
    ASSERT_TRUE(LoadFixture("fx_a.k3fxpack"));
    mpDevice->GetFaults().FailCreate(d3d9::CreateCall::PixelShader, d3d9::D3DERR_INVALIDCALL, 1000);
    FrameSight failing;
    SubmitFrame(eEffectKind_SceneSimple, failing);
    // Each EndFrame of a later (empty) frame hands frames sent back for a
    // retry to the main thread.
    for (int32_t frame = 0; frame < 8 && failing.mRuns.load() == 0; ++frame) {
        EXPECT_TRUE(WaitUntil([&] { return RenderThread::GetFramesInFlight() == 0 || failing.mRuns.load() > 0; }));
        RenderThread::BeginRenderFrame();
        RenderThread::EndFrame();
    }
    RenderThread::Flush();
    EXPECT_EQ(1, failing.mRuns.load());
    EXPECT_EQ(eProgramState_Refused, failing.mState.load());
    EXPECT_EQ(K3EffectCache::kMaxCreationRounds, mpDevice->CountCalls(d3d9::DeviceCallKind::CreatePixelShader));
}

} // namespace

namespace {

// Requests recorded while a recording runs come back, from the pack, as
// creations of the same programs in a fresh cache; programs not in the pack
// stay as they were.
// Waits for the creation of the two programs the preload test requests.
void WaitForPrograms(K3EffectCache& cache, int32_t technique) {
    for (const auto& [type, mask] : {std::pair{int32_t(eEffectKind_Mesh), kDiffuseLight},
                                     std::pair{int32_t(eEffectKind_SceneSimple), 0u}}) {
        K3EffectProgram* program = nullptr;
        cache.GetProgramForVariant(program, nullptr, 1, type, 0, mask, technique);
        K3EffectProgramInfo info;
        ASSERT_TRUE(cache.GetProgramInfo(info, program));
    }
}

TEST_F(EffectPackFolderTest, APreloadPackRecordedFromRequestsStartsThoseProgramsAgain) {
    Mount({"fx_a.k3fxpack"});
    std::ofstream(mRoot + "demo.scene") << "scene";
    ResourceDirectory::RefreshAll();
    InitRenderFeatures();
    SetRenderQualityLevel(0);
    ASSERT_TRUE(LoadFixture("fx_a.k3fxpack"));
    InitEffectPreloadRecorder();
    ASSERT_TRUE(BeginEffectPreloadRecording(ResourceAddressString::ConstructFromText("demo.scene")));
    ASSERT_NE(Request(nullptr, 1, eEffectKind_Mesh, kDiffuseLight), nullptr);
    ASSERT_NE(Request(nullptr, 1, eEffectKind_SceneSimple), nullptr);
    EndEffectPreloadRecording();
    ShutdownEffectPreloadRecorder();
    WaitForPrograms(*mpCache, 0);

    K3EffectCache::Shutdown();
    K3EffectCache::Create();
    mpCache = GetEffectCache();
    ASSERT_TRUE(LoadFixture("fx_a.k3fxpack"));
    ASSERT_EQ(4, mpCache->GetProgramCount(eProgramState_Known));
    JobScheduler::Get()->PauseQueue(1);
    // Both were first used at once: due together, the offset from now.
    EXPECT_TRUE(LoadEffectPreloadPack(ResourceAddressString::ConstructFromText("demo.k3fxpreloadpack"), 5.0f));
    EXPECT_EQ(4, mpCache->GetProgramCount(eProgramState_Known));
    mpCache->StartDuePreloads(FrameTimer::GetGameTime() + 5.0f);
    EXPECT_EQ(2, mpCache->GetProgramCount(eProgramState_Creating));
    EXPECT_EQ(2, mpCache->GetProgramCount(eProgramState_Known));
    JobScheduler::Get()->ResumeQueue(1);
    WaitForPrograms(*mpCache, 0);
    DestroyRenderFeatures();
}

// A pack recorded over 0.6 seconds (entries at 0, 0.3 and 0.6) and loaded
// with an offset: each program is created once the game clock has moved on
// by its time plus the offset, over the frames that follow, in time order. A
// sum below zero is due at once, an offset that is not a number too; a
// clock that does not move brings nothing.
TEST_F(EffectPackFolderTest, APreloadPackCreatesEachEntryWhenItsTimeComes) {
    Mount({"fx_a.k3fxpack"});
    std::ifstream timed(std::string(ENGINE_EFFECT_PRELOAD_FIXTURES) + "/timed.k3fxpreloadpack", std::ios::binary);
    std::ofstream(mRoot + "timed.k3fxpreloadpack", std::ios::binary) << timed.rdbuf();
    ResourceDirectory::RefreshAll();
    InitRenderFeatures();
    SetRenderQualityLevel(0);
    const struct {
        float offset;
        float timeScale;
        std::vector<int> started;   // frame after which each started; FX_Null is not in the pack
    } cases[] = {
        {0.05f, 1.0f, {1, 4, 7, -1}},
        {0.25f, 1.0f, {3, 6, 9, -1}},
        {-0.45f, 1.0f, {0, 0, 2, -1}},
        {-1.0f, 1.0f, {0, 0, 0, -1}},
        {std::numeric_limits<float>::quiet_NaN(), 1.0f, {0, 0, 0, -1}},
        {0.05f, 0.0f, {-1, -1, -1, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << ", time scale " << c.timeScale);
        K3EffectCache::Shutdown();
        K3EffectCache::Create();
        mpCache = GetEffectCache();
        ASSERT_TRUE(LoadFixture("fx_a.k3fxpack"));
        FrameTimer::Reset();
        FrameTimer::SetTimeScale(c.timeScale);
        const std::vector<K3EffectProgram*> programs = TimedPackPrograms(*mpCache);
        ASSERT_TRUE(LoadEffectPreloadPack(ResourceAddressString::ConstructFromText("timed.k3fxpreloadpack"),
                                          c.offset));
        EXPECT_EQ(c.started, FramesUntilStarted(programs));
    }
    FrameTimer::Reset();
    DestroyRenderFeatures();
}

} // namespace
