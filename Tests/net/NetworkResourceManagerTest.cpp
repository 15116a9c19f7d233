// The resource manager against the web stand-in playing "bulkresource":
// uploads by name and sequence, pending uploads, downloads and the readers
// of downloaded documents, the files each leaves behind, and a counted info
// that another thread removes. Without an "HTTP" pool a request runs, and
// completes, inside the call that starts it; the pool's own case is the last.

#include "NetworkResourceTestSupport.h"

#include "GameEngine/core/ThreadPool.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/resources/DataStreamMemory.h"

#include "Platform/win32/Win32.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {


// What the completions reported, in order.
struct Reports {
    struct Upload {
        std::string name;
        int32_t sequence;
        std::string error;
    };
    std::mutex mLock;
    std::vector<Upload> mUploads;
    std::vector<std::vector<std::string>> mRequests;  // names of each request
    std::vector<std::string> mRequestErrors;

    static void OnUpload(NetworkResourceInfo* info, const String& error, void* self) {
        Reports& reports = *static_cast<Reports*>(self);
        std::lock_guard<std::mutex> lock(reports.mLock);
        reports.mUploads.push_back({info->mName.c_str(), info->mSequence, error.c_str()});
    }
    static void OnRequest(const std::vector<NetworkResourceInfo*>& infos, const String& error, void* self) {
        Reports& reports = *static_cast<Reports*>(self);
        std::lock_guard<std::mutex> lock(reports.mLock);
        std::vector<std::string> names;
        for (const NetworkResourceInfo* info : infos)
            names.push_back(info->mName.c_str());
        reports.mRequests.push_back(names);
        reports.mRequestErrors.push_back(error.c_str());
    }
};

Ptr<DataStream> TextStream(const std::string& text) {
    Ptr<DataStream> stream = DataStreamMemory::Create(Symbol("resource text"));
    DataStreamCursor cursor(stream);
    EXPECT_TRUE(cursor.WriteExact(text.data(), uint32_t(text.size())));
    return stream;
}

class NetworkResourceManagerTest : public ResourceWeb::Fixture {
protected:
    bool UploadText(const char* name, const std::string& text, bool skipSend, Reports* reports = nullptr) {
        const Ptr<DataStream> stream = TextStream(text);
        return Manager()->UploadStream(*stream, String(name), skipSend, reports ? &Reports::OnUpload : nullptr,
                                       reports);
    }
    bool Download(std::set<String> names, Reports* reports = nullptr) {
        return Manager()->DownloadDocuments(names, false, reports ? &Reports::OnRequest : nullptr, reports);
    }
};

// Two of one name wait as sequences 0 and 1, go in one request as "n:0" and
// "n:1", and each completion finds its own with the manifest's status; the
// second keeps a file of its own while both wait.
TEST_F(NetworkResourceManagerTest, TwoOfOneNameGoAsNameAndSequence) {
    Reports reports;
    ASSERT_TRUE(UploadText("n", "[1]", true, &reports));
    ASSERT_TRUE(UploadText("n", "[2]", true, &reports));
    for (int32_t sequence : {0, 1}) {
        const Ptr<NetworkResourceInfo> info = Manager()->Find(String("n"), sequence, true);
        ASSERT_TRUE(info) << sequence;
        EXPECT_TRUE(info->IsOutgoing());
        EXPECT_FALSE(info->IsBeingSent());
    }
    EXPECT_EQ(ReadTemp("OUT_n"), "[1]");
    EXPECT_EQ(ReadTemp("OUT_n-1"), "[2]");
    EXPECT_TRUE(Web().ReadLog().empty()) << "skip-send sends nothing";

    ASSERT_TRUE(Manager()->UploadPending(&Reports::OnRequest, &reports));
    const std::vector<WebFakeRequest> log = Web().ReadLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].mMethod, "POST");
    EXPECT_EQ(log[0].mPath, "/up/1/bulkresource/");
    EXPECT_EQ(log[0].mBody, "{\"n:0\":[1],\"n:1\":[2]}");
    EXPECT_EQ(log[0].mHeaders.count("x-qbn-game"), 1u) << "the standard headers go along";

    ASSERT_EQ(reports.mUploads.size(), 2u);
    EXPECT_EQ(reports.mUploads[0].sequence, 0);
    EXPECT_EQ(reports.mUploads[0].error, "");
    EXPECT_EQ(reports.mUploads[1].sequence, 1);
    EXPECT_EQ(reports.mUploads[1].error, "quota");
    ASSERT_EQ(reports.mRequests.size(), 1u);
    EXPECT_EQ(reports.mRequests[0], (std::vector<std::string>{"n", "n"}));
    EXPECT_EQ(reports.mRequestErrors[0], "");
    EXPECT_FALSE(Manager()->HasResource(String("n"), true));
    EXPECT_FALSE(TempHas("OUT_n"));
    EXPECT_FALSE(TempHas("OUT_n-1"));
}

