// Property keys a game animates with values its scripts compute, in a whole
// engine with the demo's harbour: how the weight of the controllers decides
// what a key reads, and what a computed answer that does not fit the key's
// type leaves. The cases are in lua/animated_properties.lua.

#include "DemoContent.h"
#include "EngineTestSupport.h"

#include "../script/ScriptTestSupport.h"

#include "GameEngine/script/ScriptManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// One animation of no values of its own for each entry of the cases.
constexpr int kAnimations = 12;

class AnimatedProperties : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        EngineTest::CopyDemoPlaces(GameFolder());
        // Written from the stored layout by the fixtures' own tool.
        for (int index = 1; index <= kAnimations; ++index)
            std::filesystem::copy_file(ANIMATION_FIXTURES "/empty.anm",
                                       GameFolder() + "animated_" + std::to_string(index) + ".anm",
                                       std::filesystem::copy_options::overwrite_existing);
    }
};

TEST_F(AnimatedProperties, KeysReadTheirComputedValues) {
    ASSERT_TRUE(StartEngine());
    ASSERT_NE(OpenScene("harbour", 2), nullptr);
    ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
    ASSERT_TRUE(ScriptTest::RunLuaFile("animated_properties.lua"));
    ASSERT_TRUE(ScriptTest::RunLua("start_animated_properties()"));
    RunFrames(2);
    EXPECT_TRUE(ScriptTest::RunLua("check_animated_properties('two frames on')"));
    RunFrames(4);
    EXPECT_TRUE(ScriptTest::RunLua("check_animated_properties('six frames on')"));
}

} // namespace
