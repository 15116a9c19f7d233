// Resource kinds of the subsystems above the content layer, stored in the
// user folder through their own stream forms by the script functions, in a
// whole engine: each reads back as the kind it was.

#include "EngineTestSupport.h"

#include "../script/ScriptTestSupport.h"

#include "GameEngine/script/ScriptManager.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class ResourceKinds : public EngineTest::EngineFixture {};

TEST_F(ResourceKinds, EachKindIsSavedToTheUserFolderAndReadBack) {
    ASSERT_TRUE(StartEngine());
    ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
    EXPECT_TRUE(ScriptTest::RunLuaFile("resource_kinds.lua"));
    // Removed from the folder, not only from the cache.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Home()))
        EXPECT_NE(entry.path().stem().string(), "round_trip") << entry.path();
}

} // namespace
