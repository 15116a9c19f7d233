#pragma once

// A test suite on the web stand-in: one trusted TLS server for the suite
// with the routes below, the test authority as the transport's bundle, a
// folder location for downloads and uploads, and the recent-frames event
// log. Each test starts with a fresh transport, an empty request log and no
// events.

#include "WebSuiteFixture.h"

#include "../support/CommandOutput.h"
#include "../support/TempFolder.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/meta/EventLogger.h"
#include "GameEngine/net/EventLogSet.h"
#include "GameEngine/net/Http.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace HttpWeb {

// The stand-in's pattern: byte i is i % 251.
inline std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char(i % 251);
    return bytes;
}

// The digest of some bytes as the `md5sum` command gives it.
inline std::string Md5sum(const std::string& folder, const std::string& bytes) {
    const std::string path = folder + "md5sum.input";
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << bytes;
    }
    std::string text;
    EXPECT_TRUE(CommandOutput::Read("md5sum '" + path + "'", text));
    return text.substr(0, 32);
}

inline const char* const kRoutes = R"({"routes": {
    "/text": {"body": "hello", "headers": [["ETag", "\"v1\""]]},
    "/empty204": {"status": 204},
    "/empty200": {"status": 200, "body": ""},
    "/gone": {"status": 404, "body": "gone"},
    "/abc": {"body": "abc"},
    "/file250": {"body_size": 250, "ranges": true},
    "/file250-whole": {"body_size": 250},
    "/file3m": {"body_size": 3145728, "ranges": true},
    "/file250-cut": {"body_size": 250, "cut_after": 100},
    "/file250-misplaced": {"status": 206, "body_size": 250, "headers": [["Content-Range", "bytes 0-249/250"]]},
    "/spaced-etag": {"body": "x", "headers": [["ETag", "  \"w\""], ["X-Twice", "a"], ["X-Twice", "b"]]},
    "/redirect": {"status": 302, "headers": [["Location", "/text"], ["X-Hop", "first"]]},
    "/slow": {"body": "late", "delay": 1.5},
    "/big": {"body_size": 4096},
    "/big-unannounced": {"body_size": 4096, "content_length": null},
    "/small-unannounced": {"body": "short", "content_length": null},
    "/unreadable-length": {"body": "five!", "content_length": "99999999999999999999999"},
    "/upload": {"status": 201, "body": "stored"},
    "/upload-refused": {"status": 403, "body": "refused"},
    "/secret": {"body": "resp-secret"},
    "/documents": {"body": "{\"k1A\":[1,2],\"k1B\":{\"n\":3},\"k1manifest\":{\"doclist\":[{\"doc\":\"A\",\"status\":\"success\"},{\"doc\":\"B\",\"status\":\"quota\"}]}}",
                   "headers": [["X-QBN-itemKey", "k1"]]},
    "/missing": {"status": 404, "body": "g"},
    "/docs": {"headers": [["X-QBN-itemKey", "K7_"]],
              "body": "{\"K7_zeta\":{\"n\":2},\"K7_alpha\":{\"n\":1},\"K7_manifest\":{\"doclist\":[{\"key\":\"alpha\",\"status\":\"success\"},{\"key\":\"zeta\",\"status\":\"success\"}]}}"},
    "/docs-none": {"headers": [["X-QBN-itemKey", "K7_"]], "body": "{\"K7_manifest\":{\"doclist\":[]}}"}
}})";

// The answers of "/docs" as a script receives them: the first document by
// name, and the body of "/docs-none", which holds none.
inline const char* const kFirstDocument = R"({"n":1})";
inline const char* const kBodyWithoutDocuments = R"({"K7_manifest":{"doclist":[]}})";

// "<Temp>/", where answers' documents pass through. A location stays listed
// under its name once made, so the whole run shares one folder; null when
// "<Temp>/" is already held by another folder.
inline const std::string& DocumentTempPath() {
    static TempFolder folder;
    static const std::string path = folder.Create("http_documents");
    return path;
}
inline Ptr<ResourceConcreteLocation> MountDocumentTemp() {
    Ptr<ResourceConcreteLocation> temp;
    ResourceConcreteLocation_Directory::Create(temp, Symbol("<Temp>/"), String(DocumentTempPath().c_str()), true);
    const auto* const folder = dynamic_cast<const ResourceConcreteLocation_Directory*>(temp.Get());
    const bool ours = folder && std::filesystem::equivalent(folder->GetDirectory()->GetPath().c_str(),
                                                            DocumentTempPath());
    return ours ? temp : nullptr;
}
// The files in it, by name.
inline std::vector<std::string> DocumentTempFiles() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(DocumentTempPath()))
        names.push_back(entry.path().filename().string());
    return names;
}

class Fixture : public WebSuiteOn<testing::Test> {
protected:
    static void SetUpTestSuite() {
        ConsoleBase::Initialize();
        ASSERT_NO_FATAL_FAILURE(StartWeb("http_web", "web", kRoutes));
        std::filesystem::create_directories(Folder().Path() + "files");
    }
    static void TearDownTestSuite() {
        StopWeb();
        ConsoleBase::Shutdown();
    }

    void SetUp() override {
        ASSERT_FALSE(Folder().Path().empty());
        for (const auto& entry : std::filesystem::directory_iterator(FilesPath()))
            std::filesystem::remove(entry.path());
        // Named after the folder: a suite after this one has a folder of its own.
        ResourceConcreteLocation_Directory::Create(mpFiles, Symbol(("<Http Files " + FilesPath() + ">/").c_str()),
                                                   String(FilesPath().c_str()), false);
        ASSERT_TRUE(mpFiles);
        Web().ClearLog();
        EventLogger::Initialize();
        EventLogSet::Initialize();
        EventLogSet::Get()->Clear();
        Http::Initialize();
    }
    void TearDown() override {
        Http::Shutdown();
        EventLogSet::Shutdown();
        EventLogger::Shutdown();
        mpFiles = nullptr;
    }

    static std::string FilesPath() { return Folder().Path() + "files/"; }
    static String Url(const std::string& path) { return String(Web().Url(path).c_str()); }

    // Writes behind the location's back, then lets it list its folder again.
    void WriteFile(const std::string& name, const std::string& bytes) {
        {
            std::ofstream file(FilesPath() + name, std::ios::binary | std::ios::trunc);
            file << bytes;
        }
        static_cast<ResourceConcreteLocation_Directory*>(mpFiles.Get())->GetDirectory()->Refresh();
    }
    static bool FileExists(const std::string& name) { return std::filesystem::exists(FilesPath() + name); }
    static std::string ReadFile(const std::string& name) {
        std::ifstream file(FilesPath() + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    static std::string Md5sum(const std::string& bytes) { return HttpWeb::Md5sum(Folder().Path(), bytes); }

    // Every value of every recent frame, urgent ones included.
    static std::vector<EventLogValue> EventValues() {
        std::vector<EventLogValue> values;
        for (const EventLogFrame& frame : EventLogSet::Get()->GetRecentFrames())
            values.insert(values.end(), frame.mValues.begin(), frame.mValues.end());
        return values;
    }
    static const EventLogValue* FindValue(const std::vector<EventLogValue>& values, const char* key) {
        for (const EventLogValue& value : values) {
            if (value.mKey == Symbol(key))
                return &value;
        }
        return nullptr;
    }

    Ptr<ResourceConcreteLocation> mpFiles;
};

} // namespace HttpWeb
