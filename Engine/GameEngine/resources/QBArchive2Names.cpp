/*
 * Reads resource names from the paged name table, one at a time or all in a scan. A single look-up
 * goes from the entry to its page, which is loaded into the one-page cache, and then to the text.
 * A scan leaves that cache alone: it groups the entries by page, reads the pages in order through
 * two buffers and passes each name to a visitor that fills the caller's set. Both paths put every
 * name through the same bounds test, because page offsets come from the file.
 */
#include "GameEngine/resources/QBArchive2.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/resources/DataStream.h"

#include <cstring>

namespace {

constexpr uint32_t kPageCacheAlignment = 32;

} // namespace

// The search for the terminator stops at the bytes really read. With valid = 100, offset 98
// searches bytes 98 and 99, while offset 100 is refused before the search. On success text points
// into the page, so it lasts only as long as that buffer's contents.
bool QBArchive2::NameInPage(const uint8_t* page, uint32_t valid, uint16_t offset, const char*& text) {
    if (offset >= valid || !std::memchr(page + offset, 0, valid - offset))
        return false;
    text = reinterpret_cast<const char*>(page + offset);
    return true;
}

// The name is the very thing that could not be read, so the message identifies the resource by its
// CRC.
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
    // Forget the old page before its buffer is overwritten; if the read fails, a later request for
    // that page must not be answered from damaged bytes.
    mCachedPage = -1;
    DataStreamOp read;
    read.mpBuffer = mpPageCache;
    read.mSize = kNamePageSize;
    read.mOffset = uint64_t(index) * kNamePageSize;
    if (!mpNameTable->Read(read))
        return false;
    mCachedPage = int32_t(index);
    // The last page may be partial: a 70,000-byte table leaves 4,464 bytes for page 1. Keeping the
    // count stops NameInPage from accepting bytes left over from an earlier page.
    mCachedPageBytes = read.mCompleted;
    return true;
}

String QBArchive2::GetResourceName(Symbol name) {
    const ResourceEntry* const entry = Find(name);
    if (!entry)
        return {};
    // This test also covers an archive without a name table: its page count is 0, so every index
    // is refused before LoadPage would use the null stream.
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
        // An empty handle means no job was started, so the read is done here and blocks; mbDone
        // has meaning only in this case.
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
        // Cleared after the output has been used, so that the next Start does not mistake this
        // finished job for a new one.
        mHandle = JobHandle<DataStreamOp>();
        return completed;
    }

private:
    DataStreamOp mOp;
    JobHandle<DataStreamOp> mHandle;
    bool mbDone = false;
};

} // namespace

// The text passed to the visitor lies in a page buffer that is reused, so it is valid only during
// that call.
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
        // Counts sit one slot up, so the running sum turns them into group starts. Pages with 2, 0
        // and 3 entries give 0, 2, 2, 5; filling order then moves the first three to 2, 2, 5, the
        // group ends.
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
            // The other half was visited in the previous round, so it can be refilled while this
            // one is scanned. Every read started here is finished in the next round.
            if (page + 1 < mPageCount)
                reads[half ^ 1].Start(mpNameTable, page + 1, buffer + (half ^ 1) * kNamePageSize);
            const uint8_t* const current = buffer + half * kNamePageSize;
            // A failed read has valid = 0, so all names of its page are counted as refused and the
            // scan goes on.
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
    // These entries were left out of the grouping above, so they are counted here; with no pages
    // at all that is every entry.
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
    // Entries with an empty or refused name are never visited, so even a pattern that matches
    // everything can yield fewer symbols than a null pattern.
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
