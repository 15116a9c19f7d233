// The issue records of a dialog through both meta streams: only the names
// are stored, and a count the data cannot hold is refused.

#include "GameEngine/dialog/JiraRecordManager.h"

#include "../metastream/MetaStreamJSONTestSupport.h"
#include "../metastream/MetaStreamTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using namespace MetaStreamTest;

JiraRecordManager FilledManager(const char* first, const char* second) {
    JiraRecordManager manager;
    for (const char* name : {first, second}) {
        Ptr<JiraRecord> record(new JiraRecord(String("summary of ") + name, String("owner")));
        record->mTexts[1] = "filled";
        record->mNumber = 42;
        manager.mRecords[String(name)] = record;
    }
    return manager;
}

void ExpectEmptyRecords(const JiraRecordManager& manager, std::initializer_list<const char*> names) {
    ASSERT_EQ(manager.mRecords.size(), names.size());
    for (const char* name : names) {
        const auto found = manager.mRecords.find(String(name));
        ASSERT_NE(found, manager.mRecords.end()) << name;
        ASSERT_TRUE(found->second) << name;
        for (const String& text : found->second->mTexts)
            EXPECT_TRUE(text.empty()) << name;
        EXPECT_EQ(found->second->mNumber, 0u) << name;
    }
}

TEST(JiraRecordManagerStream, RecordManagerStoresOnlyTheNamesThroughBothStreams) {
    JiraRecordManager written = FilledManager("recordQ1", "recordQ2");
    const Bytes bytes = WriteObject(written);
    ASSERT_FALSE(bytes.empty());
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.find("summary"), std::string::npos);
    EXPECT_EQ(text.find("owner"), std::string::npos);

    JiraRecordManager read;
    ASSERT_EQ(ReadObject(bytes, read), eMetaOp_Succeed);
    ExpectEmptyRecords(read, {"recordQ1", "recordQ2"});

    const std::string json = WriteJSON(written);
    ASSERT_FALSE(json.empty());
    EXPECT_NE(json.find("recordQ1"), std::string::npos);
    EXPECT_EQ(json.find("summary"), std::string::npos);
    JiraRecordManager readJson;
    ASSERT_EQ(ReadJSON(json, readJson), eMetaOp_Succeed) << json;
    ExpectEmptyRecords(readJson, {"recordQ1", "recordQ2"});
}

TEST(JiraRecordManagerStream, ANameStoredTwiceReadsAsOneRecord) {
    JiraRecordManager written = FilledManager("recordQ1", "recordQ2");
    Bytes bytes = WriteObject(written);
    const std::string second = "recordQ2";
    const auto at = std::search(bytes.begin(), bytes.end(), second.begin(), second.end());
    ASSERT_NE(at, bytes.end());
    *(at + 7) = '1';

    JiraRecordManager read;
    ASSERT_EQ(ReadObject(bytes, read), eMetaOp_Succeed);
    ExpectEmptyRecords(read, {"recordQ1"});
}

TEST(JiraRecordManagerStream, RecordCountBeyondTheDataIsRefused) {
    JiraRecordManager empty;
    Bytes bytes = WriteObject(empty);
    ASSERT_GE(bytes.size(), 4u);
    // The empty manager ends with its count 0: claim a huge count instead.
    const size_t countAt = bytes.size() - 4;
    ASSERT_EQ(bytes[countAt], 0);
    bytes[countAt + 3] = 0x7F;
    JiraRecordManager read;
    EXPECT_NE(ReadObject(bytes, read), eMetaOp_Succeed);
    EXPECT_TRUE(read.mRecords.empty());
}

} // namespace
