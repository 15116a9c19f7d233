#include "GameEngine/dialog/JiraRecordManager.h"
#include "GameEngine/meta/TaskOwner.h"

#include "MetaStreamJSONTestSupport.h"
#include "MetaStreamTestSupport.h"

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

TEST(TaskTrackingStream, RecordManagerStoresOnlyTheNamesThroughBothStreams) {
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

TEST(TaskTrackingStream, ANameStoredTwiceReadsAsOneRecord) {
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

TEST(TaskTrackingStream, RecordCountBeyondTheDataIsRefused) {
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

TEST(TaskTrackingStream, TaskOwnerStartsAtZeroAndSerialisesItsTaskId) {
    TaskOwner owner;
    EXPECT_EQ(owner.mTaskID, 0u);
    EXPECT_FALSE(owner.IsTaskQuery());
    EXPECT_EQ(owner.GetTaskOwner(), &owner);
    MetaClassDescription* const description = owner.GetTaskOwnerDescription();
    EXPECT_EQ(description, GetMetaClassDescription<TaskOwner>());
    EXPECT_STREQ(description->mpTypeInfoName, "class TaskOwner");
    ASSERT_NE(description->FindMember("mTaskID"), nullptr);
    EXPECT_NE(description->GetOperation(eMetaOpFour), nullptr);

    owner.mTaskID = 0xA1B2C3D4u;
    TaskOwner copy;
    copy = owner;
    EXPECT_EQ(copy.mTaskID, 0xA1B2C3D4u);

    const std::string json = WriteJSON(owner);
    EXPECT_NE(json.find(Member("mTaskID")), std::string::npos) << json;
    TaskOwner readJson;
    ASSERT_EQ(ReadJSON(json, readJson), eMetaOp_Succeed);
    EXPECT_EQ(readJson.mTaskID, 0xA1B2C3D4u);

    TaskOwner readBinary;
    ASSERT_EQ(ReadObject(WriteObject(owner), readBinary), eMetaOp_Succeed);
    EXPECT_EQ(readBinary.mTaskID, 0xA1B2C3D4u);
}

} // namespace
