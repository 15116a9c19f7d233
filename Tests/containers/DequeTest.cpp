/*
 * Checks Deque through its container interface, its index reads, its length limit and the
 * description of its element type. Elements enter with push_back or the insert calls, which append
 * whatever index they get, and leave by position. Clearing, setting and resizing through the
 * interface have no effect, so emptying means removing index 0 until the count is zero.
 */
#include "GameEngine/containers/Deque.h"

#include "ContainerTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

namespace {

std::vector<int32_t> Values(const Deque<int32_t>& deque) { return std::vector<int32_t>(deque.begin(), deque.end()); }

TEST(Deque, InterfaceAppendsRemovesByPositionAndReplacesNothing) {
    struct Case {
        const char* name;
        std::function<void(Deque<int32_t>&)> edit;
        std::vector<int32_t> expected;
    };
    const int32_t nine = 9;
    // Removal accepts 0 to 2 here and ignores other indices; it doesn't fall back to the last
    // element. A null value pointer appends a default, 0 for an int.
    const Case cases[] = {
        {"insert ignores its index", [&](auto& d) { d.DoInsertElement(0, nullptr, &nine, nullptr); }, {1, 2, 3, 9}},
        {"insert a default", [](auto& d) { d.DoInsertElement(-7, nullptr, nullptr, nullptr); }, {1, 2, 3, 0}},
        {"remove the oldest", [](auto& d) { d.DoRemoveElement(0); }, {2, 3}},
        {"remove in the middle", [](auto& d) { d.DoRemoveElement(1); }, {1, 3}},
        {"remove at a negative index", [](auto& d) { d.DoRemoveElement(-1); }, {1, 2, 3}},
        {"remove past the count", [](auto& d) { d.DoRemoveElement(3); }, {1, 2, 3}},
        {"set does nothing", [&](auto& d) { d.DoSetElement(0, nullptr, &nine, nullptr); }, {1, 2, 3}},
        {"clear does nothing", [](auto& d) { d.DoClearElements(); }, {1, 2, 3}},
        {"resizing is refused", [](auto& d) { EXPECT_FALSE(d.DoSetNumElements(0)); }, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Deque<int32_t> deque;
        for (int32_t v : {1, 2, 3})
            deque.push_back(v);
        c.edit(deque);
        EXPECT_EQ(Values(deque), c.expected);
    }
}

TEST(Deque, ReadsByIndexWithANegativeIndexGivingTheFirst) {
    Deque<int32_t> deque;
    EXPECT_EQ(deque.GetElement(0), nullptr);
    EXPECT_EQ(deque.GetNumElements(), 0);
    deque.push_back(4);
    deque.push_back(5);
    // A negative index reads the first element, yet an empty deque gives null even for index 0.
    EXPECT_EQ(*static_cast<int32_t*>(deque.GetElement(-2)), 4);
    EXPECT_EQ(*static_cast<int32_t*>(deque.GetElement(1)), 5);
    EXPECT_EQ(deque.GetElement(2), nullptr);
}

TEST(Deque, ScriptStyleClearEmptiesAndTheDequeRefills) {
    Deque<int32_t> deque;
    // Repeated rounds show that a deque emptied from the front can be filled again.
    for (int round = 0; round < 3; ++round) {
        for (int32_t v = 0; v < 300; ++v)
            deque.InsertElement(0, nullptr, &v, nullptr);
        while (deque.GetNumElements() > 0)
            deque.RemoveElement(0);
        EXPECT_TRUE(deque.empty());
    }
}

TEST(Deque, AppendingPastTheLimitRaisesTheLengthError) {
    const size_t max = ContainerLength::MaxElements(sizeof(int32_t));
    // The argument is the count before an append, so max - 1 still has room for one element and
    // max has none.
    EXPECT_NO_THROW(Deque<int32_t>::CheckLength(max - 1));
    try {
        Deque<int32_t>::CheckLength(max);
        FAIL() << "no length error";
    } catch (const std::length_error& error) {
        EXPECT_STREQ(error.what(), "deque<T> too long");
    }
}

TEST(Deque, ElementsOfPointerTypeHaveABarePointerDescription) {
    Deque<int32_t*> deque;
    // The deque is empty, so the description must come from the element type alone.
    MetaClassDescription* description = deque.GetElementClassDescription();
    ASSERT_NE(description, nullptr);
    EXPECT_STREQ(description->mpTypeInfoName, "int *");
    EXPECT_EQ(description->mClassSize, sizeof(void*));
}

} // namespace
