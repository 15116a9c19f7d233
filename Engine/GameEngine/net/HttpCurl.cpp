#include "GameEngine/net/HttpCurl.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/PerformanceTimer.h"
#include "GameEngine/meta/EventLogger.h"
#include "GameEngine/net/Http.h"
#include "GameEngine/net/HttpHeaderCollector.h"
#include "GameEngine/net/HttpOrigin.h"
#include "GameEngine/net/HttpTransferHelpers.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

#include <curl/curl.h>
#include <openssl/opensslv.h>

#include <cctype>
#include <cmath>
#include <mutex>
#include <string_view>

// OpenSSL 1.1 and later serialise their own state; older versions would
// need a lock array and a locking callback, which this transport does not
// install.
#if OPENSSL_VERSION_NUMBER < 0x10100000L
#error "the HTTP transport needs OpenSSL 1.1 or later"
#endif

namespace {

constexpr int32_t kFileConnectTimeout = 5;
constexpr int32_t kFileLowSpeedBytes = 5;
constexpr int32_t kFileLowSpeedSeconds = 10;
constexpr long kHttpPartialContent = 206;
constexpr long kFileBufferSize = 512 * 1024;

std::mutex gSettingLock;
String gCertificateAuthorityFile;

bool Is2xx(int32_t code) {
    return code >= 200 && code <= 299;
}

// libcurl's microseconds as milliseconds, rounded half up; -1 when absent.
int32_t Milliseconds(CURL* handle, CURLINFO info) {
    curl_off_t microseconds = 0;
    if (curl_easy_getinfo(handle, info, &microseconds) != CURLE_OK || microseconds < 0)
        return -1;
    return int32_t((microseconds + 500) / 1000);
}

int32_t Count(CURL* handle, CURLINFO info) {
    curl_off_t value = 0;
    if (curl_easy_getinfo(handle, info, &value) != CURLE_OK || value < 0)
        return -1;
    return int32_t(std::min<curl_off_t>(value, INT32_MAX));
}

int32_t Code(CURL* handle, CURLINFO info) {
    long value = 0;
    if (curl_easy_getinfo(handle, info, &value) != CURLE_OK)
        return -1;
    return int32_t(value);
}

void ReadTransferInfo(CURL* handle, bool downloadCounters, HttpResponse& response) {
    response.mProxyConnectCode = Code(handle, CURLINFO_HTTP_CONNECTCODE);
    response.mResponseCode = Code(handle, CURLINFO_RESPONSE_CODE);
    response.mNameLookupMs = Milliseconds(handle, CURLINFO_NAMELOOKUP_TIME_T);
    response.mConnectMs = Milliseconds(handle, CURLINFO_CONNECT_TIME_T);
    response.mTlsConnectMs = Milliseconds(handle, CURLINFO_APPCONNECT_TIME_T);
    response.mPreTransferMs = Milliseconds(handle, CURLINFO_PRETRANSFER_TIME_T);
    response.mStartTransferMs = Milliseconds(handle, CURLINFO_STARTTRANSFER_TIME_T);
    response.mTotalMs = Milliseconds(handle, CURLINFO_TOTAL_TIME_T);
    response.mRedirectMs = Milliseconds(handle, CURLINFO_REDIRECT_TIME_T);
    response.mPayloadBytes = Count(handle, downloadCounters ? CURLINFO_SIZE_DOWNLOAD_T : CURLINFO_SIZE_UPLOAD_T);
    response.mPayloadBytesPerSecond =
        Count(handle, downloadCounters ? CURLINFO_SPEED_DOWNLOAD_T : CURLINFO_SPEED_UPLOAD_T);
}

void AddTimeValue(const char* key, int32_t value) {
    EventLogger::AddIntValue(Symbol(key), uint64_t(int64_t(value)), 0, 2);
}

void AddCodeValue(const char* key, int32_t code) {
    if (code > 0)
        EventLogger::AddIntValue(Symbol(key), uint64_t(code), Is2xx(code) ? 10 : 20, 2);
}

void LogTransferInfo(const HttpResponse& response) {
    AddTimeValue("ms name lookup", response.mNameLookupMs);
    AddTimeValue("ms connect", response.mConnectMs);
    AddTimeValue("ms start transfer", response.mStartTransferMs);
    AddTimeValue("ms total elapsed", response.mTotalMs);
    AddTimeValue("payload bytes", response.mPayloadBytes);
    AddTimeValue("payload bytes/second", response.mPayloadBytesPerSecond);
    if (response.mRedirectMs > 0)
        AddTimeValue("ms redirect", response.mRedirectMs);
    AddCodeValue("proxy connect code", response.mProxyConnectCode);
    AddCodeValue("Http Response Code", response.mResponseCode);
}

// The event's opening values: category, address and what was asked.
void BeginTransferEvent(const String& url, const char* whatKey, Symbol what) {
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EventLogger::AddStringValue(Symbol("event category"), Symbol("HTTP"), 0, 0);
    EventLogger::AddStringValue(Symbol("Http URL"), Symbol(HttpAddressForLog(url)), 10, 0);
    EventLogger::AddStringValue(Symbol(whatKey), what, 10, 0);
}

void AddElapsed(PerformanceTimer& timer) {
    const double seconds = timer.Lap();
    EventLogger::AddIntValue(Symbol("Http Elapsed Time"), uint64_t(int64_t(std::trunc(seconds))), 10, 2);
}

// The value of a "Content-Length" header line: -1 for another line, -2 for
// a value that is not a decimal number of at most 63 bits.
int64_t ContentLengthOf(std::string_view line) {
    static constexpr std::string_view kName = "content-length:";
    if (line.size() < kName.size())
        return -1;
    for (size_t at = 0; at < kName.size(); ++at) {
        if (char(std::tolower(static_cast<unsigned char>(line[at]))) != kName[at])
            return -1;
    }
    std::string_view value = line.substr(kName.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r' ||
                              value.back() == '\n'))
        value.remove_suffix(1);
    if (value.empty())
        return -2;
    int64_t length = 0;
    for (const char c : value) {
        if (c < '0' || c > '9' || length > (INT64_MAX - 9) / 10)
            return -2;
        length = length * 10 + (c - '0');
    }
    return length;
}

