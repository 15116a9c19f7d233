// A draw as the device receives it on the stand-in: its primitives through
// the device context, and its parameter groups through the binder.

#include "GameEngine/render/core/EffectParameterBinder.h"
#include "GameEngine/render/core/GFXPlatformContext.h"
#include "GameEngine/render/core/RenderInst.h"
#include "GameEngine/render/core/RenderInstParameters.h"

#include "../../platform/d3d9/StandInFixture.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Thread.h"
#include "Platform/d3d9/Device.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace d3d9;

constexpr int32_t kObjectBuffer = 3;
constexpr int32_t kSimpleBuffer = 10;

void Put32(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(value >> (8 * i)));
}

// A shader stream with one binding of `registers` registers from 0 (none for
// a negative parameter) and four words of bytecode.
std::vector<uint8_t> OneBindingShader(int32_t type, int32_t parameter, uint32_t registers) {
    std::vector<uint8_t> bytes;
    Put32(bytes, 0);
    Put32(bytes, parameter >= 0 ? 1 : 0);
    Put32(bytes, 16);
    if (type == 0) {
        Put32(bytes, 1);   // reads positions
        Put32(bytes, 0);
    }
    if (parameter >= 0) {
        Put32(bytes, uint32_t(parameter));
        Put32(bytes, 0);
        Put32(bytes, registers);
    }
    for (uint32_t i = 0; i < 4; ++i)
        Put32(bytes, 0xFFFE0300u + uint32_t(type) + i);
    return bytes;
}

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
        const std::vector<uint8_t> vertexShader = OneBindingShader(0, kSimpleBuffer, 4);
        const std::vector<uint8_t> pixelShader = OneBindingShader(1, -1, 0);
        mpVertexShader = mpContext->CreateShader(0, vertexShader.data(), uint32_t(vertexShader.size()));
        mpPixelShader = mpContext->CreateShader(1, pixelShader.data(), uint32_t(pixelShader.size()));
        mpProgram = mpContext->CreateProgram(mpVertexShader, mpPixelShader);
        ASSERT_NE(mpProgram, nullptr);
        ASSERT_EQ(mpDevice->BeginScene(), D3D_OK);
    }
    void TearDown() override {
        mpDevice->EndScene();
        mpDevice->SetDrawObserver(nullptr);
        mpContext->ReleaseProgram(mpProgram);
        mpContext->ReleaseShader(mpPixelShader);
        mpContext->ReleaseShader(mpVertexShader);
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
    GFXPlatformShader* mpVertexShader = nullptr;
    GFXPlatformShader* mpPixelShader = nullptr;
    GFXPlatformProgram* mpProgram = nullptr;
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

// A group binding the object block, the simple-colour block or both, with
// the colour's red channel set to the value.
K3EffectParameterGroup* AddColorGroup(K3EffectParameterGroupList& list, LinearHeap& heap, bool bObject, bool bColor,
                                      float red) {
    EffectParameterSet set;
    if (bObject)
        set.Add(kObjectBuffer);
    if (bColor)
        set.Add(kSimpleBuffer);
    K3EffectParameterGroup* const group = RenderInst::AddParameterGroup(list, heap, set);
    if (group && bColor)
        FillColorParameterBuffer(static_cast<float*>(group->GetParameterData(nullptr, kSimpleBuffer, 64)),
                                 Color(red, 0, 0, 1), Vector4());
    return group;
}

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
        draw.mParameterGroups = pass;
        for (const Layer& layer : c.mDrawGroups)
            ASSERT_NE(AddColorGroup(draw.mParameterGroups, heap, layer.mbObject, layer.mbColor, layer.mRed), nullptr);

        const K3EffectParameterGroup* groups[8];
        const uint32_t count = draw.mParameterGroups.GetGroups(groups, 8);
        EffectParameterBinder binder(*mpContext);
        EffectProgramParameters program;
        program.mpProgram = mpProgram;
        program.mNeeded.Add(kSimpleBuffer);
        ApplyEffectParameters(binder, program, groups, count, 1);
        EXPECT_EQ(mpDevice->State().mVertexConstants[0][0], c.mExpectedRed);
        EXPECT_EQ(mpDevice->State().mVertexConstants[0][3], 1.0f);
    }
}

} // namespace
