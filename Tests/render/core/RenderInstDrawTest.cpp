// A draw's primitives as the device receives them through the device
// context, on the stand-in.

#include "GameEngine/render/core/GFXPlatformContext.h"
#include "GameEngine/render/core/RenderInst.h"

#include "../../platform/d3d9/StandInFixture.h"
#include "GameEngine/core/Thread.h"
#include "Platform/d3d9/Device.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace d3d9;

class DrawRecorder : public DeviceDrawObserver {
public:
    void OnClear(const DeviceState&, const ClearCall&) override {}
    void OnDraw(const DeviceState&, const DrawCall& draw) override { mDraws.push_back(draw); }
    void OnPresent(const DeviceState&, const IDirect3DSurface9&) override {}
    std::vector<DrawCall> mDraws;
};

class RenderInstDrawTest : public d3d9test::StandInTest {
protected:
    void SetUp() override {
        StandInTest::SetUp();
        Thread::Initialize();
        MakeDevice();
        mpContext = GFXPlatformContext::Create(mpDevice);
        ASSERT_NE(mpContext, nullptr);
        const float positions[8 * 3] = {};
        const uint16_t indices[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
        mpVertices = mpContext->CreateBuffer({0, eGFXUsage_Static, 0, eGFXBuffer_Vertex, positions, sizeof(positions)});
        mpIndices = mpContext->CreateBuffer({0, eGFXUsage_Static, 0, eGFXBuffer_Index, indices, sizeof(indices)});
        GFXPlatformVertexStateDesc desc;
        desc.mAttributes[0].mFormat = 2;   // float3 positions
        desc.mAttributeCount = 1;
        desc.mVertexInputMask = 1;
        desc.mpVertexBuffers[0] = mpVertices;
        desc.mStrides[0] = 12;
        desc.mVertexBufferCount = 1;
        desc.mpIndexBuffer = mpIndices;
        desc.mIndexFormat = 0;
        mpDeclaration = mpContext->CreateVertexState(desc);
        ASSERT_NE(mpDeclaration, nullptr);
        mpDevice->SetDrawObserver(&mRecorder);
        ASSERT_EQ(mpDevice->BeginScene(), D3D_OK);
    }
    void TearDown() override {
        mpDevice->EndScene();
        mpDevice->SetDrawObserver(nullptr);
        mpContext->ReleaseVertexState(mpDeclaration);
        mpContext->ReleaseBuffer(mpIndices);
        mpContext->ReleaseBuffer(mpVertices);
        GFXPlatformContext::Destroy();
        StandInTest::TearDown();
    }

    GFXPlatformContext* mpContext = nullptr;
    GFXPlatformBuffer* mpVertices = nullptr;
    GFXPlatformBuffer* mpIndices = nullptr;
    GFXPlatformVertexState* mpDeclaration = nullptr;
    DrawRecorder mRecorder;
};

TEST_F(RenderInstDrawTest, PrimitivesAndVertexRangeReachTheDevice) {
    struct Case {
        const char* mName;
        uint16_t mType, mStart, mCount, mMin, mMax;
        D3DPRIMITIVETYPE mDeviceType;
        uint32_t mVertexCount;
    };
    const Case cases[] = {
        {"second quad of a list", 4, 6, 2, 4, 7, D3DPT_TRIANGLELIST, 4},
        {"whole list", 4, 0, 4, 0, 7, D3DPT_TRIANGLELIST, 8},
        {"strip over three vertices", 5, 0, 1, 1, 3, D3DPT_TRIANGLESTRIP, 3},
        {"line list", 2, 2, 3, 0, 5, D3DPT_LINELIST, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        RenderInst draw;
        draw.SetPrimitives(c.mType, c.mStart, c.mCount, 1);
        draw.SetVertexRange(c.mMin, c.mMax);
        mRecorder.mDraws.clear();
        EXPECT_EQ(mpContext->Draw(draw.MakeDrawRecord(mpDeclaration)), D3D_OK);
        ASSERT_EQ(mRecorder.mDraws.size(), 1u);
        const DrawCall& call = mRecorder.mDraws[0];
        EXPECT_EQ(call.mType, c.mDeviceType);
        EXPECT_TRUE(call.mbIndexed);
        EXPECT_EQ(call.mStart, c.mStart);
        EXPECT_EQ(call.mPrimitiveCount, c.mCount);
        EXPECT_EQ(call.mMinVertex, c.mMin);
        EXPECT_EQ(call.mVertexCount, c.mVertexCount);
    }
}

} // namespace
