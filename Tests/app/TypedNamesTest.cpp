// Typed resource arguments of script functions, in a whole engine with the
// demo's lighthouse open: a name of another type's file is refused and
// leaves that file to its own type (lua/typed_names.lua).

#include "DemoContent.h"
#include "EngineTestSupport.h"

#include "../script/ScriptTestSupport.h"

#include "GameEngine/script/ScriptManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

class TypedNames : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        EngineTest::CopyDemoPlaces(GameFolder());
        EngineTest::CopyDemoSoundBanks(GameFolder());
        // The demo's language, dialog and eyes files, which the places leave out.
        for (const char* name : {"demo.landb", "english.langdb", "keeper.dlog", "keeper.eyes"})
            std::filesystem::copy_file(std::string(DEMO_GAME_FOLDER) + name, GameFolder() + name,
                                       std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(StartEngine());
        ASSERT_NE(OpenScene("lighthouse", 4), nullptr);
        ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
    }
};

TEST_F(TypedNames, ANameOfAnotherTypesFileIsRefusedAndItsOwnerStillLoadsIt) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("typed_names.lua"));
    RunFrames(2);
    // The scene a sound function was asked to play opens as a scene.
    EXPECT_NE(OpenScene("harbour", 4), nullptr);
}

} // namespace
