// The keeper's letters with the mainland in a whole engine whose web service
// is the stand-in: the saved evening (its bundle holding "default.save")
// goes up through a cloud sync, after the identity's token is fetched; an
// "extras" content location brings a texture of ours down, the chapter
// mounts it and loads the texture from the mounted folder.

#include "WebChapterFixture.h"

#include "GameEngine/net/NetworkCloudSync.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/script/ScriptManager.h"

#include "../net/SyncFsRoutes.h"
#include "../support/HangGuard.h"
#include "../support/WebFake.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kChart[] = "coast_chart.d3dtx";
// A texture the demo's content writer made, served under the chart's name.
const char kChartSource[] = "boat.d3dtx";

// md5sum's digest of the file: the engine's own digest is what is checked.
std::string Md5Sum(const std::string& path) {
    std::string out;
    if (FILE* const pipe = popen(("md5sum '" + path + "'").c_str(), "r")) {
        char text[64] = {};
        if (fgets(text, sizeof(text), pipe))
            out.assign(text, 32);
        pclose(pipe);
    }
    return out;
}

// A multi-document answer of the cloud sync service for one location.
std::string SyncAnswer(const std::string& type, const std::string& location, int requestId, const std::string& files,
                       int count) {
    const std::string document = "{\"type\":\"" + type + "\",\"location\":\"" + location +
                                 "\",\"status\":\"success\",\"requestid\":" + std::to_string(requestId) +
                                 ",\"numfiles\":" + std::to_string(count) +
                                 ",\"conflicts\":0,\"errors\":0,\"files\":[" + files + "]}";
    const std::string body = "{\"K_" + location + "\":" + document + ",\"K_manifest\":{\"doclist\":[{\"doc\":\"" +
                             location + "\",\"status\":\"success\"}]}}";
    return "{\"fill_origin\": true, \"headers\": [[\"X-QBN-itemKey\", \"K_\"]], \"body\": \"" +
           SyncFsRoutes::Escape(body) + "\"}";
}

std::string Scenario(const std::string& chartPath) {
    const std::string chartDigest = Md5Sum(chartPath);
    const std::string chartSize = std::to_string(std::filesystem::file_size(chartPath));
    const std::string chart = "{\"filename\":\"" + std::string(kChart) + "\",\"action\":\"%s\",\"serverhash\":\"" +
                              chartDigest + "\",\"serversize\":" + chartSize + "%s}";
    auto chartEntry = [&](const std::string& action, const std::string& extra) {
        std::string entry = chart;
        entry.replace(entry.find("%s"), 2, action);
        entry.replace(entry.find("%s"), 2, extra);
        return entry;
    };
    const std::string token = "{\"K_token\":{\"account\":\"tok-keeper\"},\"K_manifest\":{\"doclist\":"
                              "[{\"doc\":\"token\",\"status\":\"success\"}]}}";
    // The evening's Sync asks for its bundle, its Commit confirms it; the
    // extras' Sync hands out the chart, its Commit confirms that.
    const std::vector<std::string> answers = {
        SyncAnswer("userdatasync", "evening", 1,
                   "{\"filename\":\"demo_save.bundle\",\"action\":\"upload\",\"serverhash\":\"\",\"serversize\":0,"
                   "\"uploadurl\":\"@ORIGIN@/store/demo_save.bundle\"}",
                   1),
        SyncAnswer("userdatasync", "evening", 2, "", 0),
        SyncAnswer("contentdlc", "extras", 1, chartEntry("download", ",\"downloadurl\":\"@ORIGIN@/files/chart\""), 1),
        SyncAnswer("contentdlc", "extras", 2, chartEntry("noaction", ""), 1),
    };
    std::string list;
    for (const std::string& answer : answers)
        list += (list.empty() ? "" : ", ") + answer;
    return "{\"routes\": {"
           "\"/svc/1/auth/\": {\"headers\": [[\"X-QBN-itemKey\", \"K_\"]], \"body\": \"" +
           SyncFsRoutes::Escape(token) +
           "\"}, "
           "\"/store/demo_save.bundle\": {\"body\": \"stored\"}, "
           "\"/files/chart\": {\"body_file\": \"" +
           SyncFsRoutes::Escape(chartPath) +
           "\"}, "
           "\"/svc/1/cloudsync/\": {\"answers\": [" +
           list + "]}}}";
}

