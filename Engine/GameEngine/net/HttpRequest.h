#pragma once

// One text request to a web address, and its background form: a request
// handed to a job on the "HTTP" pool, which fetches it, calls the caller's
// completion function on the worker, queues the named script function with
// the answer's text for the main thread, and frees the request. A
// background request counts in flight from its construction to the end of
// its job, so shutdown waits for it.
//
// One thread at a time: the builder until the job is queued, then the job.
// Web requests raise nothing: the outcome is in the response.

#include "GameEngine/core/String.h"
#include "GameEngine/net/HttpTypes.h"

#include <cstdint>

class HttpRequest;

// Runs on the worker once the transfer has ended. It sees the request whole
// and must not keep it; it frees its own user data.
using HttpRequestCompletion = void (*)(HttpRequest* request, void* userData);

class HttpRequest {
public:
    // The header entries are copied only for a non-empty URL.
    HttpRequest(const String& url, HttpMethod method, const String& body, int32_t timeoutSeconds,
                const HttpHeaderMap* headers);
    // The background form; counted in flight until its job ends (or, for a
    // request never handed to a job, until it is destroyed).
    HttpRequest(const String& url, const String& scriptCallback, HttpRequestCompletion completion, void* userData,
                HttpMethod method, const String& body, int32_t timeoutSeconds, const HttpHeaderMap* headers);
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // Hands a background request to a job on the "HTTP" pool, which owns it
    // from then on; without a pool the job runs here, now.
    static void Start(HttpRequest* request);

    // Sends the request through the front end; the response carries the
    // outcome. A request the front end refuses ends with empty texts.
    void Fetch();

    // Where the answer names its documents with an item key, its result
    // becomes the text of the first document by name; a body that does not
    // split sets the error text and keeps the result as it came. The
    // documents pass through "<Temp>/" (without it the body does not split)
    // and their files are gone again when this returns.
    void ReadServiceDocument();

    const String& GetURL() const { return mURL; }
    HttpMethod GetMethod() const { return mMethod; }
    const String& GetBody() const { return mBody; }
    const HttpHeaderMap& GetRequestHeaders() const { return mRequestHeaders; }
    int32_t GetTimeoutSeconds() const { return mTimeoutSeconds; }
    const HttpResponse& GetResponse() const { return mResponse; }
    HttpResponse& GetResponse() { return mResponse; }
    const String& GetScriptCallback() const { return mScriptCallback; }

private:
    static void RunJob(void* request);

    String mURL;
    HttpMethod mMethod;
    String mBody;
    HttpHeaderMap mRequestHeaders;
    int32_t mTimeoutSeconds;
    // The text bound in force when the request was made (Http::GetTextAnswerLimit).
    uint64_t mAnswerLimit;
    HttpResponse mResponse;
    HttpRequestCompletion mpCompletion = nullptr;
    String mScriptCallback;
    void* mpUserData = nullptr;
    bool mbCounted = false;
};
