// The localisation registry: tags and their bit indices, and the
// LocalizeInfo words built and remapped through it.

#include "GameEngine/containers/LocalizationRegistry.h"

#include "../meta/LocalizeMask.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LocalizationRegistry, AddTakesTheLowestFreeIndexUntilAllAreUsed) {
    LocalizationRegistry registry;
    for (int i = 0; i < LocalizationRegistry::kTagCount; ++i)
        ASSERT_EQ(registry.Add(Symbol(("tag" + std::to_string(i)).c_str())), i);
    EXPECT_EQ(registry.Add(Symbol("one_too_many")), -1);
    EXPECT_FALSE(registry.Contains(Symbol("one_too_many")));

    registry.Remove(5);
    registry.Remove(2);
    EXPECT_TRUE(registry.TagAt(5).IsEmpty());
    EXPECT_EQ(registry.IndexOf(Symbol("tag5")), -1);
    EXPECT_EQ(registry.Add(Symbol("new_a")), 2);
    EXPECT_EQ(registry.Add(Symbol("new_b")), 5);
    // A tag already registered keeps its index; the empty tag is refused.
    EXPECT_EQ(registry.Add(Symbol("new_a")), 2);
    EXPECT_EQ(registry.Add(Symbol()), -1);
    EXPECT_EQ(registry.TagAt(5), Symbol("new_b"));
    registry.Remove(99);                 // no such index: nothing
    registry.Clear();
    EXPECT_EQ(registry.IndexOf(Symbol("tag0")), -1);
    EXPECT_EQ(registry.Add(Symbol("again")), 0);
}

TEST(LocalizationRegistry, AddNameSetsLanguageOrTagAndRefusesUnknownNames) {
    LocalizationRegistry registry;
    registry.Add(Symbol("patch_a"));    // index 0
    LocalizeInfo info;
    EXPECT_TRUE(registry.AddName(info, Symbol("French"), false));
    EXPECT_TRUE(registry.AddName(info, Symbol("patch_a"), false));
    EXPECT_FALSE(registry.AddName(info, Symbol("patch_b"), false));
    EXPECT_EQ(info.GetFlags(), LocalizeMask(3, {0}));
    EXPECT_FALSE(registry.Contains(Symbol("patch_b")));

    const Symbol names[] = {Symbol("patch_b"), Symbol("nowhere"), Symbol("german")};
    EXPECT_FALSE(registry.AddNames(info, names, false));    // every name is still tried
    EXPECT_EQ(info.GetFlags(), LocalizeMask(2, {0}));
    EXPECT_TRUE(registry.AddNames(info, names, true));
    EXPECT_EQ(info.GetFlags(), LocalizeMask(2, {0, 1, 2}));
}

TEST(LocalizationRegistry, RemapMovesTagsToTheTargetIndicesAndKeepsTheLanguage) {
    LocalizationRegistry from;
    from.Add(Symbol("a"));    // 0
    from.Add(Symbol("b"));    // 1
    from.Add(Symbol("c"));    // 2
    LocalizationRegistry to;
    to.Add(Symbol("x"));      // 0
    to.Add(Symbol("c"));      // 1

    LocalizeInfo info;
    info.SetFlags(LocalizeMask(4, {0, 2}));
    LocalizeInfo strict = info;
    EXPECT_FALSE(to.Remap(strict, from, false));              // "a" is absent from the target
    EXPECT_EQ(strict.GetFlags(), LocalizeMask(4, {1}));
    EXPECT_TRUE(to.Remap(info, from, true));                  // "a" gets index 2 there
    EXPECT_EQ(info.GetFlags(), LocalizeMask(4, {1, 2}));
    EXPECT_EQ(to.IndexOf(Symbol("a")), 2);

    // A bit whose index the source never gave is dropped.
    LocalizeInfo stray;
    stray.SetFlags(LocalizeMask(1, {9}));
    EXPECT_FALSE(to.Remap(stray, from, true));
    EXPECT_EQ(stray.GetFlags(), LocalizeMask(1, {}));
}

} // namespace
