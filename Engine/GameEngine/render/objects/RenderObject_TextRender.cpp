#include "GameEngine/render/objects/RenderObject_Text.h"

#include "GameEngine/render/objects/GlyphBuilder.h"
#include "GameEngine/render/objects/LineBreakTables.h"

#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/render/core/BuiltInRenderResources.h"
#include "GameEngine/render/core/DynamicDrawData.h"
#include "GameEngine/render/core/GPUClass.h"
#include "GameEngine/render/core/ImmediateDraw.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/RenderInst.h"
#include "GameEngine/render/core/RenderInstParameters.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/render/objects/RenderObjectServices.h"
#include "GameEngine/render/objects/RenderObject_Text2.h"
#include "GameEngine/render/objects/TextGeometry.h"
#include "GameEngine/render/resources/BuiltInTextures.h"
#include "GameEngine/render/resources/Font.h"
#include "GameEngine/render/resources/K3Texture.h"

#include <algorithm>
#include <new>
#include <type_traits>
#include <vector>

// Drawing of the older text: the current page's quads, one texture page
// after the other in character order, and the background are built into the
// object's two vertex states when the layout, the page or a refresh asks for
// it; every view then adds the background, the shadow pass and the main pass
// on a virtual screen anchored at the agent's projection. The glyph draws
// index the renderer's shared quad list; a page whose quads lie beyond what
// its 16-bit indices reach is drawn in several draws, each from a base
// vertex.

namespace {

// Alpha and sizes below this are nothing.
constexpr float kNothingBelow = 0.000001f;
constexpr int32_t kCaptionPass = 5;
// Screen fractions per glyph unit of a confined text's size.
constexpr float kConfineUnit = 0.001f;
constexpr int32_t kVivanteVendor = 6;
constexpr int32_t kSortCategory = 2;

constexpr int32_t kVerticesPerQuad = 4;
constexpr int32_t kFloatsPerGlyphVertex = 5;
// The vertices 16-bit indices reach from one base vertex.
constexpr int32_t kIndexReach = 0x10000;
// A draw's first index is 16 bits: the last quad a draw may start at.
constexpr int32_t kMaxStartQuad = 0xFFFF / kIndicesPerQuad;

// Camera, object, colour and diffuse-texture parameters.
constexpr uint32_t kTextParameterMask = (1u << eImmediateParameter_Camera) | (1u << eImmediateParameter_Object) |
                                        (1u << eImmediateParameter_Simple) |
                                        (1u << eImmediateParameter_DiffuseMap);

RenderFrameContext* UploadFrameOf(const RenderObjectFrameContext& context) {
    return context.mpFrame ? context.mpFrame->mpFrameContext : nullptr;
}

// Sizes the array to count entries of value.
void FillArray(DCArray<int32_t>& array, int32_t count, int32_t value) {
    array.Truncate(0);
    if (array.GetCapacity() < count && !array.Resize(count - array.GetCapacity()))
        return;
    for (int32_t i = 0; i < count; ++i)
        array.PushBack(value);
}

// One glyph quad (top-left, bottom-left, bottom-right, top-right) of x, y, z,
// u, v each.
void WriteGlyphQuad(float* out, const Font& font, const Font::GlyphInfo& glyph, float x, float y, float skew,
                    float hu, float hv) {
    const float top = y + font.mHeight - glyph.mYOffset;
    const float bottom = top - glyph.mHeight;
    const float left = x + glyph.mXOffset;
    const float right = left + glyph.mWidth;
    const TRect<float>& uv = glyph.mGlyph;
    const float quad[kVerticesPerQuad][kFloatsPerGlyphVertex] = {
        {left + skew, top, 0.0f, uv.left + hu, uv.top + hv},
        {left - skew, bottom, 0.0f, uv.left + hu, uv.bottom + hv},
        {right - skew, bottom, 0.0f, uv.right + hu, uv.bottom + hv},
        {right + skew, top, 0.0f, uv.right + hu, uv.top + hv},
    };
    std::copy(&quad[0][0], &quad[0][0] + kVerticesPerQuad * kFloatsPerGlyphVertex, out);
}

// The draws of quads [first, first + count) of a vertex state holding
// vertexCount vertices, over the shared quad list: while the quads start
// within reach of the 16-bit first index one draw from base vertex 0, as
// small pages always do; further on each draw starts from a base vertex of
// its own and takes at most the list's quads.
struct QuadDraw {
    int32_t mBaseVertex;
    int32_t mStartIndex;
    int32_t mQuadCount;
    int32_t mMaxVertex;
};
template <class Add>
void ForEachQuadDraw(int32_t first, int32_t count, int32_t vertexCount, Add&& add) {
    int32_t baseQuad = 0;
    for (int32_t quad = first, left = count; left > 0;) {
        if (quad - baseQuad > kMaxStartQuad)
            baseQuad = quad;
        const int32_t quads = std::min(left, int32_t(kBuiltInQuadCount) - (quad - baseQuad));
        const int32_t baseVertex = baseQuad * kVerticesPerQuad;
        add(QuadDraw{baseVertex, (quad - baseQuad) * kIndicesPerQuad, quads,
                     std::min(vertexCount - baseVertex, kIndexReach) - 1});
        quad += quads;
        left -= quads;
    }
}

// What every draw of one view shares: the description, and the camera
// block and parameter bindings of the series.
struct ViewDraws {
    ImmediateDrawSeries mSeries;
    ImmediateDrawDesc& mDesc;
    int32_t mLayer = 0;
    int32_t mOrder = 0;

