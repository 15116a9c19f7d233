#pragma once

// The HTTP transport: every HTTP and HTTPS transfer of the engine, over
// libcurl's easy interface. Three transfers: FetchString (a request whose
// answer becomes text), GetFile (a download into a location that resumes a
// partial file) and PutFile (an upload of a resource). Each fills the
// caller's response record and writes one "HTTP" event.
//
// Transfers run on the calling thread (a worker), several at once, each on
// its own handle. The handle pool's lock is held only while a handle is
// taken or given back. Only the front end (Http) makes and destroys it.
//
// TLS: version 1.2 at least, peer and host always verified, against the
// certificate authority file set with SetCertificateAuthorityFile before
// the transport is made (libcurl's system bundle when none is set). A
// failed verification fails the transfer.
//
// Redirects are followed here, hop by hop, at most kMaxRedirects: a hop to
// another origin (scheme, host or port) carries none of the caller's
// headers, and a hop that would send a body to another origin, or go from
// https down to http, is refused.
//
// A text answer stops at the bound its fetch is given; a Content-Length
// that cannot be read fails any transfer. StopTransfers ends every running
// transfer at its next progress report (at least once a second), so that
// shutdown never waits on a server that does not answer.
//
// Events and log lines carry the address without its query or user part,
// never a header, a body or a token.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/net/HttpTypes.h"

#include "Platform/win32/Win32.h"

#include <atomic>
#include <cstdint>
#include <map>

class ResourceConcreteLocation;

class HttpCurl {
public:
    enum class Transfer : int32_t { eFetchString, eGetFile, ePutFile };

    static constexpr int32_t kMaxRedirects = 10;
    // A text answer longer than its bound, or announced so.
    static constexpr const char kAnswerTooLargeError[] = "Http Answer Too Large";
    static constexpr const char kUnreadableLengthError[] = "Http Content-Length Unreadable";
    // A redirect to http from https, or one that would carry a body to another origin.
    static constexpr const char kRedirectRefusedError[] = "Http Redirect Refused";

    // The time limits a transfer sets on its handle. Seconds; 0 is none.
    struct TimeLimits {
        int32_t mTimeout = 0;
        int32_t mConnectTimeout = 0;
        // Abort when slower than mLowSpeedBytes per second for mLowSpeedSeconds
        // (0, 0: never).
        int32_t mLowSpeedBytes = 0;
        int32_t mLowSpeedSeconds = 0;
    };
    static TimeLimits GetTimeLimits(Transfer transfer, int32_t timeoutSeconds);

    // Process-wide; read when a transport is made. Empty: libcurl's bundle.
    static void SetCertificateAuthorityFile(const String& path);

    HttpCurl();
    ~HttpCurl();
    HttpCurl(const HttpCurl&) = delete;
    HttpCurl& operator=(const HttpCurl&) = delete;

    // A free pooled handle (reset), or a new one entered as in use.
    void* AcquireHandle(bool makeNew);
    // Marks the handle free; with discard cleans it up and drops it.
    void ReleaseHandle(void* handle, bool discard);

    // answerLimit: the longest body taken, in bytes (0: no bound).
    bool FetchString(const String& url, HttpMethod method, const String* body, int32_t timeoutSeconds,
                     const HttpHeaderMap* headers, HttpResponse* response, uint64_t answerLimit = 0);
    // expectedSize 0: no size known, the file is fetched whole.
    bool GetFile(const String& url, Ptr<ResourceConcreteLocation> location, String fileName, int32_t expectedSize,
                 const HttpHeaderMap* headers, HttpResponse* response, HttpProgressFunction progress = nullptr,
                 void* userData = nullptr);
    // size must be non-zero; it is not otherwise used.
    bool PutFile(const String& url, Ptr<ResourceConcreteLocation> location, String fileName, int32_t size,
                 const HttpHeaderMap* headers, HttpResponse* response, HttpProgressFunction progress = nullptr,
                 void* userData = nullptr);

    // true: running and later transfers end at their next progress report
    // (libcurl's "aborted by callback"); false: transfers run again.
    void StopTransfers(bool stop) { mbStopping.store(stop); }

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

private:
    Win32::CriticalSection mPoolLock{4000};
    std::map<void*, bool> mPool;   // handle -> in use
    String mCertificateAuthorityFile;
    std::atomic<bool> mbStopping{false};
};

// The address as events and log lines show it: without user part, query
// or fragment.
String HttpAddressForLog(const String& url);
