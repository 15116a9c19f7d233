// The document collection of web-service exchanges: request bodies built
// from named documents (names through the JSON generator, texts that must
// be JSON), multi-document responses split into "<Temp>/IN_<name>" files
// with the manifest's status per document, names from the server that must
// never become a path, and the files a collection leaves or takes along.
// Response bodies are written out by hand from the service's layout.

#include "../handles/FaultyLocation.h"
#include "../handles/ForwardingLocation.h"
#include "../handles/HandleTestSupport.h"

#include "GameEngine/net/NetworkDocumentCollection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace HandleTest;
using namespace std::string_literals;

using Collection = NetworkDocumentCollection;

// Refuses to create the named files, like a full disk for those alone.
class RefusingTemp final : public ForwardingLocation {
public:
    RefusingTemp(const Ptr<ResourceConcreteLocation>& inner, std::set<std::string> refused)
        : ForwardingLocation(Symbol(Collection::kTempFolder), inner), mRefused(std::move(refused)) {}

    void CreateResource(Ptr<DataStream>& out, const String& name, uint32_t mode) override {
        out = nullptr;
        if (!mRefused.count(name.ToStdString()))
            mpInner->CreateResource(out, name, mode);
    }

private:
    std::set<std::string> mRefused;
};

class NetworkDocumentTest : public HandleFixture {
protected:
    void SetUp() override {
        HandleFixture::SetUp();
        mTempFolder = mFolder + "temp/";
        ResourceConcreteLocation_Directory::Create(mTemp, Symbol(Collection::kTempFolder),
                                                   String(mTempFolder.c_str()), true);
        ASSERT_TRUE(mTemp);
    }
    void TearDown() override {
        mTemp = nullptr;
        HandleFixture::TearDown();
    }

    std::vector<std::string> TempFiles() const { return ListFolder(mTempFolder); }
    std::string TempFile(const std::string& name) const {
        const std::vector<uint8_t> bytes = ReadFile("temp/" + name);
        return std::string(bytes.begin(), bytes.end());
    }

    std::string mTempFolder;
    Ptr<ResourceConcreteLocation> mTemp;
};

// A manifest member of the service's form, after the item key.
std::string ManifestMember(const std::string& key, const std::vector<std::pair<std::string, std::string>>& statuses) {
    std::string text = "\"" + key + "manifest\":{\"doclist\":[";
    for (size_t i = 0; i < statuses.size(); ++i)
        text += (i ? "," : "") + "{\"doc\":\""s + statuses[i].first + "\",\"status\":\"" + statuses[i].second + "\"}";
    return text + "]}";
}

struct ExpectedDocument {
    std::string name;
    bool failed;
    std::string error;
    std::optional<std::string> text;  // the "IN_" file's content; none: no file
};

struct ResponseCase {
    const char* label;
    std::string key;
    std::string body;
    const char* result;
    std::vector<ExpectedDocument> documents;
};

