#include "GameEngine/render/resources/K3MeshCPUSkinningJob.h"

#include "GameEngine/core/Job.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/render/core/RenderFrameContext.h"

#include <cstring>
#include <new>

namespace {

constexpr uint32_t kMatrixAlignment = 16;
// A mesh is shared out over the workers only where each thread gets this
// many vertices at least: below it the submission costs more than it saves.
constexpr uint32_t kMinSliceVertices = 8192;
constexpr uint32_t kMaxThreads = 8;

// The data and its matrices are the job's own; the block is the frame's,
// waited for by the frame before it is uploaded, and so is the share of a
// mesh skinned by several threads.
class K3MeshCPUSkinningJob final : public Job {
public:
    static constexpr int32_t kQueue = 1;

    K3MeshCPUSkinningJob(const Ptr<K3MeshCPUSkinningData>& data, const Matrix4* boneMatrices,
                         uint8_t* destination, uint32_t destinationStride, const K3MeshCPUSkinningKernelSet& kernels,
                         K3MeshCPUSkinningShare* share)
        : Job(kQueue, 0, 0, 0),
          mpData(data),
          mpBoneMatrices(boneMatrices),
          mpDestination(destination),
          mDestinationStride(destinationStride),
          mKernels(kernels),
          mpShare(share) {}

    Job* Run(JobWorker*) override {
        if (mpShare)
            RunCPUSkinning(mKernels, *mpData, mpBoneMatrices, mpDestination, mDestinationStride, *mpShare);
        else
            RunCPUSkinning(mKernels, *mpData, mpBoneMatrices, mpDestination, mDestinationStride);
        mResult = eJobResult_Success;
        return nullptr;
    }

private:
    Ptr<K3MeshCPUSkinningData> mpData;
    const Matrix4* mpBoneMatrices;
    uint8_t* mpDestination;
    uint32_t mDestinationStride;
    const K3MeshCPUSkinningKernelSet& mKernels;
    K3MeshCPUSkinningShare* mpShare;
};

// A share in the frame's heap, its chunks cut from the data's runs.
K3MeshCPUSkinningShare* MakeShare(LinearHeap& heap, const K3MeshCPUSkinningData& data, uint64_t vertices) {
    const uint32_t room = K3MeshCPUSkinningShare::Room(vertices);
    void* const block = heap.Alloc(uint32_t(sizeof(K3MeshCPUSkinningShare)), alignof(K3MeshCPUSkinningShare));
    auto* const chunks = static_cast<K3MeshCPUSkinningSlice*>(
        heap.Alloc(room * uint32_t(sizeof(K3MeshCPUSkinningSlice)), alignof(K3MeshCPUSkinningSlice)));
    if (!block || !chunks)
        return nullptr;
    auto* const share = new (block) K3MeshCPUSkinningShare;
    share->mChunkCount = CutCPUSkinningChunks(data, room, K3MeshCPUSkinningShare::kChunkVertices, chunks);
    share->mpChunks = chunks;
    return share;
}

} // namespace