// A request header line, or false for a name or value that would break the
// request apart (line breaks) or an empty name.
bool HeaderLine(const String& name, const String& value, String& line) {
    if (name.empty() || name.find_first_of("\r\n:") != String::npos || value.find_first_of("\r\n") != String::npos)
        return false;
    line = name;
    // libcurl drops a header given as "Name:" with nothing after it.
    line += value.empty() ? std::string_view(";") : std::string_view(": ");
    line += value;
    return true;
}

// The start of a "bytes first-last/total" Content-Range, or -1.
int64_t ContentRangeStart(const HttpHeaderMap& headers) {
    for (const auto& [name, value] : headers) {
        if (!name.EqualsNoCase(String("Content-Range")))
            continue;
        const std::string_view text(value);
        const size_t digits = text.find_first_of("0123456789");
        if (text.substr(0, digits).find("bytes") == std::string_view::npos || digits == std::string_view::npos)
            return -1;
        int64_t start = 0;
        for (size_t at = digits; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            if (start > (INT64_MAX - 9) / 10)
                return -1;
            start = start * 10 + (text[at] - '0');
        }
        return start;
    }
    return -1;
}

// What one transfer hands its callbacks. A callback that refuses the
// transfer leaves the reason in mpRefusal, which becomes the error text.
struct Request {
    const String& mUrl;
    curl_slist* mpHeaderList = nullptr;
    HttpHeaderCollector* mpCollector = nullptr;
    HttpProgressFunction mProgress = nullptr;
    void* mpUserData = nullptr;
    const std::atomic<bool>* mpStopping = nullptr;
    // The text answer's sink and bound (FetchString and PutFile); 0: none.
    HttpStringSink* mpSink = nullptr;
    uint64_t mAnswerLimit = 0;
    const char* mpRefusal = nullptr;
};

