// The texture's side of streaming: requests, reads of the next regions and
// their upload into the device texture's surfaces.

#include "GameEngine/render/resources/K3Texture.h"

#include "GameEngine/core/AsyncHeap.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/resources/TextureStreaming.h"
#include "Platform/win32/Win32.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace {

// Yields of a waiting thread before it blocks on a read.
constexpr uint32_t kReadSpinCount = 2000;

} // namespace

// Ceiling for streaming requests at the current mip skip. SetRequestedSurfaces clamps both targets
// to it, and UploadReadRegions ends streaming once the loaded count reaches it.
uint32_t K3Texture::GetWantedSurfaces() const {
    return TextureStreaming::GetWantedSurfaces(mNumMipLevels, uint32_t(GetFaceCount()), mType,
                                               TextureStreaming::GetMipSkip());
}

// The flag is asked in place of mpPixelData, so that another thread can call this without touching
// the pointer. The acquire load pairs with the release stores in SetPixelData; atomic_ref needs a
// non-const object, hence the cast.
bool K3Texture::IsStreaming() const {
    return std::atomic_ref<bool>(const_cast<bool&>(mbHasPixelData)).load(std::memory_order_acquire) &&
           !mRegionHeaders.empty();
}

void K3Texture::SetPixelData(Ptr<DataStream> data) {
    // A thread that asks sees the data gone before it is released.
    const bool bHas = data != nullptr;
    if (!bHas)
        std::atomic_ref<bool>(mbHasPixelData).store(false, std::memory_order_release);
    mpPixelData = std::move(data);
    // The flag goes up after the pointer is in place, so a thread that reads true also sees the
    // new stream.
    if (bHas)
        std::atomic_ref<bool>(mbHasPixelData).store(true, std::memory_order_release);
}

bool K3Texture::HasPendingRead() const { return mStreaming.mpPendingRead != nullptr; }

// Raises the two targets and starts a read if none is in flight. False means that StartNextRead
// could not grow the mips; a read that fails ends streaming and still gives true.
bool K3Texture::SetRequestedSurfaces(uint32_t required, uint32_t requested) {
    const uint32_t loaded = mNumSurfacesLoaded;
    if (loaded >= required && loaded >= requested)
        return true;
    const uint32_t wanted = GetWantedSurfaces();
    if (TextureStreaming::IsEnabled()) {
        // Targets rise here but do not fall, and they stop at wanted: with 4 required and 11
        // wanted, a request for 2 leaves 4 and a request for 20 gives 11.
        mNumSurfacesRequired = std::min(std::max(mNumSurfacesRequired, required), wanted);
        mNumSurfacesRequested = std::min(std::max(mNumSurfacesRequested, requested), wanted);
    } else {
        // With streaming off the size of the request does not matter: the whole wanted range
        // becomes required.
        mNumSurfacesRequired = wanted;
        mNumSurfacesRequested = wanted;
    }
    // A read in flight needs no restart. UploadReadRegions compares the loaded count with the
    // raised targets when that read completes.
    if (!mStreaming.mpPendingRead)
        return ContinueStreaming();
    // A required surface is not left behind optional work.
    if (mNumSurfacesLoaded < mNumSurfacesRequired) {
        if (JobScheduler* const scheduler = GetJobScheduler())
            scheduler->RaisePriority(mStreaming.mpPendingRead->mJobs, TextureStreaming::kRequiredReadPriority,
                                     FrameTimer::GetGameTime());
    }
    return true;
}

// Turns a mip count into surface counts, which depend on the face count because a mip has one
// surface per face.
bool K3Texture::RequestMips(float mipCount) {
    const TextureStreaming::SurfaceRequest request = TextureStreaming::MipRequest(mipCount, uint32_t(GetFaceCount()));
    return SetRequestedSurfaces(request.mRequired, request.mRequested);
}

bool K3Texture::RequestMipsSoft(float mipCount) {
    const TextureStreaming::SurfaceRequest request =
        TextureStreaming::SoftMipRequest(mipCount, uint32_t(GetFaceCount()));
    return SetRequestedSurfaces(request.mRequired, request.mRequested);
}

