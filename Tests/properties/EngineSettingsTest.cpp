/*
 * Checks settings state that is reached through static calls and so outlives a single test: the
 * restart flag GlobalPreferences keeps after shutdown, and the handle GameLogicSettings holds
 * between Initialize and Release. The handle tests differ in whether a property file is written
 * before Initialize.
 */
#include "../handles/HandleTestSupport.h"
#include "GameEngine/properties/GameLogicSettings.h"
#include "GameEngine/properties/GlobalPreferences.h"
#include "GameEngine/properties/PropertySet.h"

#include <gtest/gtest.h>

namespace {

TEST(GlobalPreferences, ShutdownRemembersWhetherARestartFollows) {
    // Going true, false, true flips the remembered flag both ways, so a value left from the
    // previous round fails the check.
    const struct {
        bool bRestarting;
    } runs[] = {{true}, {false}, {true}};
    for (const auto& run : runs) {
        GlobalPreferences::Initialize();
        EXPECT_TRUE(GlobalPreferences::IsInitialized());
        GlobalPreferences::Shutdown(run.bRestarting);
        EXPECT_FALSE(GlobalPreferences::IsInitialized());
        EXPECT_EQ(GlobalPreferences::WasLastShutdownARestart(), run.bRestarting);
    }
}

class GameLogicSettingsTest : public HandleTest::HandleFixture {
protected:
    void TearDown() override {
        // Runs even when an ASSERT ends the test body early, so no handle carries over into the
        // next test.
        GameLogicSettings::Release();
        HandleFixture::TearDown();
    }
};

TEST_F(GameLogicSettingsTest, LoadsTheFileWhenALocationHoldsIt) {
    PropertySet stored;
    stored.SetKeyValue<int32_t>(Symbol("Chapter"), 3);
    WriteFile(GameLogicSettings::kFileName, MetaStreamTest::WriteObject(stored));

    GameLogicSettings::Initialize();
    const Handle<PropertySet>& handle = GameLogicSettings::GetHandle();
    ASSERT_TRUE(handle.IsLoaded());
    EXPECT_EQ(handle.GetObjectName(), Symbol("runtime_game_logic.prop"));
    int32_t chapter = 0;
    EXPECT_TRUE(handle->GetKeyValue(Symbol("Chapter"), chapter, 1));
    EXPECT_EQ(chapter, 3);

    // TearDown calls Release again, so releasing twice must work.
    GameLogicSettings::Release();
    EXPECT_TRUE(GameLogicSettings::GetHandle().IsEmpty());
}

TEST_F(GameLogicSettingsTest, WithoutTheFileTheHandleNamesItButLoadsNothing) {
    GameLogicSettings::Initialize();
    const Handle<PropertySet>& handle = GameLogicSettings::GetHandle();
    EXPECT_EQ(handle.GetObjectName(), Symbol("runtime_game_logic.prop"));
    EXPECT_FALSE(handle.IsLoaded());
}

} // namespace