int ReportProgress(void* user, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t, curl_off_t) {
    const auto* request = static_cast<const Request*>(user);
    if (request->mpStopping->load())
        return 1;
    if (!request->mProgress)
        return 0;
    return request->mProgress(request->mpUserData, int64_t(downloaded), int64_t(downloadTotal)) ? 1 : 0;
}

void RefuseAnswerTooLarge(Request& request) {
    request.mpRefusal = HttpCurl::kAnswerTooLargeError;
    ConsolePrintf("Http: the answer from %s is longer than the bound of %llu bytes; refused\n",
                  HttpAddressForLog(request.mUrl).c_str(), static_cast<unsigned long long>(request.mAnswerLimit));
}

size_t WriteToSink(char* bytes, size_t size, size_t count, void* user) {
    Request& request = *static_cast<Request*>(user);
    if (request.mpSink->Append(bytes, size * count))
        return size * count;
    RefuseAnswerTooLarge(request);
    return 0;
}

// A length that cannot be read would leave the end of the answer to the
// connection's close, and a cut answer would pass as whole.
size_t CollectHeader(char* bytes, size_t size, size_t count, void* user) {
    Request& request = *static_cast<Request*>(user);
    const int64_t length = ContentLengthOf(std::string_view(bytes, size * count));
    if (length == -2) {
        request.mpRefusal = HttpCurl::kUnreadableLengthError;
        return 0;
    }
    if (length >= 0 && request.mAnswerLimit > 0 && uint64_t(length) > request.mAnswerLimit) {
        RefuseAnswerTooLarge(request);
        return 0;
    }
    return request.mpCollector->AddLine(bytes, size * count) ? size * count : 0;
}

bool IsRedirectStatus(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool IsHttps(const String& url) { return url.StartsWithNoCase("https://"); }

// The receiving side of a download: decides, once the answer's status is
// known, whether the body continues the file, replaces it or is dropped.
// Only a 206 whose range starts where the file ends continues it; any other
// 2xx answer is the whole resource and replaces it; the body of an answer
// outside 2xx never reaches the file.
struct Download {
    CURL* mpHandle;
    HttpFileWriter& mWriter;
    const HttpHeaderMap& mHeaders;
    uint64_t mResumeOffset = 0;
    bool mbDecided = false;
    bool mbKeep = false;
    bool mbRangeRefused = false;

    void Decide() {
        mbDecided = true;
        const int32_t code = Code(mpHandle, CURLINFO_RESPONSE_CODE);
        mbKeep = Is2xx(code);
        if (!mbKeep)
            return;
        if (code == kHttpPartialContent) {
            if (ContentRangeStart(mHeaders) != int64_t(mResumeOffset)) {
                mbKeep = false;
                mbRangeRefused = true;
            }
            return;
        }
        if (mResumeOffset > 0)
            mWriter.Restart();
    }
};

size_t WriteToFile(char* bytes, size_t size, size_t count, void* user) {
    Download& download = *static_cast<Download*>(user);
    if (!download.mbDecided)
        download.Decide();
    if (download.mbRangeRefused)
        return 0;
    if (!download.mbKeep)
        return size * count;
    return download.mWriter.Write(reinterpret_cast<const uint8_t*>(bytes), size * count);
}

size_t ReadFromFile(char* bytes, size_t size, size_t count, void* user) {
    return static_cast<HttpFileReader*>(user)->Read(reinterpret_cast<uint8_t*>(bytes), size * count);
}

bool BuildHeaderList(const HttpHeaderMap* headers, curl_slist*& list) {
    list = nullptr;
    if (!headers)
        return true;
    String line;
    for (const auto& [name, value] : *headers) {
        if (!HeaderLine(name, value, line)) {
            curl_slist_free_all(list);
            list = nullptr;
            return false;
        }
        curl_slist* const grown = curl_slist_append(list, line.c_str());
        if (!grown) {
            curl_slist_free_all(list);
            list = nullptr;
            return false;
        }
        list = grown;
    }
    return true;
}

String WithCode(const char* text, long code) {
    String out(text);
    out += String::FromInt(int32_t(code));
    return out;
}

} // namespace

