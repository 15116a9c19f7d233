/*
 * Serves a window of a parent stream by rewriting each request and passing it on; no bytes are
 * held here. The synchronous calls work on a copy of the request, so the caller's offset and size
 * stay as given and only the count of bytes moved comes back. The asynchronous calls also pass a
 * cut copy and hand out the parent's job. A window of a window is made directly on the same
 * parent, so nesting adds no further hops.
 */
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
    // The parent has to fill in its own size first, because the window's size is worked out from
    // it.
    info.mSize = RangeSize(info.mSize, mStart, mSizeLimit);
    info.mDevicePosition += mStart;
}

bool DataStreamSubStream::CutCopy(DataStreamCopyOp& cut) const {
    const uint64_t asked = cut.mSize;
    cut.mCopied = 0;
    if (mSizeLimit) {
        // With a limit of 100, a copy of 50 bytes from offset 80 is cut to 20, and from offset 100
        // on nothing is left.
        const uint64_t left = cut.mSrcOffset < mSizeLimit ? mSizeLimit - cut.mSrcOffset : 0;
        if (cut.mSize > left)
            cut.mSize = left;
    }
    const uint64_t offset = cut.mSrcOffset + mStart;
    // An unsigned sum below its own operand has wrapped past 64 bits; the copy is emptied so that
    // it cannot hit an unrelated place in the parent.
    if (offset < cut.mSrcOffset)
        cut.mSize = 0;
    cut.mSrcOffset = offset;
    return cut.mSize == asked;
}

bool DataStreamSubStream::Copy(DataStreamCopyOp& op) {
    DataStreamCopyOp cut = op;
    // Asked for more than the range holds: copy what there is, report failure.
    const bool whole = CutCopy(cut);
    const bool ok = mpParent->Copy(cut);
    op.mCopied = cut.mCopied;
    return ok && whole;
}

void DataStreamSubStream::AsyncRead(JobHandle<DataStreamOp>& out, DataStreamOp& op) {
    DataStreamOp cut = op;
    CutToRange(cut, mStart, mSizeLimit);
    mpParent->AsyncRead(out, cut);
}

void DataStreamSubStream::AsyncWrite(JobHandle<DataStreamOp>& out, DataStreamOp& op) {
    DataStreamOp cut = op;
    CutToRange(cut, mStart, mSizeLimit);
    mpParent->AsyncWrite(out, cut);
}

void DataStreamSubStream::AsyncCopy(JobHandle<DataStreamOp>& out, DataStreamCopyOp& op) {
    DataStreamCopyOp cut = op;
    CutCopy(cut);
    mpParent->AsyncCopy(out, cut);
}

void DataStreamSubStream::GetSubStream(Ptr<DataStream>& out, const DataStreamRange& range) {
    DataStreamRange combined;
    combined.mResourceAddress = range.mResourceAddress;
    CombineRanges(mStart, mSizeLimit, range.mStart, range.mSize, combined.mStart, combined.mSize);
    out = Create(mpParent, combined);
}
