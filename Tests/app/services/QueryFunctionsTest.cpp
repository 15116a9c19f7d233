// The build, platform and project query functions, called from Lua as a
// game calls them.

#include "../../script/ScriptTestSupport.h"
#include "../../support/ScopedEnvironment.h"
#include "../../support/TempFolder.h"

#include "GameEngine/app/services/EnginePreferences.h"
#include "GameEngine/app/services/GameEngine.h"
#include "GameEngine/app/services/QBPlatform.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/content/ResourcePatchSet.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/properties/PropertySet.h"

#include <lua.hpp>

#include <cstring>
#include <fstream>

namespace QueryFunctionsTest {

// A platform with a fixed user folder and language.
class FixedPlatform final : public QBPlatform {
public:
    // The path ends in a slash, and the synch folder test counts on that: "SyncFs/" is joined
    // straight on, giving ".../Demo/SyncFs/".
    void GetUserDataPath(String& out, const String&) override { out = "/home/player/.local/share/Quobrine Games/Demo/"; }
    void GetSystemLanguageName(String& out) override { out = mLanguage.c_str(); }
    // Public, so that a test can change the language after the platform is installed and see
    // whether the script function asks again.
    std::string mLanguage = "french";
};

// Runs the query functions in a bare script state, without an engine. The values they report live
// in static members of the engine classes, so a test sets them directly and TearDown puts them
// back for the next test in the process. The cached project name is the exception: it stays once
// it has been found.
class QueryFunctions : public ScriptTest::ScriptFixture {
protected:
    // Tests that install a platform or create a patch set do not remove it themselves; they rely
    // on this. A new test that sets another process-wide value needs its reset here too, or later
    // tests will see it.
    void TearDown() override {
        QBPlatform::SetPlatform(nullptr);
        GameEngine::SetCommandText(nullptr);
        GameEngine::SetGameName("");
        GameEngine::SetProjectID(0);
        GameEngine::SetModulePath("");
        ResourcePatchSet::DestroyAll();
        ScriptFixture::TearDown();
    }
    // Counts in this fixture's own console, so tests can compare with a plain number instead of a
    // difference.
    int ErrorReports() const { return ScriptTest::CountReports(*mpConsole, "ScriptError"); }
};

// Every fixed answer, and the functions that keep other builds' scripts
// running: each row is a call and the values it gives back.
TEST_F(QueryFunctions, FixedAnswersAndFunctionsWithoutEffect) {
    // A row is {function, arguments, expected results}. table.pack records the true number of
    // results in n, which tells a function that returns nothing from one that returns nil: for {n
    // = 1} the length operator would give 0, so n is used first. Rows such as ResetSourceSafe
    // expect their arguments handed back, {1, "a"} for {1, "a"}. The rows rely on no platform and
    // no command text being set.
    ASSERT_TRUE(ScriptTest::RunLua(R"(
        local F = false
        local cases = {
            {"IsEnginePC", {}, {true}}, {"IsShipping", {}, {true}},
            {"IsEngineWin10", {}, {F}}, {"IsEngineWii", {}, {F}}, {"IsEngineXbox360", {}, {F}},
            {"IsEngineXBOne", {}, {F}}, {"IsEnginePS3", {}, {F}}, {"IsEngineMac", {}, {F}},
            {"IsEngineIPhone", {}, {F}}, {"IsEngineAndroid", {}, {F}}, {"IsEngineAndroidTV", {}, {F}},
            {"IsEngineVita", {}, {F}}, {"IsEnginePS4", {}, {F}}, {"IsEngineWiiU", {}, {F}},
            {"IsToolBuild", {}, {F}}, {"IsToolBuildRaw", {}, {F}}, {"IsRunningFromMaya", {}, {F}},
            {"IsEditorMode", {}, {F}}, {"IsSafeMode", {}, {F}}, {"IsRunningSteam", {}, {F}},
            {"IsRunningFromCommandLine", {}, {F}},
            {"ToolComm_Connect", {1}, {F}}, {"GameComm_Send", {"x"}, {F}},
            {"GetDateTimeWii", {}, {""}}, {"GetInstallPath", {"GameEngine.exe"}, {n = 1}},
            {"GetUserSystemLanguage", {}, {n = 1}},
            {"RegionGetGeo", {}, {-1}},
            {"ResetSourceSafe", {1, "a"}, {1, "a"}}, {"SetSourceSafeNoToAll", {2}, {2}},
            {"GameMode", {"g"}, {"g"}}, {"EditorMode", {}, {}},
            {"SetSystemInterruptionDelayTimeToDefault", {3, 4}, {3, 4}},
            {"LuaSetTrace", {1}, {}}, {"LuaNotTrace", {}, {}}, {"DbgSetAssertLevel", {2}, {}},
            {"DbgSetFakeSlowIOFactors", {1, 2}, {}}, {"SetSubProject", {"x"}, {}},
            {"SendQueuedTaskNotifications", {}, {}}, {"DbgTracePropChanges", {true}, {}},
            {"ActivateSystemHUD", {}, {}}, {"CanActivateSystemHUD", {}, {}},
            {"SystemHUDSetBGTexture", {"t"}, {}}, {"SuspendSystemExits", {true}, {}},
            {"ScreenBurnInProtectionEnable", {true}, {}}, {"LuaSTFU", {true}, {}},
            {"SystemInterruptionEnable", {false}, {}}, {"GameSetPermitsManualSaves", {true}, {}},
            {"SetSystemInterruptionDelayTime", {5}, {}}, {"PointerEnable", {true, 2}, {}},
            {"ToolModeSet", {1}, {}}, {"Print", {"nothing"}, {}},
            {"EnableControllerTimeCheats", {true}, {}}, {"EnableControllerTimeCheats", {}, {}},
            {"SendUsageTracking", {"started", "", true}, {}},
        }
        for _, case in ipairs(cases) do
            local name, args, expected = case[1], case[2], case[3]
            local results = table.pack(_G[name](table.unpack(args)))
            -- {n = 1} is one nil answer
            local count = expected.n or #expected
            expect_eq(results.n, count, name .. " result count")
            for i = 1, count do
                expect_eq(results[i], expected[i], name .. " result " .. i)
            end
        end
    )"));
    EXPECT_EQ(ErrorReports(), 0) << mpConsole->Text();
}

TEST_F(QueryFunctions, GameNameIsCopiedWithinItsBuffer) {
    // The name holds at most 511 bytes: 600 letters come back as 511. With 510 letters and a
    // two-byte character the text is 512 bytes long, and a plain cut at 511 would keep half of the
    // character, so 510 letters are expected. Setting "before" ahead of each row shows that a nil
    // or a table clears the old name rather than leaving it.
    ASSERT_TRUE(ScriptTest::RunLua(R"(
        local cases = {
            {"Gallowmarsh", "Gallowmarsh"}, {42, "42"}, {nil, ""}, {{}, ""},
            {string.rep("n", 600), string.rep("n", 511)},
            -- a two-byte character across the limit is dropped whole
            {string.rep("n", 510) .. "\xC3\xA9", string.rep("n", 510)},
        }
        for i, case in ipairs(cases) do
            GameSetName("before")
            GameSetName(case[1])
            expect_eq(GameGetName(), case[2], "case " .. i)
        end
    )"));
    // A nil or a table as the name counts as clearing it, not as a script error.
    EXPECT_EQ(ErrorReports(), 0);
}

// The first non-empty name is kept in 55 bytes, even after the preference
// changes; none is kept without a platform or while no set answers.
TEST_F(QueryFunctions, ProjectNameIsTheFirstOneFoundCutToItsBuffer) {
    // The cached name cannot be reset, so the test can only watch it being fixed if it comes first
    // in its process.
    if (GameEngine::GetProjectNameCached()[0] != '\0')
        GTEST_SKIP() << "an earlier test of this process fixed the name";
    // The preferences are created after the cache and released before it shuts down; keep that
    // order when adding steps.
    ObjectCacheManager cache;
    CreatePreferences();
    PropertySet* const preferences = GetPreferences();
    ASSERT_NE(preferences, nullptr);
    // The opening text has 41 characters, so with 40 more the name is 81 long. The expected cut at
    // 55 keeps the opening text and 14 of the x's.
    const std::string longName = "The Gallowmarsh Chronicles, Episode One: " + std::string(40, 'x');
    preferences->SetKeyValue<String>(Symbol("Project Name"), String(longName.c_str()));
    // An answer given before there is a platform must not be cached, or the next query could not
    // find the real name.
    ASSERT_TRUE(ScriptTest::RunLua("expect_eq(GetProjectName(), '', 'no platform yet')"));
    QBPlatform::SetPlatform(new FixedPlatform());
    ASSERT_TRUE(ScriptTest::RunLua("expect_eq(GetProjectName(), '" + longName.substr(0, 55) + "')"));
    // The preference now says "Renamed", yet the query must still give the first 55 characters of
    // the long name, which shows that the answer comes from the cache.
    preferences->SetKeyValue<String>(Symbol("Project Name"), String("Renamed"));
    ASSERT_TRUE(ScriptTest::RunLua("expect_eq(GetProjectName(), '" + longName.substr(0, 55) + "')"));
    ReleasePreferences();
    cache.Shutdown();
}

TEST_F(QueryFunctions, ProcessValuesReachScripts) {
    TempFolder folder;
    const std::string path = folder.Create("query") + "GameEngine";
    // The stream is a temporary, so it is closed at the end of this statement and the 1234 bytes
    // are in the file before ToolModeGet looks at its size.
    std::ofstream(path, std::ios::binary) << std::string(1234, 'x');
    GameEngine::SetModulePath(path.c_str());
    GameEngine::SetCommandText("LoadScript start.lua");
    // The command text alone makes IsRunningFromCommandLine true; the fixed-answer test expects
    // false without one. The project number 12.9 loses its fraction and is stored as 12.
    ASSERT_TRUE(ScriptTest::RunLua(R"(
        expect_eq(IsRunningFromCommandLine(), true)
        expect_eq(ToolModeGet(), 1234, "the program file's size")
        ProjectSetID(12.9)
    )"));
    EXPECT_EQ(GameEngine::GetProjectID(), 12);
    // Called through the Lua API so that the path is compared as a C++ string. The single result
    // stays on the stack until it is popped below.
    lua_getglobal(L, "GetExecutable");
    ASSERT_TRUE(ScriptManager::PCallN(L, 0, 1));
    EXPECT_EQ(ScriptManager::ToString(L, -1), String(path.c_str()));
    lua_pop(L, 1);
    GameEngine::SetModulePath((path + ".missing").c_str());
    ASSERT_TRUE(ScriptTest::RunLua(R"(
        expect_eq(ToolModeGet(), 0, "a program file that cannot be opened")
        ProjectSetID(-3)
    )"));
    // The number is signed: -3 is kept as it is rather than refused or wrapped.
    EXPECT_EQ(GameEngine::GetProjectID(), -3);
}

// The heap budget in megabytes, as a number; arguments are ignored.
TEST_F(QueryFunctions, HeapSizeIsTheBudgetInMegabytes) {
    EngineHeap::Initialize();
    const uint32_t budget = EngineHeap::GetBudget();
    ASSERT_GT(budget, 0u);
    // The chunk is run by hand with LUA_MULTRET, so the stack height afterwards is the number of
    // results. That only works from an empty stack, which is why the loop clears it at the end of
    // each pass.
    for (const char* call : {"return GetHeapSizeMB()", "return GetHeapSizeMB(7, 'x')"}) {
        ASSERT_TRUE(ScriptManager::LoadBuffer(L, call, std::strlen(call)));
        ASSERT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), LUA_OK) << call;
        ASSERT_EQ(lua_gettop(L), 1) << call;
        // The division is done in floating point, so a budget that is no whole number of megabytes
        // keeps its fraction: 1572864 bytes would have to read as 1.5. The comparison allows for
        // rounding to float.
        EXPECT_FLOAT_EQ(float(lua_tonumberx(L, 1, nullptr)), float(budget / 1048576.0)) << call;
        lua_settop(L, 0);
    }
}

TEST_F(QueryFunctions, PlatformAnswersNamesFoldersLanguageAndRegion) {
    ScopedEnvironment environment;
    // The region comes from the locale, not from the platform: the platform says "french", while
    // the CA part of fr_CA decides the nation number expected below.
    environment.Set("LC_ALL", "fr_CA.UTF-8");
    FixedPlatform* const platform = new FixedPlatform();
    QBPlatform::SetPlatform(platform);
    ASSERT_TRUE(ScriptTest::RunLua(R"(
        expect_eq(GetSynchFSLocation(), "/home/player/.local/share/Quobrine Games/Demo/SyncFs/")
        expect_eq(GetUserSystemLanguage(), "french")
        expect_eq(RegionGetLocale(), 124, "the nation of the locale")
        expect_eq(RegionGetGeo(), -1, "no wider region is known")
    )"));
    // The test still uses its pointer after handing the platform over, which holds until TearDown
    // replaces the platform. Clearing the name shows that the language is asked for at each call,
    // and that an empty one reaches Lua as nil.
    platform->mLanguage.clear();
    ASSERT_TRUE(ScriptTest::RunLua("expect_eq(GetUserSystemLanguage(), nil, 'none reported')"));
}

TEST_F(QueryFunctions, SubProjectIsNamedByTheInnermostFolder) {
    // The set is never passed to anything, yet the script function finds it: creating and naming
    // it is enough. TearDown's DestroyAll deals with it.
    ResourcePatchSet* const set = new ResourcePatchSet();
    set->SetName(Symbol("Demo"));
    // What follows the last separator counts as a file name, and the folder before it is looked
    // up. "Projects/Demo/start.lua" gives Demo, while "Other/Demo" gives Other and so fails. A
    // closing separator, as in "Projects\Demo\", makes Demo the folder, and a text without
    // separators is taken as the name itself. Both kinds of slash count, and letter case does not.
    ASSERT_TRUE(ScriptTest::RunLua(R"(
        local cases = {
            {"Demo", true}, {"demo", true}, {"Projects/Demo/start.lua", true},
            {"Projects\\Demo\\", true}, {"C:\\Games\\Demo/x", true},
            {"Demo/start.lua", true}, {"Other/Demo", false}, {"Other", false}, {"", false}, {nil, false},
        }
        for i, case in ipairs(cases) do
            expect_eq(GetSubProjectExists(case[1]), case[2], "case " .. i)
        end
    )"));
}

TEST_F(QueryFunctions, BuildVersionTextsTakeTheEpisodeMarker) {
    // The raw string needs its own delimiter because the Lua text contains a bracket followed by a
    // quote, which would end a plain one. In the first text "episode_number not specified" turns
    // into "101*" in both places, giving "Demo 101* (101*)". The second text is then a duplicate
    // and is not added, nor are the empty text and nil; 7 is added as "7". That makes two new
    // entries, counted from whatever the list held before.
    ASSERT_TRUE(ScriptTest::RunLua(R"lua(
        local before = GameEngine_GetBuildVersionInfo()
        GameEngine_AddBuildVersionInfo("Demo episode_number not specified (episode_number not specified)")
        GameEngine_AddBuildVersionInfo("Demo 101* (101*)")
        GameEngine_AddBuildVersionInfo("")
        GameEngine_AddBuildVersionInfo(nil)
        GameEngine_AddBuildVersionInfo(7)
        local after = GameEngine_GetBuildVersionInfo()
        expect_eq(#after, #before + 2, "the marker text and 7, once each")
        for i = 1, #before do expect_eq(after[i], before[i], "kept " .. i) end
        expect_eq(after[#before + 1], "Demo 101* (101*)")
        expect_eq(after[#before + 2], "7")
        after[#before + 1] = "changed"
        expect_eq(GameEngine_GetBuildVersionInfo()[#before + 1], "Demo 101* (101*)", "each call gives a new table")
    )lua"));
}

}  // namespace QueryFunctionsTest
