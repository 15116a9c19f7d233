// The HTTP transport against the web stand-in: what each transfer sends,
// what it makes of the answers, the files it writes and reads, its events,
// and TLS that fails closed.

#include "HttpWebFixture.h"

#include "GameEngine/net/HttpDigestPipe.h"
#include "GameEngine/net/HttpHeaderCollector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using HttpWeb::Pattern;

class HttpTransport : public HttpWeb::Fixture {};

// A fetch takes the caller's time-out as its total limit and half of it, rounded down but at least
// 1, as its connect limit: 30 gives 15, 3 gives 1, and 1 gives 0, which is raised to 1. A file
// transfer has no total limit; it gets fixed connect and low-speed limits instead.
TEST(HttpTransportLimits, EachTransferSetsItsTimeLimits) {
    struct Case {
        HttpCurl::Transfer mTransfer;
        int32_t mTimeout;
        HttpCurl::TimeLimits mExpected;
    };
    using T = HttpCurl::Transfer;
    // The four expected numbers stand in the order total time-out, connect time-out, low-speed
    // bytes, low-speed seconds. A negative time-out counts as 0, so -4 yields no limits rather
    // than a negative one.
    const Case cases[] = {
        {T::eFetchString, 0, {0, 0, 0, 0}},    // no limits at all
        {T::eFetchString, 1, {1, 1, 0, 0}},    // half of 1 is 0: at least 1
        {T::eFetchString, 3, {3, 1, 0, 0}},
        {T::eFetchString, 30, {30, 15, 0, 0}},
        {T::eFetchString, -4, {0, 0, 0, 0}},
        {T::eGetFile, 30, {0, 5, 5, 10}},      // the caller's time-out plays no part
        {T::ePutFile, 0, {0, 5, 5, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mTransfer) << " with " << c.mTimeout << " s");
        const HttpCurl::TimeLimits limits = HttpCurl::GetTimeLimits(c.mTransfer, c.mTimeout);
        EXPECT_EQ(c.mExpected.mTimeout, limits.mTimeout);
        EXPECT_EQ(c.mExpected.mConnectTimeout, limits.mConnectTimeout);
        EXPECT_EQ(c.mExpected.mLowSpeedBytes, limits.mLowSpeedBytes);
        EXPECT_EQ(c.mExpected.mLowSpeedSeconds, limits.mLowSpeedSeconds);
    }
}

// The limits take effect: an answer later than the time-out fails the
// fetch with libcurl's time-out, one within it arrives.
TEST_F(HttpTransport, TheTimeOutEndsAFetchThatWaitsTooLong) {
    struct Case {
        int32_t mTimeout;
        bool mOk;
        const char* mError;
    };
    // Both rows ask for the same page, so its delay has to lie between 1 and 3 seconds: long
    // enough to break the first limit, short enough to keep the second. 28 is libcurl's code for
    // an operation that timed out.
    const Case cases[] = {
        {1, false, "FetchString Curl Error Code: 28"},
        {3, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mTimeout);
        HttpResponse response;
        EXPECT_EQ(c.mOk, Http::FetchString(Url("/slow"), HttpMethod::eGet, nullptr, c.mTimeout, nullptr, &response));
        EXPECT_EQ(c.mError, response.mError);
        EXPECT_EQ(c.mOk ? "late" : "", response.mResult);
    }
}

// The method travels as a plain number and is cast to HttpMethod at the call, which lets the table
// try values the enum does not name. What was sent is read from the server's log and what was
// recorded from the event, because the two differ for such values.
TEST_F(HttpTransport, FetchStringSendsTheMethodAndReadsTheAnswer) {
    struct Case {
        const char* mPath;
        int32_t mMethod;
        const char* mBody;   // null: none
        bool mOk;
        const char* mResult;
        const char* mError;
        int32_t mCode;
        const char* mSentMethod;
        uint64_t mSentBodyLength;
        const char* mLoggedMethod;
    };
    // A 204 is a success status, yet the fetch fails because the result is empty; the code 204
    // still reaches the caller. For the 404 the answer's text "gone" moves into the error and the
    // result stays empty. Methods 1, 2 and 3 go out as GET, POST and PUT.
    const Case cases[] = {
        {"/text", 1, nullptr, true, "hello", "", 200, "GET", 0, "GET"},
        {"/empty204", 1, nullptr, false, "", "FetchString Empty Result", 204, "GET", 0, "GET"},
        {"/gone", 1, nullptr, false, "", "Http Status: 404; gone", 404, "GET", 0, "GET"},
        // Outside 0..3 and 0 itself: sent as GET, logged as NONE.
        {"/text", 7, nullptr, true, "hello", "", 200, "GET", 0, "NONE"},
        {"/text", 0, nullptr, true, "hello", "", 200, "GET", 0, "NONE"},
        {"/text", -1, nullptr, true, "hello", "", 200, "GET", 0, "NONE"},
        // A POST without a body is still a POST, with nothing in it.
        {"/text", 2, nullptr, true, "hello", "", 200, "POST", 0, "POST"},
        {"/text", 2, "", true, "hello", "", 200, "POST", 0, "POST"},
        {"/text", 2, "{\"a\":1}", true, "hello", "", 200, "POST", 7, "POST"},
        // The method is set after the body: a GET sends none.
        {"/text", 1, "ignored", true, "hello", "", 200, "GET", 0, "GET"},
        {"/text", 3, "put-body", true, "hello", "", 200, "PUT", 8, "PUT"},
        // Redirects are followed.
        {"/redirect", 1, nullptr, true, "hello", "", 200, "GET", 0, "GET"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mPath << " method " << c.mMethod << " body " << (c.mBody ? c.mBody : "-"));
        // Both logs are emptied for each case, so that the first request and the "Http Method"
        // value found below belong to this transfer and not to an earlier one.
        Web().ClearLog();
        EventLogSet::Get()->Clear();
        const String body(c.mBody ? c.mBody : "");
        HttpResponse response;
        // A null body pointer and a pointer to an empty string are different inputs, so the case's
        // null is passed on as null instead of as the empty `body`.
        EXPECT_EQ(c.mOk, Http::FetchString(Url(c.mPath), HttpMethod(c.mMethod), c.mBody ? &body : nullptr, 10,
                                           nullptr, &response));
        EXPECT_EQ(c.mResult, response.mResult);
        EXPECT_EQ(c.mError, response.mError);
        EXPECT_EQ(c.mCode, response.mResponseCode);

        const std::vector<WebFakeRequest> requests = Web().ReadLog();
        // No exact count is asked for, since the redirect case makes more than one request. The
        // first one is the request the caller asked for, and `front()` needs the list not to be
        // empty.
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(c.mSentMethod, requests.front().mMethod);
        EXPECT_EQ(c.mSentBodyLength, requests.front().mBodyLength);
        // The std::string makes this a comparison of text; two char pointers would be compared by
        // address. A POST has to state its length even when that is 0, and `at` throws if the
        // header is absent, which fails the test.
        if (std::string(c.mSentMethod) == "POST")
            EXPECT_EQ(std::to_string(c.mSentBodyLength), requests.front().mHeaders.at("content-length"));

        const std::vector<EventLogValue> values = EventValues();
        const EventLogValue* const method = FindValue(values, "Http Method");
        ASSERT_NE(nullptr, method);
        EXPECT_EQ(Symbol(c.mLoggedMethod), method->mString);
    }
}