// One row per rule of the split and the manifest, and each way a body is
// refused.
TEST_F(NetworkDocumentTest, ResponsesSplitIntoFilesWithTheManifestsStatus) {
    const std::string k = "K7";
    const ResponseCase cases[] = {
        {"A with success", k, "{\"K7A\":1," + ManifestMember(k, {{"A", "success"}}) + "}", "", {{"A", false, "", "1"}}},
        {"A with another status", k, "{\"K7A\":1," + ManifestMember(k, {{"A", "stale"}}) + "}", "",
         {{"A", true, "stale", "1"}}},
        {"no manifest", k, "{\"K7A\":1,\"K7B\":[2]}", "Missing Manifest",
         {{"A", true, "", "1"}, {"B", true, "", "[2]"}}},
        {"an empty doclist", k, "{\"K7A\":1," + ManifestMember(k, {}) + "}", "", {{"A", false, "", "1"}}},
        {"a manifest without a doclist", k, "{\"K7A\":1,\"K7manifest\":{\"other\":[]}}", "", {{"A", false, "", "1"}}},
        {"two documents, two statuses", k,
         "{\"K7A\":{\"x\":\"y\"},\"K7B\":[1,2]," + ManifestMember(k, {{"B", "denied"}, {"A", "success"}}) + "}", "",
         {{"A", false, "", "{\"x\":\"y\"}"}, {"B", true, "denied", "[1,2]"}}},
        {"the manifest first, an unknown name skipped", k,
         "{" + ManifestMember(k, {{"Z", "denied"}, {"A", "gone"}}) + ",\"K7A\":7}", "", {{"A", true, "gone", "7"}}},
        {"manifest is case-sensitive", k, "{\"K7A\":1,\"K7Manifest\":{\"doclist\":[]}}", "Missing Manifest",
         {{"A", true, "", "1"}, {"Manifest", true, "", "{\"doclist\":[]}"}}},
        {"a member without the key is read as if it had one", k, "{\"XYA\":1," + ManifestMember(k, {{"A", "success"}}) + "}",
         "", {{"A", false, "", "1"}}},
        {"no body: an array", k, "[\"K7A\":1]", "Missing Body", {}},
        {"no body: no quote", k, "{K7A:1}", "Missing Body", {}},
        {"no body: empty", k, "", "Missing Body", {}},
        {"an empty item key", "", "{\"A\":1," + ManifestMember("", {{"A", "success"}}) + "}", "Parse Error", {}},
        {"an empty name", k, "{\"K7\":1}", "Parse Error", {}},
        {"a name without its quote", k, "{\"K7A", "Parse Error", {}},
        {"an empty text", k, "{\"K7A\":,\"K7B\":2}", "Parse Error", {}},
        {"the body ends after the colon", k, "{\"K7A\":", "Parse Error", {}},
        {"a text before the failure stays", k, "{\"K7A\":1,\"K7\":2}", "Parse Error", {{"A", false, "", "1"}}},
        {"a manifest element cut in its name", k, "{\"K7A\":1,\"K7manifest\":{\"doclist\":[{\"doc\":\"A}", "Parse Error",
         {{"A", false, "", "1"}}},
        {"a manifest element cut in its status", k,
         "{\"K7A\":1,\"K7manifest\":{\"doclist\":[{\"doc\":\"A\",\"status\":\"succ}", "Parse Error",
         {{"A", false, "", "1"}}},
        {"a manifest element with an empty status", k,
         "{\"K7A\":1,\"K7manifest\":{\"doclist\":[{\"doc\":\"A\",\"status\":\"\"}]}}", "Parse Error",
         {{"A", false, "", "1"}}},
    };
    for (const ResponseCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(mTempFolder);
        std::filesystem::create_directory(mTempFolder);
        ResourceDirectory::RefreshAll();
        Collection collection;
        EXPECT_EQ(collection.ParseResponse(String(c.body), String(c.key)), String(c.result));
        std::vector<std::string> files;
        ASSERT_EQ(collection.GetDocumentCount(), c.documents.size());
        for (const ExpectedDocument& expected : c.documents) {
            SCOPED_TRACE(expected.name);
            const NetworkDocument* const document = collection.FindDocument(String(expected.name.c_str()));
            ASSERT_NE(document, nullptr);
            EXPECT_TRUE(document->IsIncoming());
            EXPECT_EQ(document->IsFailed(), expected.failed);
            EXPECT_EQ(document->mError, String(expected.error.c_str()));
            String text;
            if (expected.text) {
                files.push_back("IN_" + expected.name);
                EXPECT_EQ(TempFile("IN_" + expected.name), *expected.text);
                EXPECT_EQ(collection.ReadDocument(String(expected.name.c_str()), text), String());
                EXPECT_EQ(text, String(expected.text->c_str()));
            }
        }
        std::sort(files.begin(), files.end());
        EXPECT_EQ(TempFiles(), files);
    }
}

// A name from the server becomes "IN_<name>" only when it cannot leave the
// folder: otherwise that document is failed, has no file, stays failed when
// the manifest says "success", and the other documents are stored as usual.
TEST_F(NetworkDocumentTest, ServerNamesThatCouldBePathsAreNeverStored) {
    const std::string refused[] = {"../up",  "..",   "a/b",   "a\\b", "c:d",    "x..y", "a\x01b",
                                   "a\0b"s, "tab\t", "a\x7f", "a?b",  "star*", "<Temp>"};
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        const std::string body = "{\"KA\":1,\"K" + name + "\":2," + ManifestMember("K", {{name, "success"}, {"A", "success"}}) +
                                 "}";
        Collection collection;
        EXPECT_EQ(collection.ParseResponse(String(body), String("K")), String());
        const NetworkDocument* const document = collection.FindDocument(String(name));
        ASSERT_NE(document, nullptr);
        EXPECT_TRUE(document->IsFailed());
        EXPECT_EQ(document->mError, String(Collection::kRefusedNameError));
        EXPECT_TRUE(document->mAddress.GetResourceName().empty());
        String text("untouched");
        EXPECT_EQ(collection.ReadDocument(String(name), text), String(Collection::kMissing));
        EXPECT_EQ(text, String("untouched"));
        EXPECT_FALSE(collection.FindDocument(String("A"))->IsFailed());
        EXPECT_EQ(TempFiles(), (std::vector<std::string>{"IN_A"}));
        EXPECT_EQ(ListFolder(mFolder), (std::vector<std::string>{"temp"}));
    }
}

