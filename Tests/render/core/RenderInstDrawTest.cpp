// Draws as the device receives them on the stand-in, through the one draw
// path: a pass's draws in key order, each through the effect cache with its
// program's pass, its parameter groups through the binder.

#include "GameEngine/render/core/EffectParameterBinder.h"
#include "GameEngine/render/core/GFXPlatformContext.h"
#include "GameEngine/render/core/K3EffectCache.h"
#include "GameEngine/render/core/K3MeshVertexState.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/RenderInst.h"
#include "GameEngine/render/core/RenderInstParameters.h"

#include "../../platform/d3d9/StandInFixture.h"
#include "GFXShaderStream.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/resources/DataStream.h"   // the program record holds its pack stream
#include "Platform/d3d9/Device.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace d3d9;

// These ids serve as bit numbers in a pass's parameter set and as the ids that groups bind, so
// block 10 is the bit 1u << 10 = 1024.
constexpr int32_t kObjectBuffer = 3;
constexpr int32_t kSimpleBuffer = 10;

// Keeps a copy of each draw the device reports, so a test can look at the calls after they were
// made. Clears and presents are ignored.
class DrawRecorder : public DeviceDrawObserver {
public:
    void OnClear(const DeviceState&, const ClearCall&) override {}
    void OnDraw(const DeviceState&, const DrawCall& draw) override { mDraws.push_back(draw); }
    void OnPresent(const DeviceState&, const IDirect3DSurface9&) override {}
    std::vector<DrawCall> mDraws;
};

