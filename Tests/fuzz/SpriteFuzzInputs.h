#pragma once

// What the sprite fuzzer does with one input, shared with the test that
// replays its saved inputs: the bytes are a "sprite" file, read into a
// sheet. A read either fails, or gives a sheet that writes and reads back
// to the same bytes; when the sheet has an animation to draw, every cell it
// shows lies within that animation and has a texture rectangle of some size
// inside the texture.

#include "../metastream/MetaStreamTestSupport.h"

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

// Sheets as the engine stores them: the default one, a 4 x 4 walk sheet and
// a sheet of no columns.
inline std::vector<Bytes> MakeSeeds() {
    std::vector<Bytes> seeds;
    ParticleSprite empty;
    seeds.push_back(MetaStreamTest::WriteObject(empty));
    ParticleSprite walk;
    walk.mName = "walk.sprite";
    walk.mhTexture[0] = Handle<K3Texture>(Symbol("walk.d3dtx"));
    walk.mTextureX = 4;
    walk.mTextureY = 4;
    walk.mBlendMode = BlendMode(eBlendMode_Add);
    ParticleSprite::Animation run;
    run.mName = Symbol("run");
    run.mStartFrame = 8;
    run.mFrameCount = 4;
    walk.mAnimations.PushBack(run);
    seeds.push_back(MetaStreamTest::WriteObject(walk));
    walk.mTextureX = 0;
    seeds.push_back(MetaStreamTest::WriteObject(walk));
    return seeds;
}

} // namespace SpriteFuzz
