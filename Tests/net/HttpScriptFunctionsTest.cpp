// The web request functions, run from Lua (lua/http_requests.lua) as a game
// runs them: inside script threads, against two web stand-ins, the service
// (the base address points at it) and another server on a second port.
//
// Lua helpers of these cases: `Url(path)` and `OtherUrl(path)` (addresses on
// the service and on the other server), `Requests(server)` (what the server
// "service" or "other" was sent since the last `ClearRequests()`: method,
// path, body and lower-cased headers per request) and `TimeLimit()` (the
// time-out the last text fetch handed to the transport was given, or nil),
// `SetAnswerLimit(bytes)` (the text-answer bound setting; nil removes it).
// Answers' documents are read in memory: "<Temp>/" must be empty again
// after each case table.

#include "HttpWebFixture.h"

#include "HttpScriptTestSupport.h"
#include "WebSuiteFixture.h"

#include "GameEngine/core/ThreadPool.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/net/HttpScriptFunctions.h"
#include "GameEngine/net/WebHeaders.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/properties/SettingKeys.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/services/EnginePreferences.h"

#include <lua.hpp>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace {

const char* const kOtherRoutes = R"({"routes": {"/elsewhere": {"body": "other"}}})";

class HttpScriptFunctions : public WebSuiteOn<ScriptTest::ScriptFixture> {
protected:
    static void SetUpTestSuite() {
        ASSERT_NO_FATAL_FAILURE(StartWeb("http_script", "service", HttpWeb::kRoutes));
        std::string error;
        ASSERT_TRUE(Other().Start(Folder().Path(), "other", kOtherRoutes, WebFake::Identity::eTrusted, error))
            << error;
        ThreadPool::InitializeHttpPool();
    }
    static void TearDownTestSuite() {
        ThreadPool::ShutdownPools();
        Other().Stop();
        StopWeb();
    }

    void SetUp() override {
        ScriptFixture::SetUp();
        mpCache = std::make_unique<ObjectCacheManager>();
        CreatePreferences();
        ASSERT_NE(GetPreferences(), nullptr);
        GetPreferences()->SetKeyValue(SettingKeys::kProjectName, String("Gallowmarsh"));
        SetBaseAddress(Service().Url("").c_str());
        WebHeaders::Clear();
        ASSERT_TRUE(WebHeaders::SetToken(String("token-7f3a")));
        mpTemp = HttpWeb::MountDocumentTemp();
        ASSERT_TRUE(mpTemp);
        RegisterScriptCollection(GetScriptCollection_Http());
        InstallHelpers();
        Service().ClearLog();
        Other().ClearLog();
        EventLogger::Initialize();
        EventLogSet::Initialize();
        EventLogSet::Get()->Clear();
        Http::Initialize();
        ASSERT_TRUE(ScriptTest::RunLuaFile("http_requests.lua"));
    }
    void TearDown() override {
        Http::Shutdown();
        EventLogSet::Shutdown();
        EventLogger::Shutdown();
        WebHeaders::Clear();
        ScriptFixture::TearDown();
        ReleasePreferences();
        mpTemp = nullptr;
        mpCache.reset();
    }

    static void SetBaseAddress(const char* base) {
        if (base)
            GetPreferences()->SetKeyValue(Symbol(WebHeaders::kBaseAddressKey), String(base));
        else
            GetPreferences()->RemoveKey(Symbol(WebHeaders::kBaseAddressKey));
    }

    void RunCases(const char* function) { HttpScriptTest::RunCases(L, function); }

    // The suite's server answers the service's routes; another one other routes.
    static WebFake& Service() { return Web(); }
    static WebFake& Other() {
        static WebFake web;
        return web;
    }

private:
    static void PushText(lua_State* state, const std::string& text) { lua_pushlstring(state, text.data(), text.size()); }