// Asks for the full count and leaves it to SetRequestedSurfaces to clamp it. Where wanted is below
// the full count, the early return is not taken and the clamp settles the request.
bool K3Texture::RequireAll() {
    const uint32_t all = GetSurfaceCount();
    if (mNumSurfacesLoaded == all)
        return true;
    return SetRequestedSurfaces(all, all);
}

void K3Texture::MarkRequested() { mStreaming.mEpochMark = TextureStreaming::GetEpoch(); }

// True also covers having nothing to do. The single slot for a pending read is tested first, since
// starting another read would overwrite it.
bool K3Texture::ContinueStreaming() {
    if (mStreaming.mpPendingRead ||
        !TextureStreaming::ShouldRead(mNumSurfacesLoaded, mNumSurfacesRequired, mNumSurfacesRequested,
                                      mStreaming.mEpochMark, TextureStreaming::GetEpoch()))
        return true;
    return StartNextRead();
}

// Returns once OnReadComplete has left the slot empty, which means that the whole chain of
// follow-up reads is done, not just the read in flight at the call.
void K3Texture::WaitForPendingRead() {
    AsyncCallQueue* const calls = AsyncCallQueue::Get();
    // Each completion may start the next read into the same slot.
    while (calls && mStreaming.mpPendingRead) {
        // A read from memory completes sooner than a blocked thread wakes.
        for (uint32_t spin = 0; spin < kReadSpinCount && !mStreaming.mpPendingRead->IsCompleted(); ++spin)
            Win32::SwitchToThread();
        calls->WaitForCall(mStreaming.mpPendingRead, AsyncCallQueue::kRenderQueue);
    }
}

void K3Texture::FinishStreaming() {
    if (!IsStreaming() || mNumSurfacesLoaded == GetWantedSurfaces())
        return;
    // Off the render thread, the render thread goes idle so that surfaces
    // can be locked here.
    if (Thread::GetCurrentKind() != eThreadKind_Render) {
        RenderThread::Flush();
        // Asked again because the render thread may have completed reads, or ended streaming,
        // before it went idle.
        if (!IsStreaming() || mNumSurfacesLoaded == GetWantedSurfaces())
            return;
    }
    TextureStreaming::RemoveRequests(*this);
    const uint32_t all = GetSurfaceCount();
    if (mNumSurfacesLoaded != all)
        SetRequestedSurfaces(all, all);
    // Waiting once is enough for several batches: each completion starts the next read while the
    // raised targets are not met.
    WaitForPendingRead();
}

// An end region above 0 shows that a streaming read was started before, so the rest has to go the
// same way. Otherwise no region has been streamed and LoadPendingRegions takes them.
void K3Texture::LoadAllRegions() {
    if (HasPendingRead() || mStreaming.mEndRegion > 0)
        FinishStreaming();
    else
        LoadPendingRegions();
}

// Dropping the stream makes IsStreaming false, which stops StartNextRead. Surfaces already loaded
// and their count stay as they are.
void K3Texture::EndStreaming() {
    SetPixelData(nullptr);
}

// The flag makes UploadReadRegions discard the data and end streaming, so the wait cannot turn
// into a chain of new reads. It is lowered after the wait, or later reads would be discarded too.
void K3Texture::AbandonStreaming() {
    TextureStreaming::RemoveRequests(*this);
    mStreaming.mbAbandoned = true;
    WaitForPendingRead();
    mStreaming.mbAbandoned = false;
    mStreaming.mNextRegion = mStreaming.mEndRegion = 0;
    mStreaming.mEpochMark = TextureStreaming::kNoEpoch;
}

