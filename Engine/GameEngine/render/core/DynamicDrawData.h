#pragma once

// Pooled vertex and index buffers for geometry rebuilt every frame (debug
// lines, particles, text). A caller asks for room for a number of vertices
// (and indices) in a vertex layout and gets a vertex state whose dynamic
// buffers hold at least that much, with write pointers into the frame's
// upload staging. The sets a frame used go back to the pool's free list
// when the frame's upload queue goes, and are handed out again only two
// render iterations later, so the GPU is done with them without a fence.
// Free sets unused for 900 frames are destroyed, for 8 under memory pressure.
//
// The pool's free list is under its lock; the frame counter is advanced by
// the render thread once per iteration. A used list belongs to one frame.
//
// Also here: building vertex buffers from the engine's fixed vertex layouts
// (presets) for built-in and code-made geometry.

#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/render/core/K3MeshBuffer.h"
#include "GameEngine/render/core/K3MeshVertexState.h"

#include <cstddef>
#include <cstdint>

class RenderFrameContext;

// Where an acquired set's indices come from.
enum DynamicIndexMode : int32_t {
    eDynamicIndex_None = 0,
    eDynamicIndex_SharedQuadList = 1,   // the pool's shared quad list
    eDynamicIndex_Own = 2,              // a 16-bit dynamic buffer of the set
};

// What a caller asks of the pool.
struct DynamicDrawRequest {
    const K3MeshAttributeDesc* mpAttributes = nullptr;
    int32_t mIndexMode = eDynamicIndex_None;
    // 1: per-instance data drawn over the shared quad corners.
    int32_t mSharedMode = 0;
    uint32_t mLayoutKey = 0;   // DynamicDrawData::ComputeLayoutKey of the attributes
    int32_t mAttributeCount = 0;
    uint32_t mVertexCount = 0;
    uint32_t mIndexCount = 0;
};

// What an acquisition hands back: the state to draw with and where to write.
struct DynamicDrawResult {
    K3MeshVertexState* mpVertexState = nullptr;
    void* mpVertices = nullptr;
    // Own index buffers only; left as it was otherwise.
    void* mpIndices = nullptr;
    uint32_t mVertexStride = 0;
};

class DynamicDrawData : public ListNode<DynamicDrawData> {
public:
    using List = LinkedList<DynamicDrawData>;

    // Free sets at least this old are destroyed at the end of each render
    // iteration; under memory pressure, sets this old.
    static constexpr uint32_t kMaxUnusedFrames = 900;
    static constexpr uint32_t kPressureUnusedFrames = 8;
    // Larger free sets are never handed out again.
    static constexpr uint32_t kMaxReusedCapacity = 0xFFFFFF;

    // The pool, with the shared geometry that index mode 1 and shared mode
    // 1 draw with (either may be null; requests needing it then fail). One
    // reference is held on each. False when the pool exists already or
    // cannot be made.
    static bool CreatePool(K3MeshVertexState* quadCorners, K3MeshBuffer* quadListIndices);
    // Destroys every free set and the pool.
    static void DestroyPool();
    static bool PoolExists();

    // A set for the request, in the used list; false (nothing to draw) when
    // no set or staging memory can be had, or without the pool or the shared
    // geometry the request needs.
    static bool Acquire(List& used, RenderFrameContext& context, DynamicDrawResult& result,
                        const DynamicDrawRequest& request);
    // The request of a preset's layout, no shared mode, no indices.
    static bool AcquireForPreset(List& used, RenderFrameContext& context, DynamicDrawResult& result, int32_t preset,
                                 uint32_t vertexCount, int32_t indexMode);
    // The frame is finished or discarded: its sets go to the free list,
    // stamped with the current iteration. The list is left empty.
    static void ReleaseUsed(List& used);
    // Destroys the free sets with frame - last use >= minimumAge (signed, so
    // a set used in a later frame stays).
    static void Trim(uint32_t frame, uint32_t minimumAge);
    // Render thread, after each iteration: ages out, then counts the iteration.
    static void EndFrame(uint32_t frame);
    // Memory is short: destroys sets unused for 8 frames of the frame being built.
    static void TrimForMemory();
    // Destroys every free set.
    static void ReleaseAll();

