/*
 * Runs an intrusive doubly linked list through scripted series of calls and compares the outcome
 * with the ids expected from head to tail. Each row of the case table names items by their index
 * in a small array; every step makes one list call and checks that call's own effect, and a walk
 * at the end checks the whole chain. Two further tests cover an object that sits on two lists at
 * once and an object copied from a listed one.
 */
#include "GameEngine/core/LinkedList.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// On two lists at once, through two bases.
struct Item : ListNode<Item, 0>, ListNode<Item, 1> {
    int mId = 0;
};

// Picks the base of Item that holds the links for list N. Item has two such bases, so a plain
// item->mpPrev would be ambiguous and the tests must cast first.
template <int N>
using Links = ListNode<Item, N>;

// The ids from head to tail, checking every back link and the count.
template <int N>
std::vector<int> Walk(const LinkedList<Item, N>& list) {
    std::vector<int> ids;
    // Trails one item behind the loop: the head must have a null back link, and the last item seen
    // must be the tail. On an empty list it stays null, and so must GetTail.
    const Item* previous = nullptr;
    for (Item* item : list) {
        EXPECT_EQ(static_cast<Links<N>*>(item)->mpPrev, previous);
        ids.push_back(item->mId);
        previous = item;
    }
    EXPECT_EQ(list.GetTail(), previous);
    EXPECT_EQ(list.GetCount(), ids.size());
    EXPECT_EQ(list.IsEmpty(), ids.empty());
    if (ids.empty()) {
        EXPECT_EQ(list.GetHead(), nullptr);
    }
    return ids;
}

// One scripted call. The defaults let a row leave out what its operation does not use: {'b', 1}
// pushes item 1, and {'r', 4, false} expects Remove to refuse item 4. A Replace row spells out
// `removed` only to reach `other`.
struct Step {
    char op;  // 'f' PushFront, 'b' PushBack, 'r' Remove, 'x' Replace id with `other`
    // Index into the five items of the test body, so it must stay within 0 to 4, as must `other`.
    int id;
    bool removed = true;  // what Remove answers
    int other = 0;
};

struct ListCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<int> expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const ListCase& c, std::ostream* os) {
    *os << c.name;
}

class LinkedListOps : public testing::TestWithParam<ListCase> {};

TEST_P(LinkedListOps, KeepsLinksCountAndEnds) {
    const ListCase& c = GetParam();
    // Declared before the list, so the list is destroyed first, while the nodes it links still
    // exist.
    Item items[5];
    for (int i = 0; i < 5; ++i)
        items[i].mId = i;
    LinkedList<Item, 0> list;
    for (const Step& step : c.steps) {
        Item* const item = &items[step.id];
        if (step.op == 'f') {
            list.PushFront(item);
        } else if (step.op == 'b') {
            EXPECT_EQ(list.PushBack(item), item);
        } else if (step.op == 'x') {
            const uint32_t before = list.GetCount();
            list.Replace(item, &items[step.other]);
            // One node takes the place of another, so the count stays. The node taken out must end
            // with both links null; one case pushes it again afterwards.
            EXPECT_EQ(list.GetCount(), before);
            EXPECT_EQ(static_cast<Links<0>*>(item)->mpPrev, nullptr);
            EXPECT_EQ(static_cast<Links<0>*>(item)->mpNext, nullptr);
        } else {
            const uint32_t before = list.GetCount();
            EXPECT_EQ(list.Remove(item), step.removed) << "remove " << step.id;
            // A refused Remove leaves the count alone. The links are null either way: just
            // cleared, cleared by an earlier Remove, or never set.
            EXPECT_EQ(list.GetCount(), step.removed ? before - 1 : before);
            EXPECT_EQ(static_cast<Links<0>*>(item)->mpPrev, nullptr);
            EXPECT_EQ(static_cast<Links<0>*>(item)->mpNext, nullptr);
        }
    }
    EXPECT_EQ(Walk(list), c.expected);
}

