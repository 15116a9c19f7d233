// The Http front end: requests without a transport, the count of requests
// in flight that shutdown waits for, its bounded wait, the default content
// headers and the ETag reader.

#include "HttpWebFixture.h"

#include "../support/ConsoleCapture.h"
#include "../support/HangGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

// The fixture supplies the web server, its log, the file location and the event helpers. The last
// two tests are plain TEST cases because they work on header maps alone.
class HttpFrontEnd : public HttpWeb::Fixture {};

enum class FrontEndTransfer { eFetch, eGet, ePut };

bool RunTransfer(FrontEndTransfer transfer, const String& base, const Ptr<ResourceConcreteLocation>& files,
                 HttpResponse& response) {
    switch (transfer) {
    case FrontEndTransfer::eFetch:
        return Http::FetchString(base + "/text", HttpMethod::eGet, nullptr, 10, nullptr, &response);
    case FrontEndTransfer::eGet:
        return Http::GetFile(base + "/abc", files, String("front.bin"), 0, nullptr, &response);
    case FrontEndTransfer::ePut:
        return Http::PutFile(base + "/upload", files, String("up.bin"), 5, nullptr, &response);
    }
    // Each enumerator returns inside the switch, so this only covers a value outside the enum.
    return false;
}

// Before Initialize, after Shutdown and while shutting down, every transfer
// answers false at once and touches neither the response nor the log.
TEST_F(HttpFrontEnd, WithoutATransportNothingIsSent) {
    WriteFile("up.bin", "12345");
    const String base(Web().Url("").c_str());
    enum State { eNeverStarted, eShutDown, eShuttingDown };
    const State states[] = {eNeverStarted, eShutDown, eShuttingDown};
    const FrontEndTransfer transfers[] = {FrontEndTransfer::eFetch, FrontEndTransfer::eGet, FrontEndTransfer::ePut};
    for (const State state : states) {
        // Each round starts from a shut down front end, whatever the fixture or the round before
        // left. For eNeverStarted this is the whole setup.
        Http::Shutdown();
        if (state == eShutDown) {
            Http::Initialize();
            Http::Shutdown();
        }
        if (state == eShuttingDown) {
            Http::Initialize();
            Http::BeginRequest();   // holds the shutdown open
            // The return value is the number of requests still open. The one held above makes it
            // 1, and a wait of 0 gives up at once, which leaves the front end in the middle of
            // shutting down.
            EXPECT_EQ(1u, Http::ShutdownWithin(0));
        }
        for (const FrontEndTransfer transfer : transfers) {
            SCOPED_TRACE(testing::Message() << "state " << state << ", transfer " << int(transfer));
            HttpResponse response;
            // Marker values: a transfer that wrote to the response, even just to clear it, would
            // replace them.
            response.mError = "untouched";
            response.mResponseCode = -7;
            EXPECT_FALSE(RunTransfer(transfer, base, mpFiles, response));
            EXPECT_EQ("untouched", response.mError);
            EXPECT_EQ(-7, response.mResponseCode);
        }
        if (state == eShuttingDown) {
            // The held request must end before the second shutdown can report 0. Otherwise its
            // count would carry over into whatever runs next.
            Http::EndRequest();
            EXPECT_EQ(0u, Http::ShutdownWithin(0));
        }
    }
    // Checked once after all nine transfers, three in each of three states.
    EXPECT_TRUE(Web().ReadLog().empty());
    EXPECT_TRUE(EventValues().empty());
    EXPECT_FALSE(FileExists("front.bin"));
    Http::Initialize();
}

