/*
 * Builds an archive object from a container stream, or reports a reason on the console and gives
 * null. The header fixes where the tables and data lie; then the entries are read and checked, the
 * name pages prepared and the data region opened. Sorting has to come last, because format-2 name
 * offsets are matched to entries by their position in the file. The opener owns the unfinished
 * archive until Run moves it out, so an early return discards it.
 */
#include "GameEngine/resources/QBArchive2Opener.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/DataStreamContainer.h"
#include "GameEngine/resources/DataStreamContainerImpl.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

#include <algorithm>

namespace {

constexpr uint32_t kFormat2HeaderSize = 16;  // magic, format field, name-table size, entry count
constexpr uint32_t kFormat4HeaderSize = 12;
// Entries read at once while opening.
constexpr uint32_t kEntriesPerRead = 512;

void RefuseArchive(const Ptr<DataStream>& file, const char* reason) {
    ConsolePrintf("Archive \"%s\" refused: %s\n", GetResourceNameText(file->mResourceAddress).c_str(), reason);
}

bool LessByCrc(const QBArchive2::ResourceEntry& a, const QBArchive2::ResourceEntry& b) {
    return a.mNameCRC < b.mNameCRC;
}

} // namespace

// Returns false so that a failing step can report and leave in one statement.
bool QBArchive2::Opener::Fail(const char* reason) {
    RefuseArchive(mpFile, reason);
    return false;
}

String QBArchive2::Opener::FileName() const {
    return mpFile->mResourceAddress.ToString();
}

bool QBArchive2::Opener::ReadHeader() {
    mStreamSize = mpContainer->GetSize();
    DataStreamCursor cursor(mpContainer, 0);
    uint8_t header[kFormat2HeaderSize];
    // The magic is read alone because it decides the header's length. Reading 16 bytes at once
    // would fail on an empty format-4 archive, which is only 12 bytes long.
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
    // Formats 2 and 3 have one more field before the sizes; it is checked for range but not kept.
    if (formatIndex != kFormatIndex4) {
        if (LoadLittleU32(fields) > kMaxFormatField)
            return Fail("the format field is outside 0..14");
        fields += 4;
    }
    mNameTableSize = LoadLittleU32(fields);
    mEntryCount = LoadLittleU32(fields + 4);
    // These two limits also keep later conversions to int32_t in range: 1,048,575 name offsets of
    // 4 bytes take 4,194,300 bytes.
    if (mNameTableSize > kMaxNameTableSize)
        return Fail("the name table is larger than 256 MiB");
    if (mEntryCount > kMaxEntryCount)
        return Fail("more than 1,048,575 entries");
    // With a 16-byte header, 10 entries and 500 bytes of names, the names start at 16 + 280 = 296
    // and the data at 796.
    mNameTableStart = mHeaderSize + uint64_t(mEntryCount) * kEntrySize;
    if (mNameTableStart > mStreamSize)
        return Fail("the entry table runs past the end of the archive");
    // The test before this one guarantees that the subtraction cannot wrap. Together they keep
    // mDataStart within the stream, which CheckEntryRanges relies on.
    if (mNameTableSize > mStreamSize - mNameTableStart)
        return Fail("the name table runs past the end of the archive");
    mDataStart = mNameTableStart + mNameTableSize;

    // The constructor is private, so std::make_unique could not call it; the nested opener can.
    // The nothrow form gives null on failure, which is tested next.
    mpArchive.reset(new (std::nothrow) QBArchive2());
    if (!mpArchive)
        return Fail("out of memory");
    mpArchive->mFormatIndex = formatIndex;
    mpArchive->mAddress = mpFile->mResourceAddress.CreateContainerAddress(eResourceAddress_QbArch);
    return true;
}