// A fetch lets the caller's Content-Type replace the JSON default. Both file transfers force
// application/octet-stream whatever the caller gives. Accept is forced only for a download: an
// upload sends the caller's text/html, or application/json when none is given.
TEST_F(HttpTransport, ContentHeadersFollowTheTransfer) {
    // The file's five bytes match the size of 5 that the upload case passes to PutFile.
    WriteFile("up.bin", "12345");
    enum Transfer { eFetch, eGet, ePut };
    struct Case {
        Transfer mTransfer;
        HttpHeaderMap mGiven;
        const char* mContentType;
        const char* mAccept;
    };
    const Case cases[] = {
        {eFetch, {}, "application/json", "application/json"},
        {eFetch, {{String("Content-Type"), String("text/plain")}}, "text/plain", "application/json"},
        {eGet, {}, "application/octet-stream", "application/octet-stream"},
        {eGet, {{String("Content-Type"), String("text/plain")}, {String("Accept"), String("text/html")}},
         "application/octet-stream", "application/octet-stream"},
        {ePut, {}, "application/octet-stream", "application/json"},
        {ePut, {{String("Content-Type"), String("text/plain")}, {String("Accept"), String("text/html")}},
         "application/octet-stream", "text/html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mTransfer));
        Web().ClearLog();
        HttpHeaderMap headers = c.mGiven;
        headers[String("X-Custom")] = String("custom value");
        // libcurl takes "Name:" with nothing after it as an order to leave the header out, so a
        // header with an empty value needs a form of its own. The server's log shows whether it
        // really arrived.
        headers[String("X-Empty")] = String();
        HttpResponse response;
        switch (c.mTransfer) {
        case eFetch:
            EXPECT_TRUE(Http::FetchString(Url("/text"), HttpMethod::eGet, nullptr, 10, &headers, &response));
            break;
        case eGet:
            EXPECT_TRUE(Http::GetFile(Url("/abc"), mpFiles, String("down.bin"), 0, &headers, &response));
            break;
        case ePut:
            EXPECT_TRUE(Http::PutFile(Url("/upload"), mpFiles, String("up.bin"), 5, &headers, &response));
            break;
        }
        EXPECT_EQ("", response.mError);
        const std::vector<WebFakeRequest> requests = Web().ReadLog();
        ASSERT_EQ(1u, requests.size());
        // A copy, because operator[] adds an empty entry for a missing name. That is also why
        // "x-empty" is counted before it is read: afterwards the count would be 1 even if the
        // header had never been sent.
        std::map<std::string, std::string> sent = requests.front().mHeaders;
        EXPECT_EQ(c.mContentType, sent["content-type"]);
        EXPECT_EQ(c.mAccept, sent["accept"]);
        EXPECT_EQ("custom value", sent["x-custom"]);
        EXPECT_EQ(1u, sent.count("x-empty"));
        EXPECT_EQ("", sent["x-empty"]);
    }
}

// A header that would split the request (a line break in its name or
// value) is refused before anything is sent.
TEST_F(HttpTransport, AHeaderWithALineBreakIsRefused) {
    // Covers a CRLF in the value, a CRLF in the name, a bare line feed, and an empty name. The
    // bare line feed matters because some servers accept it as the end of a line.
    const std::pair<const char*, const char*> cases[] = {
        {"X-Bad", "one\r\nX-Injected: two"},
        {"X-Bad\r\nX-Injected", "two"},
        {"X-Bad", "one\ntwo"},
        {"", "nameless"},
    };
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        HttpHeaderMap headers{{String(name), String(value)}};
        HttpResponse response;
        EXPECT_FALSE(Http::FetchString(Url("/text"), HttpMethod::eGet, nullptr, 10, &headers, &response));
        EXPECT_EQ("Invalid Request Header", response.mError);
        // The file exists so that the upload below is not refused merely for lack of one.
        WriteFile("up.bin", "1");
        EXPECT_FALSE(Http::GetFile(Url("/abc"), mpFiles, String("down.bin"), 0, &headers, &response));
        EXPECT_FALSE(Http::PutFile(Url("/upload"), mpFiles, String("up.bin"), 1, &headers, &response));
    }
    // Nothing clears the logs inside the loop, so these two checks cover all twelve calls, four
    // cases in three transfers: none sent a request and none wrote an event.
    EXPECT_TRUE(Web().ReadLog().empty());
    EXPECT_TRUE(EventValues().empty());
}

