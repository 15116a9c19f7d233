#pragma once

// The glyph builder: the sink the inline boxes of one text batch write their
// quads into (glyphs and inline images), shadow quads and main quads apart.
// Each quad belongs to one glyph of the batch (its index among the batch's
// characters) and is drawn from one texture. Writing puts the shadow quads
// first, then the main quads; within each pass the glyph quads of normal
// fonts come first, then those of distance-field fonts, then the images,
// each grouped into one run per texture with the quads of a run in glyph
// order, so that revealing the first n glyphs of a batch draws a prefix of
// every run. The per-glyph arrays the batch owns receive, for each glyph,
// the run key of its texture (0: the glyph drew nothing).
//
// Lives only while its batch is built; main thread.

#include "GameEngine/core/Range.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/render/resources/Font.h"
#include "GameEngine/render/resources/K3Texture.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>
#include <vector>

// One glyph vertex: position (z 0), colour as the vertex colour word
// (ColorToVertexColor: bytes red, green, blue, alpha), texture coordinate.
// 24 bytes, the layout of the glyph vertex buffers.
struct GlyphVertex {
    float mX = 0.0f;
    float mY = 0.0f;
    float mZ = 0.0f;
    uint32_t mColor = 0;
    float mU = 0.0f;
    float mV = 0.0f;
};
static_assert(sizeof(GlyphVertex) == 24);

// What a quad is drawn as; the runs of a pass follow this order.
enum class GlyphQuadKind : uint8_t {
    Glyph,           // a glyph of a bitmap font
    DistanceField,   // a glyph of a distance-field font
    Image,           // an inline image
};

// The quads of one texture in one pass: six indices per quad from
// mIndexStart of the shared quad list; mKey is what the per-glyph arrays
// hold for its glyphs.
struct GlyphRun {
    K3Texture* mpTexture = nullptr;
    int32_t mIndexCount = 0;
    int32_t mKey = 0;
    bool mbDistanceField = false;
    int32_t mIndexStart = 0;
};

// Half a texel of a texture in texture coordinates, the shift that puts a
// coordinate on a texel's centre; 0 along a side of no texels.
struct HalfTexel {
    float mU = 0.0f;
    float mV = 0.0f;

    static HalfTexel Of(const K3Texture& texture) {
        return {texture.mWidth > 0 ? 0.5f / float(texture.mWidth) : 0.0f,
                texture.mHeight > 0 ? 0.5f / float(texture.mHeight) : 0.0f};
    }
};

// A quad as staged until its vertices are written: the x of its four
// corners in drawing order (top left, bottom left, bottom right, top right;
// the top and bottom edges may lean apart), the y of its top and bottom
// edges, the texture rectangle and the colour. A third of the size of its
// vertices.
struct GlyphQuad {
    float mX[4] = {};
    float mTop = 0.0f;
    float mBottom = 0.0f;
    TRect<float> mUV;
    uint32_t mColor = 0;

    // The glyph of a font whose lines are lineHeight high, the pen at x and
    // the bottom of its line at y, all sizes times scale. The glyph's offsets
    // are measured down from the line's top; the top edge leans right by
    // skew times scale and the bottom edge left by as much. Its texture
    // rectangle is shifted by half a texel of its page.
    // Inline: made for every glyph of a text.
    static GlyphQuad MakeGlyph(const Font::GlyphInfo& glyph, const HalfTexel& half, float lineHeight, float x,
                               float y, float skew, float scale, uint32_t color) {
        const float lean = skew * scale;
        const float left = x + glyph.mXOffset * scale;
        const float right = left + glyph.mWidth * scale;
        const float top = y + (lineHeight - glyph.mYOffset) * scale;
        const TRect<float>& uv = glyph.mGlyph;
        return {{left + lean, left - lean, right - lean, right + lean},
                top,
                top - glyph.mHeight * scale,
                {uv.left + half.mU, uv.right + half.mU, uv.top + half.mV, uv.bottom + half.mV},
                color};
    }
    // The texture at scale times its size with its bottom left at (x, y); its
    // texture rectangle is the texture's UV offset, half a texel in, and its
    // UV scale.
    static GlyphQuad MakeImage(const K3Texture& texture, float x, float y, float scale, uint32_t color) {
        const float right = x + float(texture.mWidth) * scale;
        const float top = y + float(texture.mHeight) * scale;
        const HalfTexel half = HalfTexel::Of(texture);
        const float u = texture.mUVOffset.x + half.mU;
        const float v = texture.mUVOffset.y + half.mV;
        return {{x, x, right, right}, top, y, {u, u + texture.mUVScale.x, v, v + texture.mUVScale.y}, color};
    }
    // The same quad moved by (dx, dy), in another colour: a shadow.
    GlyphQuad Offset(float dx, float dy, uint32_t color) const {
        GlyphQuad quad = *this;
        for (float& corner : quad.mX)
            corner += dx;
        quad.mTop += dy;
        quad.mBottom += dy;
        quad.mColor = color;
        return quad;
    }

