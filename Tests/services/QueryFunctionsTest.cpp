// The build, platform and project query functions, called from Lua as a
// game calls them.

#include "../script/ScriptTestSupport.h"
#include "../support/ScopedEnvironment.h"
#include "../support/TempFolder.h"

#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/services/EngineProcess.h"
#include "GameEngine/services/EngineMounts.h"
#include "GameEngine/services/QBPlatform.h"
#include "GameEngine/services/ServicesScriptLibrary.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/content/ResourcePatchSet.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/properties/PropertySet.h"

#include <cstdio>
#include <fstream>

namespace QueryFunctionsTest {

// A platform with a fixed user folder and language.
class FixedPlatform final : public QBPlatform {
public:
    // Ignores its second argument. The path ends in a slash, and the synch folder expected further
    // down is this text with "SyncFs/" added.
    void GetUserDataPath(String& out, const String&) override { out = "/home/player/.local/share/Quobrine Games/Demo/"; }
    void GetSystemLanguageName(String& out) override { out = mLanguage.c_str(); }
    // Public, so a test can change the reported language after the platform has been installed.
    std::string mLanguage = "french";
};

using ScriptTest::RunLuaFile;

class QueryFunctions : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        RegisterServicesScriptFunctions();
        ScriptFixture::SetUp();
    }
    // These values are held statically and outlive the fixture, so each is put back for the next
    // test of the process. The tests create platforms and patch sets with new and do not delete
    // them; they are let go here, before the script fixture is torn down.
    void TearDown() override {
        QBPlatform::SetPlatform(nullptr);
        EngineProcess::SetCommandText(nullptr);
        EngineProcess::SetGameName("");
        EngineProcess::SetProjectID(0);
        EngineProcess::SetModulePath("");
        ResourcePatchSet::DestroyAll();
        ScriptFixture::TearDown();
    }
};

// The expectations are in the Lua file; the C++ side reports only whether the script ran through.
TEST_F(QueryFunctions, FixedAnswersAndFunctionsWithoutEffect) { EXPECT_TRUE(RunLuaFile("query/fixed_answers.lua")); }

TEST_F(QueryFunctions, GameNameIsCopiedWithinItsBuffer) { EXPECT_TRUE(RunLuaFile("query/game_name.lua")); }

// The first non-empty name is kept in 55 bytes, even after the preference
// changes; none is kept without a platform or while no set answers.
TEST_F(QueryFunctions, ProjectNameIsTheFirstOneFoundCutToItsBuffer) {
    // The name is fixed once for the whole process and TearDown does not undo it, so a later run
    // in the same process can only skip.
    if (EngineMounts::GetProjectNameCached()[0] != '\0')
        GTEST_SKIP() << "an earlier test of this process fixed the name";
    ObjectCacheManager cache;
    CreatePreferences();
    PropertySet* const preferences = GetPreferences();
    ASSERT_NE(preferences, nullptr);
    // 41 characters of title and 40 of filler make 81, well past the buffer. The cut at 55 keeps
    // the title and 14 of the filler characters.
    const std::string longName = "The Gallowmarsh Chronicles, Episode One: " + std::string(40, 'x');
    preferences->SetKeyValue<String>(Symbol("Project Name"), String(longName.c_str()));
    // Asked with the preference set but no platform. The empty answer must not be cached, or the
    // next check would still get it.
    ASSERT_TRUE(ScriptTest::RunLua("expect_eq(GetProjectName(), '', 'no platform yet')"));
    QBPlatform::SetPlatform(new FixedPlatform());
    ASSERT_TRUE(ScriptTest::RunLua("expect_eq(GetProjectName(), '" + longName.substr(0, 55) + "')"));
    // The preference now differs from the cached name, so getting the old text again shows that it
    // is not read anew.
    preferences->SetKeyValue<String>(Symbol("Project Name"), String("Renamed"));
    ASSERT_TRUE(ScriptTest::RunLua("expect_eq(GetProjectName(), '" + longName.substr(0, 55) + "')"));
    // The preferences are released while the object cache still exists; the cache is shut down
    // last.
    ReleasePreferences();
    cache.Shutdown();
}