// Two names of one response that differ only in case would share a file:
// the second is refused and the first keeps its text.
TEST_F(NetworkDocumentTest, NamesDifferingOnlyInCaseDoNotShareAFile) {
    Collection collection;
    EXPECT_EQ(collection.ParseResponse(String("{\"Kdoc\":1,\"KDOC\":2,\"Kdoc\":3}"), String("K")),
              String(Collection::kMissingManifest));
    String text;
    EXPECT_EQ(collection.ReadDocument(String("doc"), text), String());
    EXPECT_EQ(text, String("3"));
    EXPECT_EQ(collection.FindDocument(String("DOC"))->mError, String(Collection::kNameClashError));
    EXPECT_EQ(collection.ReadDocument(String("DOC"), text), String(Collection::kMissing));
    EXPECT_EQ(TempFiles(), (std::vector<std::string>{"IN_doc"}));
}

// Many documents, named in order or not and listed by the manifest in order
// or not: every one gets its own file, text and status, and a name that
// differs from an earlier one only in case is refused however many came
// between them.
TEST_F(NetworkDocumentTest, ManyDocumentsInAnyOrderKeepTheirOwnStatus) {
    constexpr int kCount = 300;
    const auto nameOf = [](int i) {
        char name[16];
        snprintf(name, sizeof(name), "doc%03d", i);
        return std::string(name);
    };
    const struct {
        const char* label;
        bool reversedNames;
        bool shuffledManifest;
    } cases[] = {
        {"in order", false, false},
        {"names reversed", true, false},
        {"manifest out of order", false, true},
        {"both out of order", true, true},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(mTempFolder);
        std::filesystem::create_directory(mTempFolder);
        ResourceDirectory::RefreshAll();
        std::string body = "{";
        std::vector<std::pair<std::string, std::string>> statuses;
        for (int n = 0; n < kCount; ++n) {
            const int i = c.reversedNames ? kCount - 1 - n : n;
            body += "\"K" + nameOf(i) + "\":[" + std::to_string(i) + "],";
            // Every seventh after the first fifty comes again in capitals.
            if (i >= 50 && i % 7 == 0) {
                std::string upper = nameOf(i);
                for (char& ch : upper)
                    ch = char(toupper(ch));
                body += "\"K" + upper + "\":0,";
            }
            statuses.emplace_back(nameOf(i), i % 3 ? "success" : "late");
        }
        if (c.shuffledManifest)
            for (size_t i = 0; i + 2 < statuses.size(); i += 3)
                std::swap(statuses[i], statuses[i + 2]);
        body += ManifestMember("K", statuses) + "}";

        Collection collection;
        ASSERT_EQ(collection.ParseResponse(String(body.c_str()), String("K")), String()) << c.label;
        for (int i = 0; i < kCount; ++i) {
            const std::string name = nameOf(i);
            const NetworkDocument* const document = collection.FindDocument(String(name.c_str()));
            ASSERT_NE(document, nullptr) << c.label << " " << name;
            EXPECT_EQ(document->IsFailed(), i % 3 == 0) << c.label << " " << name;
            EXPECT_EQ(document->mError, String(i % 3 ? "" : "late")) << c.label << " " << name;
            String text;
            EXPECT_EQ(collection.ReadDocument(String(name.c_str()), text), String()) << c.label << " " << name;
            EXPECT_EQ(text.ToStdString(), "[" + std::to_string(i) + "]") << c.label << " " << name;
        }
        const uint32_t clashes = collection.GetDocumentCount() - kCount;
        EXPECT_EQ(clashes, 35u) << c.label;
        for (const NetworkDocument* document : collection.GetDocuments())
            if (document->mName.ToStdString().compare(0, 3, "DOC") == 0)
                EXPECT_EQ(document->mError, String(Collection::kNameClashError))
                    << c.label << " " << document->mName.ToStdString();
        EXPECT_EQ(TempFiles().size(), size_t(kCount)) << c.label;
    }
}

