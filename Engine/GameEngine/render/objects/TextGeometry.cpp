/*
 * Turns a laid-out page into batches of textured quads and queues their draws. The mesh build
 * places the lines, plans the batches and runs the boxes of each batch twice through a glyph
 * builder, first to count quads, then to emit them. A finished batch holds vertices, runs of quads
 * with one texture key, and the keys of its glyphs. Drawing splits the reveal count over the
 * batches, which find from those keys how many quads of each run to show, so a reveal needs no new
 * vertices. Batches also listen for the loss of their textures and tell the owner's callback.
 */
#include "GameEngine/render/objects/TextGeometry.h"

#include "GameEngine/containers/Function.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/render/core/BuiltInRenderResources.h"
#include "GameEngine/render/core/DynamicDrawData.h"
#include "GameEngine/render/core/EffectFeatures.h"
#include "GameEngine/render/core/ImmediateDraw.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/core/RenderInst.h"
#include "GameEngine/render/core/VertexAttributeTable.h"
#include "GameEngine/render/objects/TextLayout.h"
#include "GameEngine/render/resources/BuiltInTextures.h"
#include "GameEngine/render/resources/Font.h"
#include "GameEngine/render/resources/K3Texture.h"

#include <algorithm>
#include <cstring>

namespace {

// Camera, object, colour and diffuse-texture parameters.
constexpr uint32_t kTextDrawParameterMask = (1u << eImmediateParameter_Camera) | (1u << eImmediateParameter_Object) |
                                            (1u << eImmediateParameter_Simple) |
                                            (1u << eImmediateParameter_DiffuseMap);
// A draw's start index is 16 bits: the last quad of a batch must start
// below 2^16.
constexpr int32_t kMaxBatchQuads = std::min<int32_t>(int32_t(kBuiltInQuadCount), 0xFFFF / kIndicesPerQuad);
constexpr int32_t kBackgroundVertexCount = kTextBackgroundVertexCount;
constexpr int32_t kBackgroundTriangles = kTextBackgroundTriangleCount;

using TextureResetCallback = MethodOptimizedImpl<TextGeometry, void(K3Texture&)>;

// The glyph vertex (GlyphVertex): position as 3 floats (format 2), colour
// as 4 unsigned normalised bytes (format 25), texture coordinate as 2
// floats (format 1).
constexpr K3MeshAttributeDesc kGlyphVertexAttributes[] = {
    {2, eVertexSemantic_Position, 0},
    {25, eVertexSemantic_Color, 0},
    {1, eVertexSemantic_TexCoord, 0},
};

// Filled while TextMesh::Build measures the lines and read again when the boxes emit, so that
// measured and drawn positions agree.
struct LinePlacement {
    float mPenX = 0.0f;
    float mOriginY = 0.0f;
};

// Covers the lines from mFirstLine up to but not including mEndLine. mGlyphCount becomes the
// batch's capacity, so a plan for a slice of a line counts that slice alone.
struct BatchPlan {
    size_t mFirstLine = 0;
    size_t mEndLine = 0;
    int32_t mLineOffset = 0;   // glyphs of the first line left to earlier batches
    int32_t mGlyphCount = 0;
};

// One shadowed box is enough to halve the glyph limit of its whole line.
bool LineHasShadow(const TextLine& line) {
    return std::any_of(line.mBoxes.begin(), line.mBoxes.end(),
                       [](const Ptr<IInlineBox>& box) { return box->HasShadow(); });
}

// Whole lines per batch up to the batch limit; a line too long for one
// batch is cut into batches of its own, which take no other line.
std::vector<BatchPlan> PlanBatches(const TextPage& page) {
    std::vector<BatchPlan> batches;
    for (size_t i = 0; i < page.mLines.size(); ++i) {
        const int32_t glyphs = page.mLines[i].mGlyphCount;
        const int32_t limit = TextMesh::GetMaxLineGlyphs(LineHasShadow(page.mLines[i]));
        if (glyphs > limit) {
            // With a limit of 100, a line of 250 glyphs gives slices at offsets 0, 100 and 200
            // that hold 100, 100 and 50 glyphs.
            for (int32_t offset = 0; offset < glyphs; offset += limit)
                batches.push_back({i, i + 1, offset, std::min(limit, glyphs - offset)});
            continue;
        }
        BatchPlan* const last = batches.empty() ? nullptr : &batches.back();
        // A cut line has at least two slices, so the last one has an offset above 0 and the offset
        // test keeps the next line out. A batch of blank lines, with count 0, takes the next line
        // even when that line alone exceeds kMaxBatchGlyphs.
        const bool bJoins = last && last->mEndLine == i && last->mLineOffset == 0 &&
                            (last->mGlyphCount == 0 || last->mGlyphCount + glyphs <= TextMesh::kMaxBatchGlyphs);
        if (bJoins) {
            last->mEndLine = i + 1;
            last->mGlyphCount += glyphs;
        } else {
            batches.push_back({i, i + 1, 0, glyphs});
        }
    }
    return batches;
}

// Shared by the background and the glyph draws, so that both land in the same place.
Matrix4 MakeWorldMatrix(const TextDrawParams& params) {
    Matrix4 world;
    world.ComposeScaleRotationTranslation(params.mScale, params.mRotation, params.mPosition);
    return world;
}

} // namespace