// The lambda turns case names into test names, so they must be unique and hold only characters
// that GoogleTest accepts. As an example, MixedPushes grows as 1, then 2 1, then 2 1 3, then 4 2 1
// 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkedListOps,
    testing::Values(
        ListCase{"PushBackOntoEmpty", {{'b', 1}}, {1}},
        ListCase{"PushFrontOntoEmpty", {{'f', 1}}, {1}},
        ListCase{"PushBackKeepsOrder", {{'b', 1}, {'b', 2}, {'b', 3}}, {1, 2, 3}},
        ListCase{"PushFrontReverses", {{'f', 1}, {'f', 2}, {'f', 3}}, {3, 2, 1}},
        ListCase{"MixedPushes", {{'b', 1}, {'f', 2}, {'b', 3}, {'f', 4}}, {4, 2, 1, 3}},
        ListCase{"RemoveOnly", {{'b', 1}, {'r', 1}}, {}},
        ListCase{"RemoveHead", {{'b', 1}, {'b', 2}, {'b', 3}, {'r', 1}}, {2, 3}},
        ListCase{"RemoveTail", {{'b', 1}, {'b', 2}, {'b', 3}, {'r', 3}}, {1, 2}},
        ListCase{"RemoveMiddle", {{'b', 1}, {'b', 2}, {'b', 3}, {'r', 2}}, {1, 3}},
        ListCase{"RemoveUnlisted", {{'b', 1}, {'b', 2}, {'r', 4, false}}, {1, 2}},
        ListCase{"RemoveFromEmpty", {{'r', 4, false}}, {}},
        ListCase{"RemoveTwice", {{'b', 1}, {'b', 2}, {'b', 3}, {'r', 2}, {'r', 2, false}}, {1, 3}},
        ListCase{"ReplaceOnly", {{'b', 1}, {'x', 1, true, 2}}, {2}},
        ListCase{"ReplaceHead", {{'b', 1}, {'b', 2}, {'b', 3}, {'x', 1, true, 4}}, {4, 2, 3}},
        ListCase{"ReplaceTail", {{'b', 1}, {'b', 2}, {'b', 3}, {'x', 3, true, 4}}, {1, 2, 4}},
        ListCase{"ReplaceMiddle", {{'b', 1}, {'b', 2}, {'b', 3}, {'x', 2, true, 4}}, {1, 4, 3}},
        ListCase{"ReplacedObjectCanBeListedAgain", {{'b', 1}, {'b', 2}, {'x', 1, true, 3}, {'b', 1}}, {3, 2, 1}},
        ListCase{"RemoveAllThenReuse",
                 {{'b', 1}, {'b', 2}, {'r', 2}, {'r', 1}, {'f', 2}, {'b', 1}},
                 {2, 1}}),
    [](const testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

TEST(LinkedList, ObjectOnTwoListsLeavesOneWithoutTouchingTheOther) {
    Item items[3];
    for (int i = 0; i < 3; ++i)
        items[i].mId = i;
    LinkedList<Item, 0> first;
    LinkedList<Item, 1> second;
    for (Item& item : items) {
        first.PushBack(&item);
        second.PushFront(&item);
    }
    // At this point `first` holds 0 1 2 and `second` holds 2 1 0. Both lists are walked after each
    // Remove, so unlinking through the wrong base would show in the other list.
    EXPECT_TRUE(first.Remove(&items[1]));
    EXPECT_EQ(Walk(first), (std::vector<int>{0, 2}));
    EXPECT_EQ(Walk(second), (std::vector<int>{2, 1, 0}));
    EXPECT_TRUE(second.Remove(&items[0]));
    EXPECT_EQ(Walk(second), (std::vector<int>{2, 1}));
    EXPECT_EQ(Walk(first), (std::vector<int>{0, 2}));
}

TEST(LinkedList, CopiedObjectIsOnNoList) {
    Item original;
    LinkedList<Item, 0> list;
    list.PushBack(&original);
    Item other;
    list.PushBack(&other);
    Item copy(original);
    // The original is the head, so its mpNext is the link that a plain memberwise copy would have
    // carried over.
    EXPECT_EQ(static_cast<Links<0>*>(&copy)->mpNext, nullptr);
    EXPECT_FALSE(list.Remove(&copy));
    // Here the source is the tail, so mpPrev is the link that must not come along with the
    // assignment.
    copy = other;
    EXPECT_EQ(static_cast<Links<0>*>(&copy)->mpPrev, nullptr);
    EXPECT_EQ(list.GetCount(), 2u);
}

} // namespace