bool K3Texture::StartNextRead() {
    const uint32_t wanted = GetWantedSurfaces();
    const uint32_t target = std::min(wanted, mNumSurfacesRequested + 1);
    if (!IsStreaming())
        return true;
    // At least the mips the requested surfaces fall in.
    const uint32_t faces = uint32_t(GetFaceCount());
    // With one face and 3 of 10 surfaces requested, target is 4 and so are the mips, one ahead of
    // the request. With six faces and 7 requested, 8 / 6 gives 1 but rounding 7 up to whole mips
    // gives 2.
    const uint32_t mips = std::max(target / faces, (mNumSurfacesRequested + faces - 1) / faces);
    if (mNumMipLevelsAllocated < mips && !GrowMips(mips))
        return false;

    // While required surfaces are missing they alone set the goal, so a batch is not planned
    // towards optional ones.
    const uint32_t goal =
        mNumSurfacesLoaded < mNumSurfacesRequired ? mNumSurfacesRequired : mNumSurfacesRequested;
    const uint32_t budget = AsyncHeap::IsBusy() ? TextureStreaming::kPressureReadBudget : TextureStreaming::kReadBudget;
    const TextureStreaming::ReadBatch batch =
        TextureStreaming::PlanReadBatch(mRegionHeaders.data(), uint32_t(mRegionHeaders.size()), mStreaming.mEndRegion,
                                        mNumSurfacesLoaded, goal, budget);
    // Nothing is left to read: every region was consumed.
    if (batch.mRegionCount == 0) {
        EndStreaming();
        return true;
    }

    DataStreamOp op;
    // Regions follow one another in the stream, so the bytes consumed so far are the offset of the
    // next region.
    op.mOffset = mPixelDataConsumed;
    op.mSize = uint32_t(batch.mBytes);
    // Smaller values are served first; optional surfaces of textures further
    // along wait longer.
    float priority = std::max(0.0f, mLoadDueTime - FrameTimer::GetGameTime());
    // With 5 loaded and 3 required, 3 is added to the due time left. A texture still short of
    // required surfaces adds nothing.
    if (mNumSurfacesLoaded >= mNumSurfacesRequired)
        priority += float(mNumSurfacesLoaded + 1 - mNumSurfacesRequired);
    op.mSubPriority = priority;

    mStreaming.mbReadIntoLock = false;
    if (batch.mRegionCount == 1) {
        // The region goes straight into its surface when the pitches agree.
        const RegionStreamHeader& region = mRegionHeaders[batch.mFirstRegion];
        if (!LockRegion(batch.mFirstRegion)) {
            EndStreaming();
            return true;
        }
        // Equal pitches mean that the stream's rows already lie as the surface expects them. The
        // size test keeps the read from writing past the locked rows.
        if (mStreamingLock.mPitch == uint32_t(region.mPitch) &&
            uint64_t(region.mDataSize) <= uint64_t(mStreamingLock.mPitch) * mStreamingLock.mBlockRows) {
            op.mpBuffer = mStreamingLock.mpData;
            // The lock now stays held while the read runs; UploadReadRegions releases it, whether
            // the read succeeded or not.
            mStreaming.mbReadIntoLock = true;
        } else {
            UnlockRegion();
        }
    }

    JobHandle<DataStreamOp> read;
    mpPixelData->AsyncRead(read, op);
    AsyncCallQueue* const calls = AsyncCallQueue::Get();
    if (read.IsEmpty() || !calls ||
        !calls->StartCall(mStreaming.mpPendingRead, read, &K3Texture::OnReadComplete, this,
                          AsyncCallQueue::kRenderQueue)) {
        // The read could not start: as a failed read. A started job may
        // still write into the lock, so it is waited for first.
        if (JobScheduler* const scheduler = GetJobScheduler(); scheduler && !read.IsEmpty())
            scheduler->Wait(read, nullptr);
        if (mStreaming.mbReadIntoLock)
            UnlockRegion();
        mStreaming.mbReadIntoLock = false;
        EndStreaming();
        return true;
    }
    // From mNextRegion up to, but not including, mEndRegion are the regions of the read in flight.
    // The end moves after a successful start, so a read that did not start leaves the range empty.
    mStreaming.mEndRegion = batch.mFirstRegion + batch.mRegionCount;
    return true;
}

// The lock goes into the one record mStreamingLock, so a region must be unlocked before the next
// is locked.
bool K3Texture::LockRegion(uint32_t index) {
    const RegionStreamHeader& region = mRegionHeaders[index];
    LockRequest request;
    request.mFormat = mSurfaceFormat;
    request.mMip = uint32_t(region.mMipIndex);
    request.mFace = uint32_t(region.mFaceIndex);
    request.mbWrite = true;
    mStreamingLock = LockRecord();
    return LockSurface(mStreamingLock, request) && mStreamingLock.mpData;
}

