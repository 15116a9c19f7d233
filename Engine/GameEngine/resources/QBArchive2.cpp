#include "GameEngine/resources/QBArchive2.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/DataStreamContainer.h"
#include "GameEngine/resources/DataStreamContainerImpl.h"
#include "GameEngine/resources/DataStreamMemory.h"
#include "GameEngine/resources/DataStreamNull.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

namespace {

constexpr uint32_t kPageCacheAlignment = 32;
constexpr uint32_t kFormat2HeaderSize = 16;  // magic, format field, name-table size, entry count
constexpr uint32_t kFormat4HeaderSize = 12;
// Entries read at once while opening.
constexpr uint32_t kEntriesPerRead = 512;

String AddressText(const Ptr<DataStream>& stream) { return stream->mResourceAddress.ToString(); }

void Refuse(const Ptr<DataStream>& file, const char* reason) {
    ConsolePrintf("Archive \"%s\" refused: %s\n", AddressText(file).c_str(), reason);
}

bool LessByCrc(const QBArchive2::ResourceEntry& a, const QBArchive2::ResourceEntry& b) {
    return a.mNameCRC < b.mNameCRC;
}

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

// ---------------------------------------------------------------------------
// Opening

class QBArchive2::Opener {
public:
    Opener(const Ptr<DataStream>& file, const Ptr<DataStream>& container) : mpFile(file), mpContainer(container) {}

    std::unique_ptr<QBArchive2> Run();

private:
    bool Fail(const char* reason) {
        Refuse(mpFile, reason);
        return false;
    }
    bool ReadHeader();
    bool ReadEntries(uint32_t* nameOffsets);
    bool CheckEntryRanges();
    bool RebuildNamePages(const uint32_t* nameOffsets);
    void SortEntries();

    Ptr<DataStream> mpFile;
    Ptr<DataStream> mpContainer;
    std::unique_ptr<QBArchive2> mpArchive;
    uint64_t mStreamSize = 0;
    uint32_t mHeaderSize = 0;
    uint32_t mNameTableSize = 0;
    uint32_t mEntryCount = 0;
    uint64_t mNameTableStart = 0;
    uint64_t mDataStart = 0;
};

bool QBArchive2::Opener::ReadHeader() {
    mStreamSize = mpContainer->GetSize();
    DataStreamCursor cursor(mpContainer, 0);
    uint8_t header[kFormat2HeaderSize];
    if (!cursor.ReadExact(header, 4))
        return Fail("the header is cut short");
    int32_t formatIndex;
    if (std::memcmp(header, kMagicFormat2, 4) == 0)
        formatIndex = kFormatIndex2;
    else if (std::memcmp(header, kMagicFormat3, 4) == 0)
        formatIndex = kFormatIndex3;
    else if (std::memcmp(header, kMagicFormat4, 4) == 0)
        formatIndex = kFormatIndex4;
    else
        return Fail("unknown magic");
    mHeaderSize = formatIndex == kFormatIndex4 ? kFormat4HeaderSize : kFormat2HeaderSize;
    if (!cursor.ReadExact(header + 4, mHeaderSize - 4))
        return Fail("the header is cut short");
    const uint8_t* fields = header + 4;
    if (formatIndex != kFormatIndex4) {
        if (LoadLittleU32(fields) > kMaxFormatField)
            return Fail("the format field is outside 0..14");
        fields += 4;
    }
    mNameTableSize = LoadLittleU32(fields);
    mEntryCount = LoadLittleU32(fields + 4);
    if (mNameTableSize > kMaxNameTableSize)
        return Fail("the name table is larger than 256 MiB");
    if (mEntryCount > kMaxEntryCount)
        return Fail("more than 1,048,575 entries");
    mNameTableStart = mHeaderSize + uint64_t(mEntryCount) * kEntrySize;
    if (mNameTableStart > mStreamSize)
        return Fail("the entry table runs past the end of the archive");
    if (mNameTableSize > mStreamSize - mNameTableStart)
        return Fail("the name table runs past the end of the archive");
    mDataStart = mNameTableStart + mNameTableSize;

    mpArchive.reset(new (std::nothrow) QBArchive2());
    if (!mpArchive)
        return Fail("out of memory");
    mpArchive->mFormatIndex = formatIndex;
    mpArchive->mAddress = mpFile->mResourceAddress.CreateContainerAddress(eResourceAddress_QbArch);
    return true;
}

bool QBArchive2::Opener::ReadEntries(uint32_t* nameOffsets) {
    DCArray<ResourceEntry>& entries = mpArchive->mEntries;
    if (!entries.Resize(int32_t(mEntryCount)))
        return Fail("out of memory");
    const bool format2 = mpArchive->mFormatIndex == kFormatIndex2;
    uint8_t block[kEntriesPerRead * kEntrySize];
    DataStreamCursor cursor(mpContainer, mHeaderSize);
    for (uint32_t first = 0; first < mEntryCount; first += kEntriesPerRead) {
        const uint32_t count = std::min(kEntriesPerRead, mEntryCount - first);
        if (!cursor.ReadExact(block, count * kEntrySize))
            return Fail("the entry table cannot be read");
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* const field = block + size_t(i) * kEntrySize;
            // The capacity was reserved above: this never grows.
            ResourceEntry& entry = *entries.AddElement();
            entry.mNameCRC = LoadLittleU64(field);
            entry.mOffset = LoadLittleU64(field + 8);
            if (format2) {
                nameOffsets[first + i] = LoadLittleU32(field + 16);
                entry.mSize = LoadLittleU32(field + 20);
                entry.mPreloadSize = LoadLittleU32(field + 24);
            } else {
                entry.mSize = LoadLittleU32(field + 16);
                entry.mPreloadSize = LoadLittleU32(field + 20);
                entry.mNamePageIndex = uint16_t(field[24] | field[25] << 8);
                entry.mNamePageOffset = uint16_t(field[26] | field[27] << 8);
            }
        }
    }
    return true;
}

