// Requests on their own and in the background: the answer's documents, the
// completion on the worker, the in-flight count that shutdown waits for,
// and requests the front end refuses. On the web stand-in.

#include "HttpWebFixture.h"

#include "GameEngine/core/ThreadPool.h"
#include "GameEngine/net/HttpRequest.h"
#include "GameEngine/net/WebServiceInterface.h"

#include "../support/HangGuard.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// What a completion saw of its request, on the worker.
struct Seen {
    std::atomic<bool> mbDone{false};
    std::string mResult;
    std::string mError;
    int32_t mCode = -1;
    std::string mItemKey;
};

void Record(HttpRequest* request, void* userData) {
    Seen* const seen = static_cast<Seen*>(userData);
    const HttpResponse& response = request->GetResponse();
    seen->mResult = response.mResult.ToStdString();
    seen->mError = response.mError.ToStdString();
    seen->mCode = response.mResponseCode;
    const auto key = response.mHeaders.find(String(WebService::kHeaderItemKey));
    seen->mItemKey = key != response.mHeaders.end() ? key->second.ToStdString() : std::string();
    seen->mbDone.store(true);
}

bool WaitFor(const std::atomic<bool>& flag) {
    const auto deadline = HangGuardDeadline();
    while (!flag.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return flag.load();
}

bool WaitForIdle() {
    const auto deadline = HangGuardDeadline();
    while (Http::GetInFlightCount() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return Http::GetInFlightCount() == 0;
}

class HttpRequestTest : public HttpWeb::Fixture {
protected:
    static void SetUpTestSuite() {
        HttpWeb::Fixture::SetUpTestSuite();
        ThreadPool::InitializeHttpPool();
    }
    static void TearDownTestSuite() {
        ThreadPool::ShutdownPools();
        HttpWeb::Fixture::TearDownTestSuite();
    }

    // Starts a background request with the recording completion and waits
    // until its job has ended.
    void RunRecorded(const std::string& path, Seen& seen) {
        HttpRequest::Start(new HttpRequest(Url(path), String(), &Record, &seen, HttpMethod::eGet, String(), 10,
                                           nullptr));
        ASSERT_TRUE(WaitFor(seen.mbDone)) << path;
        ASSERT_TRUE(WaitForIdle()) << path;
    }
};

// The completion sees the whole answer, before any document is taken out.
TEST_F(HttpRequestTest, CompletionSeesTheWholeAnswer) {
    struct Case {
        const char* path;
        int32_t code;
        std::string result;
        std::string error;
        const char* itemKey;
    };
    const Case cases[] = {
        {"/text", 200, "hello", "", ""},
        {"/missing", 404, "", "Http Status: 404; g", ""},
        {"/docs", 200, R"({"K7_zeta":{"n":2},"K7_alpha":{"n":1},"K7_manifest":)", "", "K7_"},
    };
    for (const Case& c : cases) {
        Seen seen;
        RunRecorded(c.path, seen);
        EXPECT_EQ(seen.mCode, c.code) << c.path;
        EXPECT_EQ(seen.mResult.substr(0, c.result.size()), c.result) << c.path;
        EXPECT_EQ(seen.mError, c.error) << c.path;
        EXPECT_EQ(seen.mItemKey, c.itemKey) << c.path;
    }
}

// A request with nothing to tell anyone still goes out, is logged, counts
// while it runs and is freed (the leak check at exit sees it).
TEST_F(HttpRequestTest, BareRequestRunsCountsAndIsFreed) {
    HttpRequest* const request =
        new HttpRequest(Url("/abc"), String(), nullptr, nullptr, HttpMethod::eGet, String(), 10, nullptr);
    EXPECT_EQ(Http::GetInFlightCount(), 1u);
    HttpRequest::Start(request);
    ASSERT_TRUE(WaitForIdle());
    const std::vector<WebFakeRequest> log = Web().ReadLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].mPath, "/abc");
    bool bLogged = false;
    for (const EventLogValue& value : EventValues())
        bLogged = bLogged || value.mKey == Symbol("Http URL");
    EXPECT_TRUE(bLogged) << "the transfer writes its event";
}

