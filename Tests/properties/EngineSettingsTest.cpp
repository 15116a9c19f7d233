#include "../handles/HandleTestSupport.h"
#include "GameEngine/properties/Cursor.h"
#include "GameEngine/properties/PropertySet.h"

#include <gtest/gtest.h>

namespace {

class Cursors : public testing::Test {
protected:
    void SetUp() override { Cursor::DestroyAll(); }
    void TearDown() override { Cursor::DestroyAll(); }
};

TEST_F(Cursors, EnsureOneMakesCursorZeroOnlyWhenThereIsNone) {
    Cursor* const first = Cursor::EnsureOne();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetIndex(), 0);
    first->SetWindowPosition(Vector2(0.25f, 0.75f));
    EXPECT_EQ(Cursor::EnsureOne(), first);
    EXPECT_EQ(Cursor::GetCount(), 1);

    Cursor* const second = Cursor::Create();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetIndex(), 1);
    EXPECT_EQ(Cursor::EnsureOne(), first) << "cursor 0 stays cursor 0";

    const struct {
        int32_t index;
        Cursor* expected;
    } lookups[] = {{-1, nullptr}, {0, first}, {1, second}, {2, nullptr}};
    for (const auto& lookup : lookups)
        EXPECT_EQ(Cursor::Get(lookup.index), lookup.expected) << "index " << lookup.index;
}

TEST_F(Cursors, DestroyAllEmptiesTheArrayAndTheNextRunStartsAfresh) {
    Cursor::EnsureOne()->SetWindowPosition(Vector2(0.5f, 0.5f));
    Cursor::Get(0)->SetShown(true);
    Cursor::Create();
    Cursor::DestroyAll();
    EXPECT_EQ(Cursor::GetCount(), 0);
    EXPECT_EQ(Cursor::Get(0), nullptr);

    Cursor* const fresh = Cursor::EnsureOne();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(Cursor::GetCount(), 1);
    EXPECT_EQ(fresh->GetWindowPosition(), Vector2(0.0f, 0.0f));
    EXPECT_FALSE(fresh->IsShown());
    EXPECT_TRUE(fresh->IsEnabled());
}

} // namespace
