// Redirects against three web stand-ins, each its own origin: a sender whose
// answers send the request on, the suite's server (another port: another
// origin) and a plain-http server. What each server was sent shows whether
// the game's and the service's headers, and a body, stayed with the origin
// they were meant for.

#include "HttpWebFixture.h"

#include "GameEngine/net/WebHeaders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs one table of transfers against a server that mostly answers with redirects, then reads the
// request logs of all three servers to see where each request and its headers and body went. The
// suite starts the servers once, and each row clears their logs, so a row's counts are its own. A
// request that stays on the sender must carry the game's header and the token. One that lands on
// another server must carry neither, and a transfer that would take a body or an https request to
// the wrong place must end with the refusal error.
class HttpRedirect : public HttpWeb::Fixture {
protected:
    static void SetUpTestSuite() {
        // The base fixture's failed assertion returns only from its own function, so this wrapper
        // also ends the set-up here. The suite's server must be up first, because the sender's
        // routes below contain its address.
        ASSERT_NO_FATAL_FAILURE(Fixture::SetUpTestSuite());
        std::string error;
        ASSERT_TRUE(Plain().Start(Folder().Path(), "plain", R"({"routes": {"/landing": {"body": "plain"}}})",
                                  WebFake::Identity::ePlain, error))
            << error;
        // Builds one route's answer as JSON: to("302", "/here") gives {"status": 302, "headers":
        // [["Location", "/here"]]}. The status is written as a bare number, the location as a
        // quoted string without escaping.
        const auto to = [](const std::string& status, const std::string& location) {
            return "{\"status\": " + status + ", \"headers\": [[\"Location\", \"" + location + "\"]]}";
        };
        const std::string routes = "{\"routes\": {"
                                   "\"/same\": " + to("302", "/here") + ", "
                                   "\"/here\": {\"body\": \"here\"}, "
                                   "\"/away\": " + to("302", Web().Url("/text")) + ", "
                                   "\"/away-303\": " + to("303", Web().Url("/text")) + ", "
                                   "\"/away-307\": " + to("307", Web().Url("/text")) + ", "
                                   "\"/away-file\": " + to("302", Web().Url("/abc")) + ", "
                                   "\"/down\": " + to("302", Plain().Url("/landing")) + ", "
                                   "\"/loop\": " + to("302", "/loop") + ", "
                                   "\"/again\": " + to("307", "/stored") + ", "
                                   "\"/stored\": {\"status\": 201, \"body\": \"stored\"}"
                                   "}}";
        // The sender starts last, since its routes hold the addresses of both other servers, which
        // must be running by then.
        ASSERT_TRUE(Sender().Start(Folder().Path(), "sender", routes, WebFake::Identity::eTrusted, error)) << error;
    }
    static void TearDownTestSuite() {
        Sender().Stop();
        Plain().Stop();
        Fixture::TearDownTestSuite();
    }

    void SetUp() override {
        Fixture::SetUp();
        Sender().ClearLog();
        Plain().ClearLog();
        WebHeaders::Clear();
        // The token is set after the clear, which would otherwise drop it. The test expects this
        // text back as x-qbn-token on each request the sender receives.
        ASSERT_TRUE(WebHeaders::SetToken(String("token-9c1e")));
    }
    void TearDown() override {
        WebHeaders::Clear();
        Fixture::TearDown();
    }

    // A function-local static keeps one server for the whole suite, so the static set-up and each
    // test reach the same object.
    static WebFake& Sender() {
        static WebFake web;
        return web;
    }
    static WebFake& Plain() {
        static WebFake web;
        return web;
    }
};

enum class Transfer { eFetch, eGetFile, ePutFile };
// Where the request ended up beyond the sender. eNowhere covers both a redirect followed within
// the sender and one that was refused.
enum class Landing { eNowhere, eOtherOrigin, ePlainHttp };

struct RedirectCase {
    const char* mName;
    Transfer mTransfer;
    HttpMethod mMethod;       // of a fetch
    const char* mBody;        // of a fetch; null: none
    const char* mPath;        // on the sender
    bool mOk;
    const char* mError;
    const char* mResult;      // a fetch's text, a download's file; null: not checked
    size_t mSenderRequests;   // each carries the headers
    Landing mLanding;         // the server sent one request, without the headers
    const char* mLandedMethod;
    uint64_t mLandedBodyLength;
    int64_t mLastSenderBodyLength;   // -1: not checked
};