// What UploadPending finds to send, and what it answers.
TEST_F(NetworkResourceManagerTest, PendingUploads) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, bool>> uploads;  // name, skip-send
        bool result;
        const char* body;  // of the UploadPending request; null: none sent
    };
    const Case cases[] = {
        {"nothing listed", {}, false, nullptr},
        {"all sent already", {{"solo", false}}, false, nullptr},
        {"one waiting", {{"solo", true}}, true, "{\"solo\":[0]}"},
        {"one sent, one waiting", {{"solo", false}, {"other", true}}, true, "{\"other\":[0]}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [name, skipSend] : c.uploads)
            ASSERT_TRUE(UploadText(name, "[0]", skipSend));
        Web().ClearLog();
        EXPECT_EQ(Manager()->UploadPending(nullptr, nullptr), c.result);
        const std::vector<WebFakeRequest> log = Web().ReadLog();
        ASSERT_EQ(log.size(), c.body ? 1u : 0u);
        if (c.body)
            EXPECT_EQ(log[0].mBody, c.body);
        EXPECT_FALSE(Manager()->HasResource(String("other"), true));
    }
}

// A single upload goes alone under its name; with another of the name
// waiting it goes under its sequence, so its completion cannot take the
// waiting one.
TEST_F(NetworkResourceManagerTest, SingleUploadKeys) {
    Reports reports;
    ASSERT_TRUE(UploadText("solo", "{\"a\":1}", false, &reports));
    ASSERT_TRUE(UploadText("n", "[1]", true, &reports));
    ASSERT_TRUE(UploadText("n", "[2]", false, &reports));
    const std::vector<WebFakeRequest> log = Web().ReadLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].mBody, "{\"solo\":{\"a\":1}}");
    EXPECT_EQ(log[1].mBody, "{\"n:1\":[2]}");
    ASSERT_EQ(reports.mUploads.size(), 2u);
    EXPECT_EQ(reports.mUploads[0].name, "solo");
    EXPECT_EQ(reports.mUploads[1].sequence, 1);
    const Ptr<NetworkResourceInfo> waiting = Manager()->Find(String("n"), 0, true);
    ASSERT_TRUE(waiting);
    EXPECT_EQ(ReadTemp("OUT_n"), "[1]");
}