// Shutdown begun while a slow request runs returns only after its job ended.
TEST_F(HttpRequestTest, ShutdownWaitsForARunningRequest) {
    Seen seen;
    HttpRequest::Start(new HttpRequest(Url("/slow"), String(), &Record, &seen, HttpMethod::eGet, String(), 30,
                                       nullptr));
    // On the wire: the stand-in has read it and waits before it answers.
    const auto deadline = HangGuardDeadline();
    while (Web().ReadLog().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(Web().ReadLog().size(), 1u);
    Http::Shutdown();
    EXPECT_TRUE(seen.mbDone.load()) << "the job ended before the transport went";
    EXPECT_EQ(seen.mResult, "late");
    EXPECT_EQ(Http::GetInFlightCount(), 0u);
    EXPECT_FALSE(Http::IsInitialized());
}

// Without a transport the request fails with empty texts and is still freed.
TEST_F(HttpRequestTest, RefusedRequestEndsWithEmptyTexts) {
    Http::Shutdown();
    Seen seen;
    RunRecorded("/text", seen);
    EXPECT_EQ(seen.mCode, 0);
    EXPECT_EQ(seen.mResult, "");
    EXPECT_EQ(seen.mError, "");
    EXPECT_TRUE(Web().ReadLog().empty());
}

// The basic form copies the headers only for a non-empty address.
TEST(HttpRequest, HeadersCopiedOnlyWithAnAddress) {
    HttpHeaderMap headers;
    headers[String("X-One")] = String("1");
    struct Case {
        const char* url;
        const HttpHeaderMap* headers;
        size_t kept;
    };
    const Case cases[] = {{"https://a.test/", &headers, 1}, {"", &headers, 0}, {"https://a.test/", nullptr, 0}};
    for (const Case& c : cases) {
        const HttpRequest request(String(c.url), HttpMethod::ePost, String("b"), 7, c.headers);
        EXPECT_EQ(request.GetRequestHeaders().size(), c.kept) << c.url;
        EXPECT_EQ(request.GetTimeoutSeconds(), 7);
        EXPECT_EQ(request.GetResponse().mResponseCode, 0);
    }
    EXPECT_EQ(Http::GetInFlightCount(), 0u) << "the basic form is not counted";
}

// An answer's documents: each row a response as it arrived, what a script is
// then given and the error text left on the response. The documents are read
// in memory: a download's "IN_b" waiting in "<Temp>/" stays as it was.
TEST_F(HttpRequestTest, ServiceDocumentOfAnAnswer) {
    const Ptr<ResourceConcreteLocation> temp = HttpWeb::MountDocumentTemp();
    ASSERT_TRUE(temp);
    const std::string download = HttpWeb::DocumentTempPath() + "/IN_b";
    std::ofstream(download, std::ios::binary) << "kept";
    const std::string manifest = R"("K_manifest":{"doclist":[{"key":"b","status":"success"}]})";
    struct Case {
        const char* name;
        const char* itemKey;   // null: no header
        std::string body;
        std::string result;
        const char* error;
    };
    const Case cases[] = {
        {"no item key: untouched", nullptr, R"({"K_b":1})", R"({"K_b":1})", ""},
        {"first document by name", "K_", R"({"K_b":[2],"K_a":"one",)" + manifest + "}", R"("one")", ""},
        {"one document", "K_", R"({"K_b":{"x":[1,2]},)" + manifest + "}", R"({"x":[1,2]})", ""},
        {"a failed status still gives the document", "K_",
         R"({"K_b":3,"K_manifest":{"doclist":[{"key":"b","status":"denied"}]}})", "3", ""},
        {"a manifest of another shape", "K_", R"({"K_b":3,"K_manifest":{"other":1}})", "3", ""},
        {"a later copy of a name wins", "K_", R"({"K_b":1,"K_b":22,)" + manifest + "}", "22", ""},
        {"manifest only", "K_", "{" + manifest + "}", "{" + manifest + "}", "Parse Error"},
        {"no manifest", "K_", R"({"K_b":1})", R"({"K_b":1})", "Missing Manifest"},
        {"not an object", "K_", "plain", "plain", "Missing Body"},
        {"empty body", "K_", "", "", "Missing Body"},
        {"empty item key", "", R"({"K_b":1})", R"({"K_b":1})", ""},
        {"empty document", "K_", R"({"K_b":,)" + manifest + "}", R"({"K_b":,)" + manifest + "}", "Parse Error"},
        {"name without its quote", "K_", R"({"K_b)", R"({"K_b)", "Parse Error"},
        {"empty name", "K_", R"({"K_":1})", R"({"K_":1})", "Parse Error"},
        {"cut after the colon", "K_", R"({"K_b":)", R"({"K_b":)", "Parse Error"},
        {"key at the very start", "K_", R"({"K_b":1,"K_)", R"({"K_b":1,"K_)", "Parse Error"},
        {"doclist element cut short", "K_", R"({"K_b":1,"K_manifest":{"doclist":[{"key":"b"}]}})",
         R"({"K_b":1,"K_manifest":{"doclist":[{"key":"b"}]}})", "Parse Error"},
        {"empty doclist: no status, the document", "K_", R"({"K_b":1,"K_manifest":{"doclist":[]}})", "1", ""},
        {"a failed parse after a stored document", "K_", R"({"K_b":1,"K_c":2,"K_)",
         R"({"K_b":1,"K_c":2,"K_)", "Parse Error"},
        {"a first name that cannot be a file: the body as it came", "K_", R"({"K_../b":1,"K_c":2,)" + manifest + "}",
         R"({"K_../b":1,"K_c":2,)" + manifest + "}", ""},
    };
    for (const Case& c : cases) {
        HttpRequest request(String("https://a.test/"), HttpMethod::eGet, String(), 1, nullptr);
        HttpResponse& response = request.GetResponse();
        response.mResult = String(c.body.c_str());
        if (c.itemKey)
            response.mHeaders[String(WebService::kHeaderItemKey)] = String(c.itemKey);
        request.ReadServiceDocument();
        EXPECT_EQ(response.mResult.ToStdString(), c.result) << c.name;
        EXPECT_EQ(response.mError.ToStdString(), c.error) << c.name;
        EXPECT_EQ(HttpWeb::DocumentTempFiles(), std::vector<std::string>{"IN_b"}) << c.name;
    }
    std::ifstream in(download, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
    in.close();
    std::filesystem::remove(download);
}

} // namespace
