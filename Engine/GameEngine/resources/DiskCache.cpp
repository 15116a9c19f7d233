/*
 * Copies the sources of open containers into a cache folder and points each container at its copy
 * once that is complete. AddRequest pins an index entry and queues a request; Update does the
 * copying, running active requests to their end and carrying one pending request forward step by
 * step. Data goes through a two-half buffer into a temporary file that is renamed when whole, so
 * an unfinished copy does not take a final name. Entries in use are pinned and the others may be
 * evicted. Worker callbacks touch only a request's counters; the lists are not locked here.
 */
#include "GameEngine/resources/DiskCache.h"

#include "GameEngine/core/AsyncHeap.h"
#include "GameEngine/core/Crc.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/DataStreamContainerImpl.h"
#include "GameEngine/resources/DataStreamFile.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "Platform/win32/Win32.h"
#include "Platform/win32/Win32Directory.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <new>
#include <tuple>
#include <vector>

namespace {

// CreateLocation registers the folder under this name and FindLocation looks it up by the same
// one.
const char kLocationName[] = "<DiskCache>/";
const char kTempSuffix[] = ".temp";

bool PlatformFreeSpace(const String& path, uint64_t& out) { return Win32::DirectoryGetFreeSpace(path.c_str(), out); }

// One file of the cache, on the disk or still to be made. An indexed entry sits in either mPinned
// or mEvictable, with mPins above 0 in the first and 0 in the second. Its size counts towards the
// total even before the file exists.
struct IndexEntry {
    Symbol mName;
    uint64_t mSize = 0;
    int32_t mPins = 0;         // requests using the file
    bool mbFileExists = false;  // false while the first copy is still being made
};

// Request states.
constexpr int32_t kStateIdle = 0;
// Only in this state does a request own a buffer, a temporary file and possibly running jobs, so
// End cleans up by it.
constexpr int32_t kStateCopying = 1;
constexpr int32_t kStateInUse = 2;

// One container's claim on a cached copy. It holds the container, the source and a pinned entry
// until End deletes it. It must stay at its address while mInFlight is above 0, because the
// workers' callbacks point at it.
struct Request {
    Ptr<DataStreamContainerImpl> mpContainer;
    Symbol mName;
    Ptr<DataStream> mpSource;
    // 1 is copied to the end within a single Update, 2 waits its turn in the pending queue.
    int32_t mMode = 1;
    int32_t mState = kStateIdle;
    String mFinalName;
    String mTempName;
    IndexEntry* mpEntry = nullptr;
    // Jobs whose completion callback has not yet counted itself out; the buffer may be freed only
    // at 0.
    std::atomic<int32_t> mInFlight{0};
    std::atomic<int32_t> mFailed{0};
    // Polls that found a job still running, against mCopySteps, which counts those that moved the
    // copy on.
    uint32_t mWaitSteps = 0;
    uint32_t mCopySteps = 0;
    uint8_t* mpBuffer = nullptr;
    uint64_t mProgress = 0;    // offset of the next block to write
    uint32_t mHalf = 0;        // offset of the half holding it
    uint32_t mReadSize = 0;    // bytes the read in flight must deliver
    uint32_t mWriteSize = 0;   // bytes the write in flight must take
    uint64_t mTotal = 0;
    Ptr<DataStream> mpTemp;
    JobHandle<DataStreamOp> mRead;
    JobHandle<DataStreamOp> mWrite;
};

// Completion callbacks run on workers and touch only the atomic counters.
Job* OnJobDone(void* userData, int32_t result) {
    Request* const request = static_cast<Request*>(userData);
    if (result != eJobResult_Success)
        request->mFailed.fetch_add(1, std::memory_order_acq_rel);
    // This comes last: once the count reaches 0 the request may be deleted. The release order also
    // makes a failure counted above visible to whoever reads the 0 with acquire.
    request->mInFlight.fetch_sub(1, std::memory_order_acq_rel);
    return nullptr;
}

// Counts a started job and hooks up its callback. An empty handle means that no job was started,
// so the count stays as it is and the answer is false.
bool Track(Request& request, JobHandle<DataStreamOp>& handle) {
    if (handle.IsEmpty())
        return false;
    // Counted before the callback is added, since the job may finish at any moment and the count
    // would otherwise drop below 0.
    request.mInFlight.fetch_add(1, std::memory_order_acq_rel);
    JobScheduler::Get()->AddCompletionCallback(handle, OnJobDone, &request);
    return true;
}

// Starts a read from the source or a write to the temporary file, using the same offset on both
// sides. `half` is a byte offset into the buffer, 0 or kBlockSize, not an index. The size is noted
// so that TakeJob can tell a short transfer from a whole one.
bool StartTransfer(Request& request, bool write, uint32_t half, uint64_t offset, uint32_t size) {
    DataStreamOp op;
    op.mpBuffer = request.mpBuffer + half;
    op.mSize = size;
    op.mOffset = offset;
    op.mPriority = DiskCache::kJobPriority;
    if (!JobScheduler::Get())
        return false;
    if (write) {
        request.mWriteSize = size;
        request.mpTemp->AsyncWrite(request.mWrite, op);
        return Track(request, request.mWrite);
    }
    request.mReadSize = size;
    request.mpSource->AsyncRead(request.mRead, op);
    return Track(request, request.mRead);
}

// The offset must not lie beyond mTotal, or the unsigned difference wraps and a full block is
// answered. With a total of two and a half blocks, the offset of the third block gives half a
// block.
uint32_t BlockBytes(const Request& request, uint64_t offset) {
    return uint32_t(std::min<uint64_t>(DiskCache::kBlockSize, request.mTotal - offset));
}

// Whether a finished job moved all its bytes; releases the handle.
bool TakeJob(JobHandle<DataStreamOp>& handle, uint32_t expected) {
    // No job counts as success: the first step has no write to check, and the step after the last
    // block has no read.
    if (handle.IsEmpty())
        return true;
    const DataStreamOp* const output = handle.GetOutput();
    const bool whole = output && output->mCompleted == expected;
    handle.Release();
    return whole;
}

void WaitJobs(Request& request) {
    if (JobScheduler* const scheduler = JobScheduler::Get()) {
        scheduler->Wait(request.mRead, nullptr);
        scheduler->Wait(request.mWrite, nullptr);
    }
    // A finished job's callback may still be about to touch the request, so waiting for the jobs
    // alone is not enough before freeing anything.
    while (request.mInFlight.load(std::memory_order_acquire) > 0)
        Win32::Sleep(0);
    request.mRead.Release();
    request.mWrite.Release();
}

// Call this only when no job is in flight, because the jobs read and write this memory. Without a
// buffer it does nothing.
void FreeBuffer(Request& request) {
    if (request.mpBuffer)
        AsyncHeap::Free(request.mpBuffer);
    request.mpBuffer = nullptr;
}

// A sort key from the year down to the second. Month and day of the month are left out because the
// day of the year already orders them.
std::tuple<int, int, int, int, int> Age(const DateStamp& stamp) {
    return {stamp.mYear, stamp.mYday, stamp.mHour, stamp.mMin, stamp.mSec};
}

// Accepts 1 to `longest` digits. An empty run fails, so a name such as "_5_0" is not taken for one
// of the cache's files.
bool IsDigits(const char* begin, const char* end, bool hexadecimal, size_t longest) {
    if (begin == end || size_t(end - begin) > longest)
        return false;
    for (const char* at = begin; at != end; ++at) {
        const char c = *at;
        const bool digit = c >= '0' && c <= '9';
        const bool letter = hexadecimal && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
        if (!digit && !letter)
            return false;
    }
    return true;
}

// A name the cache gives its files (MakeFileName), or the temporary one of
// a copy being made: only such files are the cache's to count and delete;
// anything else in the folder stays as it is.
bool IsCacheFileName(const String& name, bool& bTemporary) {
    const size_t suffixLength = sizeof(kTempSuffix) - 1;
    // This is set for names that fail the test below as well, so it means something only when the
    // answer is true.
    bTemporary = name.EndsWithNoCase(String(kTempSuffix));
    const char* const begin = name.c_str();
    const char* const end = begin + name.size() - (bTemporary ? suffixLength : 0);
    const char* const first = std::find(begin, end, '_');
    const char* const second = first == end ? end : std::find(first + 1, end, '_');
    // For example, 1f_4096_00000000000000ab.temp passes once its suffix is left off: hexadecimal,
    // decimal, hexadecimal. A third underscore fails, since it is not a digit of the last part.
    return second != end && IsDigits(begin, first, true, 16) && IsDigits(first + 1, second, false, 20) &&
           IsDigits(second + 1, end, true, 16);
}

} // namespace