void K3Texture::UnlockRegion() {
    UnlockSurface(mStreamingLock);
    mStreamingLock = LockRecord();
}

void K3Texture::OnReadComplete(void* userData) {
    K3Texture& texture = *static_cast<K3Texture*>(userData);
    // The slot is emptied before the upload because UploadReadRegions may start the next read into
    // it. The local reference keeps the read's buffer alive until the copy is done.
    const AsyncOperationPtr request = std::move(texture.mStreaming.mpPendingRead);
    texture.mStreaming.mpPendingRead = nullptr;
    const JobHandle<DataStreamOp> read(request->mJobs);
    const DataStreamOp* const op = read.GetOutput();
    // A short read counts as failed, since the regions at its end would be incomplete.
    const bool bRead = request->mJobs.GetResult() == eJobResult_Success && op && op->mCompleted == op->mSize;
    texture.UploadReadRegions(bRead ? static_cast<const uint8_t*>(op->mpBuffer) : nullptr);
    // The request's last reference frees the read's buffer.
}

// Consumes the regions of the finished read in order, then decides whether to read on. Null data
// stands for a failed read.
void K3Texture::UploadReadRegions(const uint8_t* data) {
    // Cleared on the way in so that the flag cannot carry over to the next read. When it was set,
    // the batch is one region whose bytes are already in the surface, leaving the counts and the
    // unlock.
    const bool bReadIntoLock = std::exchange(mStreaming.mbReadIntoLock, false);
    if (!data || mStreaming.mbAbandoned) {
        if (bReadIntoLock)
            UnlockRegion();
        EndStreaming();
        return;
    }
    for (uint32_t index = mStreaming.mNextRegion; index < mStreaming.mEndRegion; ++index) {
        const RegionStreamHeader& region = mRegionHeaders[index];
        // A surface that cannot be locked ends streaming where it is, as a
        // failed read would: the loaded count stays the regions consumed.
        if (!bReadIntoLock && !LockRegion(index)) {
            mStreaming.mNextRegion = index;
            mStreaming.mEndRegion = index;
            EndStreaming();
            return;
        }
        const uint32_t size = uint32_t(region.mDataSize);
        const uint32_t pitch = uint32_t(region.mPitch);
        uint8_t* const target = static_cast<uint8_t*>(mStreamingLock.mpData);
        if (!bReadIntoLock) {
            const uint32_t lockPitch = mStreamingLock.mPitch;
            const uint32_t rows = mStreamingLock.mBlockRows;
            if (lockPitch != 0 && lockPitch != pitch) {
                const uint32_t rowBytes = (mStreamingLock.mBitsPerBlock * mStreamingLock.mBlocksAcross + 7) / 8;
                const uint32_t copied = std::min(rowBytes, pitch);
                // Stops at the last whole row in the region: 100 bytes at a pitch of 32 give 3
                // rows.
                for (uint32_t row = 0; row < rows && uint64_t(row + 1) * pitch <= size; ++row)
                    std::memcpy(target + size_t(row) * lockPitch, data + size_t(row) * pitch, copied);
            } else {
                std::memcpy(target, data, std::min<uint64_t>(size, uint64_t(lockPitch) * rows));
            }
        }
        mNumSurfacesLoaded += mStreamingLock.mSurfaceCount;
        mPixelDataConsumed += size;
        data += size;
        UnlockRegion();
    }
    mStreaming.mNextRegion = mStreaming.mEndRegion;

    // The range is closed before this point because StartNextRead plans from mEndRegion. If
    // neither branch applies, the stream is kept and a later request can resume from here.
    if (TextureStreaming::ShouldRead(mNumSurfacesLoaded, mNumSurfacesRequired, mNumSurfacesRequested,
                                     mStreaming.mEpochMark, TextureStreaming::GetEpoch()))
        StartNextRead();
    else if (mNumSurfacesLoaded >= GetWantedSurfaces())
        EndStreaming();
}