HttpCurl::TimeLimits HttpCurl::GetTimeLimits(Transfer transfer, int32_t timeoutSeconds) {
    TimeLimits limits;
    if (transfer != Transfer::eFetchString) {
        limits.mConnectTimeout = kFileConnectTimeout;
        limits.mLowSpeedBytes = kFileLowSpeedBytes;
        limits.mLowSpeedSeconds = kFileLowSpeedSeconds;
        return limits;
    }
    limits.mTimeout = std::max(timeoutSeconds, 0);
    if (limits.mTimeout > 0)
        limits.mConnectTimeout = std::max(limits.mTimeout / 2, 1);
    return limits;
}

void HttpCurl::SetCertificateAuthorityFile(const String& path) {
    const std::lock_guard lock(gSettingLock);
    gCertificateAuthorityFile = path;
}

HttpCurl::HttpCurl() {
    curl_global_init(CURL_GLOBAL_ALL);
    const std::lock_guard lock(gSettingLock);
    mCertificateAuthorityFile = gCertificateAuthorityFile;
}

HttpCurl::~HttpCurl() {
    {
        Win32::ScopedLock lock(mPoolLock);
        for (const auto& [handle, inUse] : mPool)
            curl_easy_cleanup(static_cast<CURL*>(handle));
        mPool.clear();
    }
    curl_global_cleanup();
}

void* HttpCurl::operator new(size_t size) noexcept {
    return EngineHeap::Alloc(uint32_t(size), 16);
}

void HttpCurl::operator delete(void* block) noexcept {
    EngineHeap::Free(block);
}

void* HttpCurl::AcquireHandle(bool makeNew) {
    Win32::ScopedLock lock(mPoolLock);
    if (!makeNew) {
        for (auto& [handle, inUse] : mPool) {
            if (inUse)
                continue;
            inUse = true;
            curl_easy_reset(static_cast<CURL*>(handle));
            return handle;
        }
    }
    CURL* const handle = curl_easy_init();
    if (handle)
        mPool[handle] = true;
    return handle;
}

void HttpCurl::ReleaseHandle(void* handle, bool discard) {
    Win32::ScopedLock lock(mPoolLock);
    const auto found = mPool.find(handle);
    if (found == mPool.end())
        return;
    found->second = false;
    if (discard) {
        curl_easy_cleanup(static_cast<CURL*>(handle));
        mPool.erase(found);
    }
}

namespace {

void ApplyCommonOptions(CURL* curl, Request& request, const String& certificateAuthorityFile) {
    curl_easy_setopt(curl, CURLOPT_URL, request.mUrl.c_str());
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    if (!certificateAuthorityFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, certificateAuthorityFile.c_str());
    // Redirects are followed hop by hop (OpenTransfer::FollowHops), each
    // hop's origin checked before anything is sent there.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Only the web's own schemes.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Always on: the progress report is where a stopping transport ends a
    // transfer that waits on a silent server.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &ReportProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &request);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, request.mpHeaderList);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &CollectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &request);
}

void ApplyTimeLimits(CURL* curl, const HttpCurl::TimeLimits& limits) {
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(limits.mTimeout));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(limits.mConnectTimeout));
    if (limits.mLowSpeedSeconds > 0) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, long(limits.mLowSpeedBytes));
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(limits.mLowSpeedSeconds));
    }
}

// One transfer's handle and header list, given back when it goes. The
// handle is discarded unless the transfer clears mbDiscard.
class OpenTransfer {
public:
    explicit OpenTransfer(HttpCurl& owner) : mOwner(owner) {}
    ~OpenTransfer() {
        curl_slist_free_all(mpHeaderList);
        if (mpCurl)
            mOwner.ReleaseHandle(mpCurl, mbDiscard);
    }
    OpenTransfer(const OpenTransfer&) = delete;
    OpenTransfer& operator=(const OpenTransfer&) = delete;

