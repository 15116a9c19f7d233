#pragma once

// A folder location with faults to switch on, for saves and copies that must
// leave the stored file as it was when a write or rename fails.

#include "ForwardingLocation.h"
#include "HandleTestSupport.h"

#include <algorithm>

namespace HandleTest {

// Takes the first `limit` bytes written and fails the rest, like a full
// disk; a quiet one answers success for the bytes it dropped.
class ShortStream final : public DataStream {
public:
    ShortStream(const Ptr<DataStream>& inner, uint64_t limit, bool quiet)
        : DataStream(inner->GetResourceAddress()), mpInner(inner), mLimit(limit), mbQuiet(quiet) {}

    bool ReadData(DataStreamOp& op) override { return mpInner->ReadData(op); }
    bool WriteData(DataStreamOp& op) override {
        op.mCompleted = 0;
        if (op.mOffset >= mLimit)
            return mbQuiet || op.mSize == 0;
        DataStreamOp part = op;
        part.mSize = uint32_t(std::min<uint64_t>(op.mSize, mLimit - op.mOffset));
        const bool written = mpInner->WriteData(part);
        op.mCompleted = part.mCompleted;
        return written && (mbQuiet || part.mSize == op.mSize);
    }
    void GetInfo(DataStreamInfo& info, uint32_t flags) override { mpInner->GetInfo(info, flags); }

private:
    Ptr<DataStream> mpInner;
    uint64_t mLimit;
    bool mbQuiet;
};

// The test folder with faults to switch on: new resources that cannot be
// made, streams opened for writing that take only some bytes, and renames
// that fail.
class FaultyLocation final : public ForwardingLocation {
public:
    explicit FaultyLocation(const Ptr<ResourceConcreteLocation>& inner)
        : ForwardingLocation(Symbol("<FaultyFolder>/"), inner) {}

    std::atomic<bool> mbFailCreate{false};
    std::atomic<int64_t> mWriteLimit{-1};  // bytes a stream for writing takes; -1: all
    std::atomic<bool> mbQuietShortWrites{false};
    std::atomic<bool> mbFailRename{false};

    void OpenResource(Ptr<DataStream>& out, Symbol name, uint32_t mode, uint32_t creation) override {
        mpInner->OpenResource(out, name, mode, creation);
        if (mode & kResourceOpenWrite)
            out = Limit(out);
    }
    bool Rename(Symbol name, const String& newName) override {
        return !mbFailRename && mpInner->Rename(name, newName);
    }
    void CreateResource(Ptr<DataStream>& out, const String& name, uint32_t mode) override {
        out = nullptr;
        if (mbFailCreate)
            return;
        mpInner->CreateResource(out, name, mode);
        out = Limit(out);
    }

private:
    Ptr<DataStream> Limit(const Ptr<DataStream>& stream) const {
        const int64_t limit = mWriteLimit;
        if (stream && limit >= 0)
            return new ShortStream(stream, uint64_t(limit), mbQuietShortWrites);
        return stream;
    }
};

// The names of the files in a folder, sorted.
inline std::vector<std::string> ListFolder(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace HandleTest
