// The standard request headers and the service addresses, with the
// settings in a real preferences set and a platform that names a machine
// and a user.

#include "../support/HandleRegistryFixture.h"

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/net/WebHeaders.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/properties/SettingKeys.h"
#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/services/QBPlatform.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Versions = Map<String, int32_t, std::less<String>>;

// Has no trailing slash, so the expected addresses put one in themselves: kBase + "/1/auth/".
const char kBase[] = "https://svc.example.test";

// Gives fixed answers, so the expected headers can be written as literals. The platform name has
// capitals because the header is expected in lower case ("PC-steam" is sent as "pc-steam"), while
// "Machine-17" must arrive unchanged.
class IdentityPlatform final : public QBPlatform {
public:
    void GetMachineID(String& out) override { out = "Machine-17"; }
    void GetUserID(String& out) override { out = "76561"; }
    void GetPlatformName(String& out) override { out = "PC-steam"; }
};

class WebHeadersTest : public HandleRegistryFixture {
protected:
    void SetUp() override {
        // The base fixture comes up first and goes down last, because the cache and the
        // preferences are made on top of it.
        HandleRegistryFixture::SetUp();
        mpCache = std::make_unique<ObjectCacheManager>();
        CreatePreferences();
        // A fatal check: Preferences() dereferences this pointer without a test of its own, here
        // and in the test bodies.
        ASSERT_NE(GetPreferences(), nullptr);
        Preferences().SetKeyValue(SettingKeys::kProjectName, String("Gallowmarsh"));
        // The fixture keeps no pointer to the platform. TearDown takes it out again by setting
        // nullptr.
        QBPlatform::SetPlatform(new IdentityPlatform());
        // The header state is static and outlives a fixture object. Emptying it here and again in
        // TearDown keeps a token, a cohort or built headers from reaching the next test.
        WebHeaders::Clear();
    }
    void TearDown() override {
        WebHeaders::Clear();
        QBPlatform::SetPlatform(nullptr);
        ReleasePreferences();
        // Reset by hand, because the member's own destructor would run only after the base
        // fixture's TearDown.
        mpCache.reset();
        HandleRegistryFixture::TearDown();
    }
    static PropertySet& Preferences() { return *GetPreferences(); }

    std::unique_ptr<ObjectCacheManager> mpCache;
};

using Headers = std::map<std::string, std::string>;

// The request's headers, the request time left out (its own test checks it).
Headers Built(WebHeaderMap request) {
    // The map was taken by value, so the standard headers are merged into a copy and the caller's
    // table row stays as written.
    WebHeaders::AddStandardHeaders(request);
    Headers out;
    // Copies into a plain string map, so that one comparison covers names and values together. A
    // header too many fails it just as a missing one does.
    for (const auto& [name, value] : request) {
        if (name != WebService::kHeaderRequestTime)
            out[name.ToStdString()] = value.ToStdString();
    }
    return out;
}

// Starts from what a request carries with no token and no cohort, then applies a row's
// differences. The game is "gallowmarsh" because the project name "Gallowmarsh" is sent in lower
// case.
Headers Standard(Headers changes, std::vector<std::string> removed = {}) {
    Headers out = {{"X-QBN-game", "gallowmarsh"},
                   {"X-QBN-platform", "pc-steam"},
                   {"X-QBN-applicationVersion", "1.0.0.1"},
                   {"X-QBN-machineId", "Machine-17"},
                   {"X-QBN-machineUser", "76561"}};
    // Removal runs before the changes, so a name given in both lists ends up present with its new
    // value.
    for (const std::string& name : removed)
        out.erase(name);
    for (const auto& [name, value] : changes)
        out[name] = value;
    return out;
}

// Makes the shared headers get built from the current settings and throws the request away. Rows
// call it to show what a later change does to headers that already exist.
void BuildOne() {
    WebHeaderMap ignored;
    WebHeaders::AddStandardHeaders(ignored);
}