    // False, with the error set, when a header is refused or no handle is had.
    bool Open(const HttpHeaderMap* headers, bool newHandle, const char* curlErrorText, HttpResponse& out) {
        mpCurlErrorText = curlErrorText;
        if (!BuildHeaderList(headers, mpHeaderList)) {
            out.mError = "Invalid Request Header";
            return false;
        }
        mpCurl = static_cast<CURL*>(mOwner.AcquireHandle(newHandle));
        if (!mpCurl)
            out.mError = WithCode(mpCurlErrorText, CURLE_FAILED_INIT);
        return mpCurl != nullptr;
    }

    // Runs the transfer, following redirects, and opens its event with what
    // was asked; false, with the error logged and set, when libcurl failed or
    // the transfer was refused. The event stays open. nextHop(status) makes
    // the handle ready for the hop a redirect asks for and answers whether
    // that hop sends a body.
    template <class NextHop>
    bool Perform(Request& request, const char* whatKey, Symbol what, HttpResponse& out, NextHop&& nextHop) {
        PerformanceTimer timer;
        timer.Start();
        const CURLcode result = FollowHops(request, nextHop);
        BeginTransferEvent(request.mUrl, whatKey, what);
        AddElapsed(timer);
        if (result == CURLE_OK && !request.mpRefusal)
            return true;
        if (result != CURLE_OK)
            EventLogger::AddIntValue(Symbol("Http Curl Error"), uint64_t(result), 10, 2);
        out.mError = request.mpRefusal ? String(request.mpRefusal) : WithCode(mpCurlErrorText, result);
        return false;
    }

    CURL* GetHandle() const { return mpCurl; }
    curl_slist* GetHeaderList() const { return mpHeaderList; }
    void KeepHandle() { mbDiscard = false; }

private:
    // The caller's headers go to the request's own origin only, and nothing
    // goes from https down to http.
    template <class NextHop>
    CURLcode FollowHops(Request& request, NextHop& nextHop) {
        String at = request.mUrl;
        for (int32_t hop = 0;; ++hop) {
            const CURLcode result = curl_easy_perform(mpCurl);
            if (result != CURLE_OK || request.mpRefusal)
                return result;
            const char* location = nullptr;
            if (!IsRedirectStatus(Code(mpCurl, CURLINFO_RESPONSE_CODE)) ||
                curl_easy_getinfo(mpCurl, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location)
                return CURLE_OK;
            if (hop == HttpCurl::kMaxRedirects)
                return CURLE_TOO_MANY_REDIRECTS;
            const String next(location);
            const bool crossOrigin = !IsSameHttpOrigin(request.mUrl, next);
            const bool sendsBody = nextHop(Code(mpCurl, CURLINFO_RESPONSE_CODE));
            if ((IsHttps(at) && !IsHttps(next)) || (crossOrigin && sendsBody)) {
                request.mpRefusal = HttpCurl::kRedirectRefusedError;
                ConsolePrintf("Http: the redirect from %s to %s is refused\n", HttpAddressForLog(at).c_str(),
                              HttpAddressForLog(next).c_str());
                return CURLE_OK;
            }
            if (crossOrigin)
                curl_easy_setopt(mpCurl, CURLOPT_HTTPHEADER, nullptr);
            at = next;
            curl_easy_setopt(mpCurl, CURLOPT_URL, at.c_str());
        }
    }

    HttpCurl& mOwner;
    CURL* mpCurl = nullptr;
    curl_slist* mpHeaderList = nullptr;
    const char* mpCurlErrorText = "";
    bool mbDiscard = true;
};

} // namespace