// The array nameOffsets is written only for format 2, one slot per entry in file order; for the
// other formats it is null.
bool QBArchive2::Opener::ReadEntries(uint32_t* nameOffsets) {
    DCArray<ResourceEntry>& entries = mpArchive->mEntries;
    if (!entries.Resize(int32_t(mEntryCount)))
        return Fail("out of memory");
    const bool format2 = mpArchive->mFormatIndex == kFormatIndex2;
    uint8_t block[kEntriesPerRead * kEntrySize];
    DataStreamCursor cursor(mpContainer, mHeaderSize);
    for (uint32_t first = 0; first < mEntryCount; first += kEntriesPerRead) {
        // The last block may be short: 1,200 entries are read as 512, 512 and 176.
        const uint32_t count = std::min(kEntriesPerRead, mEntryCount - first);
        if (!cursor.ReadExact(block, count * kEntrySize))
            return Fail("the entry table cannot be read");
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* const field = block + size_t(i) * kEntrySize;
            // The capacity was reserved above: this never grows.
            ResourceEntry& entry = *entries.AddElement();
            entry.mNameCRC = LoadLittleU64(field);
            entry.mOffset = LoadLittleU64(field + 8);
            // Both layouts fill 28 bytes. Format 2 has the name offset at byte 16, which pushes
            // size and preload size to 20 and 24; the others have them at 16 and 20, followed by
            // two 16-bit page fields.
            if (format2) {
                nameOffsets[first + i] = LoadLittleU32(field + 16);
                entry.mSize = LoadLittleU32(field + 20);
                entry.mPreloadSize = LoadLittleU32(field + 24);
            } else {
                entry.mSize = LoadLittleU32(field + 16);
                entry.mPreloadSize = LoadLittleU32(field + 20);
                // Low byte first: bytes 02 01 give 258. The page fields are not checked here but
                // each time a name is read.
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
        // Written as a subtraction because offset + size could wrap around 64 bits. In a region of
        // 1,000 bytes, offset 900 allows up to 100 bytes, and offset 1,000 only an empty resource.
        // One bad entry refuses the whole archive.
        if (entry.mOffset > dataSize || entry.mSize > dataSize - entry.mOffset) {
            ConsolePrintf("Archive \"%s\" refused: entry %d (offset %llu, %u bytes) lies outside the data region "
                          "(%llu bytes)\n",
                          FileName().c_str(), i, (unsigned long long)entry.mOffset, entry.mSize,
                          (unsigned long long)dataSize);
            return false;
        }
    }
    return true;
}


void QBArchive2::Opener::SortEntries() {
    DCArray<ResourceEntry>& entries = mpArchive->mEntries;
    if (std::is_sorted(entries.begin(), entries.end(), LessByCrc))
        return;
    // Formats 3 and 4 are stored sorted; a table out of order would make
    // look-ups miss, so it is put in order rather than trusted.
    if (mpArchive->mFormatIndex != kFormatIndex2)
        ConsolePrintf("Archive \"%s\": the entry table is not sorted; sorting it\n", FileName().c_str());
    // Entries move whole and take their page fields with them, but the format-2 offset array is
    // not reordered, so it no longer matches after this.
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
        // Rounded up so that a partial last page counts: 70,000 bytes make 2 pages.
        mpArchive->mPageCount = uint32_t((uint64_t(mNameTableSize) + kNamePageSize - 1) / kNamePageSize);
    }
    // Until this call a format-2 name table is still the raw records. The rebuild reads them
    // through mpNameTable, then replaces both that stream and the page count set above.
    if (format2 && !RebuildNamePages(nameOffsets))
        return nullptr;
    mpArchive->mpDataRegion = mpContainer->GetSubStream(mDataStart, 0);
    if (!mpArchive->mpDataRegion) {
        Fail("out of memory");
        return nullptr;
    }
    SortEntries();
    // The move is needed because mpArchive is a member, and a unique_ptr cannot be copied.
    return std::move(mpArchive);
}

std::unique_ptr<QBArchive2> QBArchive2::Open(const Ptr<DataStream>& file) {
    // Returns without a message, since a report needs the file's address.
    if (!file)
        return nullptr;
    Ptr<DataStream> container;
    DataStream_Container::Open(container, file);
    if (!container) {
        RefuseArchive(file, "not a container stream");
        return nullptr;
    }
    Opener opener(file, container);
    return opener.Run();
}
