#pragma once

// The wait of a script thread on one request: the request runs on the
// "HTTP" pool, and the thread wakes with the answer's text, or with nil, the
// response code and the error text. The request counts in flight from Start
// until its work ends. Built and read on the main thread; the worker writes
// the request only before the handler's event is set.

#include "GameEngine/net/HttpRequest.h"
#include "GameEngine/script/ScriptThread.h"

class HttpGetSleepHandler : public ScriptSleepHandlerThreaded {
public:
    HttpGetSleepHandler(const String& url, HttpMethod method, const String& body, int32_t timeoutSeconds,
                        const HttpHeaderMap* headers);

    // Counts the request and hands it to the pool; false when already started.
    bool Start();
    void PushResultValues(const ScriptCall& results) override;

    const HttpRequest& GetRequest() const { return mRequest; }

protected:
    void DoWork() override;

private:
    HttpRequest mRequest;
    bool mbCounted = false;
};