// ---------------------------------------------------------------------------

struct DiskCache::State {
    // Null until an Update finds the location. Requests can be added before that, so entries may
    // be pinned before the folder has been indexed.
    Ptr<ResourceConcreteLocation> mpLocation;
    // The one pending request whose copy is under way across several calls of Update.
    Request* mpCurrent = nullptr;
    std::vector<IndexEntry*> mEvictable;  // oldest first
    std::vector<IndexEntry*> mPinned;
    std::vector<Request*> mPending;
    std::vector<Request*> mActive;
    // Settled requests, the failed ones included. They stay here and keep their entries pinned
    // until the container closes or the request is cancelled.
    std::vector<Request*> mFinished;
    // The sum of the sizes in mEvictable and mPinned, with files still to be made counted in.
    uint64_t mTotal = 0;
    // Counts requests whose attempt ended without a copy to read; a copy stopped by End is not
    // counted.
    uint32_t mUnusable = 0;
    uint64_t mBudget = kDefaultBudget;
    FreeSpaceQuery mFreeSpace = PlatformFreeSpace;

    ~State();
    bool FindLocation();
    void IndexFolder();
    IndexEntry* Pin(Symbol name, uint64_t size);
    void Unpin(IndexEntry* entry);
    void Evict(uint64_t bytes);
    void MakeRoom(uint64_t size);
    void SwitchTo(Request& request, Symbol fileName);
    bool Start(Request& request);
    bool Step(Request& request);
    void FinishCopy(Request& request);
    void End(Request* request);
    void EndClosed(std::vector<Request*>& list);
    template <class Match> void EndMatching(const Match& match);
};

