// What the renderer core learns of a texture through the service the texture
// layer installs.

#include "GameEngine/render/core/EffectTextureService.h"
#include "GameEngine/render/resources/K3Texture.h"

#include <gtest/gtest.h>

namespace {

class TextureBindingService : public testing::Test {
protected:
    void SetUp() override {
        InstallTextureServices();
        mpService = Service<EffectTextureService>::Get();
        ASSERT_NE(mpService, nullptr);
    }
    void TearDown() override {
        RemoveTextureServices();
        EXPECT_FALSE(Service<EffectTextureService>::IsInstalled());
    }

    EffectTextureService* mpService = nullptr;
};

TEST_F(TextureBindingService, AnswersTheTexturesSamplerWord) {
    K3Texture texture;
    EXPECT_EQ(mpService->GetSamplerState(texture), K3SamplerStateBlock::kDefault);
    texture.mSamplerState.SetValue(eSamplerState_AddressU, 3);
    EXPECT_EQ(mpService->GetSamplerState(texture), 0x113u);
    // No texture has a device texture before the loader arrives.
    EXPECT_EQ(mpService->GetDeviceTexture(texture), nullptr);
}

TEST_F(TextureBindingService, StampsRaiseTheLastUsedFrameOnly) {
    K3Texture texture;
    for (const auto& [frame, expected] : {std::pair{4u, 4u}, {9u, 9u}, {7u, 9u}}) {
        mpService->MarkUsed(texture, frame);
        EXPECT_EQ(texture.GetLastUsedFrame(), expected) << frame;
    }
}

} // namespace