    static int LuaUrl(lua_State* state) {
        const std::string path = luaL_checkstring(state, 1);
        PushText(state, Service().Url(path));
        return 1;
    }
    static int LuaOtherUrl(lua_State* state) {
        const std::string path = luaL_checkstring(state, 1);
        PushText(state, Other().Url(path));
        return 1;
    }
    static int LuaRequests(lua_State* state) {
        const std::string server = luaL_checkstring(state, 1);
        HttpScriptTest::PushRequests(state, (server == "other" ? Other() : Service()).ReadLog());
        return 1;
    }
    static int LuaClearRequests(lua_State*) {
        Service().ClearLog();
        Other().ClearLog();
        EventLogSet::Get()->Clear();
        int32_t earlier = 0;
        Http::TakeLastFetchTimeout(earlier);
        return 0;
    }
    static int LuaTimeLimit(lua_State* state) {
        int32_t limit = 0;
        if (Http::TakeLastFetchTimeout(limit))
            lua_pushinteger(state, lua_Integer(limit));
        else
            lua_pushnil(state);
        return 1;
    }
    // The setting as a project file holds it (an int32), or none for nil.
    static int LuaSetAnswerLimit(lua_State* state) {
        const Symbol key(Http::kTextAnswerLimitKey);
        if (lua_isnil(state, 1))
            GetPreferences()->RemoveKey(key);
        else
            GetPreferences()->SetKeyValue(key, int32_t(luaL_checkinteger(state, 1)));
        return 0;
    }
    static int LuaInFlight(lua_State* state) {
        lua_pushinteger(state, lua_Integer(Http::GetInFlightCount()));
        return 1;
    }

    void InstallHelpers() {
        lua_register(L, "Url", &LuaUrl);
        lua_register(L, "OtherUrl", &LuaOtherUrl);
        lua_register(L, "Requests", &LuaRequests);
        lua_register(L, "ClearRequests", &LuaClearRequests);
        lua_register(L, "TimeLimit", &LuaTimeLimit);
        lua_register(L, "InFlight", &LuaInFlight);
        lua_register(L, "SetAnswerLimit", &LuaSetAnswerLimit);
    }

    std::unique_ptr<ObjectCacheManager> mpCache;
    Ptr<ResourceConcreteLocation> mpTemp;
};

TEST_F(HttpScriptFunctions, ArgumentsAndHeadersOfEachForm) { RunCases("argument_cases"); }

TEST_F(HttpScriptFunctions, StandardHeadersGoOnlyToTheService) { RunCases("origin_cases"); }

TEST_F(HttpScriptFunctions, WhatAWaitingScriptReceives) {
    RunCases("answer_cases");
    EXPECT_EQ(HttpWeb::DocumentTempFiles(), std::vector<std::string>());
}

TEST_F(HttpScriptFunctions, CallbacksReceiveTheResultText) {
    RunCases("callback_cases");
    EXPECT_EQ(HttpWeb::DocumentTempFiles(), std::vector<std::string>());
}

// Text answers stop at the bound the setting gives; an answer whose length
// cannot be read fails rather than end where the connection closes.
TEST_F(HttpScriptFunctions, TextAnswersStopAtTheirBound) { RunCases("answer_bound_cases"); }

TEST_F(HttpScriptFunctions, CallsWithoutArgumentsStartNothing) { RunCases("empty_call_cases"); }

TEST_F(HttpScriptFunctions, FixedAnswers) { RunCases("fixed_answer_cases"); }

// Without a transport the waiting script gets nil, 0 and an empty text and
// a callback the empty text.
TEST_F(HttpScriptFunctions, RefusedRequests) {
    Http::Shutdown();
    RunCases("refused_cases");
}

// With no service named, a call that asks for the service's headers fails
// with the clear error before anything is sent; one that does not is sent.
TEST_F(HttpScriptFunctions, NoServiceNamed) {
    SetBaseAddress(nullptr);
    RunCases("no_service_cases");
}

TEST_F(HttpScriptFunctions, TextsThatAreNoWebAddressAreNotSent) { RunCases("not_web_address_cases"); }

// Outside a script thread a waiting form cannot wait: a report and nil.
TEST_F(HttpScriptFunctions, WaitingOutsideAThread) {
    EXPECT_TRUE(ScriptTest::RunLua(R"(
        expect_report("ScriptError", "not called from a script thread", function()
            expect_eq(HttpGetAndWait(Url("/text")), nil)
        end))", "outside_thread.lua"));
    EXPECT_TRUE(Service().ReadLog().empty());
}

TEST(HttpScriptTimeout, SecondsTruncatedTowardZero) {
    struct Case {
        float seconds;
        int32_t expected;
    };
    const Case cases[] = {
        {2.9f, 2}, {2.0f, 2}, {0.5f, 0}, {-1.7f, -1}, {600.0f, 600},
        {1e20f, std::numeric_limits<int32_t>::max()}, {-1e20f, 0},
        {std::numeric_limits<float>::infinity(), std::numeric_limits<int32_t>::max()},
        {std::nanf(""), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HttpScriptTimeoutSeconds(c.seconds), c.expected) << c.seconds;
}

} // namespace