namespace {
DiskCache* gDiskCache = nullptr;

// Keeps the order of the remaining items, which mEvictable depends on.
template <class T> bool Remove(std::vector<T*>& list, T* item) {
    const auto found = std::find(list.begin(), list.end(), item);
    if (found == list.end())
        return false;
    list.erase(found);
    return true;
}

Request* FindFor(const std::vector<Request*>& list, const DataStreamContainerImpl* container) {
    for (Request* const request : list)
        if (request->mpContainer.Get() == container)
            return request;
    return nullptr;
}
} // namespace

DiskCache::State::~State() {
    // Requests go first: ending them moves their entries from mPinned to mEvictable or deletes
    // them, and both lists are emptied afterwards.
    EndMatching([](const Request&) { return true; });
    for (IndexEntry* const entry : mEvictable)
        delete entry;
    for (IndexEntry* const entry : mPinned)
        delete entry;
}

bool DiskCache::State::FindLocation() {
    // The folder is indexed once, when the location first turns up; later calls end here.
    if (mpLocation)
        return true;
    mpLocation = ResourceConcreteLocation::Find(Symbol(kLocationName));
    if (!mpLocation)
        return false;
    IndexFolder();
    return true;
}

// The cache's files as found at start: leftovers of unfinished copies go,
// the copies are indexed, oldest first. Other files are not the cache's.
void DiskCache::State::IndexFolder() {
    ResourceNameSet names;
    mpLocation->GetResourceNameStrings(names, nullptr);
    struct Found {
        IndexEntry* mpEntry;
        DateStamp mTime;
    };
    std::vector<Found> found;
    for (const String& name : names) {
        const Symbol key(name);
        bool bTemporary = false;
        if (!IsCacheFileName(name, bTemporary))
            continue;
        if (bTemporary) {
            // No copy can be under way yet, as requests are started only after the location was
            // found, so a temporary file is a leftover.
            mpLocation->Delete(key);
            continue;
        }
        ConcreteResourceInfo info;
        if (!mpLocation->GetResourceInfo(key, &info))
            continue;
        // A request added before the first Update has already pinned an entry for this name,
        // without knowing whether the file exists. That entry is corrected, its assumed size in
        // the total is replaced by the size on the disk, and no second entry is made.
        const auto pinned = std::find_if(mPinned.begin(), mPinned.end(),
                                         [&](const IndexEntry* entry) { return entry->mName == key; });
        if (pinned != mPinned.end()) {
            mTotal = mTotal - (*pinned)->mSize + info.mSize;
            (*pinned)->mSize = info.mSize;
            (*pinned)->mbFileExists = true;
            continue;
        }
        found.push_back({new IndexEntry{key, info.mSize, 0, true}, info.mModificationTime});
        mTotal += info.mSize;
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return Age(a.mTime) < Age(b.mTime); });
    for (const Found& item : found)
        mEvictable.push_back(item.mpEntry);
}

