/*
 * Gathers the quads of a text batch and turns them into vertices plus one run per texture and
 * kind. Staged quads wait in two lists until Write sorts and emits them; when all quads share one
 * key, they can go straight to the vertices after WriteDirectly, and FinishDirect then only makes
 * the runs. Both ways rest on the keys, 1-based positions in mKeys that the two passes share.
 */
#include "GameEngine/render/objects/GlyphBuilder.h"

#include <algorithm>

namespace {

// Indices of one quad in the shared quad list.
constexpr int32_t kQuadIndices = 6;

} // namespace

// A negative capacity must become 0: HoldsGlyph compares as unsigned, where -1 would let nearly
// every index through to the arrays.
GlyphBuilder::GlyphBuilder(int32_t* mainTextures, int32_t* shadowTextures, int32_t capacity)
    : mpMainTextures(mainTextures), mpShadowTextures(shadowTextures), mCapacity(std::max(capacity, 0)) {}

void GlyphBuilder::AddResource(const HandleBase& resource) {
    const auto same = [&](const HandleBase& held) { return held.Equals(resource); };
    if (std::none_of(mResources.begin(), mResources.end(), same))
        mResources.push_back(resource);
}

PlacedGlyph PlacedGlyphTable::Place(Font& font, uint32_t codePoint, float scale, float kerning) {
    const Font::GlyphInfo& glyph = font.GetGlyph(int32_t(codePoint));
    PlacedGlyph placed{};
    // Set before the early return, so a glyph that draws nothing still moves the pen while mpPage
    // stays null.
    placed.mAdvance = glyph.mXAdvance * kerning * scale;
    // Spaces, tabs and glyphs without a size only advance; a glyph on a page
    // the font lacks draws nothing.
    const bool bDrawn = glyph.mWidth > 0.0f && glyph.mHeight > 0.0f && codePoint != ' ' && codePoint != '\t';
    K3Texture* const page = bDrawn ? font.GetTexturePage(glyph.mTexturePage) : nullptr;
    if (!page)
        return placed;
    const HalfTexel half = HalfTexel::Of(*page);
    placed.mpPage = page;
    placed.mLeft = glyph.mXOffset * scale;
    placed.mWidth = glyph.mWidth * scale;
    // Measured from the bottom of the line: with height 20, y offset 4 and scale 2 the top stands
    // 32 above it. The sums must stay equal to those of GlyphQuad::MakeGlyph.
    placed.mTop = (font.mHeight - glyph.mYOffset) * scale;
    placed.mHeight = glyph.mHeight * scale;
    const TRect<float>& uv = glyph.mGlyph;
    placed.mUV[0] = uv.left + half.mU;
    placed.mUV[1] = uv.right + half.mU;
    placed.mUV[2] = uv.top + half.mV;
    placed.mUV[3] = uv.bottom + half.mV;
    return placed;
}

int32_t GlyphBuilder::FindKey(K3Texture* texture, GlyphQuadKind kind) {
    // Glyphs of one text use one or two pages: a scan beats a map.
    const auto matches = [&](const TextureKey& key) { return key.Matches(texture, kind); };
    // Without a match this is the size of the list, which is the index the new entry then takes.
    // With two keys held, a new texture gets found = 2 and key 3.
    const size_t found = size_t(std::find_if(mKeys.begin(), mKeys.end(), matches) - mKeys.begin());
    if (found == mKeys.size())
        mKeys.push_back({texture, kind});
    mLastKey = int32_t(found + 1);
    return mLastKey;
}

int32_t GlyphBuilder::Write(GlyphVertex* vertices, int32_t capacity, std::vector<GlyphRun>& mainRuns,
                            std::vector<GlyphRun>& shadowRuns) {
    // Cursor, room and index start run on through both passes: after 3 shadow quads the first main
    // run starts at index 18. When room is short, the main quads are the first to be left out.
    // Staged quads stay and runs are appended, so a second call would add the runs again.
    GlyphVertex* out = vertices;
    int32_t room = std::max(capacity, 0);
    int32_t indexStart = 0;
    WritePass(mShadowQuads, mpShadowTextures, out, room, indexStart, shadowRuns);
    WritePass(mMainQuads, mpMainTextures, out, room, indexStart, mainRuns);
    return int32_t(out - vertices);
}

