/*
 * Checks how animation names become index lists, and how a particle's index is then turned into
 * sprite frames, a sample table and a texture row. The three tests share no state and each runs a
 * table of cases through the functions under test. Many of the rows cover input that the resource
 * cannot satisfy, such as null resources, empty lists and indices out of range, and these expect a
 * defined fallback value.
 */
#include "GameEngine/particles/ParticleAnimationIndices.h"

#include "GameEngine/particles/ParticleProperties.h"
#include "GameEngine/particles/ParticlePropertySamples.h"
#include "GameEngine/render/resources/ParticleSprite.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// The set is walked in Symbol order and not in the order written here, so an expected list with
// several matches has to go through InSymbolOrder.
Set<Symbol> Names(std::initializer_list<const char*> texts) {
    Set<Symbol> names;
    for (const char* text : texts)
        names.insert(Symbol(text));
    return names;
}

// Copies into a standard vector, which gtest can compare by value and print element by element
// when a check fails.
std::vector<int32_t> ToVector(const DCArray<int32_t>& array) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < array.GetSize(); ++i)
        out.push_back(array[i]);
    return out;
}

// The two names in ascending Symbol order, as a set walks them.
std::vector<int32_t> InSymbolOrder(const char* first, int32_t firstIndex, const char* second, int32_t secondIndex) {
    // Symbol order need not be alphabetical, so the expectation is worked out at run time. With a
    // at 2 and b at 0 the list is {2, 0} if a sorts first, otherwise {0, 2}.
    return Symbol(first) < Symbol(second) ? std::vector<int32_t>{firstIndex, secondIndex}
                                          : std::vector<int32_t>{secondIndex, firstIndex};
}

// Each row: the names of the emitter's key, the resource's animation names
// in order, and the list both builders give.
TEST(ParticleAnimationIndices, ListsFollowTheNamedAnimationsInSymbolOrder) {
    // No names means every animation, but names that match nothing give the single index 0, not an
    // empty list. In the skipped name row, a is found at index 2 of b, c, a and x adds nothing.
    const struct {
        const char* mpWhat;
        Set<Symbol> mNames;
        std::vector<const char*> mAnimations;
        std::vector<int32_t> mExpected;
    } cases[] = {
        {"a and b against b, c, a", Names({"a", "b"}), {"b", "c", "a"}, InSymbolOrder("a", 2, "b", 0)},
        {"no names: every index", {}, {"b", "c", "a"}, {0, 1, 2}},
        {"no names, no animations", {}, {}, {0}},
        {"a name against no animations", Names({"a"}), {}, {0}},
        {"no name matches", Names({"x", "y"}), {"b", "c", "a"}, {0}},
        {"a missing name is skipped", Names({"a", "x"}), {"b", "c", "a"}, {2}},
        {"a repeated animation: the first", Names({"c"}), {"b", "c", "c"}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        ParticleProperties properties;
        ParticleSprite sprite;
        // Both resources get the same names in the same order, so one expected list can judge both
        // builders.
        for (const char* name : c.mAnimations) {
            ParticleProperties::Animation animation;
            animation.mName = Symbol(name);
            properties.mAnimations.PushBack(animation);
            sprite.mAnimations.PushBack({Symbol(name), 0, 4});
        }
        // Whatever the lists held before goes.
        DCArray<int32_t> propertyIndices;
        DCArray<int32_t> spriteIndices;
        // None of these values occurs in an expected list, so a builder that appended without
        // clearing would give something like {7, 8, 9, 0} and fail.
        for (int32_t stale : {7, 8, 9}) {
            propertyIndices.PushBack(stale);
            spriteIndices.PushBack(stale);
        }
        BuildPropertyAnimationIndices(c.mNames, properties, propertyIndices);
        BuildSpriteAnimationIndices(c.mNames, sprite, spriteIndices);
        EXPECT_EQ(c.mExpected, ToVector(propertyIndices));
        EXPECT_EQ(c.mExpected, ToVector(spriteIndices));
    }
}

// Each row: a particle's sprite animation index and the cells it plays of
// a sprite whose animations are (start 4, 3 frames) and (start 2, none).
TEST(ParticleAnimationIndices, SpriteIndicesTheSpriteLacksPlayOneFrame) {
    ParticleSprite sprite;
    sprite.mTextureX = 4;
    sprite.mTextureY = 4;
    sprite.mAnimations.PushBack({Symbol("burn"), 4, 3});
    sprite.mAnimations.PushBack({Symbol("blank"), 2, 0});
    ParticleSprite bare;
    // A negative index names a fixed frame by its negation, so -15 plays frame 15 even though it
    // is no animation. INT_MIN has no positive counterpart in 32 bits and falls back to frame 0.
    // The animation of no frames also drops its own start of 2 and plays one frame from 0.
    const struct {
        const char* mpWhat;
        const ParticleSprite* mpSprite;
        int32_t mIndex;
        int32_t mStart, mCount;
    } cases[] = {
        {"an animation", &sprite, 0, 4, 3},
        {"an animation of no frames", &sprite, 1, 0, 1},
        {"past the animations", &sprite, 2, 0, 1},
        {"a fixed frame", &sprite, -15, 15, 1},
        {"the most negative index", &sprite, INT_MIN, 0, 1},
        {"a sprite without animations", &bare, 0, 0, 1},
        {"a fixed frame without animations", &bare, -3, 3, 1},
        {"no sprite", nullptr, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        const ParticleSpriteFrames frames = GetParticleSpriteFrames(c.mpSprite, c.mIndex);
        EXPECT_EQ(c.mStart, frames.mStartFrame);
        EXPECT_EQ(c.mCount, frames.mFrameCount);
    }
}

// Each row: a property index, which sample table it reads and the texture
// row it is stored as.
TEST(ParticleAnimationIndices, PropertyIndicesTheResourceLacksAreNotSampled) {
    ParticleProperties properties;
    auto* const samples = new ParticlePropertySamples;
    for (int32_t i = 0; i < 4; ++i)
        properties.mAnimations.PushBack(ParticleProperties::Animation());
    // Only this animation has a table, so index 1 tests a valid animation without samples, apart
    // from the indices that are out of range.
    properties.mAnimations[2].mpSamples = samples;
    ParticleProperties bare;
    // The row is the middle of the index's strip, (index + 0.5) / count: index 2 of 4 gives 0.625.
    // It is not clamped, so index 4 gives 1.125 and -1 gives -0.125. A count of zero is treated as
    // one, which gives 0.5 for index 0.
    const struct {
        const char* mpWhat;
        const ParticleProperties* mpProperties;
        int32_t mIndex;
        const ParticlePropertySamples* mpSamples;
        float mRow;
    } cases[] = {
        {"with samples", &properties, 2, samples, 2.5f / 4.0f},
        {"without samples", &properties, 1, nullptr, 1.5f / 4.0f},
        {"past the animations", &properties, 4, nullptr, 4.5f / 4.0f},
        {"negative", &properties, -1, nullptr, -0.5f / 4.0f},
        {"no animations", &bare, 0, nullptr, 0.5f},
        {"no properties", nullptr, 0, nullptr, 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        EXPECT_EQ(c.mpSamples, FindParticlePropertySamples(c.mpProperties, c.mIndex));
        const int32_t count = c.mpProperties ? c.mpProperties->mAnimations.GetSize() : 0;
        EXPECT_FLOAT_EQ(c.mRow, GetParticlePropertyRow(c.mIndex, count));
    }
    // The test has no delete of its own for the table it made with new. Clearing comes last
    // because the cases above still read the animations and compare against that pointer.
    properties.ClearAnimations();
}

} // namespace
