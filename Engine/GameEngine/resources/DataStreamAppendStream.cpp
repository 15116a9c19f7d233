/*
 * Presents a flat list of streams as one continuous stream. CreateJoined builds the list once, and
 * nothing here changes it afterwards. Reads and copies ask Locate which part holds the starting
 * offset, then walk forward and issue one request per part until the size is used up. Locate needs
 * at least one part, so both callers deal with an empty list first.
 */
#include "GameEngine/resources/DataStreamAppendStream.h"

#include <algorithm>
#include <new>

Ptr<DataStream> DataStreamAppendStream::CreateJoined(const ResourceAddress& address, const Ptr<DataStream>& first,
                                                     const Ptr<DataStream>& other) {
    auto* const joined = new (std::nothrow) DataStreamAppendStream(address);
    if (!joined)
        return nullptr;
    // The Ptr takes the new stream before any part is added, so the stream already has an owner
    // while the list grows.
    Ptr<DataStream> result(joined);
    joined->AddParts(first);
    joined->AddParts(other);
    return result;
}

void DataStreamAppendStream::AddParts(const Ptr<DataStream>& stream) {
    if (!stream)
        return;
    // Taking the parts of a joined stream keeps the list flat. The target is a stream just made by
    // CreateJoined, so the insert never reads from the vector it is growing.
    if (auto* const joined = dynamic_cast<DataStreamAppendStream*>(stream.Get()))
        mParts.insert(mParts.end(), joined->mParts.begin(), joined->mParts.end());
    else
        mParts.push_back(stream);
}

void DataStreamAppendStream::Concatenate(Ptr<DataStream>& out, const Ptr<DataStream>& other) {
    out = CreateJoined(mResourceAddress, this, other);
}

void DataStreamAppendStream::Locate(uint64_t offset, uint32_t& index, uint64_t& partOffset) const {
    const uint32_t count = uint32_t(mParts.size());
    partOffset = offset;
    if (count < 2) {
        index = count - 1;
        return;
    }
    // With parts of 100 and 50 bytes, offset 120 gives part 1 at 20, and offset 100 gives part 1
    // at 0. An empty part is stepped over, since its size never exceeds the offset. The loop ends
    // on the last part without measuring it.
    for (index = 0; index + 1 < count; ++index) {
        const uint64_t size = mParts[index]->GetSize();
        if (size > partOffset)
            return;
        partOffset -= size;
    }
}

bool DataStreamAppendStream::ReadData(DataStreamOp& op) {
    op.mCompleted = 0;
    if (mParts.empty())
        return op.mSize == 0;
    uint32_t index;
    uint64_t partOffset;
    Locate(op.mOffset, index, partOffset);
    uint32_t remaining = op.mSize;
    // Reading 50 bytes at offset 80 from parts of 100 and 50 bytes takes 20 from the first and 30
    // from the start of the second. Running out of parts still succeeds, and mCompleted then shows
    // the short count.
    for (; remaining && index < mParts.size(); ++index, partOffset = 0) {
        DataStream* const part = mParts[index];
        const uint64_t partSize = part->GetSize();
        if (partOffset >= partSize)
            continue;
        DataStreamOp read;
        read.mpBuffer = static_cast<uint8_t*>(op.mpBuffer) + op.mCompleted;
        read.mSize = uint32_t(std::min<uint64_t>(partSize - partOffset, remaining));
        read.mOffset = partOffset;
        read.mPriority = 1;
        read.mpWaitContext = op.mpWaitContext;
        const bool ok = part->ReadData(read);
        op.mCompleted += read.mCompleted;
        // Stop at a part that delivers less than asked, because the next part's bytes would
        // otherwise land after a gap.
        if (!ok || read.mCompleted != read.mSize)
            return false;
        remaining -= read.mSize;
    }
    return true;
}

bool DataStreamAppendStream::WriteData(DataStreamOp& op) {
    op.mCompleted = 0;
    return false;
}

void DataStreamAppendStream::GetInfo(DataStreamInfo& info, uint32_t flags) {
    uint64_t total = 0;
    for (size_t i = 0; i < mParts.size(); ++i) {
        DataStreamInfo partInfo;
        mParts[i]->GetInfo(partInfo, flags);
        total += partInfo.mSize;
        if (i == 0) {
            info.mDevicePosition = partInfo.mDevicePosition;
            info.mBaseKind = partInfo.mKind == DataStreamInfo::kKindJoined ? partInfo.mBaseKind : partInfo.mKind;
        }
    }
    info.mSize = total;
    info.mKind = DataStreamInfo::kKindJoined;
}

bool DataStreamAppendStream::Copy(DataStreamCopyOp& op) {
    op.mCopied = 0;
    if (!op.mpDestStream)
        return false;
    if (mParts.empty())
        return op.mSize == 0;
    uint32_t index;
    uint64_t partOffset;
    Locate(op.mSrcOffset, index, partOffset);
    uint64_t remaining = op.mSize;
    for (; remaining && index < mParts.size(); ++index, partOffset = 0) {
        DataStream* const part = mParts[index];
        const uint64_t partSize = part->GetSize();
        if (partOffset >= partSize)
            continue;
        DataStreamCopyOp copy;
        copy.mpDestStream = op.mpDestStream;
        copy.mDestOffset = op.mDestOffset + op.mCopied;
        copy.mSrcOffset = partOffset;
        copy.mSize = std::min(partSize - partOffset, remaining);
        // Only the piece that completes the whole request may carry the final flag, since the
        // destination receives several copies for one request.
        copy.mbFinal = op.mbFinal && copy.mSize == remaining;
        copy.mPriority = op.mPriority;
        copy.mSubPriority = op.mSubPriority;
        copy.mpWaitContext = op.mpWaitContext;
        const bool ok = part->Copy(copy);
        op.mCopied += copy.mCopied;
        if (!ok || copy.mCopied != copy.mSize)
            return false;
        remaining -= copy.mSize;
    }
    // Asked for bytes past the end of the last part.
    return remaining == 0;
}
