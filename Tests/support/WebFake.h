#pragma once

// Starts the web stand-in (web_fake.py) for a test suite: a Python server on
// 127.0.0.1 at a free port, serving the routes of a JSON scenario (a route
// may also be a sequence of answers, see the script), over TLS
// with a certificate made by the `openssl` command in the suite's folder.
// Every request it reads goes to a JSON-lines log that ReadLog returns.
// Stop (or the destructor) ends the server by its process id.
//
// Certificates (MakeCertificates, once per folder): a test authority and a
// certificate for 127.0.0.1 signed by it; one for another host signed by
// it; and one for 127.0.0.1 signed by an authority outside the bundle.

#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

struct WebFakeRequest {
    std::string mMethod;
    std::string mPath;
    std::map<std::string, std::string> mHeaders;   // names lower-cased
    uint64_t mBodyLength = 0;
    std::string mBodyMd5;
    std::string mBody;        // its first 64 KiB
    int mClientPort = 0;
    std::string mTlsError;    // set for a handshake that failed (no request)

    // The members of a body of named JSON documents, in body order, each
    // followed by " (no document)" when its value is not an object; one
    // "<not an object>" for another body.
    std::vector<std::string> DocumentNames() const;
};

class WebFake {
public:
    enum class Identity {
        ePlain,         // no TLS
        eTrusted,       // 127.0.0.1, signed by the test authority
        eOtherHost,     // another host name, signed by the test authority
        eStrayAuthority,// 127.0.0.1, signed by an authority outside the bundle
        eOldTls,        // trusted, but TLS 1.1 at most
    };

    // Makes the certificates in `folder` (ending in "/"); false with the
    // failing command in `error`.
    static bool MakeCertificates(const std::string& folder, std::string& error);
    // The test authority's certificate, the bundle the engine is given.
    static std::string AuthorityFile(const std::string& folder) { return folder + "ca.pem"; }

    WebFake() = default;
    ~WebFake() { Stop(); }
    WebFake(const WebFake&) = delete;
    WebFake& operator=(const WebFake&) = delete;

    // Writes the scenario and starts the server; false with a reason.
    bool Start(const std::string& folder, const std::string& name, const std::string& scenarioJson,
               Identity identity, std::string& error);
    void Stop();

    int GetPort() const { return mPort; }
    // "https://127.0.0.1:<port><path>" ("http" without TLS).
    std::string Url(const std::string& path) const;
    std::vector<WebFakeRequest> ReadLog() const;
    // Forgets what was logged so far.
    void ClearLog() const;

private:
    pid_t mPid = -1;
    int mPort = 0;
    bool mbTls = false;
    std::string mLogFile;
};
