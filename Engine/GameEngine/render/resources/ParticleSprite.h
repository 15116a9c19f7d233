#pragma once

// The sprite-sheet resource ("sprite"): one texture cut into a grid of equal
// cells, cells numbered row by row from 0, and named animations that each
// play a run of consecutive cells. Particle emitters and overlay sprites
// draw with it; each turns a cell into texture coordinates through
// GetCellRect. Stored member-wise; a sheet is a plain value, copied whole
// (the texture handle gains a reference).
//
// Stored data can hold sheets that cannot be drawn (no animations, an
// animation of no frames, a grid of no cells): the reader keeps them, and
// users ask FindDrawableAnimation, which refuses them, before they draw.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/SArray.h"
#include "GameEngine/core/Range.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/render/core/BlendMode.h"
#include "GameEngine/render/resources/K3Texture.h"

#include <cstdint>

class ParticleSprite {
public:
    static constexpr const char* kExtension = "sprite";
    // Cells across or down a drawable sheet: a cell is at least one texel of
    // the largest texture, so its rectangle keeps a width in float.
    static constexpr int32_t kMaxGridCells = 16384;

    struct Animation {
        Symbol mName;
        int32_t mStartFrame = 0;   // first cell
        int32_t mFrameCount = 0;   // cells played
    };

    // Index of the first animation of that name; -1 when there is none.
    int32_t FindAnimation(Symbol name) const;
    // The animation a user of the sheet plays for `name`: the named one, else
    // the first. Null when the sheet cannot be drawn with it: no animations,
    // a grid without cells or of more than kMaxGridCells a side, or an
    // animation of no frames or of cells outside the grid.
    const Animation* FindDrawableAnimation(Symbol name) const;
    // Texture rectangle of a cell, as fractions of the texture; cells run
    // mTextureX to a row. Only for a sheet FindDrawableAnimation accepts.
    TRect<float> GetCellRect(int32_t cell) const;

    // The cell an animation shows `frames` frames after its start (speed x
    // time, truncated; negative or not a number counts as 0): looping wraps
    // around the animation, otherwise the last frame holds. The animation
    // must have frames.
    static int32_t GetCellAt(const Animation& animation, float frames, bool loop);

    // Meta operation 22: the name given to a new sheet.
    static int32_t SetObjectName(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                 void* name);

    String mName;
    SArray<Handle<K3Texture>, 1> mhTexture;
    int32_t mTextureX = 1;   // cells across
    int32_t mTextureY = 1;   // cells down
    Vector2 mSpriteSize = Vector2(1.0f, 1.0f);
    BlendMode mBlendMode = BlendMode(eBlendMode_Alpha);
    DCArray<Animation> mAnimations;
};

ENGINE_CLASS_TYPE_NAME(ParticleSprite);
ENGINE_TYPE_NAME(ParticleSprite::Animation, "struct ParticleSprite::Animation");

// Extension "sprite". Members in order: mName (flag 0x20), mhTexture,
// mTextureX, mTextureY, mSpriteSize, mBlendMode, mAnimations.
template <>
struct MetaClassBuilder<ParticleSprite> {
    static void Build(MetaClassDescription& description);
};

// Members in order: mName, mStartFrame, mFrameCount.
template <>
struct MetaClassBuilder<ParticleSprite::Animation> {
    static void Build(MetaClassDescription& description);
};

extern template class DCArray<ParticleSprite::Animation>;
extern template struct DCArrayMeta<ParticleSprite::Animation>;