TEST_F(WebHeadersTest, WhatARequestCarries) {
    struct Case {
        const char* name;
        // Runs after the state has been emptied and the project name restored, and before the
        // request is built.
        std::function<void()> before;
        WebHeaderMap caller;
        Headers expected;
    };
    // The two headers that a token stands in for. Rows where the token was set before the first
    // build remove them from the expected set.
    const std::vector<std::string> machine = {"X-QBN-machineId", "X-QBN-machineUser"};
    const Case cases[] = {
        {"without a token, the machine's identity", [] {}, {}, Standard({})},
        {"a caller's platform and content type win",
         [] {},
         {{"X-QBN-platform", "pc-custom"}, {"Content-Type", "text/plain"}},
         Standard({{"X-QBN-platform", "pc-custom"}, {"Content-Type", "text/plain"}})},
        {"a caller's platform wins over one built before",
         [] { BuildOne(); },
         {{"X-QBN-platform", "pc-custom"}},
         Standard({{"X-QBN-platform", "pc-custom"}})},
        {"a token in place of the machine's identity",
         [] { WebHeaders::SetToken("tok-1"); },
         {},
         Standard({{"X-QBN-token", "tok-1"}}, machine)},
        {"an emptied token brings the machine's identity",
         [] {
             // The build in the middle matters: headers made with the token exist by the time it
             // is emptied, and the next request must still gain the machine's identity and lose
             // the token.
             WebHeaders::SetToken("tok-1");
             BuildOne();
             WebHeaders::SetToken("");
         },
         {},
         Standard({})},
        {"an identity built before the token stays with it",
         [] {
             // The reverse order of the row above. The identity headers are already built when the
             // token arrives, and they stay, so this row expects the token and both machine
             // headers together.
             BuildOne();
             WebHeaders::SetToken("tok-2");
         },
         {},
         Standard({{"X-QBN-token", "tok-2"}})},
        {"a caller's token wins", [] { WebHeaders::SetToken("tok-1"); }, {{"X-QBN-token", "mine"}},
         Standard({{"X-QBN-token", "mine"}}, machine)},
        {"a cohort", [] { WebHeaders::SetCustomerCohort("beta"); }, {},
         Standard({{"X-QBN-customercohort", "beta"}})},
        {"an emptied cohort",
         [] {
             // The cohort is built into the headers first, so emptying it has to take out a header
             // that is already there.
             WebHeaders::SetCustomerCohort("beta");
             BuildOne();
             WebHeaders::SetCustomerCohort("");
         },
         {},
         Standard({})},
        {"without a project name the game is empty",
         [] { GetPreferences()->RemoveKey(SettingKeys::kProjectName); },
         {},
         Standard({{"X-QBN-game", ""}})},
        {"a project name of another type counts as none",
         [] { GetPreferences()->SetKeyValue<int32_t>(SettingKeys::kProjectName, 7); },
         {},
         Standard({{"X-QBN-game", ""}})},
        {"a token with a line break is refused",
         [] {
             // A good token comes first to show that the refusal does not fall back on it: the
             // expected request has no token at all and carries the machine's identity.
             WebHeaders::SetToken("tok-1");
             WebHeaders::SetToken("tok\r\nX-QBN-platform: forged");
         },
         {},
         Standard({})},
        {"a cohort with a control character is refused",
         [] { WebHeaders::SetCustomerCohort(String("beta\0gamma", 10)); },
         {},
         Standard({})},
        {"a project name with a line break is sent empty",
         [] { GetPreferences()->SetKeyValue(SettingKeys::kProjectName, String("Gallow\nmarsh")); },
         {},
         Standard({{"X-QBN-game", ""}})},
        {"a tab is no line break",
         [] { WebHeaders::SetToken("tok\t1"); },
         {},
         Standard({{"X-QBN-token", "tok\t1"}}, machine)},
        {"the game's name is kept from the first request",
         [] {
             // The first build fixes the game as "gallowmarsh". The name "Other" set afterwards is
             // not picked up, as only Clear makes the preference be read again.
             BuildOne();
             GetPreferences()->SetKeyValue(SettingKeys::kProjectName, String("Other"));
         },
         {},
         Standard({})},
    };
    for (const Case& c : cases) {
        // Rows share the static header state, so the order is fixed: empty it, restore the project
        // name that some rows remove or overwrite, then run the row's own step.
        WebHeaders::Clear();
        Preferences().SetKeyValue(SettingKeys::kProjectName, String("Gallowmarsh"));
        c.before();
        EXPECT_EQ(Built(c.caller), c.expected) << c.name;
    }
}

// The request time is the time the standard headers were first built, the
// same in every request until they are emptied.
TEST_F(WebHeadersTest, RequestTimeIsKeptUntilCleared) {
    // A missing header yields "(none)" instead of a dereferenced end iterator, and that text then
    // fails the digits check below.
    const auto requestTime = [] {
        WebHeaderMap request;
        WebHeaders::AddStandardHeaders(request);
        const auto found = request.find(String(WebService::kHeaderRequestTime));
        return found == request.end() ? std::string("(none)") : found->second.ToStdString();
    };
    // The clock is read on both sides of the first build, so the header must lie between the two
    // readings, ends included.
    const long long before = std::time(nullptr);
    const std::string first = requestTime();
    const long long after = std::time(nullptr);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.find_first_not_of("0123456789"), std::string::npos) << first;
    EXPECT_GE(std::stoll(first), before);
    EXPECT_LE(std::stoll(first), after);

    // Changing the token or the cohort alters the shared headers but must not renew their time.
    WebHeaders::SetToken("tok");
    EXPECT_EQ(requestTime(), first);
    WebHeaders::SetCustomerCohort("beta");
    EXPECT_EQ(requestTime(), first);

    WebHeaders::Clear();
    EXPECT_FALSE(WebHeaders::HasToken());
    const long long later = std::stoll(requestTime());
    // Not strictly greater, since the second build may fall within the same second as the first.
    EXPECT_GE(later, std::stoll(first));
}

