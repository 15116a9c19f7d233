#include "GameEngine/resources/DataStreamSubStream.h"

#include <new>

Ptr<DataStream> DataStreamSubStream::Create(const Ptr<DataStream>& parent, const DataStreamRange& range) {
    if (!parent)
        return nullptr;
    return new (std::nothrow) DataStreamSubStream(parent, range);
}

template <class Call>
bool DataStreamSubStream::Forward(DataStreamOp& op, Call call) {
    DataStreamOp cut = op;
    cut.mCompleted = 0;
    CutToRange(cut, mStart, mSizeLimit);
    const bool ok = call(cut);
    op.mCompleted = cut.mCompleted;
    return ok;
}

bool DataStreamSubStream::Read(DataStreamOp& op) {
    return Forward(op, [this](DataStreamOp& cut) { return mpParent->Read(cut); });
}

bool DataStreamSubStream::Write(DataStreamOp& op) {
    return Forward(op, [this](DataStreamOp& cut) { return mpParent->Write(cut); });
}

bool DataStreamSubStream::ReadData(DataStreamOp& op) {
    return Forward(op, [this](DataStreamOp& cut) { return mpParent->ReadData(cut); });
}

bool DataStreamSubStream::WriteData(DataStreamOp& op) {
    return Forward(op, [this](DataStreamOp& cut) { return mpParent->WriteData(cut); });
}

void DataStreamSubStream::GetInfo(DataStreamInfo& info, uint32_t flags) {
    mpParent->GetInfo(info, flags);
    info.mSize = RangeSize(info.mSize, mStart, mSizeLimit);
    info.mDevicePosition += mStart;
}

bool DataStreamSubStream::Copy(DataStreamCopyOp& op) {
    DataStreamCopyOp cut = op;
    cut.mCopied = 0;
    if (mSizeLimit) {
        const uint64_t left = cut.mSrcOffset < mSizeLimit ? mSizeLimit - cut.mSrcOffset : 0;
        if (cut.mSize > left)
            cut.mSize = left;
    }
    const uint64_t offset = cut.mSrcOffset + mStart;
    if (offset < cut.mSrcOffset)
        cut.mSize = 0;
    cut.mSrcOffset = offset;
    // Asked for more than the range holds: copy what there is, report failure.
    const bool clipped = cut.mSize != op.mSize;
    const bool ok = mpParent->Copy(cut);
    op.mCopied = cut.mCopied;
    return ok && !clipped;
}

void DataStreamSubStream::GetSubStream(Ptr<DataStream>& out, const DataStreamRange& range) {
    DataStreamRange combined;
    combined.mResourceAddress = range.mResourceAddress;
    CombineRanges(mStart, mSizeLimit, range.mStart, range.mSize, combined.mStart, combined.mSize);
    out = Create(mpParent, combined);
}
