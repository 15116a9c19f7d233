#pragma once

// The one way into the HTTP transport. Initialize makes the transport,
// Shutdown destroys it once no request is in flight, stopping the transfers
// of those still running after a short grace. Every request counts
// in flight while it runs (fetches and file transfers alike), and gets the
// default content headers where the caller's map lacks them. Any thread.
//
// Without a transport, or while shutting down, the transfers answer false
// at once and touch neither the response nor the event log.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/net/HttpTypes.h"

#include <cstdint>

class ResourceConcreteLocation;

class Http {
public:
    // How long Shutdown waits for requests in flight before it gives up.
    static constexpr uint32_t kShutdownWaitMs = 30000;
    static constexpr uint32_t kShutdownPollMs = 100;
    // How long Shutdown lets requests end by themselves before it stops
    // their transfers (HttpCurl::StopTransfers).
    static constexpr uint32_t kShutdownGraceMs = 5000;

    static void Initialize();
    static void Shutdown();
    // Shutdown with a wait of at most waitMs; answers the requests still in
    // flight when it gave up (0 when the transport was destroyed). A
    // transport left so is kept, refusing new requests, until a later
    // Shutdown finds it idle, or Initialize takes it up again.
    static uint32_t ShutdownWithin(uint32_t waitMs);
    static bool IsInitialized();
    static uint32_t GetInFlightCount();

    // Counted requests of the request layer.
    static void BeginRequest();
    static void EndRequest();

    // The setting that bounds a text answer (fetched texts, the service's
    // documents, JSON bodies), in bytes: an int32 or a script's number in the
    // preferences; a missing or non-positive value gives the default. Downloads to files
    // are not bounded by it.
    static constexpr const char kTextAnswerLimitKey[] = "Http Text Answer Limit";
    static constexpr uint64_t kDefaultTextAnswerLimit = 32ull * 1024 * 1024;
    // Read from the preferences now; the request layer reads it when a
    // request is made.
    static uint64_t GetTextAnswerLimit();

    // answerLimit: the longest body taken (0: no bound); a longer answer
    // fails with HttpCurl::kAnswerTooLargeError.
    static bool FetchString(const String& url, HttpMethod method, const String* body, int32_t timeoutSeconds,
                            HttpHeaderMap* headers, HttpResponse* response,
                            uint64_t answerLimit = kDefaultTextAnswerLimit);
    // The time-out of the text fetch last handed to the transport, once:
    // false when none was handed over since the last take. For diagnostics.
    static bool TakeLastFetchTimeout(int32_t& timeoutSeconds);
    // Sends and accepts "application/octet-stream".
    static bool GetFile(const String& url, Ptr<ResourceConcreteLocation> location, String fileName,
                        int32_t expectedSize, HttpHeaderMap* headers, HttpResponse* response,
                        HttpProgressFunction progress = nullptr, void* userData = nullptr);
    // Sends "application/octet-stream"; accepts "application/json" unless
    // the caller asks for something else.
    static bool PutFile(const String& url, Ptr<ResourceConcreteLocation> location, String fileName, int32_t size,
                        HttpHeaderMap* headers, HttpResponse* response, HttpProgressFunction progress = nullptr,
                        void* userData = nullptr);

    // The quoted strong tag of the answer's "ETag" header, without its
    // quotes; empty when there is none, or it is weak or unquoted.
    static String GetETag(const HttpResponse& response);
    // "Content-Type" and "Accept" "application/json" where missing.
    static void SetDefaultContentHeaders(HttpHeaderMap& headers);
};
