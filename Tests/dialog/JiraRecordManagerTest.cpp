// The issue records of a dialog: only the keys are stored, in the stream's
// secondary section, and a stored count or key the data cannot hold fails
// the read and leaves the manager as it was.

#include "GameEngine/dialog/JiraRecordManager.h"

#include "../fuzz/JiraRecordsFuzzInputs.h"
#include "../fuzz/SavedFuzzInputs.h"
#include "../metastream/MetaStreamJSONTestSupport.h"
#include "../metastream/MetaStreamTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace MetaStreamTest;
using JiraRecordsFuzz::KeysOf;
using JiraRecordsFuzz::KeysSection;
using JiraRecordsFuzz::NestedFile;
using JiraRecordsFuzz::ReadNested;
using JiraRecordsFuzz::SavedSecondarySection;
using Keys = std::set<std::string>;

// Records as the editing tool fills them.
JiraRecordManager FilledManager(const Keys& keys) {
    JiraRecordManager manager;
    for (const std::string& key : keys) {
        Ptr<JiraRecord> record(new JiraRecord(String("summary of ") + key.c_str(), String("owner")));
        record->mTexts[1] = "filled";
        record->mNumber = 42;
        manager.mRecords[String(key.c_str())] = record;
    }
    return manager;
}

class JiraRecordManagerStream : public ::testing::Test {
protected:
    ConsoleCapture console;   // refusals are printed
};

TEST_F(JiraRecordManagerStream, StoredSectionsReadAsTheirDistinctKeys) {
    struct Case {
        const char* name;
        Bytes section;
        Keys keys;             // read, and stored again by a save
        const char* refusal;   // null when the read succeeds
    };
    const char* const kCountRefused = "does not fit the data";
    const std::vector<Case> cases = {
        {"count 0", ByteWriter().U32(0).bytes, {}, nullptr},
        {"three keys, two equal", ByteWriter().U32(3).Str("DLG-9").Str("ART-2").Str("DLG-9").bytes,
         {"ART-2", "DLG-9"}, nullptr},
        {"bytes after the keys", ByteWriter().U32(1).Str("DLG-1").U32(7).bytes, {"DLG-1"}, nullptr},
        {"negative count", ByteWriter().U32(0xFFFFFFFF).bytes, {}, kCountRefused},
        {"count past the bytes left", ByteWriter().U32(1000).Str("DLG-1").bytes, {}, kCountRefused},
        {"huge count", ByteWriter().U32(0x7FFFFFFF).bytes, {}, kCountRefused},
        {"second key cut short", ByteWriter().U32(2).Str("DLG-1").U32(10).Text("DLG").bytes, {}, "longer than"},
        {"count cut short", Bytes{1, 0}, {}, "past the end"},
    };
    for (const Case& c : cases) {
        console.Clear();
        JiraRecordManager read;
        const int32_t result = ReadNested(NestedFile(c.section), read);
        EXPECT_EQ(result == eMetaOp_Succeed, !c.refusal) << c.name;
        EXPECT_EQ(KeysOf(read), c.keys) << c.name;
        EXPECT_TRUE(JiraRecordsFuzz::RecordsAreEmpty(read)) << c.name;
        if (c.refusal)
            EXPECT_NE(console.Text().find(c.refusal), std::string::npos) << c.name << ": " << console.Text();
        else
            EXPECT_EQ(SavedSecondarySection(read), KeysSection(c.keys)) << c.name;
    }
}

TEST_F(JiraRecordManagerStream, ReadingAddsKeysAndReplacesTheirRecords) {
    JiraRecordManager manager = FilledManager({"ART-2", "DLG-1"});
    ASSERT_EQ(ReadNested(NestedFile(ByteWriter().U32(2).Str("DLG-1").Str("DLG-5").bytes), manager), eMetaOp_Succeed);
    EXPECT_EQ(KeysOf(manager), (Keys{"ART-2", "DLG-1", "DLG-5"}));
    EXPECT_EQ(manager.mRecords[String("ART-2")]->mNumber, 42u);
    EXPECT_EQ(manager.mRecords[String("DLG-1")]->mNumber, 0u);
}

TEST_F(JiraRecordManagerStream, SavingStoresOnlyTheKeysWhateverTheRecordsHold) {
    const Keys keys = {"DLG-12", "ART-7", "DLG-3"};
    JiraRecordManager filled = FilledManager(keys);
    const Bytes file = WriteObject(filled);
    ASSERT_FALSE(file.empty());
    // Nothing in the default section, the keys ascending in the secondary one.
    EXPECT_TRUE(StoredSection(file, 1).empty());
    EXPECT_EQ(StoredSection(file, 2), KeysSection(keys));
    const std::string text(file.begin(), file.end());
    EXPECT_EQ(text.find("summary"), std::string::npos);
    EXPECT_EQ(text.find("owner"), std::string::npos);

    // Loaded, filled in by the tool and saved again: the same keys.
    JiraRecordManager loaded;
    ASSERT_EQ(ReadNested(MakeVersion5(file), loaded), eMetaOp_Succeed);
    EXPECT_EQ(KeysOf(loaded), keys);
    EXPECT_TRUE(JiraRecordsFuzz::RecordsAreEmpty(loaded));
    for (auto& [key, record] : loaded.mRecords) {
        record->mTexts[2] = "attached later";
        record->mNumber = 7;
    }
    EXPECT_EQ(SavedSecondarySection(loaded), KeysSection(keys));
}

