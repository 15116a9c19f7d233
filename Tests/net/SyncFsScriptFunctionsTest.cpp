// The synced file system functions, run from Lua (lua/syncfs.lua) inside
// script threads against a web stand-in that serves manifests and objects.
// Each frame runs the manager's update before the scripts, as the game does.
//
// Lua helpers of these cases: `Requests()` (paths and lower-cased headers
// sent since the last `ClearRequests()`), `FolderFiles(name)` (the sorted
// file names of a file system's folder, nil when it does not exist),
// `MetaHas(file)`, `WriteMeta(file, text)` (a stored manifest written behind
// the folders' backs), `Busy()` (a request is running) and `Frames(n)` (runs
// n updates of the manager from the test side).

#include "HttpWebFixture.h"

#include "HttpScriptTestSupport.h"
#include "SyncFsRoutes.h"
#include "WebSuiteFixture.h"

#include "GameEngine/core/ThreadPool.h"
#include "GameEngine/net/Http.h"
#include "GameEngine/net/SyncFsManager.h"
#include "GameEngine/net/SyncFsScriptFunctions.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/script/ScriptFunctions.h"

#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {
// Named apart from the helpers of the other tests of the target.
namespace SyncFsScript {

// Digests pinned from the `md5sum` command.
const char* const kAlpha = "2c1743a391305fbf367df8e4f069f9f9";  // "alpha"
const char* const kBravo = "959a97caceb0ae1a7de7a7526c629764";  // "bravo!"

// One object of a manifest document, written from the format's layout.
std::string Object(const std::string& name, const std::string& md5, const std::string& path, int length) {
    return "{\"name\": \"" + name + "\", \"md5\": \"" + md5 + "\", \"url\": \"@ORIGIN@" + path +
           "\", \"content-length\": " + std::to_string(length) + "}";
}
std::string ManifestText(const std::vector<std::string>& objects) {
    std::string text = "{\"fsk\": \"k\", \"objects\": [";
    for (size_t i = 0; i < objects.size(); ++i)
        text += (i ? ", " : "") + objects[i];
    return text + "]}";
}

std::string Routes() {
    const std::string fill = ", \"fill_origin\": true";
    const std::string tagged = fill + ", \"headers\": [[\"ETag\", \"\\\"t1\\\"\"]], \"etag\": \"\\\"t1\\\"\"";
    const std::string alpha = ManifestText({Object("a.txt", kAlpha, "/obj/a", 5)});
    const std::string both =
        ManifestText({Object("a.txt", kAlpha, "/obj/a", 5), Object("b.txt", kBravo, "/obj/b", 6)});
    std::vector<std::string> routes = {
        SyncFsRoutes::BodyRoute("/obj/a", "alpha"),
        SyncFsRoutes::BodyRoute("/obj/b", "bravo!"),
        SyncFsRoutes::BodyRoute("/obj/slow", "alpha", ", \"delay\": 0.5"),
    };
    for (const char* name : {"plain", "again", "cancelled", "first", "second", "erased"})
        routes.push_back(SyncFsRoutes::BodyRoute(std::string("/1/syncfs/") + name + ".json", alpha, fill));
    routes.push_back(SyncFsRoutes::BodyRoute("/1/syncfs/tagged.json", both, tagged));
    routes.push_back(SyncFsRoutes::BodyRoute("/1/syncfs/other.json", alpha, fill));
    routes.push_back(SyncFsRoutes::BodyRoute("/1/syncfs/progress.json", both, fill));
    routes.push_back(
        SyncFsRoutes::BodyRoute("/1/syncfs/slow.json", ManifestText({Object("s.txt", kAlpha, "/obj/slow", 5)}), fill));
    std::string text = "{\"routes\": {";
    for (size_t i = 0; i < routes.size(); ++i)
        text += (i ? ", " : "") + routes[i];
    return text + "}}";
}

} // namespace SyncFsScript

class SyncFsScriptFunctions : public WebSuiteOn<ScriptTest::ScriptFixture> {
protected:
    static void SetUpTestSuite() {
        ASSERT_NO_FATAL_FAILURE(StartWeb("syncfs_script", "web", SyncFsScript::Routes()));
        ThreadPool::InitializeHttpPool();
    }
    static void TearDownTestSuite() {
        ThreadPool::ShutdownPools();
        StopWeb();
    }