// Finds or makes the entry of a file and counts one more user. Leaving mEvictable is what protects
// a file in use, since Evict looks at no other list. A new entry adds its size to the total at
// once, so that MakeRoom allows for the coming copy.
IndexEntry* DiskCache::State::Pin(Symbol name, uint64_t size) {
    for (IndexEntry* const entry : mPinned) {
        if (entry->mName == name) {
            ++entry->mPins;
            return entry;
        }
    }
    for (IndexEntry* const entry : mEvictable) {
        if (entry->mName == name) {
            // The erase invalidates the loop's iterators, so the function has to return without
            // another turn.
            Remove(mEvictable, entry);
            mPinned.push_back(entry);
            entry->mPins = 1;
            return entry;
        }
    }
    IndexEntry* const entry = new IndexEntry{name, size, 1, false};
    mPinned.push_back(entry);
    mTotal += size;
    return entry;
}

// The last request of a file lets it be evicted; a file never made leaves the index.
void DiskCache::State::Unpin(IndexEntry* entry) {
    if (--entry->mPins > 0)
        return;
    Remove(mPinned, entry);
    if (entry->mbFileExists) {
        // The entry joins at the back, so files released in this run are evicted after those found
        // at start, in the order of their release.
        mEvictable.push_back(entry);
        return;
    }
    mTotal -= entry->mSize;
    delete entry;
}

// Deletes from the front until enough is freed or only pinned files remain, so it may free less
// than asked. With sizes of 60, 70 and 80, asking for 100 deletes the first two and frees 130.
void DiskCache::State::Evict(uint64_t bytes) {
    uint64_t freed = 0;
    while (freed < bytes && !mEvictable.empty()) {
        IndexEntry* const entry = mEvictable.front();
        mEvictable.erase(mEvictable.begin());
        mpLocation->Delete(entry->mName);
        mTotal -= entry->mSize;
        freed += entry->mSize;
        delete entry;
    }
}

// Keeps the folder within the budget (the new file is already counted) and
// leaves the reserve free on the disk after a copy of `size` bytes with half
// as much again to spare.
void DiskCache::State::MakeRoom(uint64_t size) {
    uint64_t bytes = mTotal > mBudget ? mTotal - mBudget : 0;
    uint64_t freeSpace = 0;
    // Free space is asked for only when the location is a real directory; otherwise the budget
    // alone decides.
    const auto* const folder = dynamic_cast<const ResourceConcreteLocation_Directory*>(mpLocation.Get());
    if (mFreeSpace && folder && mFreeSpace(folder->GetDirectory()->GetPath(), freeSpace)) {
        // A copy of 100 MiB asks for 150 MiB plus the reserve. The larger of the two needs is
        // taken and not their sum, because each evicted byte serves both.
        const uint64_t wanted = size + size / 2 + kFreeSpaceReserve;
        if (wanted > freeSpace)
            bytes = std::max(bytes, wanted - freeSpace);
    }
    if (bytes)
        Evict(bytes);
}

// A copy of another size than its source (cut short on the disk, say) is
// never read: it is deleted and made again.
void DiskCache::State::SwitchTo(Request& request, Symbol fileName) {
    // Tries to put the container on the finished copy. On success the state becomes kStateInUse;
    // when the file is missing or has the wrong size the state stays as it was, and callers test
    // for that.
    Ptr<DataStream> stream;
    mpLocation->OpenResource(stream, fileName, kResourceOpenRead, 0);
    if (!stream)
        return;
    if (stream->GetSize() != request.mTotal) {
        // The stream is let go before the delete, because Windows may refuse to remove a file that
        // is open.
        stream = nullptr;
        mpLocation->Delete(fileName);
        IndexEntry& entry = *request.mpEntry;
        // The entry now stands for the copy to be made, so the total takes the source's size. With
        // mbFileExists false, Unpin drops the entry if that copy never comes about.
        mTotal = mTotal - entry.mSize + request.mTotal;
        entry.mSize = request.mTotal;
        entry.mbFileExists = false;
        return;
    }
    request.mpContainer->SetCurrent(stream);
    request.mState = kStateInUse;
    request.mpEntry->mbFileExists = true;
}