// Answers that say nothing of the documents still end the uploads: every
// callback hears why, and the "OUT_" files go. A failed transfer is told as
// the transport's error, not as the empty answer it left.
TEST_F(NetworkResourceManagerTest, FailedAnswersReachTheCallbacksAndTheFilesGo) {
    struct Case {
        const char* base;
        const char* error;
        const char* requestError;
    };
    const Case cases[] = {
        {"/garbled", NetworkDocumentCollection::kParseError, ""},
        {"/bare", NetworkDocumentCollection::kMissingManifest, ""},
        {"/nowhere", "Http Status: 404; no route", "Http Status: 404; no route"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        SetBase(c.base);
        Reports reports;
        ASSERT_TRUE(UploadText("n", "[1]", true, &reports));
        ASSERT_TRUE(UploadText("m", "[2]", true, &reports));
        ASSERT_TRUE(Manager()->UploadPending(&Reports::OnRequest, &reports));
        ASSERT_EQ(reports.mUploads.size(), 2u);
        for (const Reports::Upload& upload : reports.mUploads)
            EXPECT_EQ(upload.error, c.error) << upload.name;
        ASSERT_EQ(reports.mRequests.size(), 1u);
        EXPECT_EQ(reports.mRequests[0].size(), 2u);
        EXPECT_EQ(reports.mRequestErrors[0], c.requestError);
        EXPECT_FALSE(TempHas("OUT_n"));
        EXPECT_FALSE(TempHas("OUT_m"));
        EXPECT_FALSE(Manager()->HasResource(String("n"), true));
    }
}

// Without a service address nothing is sent and the uploads keep waiting.
TEST_F(NetworkResourceManagerTest, NoServiceAddressSendsNothing) {
    SetBase(nullptr);
    ASSERT_TRUE(UploadText("n", "[1]", true));
    EXPECT_FALSE(UploadText("m", "[2]", false));
    EXPECT_FALSE(Manager()->UploadPending(nullptr, nullptr));
    EXPECT_FALSE(Download({String("A")}));
    EXPECT_TRUE(Web().ReadLog().empty());
    for (const char* name : {"n", "m"}) {
        const Ptr<NetworkResourceInfo> info = Manager()->Find(String(name), 0, true);
        ASSERT_TRUE(info) << name;
        EXPECT_FALSE(info->IsBeingSent()) << name;
    }
    SetBase("/up");
    EXPECT_TRUE(Manager()->UploadPending(nullptr, nullptr));
    EXPECT_FALSE(TempHas("OUT_n"));
}

// What an upload refuses before anything is listed.
TEST_F(NetworkResourceManagerTest, UploadsRefused) {
    const Ptr<DataStream> empty = DataStreamMemory::Create(Symbol("empty"));
    EXPECT_FALSE(Manager()->UploadStream(*empty, String("n"), true, nullptr, nullptr));
    // Outgoing names become file names and document keys.
    for (const char* name : {"", "a/b", "..", "a:1", "a\\b", "a*"})
        EXPECT_FALSE(UploadText(name, "[1]", true)) << name;
    HandleBase none;
    EXPECT_FALSE(Manager()->UploadObject(none, String("n"), true, nullptr, nullptr));
    EXPECT_FALSE(Manager()->UploadPending(nullptr, nullptr));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mTempPath), {}), 0);
}

// An existing file goes up itself, and goes with its upload.
TEST_F(NetworkResourceManagerTest, UploadResourceSendsTheFileItself) {
    WriteTemp("page.json", "{\"events\":[]}");
    ASSERT_TRUE(Manager()->UploadResource(TempAddress("page.json"), String("solo"), false, nullptr, nullptr));
    const std::vector<WebFakeRequest> log = Web().ReadLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].mBody, "{\"solo\":{\"events\":[]}}");
    EXPECT_FALSE(TempHas("page.json"));
}

// A property set written as JSON and read back into another one.
TEST_F(NetworkResourceManagerTest, ObjectsGoUpAsJson) {
    PropertySet* const set = new PropertySet;
    set->SetKeyValue(Symbol("Score"), int32_t(41));
    HandleBase handle = mpCache->AddCachedObject(ResourceAddress::ConstructFromSymbol(Symbol("score.prop")), set,
                                                 GetMetaClassDescription<PropertySet>());
    ASSERT_FALSE(handle.IsEmpty());
    ASSERT_TRUE(Manager()->UploadObject(handle, String("solo"), true, nullptr, nullptr));
    const std::string json = ReadTemp("OUT_solo");
    EXPECT_NE(json.find('{'), std::string::npos) << json;

    // The written document comes back as a download into a fresh set.
    WriteTemp("IN_score", json);
    NetworkResourceInfo* const info = Manager()->CreateInfo(String("score"), false, nullptr, nullptr);
    ASSERT_NE(info, nullptr);
    info->mAddress = TempAddress("IN_score");
    Manager()->Add(info);
    PropertySet* const back = new PropertySet;
    HandleBase target = mpCache->AddCachedObject(ResourceAddress::ConstructFromSymbol(Symbol("back.prop")), back,
                                                 GetMetaClassDescription<PropertySet>());
    ASSERT_TRUE(Manager()->LoadIntoObject(target, String("score"), true));
    int32_t score = 0;
    EXPECT_TRUE(back->GetKeyValue(Symbol("Score"), score));
    EXPECT_EQ(score, 41);
    EXPECT_FALSE(TempHas("IN_score"));
    EXPECT_FALSE(Manager()->HasResource(String("score"), false));
}

