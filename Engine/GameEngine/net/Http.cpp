#include "GameEngine/net/Http.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/net/HttpCurl.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/services/EnginePreferences.h"

#include "Platform/win32/Win32.h"

#include <algorithm>
#include <atomic>

namespace {

constexpr const char* kJson = "application/json";
constexpr const char* kOctetStream = "application/octet-stream";

// The transport is made and destroyed on the main thread; requests read it
// on any thread, after counting themselves in flight.
std::atomic<HttpCurl*> gTransport{nullptr};
std::atomic<bool> gbShuttingDown{false};
std::atomic<int32_t> gInFlight{0};
// The last text fetch's time-out; kNoFetchTimeout once taken.
constexpr int64_t kNoFetchTimeout = INT64_MIN;
std::atomic<int64_t> gLastFetchTimeout{kNoFetchTimeout};

// Counts the caller in flight for its lifetime and hands it the transport,
// or null when there is none or it is going away. Counting first and then
// reading the flag pairs with Shutdown, which sets the flag first and then
// reads the count: one of the two always sees the other.
class InFlight {
public:
    InFlight() {
        gInFlight.fetch_add(1);
        if (!gbShuttingDown.load())
            mpTransport = gTransport.load();
    }
    ~InFlight() { gInFlight.fetch_sub(1); }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

    HttpCurl* Get() const { return mpTransport; }

private:
    HttpCurl* mpTransport = nullptr;
};

void SetHeader(HttpHeaderMap& headers, const char* name, const char* value) {
    headers[String(name)] = String(value);
}

// Runs send(transport, headers) counted in flight, with "Content-Type" and
// "Accept" overwritten by the texts given and the defaults where still
// missing. False at once without a transport or a response record.
template <class Send>
bool Forward(HttpHeaderMap* headers, HttpResponse* response, const char* contentType, const char* accept,
             Send&& send) {
    const InFlight request;
    if (!request.Get() || !response)
        return false;
    HttpHeaderMap none;
    HttpHeaderMap& sent = headers ? *headers : none;
    if (contentType)
        SetHeader(sent, "Content-Type", contentType);
    if (accept)
        SetHeader(sent, "Accept", accept);
    Http::SetDefaultContentHeaders(sent);
    return send(*request.Get(), sent);
}

} // namespace

void Http::Initialize() {
    if (HttpCurl* const kept = gTransport.load()) {
        // A transport a timed-out shutdown left behind serves again.
        kept->StopTransfers(false);
        gbShuttingDown.store(false);
        return;
    }
    gInFlight.store(0);
    gTransport.store(new HttpCurl);
    gbShuttingDown.store(false);
}

void Http::Shutdown() {
    ShutdownWithin(kShutdownWaitMs);
}

uint32_t Http::ShutdownWithin(uint32_t waitMs) {
    HttpCurl* const transport = gTransport.load();
    if (!transport)
        return 0;
    gbShuttingDown.store(true);
    uint32_t waited = 0;
    const auto waitUntil = [&waited](uint32_t limitMs) {
        for (; gInFlight.load() > 0 && waited < limitMs; waited += kShutdownPollMs)
            Win32::Sleep(kShutdownPollMs);
    };
    // Requests get a moment to end by themselves; then transfers still
    // waiting on a server (one that never answers, a time-out of none) are
    // stopped, and their jobs end.
    waitUntil(std::min(kShutdownGraceMs, waitMs));
    if (gInFlight.load() > 0)
        transport->StopTransfers(true);
    waitUntil(waitMs);
    const int32_t left = gInFlight.load();
    if (left > 0) {
        ConsolePrintf("Http::Shutdown: %d request(s) still in flight after %u ms; the transport is kept\n", left,
                      waitMs);
        return uint32_t(left);
    }
    gTransport.store(nullptr);
    delete transport;
    return 0;
}

bool Http::IsInitialized() {
    return gTransport.load() != nullptr && !gbShuttingDown.load();
}

uint32_t Http::GetInFlightCount() {
    return uint32_t(std::max(gInFlight.load(), 0));
}

void Http::BeginRequest() {
    gInFlight.fetch_add(1);
}

void Http::EndRequest() {
    gInFlight.fetch_sub(1);
}

bool Http::FetchString(const String& url, HttpMethod method, const String* body, int32_t timeoutSeconds,
                       HttpHeaderMap* headers, HttpResponse* response, uint64_t answerLimit) {
    return Forward(headers, response, nullptr, nullptr, [&](HttpCurl& transport, HttpHeaderMap& sent) {
        gLastFetchTimeout.store(timeoutSeconds);
        return transport.FetchString(url, method, body, timeoutSeconds, &sent, response, answerLimit);
    });
}

uint64_t Http::GetTextAnswerLimit() {
    PropertySet* const preferences = GetPreferences();
    if (!preferences)
        return kDefaultTextAnswerLimit;
    const Symbol key(kTextAnswerLimitKey);
    // A script's number arrives as a float.
    if (const int32_t* const bytes = preferences->FindKeyValueAs<int32_t>(key))
        return *bytes > 0 ? uint64_t(*bytes) : kDefaultTextAnswerLimit;
    if (const float* const bytes = preferences->FindKeyValueAs<float>(key))
        return *bytes >= 1.0f && *bytes < 2147483648.0f ? uint64_t(*bytes) : kDefaultTextAnswerLimit;
    return kDefaultTextAnswerLimit;
}

bool Http::TakeLastFetchTimeout(int32_t& timeoutSeconds) {
    const int64_t taken = gLastFetchTimeout.exchange(kNoFetchTimeout);
    if (taken == kNoFetchTimeout)
        return false;
    timeoutSeconds = int32_t(taken);
    return true;
}

bool Http::GetFile(const String& url, Ptr<ResourceConcreteLocation> location, String fileName,
                   int32_t expectedSize, HttpHeaderMap* headers, HttpResponse* response,
                   HttpProgressFunction progress, void* userData) {
    return Forward(headers, response, kOctetStream, kOctetStream, [&](HttpCurl& transport, HttpHeaderMap& sent) {
        return transport.GetFile(url, std::move(location), std::move(fileName), expectedSize, &sent, response,
                                 progress, userData);
    });
}

bool Http::PutFile(const String& url, Ptr<ResourceConcreteLocation> location, String fileName, int32_t size,
                   HttpHeaderMap* headers, HttpResponse* response, HttpProgressFunction progress,
                   void* userData) {
    return Forward(headers, response, kOctetStream, nullptr, [&](HttpCurl& transport, HttpHeaderMap& sent) {
        return transport.PutFile(url, std::move(location), std::move(fileName), size, &sent, response, progress,
                                 userData);
    });
}

String Http::GetETag(const HttpResponse& response) {
    const auto found = response.mHeaders.find(String("ETag"));
    if (found == response.mHeaders.end())
        return {};
    String tag = found->second;
    tag.Trim();
    if (tag.size() > 1 && tag.front() == '"' && tag.back() == '"')
        return tag.substr(1, tag.size() - 2);
    return {};
}

void Http::SetDefaultContentHeaders(HttpHeaderMap& headers) {
    headers.try_emplace(String("Content-Type"), String(kJson));
    headers.try_emplace(String("Accept"), String(kJson));
}
