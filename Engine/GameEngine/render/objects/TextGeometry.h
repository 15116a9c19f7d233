#pragma once

// The geometry of one page of a text: a TextMesh holds an optional
// background shape and TextGeometry batches of glyph quads. A batch holds
// the glyphs of whole lines, at most kMaxBatchGlyphs of them unless one line
// is longer; its quads are drawn through the renderer's shared quad list of
// kBuiltInQuadCount quads with 16-bit indices, so a line with more glyph
// quads than that (shadow quads count too) is cut into batches inside the
// line. Each batch listens to the textures its glyphs use and tells its
// owner to rebuild when one of them is reset.
//
// The text render object builds a mesh per rebuild (TextMesh::Build) and
// draws it every frame (TextMesh::Draw); nothing is written per frame but
// the draws. Main thread; the vertex buffers go to the render thread with
// the frame.

#include "GameEngine/core/Color.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/render/core/K3MeshVertexState.h"
#include "GameEngine/render/core/K3RenderStateBlock.h"
#include "GameEngine/render/objects/GlyphBuilder.h"

#include <cstdint>
#include <memory>
#include <vector>

class K3Texture;
struct Matrix4;
class RenderFrameContext;
class TextLayout;
struct RenderView;

// The text render object's flags word, one bit of each group at most. The
// geometry reads the alignment and background bits.
enum TextFlags : uint32_t {
    eTextFlag_LeftJustified = 0x1,
    eTextFlag_Centered = 0x2,
    eTextFlag_RightJustified = 0x4,
    eTextFlag_Top = 0x8,
    eTextFlag_Middle = 0x10,
    eTextFlag_Bottom = 0x20,
    eTextFlag_Shadow = 0x40,
    eTextFlag_Background = 0x80,
    eTextFlag_Confine = 0x200,
    eTextFlag_Screen = 0x400,
    eTextFlag_WorldZ = 0x800,
    eTextFlag_WorldXYZ = 0x1000,
};
constexpr uint32_t kTextHorizontalFlags = eTextFlag_LeftJustified | eTextFlag_Centered | eTextFlag_RightJustified;
constexpr uint32_t kTextVerticalFlags = eTextFlag_Top | eTextFlag_Middle | eTextFlag_Bottom;
constexpr uint32_t kTextOrientationFlags = eTextFlag_Screen | eTextFlag_WorldZ | eTextFlag_WorldXYZ;
// A text quad is two triangles of the built-in quad index list.
constexpr int32_t kIndicesPerQuad = 6;

// The rectangle of a text's geometry in layout units.
struct TextBounds {
    float mMinX = 0.0f;
    float mMinY = 0.0f;
    float mMaxX = 0.0f;
    float mMaxY = 0.0f;
};

// A background: the rectangle with its corners cut, reaching ex beyond it
// across and ey up and down. Twelve (x, y) vertices, drawn as 14 triangles
// through the shared 42-index list.
constexpr int32_t kTextBackgroundVertexCount = 12;
constexpr int32_t kTextBackgroundTriangleCount = 14;
void WriteTextBackgroundVertices(float* out, const TextBounds& rect, float ex, float ey);

// What the text render object fills per view to draw its mesh.
struct TextDrawParams {
    Symbol mName;
    K3RenderStateBlock mRenderState = K3RenderStateBlock::kDefault;
    int32_t mPass = 5;   // 7 after the post effects
    int32_t mRenderLayer = 0;
    Vector3 mPosition{0.0f, 0.0f, 0.0f};
    Quaternion mRotation;
    Vector3 mScale{1.0f, 1.0f, 1.0f};
    Color mTextColor{0.0f, 0.0f, 0.0f, 0.0f};
    Color mBackgroundColor{0.0f, 0.0f, 0.0f, 0.0f};
    float mAlphaMultiply = 1.0f;
    float mBackgroundAlphaMultiply = 1.0f;
    float mDistanceFieldSmoothness = 0.0f;
    // The revealed glyphs of the page: [first, end).
    int32_t mFirstGlyph = 0;
    int32_t mEndGlyph = 0;
};

// The sizes and flags a mesh and its batches are made with.
struct TextMeshSettings {
    float mMinWidth = 0.0f;
    float mMinHeight = 0.0f;
    float mExtrudeX = 0.0f;
    float mExtrudeY = 0.0f;
    uint32_t mFlags = 0;
};

class TextGeometry {
public:
    // The owner hears that a texture of its glyphs was reset: it rebuilds.
    class IDeletedCallback {
    public:
        virtual void OnTextGeometryTextureDeleted() = 0;

    protected:
        ~IDeletedCallback() = default;
    };

    // One draw of a batch: the first glyphs of a run.
    struct GlyphDraw {
        bool mbShadow = false;
        K3Texture* mpTexture = nullptr;
        bool mbDistanceField = false;
        int32_t mIndexStart = 0;
        int32_t mGlyphCount = 0;
    };

    TextGeometry(int32_t glyphCapacity, IDeletedCallback* callback);
    ~TextGeometry();
    TextGeometry(const TextGeometry&) = delete;
    TextGeometry& operator=(const TextGeometry&) = delete;