// True means that a copy is under way and Step has to be called. False means that the request is
// settled: it reads an existing copy or was counted as unusable.
bool DiskCache::State::Start(Request& request) {
    if (request.mFinalName.empty()) {
        ++mUnusable;
        return false;
    }
    SwitchTo(request, Symbol(request.mFinalName));
    if (request.mState == kStateInUse)
        return false;
    // The request's own entry is pinned, so making room cannot delete it.
    MakeRoom(request.mTotal);
    mpLocation->Create(request.mpTemp, request.mTempName, kResourceOpenWrite);
    if (request.mpTemp) {
        request.mInFlight.store(0);
        request.mFailed.store(0);
        request.mWaitSteps = request.mCopySteps = 0;
        request.mProgress = 0;
        request.mHalf = 0;
        request.mpBuffer = static_cast<uint8_t*>(AsyncHeap::Alloc(kBufferSize, kBufferAlignment));
        // An empty source needs no read. It enters the copying state without a job, and the first
        // Step finds nothing left and finishes the empty file.
        if (request.mpBuffer &&
            (request.mTotal == 0 || StartTransfer(request, false, 0, 0, BlockBytes(request, 0)))) {
            request.mState = kStateCopying;
            return true;
        }
        // No read was started on this path, so the buffer can go without waiting.
        FreeBuffer(request);
        request.mpTemp = nullptr;
        mpLocation->Delete(Symbol(request.mTempName));
    }
    ++mUnusable;
    return false;
}

// One block pair: the write of the block read last, overlapped with the read
// of the next. Answers whether the copy goes on.
bool DiskCache::State::Step(Request& request) {
    if (request.mState != kStateCopying)
        return false;
    // Both jobs of a pair must be over before the halves change roles. A poll that comes too early
    // returns at once and leaves the waiting to the caller.
    if (request.mInFlight.load(std::memory_order_acquire) > 0) {
        ++request.mWaitSteps;
        return true;
    }
    // For two and a half blocks, Start reads block 0. Step one writes it and reads block 1 into
    // the other half, step two writes block 1 and reads the half block, step three writes that,
    // and step four finds nothing left and finishes.
    ++request.mCopySteps;
    const bool readWhole = TakeJob(request.mRead, request.mReadSize);
    const bool wroteWhole = TakeJob(request.mWrite, request.mWriteSize);
    if (request.mFailed.load(std::memory_order_acquire) || !readWhole || !wroteWhole) {
        // A transfer that moved too few bytes may have ended as a successful job, so it is counted
        // here as well; FinishCopy judges by this counter.
        request.mFailed.fetch_add(1, std::memory_order_acq_rel);
        request.mState = kStateIdle;
    } else if (request.mProgress >= request.mTotal) {
        // The final write was checked above, so the whole source has been written to the temporary
        // file.
        request.mState = kStateIdle;
    } else {
        // The last block is written cut to the source's size.
        const uint32_t half = request.mHalf;
        if (!StartTransfer(request, true, half, request.mProgress, BlockBytes(request, request.mProgress)))
            request.mState = kStateIdle;
        request.mProgress += kBlockSize;
        // Flips between 0 and kBlockSize, so the next read fills the half that is not being
        // written.
        request.mHalf ^= kBlockSize;
        if (request.mState == kStateCopying && request.mProgress < request.mTotal &&
            !StartTransfer(request, false, request.mHalf, request.mProgress, BlockBytes(request, request.mProgress)))
            request.mState = kStateIdle;
    }
    if (request.mState == kStateCopying)
        return true;
    FinishCopy(request);
    return false;
}

void DiskCache::State::FinishCopy(Request& request) {
    // The jobs have to end before the buffer they use is freed.
    WaitJobs(request);
    FreeBuffer(request);
    request.mState = kStateIdle;
    const bool whole = request.mProgress >= request.mTotal && request.mFailed.load() == 0;
    // A failed flush counts as a failed copy, and the temporary file is then deleted instead of
    // renamed.
    const bool flushed = whole && request.mpTemp->Flush();
    // The file is closed before the rename or delete below, since Windows may refuse either while
    // it is open.
    request.mpTemp = nullptr;
    const Symbol tempKey(request.mTempName);
    // SwitchTo opens the file under its new name and compares its size once more before the
    // container reads from it.
    if (flushed && mpLocation->Rename(tempKey, request.mFinalName))
        SwitchTo(request, Symbol(request.mFinalName));
    else
        mpLocation->Delete(tempKey);
    if (request.mState != kStateInUse)
        ++mUnusable;
}

