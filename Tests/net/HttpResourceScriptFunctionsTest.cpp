// The Http functions over named documents, run from Lua
// (lua/http_resources.lua) in script threads against the web stand-in
// playing "bulkresource". Without an "HTTP" pool each request completes
// inside the call; callbacks run on the next frame.
//
// Lua helpers of these cases: `Requests()` (what the stand-in was sent since
// the last `ClearRequests()`: method, path, body and lower-cased headers),
// `SetBase(path)` (the service's base address, nil for none), `TempHas(name)`
// (whether "<Temp>/" holds a file), `UserFileSize(name)` (the size of a file
// in "<User>/", nil without one) and
// `CachedValue(address, key)` (a number key of the property set cached at
// a "qbcache" address, or nil).

#include "NetworkResourceTestSupport.h"

#include "HttpScriptTestSupport.h"

#include "GameEngine/net/EventStorage.h"
#include "GameEngine/net/EventStoragePage.h"
#include "GameEngine/net/HttpScriptFunctions.h"
#include "GameEngine/script/ScriptFunctions.h"


namespace {

class HttpResourceScriptFunctions : public ResourceWeb::FixtureOn<ScriptTest::ScriptFixture> {
protected:
    void SetUp() override {
        FixtureOn::SetUp();
        if (testing::Test::HasFatalFailure())
            return;
        spUserPath = ResourceWeb::MountEmptyFolder("<User>/", Folder().Path() + "user/", mpUser);
        ASSERT_TRUE(mpUser);
        spTempPath = mTempPath;

        // The object the uploads send.
        PropertySet* const score = new PropertySet;
        score->SetKeyValue(Symbol("Score"), int32_t(41));
        mScore = mpCache->AddCachedObject(ResourceAddress::ConstructFromSymbol(Symbol("score.prop")), score,
                                          GetMetaClassDescription<PropertySet>());
        ASSERT_FALSE(mScore.IsEmpty());

        // The types whose file names a property set must not take; a
        // running game has described them by its session event log.
        GetMetaClassDescription<EventStorage>();
        GetMetaClassDescription<EventStoragePage>();

        RegisterScriptCollection(GetScriptCollection_Http());
        RegisterWebHelpers(L);
        lua_register(L, "TempHas", &LuaTempHas);
        lua_register(L, "UserFileSize", &LuaUserFileSize);
        lua_register(L, "CachedValue", &LuaCachedValue);
        ASSERT_TRUE(ScriptTest::RunLuaFile("http_resources.lua"));
    }
    void TearDown() override {
        mScore.Clear();
        mpUser = nullptr;
        FixtureOn::TearDown();
    }

    void RunCases(const char* function) { HttpScriptTest::RunCases(L, function); }

private:
    static int LuaTempHas(lua_State* state) {
        lua_pushboolean(state, std::filesystem::exists(spTempPath + luaL_checkstring(state, 1)));
        return 1;
    }
    static int LuaUserFileSize(lua_State* state) {
        const std::string path = spUserPath + luaL_checkstring(state, 1);
        if (std::filesystem::exists(path))
            lua_pushinteger(state, lua_Integer(std::filesystem::file_size(path)));
        else
            lua_pushnil(state);
        return 1;
    }
    static int LuaCachedValue(lua_State* state) {
        const ResourceAddress address =
            ResourceAddress::ConstructFromStringWithType(String(luaL_checkstring(state, 1)), eResourceAddress_QbCache);
        const HandleBase handle = ObjectCacheManager::Get()->FindHandle(address);
        HandleObjectInfo* const info = handle.GetHandleObjectInfo();
        PropertySet* const set = info ? static_cast<PropertySet*>(info->GetObject()) : nullptr;
        int32_t value = 0;
        if (set && set->GetKeyValue(Symbol(luaL_checkstring(state, 2)), value))
            lua_pushinteger(state, value);
        else
            lua_pushnil(state);
        return 1;
    }

    static inline std::string spTempPath;
    static inline std::string spUserPath;
    Ptr<ResourceConcreteLocation> mpUser;
    HandleBase mScore;
};

TEST_F(HttpResourceScriptFunctions, UploadsWaitOrGo) { RunCases("upload_cases"); }

TEST_F(HttpResourceScriptFunctions, DownloadsAndTheirCallbacks) { RunCases("download_cases"); }

TEST_F(HttpResourceScriptFunctions, ReadingDownloadedDocuments) { RunCases("read_cases"); }

TEST_F(HttpResourceScriptFunctions, DownloadsSavedAsPropertySets) { RunCases("save_cases"); }

} // namespace
