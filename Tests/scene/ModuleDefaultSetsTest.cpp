// The module sets an engine start builds: in a game folder that ships none
// of them every one loads by name, with its keys at their defaults, and an
// agent whose class is one of them reads its keys; a game's own file of
// such a name is the set its agents get.

#include "ModuleSceneFixture.h"

#include <filesystem>

namespace {

class ModuleDefaultSets : public ModuleSceneFixture {
protected:
    void OpenChoiceScene() {
        Open("choices", {{"chooser", {"module_dialog_choice.prop"}, {}, {}, {}}});
        ASSERT_TRUE(ScriptTest::RunLuaFile("module_default_sets.lua"));
    }
};

TEST_F(ModuleDefaultSets, EveryBuiltSetLoadsByNameInAFolderWithoutThem) {
    OpenChoiceScene();
    EXPECT_TRUE(ScriptTest::RunLua("check_module_default_sets()", "module_default_sets_test.lua"));
    EXPECT_TRUE(ScriptTest::RunLua("check_choice_agent('chooser', true, 'Dialog Choice')",
                                   "module_default_sets_test.lua"));
}

// The game's file is taken as it is: nothing of the built set replaces it.
class GameModuleFile : public ModuleDefaultSets {
protected:
    void BeforeStart() override {
        std::filesystem::copy_file(ENGINE_SCENE_FIXTURES "/../own_module/module_dialog_choice.prop",
                                   GameFolder() + "module_dialog_choice.prop");
    }
};

TEST_F(GameModuleFile, WinsOverTheBuiltSet) {
    OpenChoiceScene();
    EXPECT_TRUE(ScriptTest::RunLua("check_choice_agent('chooser', false)", "module_default_sets_test.lua"));
    EXPECT_TRUE(ScriptTest::RunLua("assert(PropertyGet('module_dialog_choice.prop', 'Game Selectable') == false)",
                                   "module_default_sets_test.lua"));
}

// A restart builds and registers them again.
TEST_F(ModuleDefaultSets, ComeBackAfterARestart) {
    StopEngine();
    ASSERT_TRUE(StartEngine());
    RunFrames(1);
    OpenChoiceScene();
    EXPECT_TRUE(ScriptTest::RunLua("check_module_default_sets()", "module_default_sets_test.lua"));
}

} // namespace