class DemoCloudChapter : public WebChapterFixture {
protected:
    DemoCloudChapter() : WebChapterFixture("demo_cloud.lua") {}

    static void SetUpTestSuite() {
        ASSERT_NO_FATAL_FAILURE(
            StartWeb("demo_cloud_web", "service", Scenario(std::string(DEMO_GAME_FOLDER) + kChartSource)));
    }

    // Plays the chapter with real time between frames, for the service's
    // answers to arrive.
    static void PlayOnline(const char* script) {
        ScriptManager::ExecuteText(String((std::string("demoLines = {}\n"
                                                       "function DemoLog(line) demoLines[#demoLines + 1] = line end\n"
                                                       "ThreadStart(function() require(\"") +
                                           script + "\").Play(); demoDone = true end)")
                                              .c_str()));
        const auto deadline = HangGuardDeadline();
        while (Global("demoDone") == "nil" && std::chrono::steady_clock::now() < deadline) {
            RunFrames(1, kFrameMilliseconds);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

TEST_F(DemoCloudChapter, TheEveningGoesUpAndTheChartComesDownMounted) {
    ScriptManager::ExecuteText(String("SaveGame(\"demo_save\")"));
    ASSERT_EQ(Global("BundleGetResource(\"demo_save\", \"default.save\") ~= nil"), "true");
    String userFolder;
    {
        const Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::Find(Symbol("<CloudUser>/"));
        ASSERT_TRUE(user);
    }

    PlayOnline("demo_cloud.lua");
    ASSERT_EQ(Global("demoDone"), "true");
    const std::vector<std::string> expected = {
        "The evening goes up to the keeper's cloud store.",
        "A chart of the coast comes from the mainland and hangs in the lamp room.",
        "The keeper's synced extras folder holds 0 bytes.",
    };
    EXPECT_EQ(expected, LoggedLines());

    // The token first, then each location's Sync and Commit; the bundle went
    // up whole and the chart came down once.
    std::vector<std::string> paths;
    std::string bundleDigest;
    for (const WebFakeRequest& request : Web().ReadLog()) {
        paths.push_back(request.mMethod + " " + request.mPath);
        if (request.mPath == "/store/demo_save.bundle")
            bundleDigest = request.mBodyMd5;
    }
    const std::vector<std::string> expectedPaths = {
        "POST /svc/1/auth/",      "POST /svc/1/cloudsync/", "PUT /store/demo_save.bundle",
        "POST /svc/1/cloudsync/", "POST /svc/1/cloudsync/", "GET /files/chart",
        "POST /svc/1/cloudsync/",
    };
    EXPECT_EQ(expectedPaths, paths);

    NetworkCloudSync* const sync = NetworkCloudSync::Get();
    ASSERT_NE(sync, nullptr);
    const String userPath = sync->GetUserSpacePath();
    ASSERT_FALSE(userPath.empty());
    // The space is "<save folder>/Net/": the bundle lies in the save folder.
    const std::filesystem::path saveFolder = std::filesystem::path(userPath.c_str()).parent_path().parent_path();
    EXPECT_EQ(Md5Sum((saveFolder / "demo_save.bundle").string()), bundleDigest);
    EXPECT_EQ(Md5Sum(std::string(userPath.c_str()) + kChart), Md5Sum(std::string(DEMO_GAME_FOLDER) + kChartSource));

    // The chart was loaded from the mounted cloud folder, not the game's.
    EXPECT_EQ(Global("ResourceIsLoaded(\"" + std::string(kChart) + "\")"), "true");
    EXPECT_EQ(Global("ResourceExists(\"" + std::string(kChart) + "\")"), "true");
}

}  // namespace
