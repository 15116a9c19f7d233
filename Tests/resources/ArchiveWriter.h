#pragma once

// Writes archives of formats 2, 3 and 4 for tests, seeds and benchmarks:
// the decoded archive bytes, which WrapInContainer turns into a file.
//
// Formats 3 and 4 get their entries sorted by name CRC and their names packed
// zero-terminated into 64 KiB pages, a name never crossing a page. Format 2
// keeps the entries in the order they were added, each name a u32 length and
// its bytes. The resources' bytes follow in the order they were added.

#include "GameEngine/meta/Symbol.h"
#include "GameEngine/resources/DataStreamContainer.h"
#include "GameEngine/resources/DataStreamMemory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace ArchiveTest {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kPageSize = 0x10000;
constexpr uint32_t kEntrySize = 28;
constexpr uint32_t kMaxNameLength = kPageSize - 1;

// Where the parts of a built archive start, for tests that damage them.
struct ArchiveLayout {
    uint64_t mEntryTableStart = 0;
    uint64_t mNameTableStart = 0;
    uint64_t mNameTableSize = 0;
    uint64_t mDataStart = 0;
    // Entries in stored order, with where each one's name went.
    struct Entry {
        std::string mName;
        uint64_t mFieldsStart = 0;  // the entry's 28 bytes
        uint64_t mNameStart = 0;    // the name (format 2: its length field) in the archive
    };
    std::vector<Entry> mEntries;
};

inline void PutU16(Bytes& out, uint16_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}
inline void PutU32(Bytes& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}
inline void PutU64(Bytes& out, uint64_t value) {
    PutU32(out, uint32_t(value));
    PutU32(out, uint32_t(value >> 32));
}
inline void SetU32(Bytes& bytes, uint64_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[size_t(at) + i] = uint8_t(value >> (8 * i));
}
inline void SetU64(Bytes& bytes, uint64_t at, uint64_t value) {
    SetU32(bytes, at, uint32_t(value));
    SetU32(bytes, at + 4, uint32_t(value >> 32));
}

class ArchiveWriter {
public:
    // format 2, 3 or 4.
    explicit ArchiveWriter(int format) : mFormat(format) {}

    // The extra header field of formats 2 and 3 (readers accept 0..14).
    void SetFormatField(uint32_t value) { mFormatField = value; }
    // Formats 3 and 4: end the name table after the last name instead of
    // padding its last page (smaller files; readers must cope either way).
    void SetTrimLastPage(bool trim) { mbTrimLastPage = trim; }
    // Format 2: accept names of more than 65,535 bytes, which readers refuse.
    void SetAllowLongNames(bool allow) { mbAllowLongNames = allow; }

    // False for a name no page can hold.
    bool Add(const std::string& name, Bytes data, uint32_t preloadSize = 0) {
        if (name.size() > kMaxNameLength && !(mFormat == 2 && mbAllowLongNames))
            return false;
        mItems.push_back({name, std::move(data), preloadSize, Symbol(name.c_str()).GetCRC()});
        return true;
    }