// Body lengths are in bytes: {"pin":1} is 9 and put-body is 8. The loop row expects the first
// request plus one for each redirect followed, hence kMaxRedirects + 1, and then libcurl's code 47
// for too many redirects. In the last row the sender gets two requests, /again and /stored, and
// the length 5 is checked on the second, which shows that the file was sent again from its start.
const RedirectCase kRedirectCases[] = {
    {"within the origin the headers go on", Transfer::eFetch, HttpMethod::eGet, nullptr, "/same", true, "", "here",
     2, Landing::eNowhere, "", 0, 0},
    {"another origin gets none of them", Transfer::eFetch, HttpMethod::eGet, nullptr, "/away", true, "", "hello", 1,
     Landing::eOtherOrigin, "GET", 0, -1},
    {"a POST sent on by 302 arrives as a GET without its body", Transfer::eFetch, HttpMethod::ePost, "{\"pin\":1}",
     "/away", true, "", "hello", 1, Landing::eOtherOrigin, "GET", 0, 9},
    {"303 turns a PUT into a GET", Transfer::eFetch, HttpMethod::ePut, "put-body", "/away-303", true, "", "hello", 1,
     Landing::eOtherOrigin, "GET", 0, 8},
    {"307 would carry the body to another origin", Transfer::eFetch, HttpMethod::ePost, "{\"pin\":1}", "/away-307",
     false, HttpCurl::kRedirectRefusedError, "", 1, Landing::eNowhere, "", 0, 9},
    {"https never goes down to http", Transfer::eFetch, HttpMethod::eGet, nullptr, "/down", false,
     HttpCurl::kRedirectRefusedError, "", 1, Landing::eNowhere, "", 0, -1},
    {"a loop ends at the bound", Transfer::eFetch, HttpMethod::eGet, nullptr, "/loop", false,
     "FetchString Curl Error Code: 47", "", size_t(HttpCurl::kMaxRedirects) + 1, Landing::eNowhere, "", 0, -1},
    {"a download from another origin", Transfer::eGetFile, HttpMethod::eGet, nullptr, "/away-file", true, "", "abc",
     1, Landing::eOtherOrigin, "GET", 0, -1},
    {"an upload sent on to another origin", Transfer::ePutFile, HttpMethod::ePut, nullptr, "/away", false,
     HttpCurl::kRedirectRefusedError, nullptr, 1, Landing::eNowhere, "", 0, 5},
    {"an upload sent on within the origin goes again whole", Transfer::ePutFile, HttpMethod::ePut, nullptr,
     "/again", true, "", nullptr, 2, Landing::eNowhere, "", 0, 5},
};

// Matches any x-qbn- name, not just the token, so another service header that leaked would be
// caught too. The comparison is case-sensitive and relies on the log holding lower-case names.
bool HasHeaderOfTheRequest(const WebFakeRequest& request) {
    for (const auto& [name, value] : request.mHeaders) {
        if (name.starts_with("x-qbn-") || name == "x-game-note")
            return true;
    }
    return false;
}

TEST_F(HttpRedirect, HeadersAndBodiesStayWithTheirOrigin) {
    // Five bytes, matching the size passed to PutFile and the body length expected in the upload
    // rows.
    WriteFile("up.bin", "12345");
    for (const RedirectCase& c : kRedirectCases) {
        SCOPED_TRACE(c.mName);
        // The fixture's set-up runs once for the whole table, so without these clears a row would
        // also count the requests of earlier rows.
        Web().ClearLog();
        Sender().ClearLog();
        Plain().ClearLog();
        HttpHeaderMap headers{{String("X-Game-Note"), String("from the game")}};
        WebHeaders::AddStandardHeaders(headers);
        const String url(Sender().Url(c.mPath).c_str());
        // Declared outside the switch so that the pointer given to FetchString stays valid during
        // the call. A row without a body passes null, not the address of this empty text.
        const String body(c.mBody ? c.mBody : "");
        HttpResponse response;
        bool ok = false;
        switch (c.mTransfer) {
        case Transfer::eFetch:
            ok = Http::FetchString(url, c.mMethod, c.mBody ? &body : nullptr, 30, &headers, &response);
            break;
        case Transfer::eGetFile:
            ok = Http::GetFile(url, mpFiles, String("down.bin"), 0, &headers, &response);
            break;
        case Transfer::ePutFile:
            ok = Http::PutFile(url, mpFiles, String("up.bin"), 5, &headers, &response);
            break;
        }
        EXPECT_EQ(c.mOk, ok);
        EXPECT_EQ(c.mError, response.mError);
        if (c.mResult && c.mTransfer == Transfer::eFetch)
            EXPECT_EQ(c.mResult, response.mResult);
        if (c.mResult && c.mTransfer == Transfer::eGetFile)
            EXPECT_EQ(c.mResult, ReadFile("down.bin"));

        const std::vector<WebFakeRequest> sent = Sender().ReadLog();
        EXPECT_EQ(c.mSenderRequests, sent.size());
        for (const WebFakeRequest& request : sent) {
            // The count comes first because at() throws on a missing name; a missing header
            // compares as empty text and fails the row instead.
            EXPECT_EQ("from the game", request.mHeaders.count("x-game-note") ? request.mHeaders.at("x-game-note") : "");
            EXPECT_EQ("token-9c1e", request.mHeaders.count("x-qbn-token") ? request.mHeaders.at("x-qbn-token") : "");
        }
        // The -1 must be filtered out before the cast to unsigned. The check for an empty log
        // protects back(), since a failed count above does not stop the test.
        if (c.mLastSenderBodyLength >= 0 && !sent.empty())
            EXPECT_EQ(uint64_t(c.mLastSenderBodyLength), sent.back().mBodyLength);

        const std::vector<WebFakeRequest> other = Web().ReadLog();
        const std::vector<WebFakeRequest> plain = Plain().ReadLog();
        EXPECT_EQ(c.mLanding == Landing::eOtherOrigin ? 1u : 0u, other.size());
        EXPECT_EQ(c.mLanding == Landing::ePlainHttp ? 1u : 0u, plain.size());
        // When nothing landed both logs are empty and this loop checks nothing, which is why such
        // rows can leave the landed method blank.
        for (const std::vector<WebFakeRequest>* landed : {&other, &plain}) {
            for (const WebFakeRequest& request : *landed) {
                EXPECT_FALSE(HasHeaderOfTheRequest(request)) << request.mPath;
                EXPECT_EQ(c.mLandedMethod, request.mMethod);
                EXPECT_EQ(c.mLandedBodyLength, request.mBodyLength);
            }
        }
    }
}

} // namespace