    // Made on the first call with both per-glyph arrays sized to count and
    // zeroed; the same builder afterwards, until Build.
    GlyphBuilder* GetGlyphBuilder(int32_t count);
    // With the count of the quads the builder is about to get, before the
    // first: when they are all of one texture and kind, the vertices are
    // made now and the quads go straight into them.
    void PrepareDirect(const GlyphQuadCount& count, RenderFrameContext* frame);
    // Writes the builder's vertices (the rest of the range zeroed), takes
    // its runs and resources, drops it and listens to the runs' textures.
    // With a frame the vertices are staged for its upload; without one they
    // stay in the buffer's CPU copy.
    void Build(RenderFrameContext* frame);
    // A texture of the glyphs is being reset: the owner rebuilds, and the
    // batch forgets the texture.
    void OnTextureDeleted(K3Texture& texture);

    // The draws that reveal the first glyphCount glyphs: the shadow runs
    // first, then the main runs; runs with no revealed glyph are left out.
    void GetGlyphDraws(int32_t glyphCount, std::vector<GlyphDraw>& draws) const;
    // Submits the draws of params' glyph range to the view's pass (the
    // projection of its camera block; null: identity), their draw order
    // counting up from firstOrder; answers the next order. Nothing without
    // the pass or one of the three glyph effects.
    int32_t Draw(RenderView& view, const Matrix4* projection, const TextDrawParams& params, int32_t firstOrder) const;

    int32_t GetGlyphCapacity() const { return mGlyphCapacity; }
    int32_t GetVertexCount() const { return mVertexCount; }
    int32_t GetVerticesWritten() const { return mVerticesWritten; }
    K3MeshVertexState* GetVertexState() const { return mpVertexState; }
    const std::vector<GlyphRun>& GetMainRuns() const { return mMainRuns; }
    const std::vector<GlyphRun>& GetShadowRuns() const { return mShadowRuns; }
    const std::vector<K3Texture*>& GetTextures() const { return mTextures; }

private:
    // The vertices of the batch's buffer, made with count when new; null
    // without one or without upload room.
    GlyphVertex* MapVertices(int32_t count, RenderFrameContext* frame);
    void ListenTo(K3Texture* texture);
    void MarkResourcesUsed(uint32_t frame) const;
    void StopListening(K3Texture& texture);

    int32_t mGlyphCapacity;
    int32_t mVertexCount;
    int32_t mVerticesWritten = 0;
    std::unique_ptr<GlyphBuilder> mpBuilder;
    GlyphQuadCount mDirect;   // the quads going straight in; none: mMain 0
    Ptr<K3MeshVertexState> mpVertexState;
    std::vector<HandleBase> mResources;
    std::vector<GlyphRun> mMainRuns;
    std::vector<GlyphRun> mShadowRuns;
    std::vector<int32_t> mMainTextures;
    std::vector<int32_t> mShadowTextures;
    IDeletedCallback* mpDeletedCallback;
    std::vector<K3Texture*> mTextures;
};

class TextMesh {
public:
    // Lines gather into batches of at most this many glyphs.
    static constexpr int32_t kMaxBatchGlyphs = 5451;

    TextMesh(int32_t totalGlyphs, const TextMeshSettings& settings);
    ~TextMesh();
    TextMesh(const TextMesh&) = delete;
    TextMesh& operator=(const TextMesh&) = delete;

    // The mesh of the layout's page: its lines placed by the alignment
    // flags and written in batches, then the bounds with the background.
    // A layout without that page gives a mesh without batches and a zero
    // rectangle. The callback is every batch's.
    static std::unique_ptr<TextMesh> Build(TextLayout& layout, int32_t page, const TextMeshSettings& settings,
                                           TextGeometry::IDeletedCallback* callback, RenderFrameContext* frame);
    // The most glyphs of one line a batch can hold: the quads of the shared
    // quad list, halved when the glyphs have shadow quads.
    static int32_t GetMaxLineGlyphs(bool bShadow);

    void AddBatch(std::unique_ptr<TextGeometry> batch);
    // Stores the rectangle; with the background flag, widens it to the
    // minimum size by the alignment, writes the 12 background vertices (for
    // the frame's upload; into the buffer's CPU copy without one) and grows
    // the rectangle by the extrusion.
    void SetBounds(float minX, float maxX, float minY, float maxY, RenderFrameContext* frame = nullptr);
    // The background's inner rectangle: the rectangle grown to the minimum
    // size as the alignment flags grow it (the extrusion lies around it).
    static TextBounds GetBackgroundRect(const TextBounds& bounds, float minWidth, float minHeight, uint32_t flags);

    // The background, then the batches in order, each revealing its share
    // of params' glyph range.
    void Draw(RenderView& view, const Matrix4* projection, const TextDrawParams& params) const;
    // The glyphs each batch reveals of the range [first, end): the count
    // left after the batches before, clamped to the batch.
    void GetBatchReveals(int32_t firstGlyph, int32_t endGlyph, std::vector<int32_t>& counts) const;

    int32_t GetTotalGlyphs() const { return mTotalGlyphs; }
    const std::vector<std::unique_ptr<TextGeometry>>& GetBatches() const { return mBatches; }
    K3MeshVertexState* GetBackgroundState() const { return mpBackgroundState; }
    float GetMinX() const { return mMinX; }
    float GetMaxX() const { return mMaxX; }
    float GetMinY() const { return mMinY; }
    float GetMaxY() const { return mMaxY; }
    TextBounds GetBounds() const { return {mMinX, mMinY, mMaxX, mMaxY}; }

private:
    int32_t mTotalGlyphs;
    TextMeshSettings mSettings;
    Ptr<K3MeshVertexState> mpBackgroundState;
    std::vector<std::unique_ptr<TextGeometry>> mBatches;
    float mMinX = 0.0f;
    float mMinY = 0.0f;
    float mMaxX = 0.0f;
    float mMaxY = 0.0f;
};