struct BodyCase {
    const char* label;
    std::vector<std::pair<std::string, std::string>> adds;
    std::vector<bool> accepted;
    std::string body;  // after CloseBody
};

// Names go in through the JSON generator; a text must be one JSON value, so
// nothing can add members of its own; a refused add leaves the body alone.
TEST_F(NetworkDocumentTest, RequestBodiesHoldEachDocumentAsOneMember) {
    const BodyCase cases[] = {
        {"A and B", {{"A", "1"}, {"B", "2"}}, {true, true}, "{\"A\":1,\"B\":2}"},
        {"none", {}, {}, "{}"},
        {"objects and arrays", {{"cfg", "{\"a\": [1, 2]}"}, {"list", " [] "}}, {true, true},
         "{\"cfg\":{\"a\": [1, 2]},\"list\": [] }"},
        {"a quote and a backslash in a name", {{"say \"hi\"\\", "true"}}, {true}, "{\"say \\\"hi\\\"\\\\\":true}"},
        {"a control character in a name", {{"a\nb", "null"}}, {true}, "{\"a\\nb\":null}"},
        {"an empty name", {{"", "1"}, {"B", "2"}}, {false, true}, "{\"B\":2}"},
        {"refused characters", {{"a/b", "1"}, {"a!", "1"}, {"a*", "1"}, {"<a", "1"}, {"a>", "1"}, {"a?", "1"}},
         {false, false, false, false, false, false}, "{}"},
        {"a text that adds a member", {{"A", "1,\"admin\":true"}}, {false}, "{}"},
        {"texts that are not JSON", {{"A", ""}, {"B", "{"}, {"C", "hello"}, {"D", "/* c */ 1"}, {"E", "1 2"}},
         {false, false, false, false, false}, "{}"},
        {"a name added twice", {{"A", "1"}, {"A", "2"}}, {true, false}, "{\"A\":1}"},
    };
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.label);
        Collection collection;
        std::vector<bool> accepted;
        for (const auto& [name, text] : c.adds)
            accepted.push_back(collection.AddDocumentText(String(name), String(text)));
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(collection.CloseBody(), String(c.body));
        const auto added = size_t(std::count(c.accepted.begin(), c.accepted.end(), true));
        EXPECT_EQ(collection.GetDocumentCount(), added);
        for (const NetworkDocument* document : collection.GetDocuments()) {
            EXPECT_FALSE(document->IsIncoming());
            EXPECT_TRUE(document->mAddress.GetResourceName().empty());
        }
        collection.ResetBody();
        EXPECT_EQ(collection.GetBody(), String("{"));
    }
}

