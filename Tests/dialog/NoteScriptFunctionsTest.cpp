// Note categories added from Lua.

#include "../script/ScriptTestSupport.h"

#include "GameEngine/dialog/NoteCategory.h"

namespace {

class NoteScriptFunctions : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        NoteCategoryRegistry::Clear();
    }
    void TearDown() override {
        NoteCategoryRegistry::Clear();
        ScriptFixture::TearDown();
    }
};

TEST_F(NoteScriptFunctions, NamesAreUniqueWithoutCaseAndTheRegistryHoldsFifty) {
    const uint32_t outputs = ScriptManager::GetReportCount("ScriptOutput");
    const uint32_t errors = ScriptManager::GetReportCount("ScriptError");
    EXPECT_TRUE(ScriptTest::RunLua(R"(
        NoteAddCategory("Bug", {r = 1, g = 0, b = 0, a = 1})
        NoteAddCategory("BUG", {r = 0, g = 1, b = 0, a = 1})
        NoteAddCategory("Plain", 5)
        for i = 1, 60 do NoteAddCategory("Extra " .. i, {r = 0, g = 0, b = 1, a = 1}) end
    )"));
    EXPECT_EQ(NoteCategoryRegistry::GetCount(), NoteCategory::kMaxCount);
    const NoteCategory* const bug = NoteCategory::FindByName("bug");
    ASSERT_NE(bug, nullptr);
    EXPECT_EQ(bug->mColor, Color(1.0f, 0.0f, 0.0f, 1.0f)) << "the first of a name stays";
    const NoteCategory* const plain = NoteCategory::FindByName("Plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->mColor, Color(0.0f, 0.0f, 0.0f, 1.0f)) << "a colour that is no table";
    EXPECT_EQ(NoteCategory::FindByID(plain->miUniqueID), plain);
    EXPECT_NE(NoteCategory::FindByName("Extra 48"), nullptr) << "the fiftieth";
    EXPECT_EQ(NoteCategory::FindByName("Extra 49"), nullptr) << "the fifty-first adds nothing";
    EXPECT_EQ(ScriptManager::GetReportCount("ScriptOutput"), outputs + 1);
    EXPECT_EQ(ScriptManager::GetReportCount("ScriptError"), errors + 1);
}

}  // namespace
