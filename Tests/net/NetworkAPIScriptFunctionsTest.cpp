// The NetworkAPI functions, run from Lua (lua/network_api.lua) in script
// threads as a game calls them: credentials in the user's folder, the cloud
// locations over a save folder, mounting them into the resources, and JSON
// uploads against the web stand-in playing "bulkresource". Without an
// "HTTP" pool each request completes inside the call; queued calls and
// waiting threads move on with the frames.
//
// Lua helpers of these cases: `Requests()` and `ClearRequests()` (what the
// stand-in was sent), `SetBase(path)` (the service's base address, nil for
// none), `StartCloud()` / `StopCloud()` (the cloud sync over a fresh save
// folder), `WriteSave(name, bytes)` and `SaveExists(name)` (files of that
// folder), `UserSpacePath()` (its cloud space), `LiveThreads()` (script
// threads not ended), `LiveReportContexts()`, `MasterBankReloads()` (what
// the sound stand-in was asked), `LocationMounted(name)` (whether the
// location's view went to the resource framer), `UploadsInFlight()` and
// `OnMainThread()`, `SetToken(text)`, `UserFileHolds(name, text)` (whether
// the file of the user's folder holds the text), `UpdateTransfers()` (the cloud
// sync's frame step). A Commit is resent after 20 ms. The
// "HTTP" pool runs, so completions come on its workers.

#include "NetworkResourceTestSupport.h"

#include "HttpScriptTestSupport.h"

#include "../content/ContentServiceFakes.h"
#include "../support/ScopedEnvironment.h"

#include "GameEngine/content/ResourceFramer.h"
#include "GameEngine/core/ThreadPool.h"
#include "GameEngine/net/HttpScriptFunctions.h"
#include "GameEngine/net/NetworkAPIScriptFunctions.h"
#include "GameEngine/net/NetworkCloudSync.h"
#include "GameEngine/net/WebCredentials.h"
#include "GameEngine/net/WebHeaders.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptManager.h"

#include <thread>

namespace {

// Counts what mounting asks of the sound system.
class CountingSound final : public ContentTest::NoSound {
public:
    void ReloadMasterBanks() override { ++sReloads; }
    static inline int sReloads = 0;
};

class NetworkAPIScriptFunctions : public ResourceWeb::FixtureOn<ScriptTest::ScriptFixture> {
protected:
    static void SetUpTestSuite() {
        FixtureOn::SetUpTestSuite();
        ThreadPool::InitializeHttpPool();
    }
    static void TearDownTestSuite() {
        ThreadPool::ShutdownPools();
        FixtureOn::TearDownTestSuite();
    }

    void SetUp() override {
        FixtureOn::SetUp();
        if (testing::Test::HasFatalFailure())
            return;
        ResourceWeb::MountEmptyFolder(WebCredentials::kUserFolder, Folder().Path() + "user/", mpUser);
        ASSERT_TRUE(mpUser);
        // The user's key store, which holds the key of sealed secrets.
        std::filesystem::create_directories(Folder().Path() + "data");
        mEnvironment.Set("XDG_DATA_HOME", Folder().Path() + "data");
        WebCredentials::Initialize();
        ResourceFramer::Initialize();
        CountingSound::sReloads = 0;
        Service<ContentSoundService>::Install(mSound);
        spSaveFolder = Folder().Path() + "saves/";
        spUserFolder = Folder().Path() + "user/";

        RegisterScriptCollection(GetScriptCollection_NetworkAPI());
        RegisterScriptCollection(GetScriptCollection_Http());
        RegisterWebHelpers(L);
        lua_register(L, "StartCloud", &LuaStartCloud);
        lua_register(L, "StopCloud", &LuaStopCloud);
        lua_register(L, "WriteSave", &LuaWriteSave);
        lua_register(L, "SaveExists", &LuaSaveExists);
        lua_register(L, "UserSpacePath", &LuaUserSpacePath);
        lua_register(L, "LiveThreads", &LuaLiveThreads);
        lua_register(L, "LiveReportContexts", &LuaLiveReportContexts);
        lua_register(L, "MasterBankReloads", &LuaMasterBankReloads);
        lua_register(L, "LocationMounted", &LuaLocationMounted);
        lua_register(L, "OnMainThread", &LuaOnMainThread);
        lua_register(L, "UploadsInFlight", &LuaUploadsInFlight);
        lua_register(L, "UpdateTransfers", [](lua_State*) {
            if (NetworkCloudSyncFileManager* const transfers = NetworkCloudSyncFileManager::Get())
                transfers->Update();
            if (NetworkCloudSync* const sync = NetworkCloudSync::Get())
                sync->Update();
            return 0;
        });
        lua_register(L, "UserFileHolds", &LuaUserFileHolds);
        lua_register(L, "SetToken", [](lua_State* state) {
            WebHeaders::SetToken(String(luaL_checkstring(state, 1)));
            return 0;
        });
        NetworkCloudSync::SetRetryDelayForTests(20);
        sMainThread = std::this_thread::get_id();
        ASSERT_TRUE(ScriptTest::RunLuaFile("network_api.lua"));
    }
    void TearDown() override {
        StopCloud();
        NetworkCloudSync::SetRetryDelayForTests(0);
        Service<ContentSoundService>::Remove(mSound);
        ResourceFramer::Shutdown();
        WebCredentials::Shutdown();
        mpUser = nullptr;
        FixtureOn::TearDown();
        EXPECT_EQ(CountLiveCloudSyncReportContexts(), 0) << "a sync's report context outlived its reports";
    }

