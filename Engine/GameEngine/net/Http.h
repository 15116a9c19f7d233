#pragma once

// The one way into the HTTP transport. Initialize makes the transport,
// Shutdown destroys it once no request is in flight. Every request counts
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

    static bool FetchString(const String& url, HttpMethod method, const String* body, int32_t timeoutSeconds,
                            HttpHeaderMap* headers, HttpResponse* response);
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