TEST_F(QueryFunctions, ProcessValuesReachScripts) {
    TempFolder folder;
    const std::string path = folder.Create("query") + "GameEngine";
    // The stream is a temporary, closed at the end of this statement, so all 1234 bytes are in the
    // file before the script asks for its size.
    std::ofstream(path, std::ios::binary) << std::string(1234, 'x');
    EngineProcess::SetModulePath(path.c_str());
    EngineProcess::SetCommandText("LoadScript start.lua");
    ASSERT_TRUE(ScriptTest::RunLua(R"(
        expect_eq(IsRunningFromCommandLine(), true)
        expect_eq(ToolModeGet(), 1234, "the program file's size")
        ProjectSetID(12.9)
    )"));
    // The fraction is dropped, not rounded: 12.9 gives 12, where rounding would give 13.
    EXPECT_EQ(EngineProcess::GetProjectID(), 12);
    // Lua's long brackets take the path literally, so a backslash in it would not start an escape.
    ASSERT_TRUE(ScriptTest::RunLua("expect_eq(GetExecutable(), [[" + path + "]])"));
    // No file of this name is created, so opening it fails and the size is reported as 0.
    EngineProcess::SetModulePath((path + ".missing").c_str());
    ASSERT_TRUE(ScriptTest::RunLua(R"(
        expect_eq(ToolModeGet(), 0, "a program file that cannot be opened")
        ProjectSetID(-3)
    )"));
    EXPECT_EQ(EngineProcess::GetProjectID(), -3);
}

// The heap budget in megabytes, as one number; arguments are ignored.
TEST_F(QueryFunctions, HeapSizeIsTheBudgetInMegabytes) {
    EngineHeap::Initialize();
    const uint32_t budget = EngineHeap::GetBudget();
    ASSERT_GT(budget, 0u);
    char megabytes[32];
    // The quotient is narrowed to float first, as the expected value has float precision. Nine
    // significant digits are enough to bring a float back exactly, so the script can compare for
    // equality.
    std::snprintf(megabytes, sizeof(megabytes), "%.9g", double(float(budget / 1048576.0)));
    // table.pack counts the results in n, so an extra nil result would be noticed too. The two
    // argument lists give one call without arguments and one with two.
    ASSERT_TRUE(ScriptTest::RunLua(std::string("local megabytes = ") + megabytes + R"(
        for _, args in ipairs({{}, {7, "x"}}) do
            local results = table.pack(GetHeapSizeMB(table.unpack(args)))
            expect_eq(results.n, 1)
            expect_eq(results[1], megabytes)
        end
    )"));
}

TEST_F(QueryFunctions, PlatformAnswersNamesFoldersLanguageAndRegion) {
    ScopedEnvironment environment;
    // The country part, CA, gives the 124 expected below. The language does not come from here but
    // from the platform object.
    environment.Set("LC_ALL", "fr_CA.UTF-8");
    // The raw pointer is kept so that the language can be changed while the platform is installed.
    FixedPlatform* const platform = new FixedPlatform();
    QBPlatform::SetPlatform(platform);
    ASSERT_TRUE(ScriptTest::RunLua(R"(
        expect_eq(GetSynchFSLocation(), "/home/player/.local/share/Quobrine Games/Demo/SyncFs/")
        expect_eq(GetUserSystemLanguage(), "french")
        expect_eq(RegionGetLocale(), 124, "the nation of the locale")
        expect_eq(RegionGetGeo(), -1, "no wider region is known")
    )"));
    // LC_ALL still names French at this point, so the nil shows that an empty platform answer is
    // passed on as nil and not filled in from the environment.
    platform->mLanguage.clear();
    ASSERT_TRUE(ScriptTest::RunLua("expect_eq(GetUserSystemLanguage(), nil, 'none reported')"));
}

TEST_F(QueryFunctions, SubProjectIsNamedByTheInnermostFolder) {
    // Not deleted here: the set has to exist while the script runs, and DestroyAll in TearDown
    // comes after that.
    ResourcePatchSet* const set = new ResourcePatchSet();
    set->SetName(Symbol("Demo"));
    EXPECT_TRUE(RunLuaFile("query/sub_project.lua"));
}

// As above, the expected texts are in the Lua file.
TEST_F(QueryFunctions, BuildVersionTextsTakeTheEpisodeMarker) { EXPECT_TRUE(RunLuaFile("query/build_version.lua")); }

}  // namespace QueryFunctionsTest