// Stops the request and lets its container read its source again.
void DiskCache::State::End(Request* request) {
    if (request->mState == kStateCopying) {
        WaitJobs(*request);
        FreeBuffer(*request);
        request->mpTemp = nullptr;
        if (mpLocation)
            mpLocation->Delete(Symbol(request->mTempName));
    }
    // The container leaves the copy before the entry is unpinned, because from then on the file
    // may be evicted.
    request->mpContainer->SetCurrent(request->mpContainer->mpSource);
    Unpin(request->mpEntry);
    delete request;
}

// Ends the matching requests in all three lists and the current one. Each is taken off its list
// before End deletes it, and the index stays put after an erase because the next request slides
// into the same place.
template <class Match> void DiskCache::State::EndMatching(const Match& match) {
    for (std::vector<Request*>* const list : {&mPending, &mActive, &mFinished}) {
        for (size_t i = 0; i < list->size();) {
            Request* const request = (*list)[i];
            if (!match(*request)) {
                ++i;
                continue;
            }
            list->erase(list->begin() + ptrdiff_t(i));
            End(request);
        }
    }
    if (mpCurrent && match(*mpCurrent)) {
        End(mpCurrent);
        mpCurrent = nullptr;
    }
}

// ---------------------------------------------------------------------------

DiskCache::DiskCache() : mpState(new State) {}
// State is defined in this file, so its owner has to be destroyed here, where the type is
// complete.
DiskCache::~DiskCache() = default;

// A second call keeps the existing cache.
void DiskCache::Initialize() {
    if (!gDiskCache)
        gDiskCache = new DiskCache;
}

// Destroying the state ends the remaining requests, so their containers are back on their sources
// before the pointer is cleared.
void DiskCache::Shutdown() {
    delete gDiskCache;
    gDiskCache = nullptr;
}

bool DiskCache::Exists() { return gDiskCache != nullptr; }
DiskCache* DiskCache::Get() { return gDiskCache; }

void DiskCache::CreateLocation(Ptr<ResourceConcreteLocation>& out, const String& folderPath) {
    ResourceConcreteLocation_Directory::Create(out, Symbol(kLocationName), folderPath, true);
}

// IsCacheFileName must accept what is built here, or the files are no longer indexed and deleted.
// The longest name has 16 + 1 + 20 + 1 + 16 = 54 characters, which fits the buffer with its
// terminating zero.
String DiskCache::MakeFileName(Symbol name, uint64_t size, uint64_t stamp) {
    char text[64];
    std::snprintf(text, sizeof(text), "%llx_%lld_%016llx", static_cast<unsigned long long>(name.GetCRC()),
                  static_cast<long long>(size), static_cast<unsigned long long>(stamp));
    return String(text);
}

// The container's layout (form, chunk table or payload size) and, where the
// source is a file, which file it is and when it last changed: its volume
// and number, its write time and its change time, which no program can set
// back. A patch of the same size and write time, written in place or
// renamed into place, so has another stamp.
uint64_t DiskCache::ComputeStamp(DataStreamContainerImpl& container) {
    // The fields take 4 + 4 + 8 + 1 + 4 * 8 = 49 bytes. They start at zero, so the last 32 are the
    // same each time when the source is not a file or cannot be queried.
    uint8_t fields[49] = {};
    StoreLittleU32(fields, container.mChunkSize);
    StoreLittleU32(fields + 4, container.mChunkCount);
    StoreLittleU64(fields + 8, container.mPayloadSize);
    fields[16] = container.mbEncrypted ? 1 : 0;
    if (const auto* const file = dynamic_cast<const DataStreamFile_Win*>(container.mpSource.Get())) {
        Win32::FileInformation information;
        if (Win32::FileGetInformation(file->GetHandle()->GetPath(), information)) {
            StoreLittleU64(fields + 17, information.mLastWriteTime);
            StoreLittleU64(fields + 25, information.mChangeTime);
            StoreLittleU64(fields + 33, information.mVolume);
            StoreLittleU64(fields + 41, information.mFileIndex);
        }
    }
    uint64_t crc = Crc64(0, fields, sizeof(fields));
    if (container.IsChunked()) {
        uint8_t offset[8];
        // The loop includes mChunkCount itself, so the table must hold one offset more than there
        // are chunks.
        for (uint32_t i = 0; i <= container.mChunkCount; ++i) {
            StoreLittleU64(offset, container.mpChunkOffsets[i]);
            crc = Crc64(crc, offset, sizeof(offset));
        }
    }
    return crc;
}