    // Room for a third more than asked, rounded down to a multiple of 16
    // after adding 15.
    static uint32_t ComputeCapacity(uint32_t requested);
    // FNV-1 over the attributes' three words each.
    static uint32_t ComputeLayoutKey(const K3MeshAttributeDesc* attributes, int32_t count);

    // Sets are blocks of the fixed-size block pool.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

private:
    DynamicDrawData() = default;
    ~DynamicDrawData() = default;
    static void Destroy(DynamicDrawData* set);
    // Empties the list, destroying its sets.
    static void DestroyAll(List& sets);
    static DynamicDrawData* Create(const DynamicDrawRequest& request);

    Ptr<K3MeshBuffer> mVertexBuffer;
    Ptr<K3MeshBuffer> mIndexBuffer;
    Ptr<K3MeshVertexState> mVertexState;
    int32_t mIndexMode = eDynamicIndex_None;
    int32_t mSharedMode = 0;
    uint32_t mLayoutKey = 0;
    uint32_t mLastUsedFrame = 0;
    uint32_t mReleaseStamp = 0;
    uint32_t mVertexCapacity = 0;
    uint32_t mIndexCapacity = 0;
};

// ---- Vertex layout presets ----

constexpr int32_t kMaxPresetAttributes = 3;

// The presets drawn by name: float attributes, colours packed R, G, B, A.
enum VertexPresetId : int32_t {
    eVertexPreset_Position = 0,            // x, y, z
    eVertexPreset_Position2 = 1,           // x, y
    eVertexPreset_Color0 = 2,
    eVertexPreset_TexCoord2 = 3,           // u, v
    eVertexPreset_Color1 = 4,
    eVertexPreset_PositionColor = 6,       // x, y, z, colour
    eVertexPreset_Position2Color = 7,      // x, y, colour
    eVertexPreset_Position2TexCoord2 = 8,  // x, y, u, v
    eVertexPreset_PositionTexCoord2 = 9,   // x, y, z, u, v
    eVertexPreset_PositionTexCoord3 = 10,  // x, y, z, u, v, w
    eVertexPreset_PositionTexCoord2Color = 11,  // x, y, z, u, v, colour: 24 bytes
};

// A vertex of eVertexPreset_PositionColor.
struct PositionColorVertex {
    Vector3 mPosition;
    uint32_t mColor;
};

// Writes the preset's attributes (at most kMaxPresetAttributes) and returns
// their count; 0 for an unknown preset.
int32_t GetVertexPreset(int32_t preset, K3MeshAttributeDesc* attributes);
// A vertex buffer of the preset's layout added to the state; null for an
// unknown preset.
K3MeshBuffer* AddPresetVertexBuffer(K3MeshVertexState& state, uint32_t vertexCount, int32_t preset, int32_t usage);
// A static preset buffer added to the state, and its CPU copy to fill.
void* AddPresetVertexBufferForWriting(K3MeshVertexState& state, int32_t preset, uint32_t vertexCount);
// Staging for vertexCount vertices of the state's first vertex buffer (a new
// static preset buffer when it has none), uploaded with the frame.
void* QueuePresetVertexWrite(K3MeshVertexState& state, RenderFrameContext& context, int32_t preset,
                             uint32_t vertexCount);
// The CPU copy of the buffer in the slot, made as a 16-bit index buffer of
// indexCount indices when the slot is empty.
void* GetOrCreateIndexBufferForWriting(Ptr<K3MeshBuffer>& slot, uint32_t indexCount);
void* GetOrCreateIndexBufferForWriting(K3MeshVertexState& state, uint32_t indexCount);
// Push CPU copies written since their last upload to the device.
bool UploadPendingVertexData(K3MeshVertexState& state);
bool UploadPendingIndexData(K3MeshVertexState& state);
bool UploadPendingBufferData(K3MeshBuffer* buffer);
