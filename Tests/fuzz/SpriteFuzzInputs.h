#pragma once

// What the sprite fuzzer does with one input, shared with the test that
// replays its saved inputs: the bytes are a "sprite" file, read into a
// sheet. A read either fails, or gives a sheet that writes and reads back
// to the same bytes; when the sheet has an animation to draw, every cell it
// shows lies within that animation and has a texture rectangle of some size
// inside the texture.

#include "../metastream/MetaStreamTestSupport.h"
#include "../support/StoredSymbol.h"

#include "GameEngine/render/resources/ParticleSprite.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace SpriteFuzz {

using MetaStreamTest::Bytes;

inline bool CellsStayInTheAnimation(const ParticleSprite& sheet) {
    const ParticleSprite::Animation* const animation = sheet.FindDrawableAnimation(Symbol());
    if (!animation)
        return true;
    const float frames[] = {0.0f, 1.5f, float(animation->mFrameCount) - 1.0f, float(animation->mFrameCount), 1e12f};
    for (const float at : frames) {
        for (const bool loop : {false, true}) {
            const int32_t cell = ParticleSprite::GetCellAt(*animation, at, loop);
            const int64_t end = int64_t(animation->mStartFrame) + animation->mFrameCount;
            if (cell < animation->mStartFrame || cell >= end)
                return false;
            const TRect<float> rect = sheet.GetCellRect(cell);
            // The last column or row may end a rounding past 1.
            constexpr float kEdge = 1.0f + 1e-6f;
            if (!(rect.left >= 0.0f && rect.right > rect.left && rect.right <= kEdge && rect.top >= 0.0f &&
                  rect.bottom > rect.top && rect.bottom <= kEdge))
                return false;
        }
    }
    return true;
}

// False when a read breaks the rules above.
inline bool ReadSpriteInput(const uint8_t* data, size_t size) {
    ParticleSprite sheet;
    if (MetaStreamTest::ReadObject(Bytes(data, data + size), sheet) != eMetaOp_Succeed)
        return true;
    if (!CellsStayInTheAnimation(sheet))
        return false;
    const Bytes written = MetaStreamTest::WriteObject(sheet);
    ParticleSprite again;
    if (written.empty() || MetaStreamTest::ReadObject(written, again) != eMetaOp_Succeed)
        return false;
    return MetaStreamTest::WriteObject(again) == written;
}

// A "sprite" file written from the stored layout, without the engine: the
// name and the texture handle (a fixed array of one, its Symbol) in blocks,
// the grid and the cell size unblocked, the blend mode's value in a block
// (its base is never stored), then the animations in a block, each a
// Symbol, a start cell and a frame count.
struct StoredAnimation {
    const char* mpName = "";
    int32_t mStart = 0;
    int32_t mFrames = 0;
};

struct StoredSheet {
    const char* mpName = "seed.sprite";
    const char* mpTexture = nullptr;
    int32_t mAcross = 1;
    int32_t mDown = 1;
    int32_t mBlendMode = 1;             // alpha
    std::vector<StoredAnimation> mAnimations;
};

inline Bytes WriteStoredSheet(const StoredSheet& sheet) {
    using MetaStreamTest::ByteWriter;
    ByteWriter animations;
    animations.U32(uint32_t(sheet.mAnimations.size()));
    for (const StoredAnimation& a : sheet.mAnimations)
        animations.U64(StoredSymbol(a.mpName)).I32(a.mStart).I32(a.mFrames);
    ByteWriter body;
    body.Block(ByteWriter().Str(sheet.mpName).bytes);
    body.Block(ByteWriter().U64(sheet.mpTexture ? StoredSymbol(sheet.mpTexture) : 0).bytes);
    body.I32(sheet.mAcross).I32(sheet.mDown).F32(0.25f).F32(0.5f);
    body.Block(ByteWriter().I32(sheet.mBlendMode).bytes);
    body.Block(animations.bytes);
    return MetaStreamTest::MakeVersion5(body.bytes);
}

// Sheets as the stored layout has them: one cell and no animation, a 4 x 4
// walk sheet added over the scene, and a sheet of no columns.
inline std::vector<StoredSheet> StoredSheets() {
    StoredSheet single;
    single.mpName = "single.sprite";
    StoredSheet walk;
    walk.mpName = "walk.sprite";
    walk.mpTexture = "walk.d3dtx";
    walk.mAcross = walk.mDown = 4;
    walk.mBlendMode = 5;                // add
    walk.mAnimations = {{"run", 8, 4}, {"idle", 0, 1}};
    StoredSheet flat = walk;
    flat.mpName = "flat.sprite";
    flat.mAcross = 0;
    return {single, walk, flat};
}

inline std::vector<Bytes> MakeSeeds() {
    return MetaStreamTest::WriteEach(StoredSheets(), WriteStoredSheet);
}

} // namespace SpriteFuzz