    // Like: a draw of the series whose description differed from this one
    // only in colour and world, or null.
    RenderInst* Add(K3EffectProgram* program, K3MeshVertexState* state, const RenderInst* like = nullptr) {
        mDesc.mpProgram = program;
        RenderInst* const draw = like ? mSeries.AddLike(*like, mDesc) : mSeries.Add(mDesc);
        if (draw) {
            draw->SetSortKey(kSortCategory, mLayer, mOrder++);
            draw->mpVertexState = state;
        }
        return draw;
    }
};

bool gbDrawnAlone = false;

// What the texts of a pass derive from the view's camera (its aspect ratio
// and clip planes), the window and the pass: the virtual screen for a
// reference size and the series layout over its projection.
struct TextViewSetup {
    bool mbTaken = false;
    float mAspectRatio = 0.0f;
    float mNear = 0.0f;
    float mFar = 0.0f;
    CameraParameterSurroundings mSurroundings;
    RenderViewport mViewport;
    int32_t mTargetWidth = 0;
    int32_t mTargetHeight = 0;
    Vector2 mReference;
    bool mbWorldSpaceZ = false;
    bool mbScreen = false;   // the screen has an area
    float mScreenWidth = 0.0f;
    float mScreenHeight = 0.0f;
    Matrix4 mProjection;
    ImmediateDrawSeries::Layout mLayout;   // empty until a series began
    // The description of the texts' draws over the projection; each text
    // writes its render state, and each draw its program, world, colour and
    // texture.
    ImmediateDrawDesc mDesc;