// Downloads ask for their names in one header, list each document under
// its name, and a newer download of a name replaces the older one.
TEST_F(NetworkResourceManagerTest, DownloadsListTheirDocuments) {
    SetBase("/down");
    Reports reports;
    ASSERT_TRUE(Download({String("B"), String("A")}, &reports));
    std::vector<WebFakeRequest> log = Web().ReadLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].mMethod, "GET");
    EXPECT_EQ(log[0].mHeaders["x-qbn-includeonly"], "A,B");
    EXPECT_EQ(log[0].mHeaders.count("x-qbn-game"), 1u);
    ASSERT_EQ(reports.mRequests.size(), 1u);
    EXPECT_EQ(reports.mRequests[0], (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(reports.mRequestErrors[0], "");
    EXPECT_TRUE(Manager()->HasResource(String("A"), false));
    EXPECT_FALSE(Manager()->HasResource(String("A"), true));

    // Asking for everything sends no header.
    Web().ClearLog();
    SetBase("/down2");
    ASSERT_TRUE(Download({}));
    log = Web().ReadLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].mHeaders.count("x-qbn-includeonly"), 0u);
    EXPECT_FALSE(Manager()->Find(String("A"), 1, false)) << "the newer one replaced the older";

    String text;
    ASSERT_TRUE(Manager()->ReadText(text, String("A"), true));
    EXPECT_EQ(text, "{\"v\":2}");
    EXPECT_FALSE(Manager()->HasResource(String("A"), false));
    EXPECT_FALSE(TempHas("IN_A"));
    EXPECT_FALSE(Manager()->ReadText(text, String("A"), true));
}

// Names that would break the header are refused: nothing is sent.
TEST_F(NetworkResourceManagerTest, DownloadNamesThatBreakTheHeaderAreRefused) {
    SetBase("/down");
    for (const char* name : {"a\rb", "a\nb", "a,b", "", "a\tb"}) {
        EXPECT_FALSE(Download({String("A"), String(name)})) << name;
        EXPECT_FALSE(NetworkResourceManager::IsRequestableName(String(name))) << name;
    }
    EXPECT_TRUE(Web().ReadLog().empty());
    EXPECT_FALSE(Manager()->HasResource(String("A"), false));
}

