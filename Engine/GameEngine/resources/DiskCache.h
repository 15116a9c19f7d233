#pragma once

// The disk cache: copies of containers (archives) in the local cache folder
// "<DiskCache>/", made block by block in the background or at once, read in
// place of their sources afterwards, and evicted against a budget. One
// instance; the engine frame drives it. Main thread only.
//
// A cache file is named "<name hash>_<size>_<stamp>": the source's name
// Symbol in hexadecimal, its size in decimal and a 64-bit stamp of its
// content (the container's chunk table, and which file the source is and
// when it last changed, see ComputeStamp), so a patched source of equal size
// never finds the old copy. A copy is written to "<final name>.temp" and
// renamed into place when complete, and is read only while its size is the
// source's. Files of other names in the folder are not the cache's: it
// neither counts, evicts nor deletes them.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>
#include <memory>

class DataStream;
class DataStreamContainerImpl;
class ResourceConcreteLocation;

class DiskCache {
public:
    static constexpr uint32_t kBlockSize = 0x80000;
    static constexpr uint32_t kBufferSize = 2 * kBlockSize;
    static constexpr uint32_t kBufferAlignment = 128;
    static constexpr int32_t kJobPriority = -1;
    // The most the cache folder may hold, and the disk space a copy leaves free.
    static constexpr uint64_t kDefaultBudget = 4ull << 30;
    static constexpr uint64_t kFreeSpaceReserve = 256ull << 20;

    struct RequestParams {
        Symbol mName;
        Ptr<DataStream> mSource;
        int32_t mMode = 1;   // 1 copy at the next update, 2 in the background
    };

    // Answers the bytes still free for the cache folder at `path`; false
    // when unknown. The platform's answer unless replaced.
    using FreeSpaceQuery = bool (*)(const String& path, uint64_t& out);

    static void Initialize();
    static void Shutdown();
    static bool Exists();
    static DiskCache* Get();

    // Makes the cache folder's location "<DiskCache>/" over a folder
    // (created when missing); null when the folder cannot be used.
    static void CreateLocation(Ptr<ResourceConcreteLocation>& out, const String& folderPath);

    bool AddRequest(DataStreamContainerImpl* container, const RequestParams& params);
    // The per-frame step.
    void Update();
    void Cancel(DataStreamContainerImpl* container);
    // A request for it waits or is being copied.
    bool IsQueued(DataStreamContainerImpl* container) const;
    // Has a waiting or background request finished at the next update.
    bool Promote(DataStreamContainerImpl* container);

    void SetBudget(uint64_t bytes);
    void SetFreeSpaceQuery(FreeSpaceQuery query);
    // Bytes of all indexed files, pinned ones included.
    uint64_t GetTotalBytes() const;
    // Requests that ended without a usable cache file.
    uint32_t GetUnusableCount() const;

    // The final file name for a container: name hash, source size, content stamp.
    static String MakeFileName(Symbol name, uint64_t size, uint64_t stamp);
    static uint64_t ComputeStamp(DataStreamContainerImpl& container);

    struct State;

private:
    DiskCache();
    ~DiskCache();

    std::unique_ptr<State> mpState;
};