bool QBArchive2::Opener::CheckEntryRanges() {
    const uint64_t dataSize = mStreamSize - mDataStart;
    const DCArray<ResourceEntry>& entries = mpArchive->mEntries;
    for (int32_t i = 0; i < entries.GetSize(); ++i) {
        const ResourceEntry& entry = entries[i];
        if (entry.mOffset > dataSize || entry.mSize > dataSize - entry.mOffset) {
            ConsolePrintf("Archive \"%s\" refused: entry %d (offset %llu, %u bytes) lies outside the data region "
                          "(%llu bytes)\n",
                          AddressText(mpFile).c_str(), i, (unsigned long long)entry.mOffset, entry.mSize,
                          (unsigned long long)dataSize);
            return false;
        }
    }
    return true;
}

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
                      AddressText(mpFile).c_str(), tooLongCount, unreadableCount);
    mpArchive->mpNameTable = pageIndex ? pages : Ptr<DataStream>();
    mpArchive->mPageCount = pageIndex;
    return true;
}

void QBArchive2::Opener::SortEntries() {
    DCArray<ResourceEntry>& entries = mpArchive->mEntries;
    if (std::is_sorted(entries.begin(), entries.end(), LessByCrc))
        return;
    // Formats 3 and 4 are stored sorted; a table out of order would make
    // look-ups miss, so it is put in order rather than trusted.
    if (mpArchive->mFormatIndex != kFormatIndex2)
        ConsolePrintf("Archive \"%s\": the entry table is not sorted; sorting it\n", AddressText(mpFile).c_str());
    std::sort(entries.begin(), entries.end(), LessByCrc);
}