void GlyphBuilder::WritePass(std::vector<PendingQuad>& quads, int32_t* glyphTextures, GlyphVertex*& out,
                             int32_t& room, int32_t& indexStart, std::vector<GlyphRun>& runs) const {
    // Runs by kind, and within a kind in the order their textures were first
    // used; the quads keep glyph order within a run. Text of one page is in
    // order already, and needs no look.
    const auto byKey = [this](const PendingQuad& a, const PendingQuad& b) {
        const GlyphQuadKind kindA = mKeys[size_t(a.mKey - 1)].mKind;
        const GlyphQuadKind kindB = mKeys[size_t(b.mKey - 1)].mKind;
        // Kind outranks key: if an image took key 1 and a bitmap glyph key 2, the glyph's run
        // still comes first.
        return kindA != kindB ? kindA < kindB : a.mKey < b.mKey;
    };
    const bool bOneKey = mKeys.size() <= 1;
    if (!bOneKey && !std::is_sorted(quads.begin(), quads.end(), byKey))
        std::stable_sort(quads.begin(), quads.end(), byKey);
    // Locals, so that the vertex stores need not be followed by the cursor's.
    GlyphVertex* vertex = out;
    // Whole quads only: room for 10 vertices takes 2 quads.
    size_t quadRoom = size_t(room / 4);
    const PendingQuad* next = quads.data();
    const PendingQuad* const end = next + quads.size();
    while (next != end && quadRoom > 0) {
        const int32_t key = next->mKey;
        const PendingQuad* runEnd = end;
        if (!bOneKey)
            runEnd = std::find_if(next, end, [key](const PendingQuad& quad) { return quad.mKey != key; });
        // A run that does not fit is cut short; the glyphs cut off keep whatever their array
        // entries held before.
        const size_t count = std::min(size_t(runEnd - next), quadRoom);
        for (size_t i = 0; i < count; ++i, vertex += 4)
            next[i].mQuad.WriteCorners(vertex);
        if (glyphTextures) {
            for (size_t i = 0; i < count; ++i)
                glyphTextures[next[i].mGlyph] = key;
        }
        GlyphRun run;
        run.mpTexture = mKeys[size_t(key - 1)].mpTexture;
        run.mbDistanceField = mKeys[size_t(key - 1)].mKind == GlyphQuadKind::DistanceField;
        run.mKey = key;
        run.mIndexStart = indexStart;
        run.mIndexCount = int32_t(6 * count);
        runs.push_back(run);
        indexStart += run.mIndexCount;
        quadRoom -= count;
        room -= int32_t(4 * count);
        next += count;
    }
    out = vertex;
}

// Relies on every quad having the first key, and on count being the one given to WriteDirectly.
// With 2 shadow and 5 main quads, the shadow run has 12 indices from 0 and the main run 30 from
// 12.
void GlyphBuilder::FinishDirect(const GlyphQuadCount& count, std::vector<GlyphRun>& mainRuns,
                                std::vector<GlyphRun>& shadowRuns) const {
    if (mKeys.empty())
        return;
    // The one key, as WritePass makes its runs.
    GlyphRun run;
    run.mpTexture = mKeys[0].mpTexture;
    run.mbDistanceField = mKeys[0].mKind == GlyphQuadKind::DistanceField;
    run.mKey = 1;
    if (count.mShadow > 0) {
        run.mIndexCount = kQuadIndices * count.mShadow;
        // Stored as a copy, so the same run can be changed for the main pass.
        shadowRuns.push_back(run);
    }
    if (count.mMain > 0) {
        run.mIndexStart = kQuadIndices * count.mShadow;
        run.mIndexCount = kQuadIndices * count.mMain;
        mainRuns.push_back(run);
    }
}

void GlyphBuilder::CollectResources(std::vector<HandleBase>& resources) const {
    for (const HandleBase& resource : mResources) {
        // Looks through the caller's growing list, so several builders can add to one list without
        // repeating a font they share.
        const auto same = [&](const HandleBase& held) { return held.Equals(resource); };
        if (std::none_of(resources.begin(), resources.end(), same))
            resources.push_back(resource);
    }
}
