// The "d3dtx" stream of a texture: after the members, the stream header,
// one header per region, the auxiliary records in a block when there are
// any, and the pixel data in the asynchronous section (in the document
// itself for streams without one).
//
// Every region header is checked against the description before the pixel
// data is taken: the count is mips x faces, the order smallest mip first with
// faces in order, the pitch at least the unpadded row bytes, the size pitch x
// rows of blocks and the sizes add up to the total. A file that disagrees is
// refused with a message; nothing of it reaches memory sized by its headers.

#include "GameEngine/render/resources/K3Texture.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/render/resources/TextureFormats.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint64_t kRegionHeaderBytes = 20;

void SerializeStreamHeader(MetaStream& stream, K3Texture::StreamHeader& header) {
    stream.serialize_int32(&header.mRegionCount);
    stream.serialize_int32(&header.mAuxDataCount);
    stream.serialize_int32(&header.mTotalDataSize);
}

void SerializeRegionHeader(MetaStream& stream, K3Texture::RegionStreamHeader& region) {
    stream.serialize_int32(&region.mFaceIndex);
    stream.serialize_int32(&region.mMipIndex);
    stream.serialize_int32(&region.mMipCount);
    stream.serialize_int32(&region.mDataSize);
    stream.serialize_int32(&region.mPitch);
}

// A record by its members: the Symbol takes no block, the byte buffer the
// block its type is given.
int32_t SerializeAuxiliaryRecord(MetaStream& stream, K3Texture::AuxiliaryData& record) {
    stream.serialize_Symbol(&record.mType);
    MetaClassDescription* const buffer = GetMetaClassDescription<BinaryBuffer>();
    stream.BeginObjectBlock(&record.mData, buffer, nullptr);
    const int32_t result = BinaryBuffer::MetaOperation_Serialize(&record.mData, buffer, nullptr, &stream);
    stream.EndObjectBlock(&record.mData, buffer, nullptr);
    return stream.HasError() && result == eMetaOp_Succeed ? eMetaOp_Fail : result;
}

// Whether `count` records of at least `size` bytes fit in what the binary
// stream's section still holds; a JSON document answers for its own
// records.
bool RecordsFit(MetaStream& stream, uint64_t count, uint64_t size) { return stream.RecordsFit(count, size); }

} // namespace

int32_t K3Texture::CheckRegions(MetaStream& stream, const StreamHeader& header) const {
    // Nothing could check such regions, and no device makes the texture.
    if (header.mRegionCount > 0 && GetFormatInfo(mSurfaceFormat).mBitsPerBlock == 0)
        return stream.RefuseRead("texture", "surface format %d has no layout its regions can be checked against",
                                 mSurfaceFormat);
    const uint64_t faces = uint64_t(GetFaceCount());
    const uint32_t fullChain = GetFullMipCount(mWidth, mHeight);
    if (mNumMipLevels > fullChain)
        return stream.RefuseRead("texture", "%u mips are more than a %ux%u texture has down to 1x1 (%u)", mNumMipLevels, mWidth,
                      mHeight, fullChain);
    if (uint64_t(header.mRegionCount) != uint64_t(mNumMipLevels) * faces)
        return stream.RefuseRead("texture", "%d regions stored, %u mips of %u faces need %llu", header.mRegionCount, mNumMipLevels,
                      uint32_t(faces), static_cast<unsigned long long>(mNumMipLevels * faces));
    int64_t total = 0;
    for (int32_t index = 0; index < header.mRegionCount; ++index) {
        const RegionStreamHeader& region = mRegionHeaders[size_t(index)];
        const RegionStreamHeader expected = DescribeRegion(index);
        if (region.mMipIndex != expected.mMipIndex || region.mFaceIndex != expected.mFaceIndex ||
            region.mMipCount != 1)
            return stream.RefuseRead("texture", "region %d is mip %d face %d covering %d mips, expected mip %d face %d covering 1",
                          index, region.mMipIndex, region.mFaceIndex, region.mMipCount, expected.mMipIndex,
                          expected.mFaceIndex);
        const SurfaceGeometry geometry = GetSurfaceGeometry(uint32_t(expected.mMipIndex));
        if (region.mPitch < 0 || uint64_t(region.mPitch) < geometry.mRowBytes)
            return stream.RefuseRead("texture", "region %d has pitch %d, its rows take %llu bytes", index, region.mPitch,
                          static_cast<unsigned long long>(geometry.mRowBytes));
        if (uint64_t(region.mDataSize) != uint64_t(region.mPitch) * geometry.mRows || region.mDataSize < 0)
            return stream.RefuseRead("texture", "region %d holds %d bytes, %u rows of pitch %d take %llu", index, region.mDataSize,
                          geometry.mRows, region.mPitch,
                          static_cast<unsigned long long>(uint64_t(region.mPitch) * geometry.mRows));
        total += region.mDataSize;
    }
    if (total != header.mTotalDataSize)
        return stream.RefuseRead("texture", "the regions hold %lld bytes, the header says %d", static_cast<long long>(total),
                      header.mTotalDataSize);
    return eMetaOp_Succeed;
}