// The buffer must have room for two floats per vertex. The rectangle grows by ex to the left and
// right and by ey up and down, with no vertex at the outer corners, which cuts them off. For x 0
// to 10, y 0 to 4, ex 1 and ey 2 the first vertex is (-1, 4) and the third (0, 6). The order must
// match the indices from GetChamferedBoxIndices.
void WriteTextBackgroundVertices(float* out, const TextBounds& rect, float ex, float ey) {
    const float a = rect.mMinX;
    const float e = rect.mMaxX;
    const float c = rect.mMinY;
    const float f = rect.mMaxY;
    const float corners[kBackgroundVertexCount][2] = {
        {a - ex, f}, {a - ex, c}, {a, f + ey}, {a, f}, {a, c}, {a, c - ey},
        {e, f + ey}, {e, f},      {e, c},      {e, c - ey}, {e + ex, f}, {e + ex, c},
    };
    std::memcpy(out, corners, sizeof(corners));
}

// ---- TextGeometry ---------------------------------------------------------------

TextGeometry::TextGeometry(int32_t glyphCapacity, IDeletedCallback* callback)
    : mGlyphCapacity(std::max(glyphCapacity, 0)), mVertexCount(4 * mGlyphCapacity), mpDeletedCallback(callback) {}

TextGeometry::~TextGeometry() {
    // The builder was given pointers into mMainTextures and mShadowTextures, so it goes while they
    // still exist.
    mpBuilder.reset();
    // A texture can outlive the batch, and its listener list holds a callback bound to this
    // object.
    for (K3Texture* const texture : mTextures)
        StopListening(*texture);
}

// The first call fixes the size; later calls return the same builder and ignore count. The two
// arrays must not be resized while the builder lives, as it was given their raw data pointers.
// They stay when Build drops it, because GetGlyphDraws reads them at each draw.
GlyphBuilder* TextGeometry::GetGlyphBuilder(int32_t count) {
    if (!mpBuilder) {
        const size_t size = size_t(std::max(count, 0));
        mMainTextures.assign(size, 0);
        mShadowTextures.assign(size, 0);
        mpBuilder = std::make_unique<GlyphBuilder>(mMainTextures.data(), mShadowTextures.data(), int32_t(size));
    }
    return mpBuilder.get();
}

// The count is in vertices, four per quad. State and buffer are made on first use and then kept,
// and the result is null when either cannot be had.
GlyphVertex* TextGeometry::MapVertices(int32_t count, RenderFrameContext* frame) {
    if (!mpVertexState) {
        mpVertexState = new K3MeshVertexState;
        if (mpVertexState)
            mpVertexState->SetIndexBuffer(GetQuadListIndices());
    }
    void* data = nullptr;
    K3MeshBuffer* buffer = mpVertexState ? mpVertexState->GetVertexBuffer(0) : nullptr;
    if (mpVertexState && !buffer)
        buffer = mpVertexState->AddVertexBuffer(uint32_t(count), kGlyphVertexAttributes,
                                                int32_t(std::size(kGlyphVertexAttributes)), eGFXUsage_Static, false,
                                                nullptr);
    // With a frame the data goes through that frame's upload queue; without one the buffer's CPU
    // copy is written in place.
    if (buffer)
        data = frame ? frame->QueueMeshBufferUpload(mpVertexState, buffer, uint32_t(count)) : buffer->GetCPUData();
    return static_cast<GlyphVertex*>(data);
}

