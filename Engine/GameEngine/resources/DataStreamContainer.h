#pragma once

// Containers: a plain payload ("NCQB"), or fixed-size chunks each stored
// compressed with raw deflate ("ZCQB"), and enciphered as well ("ECQB"). A
// chunk whose stored length equals the chunk size is stored as it is.
//
// DataStream_Container shows the decoded bytes of a container as an ordinary
// random-access stream. It reads only the chunks a request touches, as job
// pipelines (read, decipher, inflate, copy), and keeps recently used partial
// chunks in the chunk cache.

#include "GameEngine/resources/DataStream.h"

#include <cstdint>

class DataStreamContainerImpl;

// Header of the chunked forms: magic, chunk size, chunk count, then
// count + 1 chunk offsets.
constexpr uint32_t kContainerChunkedHeaderSize = 12;
constexpr uint32_t kContainerPlainHeaderSize = 12;
constexpr uint32_t kContainerMaxChunkSize = 0xFFFFF;
constexpr uint32_t kContainerMaxChunkCount = 0xFFFFF;
// Never more than deflate can make of a chunk of `size` bytes.
constexpr uint64_t ContainerStoredChunkBound(uint64_t size) {
    return size + (size >> 3) + (size >> 6) + (size >> 8) + 16;
}
// Deflate makes at most 258 bytes of two bits (a length and a distance code
// of one bit each), so no stream expands its bytes more than this.
constexpr uint64_t kDeflateMaxExpansion = 1032;
// Never fewer than deflate needs to make a chunk of `size` bytes.
constexpr uint64_t ContainerStoredChunkMinimum(uint64_t size) {
    return (size + kDeflateMaxExpansion - 1) / kDeflateMaxExpansion;
}

class DataStream_Container final : public DataStream {
public:
    // Reads the container header of src; out is the decoded stream, empty
    // when the header or chunk table is bad (reported on the console).
    // storedSize, when given, gets the stored payload size (plain) or the end
    // of the last chunk (chunked).
    static void Open(Ptr<DataStream>& out, const Ptr<DataStream>& src, uint64_t* storedSize = nullptr);

    ~DataStream_Container() override;

    bool Read(DataStreamOp& op) override;
    // A container is read through Read and AsyncRead only.
    bool ReadData(DataStreamOp& op) override;
    bool WriteData(DataStreamOp& op) override;
    void GetInfo(DataStreamInfo& info, uint32_t flags) override;
    void GetSubStream(Ptr<DataStream>& out, const DataStreamRange& range) override;
    using DataStream::GetSubStream;
    void AsyncRead(JobHandle<DataStreamOp>& out, DataStreamOp& op) override;

    DataStreamContainerImpl* GetImplementation() const { return mpImplementation; }
    uint64_t GetStart() const { return mStart; }
    uint64_t GetSizeLimit() const { return mSizeLimit; }

private:
    DataStream_Container(const ResourceAddress& address, const Ptr<DataStreamContainerImpl>& implementation,
                         uint64_t start, uint64_t sizeLimit);
    // The request cut to the range shown and to the decoded bytes.
    DataStreamOp CutRequest(const DataStreamOp& op) const;

    Ptr<DataStreamContainerImpl> mpImplementation;
    uint64_t mStart = 0;
    uint64_t mSizeLimit = 0;
};

// Helpers that act only on container streams.
// Chunked, and the chunks take less room than the decoded bytes.
bool IsContainerCompressed(const Ptr<DataStream>& stream);
bool IsContainerEncrypted(const Ptr<DataStream>& stream);
// The stored bytes behind a range of decoded bytes; other streams answer length.
uint64_t EstimateStoredBytes(const Ptr<DataStream>& stream, uint64_t position, uint64_t length);
// Mode 0 reads the container from a memory copy of its source from now on.
// Modes 1 (at the next disk-cache update) and 2 (in the background) have the
// disk cache copy the source and read the copy once it is complete. A
// container already cached or queued changes nothing. False for other streams.
bool SetCacheMode(const Ptr<DataStream>& stream, int32_t mode);
// Reads from the source again, dropping any disk-cache request.
void Uncache(const Ptr<DataStream>& stream);
// The disk cache still has to copy the container.
bool IsBeingCached(const Ptr<DataStream>& stream);
// A background copy is finished at the next disk-cache update; answers
// whether there was one.
bool PromoteCaching(const Ptr<DataStream>& stream);

struct ContainerWriteRequest {
    Ptr<DataStream> mpDest;
    Ptr<DataStream> mpSrc;
    uint64_t mDestOffset = 0;
    uint32_t mChunkSize = 0x10000;
    bool mbCompress = true;
    bool mbEncipher = false;
};

// Writes the source as a container: plain when not compressing or when the
// source is empty, else chunked, with up to 128 chunks compressed (and
// enciphered) by jobs at once while the calling thread writes them in order.
// Enciphering requires compressing. Answers the container's length in bytes,
// 0 on failure (reported on the console).
uint64_t WriteContainer(const ContainerWriteRequest& request);
