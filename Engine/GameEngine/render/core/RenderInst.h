#pragma once

// The draw record of a frame and the lists a frame keeps them in. Draws,
// parameter groups and list cells live in the frame's LinearHeap and are
// never freed one by one. No locks: one thread builds a frame, then one
// thread draws it.

#include "GameEngine/render/core/K3EffectParameterGroup.h"
#include "GameEngine/render/core/K3RenderStateBlock.h"

#include <cstdint>

class K3MeshVertexState;
class LinearHeap;
struct K3EffectDrawState;
struct K3EffectProgram;
struct RenderInst;

// Newest group first, the older ones in immutable heap cells, so two lists
// may share their tails: a draw copies its pass's list and adds in front.
class K3EffectParameterGroupList {
public:
    struct Cell {
        K3EffectParameterGroup* mpGroup;
        Cell* mpNext;
    };

    K3EffectParameterGroup* GetFirst() const { return mpFirst; }
    const Cell* GetRest() const { return mpRest; }

    // Shares an existing group.
    void AddGroup(LinearHeap& heap, K3EffectParameterGroup* group);
    // Puts a heap copy of the source in front; null (list unchanged) when
    // the heap has no room for the record or its block.
    K3EffectParameterGroup* AddGroupCopy(LinearHeap& heap, const K3EffectParameterGroup& source);
    // Puts a new group for the set in front (every binding inline, values
    // unset) and returns it for binding; null (list unchanged) when the heap
    // has no room for the record or its block.
    K3EffectParameterGroup* AddNewGroup(LinearHeap& heap, const EffectParameterSet& set);

    // Puts every group of the other list in front, keeping their order.
    void AddGroupsOf(LinearHeap& heap, const K3EffectParameterGroupList& other);

    // The first groups in order, at most `capacity`; returns how many were
    // written. The draw path hands them to the parameter binder.
    uint32_t GetGroups(const K3EffectParameterGroup** groups, uint32_t capacity) const;

private:
    void AddCellGroups(LinearHeap& heap, const Cell* cell);

    K3EffectParameterGroup* mpFirst = nullptr;
    Cell* mpRest = nullptr;
};

// What a pass hands to each of its draws on the render thread: the effect
// cache's device side of drawing (device context, parameter binder, frame
// and fence).
using RenderDrawContext = K3EffectDrawState;

// One draw of a pass, made in the frame heap (8-byte alignment) and filled
// by whoever adds it: key, state, groups, geometry, program, primitives.
struct RenderInst {
    static constexpr uint16_t kNoMaxVertexIndex = 0xFFFF;

    RenderInst* mpNext = nullptr;
    uint64_t mSortKey = 0;
    K3EffectParameterGroupList mParameterGroups;
    K3RenderStateBlock mRenderState = K3RenderStateBlock::kDefault;
    K3MeshVertexState* mpVertexState = nullptr;
    K3EffectProgram* mpProgram = nullptr;
    int32_t mEffectPass = 0;
    uint16_t mStartIndex = 0;
    uint16_t mPrimitiveCount = 0;
    uint16_t mInstanceCount = 0;        // above 1 the draw is instanced
    uint16_t mPrimitiveType = 0;        // Direct3D 9 numbering; 0 is not drawn
    uint16_t mMinVertexIndex = 0;
    uint16_t mMaxVertexIndex = kNoMaxVertexIndex;
    // Added to every index the draw reads, so that 16-bit indices reach
    // vertices past 65,535; the vertex range counts from it.
    int32_t mBaseVertex = 0;
    const char* mpLabel = nullptr;      // for graphics debugging only

    // Stores the layer key of the arguments and returns it.
    uint64_t SetSortKey(int32_t category, int32_t layer, int32_t subOrder);
    int32_t GetSortLayer() const;
    void SetPrimitives(uint16_t primitiveType, uint16_t startIndex, uint16_t primitiveCount, uint16_t instanceCount);
    void SetVertexRange(uint16_t minimum, uint16_t maximum);

    // A new group for the set in front of the list, its constant buffers
    // bound to one 16-byte aligned block of the heap; null (list unchanged)
    // when the heap has no room.
    static K3EffectParameterGroup* AddParameterGroup(K3EffectParameterGroupList& list, LinearHeap& heap,
                                                     const EffectParameterSet& set);
    // Puts every group of the other list in front, in the other list's order.
    static void AddParameterGroupList(K3EffectParameterGroupList& list, LinearHeap& heap,
                                      const K3EffectParameterGroupList& other);

    // Submits the draw through the effect cache with its program's pass;
    // false (nothing drawn) without a cache, a ready program, a vertex state
    // or a device.
    bool Draw(RenderDrawContext& context) const;
};

class RenderInstList {
public:
    // The draws belong to the frame heap.
    void Clear() { mpHead = nullptr; mCount = 0; }
    void PushFront(RenderInst* draw);
    // Puts the draws with a primitive type into order (room for GetCount())
    // in ascending key order and returns how many there are.
    uint32_t GatherInKeyOrder(const RenderInst** order) const;
    // Draws every draw with a primitive type in ascending key order. The
    // order array comes from the thread's scratch heap; when it cannot be
    // had nothing is drawn and false is returned.
    bool DrawSorted(RenderDrawContext& context) const;

    RenderInst* GetHead() const { return mpHead; }
    int32_t GetCount() const { return mCount; }

private:
    RenderInst* mpHead = nullptr;
    int32_t mCount = 0;
};
