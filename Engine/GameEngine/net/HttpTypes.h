#pragma once

// What a caller hands the HTTP transport and what it gets back: the method,
// the request and response header maps, the response record and the
// progress callback of the file transfers.

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"

#include <cstdint>

// Sent as GET when 0 or outside 0..3.
enum class HttpMethod : int32_t {
    eNone = 0,
    eGet = 1,
    ePost = 2,
    ePut = 3,
};

// The method's event-log name: "NONE", "GET", "POST" or "PUT"; "NONE" for a
// number outside 0..3.
const char* GetHttpMethodName(HttpMethod method);

// Header name to value, sent in ascending byte order of the names.
using HttpHeaderMap = Map<String, String>;

// Filled by a transfer; the caller owns it. Times are milliseconds, -1 when
// the library could not supply them.
struct HttpResponse {
    String mResult;   // the body text, or the file's MD5 digest in hex
    String mError;    // empty on success
    int32_t mProxyConnectCode = 0;
    int32_t mResponseCode = 0;
    int32_t mNameLookupMs = 0;
    int32_t mConnectMs = 0;
    int32_t mTlsConnectMs = 0;
    int32_t mPreTransferMs = 0;
    int32_t mStartTransferMs = 0;
    int32_t mTotalMs = 0;
    int32_t mRedirectMs = 0;
    int32_t mPayloadBytes = 0;            // received for GET, sent otherwise
    int32_t mPayloadBytesPerSecond = 0;
    HttpHeaderMap mHeaders;
};

// Called while a file transfer runs with the bytes received so far and the
// bytes to receive; answering true aborts the transfer.
using HttpProgressFunction = bool (*)(void* userData, int64_t received, int64_t total);
