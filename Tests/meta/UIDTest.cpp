/*
 * Checks the generator that hands out identifiers, the owner that keeps one, and the descriptions
 * through which both are serialised. The generator's whole state is one counter holding the next
 * identifier: an advancing request returns it and moves it on, a peek returns it without
 * advancing. An owner stores what it draws, and an identifier counts as valid when it is positive
 * and below the counter. The tests also set the counter directly to reach its limits without
 * issuing every number before them.
 */
#include "GameEngine/meta/UID.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(UIDGenerator, HandsOutIncreasingIdentifiersAndWraps) {
    // The limit itself is never issued. Starting one below it, the requests give kWrapLimit - 1,
    // then 1, then 2; starting at it, they begin at 1 straight away.
    const struct Case {
        const char* name;
        int32_t start;
        std::vector<int32_t> issued;   // three advancing requests
    } cases[] = {
        {"new generator", 1, {1, 2, 3}},
        {"at the wrap limit", UID::kWrapLimit, {1, 2, 3}},
        {"one below the limit", UID::kWrapLimit - 1, {UID::kWrapLimit - 1, 1, 2}},
        // Only damaged data holds these; an owner must never get 0 or -1.
        {"stored counter of zero", 0, {1, 2, 3}},
        {"negative stored counter", -1, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UID::Generator generator;
        // Overwrites the counter as loaded data would, bypassing NextID, so the correction has to
        // happen on the next request.
        generator.miNextUniqueID = c.start;
        std::vector<int32_t> issued;
        for (int i = 0; i < 3; ++i)
            issued.push_back(generator.NextID(true));
        EXPECT_EQ(issued, c.issued);
    }
}

TEST(UIDGenerator, PeekingDoesNotAdvance) {
    UID::Generator generator;
    EXPECT_EQ(generator.NextID(false), 1);
    EXPECT_EQ(generator.NextID(false), 1);
    EXPECT_EQ(generator.NextID(true), 1);
    EXPECT_EQ(generator.NextID(false), 2);
    // A peek at the limit already wraps the counter.
    generator.miNextUniqueID = UID::kWrapLimit;
    EXPECT_EQ(generator.NextID(false), 1);
    EXPECT_EQ(generator.miNextUniqueID, 1);
    // Moves the counter to 2, so that the 1 expected after Reset cannot be left over from the
    // wrap.
    generator.NextID(true);
    generator.Reset();
    EXPECT_EQ(generator.NextID(true), 1);
}

TEST(UIDGenerator, ValidIdentifiersAreThoseAlreadyIssued) {
    // After three advancing requests the counter is 4, so 3 is valid and 4 is not yet. Zero and
    // negative values are invalid however many were issued.
    const struct Case {
        int32_t issuedBefore;
        int32_t id;
        bool valid;
    } cases[] = {
        {0, 1, false},  {1, 0, false},  {1, 1, true},  {1, 2, false}, {3, 3, true},
        {3, 4, false},  {3, -1, false}, {3, UID::InvalidID, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.issuedBefore) + " issued, id " + std::to_string(c.id));
        UID::Generator generator;
        for (int i = 0; i < c.issuedBefore; ++i)
            generator.NextID(true);
        EXPECT_EQ(generator.IsValidID(c.id), c.valid);
    }
}

TEST(UIDOwner, TakesTheGeneratorsNextIdentifier) {
    UID::Owner none;
    // A new owner holds -1 until it draws from a generator, a value outside the issued range,
    // which starts at 1.
    EXPECT_EQ(none.miUniqueID, UID::InvalidID);
    EXPECT_EQ(UID::InvalidID, -1);

    UID::Generator generator;
    UID::Owner first, second;
    first.CreateWithGenerator(generator);
    second.CreateWithGenerator(generator);
    EXPECT_EQ(first.miUniqueID, 1);
    EXPECT_EQ(second.miUniqueID, 2);
    EXPECT_TRUE(generator.IsValidID(second.miUniqueID));
    // Two draws from a new generator leave 3 as the next identifier, so each owner advanced the
    // shared counter exactly once.
    EXPECT_EQ(generator.miNextUniqueID, 3);
}

TEST(UIDMeta, DescriptionsSerialiseTheCounterUnderItsName) {
    const struct Case {
        MetaClassDescription* description;
        // Asked of a temporary object, yet compared by address with the description of the type:
        // it belongs to the type and outlives the object.
        MetaClassDescription* fromObject;
        const char* typeName;
        const char* member;
    } cases[] = {
        {GetMetaClassDescription<UID::Generator>(), UID::Generator().GetMetaClassDescription(),
         "class UID::Generator", "miNextUniqueID"},
        {GetMetaClassDescription<UID::Owner>(), UID::Owner().GetMetaClassDescription(), "class UID::Owner",
         "miUniqueID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeName);
        EXPECT_EQ(c.description, c.fromObject);
        EXPECT_STREQ(c.description->mpTypeInfoName, c.typeName);
        // Asserted, not just expected, because the following lines dereference this pointer.
        ASSERT_NE(c.description->mpFirstMember, nullptr);
        EXPECT_STREQ(c.description->mpFirstMember->mpName, c.member);
        EXPECT_EQ(c.description->mpFirstMember->mpMemberDesc, GetMetaClassDescription<int32_t>());
        // No second member may follow, so the counter is the only thing described for either
        // class.
        EXPECT_EQ(c.description->mpFirstMember->mpNextMember, nullptr);
    }
    // The counter's offset is past the virtual table.
    UID::Owner owner;
    owner.miUniqueID = 77;
    MetaMemberDescription* member = GetMetaClassDescription<UID::Owner>()->mpFirstMember;
    // Reads the field as a serialiser would, from the object's address plus the described offset.
    // With a wrong offset the 77 would not be found.
    EXPECT_EQ(*reinterpret_cast<int32_t*>(reinterpret_cast<char*>(&owner) + member->mOffset), 77);
}

} // namespace