int32_t K3Texture::ReadStream(MetaStream& stream, MetaClassDescription* description, MetaMemberDescription* member) {
    const int32_t members = MetaOperation_Serialize(this, description, member, &stream);
    if (members != eMetaOp_Succeed)
        return members;
    StreamHeader header;
    SerializeStreamHeader(stream, header);
    if (stream.HasError())
        return eMetaOp_Fail;
    SetMemoryCategory(GetTextureTypeMemoryKind(mType));

    if (header.mRegionCount < 0 || !RecordsFit(stream, uint64_t(header.mRegionCount), kRegionHeaderBytes))
        return stream.RefuseRead("texture", "%d region headers do not fit in the stream", header.mRegionCount);
    mRegionHeaders.assign(size_t(header.mRegionCount), RegionStreamHeader());
    for (RegionStreamHeader& region : mRegionHeaders) {
        SerializeRegionHeader(stream, region);
        if (region.mMipCount == 0)
            region.mMipCount = 1;
    }
    if (stream.HasError())
        return eMetaOp_Fail;
    if (CheckRegions(stream, header) != eMetaOp_Succeed)
        return eMetaOp_Fail;

    mAuxiliaryData.clear();
    if (header.mAuxDataCount < 0)
        return stream.RefuseRead("texture", "auxiliary record count %d is negative", header.mAuxDataCount);
    if (header.mAuxDataCount > 0) {
        stream.BeginBlock();
        // A record takes a Symbol, a block size and a buffer size at the least.
        if (!RecordsFit(stream, uint64_t(header.mAuxDataCount), 16))
            return stream.RefuseRead("texture", "%d auxiliary records do not fit in the stream", header.mAuxDataCount);
        for (int32_t i = 0; i < header.mAuxDataCount && !stream.HasError(); ++i) {
            // The buffer's own read names what is wrong.
            const int32_t result = SerializeAuxiliaryRecord(stream, mAuxiliaryData.emplace_back());
            if (result != eMetaOp_Succeed)
                return result;
        }
        stream.EndBlock();
        if (stream.HasError())
            return eMetaOp_Fail;
    }

    // The pixel data stays where it is until streaming reads it.
    SetPixelData(nullptr);
    mPixelDataConsumed = 0;
    mSurfaceData.clear();
    mRegionsHeld = 0;
    mNumMipLevelsAllocated = mNumSurfacesRequested = mNumSurfacesRequired = mNumSurfacesLoaded = 0;
    if (header.mTotalDataSize > 0) {
        const bool async = stream.GetStreamType() == 0;
        if (async && !stream.BeginAsyncSection())
            return stream.RefuseRead("texture", "%d bytes of pixel data but no asynchronous section", header.mTotalDataSize);
        const uint64_t left = stream.GetSize() > stream.GetPos() ? stream.GetSize() - stream.GetPos() : 0;
        MetaStream_Binary* const binary = dynamic_cast<MetaStream_Binary*>(&stream);
        Ptr<DataStream> pixels;
        bool taken = false;
        if (binary && (!async || uint64_t(header.mTotalDataSize) <= left))
            taken = binary->ReadSubStream(pixels, uint64_t(header.mTotalDataSize));
        if (async)
            stream.EndAsyncSection();
        SetPixelData(pixels);
        if (!taken || !pixels)
            return stream.RefuseRead("texture", "%d bytes of pixel data, the stream holds %llu", header.mTotalDataSize,
                          static_cast<unsigned long long>(left));
    }
    return stream.HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
}