    // Writes the four vertices to out.
    void WriteCorners(GlyphVertex* out) const {
        // From a copy: the stores through out cannot change what is read.
        const GlyphQuad q = *this;
        out[0] = {q.mX[0], q.mTop, 0.0f, q.mColor, q.mUV.left, q.mUV.top};
        out[1] = {q.mX[1], q.mBottom, 0.0f, q.mColor, q.mUV.left, q.mUV.bottom};
        out[2] = {q.mX[2], q.mBottom, 0.0f, q.mColor, q.mUV.right, q.mUV.bottom};
        out[3] = {q.mX[3], q.mTop, 0.0f, q.mColor, q.mUV.right, q.mUV.top};
    }
};

// A glyph's measures in one style, as its quad and the pen use them: the
// products and sums of GlyphQuad::MakeGlyph that do not depend on where
// the glyph stands, and the advance.
struct PlacedGlyph {
    float mAdvance;   // x advance times kerning times scale
    float mLeft;      // x offset times scale
    float mWidth;     // width times scale
    float mTop;       // (line height - y offset) times scale: the top above the line
    float mHeight;    // height times scale
    float mUV[4];     // left, right, top, bottom, half a texel in
    K3Texture* mpPage;   // null: the glyph has no quad

    // The quad of the glyph with the pen at x and the bottom of its line at
    // lineY, the edges leaning by lean: GlyphQuad::MakeGlyph's.
    GlyphQuad MakeQuad(float x, float lineY, float lean, uint32_t color) const {
        const float left = x + mLeft;
        const float right = left + mWidth;
        const float top = lineY + mTop;
        return {{left + lean, left - lean, right - lean, right + lean},
                top,
                top - mHeight,
                {mUV[0], mUV[1], mUV[2], mUV[3]},
                color};
    }
};

// The placed glyphs of a font's common codes in one scale and kerning, each
// found on its first use: the boxes of a batch that share them look each
// code up once.
class PlacedGlyphTable {
public:
    static constexpr uint32_t kCodes = 128;

    // Starts over unless the table is of this font, scale and kerning (their
    // bits: -0 is not 0).
    void Use(Font& font, float scale, float kerning) {
        if (mpFont == &font && std::bit_cast<uint32_t>(mScale) == std::bit_cast<uint32_t>(scale) &&
            std::bit_cast<uint32_t>(mKerning) == std::bit_cast<uint32_t>(kerning))
            return;
        mpFont = &font;
        mScale = scale;
        mKerning = kerning;
        std::fill(std::begin(mbKnown), std::end(mbKnown), false);
    }
    // Inline: read for every character.
    const PlacedGlyph& Get(uint32_t codePoint) {
        if (codePoint >= kCodes) {
            mOther = Place(*mpFont, codePoint, mScale, mKerning);
            return mOther;
        }
        if (!mbKnown[codePoint]) {
            mGlyphs[codePoint] = Place(*mpFont, codePoint, mScale, mKerning);
            mbKnown[codePoint] = true;
        }
        return mGlyphs[codePoint];
    }
    static PlacedGlyph Place(Font& font, uint32_t codePoint, float scale, float kerning);

private:
    Font* mpFont = nullptr;
    float mScale = 0.0f;
    float mKerning = 0.0f;
    bool mbKnown[kCodes] = {};
    PlacedGlyph mGlyphs[kCodes];
    PlacedGlyph mOther;
};

// What a batch's quads come to, counted before any is added, and whether
// they are all of one texture and kind.
struct GlyphQuadCount {
    int32_t mMain = 0;
    int32_t mShadow = 0;
    K3Texture* mpTexture = nullptr;
    GlyphQuadKind mKind = GlyphQuadKind::Glyph;
    bool mbMixed = false;

    // n quads of the texture and kind, with shadows or not.
    void Add(K3Texture* texture, GlyphQuadKind kind, bool bShadow, int32_t n = 1) {
        if (n <= 0)
            return;
        if (mMain == 0) {
            mpTexture = texture;
            mKind = kind;
        } else if (texture != mpTexture || kind != mKind) {
            mbMixed = true;
        }
        mMain += n;
        mShadow += bShadow ? n : 0;
    }
};

class GlyphBuilder {
public:
    // The arrays hold capacity entries each and must outlive the builder.
    GlyphBuilder(int32_t* mainTextures, int32_t* shadowTextures, int32_t capacity);
    GlyphBuilder(const GlyphBuilder&) = delete;
    GlyphBuilder& operator=(const GlyphBuilder&) = delete;

    int32_t GetCapacity() const { return mCapacity; }

