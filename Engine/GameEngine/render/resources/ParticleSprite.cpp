/*
 * Picks the animation and grid cell a sprite sheet shows, and describes the sheet and its
 * animations to the meta system. A caller gets an animation from FindDrawableAnimation, turns
 * elapsed frames into a cell with GetCellAt, and passes that cell to GetCellRect for texture
 * coordinates. The last two check nothing themselves: they divide by the frame count and the grid
 * sides, which the first step has shown to be at least 1.
 */
#include "GameEngine/render/resources/ParticleSprite.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaMathTypes.h"

#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>

template class DCArray<ParticleSprite::Animation>;
template struct DCArrayMeta<ParticleSprite::Animation>;

int32_t ParticleSprite::FindAnimation(Symbol name) const {
    for (int32_t i = 0; i < mAnimations.GetSize(); ++i)
        if (mAnimations[i].mName == name)
            return i;
    return -1;
}

const ParticleSprite::Animation* ParticleSprite::FindDrawableAnimation(Symbol name) const {
    const auto inGrid = [](int32_t cells) { return cells >= 1 && cells <= kMaxGridCells; };
    if (mAnimations.GetSize() == 0 || !inGrid(mTextureX) || !inGrid(mTextureY))
        return nullptr;
    const int32_t found = FindAnimation(name);
    // Index 0 exists here because an empty list has already been refused.
    const Animation& animation = mAnimations[found < 0 ? 0 : found];
    // Widened to 64 bits before adding, since two large stored values could overflow an int32_t. A
    // start of 4 with 3 frames ends at cell 6, which a 4 by 2 grid (cells 0 to 7) holds.
    const int64_t lastCell = int64_t(animation.mStartFrame) + animation.mFrameCount - 1;
    if (animation.mFrameCount < 1 || animation.mStartFrame < 0 || lastCell >= int64_t(mTextureX) * mTextureY)
        return nullptr;
    return &animation;
}

// With 4 cells across and 2 down, cell 6 is column 2 of row 1: left 0.5, top 0.5, right 0.75,
// bottom 1.
TRect<float> ParticleSprite::GetCellRect(int32_t cell) const {
    const float width = 1.0f / float(mTextureX);
    const float height = 1.0f / float(mTextureY);
    TRect<float> rect;
    rect.left = float(cell % mTextureX) * width;
    rect.top = float(cell / mTextureX) * height;
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;
    return rect;
}

int32_t ParticleSprite::GetCellAt(const Animation& animation, float frames, bool loop) {
    // Truncation of a float beyond the integers is undefined: clamp first.
    const float whole = std::trunc(frames);
    int64_t frame = 0;
    // Not-a-number fails this comparison just as negatives do, so both keep frame 0.
    if (whole >= 1.0f)
        frame = whole < 2147483648.0f ? int64_t(whole) : std::numeric_limits<int32_t>::max();
    const int64_t count = animation.mFrameCount;
    // For 3 frames starting at cell 4, frame 4 loops to 4 % 3 = 1, cell 5; without looping it
    // holds at 2, cell 6.
    const int64_t within = loop ? frame % count : (frame < count - 1 ? frame : count - 1);
    return int32_t(animation.mStartFrame + within);
}

int32_t ParticleSprite::SetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*, void* name) {
    if (!object || !name)
        return eMetaOp_Fail;
    static_cast<ParticleSprite*>(object)->mName = *static_cast<const String*>(name);
    return eMetaOp_Succeed;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<ParticleSprite>::Build(MetaClassDescription& description) {
    using S = ParticleSprite;
    // Static storage, so the entries outlive this call.
    static MetaOperationDescription operations[1]{};
    static MetaMemberDescription members[7];
    MetaClassDescription* const int32 = GetMetaClassDescription<int32_t>();
    const ContainerMeta::MemberLayout layout[] = {
        {"mName", uint32_t(offsetof(S, mName)), MemberFlag_Tagged, GetMetaClassDescription<String>()},
        {"mhTexture", uint32_t(offsetof(S, mhTexture)), 0, GetMetaClassDescription<SArray<Handle<K3Texture>, 1>>()},
        {"mTextureX", uint32_t(offsetof(S, mTextureX)), 0, int32},
        {"mTextureY", uint32_t(offsetof(S, mTextureY)), 0, int32},
        {"mSpriteSize", uint32_t(offsetof(S, mSpriteSize)), 0, GetMetaClassDescription<Vector2>()},
        {"mBlendMode", uint32_t(offsetof(S, mBlendMode)), 0, GetMetaClassDescription<BlendMode>()},
        {"mAnimations", uint32_t(offsetof(S, mAnimations)), 0,
         GetMetaClassDescription<DCArray<ParticleSprite::Animation>>()},
    };
    // AddMembers gets one count for both arrays, so adding a member to only one of them must not
    // compile.
    static_assert(std::size(layout) == std::size(members));
    description.mpExt = ParticleSprite::kExtension;
    ContainerMeta::Install(description, operations[0], eMetaOpSetObjectName, &ParticleSprite::SetObjectName);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop

void MetaClassBuilder<ParticleSprite::Animation>::Build(MetaClassDescription& description) {
    using A = ParticleSprite::Animation;
    static MetaMemberDescription members[3];
    MetaClassDescription* const int32 = GetMetaClassDescription<int32_t>();
    const ContainerMeta::MemberLayout layout[] = {
        {"mName", uint32_t(offsetof(A, mName)), 0, GetMetaClassDescription<Symbol>()},
        {"mStartFrame", uint32_t(offsetof(A, mStartFrame)), 0, int32},
        {"mFrameCount", uint32_t(offsetof(A, mFrameCount)), 0, int32},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