// The collected ETag keeps its quotes and loses the spaces before it, while GetETag also takes the
// quotes off: "w" in quotes becomes w. The two values of X-Twice are joined with nothing between
// them, giving "ab".
TEST_F(HttpTransport, ResponseHeadersAreCollected) {
    HttpResponse response;
    ASSERT_TRUE(Http::FetchString(Url("/spaced-etag"), HttpMethod::eGet, nullptr, 10, nullptr, &response));
    EXPECT_EQ("\"w\"", response.mHeaders[String("ETag")]);
    EXPECT_EQ("w", Http::GetETag(response));
    EXPECT_EQ("ab", response.mHeaders[String("X-Twice")]);

    // A redirect chain: both answers' headers, the later status line as a
    // name of its own.
    HttpResponse redirected;
    // The final answer's status line has no colon, so the whole line, its line break included,
    // becomes a name. The lookup below must therefore spell out the \r\n.
    ASSERT_TRUE(Http::FetchString(Url("/redirect"), HttpMethod::eGet, nullptr, 10, nullptr, &redirected));
    EXPECT_EQ("first", redirected.mHeaders[String("X-Hop")]);
    EXPECT_EQ("\"v1\"", redirected.mHeaders[String("ETag")]);
    EXPECT_EQ("/text", redirected.mHeaders[String("Location")]);
    EXPECT_EQ(1u, redirected.mHeaders.count(String("HTTP/1.1 200 OK\r\n")));
}