    // A quad of glyph `glyphIndex`; glyphs outside [0, capacity) belong to
    // another batch of the same line, and quads without a texture to draw
    // from, are dropped.
    // Inline: called for every glyph of a text.
    void AddGlyph(int32_t glyphIndex, bool bShadow, const GlyphQuad& quad, K3Texture* texture, GlyphQuadKind kind) {
        if (texture && HoldsGlyph(glyphIndex))
            AddQuad(glyphIndex, bShadow, GetKey(texture, kind), quad);
    }
    // Whether glyph `glyphIndex` belongs to the batch.
    bool HoldsGlyph(int32_t glyphIndex) const { return uint32_t(glyphIndex) < uint32_t(mCapacity); }
    // The key of the texture's run, added when new; a writer of many glyphs
    // from one texture takes it once and adds them with AddQuad.
    int32_t GetKey(K3Texture* texture, GlyphQuadKind kind) {
        if (mLastKey > 0 && mKeys[size_t(mLastKey - 1)].Matches(texture, kind))
            return mLastKey;
        return FindKey(texture, kind);
    }
    // AddGlyph with the key already found, for a glyph the batch holds.
    void AddQuad(int32_t glyphIndex, bool bShadow, int32_t key, const GlyphQuad& quad) {
        if (mDirect.mpMain) {
            // Straight into the batch: one run per pass, in glyph order.
            GlyphVertex*& out = bShadow ? mDirect.mpShadow : mDirect.mpMain;
            quad.WriteCorners(out);
            out += 4;
            (bShadow ? mpShadowTextures : mpMainTextures)[glyphIndex] = key;
            return;
        }
        std::vector<PendingQuad>& quads = bShadow ? mShadowQuads : mMainQuads;
        if (quads.empty())
            quads.reserve(size_t(mCapacity));
        quads.push_back({glyphIndex, key, quad});
    }
    // The resource the quads come from (a font, an image): kept once, for the
    // draw to hold loaded.
    void AddResource(const HandleBase& resource);

    // From here on AddQuad writes the quads counted, all of one texture and
    // kind, straight to vertices: the shadow quads from the start, the main
    // quads after them, as Write would place them.
    void WriteDirectly(GlyphVertex* vertices, const GlyphQuadCount& count) {
        mDirect.mpShadow = vertices;
        mDirect.mpMain = vertices + 4 * count.mShadow;
    }
    // The cursors of a builder writing straight into its batch (null main
    // cursor: it is not), for a writer of many quads to hold in locals and
    // put back.
    struct DirectCursor {
        GlyphVertex* mpMain = nullptr;
        GlyphVertex* mpShadow = nullptr;
        int32_t* mpMainTextures = nullptr;
        int32_t* mpShadowTextures = nullptr;
    };
    DirectCursor GetDirectCursor() const {
        return {mDirect.mpMain, mDirect.mpShadow, mpMainTextures, mpShadowTextures};
    }
    void SetDirectCursor(const DirectCursor& cursor) {
        mDirect.mpMain = cursor.mpMain;
        mDirect.mpShadow = cursor.mpShadow;
    }
    // After the quads counted went straight into the batch: the runs they make.
    void FinishDirect(const GlyphQuadCount& count, std::vector<GlyphRun>& mainRuns,
                      std::vector<GlyphRun>& shadowRuns) const;

    // The placed glyphs the boxes of the batch share.
    PlacedGlyphTable& GetPlacedGlyphs() { return mPlaced; }

    // Shadow plus main quads, four vertices each.
    int32_t GetVertexCount() const { return 4 * int32_t(mShadowQuads.size() + mMainQuads.size()); }
    // Writes at most capacity vertices, shadow quads first, and the runs of
    // both passes (index starts counted over both); answers the vertices
    // written. Fills the per-glyph arrays.
    int32_t Write(GlyphVertex* vertices, int32_t capacity, std::vector<GlyphRun>& mainRuns,
                  std::vector<GlyphRun>& shadowRuns);
    // Appends the resources not in the list yet.
    void CollectResources(std::vector<HandleBase>& resources) const;

private:
    struct PendingQuad {
        int32_t mGlyph;
        int32_t mKey;
        GlyphQuad mQuad;
    };
    struct TextureKey {
        K3Texture* mpTexture;
        GlyphQuadKind mKind;

        bool Matches(const K3Texture* texture, GlyphQuadKind kind) const {
            return mpTexture == texture && mKind == kind;
        }
    };

    // The key of the texture, added when new; becomes the last key.
    int32_t FindKey(K3Texture* texture, GlyphQuadKind kind);
    // Writes one pass's quads, grouped by kind and within a kind by key in
    // first-use order; advances the vertex cursor and the index start.
    void WritePass(std::vector<PendingQuad>& quads, int32_t* glyphTextures, GlyphVertex*& out, int32_t& room,
                   int32_t& indexStart, std::vector<GlyphRun>& runs) const;

    int32_t* mpMainTextures;
    int32_t* mpShadowTextures;
    int32_t mCapacity;
    std::vector<PendingQuad> mMainQuads;
    std::vector<PendingQuad> mShadowQuads;
    std::vector<TextureKey> mKeys;   // key k is entry k - 1
    int32_t mLastKey = 0;             // the key found last: glyphs of a run share it
    std::vector<HandleBase> mResources;
    DirectCursor mDirect;
    PlacedGlyphTable mPlaced;
};
