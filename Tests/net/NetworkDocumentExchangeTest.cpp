// One exchange with the web stand-in: a collection's body goes out as the
// request body, and the multi-document answer with its item-key header
// comes back as received files with their statuses.

#include "HttpWebFixture.h"

#include "GameEngine/net/NetworkDocumentCollection.h"
#include "GameEngine/net/WebHeaders.h"

#include <gtest/gtest.h>

namespace {

// Mounts a directory location under the collection's temp folder name, then posts two documents as
// one body and hands the answer to the same collection, which afterwards lists the received
// documents under the names that were sent.
class NetworkDocumentExchange : public HttpWeb::Fixture {
protected:
    void SetUp() override {
        HttpWeb::Fixture::SetUp();
        mTempPath = Folder().Path() + "temp/";
        ResourceConcreteLocation_Directory::Create(mpTemp, Symbol(NetworkDocumentCollection::kTempFolder),
                                                   String(mTempPath.c_str()), true);
        // A fatal failure here keeps the test body from running without the location.
        ASSERT_TRUE(mpTemp);
    }
    void TearDown() override {
        // The reference is dropped before the folder is deleted, and both come before the base
        // teardown, since the path lies under Folder().
        mpTemp = nullptr;
        std::filesystem::remove_all(mTempPath);
        HttpWeb::Fixture::TearDown();
    }

    std::string mTempPath;
    Ptr<ResourceConcreteLocation> mpTemp;
};

TEST_F(NetworkDocumentExchange, TheBodyGoesOutAndTheAnswerComesBackAsFiles) {
    NetworkDocumentCollection collection;
    ASSERT_TRUE(collection.AddDocumentText(String("A"), String("1")));
    ASSERT_TRUE(collection.AddDocumentText(String("B"), String("{\"x\":2}")));
    const String body = collection.CloseBody();

    HttpHeaderMap headers;
    Http::SetDefaultContentHeaders(headers);
    HttpResponse response;
    ASSERT_TRUE(Http::FetchString(Url("/documents"), HttpMethod::ePost, &body, 60, &headers, &response))
        << response.mError;
    const std::vector<WebFakeRequest> log = Web().ReadLog();
    ASSERT_EQ(log.size(), 1u);
    // Texts go in as raw JSON, in the order added: "1" arrives as a number, not a quoted string.
    EXPECT_EQ(log[0].mBody, "{\"A\":1,\"B\":{\"x\":2}}");

    // An empty string means the answer was split; B's "quota" does not make the parse itself fail.
    EXPECT_EQ(collection.ParseResponse(response.mResult, WebHeaders::GetItemKey(response.mHeaders)), String());
    struct Case {
        const char* name;
        bool failed;
        const char* error;
        const char* text;
    };
    // A refused document still keeps its text, so B is both failed and readable.
    const Case cases[] = {{"A", false, "", "[1,2]"}, {"B", true, "quota", "{\"n\":3}"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NetworkDocument* const document = collection.FindDocument(String(c.name));
        ASSERT_NE(document, nullptr);
        EXPECT_TRUE(document->IsIncoming());
        EXPECT_EQ(document->IsFailed(), c.failed);
        EXPECT_EQ(document->mError, String(c.error));
        String text;
        EXPECT_EQ(collection.ReadDocument(String(c.name), text), String());
        EXPECT_EQ(text, String(c.text));
    }
}

} // namespace