bool HttpCurl::FetchString(const String& url, HttpMethod method, const String* body, int32_t timeoutSeconds,
                           const HttpHeaderMap* headers, HttpResponse* response, uint64_t answerLimit) {
    HttpResponse& out = *response;
    OpenTransfer transfer(*this);
    if (!transfer.Open(headers, false, "FetchString Curl Error Code: ", out))
        return false;
    CURL* const curl = transfer.GetHandle();

    HttpStringSink sink(answerLimit);
    HttpHeaderCollector collector(out.mHeaders);
    Request request{url, transfer.GetHeaderList(), &collector, nullptr, nullptr, &mbStopping, &sink, answerLimit};
    ApplyCommonOptions(curl, request, mCertificateAuthorityFile);
    ApplyTimeLimits(curl, GetTimeLimits(Transfer::eFetchString, timeoutSeconds));
    if (body && !body->empty()) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body->size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
    }
    switch (method) {
    case HttpMethod::ePost:
        if (!body || body->empty()) {
            // A POST without a body; without POSTFIELDS libcurl would read
            // the body from standard input.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(0));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
        }
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        break;
    case HttpMethod::ePut:
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT");
        break;
    default:
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        break;
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteToSink);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &request);

    // A POST sent on by 301 or 302, and anything sent on by 303, becomes a
    // GET without a body; other redirects send the method and body again.
    const bool hasBody = body && !body->empty();
    bool bodyMethod = method == HttpMethod::ePost || method == HttpMethod::ePut;
    const auto nextHop = [&](int32_t status) {
        sink.Restart();
        if (bodyMethod && (status == 303 || ((status == 301 || status == 302) && method == HttpMethod::ePost))) {
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
            bodyMethod = false;
        }
        return bodyMethod && hasBody;
    };
    if (transfer.Perform(request, "Http Method", Symbol(GetHttpMethodName(method)), out, nextHop)) {
        ReadTransferInfo(curl, method == HttpMethod::eGet, out);
        LogTransferInfo(out);
        if (sink.GetReceived() == 0) {
            out.mError = "FetchString Empty Result";
        } else if (out.mResponseCode != 0 && !Is2xx(out.mResponseCode)) {
            out.mError = WithCode("Http Status: ", out.mResponseCode);
            out.mError += "; ";
            out.mError += sink.GetBody();
        } else {
            out.mResult = sink.GetBody();
            // A clean handle goes back to the pool with its connection.
            transfer.KeepHandle();
        }
    }
    EventLogger::EndEvent();
    return out.mError.empty();
}

bool HttpCurl::GetFile(const String& url, Ptr<ResourceConcreteLocation> location, String fileName,
                       int32_t expectedSize, const HttpHeaderMap* headers, HttpResponse* response,
                       HttpProgressFunction progress, void* userData) {
    HttpResponse& out = *response;
    if (!location || fileName.empty()) {
        out.mError = "ErrorFile";
        return false;
    }
    HttpFileWriter writer(location, fileName);
    out.mResult.clear();

    uint64_t resumeOffset = 0;
    if (expectedSize > 0 && location->HasResource(Symbol(fileName))) {
        const uint64_t present = writer.TakeExistingPart();
        if (present == uint64_t(expectedSize)) {
            out.mResult = writer.FinishDigest();
            return true;
        }
        if (present > uint64_t(expectedSize))
            writer.Restart();
        else
            resumeOffset = present;
    }

    OpenTransfer transfer(*this);
    if (!transfer.Open(headers, true, "Curl Error Code: ", out))
        return false;
    CURL* const curl = transfer.GetHandle();
    HttpHeaderCollector collector(out.mHeaders);
    Request request{url, transfer.GetHeaderList(), &collector, progress, userData, &mbStopping};
    Download download{curl, writer, out.mHeaders, resumeOffset};
    ApplyCommonOptions(curl, request, mCertificateAuthorityFile);
    ApplyTimeLimits(curl, GetTimeLimits(Transfer::eGetFile, 0));
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    // Large blocks: fewer writes to the file and digest steps per download.
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kFileBufferSize);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &download);
    // The range goes as a header of its own rather than as libcurl's resume
    // offset, so that a server that answers with the whole resource is read
    // from byte 0 instead of failing the transfer.
    String range;
    if (resumeOffset > 0) {
        range = std::string_view(std::to_string(resumeOffset));
        range += "-";
        curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
    }

    // A redirect's own answer reaches no file: each hop decides anew.
    const auto nextHop = [&](int32_t) {
        download.mbDecided = false;
        return false;
    };
    if (transfer.Perform(request, "Http File Request", Symbol(fileName), out, nextHop)) {
        if (!download.mbDecided)
            download.Decide();
        ReadTransferInfo(curl, true, out);
        LogTransferInfo(out);
        if (Is2xx(out.mResponseCode) && download.mbKeep && writer.GetPosition() != 0)
            out.mResult = writer.FinishDigest();
        else
            out.mError = WithCode("Http Status: ", out.mResponseCode);
    }
    EventLogger::EndEvent();
    return out.mError.empty();
}

