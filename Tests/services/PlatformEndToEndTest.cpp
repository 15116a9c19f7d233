// The demo's platform chapter, run as the demo runs it but with both the
// Steam and the GOG Galaxy client present: what each client receives.

#include "../script/ScriptTestSupport.h"

#include "GameEngine/services/Galaxy.h"
#include "GameEngine/services/GalaxyTestSupport.h"
#include "GameEngine/services/Platform_PC.h"
#include "GameEngine/services/ServicesScriptLibrary.h"
#include "GameEngine/services/Steam.h"
#include "GameEngine/services/SteamTestSupport.h"
#include "Platform/galaxy/FakeGalaxyClient.h"
#include "Platform/steam/FakeSteamClient.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace PlatformEndToEndTest {

// Runs the demo's Lua chapter against fake Steam and Galaxy clients and compares the calls that
// each fake records. The fixture defines the Steam statistics and achievement, installs both
// fakes, sets a Platform_PC and loads the chapter as the Lua global demo_platform. A test then
// calls the chapter's functions and steps frames through Steam::Update and Galaxy::Update. Steam,
// Galaxy and QBPlatform hold state shared by the whole process, so it is reset around each test.
// The order matters: start the chapter, step a frame, deliver the statistics, step again, and then
// report.
std::string ReadDemoChapter() {
    std::ifstream file(ENGINE_DEMO_SOURCE "/demo_platform.lua");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Keeps the argument lists and drops the rest of the call records, so that a whole sequence can be
// compared with a literal. An empty result means that the client recorded no call to that
// function.
std::vector<std::vector<std::string>> SteamCallsOf(const steam::FakeSteamClient& client, const char* function) {
    std::vector<std::vector<std::string>> calls;
    for (const steam::SteamCall& call : client.GetCallsTo(function))
        calls.push_back(call.mArguments);
    return calls;
}

std::vector<std::vector<std::string>> GalaxyCallsOf(const galaxy::FakeGalaxyClient& client, const char* function) {
    std::vector<std::vector<std::string>> calls;
    for (const galaxy::GalaxyCall& call : client.GetCalls(function))
        calls.push_back(call.mArgs);
    return calls;
}

class DemoPlatformChapter : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        RegisterServicesScriptFunctions();
        ScriptFixture::SetUp();
        Steam::ResetForTests();
        Galaxy::ResetForTests();
        // The statistics start at zero and the achievement starts locked, so any other value seen
        // later comes from the chapter.
        mSteam.DefineStatInt("Lamps Lit", 0);
        mSteam.DefineStatFloat("Miles Walked", 0.0f);
        mSteam.DefineAchievement("LIGHTHOUSE.LAMP_LIT", false);
        mGalaxy.SetAnswersRequests(true);
        steam::InstallFake(&mSteam);
        galaxy::InstallFake(&mGalaxy);
        QBPlatform::SetPlatform(new Platform_PC());
        // The chapter's text becomes the body of a function that is called at once, and what it
        // returns becomes demo_platform. The line break before "end" keeps that word out of a
        // comment on the chapter's last line. The wrapper's opening line makes Lua count lines one
        // higher than in the chapter's own file.
        ASSERT_TRUE(ScriptTest::RunLua("demo_platform = (function()\n" + ReadDemoChapter() + "\nend)()",
                                       "demo_platform.lua"));
    }
    void TearDown() override {
        QBPlatform::SetPlatform(nullptr);
        Steam::ResetForTests();
        Galaxy::ResetForTests();
        // The fakes were installed by address and are members of this fixture, so they have to be
        // taken out before the fixture is destroyed.
        galaxy::RemoveFake();
        steam::RemoveFake();
        ScriptFixture::TearDown();
    }
    // One game frame's platform updates.
    static void Frames(int count) {
        for (int frame = 0; frame < count; ++frame) {
            Steam::Update();
            Galaxy::Update();
        }
    }

    steam::FakeSteamClient mSteam;
    galaxy::FakeGalaxyClient mGalaxy;
};