    Bytes Build(ArchiveLayout* layout = nullptr) const {
        std::vector<size_t> order(mItems.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        if (mFormat != 2)
            std::stable_sort(order.begin(), order.end(),
                             [&](size_t a, size_t b) { return mItems[a].mCrc < mItems[b].mCrc; });

        std::vector<uint64_t> dataOffsets(mItems.size());
        uint64_t dataSize = 0;
        for (size_t i = 0; i < mItems.size(); ++i) {
            dataOffsets[i] = dataSize;
            dataSize += mItems[i].mData.size();
        }

        // Name table, and where each stored entry's name lies in it.
        Bytes names;
        std::vector<uint64_t> nameStarts(order.size());
        std::vector<std::pair<uint16_t, uint16_t>> pages(order.size());
        if (mFormat == 2) {
            for (size_t k = 0; k < order.size(); ++k) {
                const std::string& name = mItems[order[k]].mName;
                nameStarts[k] = names.size();
                PutU32(names, uint32_t(name.size()));
                names.insert(names.end(), name.begin(), name.end());
            }
        } else {
            uint32_t fill = 0;
            uint32_t page = 0;
            for (size_t k = 0; k < order.size(); ++k) {
                const std::string& name = mItems[order[k]].mName;
                const uint32_t size = uint32_t(name.size()) + 1;
                if (fill + size > kPageSize) {
                    ++page;
                    fill = 0;
                }
                nameStarts[k] = uint64_t(page) * kPageSize + fill;
                pages[k] = {uint16_t(page), uint16_t(fill)};
                names.resize(size_t(nameStarts[k]) + size, 0);
                std::memcpy(names.data() + nameStarts[k], name.data(), name.size());
                fill += size;
            }
            if (!mbTrimLastPage && !names.empty())
                names.resize((names.size() + kPageSize - 1) / kPageSize * kPageSize, 0);
        }

        Bytes out = {uint8_t('0' + mFormat), 'A', 'Q', 'B'};
        if (mFormat != 4)
            PutU32(out, mFormatField);
        PutU32(out, uint32_t(names.size()));
        PutU32(out, uint32_t(order.size()));
        const uint64_t entryTableStart = out.size();
        const uint64_t nameTableStart = entryTableStart + uint64_t(order.size()) * kEntrySize;
        for (size_t k = 0; k < order.size(); ++k) {
            const Item& item = mItems[order[k]];
            PutU64(out, item.mCrc);
            PutU64(out, dataOffsets[order[k]]);
            if (mFormat == 2)
                PutU32(out, uint32_t(nameStarts[k]));
            PutU32(out, uint32_t(item.mData.size()));
            PutU32(out, item.mPreloadSize);
            if (mFormat != 2) {
                PutU16(out, pages[k].first);
                PutU16(out, pages[k].second);
            }
        }
        out.insert(out.end(), names.begin(), names.end());
        const uint64_t dataStart = out.size();
        for (const Item& item : mItems)
            out.insert(out.end(), item.mData.begin(), item.mData.end());

        if (layout) {
            layout->mEntryTableStart = entryTableStart;
            layout->mNameTableStart = nameTableStart;
            layout->mNameTableSize = names.size();
            layout->mDataStart = dataStart;
            layout->mEntries.clear();
            for (size_t k = 0; k < order.size(); ++k)
                layout->mEntries.push_back(
                    {mItems[order[k]].mName, entryTableStart + k * kEntrySize, nameTableStart + nameStarts[k]});
        }
        return out;
    }

private:
    struct Item {
        std::string mName;
        Bytes mData;
        uint32_t mPreloadSize;
        uint64_t mCrc;
    };

    int mFormat;
    uint32_t mFormatField = 0;
    bool mbTrimLastPage = false;
    bool mbAllowLongNames = false;
    std::vector<Item> mItems;
};

inline Ptr<DataStream> MemoryStreamOf(const Bytes& bytes, const char* name = "archive-test") {
    Ptr<DataStream> stream = DataStreamMemory::Create(Symbol(name));
    if (stream && !bytes.empty()) {
        DataStreamOp op;
        op.mpBuffer = const_cast<uint8_t*>(bytes.data());
        op.mSize = uint32_t(bytes.size());
        if (!stream->Write(op))
            return nullptr;
    }
    return stream;
}

inline Bytes BytesOfStream(const Ptr<DataStream>& stream) {
    Bytes bytes(size_t(stream->GetSize()));
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = uint32_t(bytes.size());
    if (!stream->Read(op))
        return {};
    bytes.resize(op.mCompleted);
    return bytes;
}

enum class ContainerForm { Plain, Compressed, Encrypted };

// The archive as a file: a plain container needs nothing else; compressed
// and enciphered ones are written by the container writer, which needs the
// job scheduler, the async heap and (to encipher) the shared cipher key.
// Empty when writing failed.
inline Bytes WrapInContainer(const Bytes& archive, ContainerForm form = ContainerForm::Plain,
                             uint32_t chunkSize = 0x10000) {
    if (form == ContainerForm::Plain) {
        Bytes out = {'N', 'C', 'Q', 'B'};
        PutU64(out, archive.size());
        out.insert(out.end(), archive.begin(), archive.end());
        return out;
    }
    ContainerWriteRequest request;
    request.mpSrc = MemoryStreamOf(archive, "archive-source");
    request.mpDest = DataStreamMemory::Create(Symbol("archive-file"));
    request.mChunkSize = chunkSize;
    request.mbCompress = true;
    request.mbEncipher = form == ContainerForm::Encrypted;
    if (!request.mpSrc || !WriteContainer(request))
        return {};
    return BytesOfStream(request.mpDest);
}

} // namespace ArchiveTest