std::unique_ptr<QBArchive2> QBArchive2::Opener::Run() {
    if (!ReadHeader())
        return nullptr;
    const bool format2 = mpArchive->mFormatIndex == kFormatIndex2;
    // The format-2 name offsets, in file order, until the names are rebuilt.
    TempBuffer offsetBuffer;
    uint32_t* nameOffsets = nullptr;
    if (format2 && mEntryCount) {
        nameOffsets = static_cast<uint32_t*>(offsetBuffer.Allocate(int32_t(mEntryCount * 4), 4));
        if (!nameOffsets) {
            Fail("out of memory for the name offsets");
            return nullptr;
        }
    }
    if (!ReadEntries(nameOffsets) || !CheckEntryRanges())
        return nullptr;
    if (mNameTableSize) {
        mpArchive->mpNameTable = mpContainer->GetSubStream(mNameTableStart, mNameTableSize);
        if (!mpArchive->mpNameTable) {
            Fail("out of memory");
            return nullptr;
        }
        mpArchive->mPageCount = uint32_t((uint64_t(mNameTableSize) + kNamePageSize - 1) / kNamePageSize);
    }
    if (format2 && !RebuildNamePages(nameOffsets))
        return nullptr;
    mpArchive->mpDataRegion = mpContainer->GetSubStream(mDataStart, 0);
    if (!mpArchive->mpDataRegion) {
        Fail("out of memory");
        return nullptr;
    }
    SortEntries();
    return std::move(mpArchive);
}

std::unique_ptr<QBArchive2> QBArchive2::Open(const Ptr<DataStream>& file) {
    if (!file)
        return nullptr;
    Ptr<DataStream> container;
    DataStream_Container::Open(container, file);
    if (!container) {
        Refuse(file, "not a container stream");
        return nullptr;
    }
    Opener opener(file, container);
    return opener.Run();
}

QBArchive2::~QBArchive2() {
    EngineHeap::Free(mpPageCache);
}

// ---------------------------------------------------------------------------
// Look-ups

const QBArchive2::ResourceEntry* QBArchive2::Find(Symbol name) const {
    const uint64_t key = name.GetCRC();
    int32_t lo = 0;
    int32_t hi = mEntries.GetSize() - 1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const uint64_t crc = mEntries[mid].mNameCRC;
        if (crc < key)
            lo = mid + 1;
        else if (crc > key)
            hi = mid - 1;
        else
            return &mEntries[mid];
    }
    return nullptr;
}

bool QBArchive2::GetResourceInfo(Symbol name, ConcreteResourceInfo* info) const {
    const ResourceEntry* const entry = Find(name);
    if (!entry)
        return false;
    if (info) {
        info->mSize = entry->mSize;
        info->mOffset = entry->mOffset;
        info->mPreloadSize = entry->mPreloadSize;
    }
    return true;
}

Ptr<DataStream> QBArchive2::OpenResource(Symbol name) const {
    const ResourceEntry* const entry = Find(name);
    if (!entry)
        return nullptr;
    if (entry->mSize == 0)
        return DataStreamNull::Create(name);
    DataStreamRange range;
    range.mResourceAddress = mAddress.CreateChild(name);
    range.mStart = entry->mOffset;
    range.mSize = entry->mSize;
    Ptr<DataStream> stream;
    mpDataRegion->GetSubStream(stream, range);
    return stream;
}

uint64_t QBArchive2::GetStoredSize(Symbol name) const {
    const ResourceEntry* const entry = Find(name);
    return entry ? EstimateStoredBytes(mpDataRegion, entry->mOffset, entry->mSize) : 0;
}

// ---------------------------------------------------------------------------
// Names

bool QBArchive2::NameInPage(const uint8_t* page, uint32_t valid, uint16_t offset, const char*& text) {
    if (offset >= valid || !std::memchr(page + offset, 0, valid - offset))
        return false;
    text = reinterpret_cast<const char*>(page + offset);
    return true;
}

void QBArchive2::ReportName(const ResourceEntry& entry, const char* problem) const {
    ConsolePrintf("Archive \"%s\": the name of resource %s refused: %s\n", mAddress.ToString().c_str(),
                  Symbol::FromCrc(entry.mNameCRC).AsCrcText(), problem);
}