TEST_F(DemoPlatformChapter, EachClientGetsTheVisitsReport) {
    ASSERT_TRUE(ScriptTest::RunLua("demo_platform.Start()"));
    Frames(1);
    ASSERT_TRUE(Steam::IsInitialized());
    ASSERT_TRUE(Galaxy::IsInitialized());
    // The Galaxy fake was told to answer requests itself, while the Steam answer is queued by
    // hand. It carries the fake's own game id and is handled during the next frames.
    mSteam.QueueUserStatsReceived(mSteam.GetGameId(), steam::kResultOk);
    Frames(3);
    ASSERT_TRUE(Steam::AreStatsValid());
    ASSERT_TRUE(Galaxy::AreStatsRetrieved());

    // The argument 3 reaches Steam as the integer 3 for "Lamps Lit" and as 1.5 for "Miles Walked".
    ASSERT_TRUE(ScriptTest::RunLua("demo_platform.Report(3)"));
    EXPECT_EQ(SteamCallsOf(mSteam, "SetRichPresence"),
              (std::vector<std::vector<std::string>>{{"Location", "The lighthouse"}}));
    EXPECT_EQ(SteamCallsOf(mSteam, "SetStatInt32"), (std::vector<std::vector<std::string>>{{"Lamps Lit", "3"}}));
    EXPECT_EQ(SteamCallsOf(mSteam, "SetStatFloat"), (std::vector<std::vector<std::string>>{{"Miles Walked", "1.5"}}));
    EXPECT_EQ(SteamCallsOf(mSteam, "SetAchievement"),
              (std::vector<std::vector<std::string>>{{"LIGHTHOUSE.LAMP_LIT"}}));
    // Galaxy gets the same report in its own form: the presence key is "status" where Steam has
    // "Location", and the dot in LIGHTHOUSE.LAMP_LIT becomes an underscore.
    EXPECT_EQ(GalaxyCallsOf(mGalaxy, "SetRichPresence"),
              (std::vector<std::vector<std::string>>{{"status", "The lighthouse"}}));
    EXPECT_EQ(GalaxyCallsOf(mGalaxy, "SetStatInt"), (std::vector<std::vector<std::string>>{{"Lamps Lit", "3"}}));
    EXPECT_EQ(GalaxyCallsOf(mGalaxy, "SetAchievement"),
              (std::vector<std::vector<std::string>>{{"LIGHTHOUSE_LAMP_LIT"}}));

    // The unlock is stored by the next frame's updates, once by each.
    EXPECT_TRUE(SteamCallsOf(mSteam, "StoreStats").empty());
    EXPECT_TRUE(GalaxyCallsOf(mGalaxy, "StoreStatsAndAchievements").empty());
    // Stepping two frames and still finding one store per client shows that the second frame does
    // not store again.
    Frames(2);
    EXPECT_EQ(SteamCallsOf(mSteam, "StoreStats").size(), 1u);
    EXPECT_EQ(GalaxyCallsOf(mGalaxy, "StoreStatsAndAchievements").size(), 1u);
    EXPECT_EQ(mSteam.IsAchieved("LIGHTHOUSE.LAMP_LIT"), std::optional<bool>(true));
    EXPECT_TRUE(mGalaxy.IsAchievementUnlocked("LIGHTHOUSE_LAMP_LIT"));
}

// Neither client present: the same chapter sends nothing and reports nothing.
TEST_F(DemoPlatformChapter, WithoutTheClientsNothingIsSent) {
    // The fakes leave the services here but stay alive as members, so their call lists can still
    // be checked at the end. TearDown removes them a second time.
    steam::RemoveFake();
    galaxy::RemoveFake();
    ASSERT_TRUE(ScriptTest::RunLua("demo_platform.Start()"));
    Frames(3);
    EXPECT_FALSE(Steam::IsInitialized());
    EXPECT_FALSE(Galaxy::IsInitialized());
    // The achievements query has to give an empty table and not nil, because next(nil) would raise
    // a Lua error and fail the script.
    EXPECT_TRUE(ScriptTest::RunLua("demo_platform.Report(3)\n"
                                   "expect_eq(next(PlatformGetAchievements({'LIGHTHOUSE.LAMP_LIT'})), nil)\n"
                                   "expect_eq(IsRunningSteam(), false)"));
    EXPECT_TRUE(mSteam.GetCalls().empty());
    EXPECT_TRUE(mGalaxy.GetCalls().empty());
}

}  // namespace PlatformEndToEndTest
