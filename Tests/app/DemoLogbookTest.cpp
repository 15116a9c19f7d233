// The keeper's logbook chapter in a whole engine whose web service is the
// stand-in: the chapters noted as events come back from the query in the
// order they were noted, one story line each, and the run's session log goes
// up to the "bulkresource" service as the document "elog_session".

#include "WebChapterFixture.h"

#include "GameEngine/net/NetworkResourceManager.h"
#include "GameEngine/script/ScriptManager.h"

#include "../support/HangGuard.h"
#include "../support/WebFake.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const kRoutes = R"({"routes": {
    "/svc/1/bulkresource/": {"log_whole_body": true, "headers": [["X-QBN-itemKey", "K_"]],
                             "body": "{\"K_manifest\":{\"doclist\":[]}}"}
}})";

class DemoLogbookChapter : public WebChapterFixture {
protected:
    DemoLogbookChapter() : WebChapterFixture("demo_logbook.lua") {}

    static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(StartWeb("demo_logbook_web", "service", kRoutes)); }

    // The names of the documents each POST to the service carried.
    static std::vector<std::vector<std::string>> SentDocuments() {
        std::vector<std::vector<std::string>> requests;
        for (const WebFakeRequest& request : Web().ReadLog()) {
            if (request.mMethod != "POST" || request.mPath != "/svc/1/bulkresource/")
                continue;
            requests.push_back(request.DocumentNames());
        }
        return requests;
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
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[4], "The evening's log goes ashore.");

    const auto deadline = HangGuardDeadline();
    while (NetworkResourceManager::Get()->GetRequestsInFlight() > 0 && std::chrono::steady_clock::now() < deadline) {
        RunFrames(1, kFrameMilliseconds);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::vector<std::vector<std::string>> expectedRequests = {{"elog_session"}};
    EXPECT_EQ(expectedRequests, SentDocuments());
}

}  // namespace
