#pragma once

// Registered descriptions checked against rows written out by hand: name,
// extension, flags, members in stream order with their types and flags,
// and the ids of the installed operations.

#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace TypeDescriptionRows {

using Values = std::vector<std::pair<std::string, int32_t>>;

struct MemberRow {
    const char* name;
    const char* type;
    uint32_t flags;
};

struct TypeRow {
    const char* name;
    const char* extension;   // null: none
    uint32_t flags;
    std::vector<MemberRow> members;
    std::vector<int32_t> operations;   // sorted
};

// The registered description of a stored name; the intrinsic types as the
// tables name them.
inline MetaClassDescription* TypeNamed(const std::string& name) {
    if (name == "int32")
        return GetMetaClassDescription<int32_t>();
    if (name == "uint32")
        return GetMetaClassDescription<uint32_t>();
    if (name == "float")
        return GetMetaClassDescription<float>();
    if (name == "bool")
        return GetMetaClassDescription<bool>();
    return FindMetaClassDescriptionByStoredName(String(name.c_str()));
}

// The flags a description is registered with, less the registry's own.
inline uint32_t StoredFlags(const MetaClassDescription& description) {
    return description.mFlags & ~uint32_t(MetaFlag_Initialized | MetaFlag_ValueType | MetaFlag_RuntimeCreated);
}

inline std::vector<int32_t> Operations(const MetaClassDescription& description) {
    std::vector<int32_t> ids;
    for (const MetaOperationDescription* op = description.mMetaOperationsList; op; op = op->mpNext)
        ids.push_back(op->id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Named values in list order.
inline Values NamedValues(const MetaMemberDescription& member) {
    Values values;
    for (const MetaEnumDescription* value = member.GetEnumDescriptions(); value; value = value->mpNext)
        values.emplace_back(value->mpEnumName, value->mEnumIntValue);
    return values;
}

// Members beyond the listed ones must be kept out of the stream.
inline void ExpectRow(const TypeRow& row) {
    SCOPED_TRACE(row.name);
    const MetaClassDescription* const description = TypeNamed(row.name);
    ASSERT_NE(description, nullptr);
    if (row.extension)
        EXPECT_STREQ(description->mpExt, row.extension);
    else
        EXPECT_EQ(description->mpExt, nullptr);
    EXPECT_EQ(StoredFlags(*description), row.flags);
    EXPECT_EQ(Operations(*description), row.operations);
    const MetaMemberDescription* member = description->mpFirstMember;
    for (const MemberRow& expected : row.members) {
        SCOPED_TRACE(expected.name);
        ASSERT_NE(member, nullptr);
        EXPECT_STREQ(member->mpName, expected.name);
        EXPECT_EQ(member->mFlags, expected.flags);
        const MetaClassDescription* const type = TypeNamed(expected.type);
        EXPECT_NE(type, nullptr) << expected.type;
        EXPECT_EQ(member->mpMemberDesc, type) << expected.type;
        member = member->mpNextMember;
    }
    for (; member; member = member->mpNextMember)
        EXPECT_NE(member->mFlags & MemberFlag_NotSerialized, 0u) << member->mpName;
}

// An enumeration wrapper: flags 0x8008, "mVal" (int32, 0x40) with the values
// (compared by number), then "Baseclass_EnumBase" at the same place, and
// the operations 6, 9, 10 and 23.
inline void ExpectEnumWrapper(const char* name, Values byNumber) {
    SCOPED_TRACE(name);
    const MetaClassDescription* const description = TypeNamed(name);
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(StoredFlags(*description), 0x8008u);
    EXPECT_EQ(Operations(*description), (std::vector<int32_t>{6, 9, 10, 23}));
    const MetaMemberDescription* const value = description->mpFirstMember;
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value->mpName, "mVal");
    EXPECT_EQ(value->mpMemberDesc, GetMetaClassDescription<int32_t>());
    EXPECT_EQ(value->mFlags, 0x40u);
    Values values = NamedValues(*value);
    std::sort(values.begin(), values.end(), [](auto& a, auto& b) { return a.second < b.second; });
    EXPECT_EQ(values, byNumber);
    const MetaMemberDescription* const base = value->mpNextMember;
    ASSERT_NE(base, nullptr);
    EXPECT_STREQ(base->mpName, "Baseclass_EnumBase");
    EXPECT_EQ(base->mpMemberDesc, TypeNamed("EnumBase"));
    EXPECT_EQ(base->mFlags, 0x10u);
    EXPECT_EQ(base->mOffset, value->mOffset);
    EXPECT_EQ(base->mpNextMember, nullptr);
}

} // namespace TypeDescriptionRows