    bool Holds(const CameraParameterSetup& camera, const CameraParameterSurroundings& surroundings,
               const RenderPass& pass, const Vector2& reference, bool bWorldSpaceZ) const {
        return mbTaken && mAspectRatio == camera.mAspectRatio && mNear == camera.mNear && mFar == camera.mFar &&
               mSurroundings.mGameViewportWidth == surroundings.mGameViewportWidth &&
               mSurroundings.mGameViewportHeight == surroundings.mGameViewportHeight &&
               mSurroundings.mbReversedDepth == surroundings.mbReversedDepth && mReference.x == reference.x &&
               mReference.y == reference.y && mbWorldSpaceZ == bWorldSpaceZ && mTargetWidth == pass.mTargetWidth &&
               mTargetHeight == pass.mTargetHeight && mViewport.mX == pass.mViewport.mX &&
               mViewport.mY == pass.mViewport.mY && mViewport.mWidth == pass.mViewport.mWidth &&
               mViewport.mHeight == pass.mViewport.mHeight && mViewport.mMinDepth == pass.mViewport.mMinDepth &&
               mViewport.mMaxDepth == pass.mViewport.mMaxDepth;
    }
    void Take(const CameraParameterSetup& camera, const CameraParameterSurroundings& surroundings,
              const RenderPass& pass, const Vector2& reference, bool bWorldSpaceZ) {
        mbTaken = true;
        mAspectRatio = camera.mAspectRatio;
        mNear = camera.mNear;
        mFar = camera.mFar;
        mSurroundings = surroundings;
        mViewport = pass.mViewport;
        mTargetWidth = pass.mTargetWidth;
        mTargetHeight = pass.mTargetHeight;
        mReference = reference;
        mbWorldSpaceZ = bWorldSpaceZ;
        mLayout = {};
        mDesc.mParameterMask = kTextParameterMask;
        mDesc.mpProjection = &mProjection;
    }
};

// The pass's set-up, made on first use; local when the pass's heap has no room.
// Local is room for one, not yet made.
TextViewSetup* SharedViewSetup(RenderPass& pass, void* local) {
    void** const memo = GetPassTextMemo(pass);
    if (memo && !*memo)
        if (void* const memory = pass.mpHeap->Alloc(sizeof(TextViewSetup), alignof(TextViewSetup)))
            *memo = new (memory) TextViewSetup();
    return memo && *memo ? static_cast<TextViewSetup*>(*memo) : new (local) TextViewSetup();
}
static_assert(std::is_trivially_destructible_v<TextViewSetup>);

// One glyph draw of a pass: the page's texture and the quads.
struct GlyphDraw {
    K3Texture* mpTexture;
    QuadDraw mQuads;
};


} // namespace

K3RenderStateBlock RenderObject_Text::MakeRenderState(int32_t vendor) {
    K3RenderStateBlock state = K3RenderStateBlock::kDefault;
    state.SetBlendMode(eBlendMode_Alpha, false);
    state.SetValue(eRenderState_ZFunc, vendor == kVivanteVendor ? eRenderCompare_Less : eRenderCompare_LessEqual);
    state.SetValue(eRenderState_CullMode, 0);
    state.SetValue(eRenderState_ZWrite, 0);
    state.SetValue(eRenderState_ColorWrite, 7);
    state.SetValue(eRenderState_ZEnable, 1);
    return state;
}

void RenderObject_Text::Render(const RenderObjectFrameContext& context, const RenderObjectViews& views) {
    const Font* const font = mhFont.Get();
    const bool bBackground = (mFlags & eFlag_Background) != 0;
    if (!mbDraw || !font || (mTextAlphaScale * mColor.a < kNothingBelow && !bBackground) || !HasRenderWindow())
        return;
    views.ForEach([&](::RenderView* view) { RenderView(context, view); });
    ClearAllRenderDirty();
}

bool RenderObject_Text::PlaceScreen(const CameraParameterSetup& setup, const ViewportExtent& viewport,
                                    const Vector2& reference, bool bWorldSpaceZ, ViewPlacement& out,
                                    Matrix4& projection) {
    // The virtual screen: the reference height, the viewport's shape.
    const float aspect = viewport.mX > 0 && viewport.mY > 0 ? float(viewport.mX) / float(viewport.mY)
                                                            : setup.mAspectRatio;
    if (!(reference.x > 0.0f && reference.y > 0.0f && aspect > 0.0f))
        return false;
    out.mScreenHeight = reference.y;
    out.mScreenWidth = aspect / (reference.x / reference.y) * reference.x;
    if (bWorldSpaceZ) {
        // The projection passes the anchor's device depth through.
        projection.SetOrthoOffCenter(0.0f, out.mScreenWidth, 0.0f, out.mScreenHeight, setup.mNear, setup.mFar);
        projection.m[10] = 1.0f;
        projection.m[14] = 0.0f;
    } else {
        projection.SetOrthoOffCenter(0.0f, out.mScreenWidth, 0.0f, out.mScreenHeight, 0.0f, 100.0f);
    }
    return true;
}