    void SetUp() override {
        ScriptFixture::SetUp();
        EventLogger::Initialize();
        EventLogSet::Initialize();
        Http::Initialize();
        SyncFs::Manager::SetManifestHost(String(("127.0.0.1:" + std::to_string(Web().GetPort())).c_str()));
        ASSERT_TRUE(SyncFs::Manager::Get().InitializeAt(String(Base().c_str())));
        RegisterScriptCollection(GetScriptCollection_SyncFs());
        lua_register(L, "Requests", &LuaRequests);
        lua_register(L, "ClearRequests", &LuaClearRequests);
        lua_register(L, "FolderFiles", &LuaFolderFiles);
        lua_register(L, "MetaHas", &LuaMetaHas);
        lua_register(L, "WriteMeta", &LuaWriteMeta);
        lua_register(L, "Busy", &LuaBusy);
        Web().ClearLog();
        ASSERT_TRUE(ScriptTest::RunLuaFile("syncfs.lua"));
    }
    void TearDown() override {
        SyncFs::Manager::Get().Clear();
        SyncFs::Manager::SetManifestHost(String());
        SyncFs::Manager::ClearCancel();
        Http::Shutdown();
        EventLogSet::Shutdown();
        EventLogger::Shutdown();
        ScriptFixture::TearDown();
    }

    // Every frame updates the manager and then the scripts.
    void RunCases(const char* function) {
        HttpScriptTest::RunCases(L, function, [] { SyncFs::Manager::Get().Update(); });
    }

    static std::string Base() { return Folder().Path() + "base/"; }

private:
    static int LuaRequests(lua_State* state) {
        HttpScriptTest::PushRequests(state, Web().ReadLog());
        return 1;
    }
    static int LuaClearRequests(lua_State*) {
        Web().ClearLog();
        return 0;
    }
    static int LuaFolderFiles(lua_State* state) {
        const std::string path = Base() + "Data/" + luaL_checkstring(state, 1) + "/";
        if (!std::filesystem::is_directory(path)) {
            lua_pushnil(state);
            return 1;
        }
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        lua_createtable(state, int(names.size()), 0);
        for (size_t i = 0; i < names.size(); ++i) {
            lua_pushstring(state, names[i].c_str());
            lua_rawseti(state, -2, int(i + 1));
        }
        return 1;
    }
    static int LuaMetaHas(lua_State* state) {
        lua_pushboolean(state, std::filesystem::exists(Base() + "Meta/" + luaL_checkstring(state, 1)));
        return 1;
    }
    static int LuaWriteMeta(lua_State* state) {
        const std::string path = Base() + "Meta/" + luaL_checkstring(state, 1);
        {
            std::ofstream file(path, std::ios::binary | std::ios::trunc);
            file << luaL_checkstring(state, 2);
        }
        const auto* const meta =
            static_cast<ResourceConcreteLocation_Directory*>(SyncFs::Manager::Get().GetMetaLocation().Get());
        meta->GetDirectory()->Refresh();
        return 0;
    }
    static int LuaBusy(lua_State* state) {
        lua_pushboolean(state, SyncFs::Manager::Get().IsBusy());
        return 1;
    }
};

TEST_F(SyncFsScriptFunctions, RequestsFetchDownloadAndCallBack) { RunCases("request_cases"); }

TEST_F(SyncFsScriptFunctions, TheSecondFetchOfANameIsConditional) { RunCases("etag_cases"); }

TEST_F(SyncFsScriptFunctions, SizesOfNewAndSyncedNames) { RunCases("size_cases"); }

TEST_F(SyncFsScriptFunctions, TwoRequestsOfOneFrameRunNewestFirst) { RunCases("order_cases"); }

TEST_F(SyncFsScriptFunctions, ProgressCallsCountTheManifestsBytes) { RunCases("progress_cases"); }

TEST_F(SyncFsScriptFunctions, ErasingRemovesFolderObjectsAndManifests) { RunCases("erase_cases"); }

TEST_F(SyncFsScriptFunctions, EraseDuringARequestWaitsForIt) { RunCases("erase_while_busy_cases"); }

} // namespace