bool QBArchive2::LoadPage(uint32_t index) {
    if (mCachedPage == int32_t(index))
        return true;
    if (!mpPageCache) {
        mpPageCache = static_cast<uint8_t*>(EngineHeap::Alloc(kNamePageSize, kPageCacheAlignment));
        if (!mpPageCache)
            return false;
    }
    mCachedPage = -1;
    DataStreamOp read;
    read.mpBuffer = mpPageCache;
    read.mSize = kNamePageSize;
    read.mOffset = uint64_t(index) * kNamePageSize;
    if (!mpNameTable->Read(read))
        return false;
    mCachedPage = int32_t(index);
    mCachedPageBytes = read.mCompleted;
    return true;
}

String QBArchive2::GetResourceName(Symbol name) {
    const ResourceEntry* const entry = Find(name);
    if (!entry)
        return {};
    if (entry->mNamePageIndex >= mPageCount) {
        ReportName(*entry, "its page lies outside the name table");
        return {};
    }
    if (!LoadPage(entry->mNamePageIndex))
        return {};
    const char* text = nullptr;
    if (!NameInPage(mpPageCache, mCachedPageBytes, entry->mNamePageOffset, text)) {
        ReportName(*entry, "it does not end inside its page");
        return {};
    }
    return String(text);
}

namespace {

// One page read of a name scan: a job when the stream can start one, else
// done at once.
class PageRead {
public:
    void Start(const Ptr<DataStream>& stream, uint32_t page, uint8_t* buffer) {
        mOp = DataStreamOp();
        mOp.mpBuffer = buffer;
        mOp.mSize = QBArchive2::kNamePageSize;
        mOp.mOffset = uint64_t(page) * QBArchive2::kNamePageSize;
        stream->AsyncRead(mHandle, mOp);
        if (mHandle.IsEmpty())
            mbDone = stream->Read(mOp);
    }
    // The bytes the read delivered; 0 when it failed.
    uint32_t Finish() {
        if (mHandle.IsEmpty())
            return mbDone ? mOp.mCompleted : 0;
        const bool ok = GetJobScheduler()->Wait(mHandle, nullptr) == eJobResult_Success;
        const DataStreamOp* const output = mHandle.GetOutput();
        const uint32_t completed = ok && output ? output->mCompleted : 0;
        mHandle = JobHandle<DataStreamOp>();
        return completed;
    }

private:
    DataStreamOp mOp;
    JobHandle<DataStreamOp> mHandle;
    bool mbDone = false;
};

} // namespace

template <class Visit>
void QBArchive2::ScanNames(Visit&& visit) {
    const int32_t entryCount = mEntries.GetSize();
    if (entryCount == 0)
        return;
    uint32_t refused = 0;
    if (mPageCount) {
        TempBuffer halves(int32_t(2 * kNamePageSize));
        // Entry indices grouped by page (a counting sort), so that each page
        // is visited once; entries stay in table order within a page.
        TempBuffer startBuffer;
        TempBuffer orderBuffer;
        auto* const starts = static_cast<uint32_t*>(startBuffer.Allocate(int32_t((mPageCount + 1) * 4), 4));
        auto* const order = static_cast<int32_t*>(orderBuffer.Allocate(entryCount * 4, 4));
        auto* const buffer = static_cast<uint8_t*>(halves.GetPointer());
        if (!buffer || !starts || !order) {
            ConsolePrintf("Archive \"%s\": out of memory for a name scan\n", mAddress.ToString().c_str());
            return;
        }
        std::memset(starts, 0, (mPageCount + 1) * 4);
        for (const ResourceEntry& entry : mEntries)
            if (entry.mNamePageIndex < mPageCount)
                ++starts[entry.mNamePageIndex + 1];
        for (uint32_t page = 0; page < mPageCount; ++page)
            starts[page + 1] += starts[page];
        for (int32_t i = 0; i < entryCount; ++i) {
            const uint32_t page = mEntries[i].mNamePageIndex;
            if (page < mPageCount)
                order[starts[page]++] = i;
        }
        // starts[page] is now the end of the page's group.
        PageRead reads[2];
        reads[0].Start(mpNameTable, 0, buffer);
        uint32_t groupStart = 0;
        for (uint32_t page = 0; page < mPageCount; ++page) {
            const uint32_t half = page & 1;
            const uint32_t valid = reads[half].Finish();
            if (page + 1 < mPageCount)
                reads[half ^ 1].Start(mpNameTable, page + 1, buffer + (half ^ 1) * kNamePageSize);
            const uint8_t* const current = buffer + half * kNamePageSize;
            for (uint32_t k = groupStart; k < starts[page]; ++k) {
                const ResourceEntry& entry = mEntries[order[k]];
                const char* text = nullptr;
                if (!NameInPage(current, valid, entry.mNamePageOffset, text))
                    ++refused;
                else if (*text)  // refused format-2 names were reported at opening
                    visit(entry, text);
            }
            groupStart = starts[page];
        }
    }
    for (const ResourceEntry& entry : mEntries)
        refused += entry.mNamePageIndex >= mPageCount;
    if (refused)
        ConsolePrintf("Archive \"%s\": %u names refused: their page lies outside the name table, cannot be read, "
                      "or does not hold their end\n",
                      mAddress.ToString().c_str(), refused);
}