// Runs between the counting and the emitting pass. A mixed count, or one without main quads,
// leaves the batch on the ordinary path, where Build maps the vertices.
void TextGeometry::PrepareDirect(const GlyphQuadCount& count, RenderFrameContext* frame) {
    if (!mpBuilder || count.mbMixed || count.mMain == 0)
        return;
    if (GlyphVertex* const vertices = MapVertices(4 * (count.mMain + count.mShadow), frame)) {
        // Set only once the vertices are mapped, so after a failed mapping Build still takes the
        // ordinary path. Ten main and ten shadow quads ask for 80 vertices.
        mDirect = count;
        mpBuilder->WriteDirectly(vertices, count);
    }
}

void TextGeometry::Build(RenderFrameContext* frame) {
    if (mpBuilder) {
        // A count above 0 means that PrepareDirect mapped the vertices and the boxes have already
        // emitted into them, so what remains is to finish the runs.
        if (mDirect.mMain > 0) {
            mVertexCount = 4 * (mDirect.mMain + mDirect.mShadow);
            mVerticesWritten = mVertexCount;
            mpBuilder->FinishDirect(mDirect, mMainRuns, mShadowRuns);
            mDirect = {};
        } else {
            mVertexCount = mpBuilder->GetVertexCount();
            GlyphVertex* const vertices = mVertexCount > 0 ? MapVertices(mVertexCount, frame) : nullptr;
            if (vertices) {
                mVerticesWritten = mpBuilder->Write(vertices, mVertexCount, mMainRuns, mShadowRuns);
                // Degenerate quads for what the builder did not write.
                std::fill(vertices + mVerticesWritten, vertices + mVertexCount, GlyphVertex());
            }
        }
        // The resources must be taken before the builder goes, as MarkResourcesUsed walks them at
        // each draw.
        mpBuilder->CollectResources(mResources);
        mpBuilder.reset();
    }
    for (const std::vector<GlyphRun>* runs : {&mMainRuns, &mShadowRuns}) {
        for (const GlyphRun& run : *runs)
            ListenTo(run.mpTexture);
    }
}

// Several runs, main or shadow, can name the same texture; the search keeps one entry for it in
// mTextures.
void TextGeometry::ListenTo(K3Texture* texture) {
    if (!texture || std::find(mTextures.begin(), mTextures.end(), texture) != mTextures.end())
        return;
    // A texture is kept only while it will tell the batch that it goes
    // (no callback block: not kept).
    CallbackList& listeners = texture->GetResetListeners();
    const TextureResetCallback pattern(this, &TextGeometry::OnTextureDeleted);
    if (listeners.Contains(&pattern) || listeners.Add(new TextureResetCallback(this, &TextGeometry::OnTextureDeleted)))
        mTextures.push_back(texture);
}

// The callback built here serves for comparison: it stands for the one that ListenTo added for the
// same object and method.
void TextGeometry::StopListening(K3Texture& texture) {
    const TextureResetCallback pattern(this, &TextGeometry::OnTextureDeleted);
    texture.GetResetListeners().Remove(&pattern);
}

// The owner's callback runs first and must not destroy this batch, since the lines after it still
// use its members.
void TextGeometry::OnTextureDeleted(K3Texture& texture) {
    if (mpDeletedCallback)
        mpDeletedCallback->OnTextGeometryTextureDeleted();
    StopListening(texture);
    mTextures.erase(std::remove(mTextures.begin(), mTextures.end(), &texture), mTextures.end());
}

void TextGeometry::MarkResourcesUsed(uint32_t frame) const {
    // The fonts; image textures are marked by their uploads.
    for (const HandleBase& resource : mResources) {
        // The type is tested before EnsureLoaded, so resources of other types are not loaded here,
        // and the same test is what permits the cast below.
        if (resource.GetTypeDescription() != GetMetaClassDescription<Font>() || !resource.EnsureLoaded())
            continue;
        if (Font* const font = static_cast<Font*>(resource.GetHandleObjectPointer()))
            font->SetLastUsedFrame(frame);
    }
}

// A run is drawn from its start for as many quads as its key occurs among the revealed glyphs.
// With keys 7, 7, 9, 7 and three glyphs revealed, run 7 draws two quads and run 9 one. This relies
// on the quads of a run lying in glyph order.
void TextGeometry::GetGlyphDraws(int32_t glyphCount, std::vector<GlyphDraw>& draws) const {
    const int32_t revealed = std::clamp(glyphCount, 0, mGlyphCapacity);
    const auto addPass = [&](const std::vector<GlyphRun>& runs, const std::vector<int32_t>& glyphTextures,
                             bool bShadow) {
        // The arrays are empty if no builder was ever made, so the count is cut to their size
        // before the iterator moves that far.
        const int32_t known = std::min(revealed, int32_t(glyphTextures.size()));
        for (const GlyphRun& run : runs) {
            const int32_t count = int32_t(std::count(glyphTextures.begin(), glyphTextures.begin() + known, run.mKey));
            if (count > 0)
                draws.push_back({bShadow, run.mpTexture, run.mbDistanceField, run.mIndexStart, count});
        }
    };
    // Shadows come first because Draw numbers its draws in list order and the main glyphs belong
    // on top.
    addPass(mShadowRuns, mShadowTextures, true);
    addPass(mMainRuns, mMainTextures, false);
}

// Returns the sort order that follows the last draw made, or firstOrder when nothing was drawn.
int32_t TextGeometry::Draw(RenderView& view, const Matrix4* projection, const TextDrawParams& params,
                           int32_t firstOrder) const {
    RenderPass* const pass = view.GetPass(params.mPass);
    if (!pass || !mpVertexState || mVerticesWritten == 0)
        return firstOrder;
    // Static, so the effect names are looked up once, at the first draw that gets here.
    static const int32_t textKind = FindEffectKindByName("SceneText");
    static const int32_t plainKind = FindEffectKindByName("SceneSimple_Texture");
    static const int32_t shadowKind = FindEffectKindByName("SceneSimple_Texture_AlphaOnly");
    const uint32_t blend = GetDrawDynamicFeatures(eBlendMode_Alpha, nullptr);
    K3EffectProgram* const textProgram = SelectDrawEffect(*pass, textKind, kStaticFeature_VertexColor, blend);
    K3EffectProgram* const plainProgram = SelectDrawEffect(*pass, plainKind, kStaticFeature_VertexColor, blend);
    K3EffectProgram* const shadowProgram = SelectDrawEffect(*pass, shadowKind, kStaticFeature_VertexColor, blend);
    // All three programs are required, even when the batch would use just one of them.
    if (!textProgram || !plainProgram || !shadowProgram)
        return firstOrder;
    const uint32_t frame = uint32_t(GetPassFrameNumber(*pass));
    MarkResourcesUsed(frame);
    // A rebuilt text drops this batch; its vertices live until the frame is drawn.
    mpVertexState->SetLastUsedFrame(frame);

    std::vector<GlyphDraw> draws;
    // Only the length of the range matters: the reveal starts at the batch's first glyph.
    GetGlyphDraws(params.mEndGlyph - params.mFirstGlyph, draws);
    ImmediateDrawDesc desc;
    desc.mRenderState = params.mRenderState;
    desc.mParameterMask = kTextDrawParameterMask;
    desc.mpProjection = projection;
    desc.mWorld = MakeWorldMatrix(params);
    desc.mSimple.mColor = Color(1.0f, 1.0f, 1.0f, params.mAlphaMultiply);
    desc.mSimple.mTextSmoothness = params.mDistanceFieldSmoothness;
    int32_t order = firstOrder;
    for (const GlyphDraw& glyphs : draws) {
        // Distance-field glyphs use the text program for their shadows too; the alpha-only program
        // is for the shadows of other glyphs.
        desc.mpProgram = glyphs.mbDistanceField ? textProgram : glyphs.mbShadow ? shadowProgram : plainProgram;
        desc.mpTexture = glyphs.mpTexture ? glyphs.mpTexture : GetWhiteTexture(frame);
        RenderInst* const draw = AddImmediateDraw(*pass, desc);
        if (!draw)
            break;
        draw->SetSortKey(0, params.mRenderLayer, order++);
        draw->mpVertexState = mpVertexState;
        draw->SetVertexRange(0, uint16_t(mVertexCount - 1));
        // A glyph is one quad of two triangles, so 5 revealed glyphs give 10. The 16-bit casts
        // depend on the limits that PlanBatches puts on a batch.
        draw->SetPrimitives(ePrimitive_TriangleList, uint16_t(glyphs.mIndexStart), uint16_t(2 * glyphs.mGlyphCount),
                            1);
        QueueDrawTextureUpload(*pass, glyphs.mpTexture);
    }
    return order;
}

