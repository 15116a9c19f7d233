#pragma once

// What a mesh draws with: up to 16 vertex buffers, the attribute table that
// says where each attribute lies in them, an optional index buffer and the
// number of instances per-instance data feeds. Buffers are shared between
// states by counted references (a clone of a state, the corner stream merged
// into instanced quads). The effect cache turns a state into device vertex
// declarations per program (BuildPlatformDesc); those bindings are dropped
// when the state's buffers are made anew and when the state goes.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/render/core/GFXPlatformContext.h"
#include "GameEngine/render/core/K3GFXResource.h"
#include "GameEngine/render/core/K3MeshBuffer.h"

#include <cstdint>

class K3MeshVertexState;

// One attribute of a vertex layout: format (GFXPlatformContext's format
// table), kind (VertexSemantic) and usage index. Three words, hashed as
// such for layout keys.
struct K3MeshAttributeDesc {
    int32_t mFormat = 0;
    int32_t mKind = 0;
    int32_t mIndex = 0;
};

// How the effect cache hears that a vertex state's device bindings are
// stale; the cache installs it. Render side.
class MeshVertexInputService {
public:
    static constexpr const char* kServiceName = "MeshVertexInputService";

    virtual void DropVertexInputs(const K3MeshVertexState& state) = 0;

protected:
    ~MeshVertexInputService() = default;
};

class K3MeshVertexState : public K3GFXResource {
public:
    static constexpr int32_t kMaxVertexBuffers = kGFXMaxStreams;
    static constexpr int32_t kMaxAttributes = kGFXMaxAttributes;

    K3MeshVertexState() = default;

    // Appends a buffer of vertexCount vertices holding the attributes, laid
    // out in order at offsets rounded up to 4 bytes (the stride is the
    // total), and their rows in the attribute table; outPositions (may be
    // null) receives each attribute's row. Null when the buffer or table is
    // full or the list is empty.
    K3MeshBuffer* AddVertexBuffer(uint32_t vertexCount, const K3MeshAttributeDesc* attributes, int32_t attributeCount,
                                  int32_t usage, bool bPerInstance, int32_t* outPositions);
    // Shares the other state's buffers (appended after this one's) with
    // their attributes, and its index buffer when it has one.
    void MergeBuffersFrom(const K3MeshVertexState& other);
    // A new state that keeps the source alive and shares its vertex
    // buffers, attributes and index buffer.
    static K3MeshVertexState* CloneSharingBuffers(K3MeshVertexState* source);
    // Largest element count among the vertex buffers.
    uint32_t GetMaxVertexCount() const;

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

    // Instances drawn from per-instance buffers; 0 when not instanced.
    uint32_t mInstanceDataCount = 0;

protected:
    void ReleaseResources() override;

private:
    Ptr<K3MeshBuffer> mVertexBuffers[kMaxVertexBuffers];
    int32_t mVertexBufferCount = 0;
    GFXPlatformAttributeParams mAttributes[kMaxAttributes];
    int32_t mAttributeCount = 0;
    Ptr<K3MeshBuffer> mIndexBuffer;
    Ptr<K3MeshVertexState> mSource;
};
