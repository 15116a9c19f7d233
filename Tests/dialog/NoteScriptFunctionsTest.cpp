// Note categories added from Lua: the reports a script gets, then the
// registry the calls leave behind.

#include "../script/ScriptTestSupport.h"

#include "GameEngine/dialog/DialogScriptLibrary.h"
#include "GameEngine/dialog/NoteCategory.h"

namespace {

// Runs a Lua script that adds note categories and then inspects the registry from C++. The
// registry is process-wide, so the fixture empties it before and after each test. The script's
// effect shows in two places: the categories that can be found afterwards, and the growth of the
// output and error report counts.
class NoteScriptFunctions : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        RegisterDialogScriptFunctions();
        ScriptFixture::SetUp();
        NoteCategoryRegistry::Clear();
    }
    void TearDown() override {
        NoteCategoryRegistry::Clear();
        ScriptFixture::TearDown();
    }
};

TEST_F(NoteScriptFunctions, NamesAreUniqueWithoutCaseAndTheRegistryHoldsFifty) {
    // The report counts are running totals, so they are taken before the script runs and only the
    // difference is judged.
    const uint32_t outputs = ScriptManager::GetReportCount("ScriptOutput");
    const uint32_t errors = ScriptManager::GetReportCount("ScriptError");
    EXPECT_TRUE(ScriptTest::RunLuaFile("note_categories.lua"));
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
    // Exactly one report of each kind is expected; a further refusal reported by the script's
    // calls would break the equality.
    EXPECT_EQ(ScriptManager::GetReportCount("ScriptOutput"), outputs + 1);
    EXPECT_EQ(ScriptManager::GetReportCount("ScriptError"), errors + 1);
}

}  // namespace