// The steps run on one state without a reset between them, so each row starts from what the row
// before left.
TEST_F(WebHeadersTest, HasTokenFollowsTheToken) {
    struct Step {
        const char* token;   // null: Clear
        bool bAccepted;
        bool bHas;
    };
    // Being accepted and having a token are separate answers. The empty string is accepted and
    // leaves none; "bad\ntok" is refused and also drops the "other" set just before it.
    const Step steps[] = {{"tok", true, true},     {"", true, false},      {"tok", true, true},
                          {"other", true, true},   {"bad\ntok", false, false}, {"tok", true, true},
                          {nullptr, true, false}};
    EXPECT_FALSE(WebHeaders::HasToken());
    for (const Step& step : steps) {
        const char* const name = step.token ? step.token : "cleared";
        if (step.token)
            EXPECT_EQ(WebHeaders::SetToken(step.token), step.bAccepted) << name;
        else
            WebHeaders::Clear();
        EXPECT_EQ(WebHeaders::HasToken(), step.bHas) << name;
    }
}

TEST_F(WebHeadersTest, ServiceAddresses) {
    struct Case {
        const char* name;
        const char* base;   // null: no such setting
        std::function<void(PropertySet&)> versions;
        // A plain integer, so that values outside the named kinds, such as 9 and -1, can be cast
        // and tried.
        int32_t kind;
        bool bBuilt;
        std::string expected;
    };
    const std::string b = kBase;
    const auto cloudsyncTwo = [](PropertySet& set) {
        set.SetKeyValue(Symbol(WebHeaders::kApiVersionsKey), Versions{{String("cloudsync"), 2}});
    };
    const auto none = [](PropertySet&) {};
    // An address is the base, the version, the service name and a closing slash. A service with no
    // entry in the version table gets version 1, which is why auth stays at 1 beside a cloudsync
    // entry of 2.
    const Case cases[] = {
        {"auth without versions", kBase, none, 0, true, b + "/1/auth/"},
        {"cloudsync at version 2", kBase, cloudsyncTwo, 3, true, b + "/2/cloudsync/"},
        {"auth beside a cloudsync version", kBase, cloudsyncTwo, 0, true, b + "/1/auth/"},
        {"synched file system at version 3", kBase,
         [](PropertySet& set) {
             set.SetKeyValue(Symbol(WebHeaders::kApiVersionsKey), Versions{{String("synchfs"), 3}});
         },
         4, true, b + "/3/synchfs/"},
        {"kind 9", kBase, none, 9, true, b + "/1/unknown/"},
        {"kind -1", kBase, cloudsyncTwo, -1, true, b + "/1/unknown/"},
        {"a version table of another type counts as none", kBase,
         [](PropertySet& set) { set.SetKeyValue(Symbol(WebHeaders::kApiVersionsKey), String("cloudsync=2")); }, 3,
         true, b + "/1/cloudsync/"},
        {"no base address set", nullptr, cloudsyncTwo, 3, false, ""},
        {"an empty base address", "", none, 0, false, ""},
    };
    for (const Case& c : cases) {
        PropertySet& preferences = Preferences();
        // Both settings are removed first, so a row that sets neither really runs without them
        // instead of with the previous row's values.
        preferences.RemoveKey(Symbol(WebHeaders::kBaseAddressKey));
        preferences.RemoveKey(Symbol(WebHeaders::kApiVersionsKey));
        if (c.base)
            preferences.SetKeyValue(Symbol(WebHeaders::kBaseAddressKey), String(c.base));
        c.versions(preferences);
        // The old text shows that the result replaces the string on success and empties it on
        // failure.
        String url("stale text");
        EXPECT_EQ(WebHeaders::BuildServiceURL(WebServiceKind(c.kind), url), c.bBuilt) << c.name;
        EXPECT_EQ(url.ToStdString(), c.expected) << c.name;
    }
}