// ---- TextMesh -------------------------------------------------------------------

TextMesh::TextMesh(int32_t totalGlyphs, const TextMeshSettings& settings)
    : mTotalGlyphs(totalGlyphs), mSettings(settings) {}

TextMesh::~TextMesh() {
    // Drops the batches from last to first, an order that the vector's own destructor does not
    // promise.
    while (!mBatches.empty())
        mBatches.pop_back();
}

int32_t TextMesh::GetMaxLineGlyphs(bool bShadow) {
    // A shadowed glyph takes a second quad for its shadow.
    return bShadow ? kMaxBatchQuads / 2 : kMaxBatchQuads;
}

void TextMesh::AddBatch(std::unique_ptr<TextGeometry> batch) {
    if (batch)
        mBatches.push_back(std::move(batch));
}

std::unique_ptr<TextMesh> TextMesh::Build(TextLayout& layout, int32_t pageIndex, const TextMeshSettings& settings,
                                          TextGeometry::IDeletedCallback* callback, RenderFrameContext* frame) {
    auto mesh = std::make_unique<TextMesh>(layout.GetTotalGlyphs(), settings);
    const TextPage* const page = layout.GetPage(pageIndex);
    if (!page) {
        // A missing page still gets bounds, and with the background flag SetBounds makes a box of
        // at least the minimum size.
        mesh->SetBounds(0.0f, 0.0f, 0.0f, 0.0f, frame);
        return mesh;
    }

    // Where each line starts, and the extremes of what it covers.
    const uint32_t flags = settings.mFlags;
    const bool bLeadingFix = RenderDevice::GetRenderPrefs().mbTextLeadingFix;
    // Lines run downwards from here, towards smaller y. With three lines of 10 on a page 30 high,
    // top-aligned text starts at 0, middle at 15 and bottom at 30, which puts the lower edge of
    // the last line at 0.
    float y = flags & eTextFlag_Middle ? page->mHeight * 0.5f : flags & eTextFlag_Bottom ? page->mHeight : 0.0f;
    // Starting the extremes at 0 keeps the text's origin inside the bounds whatever the alignment.
    float minX = 0.0f;
    float maxX = 0.0f;
    float minY = 0.0f;
    float maxY = 0.0f;
    std::vector<LinePlacement> placements(page->mLines.size());
    for (size_t i = 0; i < page->mLines.size(); ++i) {
        const TextLine& line = page->mLines[i];
        maxY = std::max(maxY, y);
        y -= line.mHeight;
        minY = std::min(minY, y);
        LinePlacement& placement = placements[i];
        placement.mPenX = flags & eTextFlag_Centered        ? -0.5f * line.mWidth
                          : flags & eTextFlag_RightJustified ? -line.mWidth
                                                             : 0.0f;
        // Here y is the line's lower edge, so adding the descent gives the baseline.
        placement.mOriginY = y + line.mDescent;
        float x = placement.mPenX;
        for (const Ptr<IInlineBox>& box : line.mBoxes) {
            minX = std::min(minX, x);
            maxX = std::max(maxX, x + box->GetWidth());
            x += box->GetWidth();
        }
        // With leading 0.8 and a line height of 10, the next line starts 2 higher than this one's
        // lower edge. The extremes are taken before this step and so cover the full line height.
        if (bLeadingFix)
            y += (1.0f - layout.GetLeading()) * line.mHeight;
    }

    for (const BatchPlan& plan : PlanBatches(*page)) {
        auto batch = std::make_unique<TextGeometry>(plan.mGlyphCount, callback);
        // The reference is good until the batch's Build call, which destroys the builder.
        GlyphBuilder& builder = *batch->GetGlyphBuilder(plan.mGlyphCount);
        // Glyph indices count from the batch's first glyph; a line cut into
        // several batches is emitted whole into each and the builder keeps
        // its own share. The quads are counted first, so that those of one
        // texture go straight into the vertices.
        GlyphQuadCount count;
        // In a slice at offset 200 the line's glyph 200 gets index 0, and the glyphs before it get
        // negative indices.
        int32_t glyph = -plan.mLineOffset;
        for (size_t i = plan.mFirstLine; i < plan.mEndLine; ++i) {
            for (const Ptr<IInlineBox>& box : page->mLines[i].mBoxes) {
                box->CountQuads(glyph, builder, count);
                glyph += box->GetCharacterCount();
            }
        }
        // Needs the finished count and must come before the first Emit, whose quads may go
        // straight into the vertices mapped here.
        batch->PrepareDirect(count, frame);
        // The second pass visits the same boxes in the same order, so a glyph is emitted under the
        // index it was counted with.
        glyph = -plan.mLineOffset;
        for (size_t i = plan.mFirstLine; i < plan.mEndLine; ++i) {
            const TextLine& line = page->mLines[i];
            float x = placements[i].mPenX;
            for (const Ptr<IInlineBox>& box : line.mBoxes) {
                box->Emit(x, line.mBaseHeight, placements[i].mOriginY, glyph, builder);
                glyph += box->GetCharacterCount();
                x += box->GetWidth();
            }
        }
        batch->Build(frame);
        // Batches are kept in page order, on which GetBatchReveals depends.
        mesh->AddBatch(std::move(batch));
    }
    mesh->SetBounds(minX, maxX, minY, maxY, frame);
    return mesh;
}

// With a background, the stored bounds end up as the outer box: the minimum size is applied first,
// then the extrusion. They widen even when the background's vertices could not be made.
void TextMesh::SetBounds(float minX, float maxX, float minY, float maxY, RenderFrameContext* frame) {
    mMinX = minX;
    mMaxX = maxX;
    mMinY = minY;
    mMaxY = maxY;
    const uint32_t flags = mSettings.mFlags;
    if (!(flags & eTextFlag_Background))
        return;
    const TextBounds inner =
        GetBackgroundRect({minX, minY, maxX, maxY}, mSettings.mMinWidth, mSettings.mMinHeight, flags);
    const float a = inner.mMinX;
    const float e = inner.mMaxX;
    const float c = inner.mMinY;
    const float f = inner.mMaxY;
    const float ex = mSettings.mExtrudeX;
    const float ey = mSettings.mExtrudeY;
    if (!mpBackgroundState) {
        mpBackgroundState = new K3MeshVertexState;
        if (mpBackgroundState)
            mpBackgroundState->SetIndexBuffer(GetChamferedBoxIndices());
    }
    if (mpBackgroundState) {
        K3MeshBuffer* const buffer = mpBackgroundState->GetVertexBuffer(0);
        void* data = nullptr;
        // A frame queues the write for upload. Without one, a buffer left by an earlier call is
        // written over in place, and a new one is added only if there is none.
        if (frame)
            data = QueuePresetVertexWrite(*mpBackgroundState, *frame, eVertexPreset_Position2, kBackgroundVertexCount);
        else
            data = buffer ? buffer->GetCPUData()
                          : AddPresetVertexBufferForWriting(*mpBackgroundState, eVertexPreset_Position2,
                                                            kBackgroundVertexCount);
        if (data)
            WriteTextBackgroundVertices(static_cast<float*>(data), inner, ex, ey);
    }
    mMinX = a - ex;
    mMinY = c - ey;
    mMaxX = e + ex;
    mMaxY = f + ey;
}

TextBounds TextMesh::GetBackgroundRect(const TextBounds& bounds, float minWidth, float minHeight, uint32_t flags) {
    TextBounds rect = bounds;
    // For a minimum width of 100 and text 40 wide, left-justified 0 to 40 becomes 0 to 100,
    // centred -20 to 20 becomes -50 to 50, and right-justified -40 to 0 becomes -100 to 0. The
    // first two cases set fixed edges and so count on the text being placed around x 0 as Build
    // does it.
    if (minWidth > rect.mMaxX - rect.mMinX) {
        if (flags & eTextFlag_LeftJustified) {
            rect.mMaxX = minWidth;
        } else if (flags & eTextFlag_Centered) {
            rect.mMinX = -minWidth / 2.0f;
            rect.mMaxX = minWidth / 2.0f;
        } else {
            rect.mMinX = rect.mMaxX - minWidth;
        }
    }
    // For a minimum height of 50 and text 20 high, top-aligned -20 to 0 becomes -50 to 0,
    // bottom-aligned 0 to 20 becomes 0 to 50, and middle -10 to 10 grows by 15 each way to -25 to
    // 25.
    if (minHeight > rect.mMaxY - rect.mMinY) {
        if (flags & eTextFlag_Top) {
            rect.mMinY = rect.mMaxY - minHeight;
        } else if (flags & eTextFlag_Bottom) {
            rect.mMaxY = minHeight;
        } else {
            const float half = (minHeight - (rect.mMaxY - rect.mMinY)) / 2.0f;
            rect.mMinY -= half;
            rect.mMaxY += half;
        }
    }
    return rect;
}

// Batches fill up in page order. With capacities 100 and 50, 120 glyphs give 100 and 20, while 90
// give 90 and 0, as the remainder falls below 0 and is raised to it. Counts are appended, so the
// caller passes an empty list to index it by batch.
void TextMesh::GetBatchReveals(int32_t firstGlyph, int32_t endGlyph, std::vector<int32_t>& counts) const {
    int32_t left = endGlyph - firstGlyph;
    for (const std::unique_ptr<TextGeometry>& batch : mBatches) {
        counts.push_back(std::min(std::max(left, 0), batch->GetGlyphCapacity()));
        left -= batch->GetGlyphCapacity();
    }
}

void TextMesh::Draw(RenderView& view, const Matrix4* projection, const TextDrawParams& params) const {
    RenderPass* const pass = view.GetPass(params.mPass);
    if (!pass)
        return;
    int32_t order = 0;
    if (mSettings.mFlags & eTextFlag_Background) {
        K3EffectProgram* const program =
            SelectDrawEffect(*pass, kEffectType_SceneSimple, 0, GetDrawDynamicFeatures(eBlendMode_Alpha, nullptr));
        // Without this program the text is not drawn either, whereas a missing vertex state below
        // skips the background alone.
        if (!program)
            return;
        ImmediateDrawDesc desc;
        desc.mpProgram = program;
        desc.mRenderState = params.mRenderState;
        desc.mParameterMask = kTextDrawParameterMask;
        desc.mpProjection = projection;
        desc.mWorld = MakeWorldMatrix(params);
        Color background = ConvertDrawColor(params.mBackgroundColor);
        // The factors multiply, so a colour with alpha 0.5 faded by 0.5 ends at 0.25.
        background.a *= params.mBackgroundAlphaMultiply;
        desc.mSimple.mColor = background;
        const uint32_t frame = uint32_t(GetPassFrameNumber(*pass));
        desc.mpTexture = GetWhiteTexture(frame);
        if (RenderInst* const draw = mpBackgroundState ? AddImmediateDraw(*pass, desc) : nullptr) {
            mpBackgroundState->SetLastUsedFrame(frame);
            // The background takes order 0 and the glyph draws then start at 1, which sorts them
            // after it within the layer.
            draw->SetSortKey(0, params.mRenderLayer, order++);
            draw->mpVertexState = mpBackgroundState;
            draw->SetVertexRange(0, kBackgroundVertexCount - 1);
            draw->SetPrimitives(ePrimitive_TriangleList, 0, kBackgroundTriangles, 1);
        }
    }
    std::vector<int32_t> reveals;
    GetBatchReveals(params.mFirstGlyph, params.mEndGlyph, reveals);
    for (size_t i = 0; i < mBatches.size(); ++i) {
        TextDrawParams batchParams = params;
        // A batch counts from its own first glyph, so the page's range is replaced by 0 up to this
        // batch's share.
        batchParams.mFirstGlyph = 0;
        batchParams.mEndGlyph = reveals[i];
        // Each batch numbers its draws afresh after the background.
        mBatches[i]->Draw(view, projection, batchParams, order);
    }
}
