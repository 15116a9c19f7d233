// The endless alias chain in a project on the legacy dialogs (the demo's):
// alias-chain.landb, written by Tests/language/fixtures/make_language.py,
// holds line 12289 aliasing 12290, which aliases 12291. A lookup from a
// script follows one alias until the game allows the whole chain.

#include "DemoContent.h"
#include "EngineTestSupport.h"

#include "../script/ScriptTestSupport.h"

#include "GameEngine/script/ScriptManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

class LegacyAliasChain : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        EngineTest::CopyDemoPlaces(GameFolder());
        std::ifstream file(std::filesystem::path(LANGUAGE_FIXTURES) / "alias-chain.landb", std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), {}};
        ASSERT_FALSE(bytes.empty());
        WriteFile("alias-chain.landb", bytes);
        ASSERT_TRUE(StartEngine());
        ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
    }
};

TEST_F(LegacyAliasChain, TheGameAllowsTheWholeChain) {
    EXPECT_TRUE(ScriptTest::RunLua(R"(
        expect_eq(DlgIs20SystemEnabled(), false, "the legacy dialogs")
        chain = Load("alias-chain.landb")
        assert(chain, "the database loads")
        -- line, its text with one alias step, with the whole chain
        local lines = {
            {12289, "The second lamp.", "The third lamp."},
            {12290, "The third lamp.", "The third lamp."},
            {12291, "The third lamp.", "The third lamp."},
        }
        for column, allowed in ipairs({false, true}) do
            if allowed then DlgSetBehaviorAllowEndlessLangAliasChain() end
            for _, line in ipairs(lines) do
                expect_eq(LangGetTextFromID(line[1]), line[column + 1],
                          "line " .. line[1] .. (allowed and ", the chain allowed" or ", one step"))
            end
        end
    )"));
}

} // namespace