bool HttpCurl::PutFile(const String& url, Ptr<ResourceConcreteLocation> location, String fileName, int32_t size,
                       const HttpHeaderMap* headers, HttpResponse* response, HttpProgressFunction progress,
                       void* userData) {
    HttpResponse& out = *response;
    if (!location || fileName.empty() || size == 0 || !location->HasResource(Symbol(fileName))) {
        out.mError = "ErrorFile";
        return false;
    }
    OpenTransfer transfer(*this);
    if (!transfer.Open(headers, true, "Curl Error Code: ", out))
        return false;
    CURL* const curl = transfer.GetHandle();

    HttpFileReader reader(location, fileName);
    // The answer to an upload is text too, bounded as a fetch's is by default.
    HttpStringSink sink(Http::kDefaultTextAnswerLimit);
    HttpHeaderCollector collector(out.mHeaders);
    Request request{url, transfer.GetHeaderList(), &collector, progress, userData, &mbStopping, &sink,
                    Http::kDefaultTextAnswerLimit};
    ApplyCommonOptions(curl, request, mCertificateAuthorityFile);
    ApplyTimeLimits(curl, GetTimeLimits(Transfer::ePutFile, 0));
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &ReadFromFile);
    curl_easy_setopt(curl, CURLOPT_READDATA, &reader);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteToSink);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &request);

    // 303 turns the upload into a GET; any other redirect sends the file again.
    bool uploads = true;
    const auto nextHop = [&](int32_t status) {
        sink.Restart();
        if (status == 303 && uploads) {
            curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
            uploads = false;
        }
        if (uploads)
            reader.Restart();
        return uploads;
    };
    if (transfer.Perform(request, "Http File Push", Symbol(fileName), out, nextHop)) {
        ReadTransferInfo(curl, false, out);
        LogTransferInfo(out);
        if (Is2xx(out.mResponseCode) && reader.GetPosition() != 0) {
            out.mResult = reader.FinishDigest();
        } else {
            out.mError = WithCode("Http Status: ", out.mResponseCode);
            out.mResult = sink.GetBody();
        }
    }
    EventLogger::EndEvent();
    return out.mError.empty();
}

const char* GetHttpMethodName(HttpMethod method) {
    switch (method) {
    case HttpMethod::eGet: return "GET";
    case HttpMethod::ePost: return "POST";
    case HttpMethod::ePut: return "PUT";
    default: return "NONE";
    }
}

String HttpAddressForLog(const String& url) {
    const std::string_view text(url);
    size_t authority = text.find("://");
    authority = authority == std::string_view::npos ? 0 : authority + 3;
    const size_t pathStart = std::min(text.find_first_of("/?#", authority), text.size());
    const size_t at = text.substr(authority, pathStart - authority).rfind('@');
    const size_t hostStart = at == std::string_view::npos ? authority : authority + at + 1;
    const size_t end = std::min(text.find_first_of("?#", pathStart), text.size());
    String out(text.substr(0, authority));
    out += text.substr(hostStart, end - hostStart);
    return out;
}