    void RunCases(const char* function) { HttpScriptTest::RunCases(L, function); }

private:
    static void StopCloud() {
        NetworkCloudSync::Shutdown();
        NetworkCloudSyncFileManager::Shutdown();
    }
    static int LuaStartCloud(lua_State*) {
        // Locations stay listed once made: every test uses the one folder,
        // emptied.
        StopCloud();
        std::filesystem::remove_all(spSaveFolder);
        std::filesystem::create_directories(spSaveFolder + NetworkCloudSync::kNetFolderName);
        ResourceDirectory::RefreshAll();
        NetworkCloudSync::Initialize();
        NetworkCloudSync::Get()->MountCloudRootsAt(String(spSaveFolder.c_str()));
        return 0;
    }
    static int LuaStopCloud(lua_State*) {
        StopCloud();
        return 0;
    }
    static int LuaWriteSave(lua_State* state) {
        std::ofstream(spSaveFolder + luaL_checkstring(state, 1), std::ios::binary) << luaL_checkstring(state, 2);
        ResourceDirectory::RefreshAll();
        return 0;
    }
    static int LuaSaveExists(lua_State* state) {
        lua_pushboolean(state, std::filesystem::exists(spSaveFolder + luaL_checkstring(state, 1)));
        return 1;
    }
    static int LuaUserFileHolds(lua_State* state) {
        std::ifstream file(spUserFolder + luaL_checkstring(state, 1), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        lua_pushboolean(state, bytes.find(luaL_checkstring(state, 2)) != std::string::npos);
        return 1;
    }
    static int LuaUserSpacePath(lua_State* state) {
        lua_pushstring(state, NetworkCloudSync::Exists() ? NetworkCloudSync::Get()->GetUserSpacePath().c_str() : "");
        return 1;
    }
    static int LuaLiveThreads(lua_State* state) {
        lua_pushinteger(state, ScriptManager::CountLiveThreads());
        return 1;
    }
    static int LuaLiveReportContexts(lua_State* state) {
        lua_pushinteger(state, CountLiveCloudSyncReportContexts());
        return 1;
    }
    static int LuaMasterBankReloads(lua_State* state) {
        lua_pushinteger(state, CountingSound::sReloads);
        return 1;
    }
    static int LuaLocationMounted(lua_State* state) {
        const CloudLocation* const location =
            NetworkCloudSync::Exists() ? NetworkCloudSync::Get()->FindLocation(String(luaL_checkstring(state, 1)))
                                       : nullptr;
        lua_pushboolean(state, location && location->mbRegistered);
        return 1;
    }
    static int LuaUploadsInFlight(lua_State* state) {
        lua_pushinteger(state, Manager()->GetRequestsInFlight());
        return 1;
    }
    static int LuaOnMainThread(lua_State* state) {
        lua_pushboolean(state, std::this_thread::get_id() == sMainThread);
        return 1;
    }

    static inline std::string spSaveFolder;
    static inline std::string spUserFolder;
    static inline std::thread::id sMainThread;
    Ptr<ResourceConcreteLocation> mpUser;
    CountingSound mSound;
    ScopedEnvironment mEnvironment;
};

TEST_F(NetworkAPIScriptFunctions, Credentials) { RunCases("credential_cases"); }

TEST_F(NetworkAPIScriptFunctions, PasswordsAreSealedAtRest) { RunCases("sealed_credential_cases"); }

TEST_F(NetworkAPIScriptFunctions, CloudLocations) { RunCases("location_cases"); }

TEST_F(NetworkAPIScriptFunctions, MountingCloudContent) { RunCases("mount_cases"); }

TEST_F(NetworkAPIScriptFunctions, SyncsThatCannotStart) { RunCases("unstarted_sync_cases"); }

TEST_F(NetworkAPIScriptFunctions, SyncReports) { RunCases("sync_report_cases"); }

TEST_F(NetworkAPIScriptFunctions, JsonUploads) { RunCases("json_upload_cases"); }

TEST_F(NetworkAPIScriptFunctions, RefusedArguments) { RunCases("refused_argument_cases"); }

} // namespace