bool RenderObject_Text::PlaceInView(const CameraParameterSetup& setup, const String& text, const Font& font,
                                    ViewPlacement& out) {

    // The anchor in the agent's frame, moved to its selectable's box.
    Vector3 anchor = mOffset;
    BoundingBox box;
    RenderObjectSceneService* const scenes = Service<RenderObjectSceneService>::Get();
    if ((mFlags & (eFlag_Top | eFlag_Middle | eFlag_Bottom | eFlag_Confine)) && mpAgent && scenes &&
        scenes->GetSelectableBox(*mpAgent, box)) {
        anchor.y = RenderObject_Text2::AlignOffsetToBox(mOffset.y, mFlags, box);
        if (mFlags & eFlag_Confine) {
            const float halfWidth = (box.mMax.x - box.mMin.x) * 0.5f;
            anchor.x += (box.mMax.x + box.mMin.x) * 0.5f;
            anchor.z += (box.mMax.z + box.mMin.z) * 0.5f;
            if (mFlags & eFlag_Left)
                anchor.x -= halfWidth;
            else if (mFlags & eFlag_Right)
                anchor.x += halfWidth;
        }
    }
    Vector3 world = anchor;
    if (mpNode) {
        const Transform& transform = mpNode->GetGlobalTransform();
        world = transform.mTrans + transform.mRot.Rotate(anchor);
    }

    // The screen point, counted from the bottom left.
    Vector3 projected;
    if (!RenderObject_Text2::ProjectToScreen(setup.mView, setup.mProjection, world, projected))
        return false;
    Vector2 point(projected.x, 1.0f - projected.y);
    if (mFlags & eFlag_Confine) {
        // Kept 0.025 inside every edge, across as the newer text is. Up, it
        // is raised into the bottom margin first and then lowered into the
        // top one, so a text taller than the screen keeps its top in.
        const float width = MeasureLineWidth(text, text.c_str()) * kConfineUnit;
        const float height = MeasureHeight(text) * kConfineUnit * 0.5f;
        constexpr float kMargin = RenderObject_Text2::kConfineMargin;
        point.x = RenderObject_Text2::ConfineAcrossScreen(point.x, mFlags, width);
        point.y = std::min(std::max(point.y, height + kMargin), 1.0f - kMargin - height);
    }

    const float depth = mbWorldSpaceZ ? projected.z : 0.0f;

    const float scale = mScale * font.mFontScale;
    out.mScale = Vector3(scale * mScaleNonProportional.x, scale * mScaleNonProportional.y,
                         mbWorldSpaceZ ? 1.0f : scale * mScaleNonProportional.z);
    out.mPosition = Vector3(out.mScreenWidth * point.x, out.mScreenHeight * point.y, depth);

    // Drawn only when some of the bounds, with the shadow, reach the screen.
    const float shadow = (mFlags & eFlag_Shadow) ? mShadowHeight : 0.0f;
    const float right = mBounds[2] * out.mScale.x + shadow + out.mPosition.x;
    const float left = mBounds[0] * out.mScale.x + out.mPosition.x;
    const float top = mBounds[3] * out.mScale.y + out.mPosition.y;
    const float bottom = mBounds[1] * out.mScale.y - shadow + out.mPosition.y;
    return right >= 0.0f && left < out.mScreenWidth && top >= 0.0f && bottom < out.mScreenHeight;
}

void RenderObject_Text::SetDrawnAlone(bool bAlone) { gbDrawnAlone = bAlone; }

