#pragma once

// The draw record of a frame and the lists a frame keeps them in. Draws,
// parameter groups and list cells live in the frame's LinearHeap and are
// never freed one by one. No locks: one thread builds a frame, then one
// thread draws it.

#include "GameEngine/render/core/K3EffectParameterGroup.h"
#include "GameEngine/render/core/K3RenderStateBlock.h"

#include <cstdint>
#include <vector>

class LinearHeap;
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

    // The groups in order, first then along the cells.
    std::vector<const K3EffectParameterGroup*> GetGroups() const;

private:
    K3EffectParameterGroup* mpFirst = nullptr;
    Cell* mpRest = nullptr;
};

// What a draw pass hands to each draw; until the device exists it records
// the draws issued, in order.
struct RenderDrawContext {
    std::vector<const RenderInst*> mIssuedDraws;
};

struct RenderInst {
    RenderInst* mpNext = nullptr;
    uint64_t mSortKey = 0;
    K3EffectParameterGroupList mParameterGroups;
    const void* mpVertexState = nullptr;
    const void* mpShaderProgram = nullptr;
    const char* mpLabel = nullptr;   // for graphics debugging only
    K3RenderStateBlock mRenderState = K3RenderStateBlock::Default();
    uint16_t mPrimitiveType = 0;   // 0 until a draw is set
    // The range drawn: vertices used, first index (or vertex), primitives
    // and instances, as the effect cache's draw item takes them.
    uint32_t mFirstVertex = 0;
    uint32_t mLastVertex = 0;
    uint32_t mStart = 0;
    uint32_t mPrimitiveCount = 0;
    uint32_t mInstanceCount = 0;

    // Stores the layer key of the arguments and returns it.
    uint64_t SetSortKey(int32_t category, int32_t layer, int32_t subOrder);
    int32_t GetSortLayer() const;
    // Issues the draw; nothing without a program or a vertex state.
    void Draw(RenderDrawContext& context) const;
};

class RenderInstList {
public:
    // The draws belong to the frame heap.
    void Clear() { mpHead = nullptr; mCount = 0; }
    void PushFront(RenderInst* draw);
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