// The standard headers go only to the service's own scheme, host and port.
TEST_F(WebHeadersTest, ServiceAddressIsTheBaseAddressOrigin) {
    struct Case {
        const char* base;   // null: no base address set
        const char* url;
        bool bService;
    };
    const Case cases[] = {
        {"https://svc.example.test", "https://svc.example.test/1/tool/x", true},
        {"https://svc.example.test", "HTTPS://SVC.Example.TEST?q=1", true},
        {"https://svc.example.test", "https://svc.example.test:443/a", true},
        {"https://svc.example.test:8443/api", "https://svc.example.test:8443/other", true},
        {"https://svc.example.test:8443", "https://svc.example.test:8444/", false},
        {"https://svc.example.test:8443", "https://svc.example.test/", false},
        {"https://svc.example.test", "http://svc.example.test/", false},
        {"https://svc.example.test", "https://svc.example.test.evil.test/", false},
        {"https://svc.example.test", "https://svc.example.test@evil.test/", false},
        {"https://svc.example.test", "https://evil.test/#svc.example.test", false},
        {"https://svc.example.test", "https://user@svc.example.test/", true},
        {"https://[::1]:9000/", "https://[::1]:9000/x", true},
        {"https://[::1]:9000/", "https://[::1]:9001/x", false},
        {"https://svc.example.test", "svc.example.test/1/tool", false},
        {"https://svc.example.test", "", false},
        {nullptr, "https://svc.example.test/", false},
        {"", "https://svc.example.test/", false},
    };
    for (const Case& c : cases) {
        PropertySet& preferences = Preferences();
        preferences.RemoveKey(Symbol(WebHeaders::kBaseAddressKey));
        if (c.base)
            preferences.SetKeyValue(Symbol(WebHeaders::kBaseAddressKey), String(c.base));
        // A missing setting and an empty one both count as no base address, and IsServiceAddress
        // then answers false.
        EXPECT_EQ(WebHeaders::HasBaseAddress(), c.base && *c.base) << c.url;
        EXPECT_EQ(WebHeaders::IsServiceAddress(String(c.url)), c.bService)
            << (c.base ? c.base : "(none)") << " " << c.url;
    }
}

TEST(WebHeaders, ServiceNames) {
    struct Case {
        int32_t kind;
        const char* name;
    };
    // Kinds 0 to 4 have names. 5 is the first value past them, and it gets "unknown" just as 9 and
    // -1 do.
    const Case cases[] = {{0, "auth"},     {1, "bulkresource"}, {2, "tool"},    {3, "cloudsync"},
                          {4, "synchfs"},  {5, "unknown"},      {9, "unknown"}, {-1, "unknown"}};
    for (const Case& c : cases)
        EXPECT_STREQ(WebHeaders::GetServiceName(WebServiceKind(c.kind)), c.name) << c.kind;
}

// Without preferences no base address is known either.
TEST(WebHeaders, NoPreferencesNoAddress) {
    // This test runs without the fixture, so it also relies on earlier tests having released their
    // preferences.
    ASSERT_EQ(GetPreferences(), nullptr);
    String url("stale text");
    EXPECT_FALSE(WebHeaders::BuildServiceURL(eWebService_Auth, url));
    EXPECT_TRUE(url.empty());
}

TEST(WebHeaders, ItemKeyOfAnAnswer) {
    struct Case {
        const char* name;
        WebHeaderMap headers;
        const char* key;
    };
    // Header names are matched exactly, so the lower-case spelling is not found, and a key that is
    // not found comes back as an empty string.
    const Case cases[] = {
        {"present", {{"X-QBN-itemKey", "k42"}, {"ETag", "\"a\""}}, "k42"},
        {"another case is another header", {{"x-qbn-itemkey", "k42"}}, ""},
        {"absent", {{"Content-Type", "application/json"}}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WebHeaders::GetItemKey(c.headers).ToStdString(), c.key) << c.name;
}

// Request builders on several threads share the headers while the token
// comes and goes; every read and change runs under the header lock.
TEST_F(WebHeadersTest, ThreadsShareTheHeaders) {
    std::vector<std::thread> threads;
    // Thread 0 switches the token, thread 1 the cohort, and threads 2 and 3 only build requests.
    for (int t = 0; t < 4; ++t) {
        // The index is captured by value, because the loop changes it while the threads are
        // already running.
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                if (t == 0)
                    WebHeaders::SetToken(i % 2 ? "tok" : "");
                else if (t == 1)
                    WebHeaders::SetCustomerCohort(i % 2 ? "beta" : "");
                // Each pass has its own request map, so the header state behind WebHeaders is the
                // only thing the threads share.
                WebHeaderMap request;
                WebHeaders::AddStandardHeaders(request);
                // The answer is not checked, since thread 0 may change the token at any moment.
                // The call is here to read it alongside the writers.
                const bool bHas = WebHeaders::HasToken();
                (void)bHas;
                // This header depends on neither token nor cohort, so it must be there whichever
                // change came last.
                EXPECT_EQ(request.count(String(WebService::kHeaderApplicationVersion)), 1u);
            }
        });
    }
    // Joining comes before the vector is destroyed, as destroying a joinable std::thread ends the
    // process, and before TearDown empties the headers.
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace
