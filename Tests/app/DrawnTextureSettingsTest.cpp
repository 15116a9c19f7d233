// A script changes how a texture samples while the render thread draws it,
// frame after frame, in a whole engine with the demo's lighthouse open: the
// render thread reads each change whole at its next bind (this suite runs
// under ThreadSanitizer too).

#include "DemoContent.h"
#include "EngineTestSupport.h"

#include "../script/ScriptTestSupport.h"

#include "GameEngine/render/core/K3SamplerStateBlock.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/script/ScriptManager.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class DrawnTextureSettings : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        EngineTest::CopyDemoPlaces(GameFolder());
        ASSERT_TRUE(StartEngine());
        ASSERT_NE(OpenScene("lighthouse", 4), nullptr);
        ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
    }
};

TEST_F(DrawnTextureSettings, FilteringChangesWhileTheStairsAreDrawn) {
    ASSERT_TRUE(RenderThread::IsMultithreaded());
    K3Texture* const stairs = Handle<K3Texture>(Symbol("stairs.d3dtx")).Get();
    ASSERT_NE(stairs, nullptr);
    for (int32_t frame = 0; frame < 24; ++frame) {
        const std::string filtered = frame % 2 == 0 ? "false" : "true";
        ASSERT_TRUE(ScriptTest::RunLua("TextureSetFiltering('stairs', " + filtered + ")"));
        RunFrames(1);
    }
    K3SamplerStateBlock block;
    block.mData = stairs->GetSamplerWord();
    EXPECT_EQ(block.GetValue(eSamplerState_Filtered), 1u);
}

} // namespace
