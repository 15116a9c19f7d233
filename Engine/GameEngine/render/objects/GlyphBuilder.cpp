#include "GameEngine/render/objects/GlyphBuilder.h"

#include <algorithm>

GlyphBuilder::GlyphBuilder(int32_t* mainTextures, int32_t* shadowTextures, int32_t capacity)
    : mpMainTextures(mainTextures), mpShadowTextures(shadowTextures), mCapacity(std::max(capacity, 0)) {}

void GlyphBuilder::AddResource(const HandleBase& resource) {
    const auto same = [&](const HandleBase& held) { return held.Equals(resource); };
    if (std::none_of(mResources.begin(), mResources.end(), same))
        mResources.push_back(resource);
}

int32_t GlyphBuilder::FindKey(K3Texture* texture, bool bDistanceField) {
    // Glyphs of one text use one or two pages: a scan beats a map.
    const auto matches = [&](const TextureKey& key) { return key.Matches(texture, bDistanceField); };
    const size_t found = size_t(std::find_if(mKeys.begin(), mKeys.end(), matches) - mKeys.begin());
    if (found == mKeys.size())
        mKeys.push_back({texture, bDistanceField});
    mLastKey = int32_t(found + 1);
    return mLastKey;
}

int32_t GlyphBuilder::Write(GlyphVertex* vertices, int32_t capacity, std::vector<GlyphRun>& mainRuns,
                            std::vector<GlyphRun>& shadowRuns) {
    GlyphVertex* out = vertices;
    int32_t room = std::max(capacity, 0);
    int32_t indexStart = 0;
    WritePass(mShadowQuads, mpShadowTextures, out, room, indexStart, shadowRuns);
    WritePass(mMainQuads, mpMainTextures, out, room, indexStart, mainRuns);
    return int32_t(out - vertices);
}

void GlyphBuilder::WritePass(std::vector<PendingQuad>& quads, int32_t* glyphTextures, GlyphVertex*& out,
                             int32_t& room, int32_t& indexStart, std::vector<GlyphRun>& runs) const {
    // Runs in the order their textures were first used; the quads keep
    // glyph order within a run. Text of one page is in order already, and
    // needs no look.
    const auto byKey = [](const PendingQuad& a, const PendingQuad& b) { return a.mKey < b.mKey; };
    if (mKeys.size() > 1 && !std::is_sorted(quads.begin(), quads.end(), byKey))
        std::stable_sort(quads.begin(), quads.end(), byKey);
    for (size_t first = 0; first < quads.size();) {
        const int32_t key = quads[first].mKey;
        GlyphRun run;
        run.mpTexture = mKeys[size_t(key - 1)].mpTexture;
        run.mbDistanceField = mKeys[size_t(key - 1)].mbDistanceField;
        run.mKey = key;
        run.mIndexStart = indexStart;
        size_t next = first;
        for (; next < quads.size() && quads[next].mKey == key && room >= 4; ++next) {
            const PendingQuad& quad = quads[next];
            quad.mQuad.WriteCorners(out);
            out += 4;
            room -= 4;
            run.mIndexCount += 6;
            if (glyphTextures)
                glyphTextures[quad.mGlyph] = key;
        }
        if (run.mIndexCount > 0) {
            runs.push_back(run);
            indexStart += run.mIndexCount;
        }
        if (room < 4)
            return;
        first = next;
    }
}

void GlyphBuilder::CollectResources(std::vector<HandleBase>& resources) const {
    for (const HandleBase& resource : mResources) {
        const auto same = [&](const HandleBase& held) { return held.Equals(resource); };
        if (std::none_of(resources.begin(), resources.end(), same))
            resources.push_back(resource);
    }
}