// A stream opened for reading has no secondary section: the keys held stay
// and are marked unread, and saving them then fails instead of storing a
// list without the file's keys. A read that reaches the keys clears the mark.
TEST_F(JiraRecordManagerStream, KeysAStreamCannotReachAreKeptAndNotSavedOver) {
    JiraRecordManager stored = FilledManager({"DLG-1", "DLG-2"});
    const Bytes file = WriteObject(stored);
    ASSERT_FALSE(file.empty());

    JiraRecordManager loaded = FilledManager({"ART-2"});
    EXPECT_EQ(ReadObject(file, loaded), eMetaOp_Succeed);
    EXPECT_EQ(KeysOf(loaded), (Keys{"ART-2"}));
    EXPECT_TRUE(loaded.mbKeysUnread);
    console.Clear();
    EXPECT_TRUE(WriteObject(loaded).empty());
    EXPECT_NE(console.Text().find("issue keys"), std::string::npos) << console.Text();

    // A nested stream without the section cannot give them either.
    EXPECT_EQ(ReadNested(NestedFile({}), loaded), eMetaOp_Succeed);
    EXPECT_TRUE(loaded.mbKeysUnread);

    ASSERT_EQ(ReadNested(MakeVersion5(file), loaded), eMetaOp_Succeed);
    EXPECT_FALSE(loaded.mbKeysUnread);
    EXPECT_EQ(KeysOf(loaded), (Keys{"ART-2", "DLG-1", "DLG-2"}));
    EXPECT_EQ(SavedSecondarySection(loaded), KeysSection({"ART-2", "DLG-1", "DLG-2"}));
}

// From any section but the main one the member is skipped: a write there fails.
TEST_F(JiraRecordManagerStream, WritingOutsideTheMainSectionFails) {
    JiraRecordManager manager = FilledManager({"DLG-1"});
    MetaStream_Binary stream;
    ASSERT_TRUE(stream.OpenForWriteToMemory(ResourceAddress()));
    ASSERT_TRUE(stream.BeginAsyncSection());
    EXPECT_NE(MetaSerializeFull(&stream, &manager, GetMetaClassDescription<JiraRecordManager>()), eMetaOp_Succeed);
    EXPECT_NE(console.Text().find("outside the main section"), std::string::npos) << console.Text();
    EXPECT_EQ(stream.GetCurrentSection(), MetaStream_Binary::eSection_Async);
    EXPECT_EQ(stream.GetSize(), 0u);
    stream.EndAsyncSection();

    // Inside the secondary section the keys nest one level deeper.
    ASSERT_TRUE(stream.EnterSecondarySection());
    EXPECT_EQ(MetaSerializeFull(&stream, &manager, GetMetaClassDescription<JiraRecordManager>()), eMetaOp_Succeed);
    EXPECT_EQ(stream.GetCurrentSection(), MetaStream_Binary::eSection_Debug);
    stream.LeaveSecondarySection();
    EXPECT_EQ(stream.GetCurrentSection(), MetaStream_Binary::eSection_Default);
    Ptr<DataStream> out;
    stream.CloseAndGetStream(out);
    EXPECT_EQ(StoredSection(BytesOf(out), 2), KeysSection({"DLG-1"}));
}

TEST_F(JiraRecordManagerStream, JSONKeepsTheKeysWithTheRestOfTheDocument) {
    JiraRecordManager written = FilledManager({"DLG-2", "DLG-1"});
    const std::string json = WriteJSON(written);
    ASSERT_FALSE(json.empty());
    EXPECT_NE(json.find("DLG-1"), std::string::npos);
    EXPECT_EQ(json.find("summary"), std::string::npos);
    JiraRecordManager read;
    ASSERT_EQ(ReadJSON(json, read), eMetaOp_Succeed) << json;
    EXPECT_EQ(KeysOf(read), (Keys{"DLG-1", "DLG-2"}));
    EXPECT_FALSE(read.mbKeysUnread);
    EXPECT_TRUE(JiraRecordsFuzz::RecordsAreEmpty(read));
}

TEST_F(JiraRecordManagerStream, DestructionReleasesEveryRecord) {
    Ptr<JiraRecord> kept(new JiraRecord());
    {
        JiraRecordManager manager;
        manager.mRecords[String("DLG-1")] = kept;
        EXPECT_EQ(kept->mRefCount.Get(), 2);
    }
    EXPECT_EQ(kept->mRefCount.Get(), 1);
}

// The fuzzer's seeds and saved inputs, replayed through its own code.
TEST_F(JiraRecordManagerStream, SeedsAndSavedFuzzInputsReadConsistently) {
    for (const Bytes& seed : JiraRecordsFuzz::MakeSeeds())
        EXPECT_TRUE(JiraRecordsFuzz::ReadRecordsInput(seed.data(), seed.size()));
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "jira_records");
    EXPECT_FALSE(inputs.empty());
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(JiraRecordsFuzz::ReadRecordsInput(input.bytes.data(), input.bytes.size())) << input.name;
}

} // namespace