// A resource's whole text as a member; each way it cannot be one.
TEST_F(NetworkDocumentTest, DocumentsFromResourcesAreReadWhole) {
    WriteFile("doc.json", {'[', '1', ',', '2', ']'});
    WriteFile("empty.json", {});
    WriteFile("text.txt", {'h', 'i'});
    struct Case {
        const char* label;
        ResourceAddress address;
        bool added;
    };
    const ResourceAddress folder = mLocation->GetAddress();
    const Case cases[] = {
        {"a JSON file", folder.CreateChild(Symbol("doc.json")), true},
        {"an empty file", folder.CreateChild(Symbol("empty.json")), false},
        {"a file that is not JSON", folder.CreateChild(Symbol("text.txt")), false},
        {"no such file", folder.CreateChild(Symbol("none.json")), false},
        {"no location holds it", ResourceAddress::ConstructFromString(String("<Nowhere>/doc.json")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Collection collection;
        EXPECT_EQ(collection.AddDocumentFromResource(String("D"), c.address), c.added);
        EXPECT_EQ(collection.CloseBody(), String(c.added ? "{\"D\":[1,2]}" : "{}"));
    }
}

// Reading back: only a received document with its file; the out text is
// left alone otherwise. The address is the document's own, empty for a
// sent one.
TEST_F(NetworkDocumentTest, ReadingDocumentsAnswersMissingWithoutAFile) {
    Collection collection;
    ASSERT_TRUE(collection.AddDocumentText(String("Sent"), String("1")));
    ASSERT_EQ(collection.ParseResponse(String("{\"KA\":[5],\"KGone\":6," + ManifestMember("K", {}) + "}"),
                                       String("K")),
              String());
    std::filesystem::remove(mTempFolder + "IN_Gone");
    ResourceDirectory::RefreshAll();

    struct Case {
        const char* name;
        const char* result;
        const char* text;
    };
    const Case cases[] = {
        {"A", "", "[5]"},
        {"Sent", "Missing", "before"},
        {"Gone", "Missing", "before"},
        {"Unknown", "Missing", "before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        String text("before");
        EXPECT_EQ(collection.ReadDocument(String(c.name), text), String(c.result));
        EXPECT_EQ(text, String(c.text));
    }

    ResourceAddressString address;
    EXPECT_EQ(collection.GetDocumentAddress(String("A"), address), String());
    EXPECT_EQ(address.GetResourceName(), String("IN_A"));
    EXPECT_EQ(address, mTemp->GetAddress().CreateChildString(String("IN_A")));
    EXPECT_EQ(collection.GetDocumentAddress(String("Sent"), address), String());
    EXPECT_TRUE(address.GetResourceName().empty());
    EXPECT_EQ(collection.GetDocumentAddress(String("Unknown"), address), String(Collection::kMissing));

    // Without "<Temp>/" nothing can be read or parsed.
    mTemp = nullptr;
    mLocation = nullptr;
    ResetLocations();
    String text("before");
    EXPECT_EQ(collection.ReadDocument(String("A"), text), String(Collection::kMissing));
    EXPECT_EQ(collection.ParseResponse(String("{\"KA\":1}"), String("K")), String(Collection::kParseError));
    EXPECT_EQ(text, String("before"));
}

// The received files outlive the collection; the next response of the same
// name overwrites the file whole, and a sent document that is named in a
// response becomes a received one.
TEST_F(NetworkDocumentTest, ReceivedFilesOutliveTheCollectionAndAreReplaced) {
    {
        Collection collection;
        ASSERT_EQ(collection.ParseResponse(String("{\"KA\":[1,2,3,4]," + ManifestMember("K", {{"A", "success"}}) + "}"),
                                           String("K")),
                  String());
    }
    EXPECT_EQ(TempFile("IN_A"), "[1,2,3,4]");

    Collection collection;
    ASSERT_TRUE(collection.AddDocumentText(String("A"), String("0")));
    ASSERT_EQ(collection.ParseResponse(String("{\"KA\":9," + ManifestMember("K", {{"A", "late"}}) + "}"), String("K")),
              String());
    const NetworkDocument* const document = collection.FindDocument(String("A"));
    EXPECT_TRUE(document->IsIncoming());
    EXPECT_EQ(document->mError, String("late"));
    EXPECT_EQ(TempFile("IN_A"), "9");
    EXPECT_EQ(collection.GetDocumentCount(), 1u);
}

// A file that cannot be written stops the parse; what was stored before stays.
TEST_F(NetworkDocumentTest, AFileThatCannotBeWrittenStopsTheParse) {
    Ptr<ResourceConcreteLocation> refusing = new RefusingTemp(mTemp, {"IN_B"});
    Collection collection;
    EXPECT_EQ(collection.ParseResponse(String("{\"KA\":1,\"KB\":2,\"KC\":3," + ManifestMember("K", {}) + "}"), String("K")),
              String(Collection::kParseError));
    String text;
    EXPECT_EQ(collection.ReadDocument(String("A"), text), String());
    EXPECT_EQ(text, String("1"));
    EXPECT_EQ(collection.FindDocument(String("C")), nullptr);
    EXPECT_EQ(TempFiles(), (std::vector<std::string>{"IN_A"}));
    refusing = nullptr;
}

} // namespace

#include "../fuzz/FuzzReplay.h"
#include "../fuzz/NetworkDocumentFuzzInputs.h"

namespace {

// The fuzzer's seeds and saved inputs keep the parser's rules.
TEST_F(NetworkDocumentTest, SeedsAndSavedFuzzInputsKeepTheParsersRules) {
    FuzzReplay::ExpectInputsKeepTheRules(
        ENGINE_FUZZ_INPUTS, {"network_document", &NetworkDocumentFuzz::MakeSeeds, &NetworkDocumentFuzz::ReadResponseInput});
}

} // namespace
