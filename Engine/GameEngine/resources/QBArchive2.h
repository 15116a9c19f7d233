#pragma once

// The reader of one archive: many resources packed into one file, always
// wrapped in a container stream. The decoded stream holds a header, a table
// of fixed-size entries sorted by the 64-bit CRC of each name, a table of
// names, and the resources' bytes (the data region).
//
// Names are not kept in memory. Formats 3 and 4 store them in 64 KiB pages,
// each name zero-terminated inside one page; format 2 stores length-prefixed
// records, which are rebuilt into pages when the archive opens. A name is
// read one page at a time, and one page is cached for look-ups.
//
// Everything taken from the file is checked before it is used: counts and
// tables must fit the archive, every entry must lie inside the data region,
// and name reads never leave the page they were read into. A refused archive
// or name is reported on the console.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"

#include <cstdint>
#include <memory>

class DataStream;
struct ConcreteResourceInfo;

class QBArchive2 {
public:
    // Formats: the magic as stored, and the index the reader keeps.
    static constexpr char kMagicFormat2[4] = {'2', 'A', 'Q', 'B'};
    static constexpr char kMagicFormat3[4] = {'3', 'A', 'Q', 'B'};
    static constexpr char kMagicFormat4[4] = {'4', 'A', 'Q', 'B'};
    static constexpr int32_t kFormatIndex2 = 0;
    static constexpr int32_t kFormatIndex3 = 1;
    static constexpr int32_t kFormatIndex4 = 2;

    // Limits of the header fields.
    static constexpr uint32_t kMaxFormatField = 14;
    static constexpr uint32_t kMaxNameTableSize = 0x10000000;
    static constexpr uint32_t kMaxEntryCount = 0xFFFFF;

    static constexpr uint32_t kEntrySize = 28;
    static constexpr uint32_t kNamePageSize = 0x10000;
    // A name and its terminator fill at most one page.
    static constexpr uint32_t kMaxNameLength = kNamePageSize - 1;

    struct ResourceEntry {
        uint64_t mNameCRC = 0;
        uint64_t mOffset = 0;  // from the start of the data region
        uint32_t mSize = 0;
        uint32_t mPreloadSize = 0;
        uint16_t mNamePageIndex = 0;
        uint16_t mNamePageOffset = 0;

        static void BuildMetaClassDescription(MetaClassDescription& description);
    };

    // Null when the file is not a sound archive (reported on the console).
    static std::unique_ptr<QBArchive2> Open(const Ptr<DataStream>& file);

    ~QBArchive2();
    QBArchive2(const QBArchive2&) = delete;
    QBArchive2& operator=(const QBArchive2&) = delete;

    // The entry of a name (binary search over the sorted CRCs), or null.
    const ResourceEntry* Find(Symbol name) const;
    bool HasResource(Symbol name) const { return Find(name) != nullptr; }
    // Fills size, offset and preload size; false for an unknown name.
    bool GetResourceInfo(Symbol name, ConcreteResourceInfo* info) const;
    // A sub-stream of the data region; an empty "memory" stream for a
    // resource of 0 bytes; null for an unknown name.
    Ptr<DataStream> OpenResource(Symbol name) const;
    // Empty for an unknown name or when its page cannot be read.
    String GetResourceName(Symbol name);
    // Without a pattern every entry's CRC, reading no names; with one the
    // names that match it (case-insensitive wildcards).
    bool GetResourceNames(ResourceSymbolSet& out, const String* pattern);
    bool GetResourceNameStrings(ResourceNameSet& out, const String* pattern);
    // The stored bytes behind a resource (0 for an unknown name).
    uint64_t GetStoredSize(Symbol name) const;

    bool IsCompressed() const;
    bool IsEncrypted() const;
    // Caching of the data region's container; false, doing nothing, when the
    // data region is not a container stream.
    bool SetCacheMode(int32_t mode);
    bool StopCaching();
    bool IsCaching() const;
    bool PromoteToSync();

    // "qbarch" with an empty name under the file's address.
    const ResourceAddress& GetAddress() const { return mAddress; }
    int32_t GetFormatIndex() const { return mFormatIndex; }
    uint32_t GetPageCount() const { return mPageCount; }
    const DCArray<ResourceEntry>& GetEntries() const { return mEntries; }

private:
    class Opener;

    QBArchive2() = default;

    // Visits every entry with a non-empty name, with that name, page by page
    // with the next page's read in flight; refused names are reported.
    template <class Visit>
    void ScanNames(Visit&& visit);
    // The name's text inside a page of `valid` bytes; false when it is
    // refused (offset outside the bytes read, or no terminator before them).
    static bool NameInPage(const uint8_t* page, uint32_t valid, uint16_t offset, const char*& text);
    bool LoadPage(uint32_t index);
    void ReportName(const ResourceEntry& entry, const char* problem) const;

    ResourceAddress mAddress;
    Ptr<DataStream> mpDataRegion;
    Ptr<DataStream> mpNameTable;  // null when the name table is empty
    DCArray<ResourceEntry> mEntries;
    int32_t mFormatIndex = -1;
    uint32_t mPageCount = 0;
    uint8_t* mpPageCache = nullptr;
    int32_t mCachedPage = -1;
    uint32_t mCachedPageBytes = 0;  // bytes the cached page's read delivered
};

ENGINE_TYPE_NAME(QBArchive2::ResourceEntry, "struct QBArchive2::ResourceEntry");
