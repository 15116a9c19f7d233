#pragma once

// One frame of text drawing for the text benchmarks: its context and a view
// of a camera with its alpha pass; and the draw records of a built frame,
// to add again straight to a pass as the floor of drawing the texts.

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/render/core/ImmediateDraw.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/core/RenderInst.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/render/objects/RenderObject_Text.h"
#include "GameEngine/scene/Camera.h"

#include "BenchFrameSteps.h"

#include <vector>

namespace BenchSupport {

struct TextFrame {
    // `bEndPoolFrame` ends the dynamic draw pool's frame with this one; a
    // started engine's render thread ends its own.
    TextFrame(LinearHeap& heap, const Camera& camera, int32_t number, int32_t width, int32_t height,
              bool bEndPoolFrame = true)
        : mContext(heap, number), mFrame(heap, number, &mContext), mUsage(heap, width, height), mNumber(number),
          mbEndPoolFrame(bEndPoolFrame) {
        mpView = mFrame.CreateView(mFrame.CreateOverlayScene(), {});
        mpView->mDesc.mpCamera = &camera;
        RenderPassDesc desc;
        desc.mPassType = ePassType_MainAlpha;
        desc.mbBackBuffer = true;
        mpPass = mpView->CreateAndAddPass(desc, mUsage);
        mBlock.mpViews[0] = mpView;
        mViews = {&mBlock, &mBlock, 1};
        mObjectContext.mpFrame = &mFrame;
        mObjectContext.mFrameNumber = number;
    }
    ~TextFrame() {
        if (mbEndPoolFrame)
            EndFrame(mContext, mNumber);
        else
            DynamicDrawData::ReleaseUsed(mContext.GetDynamicDrawList());
    }
    TextFrame(const TextFrame&) = delete;
    TextFrame& operator=(const TextFrame&) = delete;

    void RunUploads() { RunFrameUploads(mContext, mNumber); }

    RenderFrameContext mContext;
    RenderFrame mFrame;
    K3RenderTargetUsage mUsage;
    RenderView* mpView = nullptr;
    RenderPass* mpPass = nullptr;
    RenderObjectViewBlock mBlock;
    RenderObjectViews mViews;
    RenderObjectFrameContext mObjectContext;
    int32_t mNumber;
    bool mbEndPoolFrame;
};

// What a text's draw holds, copied from a built frame, to add again as is.
struct DrawRecord {
    ImmediateDrawDesc mDesc;
    Matrix4 mProjection;
    uint64_t mSortKey = 0;
    K3MeshVertexState* mpVertexState = nullptr;
    int32_t mBaseVertex = 0;
    uint16_t mMaxVertex = 0;
    uint16_t mStartIndex = 0;
    uint16_t mPrimitives = 0;
};

// The pass's draws as records drawing with `texture`, projected onto the
// virtual screen of a 16:9 window (800 x 450, depth 0 to 100). The records
// point at their own projections: keep them where they are made.
inline std::vector<DrawRecord> CopyDrawRecords(const RenderPass& pass, K3Texture* texture) {
    std::vector<DrawRecord> records;
    for (RenderInst* draw = pass.mDraws.GetHead(); draw; draw = draw->mpNext) {
        DrawRecord record;
        record.mDesc.mpProgram = draw->mpProgram;
        record.mDesc.mRenderState = draw->mRenderState;
        record.mDesc.mParameterMask = (1u << eImmediateParameter_Camera) | (1u << eImmediateParameter_Object) |
                                      (1u << eImmediateParameter_Simple) | (1u << eImmediateParameter_DiffuseMap);
        record.mDesc.mpTexture = texture;
        record.mSortKey = draw->mSortKey;
        record.mpVertexState = draw->mpVertexState;
        record.mBaseVertex = draw->mBaseVertex;
        record.mMaxVertex = draw->mMaxVertexIndex;
        record.mStartIndex = draw->mStartIndex;
        record.mPrimitives = draw->mPrimitiveCount;
        records.push_back(record);
    }
    for (DrawRecord& record : records) {
        record.mProjection.SetOrthoOffCenter(0.0f, 800.0f, 0.0f, 450.0f, 0.0f, 100.0f);
        record.mDesc.mpProjection = &record.mProjection;
    }
    return records;
}

inline void AddRecords(RenderPass& pass, const std::vector<DrawRecord>& records) {
    for (const DrawRecord& record : records) {
        if (RenderInst* const draw = AddImmediateDraw(pass, record.mDesc)) {
            draw->mSortKey = record.mSortKey;
            draw->mpVertexState = record.mpVertexState;
            draw->mBaseVertex = record.mBaseVertex;
            draw->SetVertexRange(0, record.mMaxVertex);
            draw->SetPrimitives(ePrimitive_TriangleList, record.mStartIndex, record.mPrimitives, 1);
        }
    }
}

} // namespace BenchSupport
