// The keeper's logbook chapter in a whole engine: the chapters noted as
// events come back from the query in the order they were noted, one story
// line each, and the run's session log is offered to the web service.

#include "DemoContent.h"
#include "EngineTestSupport.h"

#include "GameEngine/script/ScriptManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class DemoLogbookChapter : public EngineTest::ChapterFixture {
protected:
    void SetUp() override {
        ChapterFixture::SetUp();
        EngineTest::CopyDemoScripts(GameFolder(), {"demo_logbook.lua"});
        ASSERT_TRUE(StartEngine());
    }
    void TearDown() override {
        StopEngine();
        ChapterFixture::TearDown();
    }

    static void NoteChapters(const std::vector<std::string>& chapters) {
        std::string code = "local logbook = require(\"demo_logbook.lua\")\nlogbook.Open()\n";
        for (const std::string& chapter : chapters)
            code += "logbook.Note(\"" + chapter + "\")\n";
        ScriptManager::ExecuteText(String(code.c_str()));
    }
};

TEST_F(DemoLogbookChapter, TheLogbookTellsEachChapterInOrder) {
    NoteChapters({"demo_harbour.lua", "demo_lamp.lua", "demo_night.lua"});
    PlayChapter("demo_logbook.lua");
    ASSERT_EQ(Global("demoDone"), "true");
    const std::vector<std::string> lines = LoggedLines();
    ASSERT_GE(lines.size(), 4u) << testing::PrintToString(lines);
    const std::vector<std::string> told(lines.begin(), lines.begin() + 4);
    // Entry 1 of the log is its "Time On Boot" event.
    const std::vector<std::string> expected = {
        "The keeper reads back his logbook: 3 chapters.",
        "Logbook entry 2: the chapter demo_harbour.",
        "Logbook entry 3: the chapter demo_lamp.",
        "Logbook entry 4: the chapter demo_night.",
    };
    EXPECT_EQ(expected, told);
}

}  // namespace
