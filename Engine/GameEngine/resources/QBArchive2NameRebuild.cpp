#include "GameEngine/resources/QBArchive2Opener.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/resources/DataStreamContainerImpl.h"
#include "GameEngine/resources/DataStreamMemory.h"

#include <cstring>

namespace {

// A format-2 name record: a u32 length, then the bytes. False when it does
// not lie wholly inside the table; tooLong when it could not fit a page.
bool LocateNameRecord(const uint8_t* table, uint32_t tableSize, uint32_t offset, const uint8_t*& name,
                      uint32_t& length, bool& tooLong) {
    tooLong = false;
    if (offset > tableSize || tableSize - offset < 4)
        return false;
    length = LoadLittleU32(table + offset);
    if (length > QBArchive2::kMaxNameLength) {
        tooLong = true;
        return false;
    }
    if (length > tableSize - offset - 4)
        return false;
    name = table + offset + 4;
    return true;
}

// Pages a format-2 name table may take once rebuilt. Names placed in pages
// waste less than the name that did not fit, so two neighbouring pages hold
// more than one page of the table's bytes; anything beyond this comes from
// records that overlap or are shared, and could expand a small file without
// bound. The +1 counts the shared empty name.
uint32_t MaxRebuiltPages(uint32_t tableSize) {
    const uint64_t pages = (uint64_t(tableSize) + 1 + QBArchive2::kNamePageSize - 1) / QBArchive2::kNamePageSize;
    return uint32_t(2 * pages + 1);
}

} // namespace

// Format 2 keeps names as length-prefixed records anywhere in the table; they
// are copied into zero-terminated names packed in whole pages, as formats 3
// and 4 store them. A record that cannot be read gives its entry the empty
// name, shared by every such entry.
bool QBArchive2::Opener::RebuildNamePages(const uint32_t* nameOffsets) {
    TempBuffer tableBuffer;
    const uint8_t* table = nullptr;
    if (mNameTableSize) {
        table = static_cast<const uint8_t*>(tableBuffer.Allocate(int32_t(mNameTableSize), 16));
        if (!table)
            return Fail("out of memory for the name table");
        DataStreamOp read;
        read.mpBuffer = const_cast<uint8_t*>(table);
        read.mSize = mNameTableSize;
        if (!mpArchive->mpNameTable->Read(read) || read.mCompleted != mNameTableSize)
            return Fail("the name table cannot be read");
    }
    const Ptr<DataStream> pages = DataStreamMemory::Create(mpContainer->mResourceAddress, kNamePageSize);
    TempBuffer pageBuffer{int32_t(kNamePageSize)};
    auto* const page = static_cast<uint8_t*>(pageBuffer.GetPointer());
    if (!pages || !page)
        return Fail("out of memory for the name pages");

    const uint32_t maxPages = MaxRebuiltPages(mNameTableSize);
    uint32_t pageIndex = 0;
    uint32_t fill = 0;
    bool flushFailed = false;
    auto flush = [&] {
        DataStreamOp write;
        write.mpBuffer = page;
        write.mSize = kNamePageSize;
        write.mOffset = uint64_t(pageIndex) * kNamePageSize;
        flushFailed |= !pages->Write(write) || write.mCompleted != kNamePageSize;
        std::memset(page, 0, kNamePageSize);
    };
    bool haveEmpty = false;
    uint16_t emptyPage = 0;
    uint16_t emptyOffset = 0;
    uint32_t tooLongCount = 0;
    uint32_t unreadableCount = 0;
    DCArray<ResourceEntry>& entries = mpArchive->mEntries;
    for (int32_t i = 0; i < entries.GetSize(); ++i) {
        ResourceEntry& entry = entries[i];
        const uint8_t* name = nullptr;
        uint32_t length = 0;
        bool tooLong = false;
        if (!LocateNameRecord(table, mNameTableSize, nameOffsets[i], name, length, tooLong)) {
            ++(tooLong ? tooLongCount : unreadableCount);
            length = 0;
        }
        if (length == 0 && haveEmpty) {
            entry.mNamePageIndex = emptyPage;
            entry.mNamePageOffset = emptyOffset;
            continue;
        }
        const uint32_t size = length + 1;
        if (fill + size > kNamePageSize) {
            flush();
            ++pageIndex;
            fill = 0;
        }
        if (pageIndex >= maxPages)
            return Fail("the name records overlap: they would need more pages than the name table holds");
        entry.mNamePageIndex = uint16_t(pageIndex);
        entry.mNamePageOffset = uint16_t(fill);
        if (length)
            std::memcpy(page + fill, name, length);
        page[fill + length] = 0;
        fill += size;
        if (length == 0) {
            haveEmpty = true;
            emptyPage = entry.mNamePageIndex;
            emptyOffset = entry.mNamePageOffset;
        }
    }
    if (fill > 0) {
        flush();
        ++pageIndex;
    }
    if (flushFailed)
        return Fail("out of memory for the name pages");
    if (tooLongCount || unreadableCount)
        ConsolePrintf("Archive \"%s\": %u names longer than 65,535 bytes and %u unreadable name records refused; "
                      "those resources have empty names\n",
                      FileName().c_str(), tooLongCount, unreadableCount);
    mpArchive->mpNameTable = pageIndex ? pages : Ptr<DataStream>();
    mpArchive->mPageCount = pageIndex;
    return true;
}