// The readers of a downloaded document: B's text ends in CR LF.
TEST_F(NetworkResourceManagerTest, ReadersOfADownload) {
    SetBase("/down");
    struct Case {
        const char* what;
        bool (*read)(NetworkResourceManager&, const char* name, std::string& out);
        const char* name;
        bool result;
        const char* text;
    };
    const auto readText = [](NetworkResourceManager& manager, const char* name, std::string& out) {
        String text;
        const bool read = manager.ReadText(text, String(name), false);
        out = text.c_str();
        return read;
    };
    const auto copyOut = [](NetworkResourceManager& manager, const char* name, std::string& out) {
        const Ptr<DataStream> stream = DataStreamMemory::Create(Symbol("copy"));
        const bool copied = manager.CopyToStream(*stream, String(name), false);
        out.assign(size_t(stream->GetSize()), '\0');
        DataStreamCursor(stream).ReadExact(out.data(), uint32_t(out.size()));
        return copied;
    };
    const auto intoSet = [](NetworkResourceManager& manager, const char* name, std::string& out) {
        PropertySet set;
        const bool loaded = manager.LoadIntoPropertySet(set, String(name), false);
        int32_t value = 0;
        out = set.GetKeyValue(Symbol("v"), value) ? std::to_string(value) : "";
        return loaded;
    };
    const Case cases[] = {
        {"text strips CR LF", readText, "B", true, "\"hi\""},
        {"text as sent", readText, "A", true, "{\"v\":1}"},
        {"copy keeps every byte", copyOut, "B", true, "\"hi\"\r\n"},
        {"set from JSON", intoSet, "A", true, "1"},
        {"no such download", readText, "C", false, ""},
        {"no such download copied", copyOut, "C", false, ""},
    };
    ASSERT_TRUE(Download({String("A"), String("B")}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        EXPECT_EQ(c.read(*Manager(), c.name, out), c.result);
        EXPECT_EQ(out, c.text);
    }
    EXPECT_TRUE(TempHas("IN_A")) << "read without removing";
}

// Shutdown takes the files of waiting uploads and unread downloads along.
TEST_F(NetworkResourceManagerTest, ShutdownDeletesTheFilesOfWhatIsListed) {
    ASSERT_TRUE(UploadText("n", "[1]", true));
    SetBase("/down");
    ASSERT_TRUE(Download({String("A")}));
    ASSERT_TRUE(TempHas("OUT_n"));
    ASSERT_TRUE(TempHas("IN_A"));
    NetworkResourceManager::Shutdown();
    EXPECT_EQ(Manager(), nullptr);
    EXPECT_FALSE(TempHas("OUT_n"));
    EXPECT_FALSE(TempHas("IN_A"));
    NetworkResourceManager::Initialize();
}

// Find hands out a counted info: another thread removing it meanwhile
// leaves the holder's copy whole, and each removal happens once.
TEST_F(NetworkResourceManagerTest, AFoundInfoOutlivesItsRemovalOnAnotherThread) {
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        NetworkResourceInfo* const info = Manager()->CreateInfo(String("shared"), false, nullptr, nullptr);
        ASSERT_NE(info, nullptr);
        info->mAddress = TempAddress("IN_shared");
        Manager()->Add(info);
        std::atomic<bool> go{false};
        std::thread remover([&] {
            while (!go.load())
                std::this_thread::yield();
            if (const Ptr<NetworkResourceInfo> found = Manager()->Find(String("shared"), 0, false))
                Manager()->Remove(found.Get(), false);
        });
        Ptr<NetworkResourceInfo> held = Manager()->Find(String("shared"), 0, false);
        go.store(true);
        ASSERT_TRUE(held);
        EXPECT_EQ(held->mName, "shared");
        // Both may try; the second finds it gone.
        Manager()->Remove(held.Get(), false);
        remover.join();
        EXPECT_EQ(held->mName, "shared");
        EXPECT_FALSE(Manager()->HasResource(String("shared"), false));
    }
}

// On the "HTTP" pool the completions run on a worker; shutdown waits for
// the requests in flight.
TEST_F(NetworkResourceManagerTest, CompletionsRunOnThePool) {
    ThreadPool::InitializeHttpPool();
    Reports reports;
    ASSERT_TRUE(UploadText("n", "[1]", true, &reports));
    ASSERT_TRUE(UploadText("n", "[2]", true, &reports));
    ASSERT_TRUE(Manager()->UploadPending(&Reports::OnRequest, &reports));
    NetworkResourceManager::Shutdown();
    EXPECT_EQ(Manager(), nullptr);
    {
        std::lock_guard<std::mutex> lock(reports.mLock);
        EXPECT_EQ(reports.mUploads.size(), 2u);
        EXPECT_EQ(reports.mRequests.size(), 1u);
    }
    EXPECT_FALSE(TempHas("OUT_n"));
    ThreadPool::ShutdownPools();
    NetworkResourceManager::Initialize();
}

} // namespace

#include "../fuzz/FuzzReplay.h"
#include "../fuzz/NetworkDownloadFuzzInputs.h"

namespace {

// The downloaded-document fuzzer's seeds and saved inputs keep the readers'
// rules.
TEST_F(NetworkResourceManagerTest, SeedsAndSavedFuzzInputsKeepTheReadersRules) {
    FuzzReplay::ExpectInputsKeepTheRules(ENGINE_FUZZ_INPUTS, {"network_download", &NetworkDownloadFuzz::MakeSeeds,
                                                              &NetworkDownloadFuzz::ReadDownloadInput});
}

} // namespace