int32_t K3Texture::WriteStream(MetaStream& stream, MetaClassDescription* description, MetaMemberDescription* member) {
    if (IsStreaming() || HasPendingRead())
        LoadAllRegions();
    mVersion = kStreamVersion;
    if (mNumMipLevelsAllocated < mNumMipLevels)
        return eMetaOp_Invalid;

    // The regions as the texture holds them, in memory or else in the
    // device texture (streamed there); one it holds in neither is stored
    // empty.
    const int32_t count = int32_t(GetSurfaceCount());
    std::vector<RegionStreamHeader> regions(static_cast<size_t>(count));
    std::vector<uint8_t> pixels;
    StreamHeader header;
    header.mRegionCount = count;
    header.mAuxDataCount = int32_t(mAuxiliaryData.size());
    for (int32_t index = 0; index < count; ++index) {
        RegionStreamHeader& region = regions[size_t(index)];
        region = DescribeRegion(index);
        std::span<const uint8_t> held = GetRegionData(index);
        uint64_t heldPitch = held.empty() ? 0 : uint64_t(mRegionHeaders[size_t(index)].mPitch);
        LockRecord lock;
        if (held.empty() && HasDeviceTexture() && index < int32_t(mNumSurfacesLoaded)) {
            LockRequest request;
            request.mMip = uint32_t(region.mMipIndex);
            request.mFace = uint32_t(region.mFaceIndex);
            request.mbRead = true;
            if (const auto* const data = static_cast<const uint8_t*>(Lock(lock, request))) {
                held = std::span<const uint8_t>(data, size_t(lock.mPitch) * lock.mBlockRows);
                heldPitch = lock.mPitch;
            }
        }
        if (held.empty()) {
            region.mPitch = region.mDataSize = 0;
            continue;
        }
        const SurfaceGeometry geometry = GetSurfaceGeometry(uint32_t(region.mMipIndex));
        const size_t start = pixels.size();
        pixels.resize(start + size_t(region.mDataSize), 0);
        CopyRows(std::span<uint8_t>(pixels).subspan(start), geometry.mPitch, held, heldPitch, geometry.mRows,
                 geometry.mRowBytes);
        Unlock(lock);
    }
    if (pixels.size() > size_t(INT32_MAX))
        return stream.RefuseRead("texture", "%zu bytes of pixel data are too many to store", pixels.size());
    header.mTotalDataSize = int32_t(pixels.size());

    const int32_t members = MetaOperation_Serialize(this, description, member, &stream);
    if (members != eMetaOp_Succeed)
        return members;
    SerializeStreamHeader(stream, header);
    for (RegionStreamHeader& region : regions)
        SerializeRegionHeader(stream, region);
    if (!mAuxiliaryData.empty()) {
        stream.BeginBlock();
        for (AuxiliaryData& record : mAuxiliaryData)
            SerializeAuxiliaryRecord(stream, record);
        stream.EndBlock();
    }
    if (!pixels.empty()) {
        const bool async = stream.GetStreamType() == 0;
        if (async && !stream.BeginAsyncSection())
            return stream.RefuseRead("texture", "no asynchronous section for the pixel data");
        stream.WriteData(pixels.data(), uint32_t(pixels.size()));
        if (async)
            stream.EndAsyncSection();
    }
    return stream.HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
}

int32_t K3Texture::Serialize(MetaStream* stream, MetaClassDescription* description, MetaMemberDescription* member) {
    if (!stream)
        return eMetaOp_Fail;
    if (stream->IsWriting())
        return WriteStream(*stream, description, member);
    if (stream->IsReading())
        return ReadStream(*stream, description, member);
    return eMetaOp_Fail;
}

bool K3Texture::LoadPendingRegions() {
    const int32_t count = int32_t(mRegionHeaders.size());
    if (mRegionsHeld >= count) {
        SetPixelData(nullptr);
        return true;
    }
    bool complete = true;
    while (mRegionsHeld < count) {
        const RegionStreamHeader& region = mRegionHeaders[size_t(mRegionsHeld)];
        const size_t start = mSurfaceData.size();
        if (region.mDataSize > 0) {
            // Without pixel data (a read that ended early) nothing more
            // arrives.
            if (!mpPixelData) {
                complete = false;
                break;
            }
            mSurfaceData.resize(start + size_t(region.mDataSize));
            DataStreamOp op;
            op.mpBuffer = mSurfaceData.data() + start;
            op.mSize = uint32_t(region.mDataSize);
            op.mOffset = mPixelDataConsumed;
            if (!mpPixelData->Read(op) || op.mCompleted != op.mSize) {
                mSurfaceData.resize(start);
                ConsolePrintf("ERROR: texture %s: the pixel data ends inside region %d\n", mName.c_str(), mRegionsHeld);
                complete = false;
                break;
            }
        }
        mPixelDataConsumed += uint64_t(region.mDataSize);
        ++mRegionsHeld;
    }
    SetPixelData(nullptr);
    // Held regions make whole mips, smallest first.
    mNumMipLevelsAllocated = complete ? mNumMipLevels : uint32_t(mRegionsHeld / GetFaceCount());
    mNumSurfacesLoaded = mNumSurfacesRequired = mNumSurfacesRequested = uint32_t(mRegionsHeld);
    return complete;
}
