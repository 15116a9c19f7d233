#pragma once

// Checks of type descriptions shared by the record tests.

#include "GameEngine/meta/MetaClassDescription.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace MetaExpect {

struct Member {
    const char* name;
    uint32_t flags;
    MetaClassDescription* type;
};

// The names of the description's members in chain order.
inline std::vector<std::string> MemberNames(const MetaClassDescription* description) {
    std::vector<std::string> names;
    for (const MetaMemberDescription* m = description->mpFirstMember; m; m = m->mpNextMember)
        names.emplace_back(m->mpName);
    return names;
}

// A described record: its stored type name, its extension (none when null)
// and its member names in chain order.
inline void ExpectRecord(const MetaClassDescription* description, const char* typeName, const char* extension,
                         const std::vector<std::string>& members) {
    SCOPED_TRACE(typeName);
    ASSERT_NE(description, nullptr);
    EXPECT_STREQ(description->mpTypeInfoName, typeName);
    if (extension)
        EXPECT_STREQ(description->mpExt, extension);
    else
        EXPECT_EQ(description->mpExt, nullptr);
    EXPECT_EQ(MemberNames(description), members);
}

// The description's members in chain order: names, flags and types, and no more.
inline void ExpectMembers(const MetaClassDescription* description, std::initializer_list<Member> expected) {
    const MetaMemberDescription* member = description->mpFirstMember;
    for (const Member& e : expected) {
        SCOPED_TRACE(e.name);
        ASSERT_NE(member, nullptr);
        EXPECT_STREQ(member->mpName, e.name);
        EXPECT_EQ(member->mFlags, e.flags);
        EXPECT_EQ(member->mpMemberDesc, e.type);
        member = member->mpNextMember;
    }
    EXPECT_EQ(member, nullptr);
}

} // namespace MetaExpect
