/*
 * Carries one request for a sleeping script thread. Start counts it in flight and starts the
 * threaded base, DoWork fetches and ends the count, and PushResultValues turns the response into
 * script values.
 */
#include "GameEngine/net/HttpGetSleepHandler.h"

#include "GameEngine/net/Http.h"
#include "GameEngine/script/ScriptCall.h"

HttpGetSleepHandler::HttpGetSleepHandler(const String& url, HttpMethod method, const String& body,
                                         int32_t timeoutSeconds, const HttpHeaderMap* headers)
    : mRequest(url, method, body, timeoutSeconds, headers) {}

bool HttpGetSleepHandler::Start() {
    if (mbCounted)
        return false;
    // Counting comes before the base starts, as the worker could otherwise end the request before
    // it was counted.
    mbCounted = true;
    Http::BeginRequest();
    return ScriptSleepHandlerThreaded::Start();
}

void HttpGetSleepHandler::DoWork() {
    mRequest.Fetch();
    Http::EndRequest();
}

void HttpGetSleepHandler::PushResultValues(const ScriptCall& call) {
    HttpResponse& response = mRequest.GetResponse();
    // An empty body counts as failure even without an error: a 204 answer gives nil, 204 and an
    // empty text.
    if (!response.mError.empty() || response.mResult.empty()) {
        call.PushNil();
        call.PushNumber(float(response.mResponseCode));
        call.PushText(response.mError);
        return;
    }
    // A body that does not split reaches the script as it came.
    mRequest.ReadServiceDocument();
    call.PushText(response.mResult);
}
