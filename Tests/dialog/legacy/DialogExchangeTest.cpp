// An exchange's element array: its descriptions and the elements through
// both meta streams.

#include "../../metastream/MetaStreamFixture.h"

#include "GameEngine/dialog/legacy/DialogExchange.h"

#include <gtest/gtest.h>

namespace {

using namespace MetaStreamTest;
using ExchangeElem = DialogExchange::ExchangeElem;

// Walks the member list by hand from mpFirstMember through mpNextMember, so order counts as well
// as content: mID first, mType second, and the null after mType rules out a third member.
TEST(DialogExchangeDescription, ElementHasItsIdAndANamedValueType) {
    MetaClassDescription* const description = GetMetaClassDescription<ExchangeElem>();
    // The type name carries the "struct " prefix, but the hash is taken from the name without it.
    EXPECT_STREQ(description->mpTypeInfoName, "struct DialogExchange::ExchangeElem");
    EXPECT_EQ(description->mHash, Symbol("DialogExchange::ExchangeElem"));
    const MetaMemberDescription* const id = description->mpFirstMember;
    ASSERT_NE(id, nullptr);
    EXPECT_STREQ(id->mpName, "mID");
    EXPECT_EQ(id->mFlags, 0u);
    const MetaMemberDescription* const type = id->mpNextMember;
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->mpName, "mType");
    // Compared for equality rather than tested as a bit, so an additional flag on mType fails too.
    EXPECT_EQ(type->mFlags, uint32_t(MemberFlag_EnumIntType));
    EXPECT_EQ(type->mpNextMember, nullptr);

    EXPECT_STREQ(GetMetaClassDescription<DArray<ExchangeElem>>()->mpTypeInfoName,
                 "class DArray<struct DialogExchange::ExchangeElem>");
    const MetaMemberDescription* const elems = GetMetaClassDescription<DialogExchange>()->FindMember("mElems");
    ASSERT_NE(elems, nullptr);
    // Compares pointers: the member has to refer to the very description the array type returns,
    // not an equal copy.
    EXPECT_EQ(elems->mpMemberDesc, GetMetaClassDescription<DArray<ExchangeElem>>());
}

TEST(DialogExchangeDescription, NewElementIsTwoZeroWords) {
    MetaClassDescription* const description = GetMetaClassDescription<ExchangeElem>();
    auto* const made = static_cast<ExchangeElem*>(description->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mID, 0);
    EXPECT_EQ(made->mType, 0);
    // The element was made by the description's New, so it goes back through the same
    // description's Delete.
    description->Delete(made);
}

class DialogExchangeStream : public MetaStreamFixture {};

TEST_F(DialogExchangeStream, ElementsReadBackInOrderThroughBothStreams) {
    // ID 12 appears twice and the IDs are unsorted, so a stream that merged or reordered elements
    // would fail; -1 checks that a negative ID survives.
    const ExchangeElem rows[] = {
        {12, DialogExchange::eElemType_Line},
        {3, DialogExchange::eElemType_Note},
        {-1, 0},
        {12, DialogExchange::eElemType_Line},
    };
    DialogExchange written;
    for (const ExchangeElem& row : rows)
        ASSERT_NE(written.mElems.Append(row), nullptr);

    for (const StoredForm& form : kStoredForms) {
        SCOPED_TRACE(form.name);
        // A fresh exchange for each form keeps elements read in an earlier pass from satisfying
        // this one.
        DialogExchange read;
        ASSERT_EQ(WriteAndReadBack(written, read, form), eMetaOp_Succeed) << console.Text();
        // The size must match before the loop below indexes read.mElems by the row count.
        ASSERT_EQ(read.mElems.GetSize(), int32_t(std::size(rows)));
        for (int32_t i = 0; i < int32_t(std::size(rows)); ++i) {
            EXPECT_EQ(read.mElems[i].mID, rows[i].mID) << i;
            EXPECT_EQ(read.mElems[i].mType, rows[i].mType) << i;
        }
    }
}

} // namespace