bool SubmitCPUSkinningJob(RenderFrameContext& frame, K3MeshCPUSkinningTarget& target,
                          K3MeshVertexState& vertexState, const Matrix4* boneMatrices, uint32_t boneMatrixCount,
                          const Ptr<K3MeshCPUSkinningData>& data) {
    const DCArray<int>& boneMap = target.mBoneMap;
    if (boneMap.GetSize() == 0)
        return true;
    K3MeshBuffer* const buffer = target.mpSkinnedVertexBuffer.Get();
    if (!data || !buffer)
        return false;
    const K3MeshCPUSkinningKernelSet* const kernels =
        FindCPUSkinningKernels(*data, target.mSkinnedPositionFormat, target.mSkinnedVectorFormat);
    if (!kernels || buffer->mStride != kernels->mDestinationStride ||
        !data->CheckRuns(uint32_t(boneMap.GetSize()), buffer->mCount, nullptr))
        return false;

    const uint32_t matrixCount = uint32_t(boneMap.GetSize());
    const Matrix4 identity;
    const auto mapped = [&](uint32_t i) -> const Matrix4& {
        const int32_t bone = boneMap[int32_t(i)];
        return bone >= 0 && uint32_t(bone) < boneMatrixCount ? boneMatrices[bone] : identity;
    };
    K3MeshCPUSkinningRecord& last = target.mLastSkin;
    const uint64_t stamp = buffer->GetContentsStamp();
    // Its upload landed (one whole write more) or is still to come (none),
    // and nothing was lost since.
    if (last.mpData == data && last.mpBuffer == buffer && last.mpKernels == kernels &&
        last.mVertexCount == buffer->mCount && last.mBoneMatrices.size() == matrixCount &&
        (stamp == last.mStamp || stamp == last.mStamp + 1)) {
        uint32_t i = 0;
        while (i < matrixCount && std::memcmp(&mapped(i), &last.mBoneMatrices[i], sizeof(Matrix4)) == 0)
            ++i;
        if (i == matrixCount) {
            buffer->SetLastUsedFrame(uint32_t(frame.GetFrameNumber()));
            return true;
        }
    }

    auto* const matrices =
        static_cast<Matrix4*>(frame.GetHeap().Alloc(matrixCount * uint32_t(sizeof(Matrix4)), kMatrixAlignment));
    if (!matrices)
        return false;
    for (uint32_t i = 0; i < matrixCount; ++i)
        new (&matrices[i]) Matrix4(mapped(i));
    auto* const destination = static_cast<uint8_t*>(frame.QueueMeshBufferUpload(&vertexState, buffer, 0));
    if (!destination)
        return false;
    last.mpData = data;
    last.mpBuffer = buffer;
    last.mpKernels = kernels;
    last.mVertexCount = buffer->mCount;
    last.mStamp = stamp;
    last.mBoneMatrices.assign(matrices, matrices + matrixCount);
    // Vertices past the runs are not skinned: they upload as zeros, not as
    // whatever the frame's memory held.
    uint64_t covered = 0;
    for (const K3MeshCPUSkinningEntry& entry : data->mEntries)
        covered += entry.mNumVerts;
    std::memset(destination + covered * buffer->mStride, 0, size_t(buffer->mCount - covered) * buffer->mStride);

    JobScheduler* const scheduler = JobScheduler::Get();
    uint32_t threads = scheduler ? uint32_t(scheduler->GetQueueLimit(K3MeshCPUSkinningJob::kQueue)) : 1;
    threads = threads < kMaxThreads ? threads : kMaxThreads;
    const uint64_t fit = covered / kMinSliceVertices;
    threads = fit < threads ? uint32_t(fit) : threads;
    K3MeshCPUSkinningShare* share = nullptr;
    if (threads > 1 && (share = MakeShare(frame.GetHeap(), *data, covered)) != nullptr)
        threads = share->mChunkCount < threads ? share->mChunkCount : threads;
    if (!scheduler || !share || threads < 2) {
        // One job takes the whole mesh; without a scheduler it is filled
        // here, as the block is queued already.
        auto* const job = scheduler ? new K3MeshCPUSkinningJob(data, matrices, destination, buffer->mStride,
                                                               *kernels, nullptr)
                                    : nullptr;
        if (!job) {
            RunCPUSkinning(*kernels, *data, matrices, destination, buffer->mStride);
            return true;
        }
        scheduler->Submit(job);
        frame.QueueJobWait(JobHandleBase(job), true);
        return true;
    }
    // This thread takes chunks too once the others are under way, rather
    // than wait for a worker to wake up for them.
    for (uint32_t k = 1; k < threads; ++k) {
        auto* const job =
            new K3MeshCPUSkinningJob(data, matrices, destination, buffer->mStride, *kernels, share);
        if (!job)
            break;
        scheduler->Submit(job);
        frame.QueueJobWait(JobHandleBase(job), true);
    }
    RunCPUSkinning(*kernels, *data, matrices, destination, buffer->mStride, *share);
    return true;
}