void RenderObject_Text::RenderView(const RenderObjectFrameContext& context, ::RenderView* view) {
    RenderPass* const pass = view ? view->GetPass(kCaptionPass) : nullptr;
    if (!pass || !HasRenderWindow())
        return;
    const String& text = GetDisplayText();
    if (mbLayoutDirty || mCurPage != GetPlaybackPage(text) || mLastBuildFrame < GetTextRefreshFrame())
        BuildGeometry(context, text);
    const bool bBackground = (mFlags & eFlag_Background) != 0;
    const bool bMinimumSize = mMinWidth >= kNothingBelow || mMinHeight >= kNothingBelow;
    if (text.empty() && !(bBackground && bMinimumSize))
        return;
    Font* const font = mhFont.Get();
    if (!font)
        return;
    const CameraParameterSetup* const camera = view->GetCameraSetup();
    if (!camera)
        return;
    // The pass's texts share the virtual screen and the series layout while
    // the camera, the window, the pass and the reference size stay; a text
    // drawn alone makes its own.
    const CameraParameterSurroundings surroundings = GetCameraParameterSurroundings();
    alignas(TextViewSetup) unsigned char local[sizeof(TextViewSetup)];
    TextViewSetup* const setup = gbDrawnAlone ? new (local) TextViewSetup() : SharedViewSetup(*pass, local);
    if (!setup->Holds(*camera, surroundings, *pass, mReferenceScreenSize, mbWorldSpaceZ)) {
        setup->Take(*camera, surroundings, *pass, mReferenceScreenSize, mbWorldSpaceZ);
        ViewPlacement screen;
        setup->mbScreen = PlaceScreen(*camera, {surroundings.mGameViewportWidth, surroundings.mGameViewportHeight},
                                      mReferenceScreenSize, mbWorldSpaceZ, screen, setup->mProjection);
        setup->mScreenWidth = screen.mScreenWidth;
        setup->mScreenHeight = screen.mScreenHeight;
    }
    if (!setup->mbScreen)
        return;
    ViewPlacement placement;
    placement.mScreenWidth = setup->mScreenWidth;
    placement.mScreenHeight = setup->mScreenHeight;
    if (!PlaceInView(*camera, text, *font, placement))
        return;

    // The effects the draws need; the pass remembers the last one asked
    // for, so a text without background asks for the glyphs' alone.
    const bool bGlyphs = !text.empty() && mpGlyphVertexState && mGlyphVertexCount > 0;
    static const uint32_t blend = GetDrawDynamicFeatures(eBlendMode_Alpha, nullptr);
    K3EffectProgram* const backgroundProgram =
        bBackground ? SelectDrawEffect(*pass, kEffectType_SceneSimple, 0, blend) : nullptr;
    K3EffectProgram* const glyphProgram =
        bGlyphs ? SelectDrawEffect(*pass, kEffectType_SceneSimpleTexture, 0, blend) : nullptr;
    if ((bBackground && !backgroundProgram) || (bGlyphs && !glyphProgram))
        return;
    const uint32_t frame = uint32_t(GetPassFrameNumber(*pass));
    font->SetLastUsedFrame(frame);
    if (mpGlyphVertexState)
        mpGlyphVertexState->SetLastUsedFrame(frame);
    if (mpBackgroundVertexState)
        mpBackgroundVertexState->SetLastUsedFrame(frame);

    // Without heap room the series adds nothing, and the pages are still
    // marked and queued.
    ViewDraws draws{{}, setup->mDesc};
    if (!draws.mSeries.Resume(*pass, setup->mLayout)) {
        draws.mSeries.Begin(*pass, kTextParameterMask, &setup->mProjection, &surroundings);
        setup->mLayout = draws.mSeries.GetLayout();
    }
    draws.mLayer = GetRenderLayer();
    // The vendor is known once the device exists and stays.
    static const K3RenderStateBlock renderState = MakeRenderState(GetGPUVendor());
    draws.mDesc.mRenderState = renderState;
    const bool bGammaCorrect = RenderDevice::GetRenderPrefs().mbGammaCorrect;

    // A background whose vertices never went up is not drawn.
    if (bBackground && mpBackgroundVertexState && mpBackgroundVertexState->GetVertexBufferCount() > 0) {
        // The text is never turned on its screen.
        draws.mDesc.mWorld.SetScaleTranslation(placement.mScale, placement.mPosition);
        Color background = ConvertDrawColor(mBackgroundColor, bGammaCorrect);
        background.a *= mBackgroundAlphaScale;
        draws.mDesc.mSimple.mColor = background;
        draws.mDesc.mpTexture = GetWhiteTexture(frame);
        if (RenderInst* const draw = draws.Add(backgroundProgram, mpBackgroundVertexState)) {
            draw->SetVertexRange(0, kTextBackgroundVertexCount - 1);
            draw->SetPrimitives(ePrimitive_TriangleList, 0, kTextBackgroundTriangleCount, 1);
        }
    }
    if (!bGlyphs)
        return;

    // Per texture page, how many of its quads the reveal shows (all of them
    // once the whole text is revealed), and the draws over them, listed
    // once for both passes.
    const bool bRevealed = GetRevealFraction() >= 1.0f;
    constexpr int32_t kKeptDraws = 8;
    // Only the first glyphDrawCount are read; a page too long for them
    // moves the list to the heap.
    GlyphDraw keptDraws[kKeptDraws];
    std::vector<GlyphDraw> moreDraws;
    GlyphDraw* glyphDraws = keptDraws;
    int32_t glyphDrawCount = 0;
    int32_t shown[kTexturePageCount];
    for (int32_t page = 0, previous = 0; page < kTexturePageCount; ++page) {
        const int32_t end = mTexturePageIndexEnd[page];
        const int32_t quads = (end - previous) / kIndicesPerQuad;
        shown[page] = quads <= 0 ? 0 : bRevealed ? quads : std::min(CountRevealedGlyphs(text, page), quads);
        previous = end;
    }
    // Pages past the font's have no texture.
    const int32_t fontPages = std::min(font->mTexturePages.GetSize(), kTexturePageCount);
    K3Texture* const pageTextures = font->mTexturePages.GetData();
    for (int32_t page = 0; page < fontPages; ++page) {
        pageTextures[page].SetLastUsedFrame(frame);
        QueueDrawTextureUpload(*pass, &pageTextures[page]);
    }
    for (int32_t page = 0; page < kTexturePageCount; ++page) {
        if (shown[page] <= 0)
            continue;
        K3Texture* const texture = page < fontPages ? &pageTextures[page] : nullptr;
        const int32_t firstQuad = (page == 0 ? 0 : mTexturePageIndexEnd[page - 1]) / kIndicesPerQuad;
        ForEachQuadDraw(firstQuad, shown[page], mGlyphVertexCount, [&](const QuadDraw& quads) {
            if (glyphDraws == keptDraws && glyphDrawCount == kKeptDraws) {
                moreDraws.assign(keptDraws, keptDraws + kKeptDraws);
                glyphDraws = nullptr;
            }
            if (glyphDraws == keptDraws)
                keptDraws[glyphDrawCount] = {texture, quads};
            else
                moreDraws.push_back({texture, quads});
            ++glyphDrawCount;
        });
    }
    if (glyphDraws != keptDraws)
        glyphDraws = moreDraws.data();
    // The main pass's draws repeat the shadow pass's in colour and place
    // only: each is made from its shadow draw, blocks and all.
    RenderInst* shadowDraws[kKeptDraws];
    int32_t shadowDrawCount = 0;
    for (int32_t passIndex = (mFlags & eFlag_Shadow) ? 0 : 1; passIndex < 2; ++passIndex) {
        const bool bShadowPass = passIndex == 0;
        Color color;
        if (bShadowPass) {
            color = ConvertDrawColor(mShadowColor, bGammaCorrect);
            color.a *= mColor.a * mTextAlphaScale;
        } else {
            color = ConvertDrawColor(mColor, bGammaCorrect);
            color.a *= mTextAlphaScale;
        }
        draws.mDesc.mSimple.mColor = color;
        // Set in place: a copy would read the matrix back before its stores land.
        draws.mDesc.mWorld.SetScaleTranslation(
            placement.mScale,
            bShadowPass ? placement.mPosition + Vector3(mShadowHeight, -mShadowHeight, 0.0f) : placement.mPosition);
        for (int32_t index = 0; index < glyphDrawCount; ++index) {
            const GlyphDraw& glyphs = glyphDraws[index];
            draws.mDesc.mpTexture = glyphs.mpTexture;
            const RenderInst* const like = !bShadowPass && index < shadowDrawCount ? shadowDraws[index] : nullptr;
            RenderInst* const draw = draws.Add(glyphProgram, mpGlyphVertexState, like);
            if (bShadowPass && index == shadowDrawCount && index < kKeptDraws) {
                shadowDraws[index] = draw;
                shadowDrawCount += draw ? 1 : 0;
            }
            if (draw) {
                const QuadDraw& quads = glyphs.mQuads;
                draw->mBaseVertex = quads.mBaseVertex;
                draw->SetVertexRange(0, uint16_t(quads.mMaxVertex));
                draw->SetPrimitives(ePrimitive_TriangleList, uint16_t(quads.mStartIndex),
                                    uint16_t(2 * quads.mQuadCount), 1);
            }
        }
    }
}