// Builds by hand the least a draw needs: a device and context, a vertex layout with indices, and a
// ready one-pass program. The tests then only fill in RenderInst fields and read back what the
// device was given, either from the recorder or from its constant registers.
class RenderInstDrawTest : public d3d9test::StandInTest {
protected:
    void SetUp() override {
        StandInTest::SetUp();
        Thread::Initialize();
        MakeDevice();
        mpContext = GFXPlatformContext::Create(mpDevice);
        ASSERT_NE(mpContext, nullptr);
        K3EffectCache::Create();

        // Two quads: eight positions and twelve indices.
        mpLayout = new K3MeshVertexState;
        const K3MeshAttributeDesc position = {2, 0, 0};   // float3 position
        K3MeshBuffer* const vertices = mpLayout->AddVertexBuffer(8, &position, 1, eGFXUsage_Static, false, nullptr);
        ASSERT_NE(vertices, nullptr);
        // The positions are all zero because the tests look at ranges and counts and never at
        // pixels.
        const float positions[8 * 3] = {};
        ASSERT_TRUE(vertices->SetData(8, positions));
        // Two triangles per quad: the first quad uses vertices 0 to 3, the second 4 to 7 and
        // starts at index 6.
        const uint16_t indices[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
        mpLayout->SetIndexBuffer(K3MeshBuffer::CreateIndexBuffer(12, 0, eGFXUsage_Static));
        ASSERT_TRUE(mpLayout->GetIndexBuffer()->SetData(12, indices));

        // The vertex shader declares the simple-colour block at register 0, which is why the last
        // test looks for the colour in vertex constant 0. The pixel shader declares no block.
        const std::vector<uint8_t> vertexShader = gfxtest::Stream(0, {{uint32_t(kSimpleBuffer), 0, 4}}).Bytes();
        const std::vector<uint8_t> pixelShader = gfxtest::Stream(1, {}).Bytes();
        mpVertexShader = mpContext->CreateShader(0, vertexShader.data(), uint32_t(vertexShader.size()));
        mpPixelShader = mpContext->CreateShader(1, pixelShader.data(), uint32_t(pixelShader.size()));
        mpProgram = mpContext->CreateProgram(mpVertexShader, mpPixelShader);
        ASSERT_NE(mpProgram, nullptr);
        // A ready program of one pass reading the simple-colour block.
        mPass.mpDeviceProgram = mpProgram;
        // The set must name the same block the shader declares, as this is how the pass says which
        // parameters it reads.
        mPass.mParameterSet[0] = 1u << kSimpleBuffer;
        mEffectProgram.mpPasses = &mPass;
        mEffectProgram.mPassCount = 1;
        // Marked ready last, once the passes and their count are in place, since no loader fills
        // this record.
        mEffectProgram.mState.store(eProgramState_Ready);

        // Attached after the resources are made and followed by clearing the device's calls, so a
        // test starts with nothing recorded.
        mpDevice->SetDrawObserver(&mRecorder);
        mpDevice->ClearCalls();
    }
    // Takes things down in the reverse of their creation: the layout and the effect cache go while
    // the context still exists, the program before its two shaders, and the context before the
    // device that the base class removes.
    void TearDown() override {
        mpDevice->SetDrawObserver(nullptr);
        mpLayout = nullptr;
        K3EffectCache::Shutdown();
        mpContext->ReleaseProgram(mpProgram);
        mpContext->ReleaseShader(mpPixelShader);
        mpContext->ReleaseShader(mpVertexShader);
        GFXPlatformContext::Destroy();
        StandInTest::TearDown();
    }

    // A draw of the program and layout with the primitives, no groups.
    void Prepare(RenderInst& draw, uint16_t type, uint16_t start, uint16_t count, uint16_t minimum,
                 uint16_t maximum) {
        draw.mpProgram = &mEffectProgram;
        draw.mpVertexState = mpLayout.Get();
        draw.SetPrimitives(type, start, count, 1);
        // Both ends are included, so 4 to 7 stands for four vertices.
        draw.SetVertexRange(minimum, maximum);
    }

    GFXPlatformContext* mpContext = nullptr;
    Ptr<K3MeshVertexState> mpLayout;
    GFXPlatformShader* mpVertexShader = nullptr;
    GFXPlatformShader* mpPixelShader = nullptr;
    GFXPlatformProgram* mpProgram = nullptr;
    // mEffectProgram points at this member and does not own it, so the two have to live equally
    // long.
    K3EffectPass mPass;
    K3EffectProgram mEffectProgram;
    DrawRecorder mRecorder;
};

// The start is an index position and the count is in primitives, and both reach the device
// unchanged. The vertex range is turned from a lowest and highest vertex into a lowest vertex and
// a count.
TEST_F(RenderInstDrawTest, PrimitivesAndVertexRangeReachTheDevice) {
    struct Case {
        const char* mName;
        uint16_t mType, mStart, mCount, mMin, mMax;
        D3DPRIMITIVETYPE mDeviceType;
        uint32_t mVertexCount;
    };
    // The vertex count is maximum - minimum + 1: 7 - 4 + 1 = 4 for the second quad and 5 - 0 + 1 =
    // 6 for the lines. Types 4, 5 and 2 become triangle list, triangle strip and line list.
    const Case cases[] = {
        {"second quad of a list", 4, 6, 2, 4, 7, D3DPT_TRIANGLELIST, 4},
        {"whole list", 4, 0, 4, 0, 7, D3DPT_TRIANGLELIST, 8},
        {"strip over three vertices", 5, 0, 1, 1, 3, D3DPT_TRIANGLESTRIP, 3},
        {"line list", 2, 2, 3, 0, 5, D3DPT_LINELIST, 6},
    };
    EffectParameterBinder binder(*mpContext);
    RenderDrawContext context;
    context.mpContext = mpContext;
    context.mpBinder = &binder;
    ASSERT_EQ(mpDevice->BeginScene(), D3D_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        RenderInst draw;
        Prepare(draw, c.mType, c.mStart, c.mCount, c.mMin, c.mMax);
        // The recorder is shared by the cases, so it is emptied to let the count of 1 speak for
        // this draw alone.
        mRecorder.mDraws.clear();
        EXPECT_TRUE(draw.Draw(context));
        ASSERT_EQ(mRecorder.mDraws.size(), 1u);
        const DrawCall& call = mRecorder.mDraws[0];
        EXPECT_EQ(call.mType, c.mDeviceType);
        EXPECT_TRUE(call.mbIndexed);
        EXPECT_EQ(call.mStart, c.mStart);
        EXPECT_EQ(call.mPrimitiveCount, c.mCount);
        EXPECT_EQ(call.mMinVertex, c.mMin);
        EXPECT_EQ(call.mVertexCount, c.mVertexCount);
    }
    mpDevice->EndScene();
}

// A draw that lacks something has to return false and send nothing to the device. Each case starts
// from a complete draw and takes one thing away, so no other gap can explain the refusal.
TEST_F(RenderInstDrawTest, DrawsWithoutWhatTheyNeedDrawNothing) {
    struct Case {
        const char* mName;
        bool mbProgram, mbLayout, mbDevice;
        int32_t mPass;
    };
    // The program has a single pass, so 0 is the only valid pass number, and 1 and -1 test both
    // sides of it.
    const Case cases[] = {
        {"no program", false, true, true, 0},
        {"no vertex state", true, false, true, 0},
        {"no device", true, true, false, 0},
        {"a pass the program lacks", true, true, true, 1},
        {"a negative pass", true, true, true, -1},
    };
    EffectParameterBinder binder(*mpContext);
    ASSERT_EQ(mpDevice->BeginScene(), D3D_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        RenderDrawContext context;
        context.mpContext = c.mbDevice ? mpContext : nullptr;
        context.mpBinder = &binder;
        RenderInst draw;
        Prepare(draw, 4, 0, 2, 0, 3);
        if (!c.mbProgram)
            draw.mpProgram = nullptr;
        if (!c.mbLayout)
            draw.mpVertexState = nullptr;
        draw.mEffectPass = c.mPass;
        mRecorder.mDraws.clear();
        EXPECT_FALSE(draw.Draw(context));
        EXPECT_TRUE(mRecorder.mDraws.empty());
    }
    mpDevice->EndScene();
}

TEST_F(RenderInstDrawTest, APassDrawsItsSetDrawsInKeyOrder) {
    // The pass sorts in the thread's scratch heap, as the render thread's.
    const bool bOwnScratchHeap = !ThreadTempHeap::HasBlock();
    // Created only if the thread has no scratch block yet, and destroyed at the end only in that
    // case, so a block made by someone else is left alone.
    if (bOwnScratchHeap)
        ThreadTempHeap::Create(4096);
    // Stands in for the render device: it tells the frame which back buffer and depth surface to
    // bind. It is detached only after the frame's block has closed.
    RenderDevice::TargetBindingDevice binding;
    binding.mpDevice = mpDevice;
    binding.mpBackBuffer = mpDevice->BackBuffer();
    binding.mpDepthSurface = mpDevice->AutoDepthStencil();
    RenderDevice::AttachTargetBinding(binding);
    {
        LinearHeap heap(65536);
        RenderFrame frame(heap, 4, nullptr);
        K3RenderTargetUsage usage(heap, 32, 16);
        RenderView* const view = frame.CreateView(frame.CreateOverlayScene(), RenderViewDesc());
        RenderPassDesc desc;
        desc.mbBackBuffer = true;
        RenderPass* const pass = view->CreateAndAddPass(desc, usage);
        // Each draw's start index names it; the unset one would draw start 9.
        const struct {
            // Keys are compared as whole unsigned 64-bit numbers. 0x00000000FFFFFFFF must come
            // before 0x0000000100000000, which a sort on the low half would swap, and
            // 0x8000000000000000 must come last, where a signed comparison would put it first.
            uint64_t mKey;
            uint16_t mType;
            uint16_t mStart;
        } draws[] = {{0x8000000000000000ull, 4, 6}, {5, 0, 9}, {0x0000000100000000ull, 4, 3},
                     {0x00000000FFFFFFFFull, 4, 0}, {0x7FFFFFFFFFFFFFFFull, 4, 1}};
        for (const auto& d : draws) {
            RenderInst* const draw = pass->AddRenderInst();
            Prepare(*draw, d.mType, d.mStart, 1, 0, 7);
            // Keys go in out of order, so the result can't simply be the order in which the draws
            // were added.
            draw->mSortKey = d.mKey;
        }
        frame.Prepare(usage);
        // Without the render device module the scene is begun here.
        ASSERT_EQ(mpDevice->BeginScene(), D3D_OK);
        EXPECT_TRUE(frame.Execute(nullptr));
        mpDevice->EndScene();
    }
    RenderDevice::DetachTargetBinding();
    if (bOwnScratchHeap)
        ThreadTempHeap::Destroy();
    std::vector<uint32_t> starts;
    for (const DrawCall& call : mRecorder.mDraws)
        starts.push_back(call.mStart);
    // The draw with key 5 would come first, but its primitive type is 0 and it is skipped, so 9 is
    // missing. The rest follow their keys: 0, 3, 1, 6.
    EXPECT_EQ(starts, (std::vector<uint32_t>{0, 3, 1, 6}));
}

// A group binding the object block, the simple-colour block or both, with
// the colour's red channel set to the value.
K3EffectParameterGroup* AddColorGroup(K3EffectParameterGroupList& list, LinearHeap& heap, bool bObject, bool bColor,
                                      float red) {
    EffectParameterSet set;
    if (bObject)
        set.Add(kObjectBuffer);
    if (bColor)
        set.Add(kSimpleBuffer);
    // Puts the new group in front of those already in the list, which is what makes the newest one
    // win later.
    K3EffectParameterGroup* const group = RenderInst::AddParameterGroup(list, heap, set);
    // The colour is written only if the group has that block, since a group with the object block
    // alone has no room for it.
    if (group && bColor)
        FillColorParameterBuffer(static_cast<float*>(group->GetParameterData(nullptr, kSimpleBuffer, 64)),
                                 Color(red, 0, 0, 1), Vector4());
    return group;
}

// Groups are searched from the front of the list, and the first that binds a block supplies it
// whole. A draw's own groups stand in front of its pass's, so a draw can override the pass.
TEST_F(RenderInstDrawTest, TheFirstGroupThatBindsAParameterSuppliesIt) {
    struct Layer {
        bool mbObject, mbColor;
        float mRed;
    };
    struct Case {
        const char* mName;
        std::vector<Layer> mPassGroups;   // oldest first
        std::vector<Layer> mDrawGroups;   // oldest first, in front of the pass's
        float mExpectedRed;
    };
    // In the third case the draw's group binds only the object block, so the search goes on to the
    // pass and finds 4. In the fourth the pass has two groups with the colour, and the newer one,
    // 6, is met first.
    const Case cases[] = {
        {"the draw's own group before the pass's", {{false, true, 1}}, {{false, true, 2}}, 2},
        {"the newest of the draw's groups", {}, {{false, true, 1}, {false, true, 3}}, 3},
        {"a group without the block is passed over", {{false, true, 4}}, {{true, false, 0}}, 4},
        {"the pass's groups in their order", {{false, true, 5}, {true, true, 6}}, {{true, false, 0}}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        LinearHeap heap(65536);
        K3EffectParameterGroupList pass;
        for (const Layer& layer : c.mPassGroups)
            ASSERT_NE(AddColorGroup(pass, heap, layer.mbObject, layer.mbColor, layer.mRed), nullptr);
        RenderInst draw;
        // The draw's list starts out as the pass's, and groups added to the draw afterwards go in
        // front of those.
        draw.mParameterGroups = pass;
        for (const Layer& layer : c.mDrawGroups)
            ASSERT_NE(AddColorGroup(draw.mParameterGroups, heap, layer.mbObject, layer.mbColor, layer.mRed), nullptr);

        // Eight places are enough here, as no case has more than three groups. The array keeps the
        // list's order, which decides who wins.
        const K3EffectParameterGroup* groups[8];
        const uint32_t count = draw.mParameterGroups.GetGroups(groups, 8);
        EffectParameterBinder binder(*mpContext);
        EffectProgramParameters program;
        program.mpProgram = mpProgram;
        // Only the simple-colour block is asked for, so the object blocks that some groups bind
        // play no part in the result.
        program.mNeeded.Add(kSimpleBuffer);
        ApplyEffectParameters(binder, program, groups, count, 1);
        // The red channel tells which group was used. The expected values differ from case to
        // case, so a constant left over from the case before would not pass.
        EXPECT_EQ(mpDevice->State().mVertexConstants[0][0], c.mExpectedRed);
        EXPECT_EQ(mpDevice->State().mVertexConstants[0][3], 1.0f);
    }
}

} // namespace