// Only queues the request; the copying starts in Update. False when the container or the source is
// missing, and then nothing is pinned.
bool DiskCache::AddRequest(DataStreamContainerImpl* container, const RequestParams& params) {
    if (!container || !params.mSource)
        return false;
    State& state = *mpState;
    Request* const request = new Request;
    request->mpContainer = container;
    request->mName = params.mName;
    request->mpSource = params.mSource;
    request->mMode = params.mMode == 1 ? 1 : 2;
    DataStreamInfo info;
    params.mSource->GetInfo(info, DataStreamInfo::kFlagSize);
    request->mTotal = info.mSize;
    request->mFinalName = MakeFileName(params.mName, info.mSize, ComputeStamp(*container));
    request->mTempName = request->mFinalName + kTempSuffix;
    // Pinning at once keeps a copy that already exists from being evicted while the request waits.
    // Requests for the same final name share one entry.
    request->mpEntry = state.Pin(Symbol(request->mFinalName), info.mSize);
    (request->mMode == 1 ? state.mActive : state.mPending).push_back(request);
    return true;
}

void DiskCache::Update() {
    State& state = *mpState;
    // Without a location the requests stay queued and a later call tries again.
    if (!state.FindLocation())
        return;
    // Containers closed since the last update let go of their files.
    state.EndMatching([](const Request& request) {
        return request.mpContainer->mOpenCount.load(std::memory_order_acquire) == 0;
    });
    while (!state.mActive.empty()) {
        Request* const request = state.mActive.front();
        state.mActive.erase(state.mActive.begin());
        // A request moved here by Promote may already be copying; it goes on from where it was,
        // since a second Start would reset its progress. The loop blocks this call until the copy
        // ends.
        if (request->mState == kStateCopying || state.Start(*request)) {
            while (state.Step(*request))
                Win32::Sleep(1);
        }
        state.mFinished.push_back(request);
    }
    // The current request gets a single step for each Update, so its copy does not hold up the
    // caller.
    if (state.mpCurrent && !state.Step(*state.mpCurrent)) {
        state.mFinished.push_back(state.mpCurrent);
        state.mpCurrent = nullptr;
    }
    // Requests that Start settles at once do not use up the turn; the loop goes on until a copy is
    // under way or the queue is empty.
    while (!state.mpCurrent && !state.mPending.empty()) {
        Request* const request = state.mPending.front();
        state.mPending.erase(state.mPending.begin());
        if (state.Start(*request))
            state.mpCurrent = request;
        else
            state.mFinished.push_back(request);
    }
}

void DiskCache::Cancel(DataStreamContainerImpl* container) {
    mpState->EndMatching([container](const Request& request) { return request.mpContainer.Get() == container; });
}

// Finished requests do not count, although they still hold their file.
bool DiskCache::IsQueued(DataStreamContainerImpl* container) const {
    const State& state = *mpState;
    return FindFor(state.mPending, container) || FindFor(state.mActive, container) ||
           (state.mpCurrent && state.mpCurrent->mpContainer.Get() == container);
}

// Moves a waiting or partly copied request to the active queue, where the next Update that has a
// location completes it. Jobs in flight and progress stay with the request. False when the
// container has no such request, which includes one that is already active or finished.
bool DiskCache::Promote(DataStreamContainerImpl* container) {
    State& state = *mpState;
    Request* request = FindFor(state.mPending, container);
    if (request) {
        Remove(state.mPending, request);
    } else if (state.mpCurrent && state.mpCurrent->mpContainer.Get() == container) {
        request = state.mpCurrent;
        state.mpCurrent = nullptr;
    } else {
        return false;
    }
    request->mMode = 1;
    state.mActive.push_back(request);
    return true;
}

// Nothing is evicted here; the new budget is applied when the next copy makes room.
void DiskCache::SetBudget(uint64_t bytes) { mpState->mBudget = bytes; }
// A null query switches the free space test off and leaves only the budget.
void DiskCache::SetFreeSpaceQuery(FreeSpaceQuery query) { mpState->mFreeSpace = query; }
uint64_t DiskCache::GetTotalBytes() const { return mpState->mTotal; }
uint32_t DiskCache::GetUnusableCount() const { return mpState->mUnusable; }