// A transfer counts in flight while it runs, file transfers too, so
// shutdown waits for it and the transfer finishes on a live transport.
TEST_F(HttpFrontEnd, ShutdownWaitsForATransferInFlight) {
    WriteFile("up.bin", "12345");
    struct Seen {
        std::atomic<uint32_t> mMostInFlight{0};
    };
    // Captures nothing, so its state travels through the user pointer. It keeps the highest count
    // seen, and its false return lets the transfer run on to the success asserted below.
    const auto progress = [](void* user, int64_t, int64_t) {
        auto* seen = static_cast<Seen*>(user);
        seen->mMostInFlight = std::max(seen->mMostInFlight.load(), Http::GetInFlightCount());
        return false;
    };
    Seen downloadSeen;
    HttpResponse downloaded;
    ASSERT_TRUE(Http::GetFile(Url("/abc"), mpFiles, String("front.bin"), 0, nullptr, &downloaded, progress,
                              &downloadSeen));
    // Exactly 1: a 0 would mean that the callback never ran or the transfer was not counted, a 2
    // that it was counted twice.
    EXPECT_EQ(1u, downloadSeen.mMostInFlight.load());
    Seen uploadSeen;
    HttpResponse uploaded;
    ASSERT_TRUE(Http::PutFile(Url("/upload"), mpFiles, String("up.bin"), 5, nullptr, &uploaded, progress,
                              &uploadSeen));
    EXPECT_EQ(1u, uploadSeen.mMostInFlight.load());
    EXPECT_EQ(0u, Http::GetInFlightCount());

    // A slow fetch on another thread: shutdown waits until it is done.
    Web().ClearLog();
    HttpResponse slow;
    bool slowOk = false;
    std::thread worker([&] { slowOk = Http::FetchString(Url("/slow"), HttpMethod::eGet, nullptr, 30, nullptr, &slow); });
    const auto deadline = HangGuardDeadline();
    // A log entry shows that the request has reached the server. Shutting down earlier could
    // refuse the fetch instead of waiting for it. The log was cleared first so that the earlier
    // transfers cannot end this loop, and the deadline ends it if the request never arrives.
    while (Web().ReadLog().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(1u, Http::GetInFlightCount());
    EXPECT_EQ(0u, Http::ShutdownWithin(uint32_t(HangGuard().count())));
    EXPECT_FALSE(Http::IsInitialized());
    // Join before reading slowOk and slow: the worker writes both without a lock, and the request
    // can stop counting before the lambda has stored its result.
    worker.join();
    EXPECT_TRUE(slowOk);
    EXPECT_EQ("late", slow.mResult);
}

// The wait is bounded: a request that does not end is reported, and the
// transport stays (refusing new requests) until it is idle.
TEST_F(HttpFrontEnd, ShutdownGivesUpAfterItsWaitAndSaysWhatItLeaves) {
    struct Case {
        uint32_t mOpen;
        uint32_t mWaitMs;
    };
    // The first row gives up without waiting. The second waits up to 200 ms and must report both
    // open requests.
    const Case cases[] = {{1, 0}, {2, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mOpen);
        Http::Initialize();
        for (uint32_t i = 0; i < c.mOpen; ++i)
            Http::BeginRequest();
        {
            // The capture spans this one shutdown, so the single line must come from it. The
            // ASSERT on the size guards the index into Lines() below.
            ConsoleCapture console;
            EXPECT_EQ(c.mOpen, Http::ShutdownWithin(c.mWaitMs));
            ASSERT_EQ(1u, console.Lines().size());
            EXPECT_NE(std::string::npos,
                      console.Lines()[0].mText.find(std::to_string(c.mOpen) + " request(s) still in flight"));
        }
        EXPECT_FALSE(Http::IsInitialized());
        HttpResponse response;
        // A refused fetch must also leave the count alone. The EndRequest calls below match only
        // the BeginRequest calls above, and the shutdown after them expects exactly 0.
        EXPECT_FALSE(Http::FetchString(Url("/text"), HttpMethod::eGet, nullptr, 10, nullptr, &response));
        for (uint32_t i = 0; i < c.mOpen; ++i)
            Http::EndRequest();
        EXPECT_EQ(0u, Http::ShutdownWithin(0));
    }
    // Initialize takes a kept transport up again.
    Http::Initialize();
    Http::BeginRequest();
    EXPECT_EQ(1u, Http::ShutdownWithin(0));
    Http::Initialize();
    EXPECT_TRUE(Http::IsInitialized());
    // This request began before the shutdown that gave up and ends after the second Initialize, so
    // the count has to survive both. The fetch below then shows that the transport really works
    // again.
    Http::EndRequest();
    HttpResponse response;
    EXPECT_TRUE(Http::FetchString(Url("/text"), HttpMethod::eGet, nullptr, 10, nullptr, &response));
}

TEST(HttpDefaultContentHeaders, FillOnlyWhatIsMissing) {
    struct Case {
        HttpHeaderMap mGiven;
        HttpHeaderMap mExpected;
    };
    const String type("Content-Type"), accept("Accept"), json("application/json");
    // Each default is decided on its own: a map holding only Accept keeps its value and gains
    // Content-Type, and the reverse.
    const Case cases[] = {
        {{}, {{type, json}, {accept, json}}},
        {{{type, String("text/plain")}}, {{type, String("text/plain")}, {accept, json}}},
        {{{accept, String("*/*")}}, {{type, json}, {accept, String("*/*")}}},
        // Exact names: another spelling is another header.
        {{{String("content-type"), String("x")}},
         {{String("content-type"), String("x")}, {type, json}, {accept, json}}},
    };
    for (const Case& c : cases) {
        // The call edits the map in place, so it gets a copy of the const row.
        HttpHeaderMap headers = c.mGiven;
        Http::SetDefaultContentHeaders(headers);
        EXPECT_EQ(c.mExpected, headers);
    }
}

TEST(HttpETag, OnlyAQuotedStrongTagCounts) {
    // Surrounding blanks are dropped, then the value must open and close with a quote, and the
    // text between is the tag. A lone quote cannot serve as both ends. An empty result stands for
    // an empty tag as well as for no usable one.
    const std::pair<const char*, const char*> cases[] = {
        {"\"abc\"", "abc"},
        {"   \"abc\"", "abc"},
        {"\t\"abc\" \r\n", "abc"},
        {"\"\"", ""},
        {"\"", ""},
        {"abc", ""},
        {"W/\"abc\"", ""},
        {"\"abc", ""},
        {"", ""},
    };
    for (const auto& [value, expected] : cases) {
        HttpResponse response;
        response.mHeaders[String("ETag")] = String(value);
        EXPECT_EQ(expected, Http::GetETag(response)) << value;
    }
    // The header name is matched exactly, so "Etag" is not found, and a response without the
    // header gives an empty string too.
    HttpResponse otherCase;
    otherCase.mHeaders[String("Etag")] = String("\"abc\"");
    EXPECT_EQ("", Http::GetETag(otherCase));
    EXPECT_EQ("", Http::GetETag(HttpResponse()));
}

} // namespace
