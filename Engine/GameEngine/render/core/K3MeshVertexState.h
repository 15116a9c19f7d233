#pragma once

// What a mesh draws with: up to 16 vertex buffers, the attribute table that
// says where each attribute lies in them, an optional index buffer and the
// number of instances per-instance data feeds. Buffers are shared between
// states by counted references (a clone of a state, the corner stream merged
// into instanced quads). The effect cache turns a state into device vertex
// declarations per program (BuildPlatformDesc); those bindings are dropped
// when the state's buffers are made anew and when the state goes.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/render/core/GFXPlatformContext.h"
#include "GameEngine/render/core/K3GFXResource.h"
#include "GameEngine/render/core/K3MeshBuffer.h"

#include <cstdint>

class K3MeshVertexState;
class MetaClassDescription;
class MetaStream;
class RenderFrameContext;
struct MetaObjectOperations;
template <class T>
struct MetaClassBuilder;

// One attribute of a vertex layout: format (GFXPlatformContext's format
// table), kind (VertexSemantic) and usage index. Three words, hashed as
// such for layout keys.
struct K3MeshAttributeDesc {
    int32_t mFormat = 0;
    int32_t mKind = 0;
    int32_t mIndex = 0;
};

class K3MeshVertexState : public K3GFXResource, public JobOwnerBase {
public:
    static constexpr int32_t kMaxVertexBuffers = kGFXMaxStreams;
    static constexpr int32_t kMaxAttributes = kGFXMaxAttributes;

    K3MeshVertexState() = default;

    // Appends a buffer of vertexCount vertices holding the attributes, laid
    // out in order at offsets rounded up to 4 bytes (the stride is the
    // total), and their rows in the attribute table; an attribute the state
    // already has (same kind and index) keeps its row and moves to the new
    // buffer. outPositions (may be null) receives each attribute's row. Null
    // when the buffer or table is full or the list is empty.
    K3MeshBuffer* AddVertexBuffer(uint32_t vertexCount, const K3MeshAttributeDesc* attributes, int32_t attributeCount,
                                  int32_t usage, bool bPerInstance, int32_t* outPositions);
    // Shares the other state's buffers (those this state lacks appended
    // after its own) with their attributes, rebinding the attributes this
    // state already has, and its index buffer when it has one. The rows keep
    // this state's per-instance flags.
    void MergeBuffersFrom(const K3MeshVertexState& other);
    // A new state that keeps the source alive and shares its vertex
    // buffers, attributes and index buffer; it is not instanced until its
    // owner says so.
    static K3MeshVertexState* CloneSharingBuffers(K3MeshVertexState* source);
    // Largest element count among the vertex buffers.
    uint32_t GetMaxVertexCount() const;
    // Bytes of the vertex buffers and the index buffer.
    uint64_t GetByteSize() const;

    // Where the attribute's data starts in its buffer's CPU copy, with its
    // format and the buffer's stride, once the buffer's job has finished.
    // False when the attribute, its buffer or the CPU copy is missing or the
    // job failed: no data of a failed job is handed out.
    bool GetAttributeStream(int32_t kind, int32_t index, const void*& outData, int32_t& outFormat,
                            uint32_t& outStride) const;
    // The same for the index buffer's CPU copy and index format.
    bool GetIndexStream(const void*& outData, int32_t& outIndexFormat) const;

    // Row of the attribute of that kind and index, or -1.
    int32_t FindAttribute(int32_t kind, int32_t index) const;
    // The row, appended as a free binding of that kind and index when
    // missing; -1 when the table is full.
    int32_t FindOrAddAttribute(int32_t kind, int32_t index);
    // Slot holding that very buffer, or -1.
    int32_t FindVertexBuffer(const K3MeshBuffer* buffer) const;

    // Writes or reads the state with its buffers: the counts, the attribute
    // rows, whether there is an index buffer, then each buffer's fields with
    // its bytes in the asynchronous section (a read buffer keeps them as
    // pending data). A read that does not fit the table, names a buffer,
    // format or offset out of range or holds fewer bytes than its buffers
    // need is refused with a message and leaves the state as it was.
    int32_t Serialize(MetaStream& stream);

    // Starts the load jobs of the buffers holding pending data, the index
    // buffer's first, and records them combined in this state's owner. A
    // read state does so itself.
    void StartLoads();
    // Marks the state used in the frame and hands it and each state it was
    // cloned from whose buffers are not ready to the frame's wait list, so
    // the frame waits for them and retries failed buffers.
    void PrepareForFrame(RenderFrameContext& frame);
    // New load jobs for the buffers whose last job failed, recorded in the
    // state's owner; false when none was made, and the owner is then idle.
    bool RetryFailedBufferJobs();

    void SetIndexBuffer(K3MeshBuffer* buffer) { mIndexBuffer = buffer; }
    K3MeshBuffer* GetIndexBuffer() const { return mIndexBuffer; }
    int32_t GetVertexBufferCount() const { return mVertexBufferCount; }
    K3MeshBuffer* GetVertexBuffer(int32_t index) const;
    int32_t GetAttributeCount() const { return mAttributeCount; }
    const GFXPlatformAttributeParams& GetAttribute(int32_t row) const { return mAttributes[row]; }

    // The device view of the state for a program reading inputMask.
    void BuildPlatformDesc(GFXPlatformVertexStateDesc& desc, uint64_t inputMask) const;
    // The device bindings made from this state are stale (render side).
    void DropVertexInputs() const;

    // The vertex count of one instance of a state drawing per-instance
    // streams; 0 when not instanced.
    uint32_t mVertexCountPerInstance = 0;

protected:
    void ReleaseResources() override;

private:
    friend struct MetaClassBuilder<K3MeshVertexState>;

    int32_t WriteStream(MetaStream& stream);
    int32_t ReadStream(MetaStream& stream);
    // The frame's retry callback: the argument is the state.
    static bool RetryFailedBufferJobs(void* state, JobOwnerBase* owner);

    Ptr<K3MeshBuffer> mVertexBuffers[kMaxVertexBuffers];
    int32_t mVertexBufferCount = 0;
    GFXPlatformAttributeParams mAttributes[kMaxAttributes];
    int32_t mAttributeCount = 0;
    Ptr<K3MeshBuffer> mIndexBuffer;
    Ptr<K3MeshVertexState> mSource;
};

ENGINE_CLASS_TYPE_NAME(K3MeshVertexState);

// mVertexCountPerInstance, mVertexBufferCount, mAttributeCount (unsigned
// words; the rows and buffers are not members) and the state's own
// serialise operation. States are made by the engine only: no object
// operations.
template <>
struct MetaClassBuilder<K3MeshVertexState> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