void RenderObject_Text::BuildGeometry(const RenderObjectFrameContext& context, const String& text) {
    mbLayoutDirty = false;
    mLastBuildFrame = context.mFrameNumber;
    const Font* const font = mhFont.Get();
    if (!font)
        return;
    BuildPages(text);
    const bool bBackground = (mFlags & eFlag_Background) != 0;
    if (text.empty() && !bBackground)
        return;
    mCurPage = GetPlaybackPage(text);
    RenderFrameContext* const frame = UploadFrameOf(context);
    TextBounds box;
    mGlyphTexturePage.Truncate(0);
    if (!text.empty())
        WriteGlyphQuads(text, *font, frame, box);

    float ex = 0.0f;
    float ey = 0.0f;
    if (bBackground) {
        box = TextMesh::GetBackgroundRect(box, mMinWidth, mMinHeight, mFlags);
        ex = mExtrudeX;
        ey = mExtrudeY;
        // Fresh vertex states each build: the render thread may still be
        // applying the last build's upload to the old ones, which the
        // renderer keeps until the frames that use them are done.
        mpBackgroundVertexState = new K3MeshVertexState;
        if (mpBackgroundVertexState)
            mpBackgroundVertexState->SetIndexBuffer(GetChamferedBoxIndices());
        void* const vertices = mpBackgroundVertexState && frame
                                   ? QueuePresetVertexWrite(*mpBackgroundVertexState, *frame, eVertexPreset_Position2,
                                                            kTextBackgroundVertexCount)
                                   : nullptr;
        if (vertices)
            WriteTextBackgroundVertices(static_cast<float*>(vertices), box, ex, ey);
        else
            mbLayoutDirty = true;
    }
    mBounds[0] = box.mMinX - ex;
    mBounds[1] = box.mMinY - ey;
    mBounds[2] = box.mMaxX + ex;
    mBounds[3] = box.mMaxY + ey;
}

