/*
 * Serves an archive that is already open: finds a resource by name, opens a stream over its bytes
 * and controls caching. Look-ups share one binary search, so the entry table must be in ascending
 * CRC order before the first of them runs. The offset and size of the entry found count from the
 * start of the data region and go to its stream unchanged. The caching calls act on the region as
 * a whole, not on single resources.
 */
#include "GameEngine/resources/QBArchive2.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/DataStreamContainer.h"
#include "GameEngine/resources/DataStreamNull.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

#include <algorithm>
#include <iterator>

QBArchive2::~QBArchive2() {
    // LoadPage allocates this raw block on first use, and no smart pointer owns it.
    EngineHeap::Free(mpPageCache);
}

// ---------------------------------------------------------------------------
// Look-ups

const QBArchive2::ResourceEntry* QBArchive2::Find(Symbol name) const {
    const uint64_t key = name.GetCRC();
    int32_t lo = 0;
    // Signed bounds matter: an empty table gives hi = -1 and skips the loop, and a key below the
    // first CRC also ends with hi = -1.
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
    // A null info turns the call into a plain existence test. For an unknown name the caller's
    // struct is left untouched.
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
    // Empty resources are answered here, so no range with a size of 0 reaches GetSubStream.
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
// The data region's container

bool QBArchive2::IsCompressed() const { return IsContainerCompressed(mpDataRegion); }

bool QBArchive2::IsEncrypted() const { return IsContainerEncrypted(mpDataRegion); }

// The leading :: selects the free function; without it the member of the same name would hide it.
bool QBArchive2::SetCacheMode(int32_t mode) { return ::SetCacheMode(mpDataRegion, mode); }

bool QBArchive2::StopCaching() {
    // The type is tested here because the result must tell a container from any other stream
    // before Uncache runs.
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
    // Static because the description is handed the address of each element, which must outlive
    // this call.
    static MetaMemberDescription members[std::size(fields)] = {};
    for (size_t i = 0; i < std::size(fields); ++i) {
        ContainerMeta::SetMember(members[i], fields[i].name, fields[i].offset, 0, fields[i].type);
        description.AddMember(&members[i]);
    }
}
