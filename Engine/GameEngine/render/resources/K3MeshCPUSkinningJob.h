#pragma once

// Skinning a mesh's CPU skinning data into the frame's block for the
// instance's skinned vertex buffer, on a job worker. The main thread copies
// the bone matrices into the frame's heap and submits the job; the frame's
// upload step waits for it before it uploads the block. The job reads only
// the immutable skinning data and its own matrix copy and writes only its
// block, so it takes no lock.
//
// The work is done by kernels specialised by bone count (0 to 4), vector
// count and skinned vector encoding, whose inner loops carry no tests. Data
// that no kernel set reads, or whose runs would use a bone past the bone map
// or write past the block, is never skinned: the mesh draws without CPU
// skinning.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/render/resources/K3MeshCPUSkinningData.h"

#include <atomic>
#include <cstdint>

class RenderFrameContext;
struct Matrix4;

// Skins one run: entry.mNumVerts source vertices into as many destination
// vertices, with the run's bones taken from boneMatrices.
using K3MeshCPUSkinningKernel = void (*)(uint8_t* destination, const uint8_t* source, const Matrix4* boneMatrices,
                                         const K3MeshCPUSkinningEntry& entry);

// The kernels for one vector count and skinned vector encoding, by bone
// count, with the strides they step by.
struct K3MeshCPUSkinningKernelSet {
    K3MeshCPUSkinningKernel mKernels[K3MeshCPUSkinningEntry::kMaxBones + 1];
    uint32_t mSourceStride;
    uint32_t mDestinationStride;
};

// Which instructions the kernels use: the widest the processor has, or a
// narrower set (asking for more than the processor has gives its widest).
// The AVX2 kernels write the same bytes as the earlier two-vertex ones,
// kept to compare against.
enum K3MeshCPUSkinningInstructions : int32_t {
    eSkinningInstructions_Best = 0,
    eSkinningInstructions_SSE2 = 1,    // one vertex at a time; every x86-64 has it
    eSkinningInstructions_AVX2 = 2,    // with FMA, eight vertices at a time, one per lane
    eSkinningInstructions_AVX512 = 3,  // four vertices at a time, one per 128-bit quarter
    eSkinningInstructions_AVX2Pairs = 4,  // two vertices at a time, one per 128-bit half
};

// The set that reads the data's layout, vertices of mVertexSize bytes, and
// writes the skinned formats (position 2; vectors 25, 20 or 24), or null.
// Without vectors the positions-only set is used whatever the vector
// formats say.
const K3MeshCPUSkinningKernelSet* FindCPUSkinningKernels(const K3MeshCPUSkinningData& data,
                                                         int32_t skinnedPositionFormat, int32_t skinnedVectorFormat,
                                                         int32_t instructions = eSkinningInstructions_Best);

// A job's share of the runs: runs mFirstRun to mEndRun (not included),
// whose first vertex is mFirstVertex of the data.
struct K3MeshCPUSkinningSlice {
    uint32_t mFirstRun;
    uint32_t mEndRun;
    uint32_t mFirstVertex;
};

// Splits the runs, in order, into at most maxSlices slices of near-equal
// vertex counts (cut at the run boundary nearest each share), fewer when a
// slice would hold under minVertices; always at least one. Returns the
// count written to slices.
uint32_t SplitCPUSkinningRuns(const K3MeshCPUSkinningData& data, uint32_t maxSlices, uint32_t minVertices,
                              K3MeshCPUSkinningSlice* slices);

// Cuts the runs, in order, into chunks of about chunkVertices each (more
// when maxChunks would not hold them), cut at run boundaries, at most
// maxChunks of them: each takes an eighth of the vertices still left once
// that is under chunkVertices, down to an eighth of chunkVertices, so the
// threads sharing them end close together. Always at least one; returns
// the count written to chunks.
uint32_t CutCPUSkinningChunks(const K3MeshCPUSkinningData& data, uint32_t maxChunks, uint32_t chunkVertices,
                              K3MeshCPUSkinningSlice* chunks);

// A mesh's runs cut into chunks that the threads skinning it take in turn,
// each the next not yet taken, until none is left: a thread that starts
// late takes fewer, and all end within a chunk of each other, the last
// chunk's size (see CutCPUSkinningChunks). Which thread skins a chunk
// changes no byte.
struct K3MeshCPUSkinningShare {
    // Chunks of about this many vertices, at most kMaxChunks of them, the
    // last kTailChunks or so smaller.
    static constexpr uint32_t kChunkVertices = 2048;
    static constexpr uint32_t kMaxChunks = 256;
    static constexpr uint32_t kTailChunks = 32;

    // How many chunks CutCPUSkinningChunks may write for this many vertices
    // in chunks of kChunkVertices.
    static constexpr uint32_t Room(uint64_t vertices) {
        const uint64_t room = vertices / kChunkVertices + 1 + kTailChunks;
        return room < kMaxChunks ? uint32_t(room) : kMaxChunks;
    }

    std::atomic<uint32_t> mNext{0};
    uint32_t mChunkCount = 0;
    const K3MeshCPUSkinningSlice* mpChunks = nullptr;
};

// The job's work: every run of the slice in order, the destination (the
// whole block's start) stepping by destinationStride and the source by the
// data's vertex size per vertex. The caller has checked the data against
// the kernels and the block.
void RunCPUSkinning(const K3MeshCPUSkinningKernelSet& kernels, const K3MeshCPUSkinningData& data,
                    const Matrix4* boneMatrices, uint8_t* destination, uint32_t destinationStride,
                    const K3MeshCPUSkinningSlice& slice);
// Chunks of the share until none is left.
void RunCPUSkinning(const K3MeshCPUSkinningKernelSet& kernels, const K3MeshCPUSkinningData& data,
                    const Matrix4* boneMatrices, uint8_t* destination, uint32_t destinationStride,
                    K3MeshCPUSkinningShare& share);
// Every run.
void RunCPUSkinning(const K3MeshCPUSkinningKernelSet& kernels, const K3MeshCPUSkinningData& data,
                    const Matrix4* boneMatrices, uint8_t* destination, uint32_t destinationStride);

// Main thread, each frame the skinned mesh is drawn. boneMatrices are the
// skeleton's skinning matrices (row convention p.x R0 + p.y R1 + p.z R2 +
// R3), addressed by the target's bone map; a negative map value, or one at
// or past boneMatrixCount, gives the identity. Copies the mapped matrices
// into the frame's heap, queues the skinned buffer's upload and submits the
// job that fills it, which the frame waits for before its upload step (the
// block is filled at once when there is no job scheduler; a large mesh is
// shared out in chunks between the calling thread and one job per further
// worker, the calling thread taking the first). True when the
// block is queued and filled, or the bone map is empty (nothing to skin);
// false when nothing was done: no skinned buffer, formats no kernel set
// reads, runs that do not fit the bone map, the buffer or the data, or no
// frame memory. The caller then draws the mesh's own vertices instead.
// Mapped matrices with the bytes of the target's last skin, of the same
// data into the same buffer, skin nothing when the buffer holds that skin
// or has its upload still to come (the bytes would be the same); anything
// the buffer lost since makes a new skin.
bool SubmitCPUSkinningJob(RenderFrameContext& frame, K3MeshCPUSkinningTarget& target,
                          K3MeshVertexState& vertexState, const Matrix4* boneMatrices, uint32_t boneMatrixCount,
                          const Ptr<K3MeshCPUSkinningData>& data);
