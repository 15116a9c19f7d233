#pragma once

// The receiving and sending ends of one transfer, each owned by the
// transfer that made it: the text sink of a fetch, the file writer of a
// download (resuming a partial file) and the file reader of an upload. The
// file ends keep the MD5 of exactly the bytes written or read, in order.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/net/HttpDigestPipe.h"

#include <cstddef>
#include <cstdint>

class DataStream;
class ResourceConcreteLocation;

// Takes the body of a text answer up to a bound: a block that would carry
// it past the bound is refused, and the sink keeps what came before it.
class HttpStringSink {
public:
    // 0: no bound.
    explicit HttpStringSink(uint64_t limit = 0) : mLimit(limit) {}

    // False, with nothing appended, when the block passes the bound.
    bool Append(const char* bytes, size_t count) {
        if (mLimit > 0 && count > mLimit - mReceived) {
            mbOverLimit = true;
            return false;
        }
        mBody.append(std::string_view(bytes, count));
        mReceived += count;
        return true;
    }
    // Forgets what came (a redirect's answer), not that the bound was passed.
    void Restart() {
        mBody.clear();
        mReceived = 0;
    }
    uint64_t GetReceived() const { return mReceived; }
    const String& GetBody() const { return mBody; }
    bool IsOverLimit() const { return mbOverLimit; }

private:
    uint64_t mLimit;
    uint64_t mReceived = 0;
    bool mbOverLimit = false;
    String mBody;
};

// What the file ends share: the resource, its stream once open, the
// running position and the digest of the bytes passed so far.
class HttpFileEnd {
public:
    HttpFileEnd(const Ptr<ResourceConcreteLocation>& location, const String& fileName);
    ~HttpFileEnd();
    HttpFileEnd(const HttpFileEnd&) = delete;
    HttpFileEnd& operator=(const HttpFileEnd&) = delete;

    uint64_t GetPosition() const { return mPosition; }
    // Finishes the digest: 32 lower-case hexadecimal digits.
    String FinishDigest();

protected:
    // Forgets the stream, the position and the digest.
    void Restart();

    Ptr<ResourceConcreteLocation> mpLocation;
    String mFileName;
    Ptr<DataStream> mpStream;
    bool mbOpenFailed = false;
    uint64_t mPosition = 0;
    HttpDigestPipe mDigest;
    String mDigestText;
};

// Writes a download into a resource of a location. A file already present
// can be taken as the first part of the download (TakeExistingPart); the
// digest then covers the whole file.
class HttpFileWriter : public HttpFileEnd {
public:
    using HttpFileEnd::HttpFileEnd;
    ~HttpFileWriter();

    // Opens the present file, reads it once in blocks into the digest and
    // keeps it open at its end. Answers its size, or 0 (the writer then
    // starts from nothing) when it is empty or cannot be read.
    uint64_t TakeExistingPart();
    // Drops what was taken: the next write makes the file anew from byte 0.
    using HttpFileEnd::Restart;

    // Writes at the running position (making the file on the first write);
    // answers the bytes written, fewer on any failure.
    size_t Write(const uint8_t* bytes, size_t count);
};

// Reads an upload from a resource of a location, opening it on the first
// read; a file that cannot be opened reads as empty.
class HttpFileReader : public HttpFileEnd {
public:
    using HttpFileEnd::HttpFileEnd;

    // Up to `count` bytes from the running position; 0 at the end.
    size_t Read(uint8_t* bytes, size_t count);
    // Starts again from byte 0 (the upload is sent again after a redirect).
    using HttpFileEnd::Restart;
};