// Feeds the collector by hand, one line per call with its line break, the way libcurl passes
// headers to its callback. This reaches shapes such as folded or unfinished lines without needing
// a server that sends them.
TEST(HttpHeaderLines, EachLineGoesWhereItBelongs) {
    struct Case {
        const char* mName;
        std::vector<std::string> mLines;
        std::string mStatusLine;
        std::map<std::string, std::string> mHeaders;
    };
    // The first line becomes the status line and makes no header. A header line loses its line
    // break, but a folded line is appended as it stands: "one" and " more\r\n" give "one
    // more\r\n". A folded line with nothing to continue is dropped, and the blank line that ends a
    // block adds no entry.
    const Case cases[] = {
        {"spaces before a quoted word",
         {"HTTP/1.1 200 OK\r\n", "ETag:   \"abc\"\r\n", "\r\n"},
         "HTTP/1.1 200 OK\r\n",
         {{"ETag", "\"abc\""}}},
        {"a name twice joins its values",
         {"HTTP/1.1 200 OK\r\n", "ETag: \"a\"\r\n", "ETag:   \"b\"\r\n"},
         "HTTP/1.1 200 OK\r\n",
         {{"ETag", "\"a\"\"b\""}}},
        {"a folded line continues the header",
         {"HTTP/1.1 200 OK\r\n", "X-A: one\r\n", " more\r\n"},
         "HTTP/1.1 200 OK\r\n",
         {{"X-A", "one more\r\n"}}},
        {"only spaces are skipped",
         {"HTTP/1.1 200 OK\r\n", "X-T:\tv\r\n"},
         "HTTP/1.1 200 OK\r\n",
         {{"X-T", "\tv"}}},
        {"a later status line is a name without value",
         {"HTTP/1.1 302 Found\r\n", "Location: /x\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "X: 1\r\n", "\r\n"},
         "HTTP/1.1 302 Found\r\n",
         {{"Location", "/x"}, {"HTTP/1.1 200 OK\r\n", ""}, {"X", "1"}}},
        {"a folded line with no header before it",
         {"HTTP/1.1 200 OK\r\n", " stray\r\n"},
         "HTTP/1.1 200 OK\r\n",
         {}},
        {"no final line break",
         {"HTTP/1.1 200 OK\r\n", "X: v"},
         "HTTP/1.1 200 OK\r\n",
         {{"X", "v"}}},
        {"the value keeps what follows the first colon",
         {"HTTP/1.1 200 OK\r\n", "X: a:b\r\n"},
         "HTTP/1.1 200 OK\r\n",
         {{"X", "a:b"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        HttpHeaderMap headers;
        HttpHeaderCollector collector(headers);
        // Every line must be accepted, even one that is dropped such as the stray fold. The length
        // goes along with the pointer, as AddLine is given a byte range and not a terminated
        // string.
        for (const std::string& line : c.mLines)
            EXPECT_TRUE(collector.AddLine(line.data(), line.size()));
        EXPECT_EQ(c.mStatusLine, collector.GetStatusLine().ToStdString());
        // Copied into standard strings so that the maps compare directly and a mismatch prints
        // readable text.
        std::map<std::string, std::string> got;
        for (const auto& [name, value] : headers)
            got[name.ToStdString()] = value.ToStdString();
        EXPECT_EQ(c.mHeaders, got);
    }
}

// The bound is on the sum of the raw lines, not on any single one. Each line here is 7 + 1000 + 2
// = 1009 bytes and is accepted until the next would pass kMaxHeaderBytes.
TEST(HttpHeaderLines, HeadersPastTheBoundAreRefused) {
    HttpHeaderMap headers;
    HttpHeaderCollector collector(headers);
    const std::string status = "HTTP/1.1 200 OK\r\n";
    ASSERT_TRUE(collector.AddLine(status.data(), status.size()));
    const std::string line = "X-Big: " + std::string(1000, 'v') + "\r\n";
    // The status line's 17 bytes count towards the bound as well, so the sum starts there and not
    // at 0.
    size_t added = status.size();
    while (added + line.size() <= HttpHeaderCollector::kMaxHeaderBytes) {
        ASSERT_TRUE(collector.AddLine(line.data(), line.size()));
        added += line.size();
    }
    EXPECT_FALSE(collector.AddLine(line.data(), line.size()));
    // All lines share one name, so their values are joined into a single one. It grows by 1000
    // bytes for each 1009 counted, and a refused line must not push it past the bound.
    EXPECT_LE(headers[String("X-Big")].size(), HttpHeaderCollector::kMaxHeaderBytes);
}

// The size of the file present, set against the expected size, decides the request. Equal sizes
// need no transfer; a smaller file that is not empty is resumed with a Range header. A larger
// file, an empty one, or an expected size of 0 leads to a plain request for the whole.
TEST_F(HttpTransport, GetFileWritesAndResumesTheFile) {
    const std::string whole = Pattern(250);
    struct Case {
        const char* mName;
        const char* mPath;
        std::string mPresent;     // the file before; "-" for none
        int32_t mExpectedSize;
        bool mOk;
        const char* mError;
        std::string mAfter;       // the file after; "-" for none
        const char* mRange;       // the Range header sent; "" for none
        size_t mRequests;
    };
    // With 100 of 250 bytes present the request asks for "bytes=100-", and a 206 adds the other
    // 150. If the server answers 200 it sends all 250, so the file has to start over; appending
    // would leave 350 bytes. Code 18 is libcurl's partial file. Code 23 is its write error, raised
    // when the receiving callback does not take the data, so the misplaced range leaves the 100
    // bytes as they were.
    const Case cases[] = {
        {"a fresh file", "/abc", "-", 0, true, "", "abc", "", 1},
        {"a fresh file of a known size", "/abc", "-", 3, true, "", "abc", "", 1},
        {"a complete file makes no transfer", "/file250", whole, 250, true, "", whole, "", 0},
        {"100 of 250 resume from byte 100", "/file250", whole.substr(0, 100), 250, true, "", whole, "bytes=100-", 1},
        {"a 200 to a resumed request restarts from byte 0", "/file250-whole", whole.substr(0, 100), 250, true, "",
         whole, "bytes=100-", 1},
        {"a file larger than expected is fetched anew", "/file250", std::string(300, 'j'), 250, true, "", whole, "",
         1},
        {"an empty present file is fetched whole", "/file250", "", 250, true, "", whole, "", 1},
        {"without an expected size the file is fetched whole", "/file250", whole.substr(0, 100), 0, true, "",
         whole, "", 1},
        {"200 with no body", "/empty200", "-", 0, false, "Http Status: 200", "-", "", 1},
        {"404 writes no file", "/gone", "-", 0, false, "Http Status: 404", "-", "", 1},
        {"404 keeps the part present", "/gone", whole.substr(0, 100), 250, false, "Http Status: 404",
         whole.substr(0, 100), "bytes=100-", 1},
        // Past the inline part the digest runs on a thread of its own.
        {"a large file", "/file3m", "-", 0, true, "", Pattern(3145728), "", 1},
        {"a large file resumed past its first MiB", "/file3m", Pattern(1100000), 3145728, true, "",
         Pattern(3145728), "bytes=1100000-", 1},
        {"a large file restarted", "/file3m", std::string(3145729, 'x'), 3145728, true, "", Pattern(3145728), "",
         1},
        {"a cut answer keeps what arrived", "/file250-cut", "-", 250, false, "Curl Error Code: 18",
         whole.substr(0, 100), "", 1},
        {"a 206 for another range is refused", "/file250-misplaced", whole.substr(0, 100), 250, false,
         "Curl Error Code: 23", whole.substr(0, 100), "bytes=100-", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        // Each case starts from its own file and not from what the last one left. Removing a file
        // that is absent is no error. "-" leaves no file at all, whereas an empty string creates
        // one of 0 bytes, which is a case of its own.
        std::filesystem::remove(FilesPath() + "down.bin");
        if (c.mPresent != "-")
            WriteFile("down.bin", c.mPresent);
        Web().ClearLog();
        EventLogSet::Get()->Clear();

        HttpResponse response;
        EXPECT_EQ(c.mOk, Http::GetFile(Url(c.mPath), mpFiles, String("down.bin"), c.mExpectedSize, nullptr,
                                       &response));
        EXPECT_EQ(c.mError, response.mError);
        if (c.mAfter == "-") {
            EXPECT_FALSE(FileExists("down.bin"));
        } else {
            EXPECT_EQ(c.mAfter, ReadFile("down.bin"));
        }
        // The digest covers the whole file, including a part that was present.
        EXPECT_EQ(c.mOk ? Md5sum(c.mAfter) : "", response.mResult.ToStdString());

        const std::vector<WebFakeRequest> requests = Web().ReadLog();
        // Stops the test on a wrong count, which would make the checks on the first request
        // meaningless. The complete file expects 0 requests and yet a digest, so that digest comes
        // from the file on disk.
        ASSERT_EQ(c.mRequests, requests.size());
        if (!requests.empty()) {
            // A Range header that was not sent reads as "" through operator[], which is how the
            // table writes "none".
            std::map<std::string, std::string> sent = requests.front().mHeaders;
            EXPECT_EQ(c.mRange, sent["range"]);
        }
        // One event per transfer, none without one.
        EXPECT_EQ(c.mRequests != 0, FindValue(EventValues(), "Http File Request") != nullptr);
    }
}

// Feeds the pipe blocks of several sizes and compares its digest with the Md5sum helper's for the
// same bytes. The sizes sit on and around kInlineBytes and above kMaxQueuedBytes, where bytes
// could be lost, repeated or put out of order.
TEST(HttpDigestPipe, DigestsEveryByteInOrder) {
    TempFolder folder;
    ASSERT_FALSE(folder.Create("http_digest").empty());
    struct Case {
        const char* mName;
        size_t mSize;
        size_t mBlock;
        size_t mRestartAfter;   // bytes given before a restart; 0: none
    };
    // The trailing underscore is needed because `inline` is a keyword.
    const size_t inline_ = HttpDigestPipe::kInlineBytes;
    // A restart happens only when a block begins exactly at mRestartAfter, so that offset must be
    // a multiple of the row's block size; otherwise Restart would not be called. The offset also
    // lies past the inline part, so that the restart meets bytes already handed on.
    const Case cases[] = {
        {"nothing", 0, 1, 0},
        {"abc-sized", 3, 3, 0},
        {"exactly the inline part", inline_, 4096, 0},
        {"one byte past it", inline_ + 1, 4096, 0},
        {"odd blocks across it", 3 * inline_ + 17, 7919, 0},
        {"more than the queue holds at once", HttpDigestPipe::kMaxQueuedBytes + inline_ * 2, 524288, 0},
        {"a restart while queued", 2 * inline_, 65536, inline_ + 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        // The bytes before the restart come on top of mSize. They are added to the pipe and then
        // discarded, so the expected digest below leaves out the first mRestartAfter bytes.
        const std::string bytes = Pattern(c.mSize + c.mRestartAfter);
        HttpDigestPipe pipe;
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        for (size_t at = 0; at < bytes.size(); at += c.mBlock) {
            if (c.mRestartAfter && at == c.mRestartAfter)
                pipe.Restart();
            // The last block may be shorter than mBlock: 3 bytes left of a 4096-byte block are
            // added as 3. For size 0 the loop does not run, and Finish must give the digest of no
            // bytes.
            pipe.Add(data + at, std::min(c.mBlock, bytes.size() - at));
        }
        EXPECT_EQ(HttpWeb::Md5sum(folder.Path(), bytes.substr(c.mRestartAfter)), pipe.Finish().ToStdString());
        // Finishing starts afresh.
        EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", [&] {
            // The same pipe is used again with no Restart, so anything left over from the bytes
            // before would change the digest.
            pipe.Add(reinterpret_cast<const uint8_t*>("abc"), 3);
            return pipe.Finish().ToStdString();
        }());
    }
}

// The expected value is written out, so this test does not depend on the Md5sum helper that the
// other tests compare with.
TEST_F(HttpTransport, TheDigestOfAbcIsTheKnownOne) {
    HttpResponse response;
    ASSERT_TRUE(Http::GetFile(Url("/abc"), mpFiles, String("abc.txt"), 0, nullptr, &response));
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", response.mResult);
}

// Two calls on the same file name: the first fails but leaves 100 bytes, and the second finds them
// and asks only for the rest. The digest returned at the end still covers all 250 bytes.
TEST_F(HttpTransport, ADownloadCutShortResumesToTheWholeFile) {
    HttpResponse cut;
    EXPECT_FALSE(Http::GetFile(Url("/file250-cut"), mpFiles, String("down.bin"), 250, nullptr, &cut));
    EXPECT_EQ(100u, ReadFile("down.bin").size());

    HttpResponse rest;
    ASSERT_TRUE(Http::GetFile(Url("/file250"), mpFiles, String("down.bin"), 250, nullptr, &rest));
    EXPECT_EQ(Pattern(250), ReadFile("down.bin"));
    EXPECT_EQ(Md5sum(Pattern(250)), rest.mResult.ToStdString());
    // The code shows that the file was resumed. A second download from byte 0 would give the same
    // bytes and digest, but with a 200.
    EXPECT_EQ(206, rest.mResponseCode);
}

// The progress function sees the download's counters; answering true ends
// the transfer with libcurl's abort.
TEST_F(HttpTransport, TheProgressFunctionCanAbortAFileTransfer) {
    WriteFile("up.bin", Pattern(250));
    struct Progress {
        bool mAbort;
        int64_t mMostReceived = 0;
    };
    // Captures nothing and reaches its state through `user`, so it can turn into a plain function
    // pointer.
    const auto report = [](void* user, int64_t received, int64_t) {
        auto* progress = static_cast<Progress*>(user);
        // The function is called many times during a transfer, so the largest count is kept and
        // not the last one.
        progress->mMostReceived = std::max(progress->mMostReceived, received);
        return progress->mAbort;
    };
    struct Case {
        bool mPut;
        bool mAbort;
        const char* mError;
        int64_t mMostReceived;
    };
    // 42 is libcurl's code for a transfer aborted by a callback. The aborting rows expect 0 bytes
    // because the first call already answers true, before anything has been received.
    const Case cases[] = {
        {false, false, "", 250},
        {false, true, "Curl Error Code: 42", 0},
        // An upload passes the download counters too: its answer, "stored".
        {true, false, "", 6},
        {true, true, "Curl Error Code: 42", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.mPut ? "upload" : "download") << (c.mAbort ? ", aborted" : ""));
        Progress progress{c.mAbort};
        HttpResponse response;
        // The download passes an expected size of 0 on purpose. The first row leaves a whole
        // down.bin behind, and with 250 the aborting row would find it complete and make no
        // transfer to abort. The results are not checked here; the error text below tells success
        // from failure.
        if (c.mPut)
            Http::PutFile(Url("/upload"), mpFiles, String("up.bin"), 250, nullptr, &response, report, &progress);
        else
            Http::GetFile(Url("/file250"), mpFiles, String("down.bin"), 0, nullptr, &response, report, &progress);
        EXPECT_EQ(c.mError, response.mError);
        EXPECT_EQ(c.mMostReceived, progress.mMostReceived);
    }
}

TEST_F(HttpTransport, FileTransfersWithoutAFileFailAtOnce) {
    WriteFile("up.bin", "12345");
    struct Case {
        const char* mName;
        bool mPut;
        bool mLocation;
        const char* mFile;
        int32_t mSize;
    };
    // Each row lacks just one thing. The existing up.bin and its true size of 5 make sure that an
    // upload fails for the reason its name gives and not for another.
    const Case cases[] = {
        {"download without a location", false, false, "down.bin", 0},
        {"download without a name", false, true, "", 0},
        {"upload without a location", true, false, "up.bin", 5},
        {"upload without a name", true, true, "", 5},
        {"upload of size 0", true, true, "up.bin", 0},
        {"upload of a file that is absent", true, true, "absent.bin", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        const Ptr<ResourceConcreteLocation> location = c.mLocation ? mpFiles : Ptr<ResourceConcreteLocation>();
        HttpResponse response;
        const bool ok = c.mPut ? Http::PutFile(Url("/upload"), location, String(c.mFile), c.mSize, nullptr, &response)
                               : Http::GetFile(Url("/abc"), location, String(c.mFile), c.mSize, nullptr, &response);
        EXPECT_FALSE(ok);
        EXPECT_EQ("ErrorFile", response.mError);
    }
    // The failure must come before any connection is made. The logs are not cleared in the loop,
    // so this holds for all six cases together.
    EXPECT_TRUE(Web().ReadLog().empty());
    EXPECT_TRUE(EventValues().empty());
}

// On success the result is the digest of the file sent, not the server's answer; on a refusal it
// is the answer's text. The error for a refused upload carries only the status, unlike a fetch,
// which adds the text after it.
TEST_F(HttpTransport, PutFileSendsTheFileAndReadsTheAnswer) {
    const std::string bytes = Pattern(250);
    WriteFile("up.bin", bytes);
    struct Case {
        const char* mPath;
        bool mOk;
        std::string mResult;
        const char* mError;
    };
    const Case cases[] = {
        {"/upload", true, Md5sum(bytes), ""},
        {"/upload-refused", false, "refused", "Http Status: 403"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mPath);
        Web().ClearLog();
        HttpResponse response;
        EXPECT_EQ(c.mOk, Http::PutFile(Url(c.mPath), mpFiles, String("up.bin"), 250, nullptr, &response));
        EXPECT_EQ(c.mResult, response.mResult.ToStdString());
        EXPECT_EQ(c.mError, response.mError);
        const std::vector<WebFakeRequest> requests = Web().ReadLog();
        ASSERT_EQ(1u, requests.size());
        EXPECT_EQ("PUT", requests.front().mMethod);
        EXPECT_EQ(250u, requests.front().mBodyLength);
        // The server works out this digest from the body it received, so a match shows that the
        // bytes arrived intact and in order, which the length alone would not.
        EXPECT_EQ(Md5sum(bytes), requests.front().mBodyMd5);
    }
}

// A clean fetch leaves its handle, with its connection, in the pool; a
// failed one is discarded, so the next fetch connects anew.
TEST_F(HttpTransport, OnlyACleanFetchKeepsItsConnection) {
    // The failing request stands third. It still uses the connection the first two shared, and
    // only the request after it has to open a new one.
    const char* const paths[] = {"/text", "/text", "/gone", "/text"};
    for (const char* path : paths) {
        HttpResponse response;
        Http::FetchString(Url(path), HttpMethod::eGet, nullptr, 10, nullptr, &response);
    }
    const std::vector<WebFakeRequest> requests = Web().ReadLog();
    ASSERT_EQ(4u, requests.size());
    // The client's port serves as the mark of a connection: requests on one connection share it,
    // and a new connection comes from another port.
    EXPECT_EQ(requests[0].mClientPort, requests[1].mClientPort);
    EXPECT_EQ(requests[1].mClientPort, requests[2].mClientPort);
    EXPECT_NE(requests[2].mClientPort, requests[3].mClientPort);
}

// The key that names the transfer depends on its kind: a fetch records its method, a download or
// an upload its file name. The response code has severity 10 for success and 20 for the 404. A
// transfer that never connected has a libcurl error in its place.
TEST_F(HttpTransport, EachTransferWritesOneEvent) {
    WriteFile("up.bin", "12345");
    enum Transfer { eFetch, eGet, ePut };
    struct Case {
        const char* mName;
        Transfer mTransfer;
        const char* mPath;     // null: a port nothing listens on
        const char* mWhatKey;
        const char* mWhat;
        int32_t mCode;         // 0: a libcurl failure
        int32_t mCodeSeverity;
    };
    const Case cases[] = {
        {"fetch", eFetch, "/text", "Http Method", "GET", 200, 10},
        {"fetch of a missing page", eFetch, "/gone", "Http Method", "GET", 404, 20},
        {"download", eGet, "/abc", "Http File Request", "down.bin", 200, 10},
        {"upload", ePut, "/upload", "Http File Push", "up.bin", 201, 10},
        {"fetch refused", eFetch, nullptr, "Http Method", "GET", 0, 0},
        {"download refused", eGet, nullptr, "Http File Request", "down.bin", 0, 0},
    };
    // A loopback port with no listener refuses the connection straight away, so these rows fail
    // quickly and without a server.
    const String refused("https://127.0.0.1:9/nothing");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        EventLogSet::Get()->Clear();
        const String url = c.mPath ? Url(c.mPath) : refused;
        HttpResponse response;
        switch (c.mTransfer) {
        case eFetch: Http::FetchString(url, HttpMethod::eGet, nullptr, 10, nullptr, &response); break;
        case eGet: Http::GetFile(url, mpFiles, String("down.bin"), 0, nullptr, &response); break;
        case ePut: Http::PutFile(url, mpFiles, String("up.bin"), 5, nullptr, &response); break;
        }
        const std::vector<EventLogValue> values = EventValues();
        // Stored values keep their severity; the merge mode acts only while
        // the event is open.
        struct Expected {
            const char* mKey;
            int32_t mSeverity;
        };
        // These four values must be there whether or not the server answered, so they are checked
        // before the two outcomes part ways.
        const Expected always[] = {
            {"event category", 0}, {"Http URL", 10}, {c.mWhatKey, 10}, {"Http Elapsed Time", 10}};
        for (const Expected& e : always) {
            const EventLogValue* const value = FindValue(values, e.mKey);
            ASSERT_NE(nullptr, value) << e.mKey;
            EXPECT_EQ(e.mSeverity, value->mSeverity) << e.mKey;
        }
        EXPECT_EQ(Symbol("HTTP"), FindValue(values, "event category")->mString);
        EXPECT_EQ(Symbol(url), FindValue(values, "Http URL")->mString);
        EXPECT_EQ(Symbol(c.mWhat), FindValue(values, c.mWhatKey)->mString);

        // Timings and byte counts are written only when an answer came. The refused rows expect
        // none of them, the others expect all six at severity 0.
        const char* const transferInfo[] = {"ms name lookup", "ms connect", "ms start transfer",
                                            "ms total elapsed", "payload bytes", "payload bytes/second"};
        const EventLogValue* const code = FindValue(values, "Http Response Code");
        const EventLogValue* const curlError = FindValue(values, "Http Curl Error");
        if (c.mCode == 0) {
            ASSERT_NE(nullptr, curlError);
            EXPECT_EQ(7, curlError->mInt);   // could not connect
            EXPECT_EQ(nullptr, code);
            for (const char* key : transferInfo)
                EXPECT_EQ(nullptr, FindValue(values, key)) << key;
            continue;
        }
        EXPECT_EQ(nullptr, curlError);
        ASSERT_NE(nullptr, code);
        EXPECT_EQ(int64_t(c.mCode), code->mInt);
        EXPECT_EQ(c.mCodeSeverity, code->mSeverity);
        for (const char* key : transferInfo) {
            const EventLogValue* const value = FindValue(values, key);
            ASSERT_NE(nullptr, value) << key;
            EXPECT_EQ(0, value->mSeverity) << key;
        }
        // Values for steps that did not take place are left out, not written as 0. No row here
        // follows a redirect or goes through a proxy.
        EXPECT_EQ(nullptr, FindValue(values, "ms redirect"));
        EXPECT_EQ(nullptr, FindValue(values, "proxy connect code"));
    }
}

// The address goes into the event without its query or user part; no
// header, body or token goes anywhere in it.
TEST_F(HttpTransport, NoSecretReachesAnEvent) {
    // The text is 11 bytes long, the size given to PutFile below.
    WriteFile("up-secret.bin", "file-secret");
    const std::string base = Web().Url("/secret");
    const String url(("https://user:pass-secret@" + base.substr(8) + "?key=query-secret#frag-secret").c_str());
    HttpHeaderMap headers{{String("X-QBN-token"), String("token-secret")}};
    const String body("body-secret");
    HttpResponse response;
    ASSERT_TRUE(Http::FetchString(url, HttpMethod::ePost, &body, 10, &headers, &response));
    EXPECT_EQ("resp-secret", response.mResult);
    HttpHeaderMap putHeaders = headers;
    // Whether the upload succeeds does not matter here. It is made so that its event is searched
    // along with the fetch's.
    Http::PutFile(url, mpFiles, String("up-secret.bin"), 11, &putHeaders, &response);

    const std::vector<EventLogValue> values = EventValues();
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(Symbol(base.c_str()), FindValue(values, "Http URL")->mString);
    // Symbols are compared as whole values, so the complete address is listed next to its parts: a
    // value holding the full address would not equal any one of them.
    const char* const secrets[] = {"pass-secret", "query-secret", "frag-secret", "token-secret", "body-secret",
                                   "resp-secret", "file-secret", url.c_str(), "user"};
    for (const EventLogValue& value : values) {
        // Only values of the string kind carry text; the check on mString does not apply to
        // numbers.
        if (value.mKind != EventLogValue::eString)
            continue;
        for (const char* secret : secrets)
            EXPECT_NE(Symbol(secret), value.mString) << secret;
    }
}

TEST(HttpAddressForLog, KeepsSchemeHostAndPathOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://example.test/a/b", "https://example.test/a/b"},
        {"https://example.test/a?token=t", "https://example.test/a"},
        {"https://example.test/a#part", "https://example.test/a"},
        {"https://u:p@example.test:8443/a?x", "https://example.test:8443/a"},
        {"https://example.test?x=@y", "https://example.test"},
        {"example.test/a?b", "example.test/a"},
        {"", ""},
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(expected, HttpAddressForLog(String(url))) << url;
}

// Verification is always on: a server the bundle does not vouch for, one
// with another host's certificate, and one below TLS 1.2 all fail, in each
// of the three transfers; the trusted server passes in each.
TEST_F(HttpTransport, TlsFailsClosed) {
    struct Server {
        const char* mName;
        WebFake::Identity mIdentity;
        const char* mCurlCode;   // null: the transfer succeeds
    };
    // 60 is libcurl's code for a server certificate it could not verify, which covers both an
    // unknown authority and a wrong host name. 35 is a failed TLS handshake, here for want of a
    // common protocol version.
    const Server servers[] = {
        {"trusted", WebFake::Identity::eTrusted, nullptr},
        {"outside the bundle", WebFake::Identity::eStrayAuthority, "60"},
        {"another host", WebFake::Identity::eOtherHost, "60"},
        {"TLS 1.1 at most", WebFake::Identity::eOldTls, "35"},
    };
    WriteFile("up.bin", "12345");
    for (const Server& server : servers) {
        SCOPED_TRACE(server.mName);
        // Each identity gets a server of its own, so the request log read at the end holds only
        // this row's three transfers.
        WebFake web;
        std::string error;
        ASSERT_TRUE(web.Start(Folder().Path(), "tls", HttpWeb::kRoutes, server.mIdentity, error)) << error;
        // An empty code stands for success, and every expectation below is derived from it, so the
        // trusted row and the failing rows run the same checks.
        const std::string code = server.mCurlCode ? server.mCurlCode : "";

        HttpResponse fetched;
        EXPECT_EQ(code.empty(), Http::FetchString(String(web.Url("/text").c_str()), HttpMethod::eGet, nullptr, 10,
                                                  nullptr, &fetched));
        EXPECT_EQ(code.empty() ? "" : "FetchString Curl Error Code: " + code, fetched.mError.ToStdString());

        HttpResponse downloaded;
        EXPECT_EQ(code.empty(), Http::GetFile(String(web.Url("/abc").c_str()), mpFiles, String("tls.bin"), 0,
                                              nullptr, &downloaded));
        EXPECT_EQ(code.empty() ? "" : "Curl Error Code: " + code, downloaded.mError.ToStdString());
        EXPECT_EQ(code.empty(), FileExists("tls.bin"));
        // Taken away so that the file from the trusted server is not mistaken for a download from
        // one of the servers that follow.
        std::filesystem::remove(FilesPath() + "tls.bin");

        HttpResponse uploaded;
        EXPECT_EQ(code.empty(), Http::PutFile(String(web.Url("/upload").c_str()), mpFiles, String("up.bin"), 5,
                                              nullptr, &uploaded));
        EXPECT_EQ(code.empty() ? "" : "Curl Error Code: " + code, uploaded.mError.ToStdString());

        // No request reached a server that failed the handshake.
        size_t requests = 0;
        // The server also logs handshakes that failed, marked by mTlsError. Only entries without
        // that mark are real requests: three for the trusted server, one per transfer, and none
        // for the others.
        for (const WebFakeRequest& request : web.ReadLog())
            requests += request.mTlsError.empty() ? 1 : 0;
        EXPECT_EQ(code.empty() ? 3u : 0u, requests);
    }
}

// Without the test authority the system bundle is used, and it does not
// vouch for the test server.
TEST_F(HttpTransport, WithoutTheTestAuthorityTheServerIsNotTrusted) {
    // The authority file is changed between Shutdown and Initialize, so that no handle or
    // connection set up with the test authority serves the fetch.
    Http::Shutdown();
    HttpCurl::SetCertificateAuthorityFile(String());
    Http::Initialize();
    HttpResponse response;
    EXPECT_FALSE(Http::FetchString(Url("/text"), HttpMethod::eGet, nullptr, 10, nullptr, &response));
    EXPECT_EQ("FetchString Curl Error Code: 60", response.mError);
    // The authority file is a setting of the whole process, so it is put back for the tests that
    // run later. The checks above are EXPECT and not ASSERT for this reason: a failed ASSERT would
    // return before these lines.
    Http::Shutdown();
    HttpCurl::SetCertificateAuthorityFile(String(WebFake::AuthorityFile(Folder().Path()).c_str()));
    Http::Initialize();
}

} // namespace

#include "../fuzz/FuzzReplay.h"
#include "../fuzz/HttpHeaderFuzzInputs.h"

namespace {

// The fuzzer's seeds and saved inputs keep its rules.
TEST(HttpHeaderLines, SeedsAndSavedFuzzInputsKeepTheCollectorsRules) {
    // Passes the replay helper the place of the saved inputs, the target's name, and the functions
    // that make the seeds and read one input. An input saved from a fuzzing run is thus checked
    // again in the ordinary tests, without the fuzzer.
    FuzzReplay::ExpectInputsKeepTheRules(
        ENGINE_FUZZ_INPUTS, {"http_header", &HttpHeaderFuzz::MakeSeeds, &HttpHeaderFuzz::ReadHeaderInput});
}

} // namespace
