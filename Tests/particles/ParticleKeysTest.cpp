// The particle keys: each module's list holds its keys once, in order, each
// constant the Symbol of its text; the emitter and the VFX group share one
// lighting switch.

#include "GameEngine/particles/ParticleKeys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using ParticleKeys::Group;

TEST(ParticleKeys, EachListHoldsItsKeysOnceAsTheSymbolsOfTheirTexts) {
    const struct {
        Group group;
        size_t count;
        const char* first;
        const char* last;
        const char* prefix;  // every key but the listed exceptions starts with it
    } lists[] = {
        {Group::eEmitter, 93, "Emitter - Enabled", "Emitter - Force Linear Depth Write", "Emitter - "},
        {Group::eAffector, 11, "Affector - Groups", "KillVolume - Kill Inside", ""},
        {Group::eVfxGroup, 36, "VFX Properties", "Emitters - Force Linear Depth Write", ""},
        {Group::eChannels, 10, "Particle - Position", "Particle - Rotation 3D", "Particle - "},
    };
    for (const auto& list : lists) {
        const auto names = ParticleKeys::GetNames(list.group);
        ASSERT_EQ(names.size(), list.count) << list.first;
        EXPECT_STREQ(names.front().mpText, list.first);
        EXPECT_STREQ(names.back().mpText, list.last);
        std::set<Symbol> seen;
        for (const auto& name : names) {
            EXPECT_EQ(*name.mpKey, Symbol(name.mpText)) << name.mpText;
            EXPECT_TRUE(seen.insert(*name.mpKey).second) << name.mpText << " twice";
            EXPECT_EQ(std::string(name.mpText).rfind(list.prefix, 0), 0u) << name.mpText;
        }
    }
}

TEST(ParticleKeys, TheGroupsLightingSwitchIsTheEmittersKey) {
    const auto group = ParticleKeys::GetNames(Group::eVfxGroup);
    ASSERT_EQ(group.size(), 36u);
    EXPECT_EQ(group[33].mpKey, &ParticleKeys::kEmitterLightingEnable);
    EXPECT_STREQ(group[32].mpText, "Emitters - Lighting Group");
    EXPECT_STREQ(group[34].mpText, "Emitters - Pre Roll");
}

} // namespace
