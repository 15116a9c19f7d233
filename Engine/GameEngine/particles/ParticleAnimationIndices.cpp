/*
 * Turns sets of animation names into index lists, and reads such an index back against a sprite or
 * property resource. Both builders run one template and differ only in the animation count and the
 * name lookup they pass in. The readers check the index again, because a list can hold 0 for a
 * resource with no animations at all.
 */
#include "GameEngine/particles/ParticleAnimationIndices.h"

#include "GameEngine/particles/ParticleProperties.h"
#include "GameEngine/render/resources/ParticleSprite.h"

#include <algorithm>

namespace {

// `find` answers the index of a name, -1 when missing.
template <class Find>
void BuildIndices(const Set<Symbol>& names, int32_t animationCount, Find find, DCArray<int32_t>& out) {
    out.Truncate(0);
    if (names.empty()) {
        for (int32_t i = 0; i < animationCount; ++i)
            out.PushBack(i);
    } else {
        for (const Symbol& name : names)
            if (const int32_t index = find(name); index >= 0)
                out.PushBack(index);
    }
    // Reached when no name matched or the resource has no animations; the entry 0 gives whoever
    // draws from the list something to draw.
    if (out.GetSize() == 0)
        out.PushBack(0);
}

} // namespace

void BuildPropertyAnimationIndices(const Set<Symbol>& names, const ParticleProperties& properties,
                                   DCArray<int32_t>& out) {
    BuildIndices(names, properties.mAnimations.GetSize(), [&](Symbol name) { return properties.FindAnimation(name); },
                 out);
}

void BuildSpriteAnimationIndices(const Set<Symbol>& names, const ParticleSprite& sprite, DCArray<int32_t>& out) {
    BuildIndices(names, sprite.mAnimations.GetSize(), [&](Symbol name) { return sprite.FindAnimation(name); }, out);
}

ParticleSpriteFrames GetParticleSpriteFrames(const ParticleSprite* sprite, int32_t index) {
    // For example, -5 gives frame 5 with a count of 1. INT32_MIN is singled out because its
    // negation does not fit in an int32_t.
    if (index < 0)
        // The most negative index has no fixed frame to name.
        return {index == INT32_MIN ? 0 : -index, 1};
    if (!sprite || index >= sprite->mAnimations.GetSize())
        return {};
    const ParticleSprite::Animation& animation = sprite->mAnimations[index];
    if (animation.mFrameCount <= 0)
        return {};
    return {animation.mStartFrame, animation.mFrameCount};
}

const ParticlePropertySamples* FindParticlePropertySamples(const ParticleProperties* properties, int32_t index) {
    if (!properties || index < 0 || index >= properties->mAnimations.GetSize())
        return nullptr;
    return properties->mAnimations[index].mpSamples;
}

float GetParticlePropertyRow(int32_t index, int32_t animationCount) {
    // The half puts the value at the middle of its row: index 1 of 4 gives 1.5 / 4 = 0.375. The
    // index itself is not clamped.
    return (float(index) + 0.5f) / float(std::max(animationCount, 1));
}