void RenderObject_Text::WriteGlyphQuads(const String& text, const Font& font, RenderFrameContext* frame,
                                        TextBounds& box) {
    const int32_t pages = mPageStarts.GetSize() - 1;
    const int32_t first = mCurPage >= 0 && mCurPage < pages ? mPageStarts[mCurPage] : 0;
    const int32_t count = mCurPage >= 0 && mCurPage < pages ? mPageStarts[mCurPage + 1] - first : 0;
    std::fill(std::begin(mTexturePageIndexEnd), std::end(mTexturePageIndexEnd), 0);
    mGlyphVertexCount = 0;
    if (count <= 0)
        return;
    // A fresh state each build, as the background's.
    mpGlyphVertexState = new K3MeshVertexState;
    if (mpGlyphVertexState)
        mpGlyphVertexState->SetIndexBuffer(GetQuadListIndices());
    float* const vertices =
        mpGlyphVertexState && frame
            ? static_cast<float*>(QueuePresetVertexWrite(*mpGlyphVertexState, *frame, eVertexPreset_PositionTexCoord2,
                                                         uint32_t(count * kVerticesPerQuad)))
            : nullptr;
    // Without upload memory (or outside a frame) nothing is drawn, and the
    // next view builds again.
    if (vertices)
        mGlyphVertexCount = count * kVerticesPerQuad;
    else
        mbLayoutDirty = true;
    FillArray(mGlyphTexturePage, count, -1);

    const TextReader reader = MakeReader();
    const char* const end = TextEnd(text);
    const char* pageStart = text.c_str();
    for (int32_t i = 0; i < first && pageStart < end; ++i)
        reader.Read(pageStart, end);
    const char* pageEnd = pageStart;
    for (int32_t i = 0; i < count && pageEnd < end; ++i)
        reader.Read(pageEnd, end);
    // Centred lines compare their right half with the limit, right-justified
    // ones their end with 0.
    const float doubling = (mFlags & eFlag_Centred) ? 2.0f : 1.0f;
    const float limit = (mFlags & eFlag_Right) ? 0.0f : WrapLimit(reader);
    const float firstLineY = GetFirstLineY(text);
    const float lineStep = font.mHeight * mLeading;
    const bool bShowEmpty = GetShowEmptyGlyphs();
    int32_t quads = 0;
    // The draws cover the first texture pages only; glyphs of further pages
    // take their place in the line but get no quad.
    const int32_t texturePages = std::min(font.mTexturePages.GetSize(), kTexturePageCount);
    for (int32_t page = 0; page < texturePages; ++page) {
        const K3Texture& texture = font.mTexturePages[page];
        const HalfTexel half = HalfTexel::Of(texture);
        const char* p = pageStart;
        float x = GetLineStartX(reader, p, end);
        float y = firstLineY;
        int32_t line = 0;
        int32_t slot = 0;
        // Past a break: the whitespace after it, then the next line.
        const auto nextLine = [&] {
            while (p < pageEnd && IsBreakingWhitespace(reader.Peek(p, end))) {
                reader.Read(p, end);
                ++slot;
            }
            ++line;
            x = GetLineStartX(reader, p, end);
            y -= lineStep;
        };
        while (p < pageEnd) {
            const uint32_t ch = reader.Read(p, end);
            if (IsLineEndChar(ch)) {
                x = GetLineStartX(reader, p, end);
                y -= lineStep;
                ++slot;
                continue;
            }
            const Font::GlyphInfo& glyph = font.GetGlyph(int32_t(ch));
            if (glyph.mWidth > 0.0f || bShowEmpty) {
                if (ch != ' ' && glyph.mTexturePage == page && quads < count && slot < count) {
                    if (vertices)
                        WriteGlyphQuad(vertices + quads * kVerticesPerQuad * kFloatsPerGlyphVertex, font, glyph, x, y,
                                       mSkew, half.mU, half.mV);
                    ++quads;
                    mGlyphTexturePage[slot] = page;
                }
                box.mMinX = std::min(box.mMinX, x);
                x += reader.Advance(ch);
                box.mMaxX = std::max(box.mMaxX, x);
                box.mMinY = std::min(box.mMinY, y);
                box.mMaxY = std::max(box.mMaxY, y + glyph.mHeight);
            }
            if (IsWordWrap()) {
                if (IsBreakBefore(reader, ch, p, end)) {
                    if (WordPassesLimit(reader, p, end, x * doubling, doubling, limit)) {
                        if (line == LastLineIndex())
                            break;
                        nextLine();
                    }
                } else if (limit < x * doubling) {
                    if (line >= LastLineIndex())
                        break;
                    nextLine();
                }
            }
            ++slot;
        }
        mTexturePageIndexEnd[page] = quads * kIndicesPerQuad;
    }
    // Pages the font lacks end where the last one did.
    for (int32_t page = std::max(texturePages, 1); page < kTexturePageCount; ++page)
        mTexturePageIndexEnd[page] = mTexturePageIndexEnd[page - 1];
}
