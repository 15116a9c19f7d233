/*
 * Moves file bytes between a transfer and a resource stream, feeding the bytes that completed to
 * the digest as the position advances. The stream opens on the first read or write, or earlier in
 * TakeExistingPart, which has to run before the first write if a partial file is to be continued.
 * A failed open in Read or Write is remembered until Restart, so later calls answer 0 without
 * trying again.
 */
#include "GameEngine/net/HttpTransferHelpers.h"

#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

#include <algorithm>
#include <vector>

namespace {

constexpr uint32_t kExistingPartBlockSize = 32768;

} // namespace

HttpFileEnd::HttpFileEnd(const Ptr<ResourceConcreteLocation>& location, const String& fileName)
    : mpLocation(location), mFileName(fileName) {}

HttpFileEnd::~HttpFileEnd() = default;

void HttpFileEnd::Restart() {
    mpStream = nullptr;
    mbOpenFailed = false;
    mPosition = 0;
    mDigest.Restart();
    mDigestText.clear();
}

String HttpFileEnd::FinishDigest() {
    // The text is kept, so a repeated call answers the same digits without finishing the digest
    // twice.
    if (mDigestText.empty())
        mDigestText = mDigest.Finish();
    return mDigestText;
}

HttpFileWriter::~HttpFileWriter() {
    // This body runs before the base class lets go of the stream.
    if (mpStream)
        mpStream->Flush();
}

uint64_t HttpFileWriter::TakeExistingPart() {
    Restart();
    mpLocation->OpenResource(mpStream, Symbol(mFileName), kResourceOpenRead | kResourceOpenWrite, 0);
    if (!mpStream)
        return 0;
    const uint64_t size = mpStream->GetSize();
    std::vector<uint8_t> block(kExistingPartBlockSize);
    uint64_t read = 0;
    while (read < size) {
        DataStreamOp op;
        op.mpBuffer = block.data();
        // A file of 70000 bytes is read as 32768, 32768 and 4464.
        op.mSize = uint32_t(std::min<uint64_t>(kExistingPartBlockSize, size - read));
        op.mOffset = read;
        if (!mpStream->Read(op) || op.mCompleted == 0)
            break;
        mDigest.Add(block.data(), op.mCompleted);
        read += op.mCompleted;
    }
    // A short read leaves the digest covering only part of the file, so stream and digest are
    // dropped together.
    if (size == 0 || read != size) {
        Restart();
        return 0;
    }
    mPosition = size;
    return size;
}

size_t HttpFileWriter::Write(const uint8_t* bytes, size_t count) {
    if (!mpStream && !mbOpenFailed) {
        mpLocation->Create(mpStream, mFileName, kResourceOpenWrite);
        mbOpenFailed = !mpStream;
    }
    if (!mpStream)
        return 0;
    size_t written = 0;
    while (written < count) {
        DataStreamOp op;
        op.mpBuffer = const_cast<uint8_t*>(bytes + written);
        // The cap of 1 GiB keeps the 32-bit size from truncating; the loop writes the rest.
        op.mSize = uint32_t(std::min<size_t>(count - written, 1u << 30));
        op.mOffset = mPosition;
        const bool ok = mpStream->Write(op);
        // Bytes completed by a failing write still count, keeping digest and position in step.
        mDigest.Add(bytes + written, op.mCompleted);
        mPosition += op.mCompleted;
        written += op.mCompleted;
        if (!ok || op.mCompleted == 0)
            break;
    }
    return written;
}

size_t HttpFileReader::Read(uint8_t* bytes, size_t count) {
    if (!mpStream && !mbOpenFailed) {
        mpLocation->OpenResource(mpStream, Symbol(mFileName), kResourceOpenRead, 0);
        mbOpenFailed = !mpStream;
    }
    if (!mpStream)
        return 0;
    DataStreamOp op;
    op.mpBuffer = bytes;
    op.mSize = uint32_t(std::min<size_t>(count, 1u << 30));
    op.mOffset = mPosition;
    if (!mpStream->Read(op))
        return 0;
    mDigest.Add(bytes, op.mCompleted);
    mPosition += op.mCompleted;
    return op.mCompleted;
}