bool QBArchive2::GetResourceNames(ResourceSymbolSet& out, const String* pattern) {
    if (!pattern) {
        for (const ResourceEntry& entry : mEntries)
            out.insert(Symbol::FromCrc(entry.mNameCRC));
        return true;
    }
    ScanNames([&](const ResourceEntry& entry, const char* text) {
        if (pattern->WildcardMatch(text))
            out.insert(Symbol::FromCrc(entry.mNameCRC));
    });
    return true;
}

bool QBArchive2::GetResourceNameStrings(ResourceNameSet& out, const String* pattern) {
    ScanNames([&](const ResourceEntry&, const char* text) {
        if (!pattern || pattern->WildcardMatch(text))
            out.insert(String(text));
    });
    return true;
}

// ---------------------------------------------------------------------------
// The data region's container

bool QBArchive2::IsCompressed() const { return IsContainerCompressed(mpDataRegion); }

bool QBArchive2::IsEncrypted() const { return IsContainerEncrypted(mpDataRegion); }

bool QBArchive2::SetCacheMode(int32_t mode) { return ::SetCacheMode(mpDataRegion, mode); }

bool QBArchive2::StopCaching() {
    if (!dynamic_cast<const DataStream_Container*>(mpDataRegion.Get()))
        return false;
    Uncache(mpDataRegion);
    return true;
}

bool QBArchive2::IsCaching() const { return IsBeingCached(mpDataRegion); }

bool QBArchive2::PromoteToSync() { return PromoteCaching(mpDataRegion); }

// ---------------------------------------------------------------------------
// Type description

void QBArchive2::ResourceEntry::BuildMetaClassDescription(MetaClassDescription& description) {
    const struct {
        const char* name;
        uint32_t offset;
        MetaClassDescription* type;
    } fields[] = {
        {"mNameCRC", META_MEMBER_OFFSET(ResourceEntry, mNameCRC), GetMetaClassDescription<uint64_t>()},
        {"mOffset", META_MEMBER_OFFSET(ResourceEntry, mOffset), GetMetaClassDescription<uint64_t>()},
        {"mSize", META_MEMBER_OFFSET(ResourceEntry, mSize), GetMetaClassDescription<uint32_t>()},
        {"mPreloadSize", META_MEMBER_OFFSET(ResourceEntry, mPreloadSize), GetMetaClassDescription<uint32_t>()},
        {"mNamePageIndex", META_MEMBER_OFFSET(ResourceEntry, mNamePageIndex), GetMetaClassDescription<uint16_t>()},
        {"mNamePageOffset", META_MEMBER_OFFSET(ResourceEntry, mNamePageOffset), GetMetaClassDescription<uint16_t>()},
    };
    static MetaMemberDescription members[std::size(fields)] = {};
    for (size_t i = 0; i < std::size(fields); ++i) {
        ContainerMeta::SetMember(members[i], fields[i].name, fields[i].offset, 0, fields[i].type);
        description.AddMember(&members[i]);
    }
}
