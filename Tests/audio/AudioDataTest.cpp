// The audio file record through both meta streams.

#include "../metastream/MetaStreamFixture.h"

#include "GameEngine/audio/AudioData.h"
#include "GameEngine/core/EngineHeap.h"

#include <gtest/gtest.h>

namespace {

using namespace MetaStreamTest;

// Checks that an audio record keeps its file name and length through serialization, and that its
// type description can make and delete one. The first test looks for a member in the JSON text,
// then sends the record through the listed stored forms; the second works through the
// description's operation table.
class AudioDataStream : public MetaStreamFixture {};

TEST_F(AudioDataStream, ReadsBackThroughBothStreams) {
    EXPECT_STREQ(GetMetaClassDescription<AudioData>()->mpTypeInfoName, "class AudioData");

    // The first case matches an empty record, so only the other two show that values were really
    // read. 93.25 and -1.5 are exact in binary, which allows plain equality on the lengths.
    const struct {
        const char* name;
        float length;
    } cases[] = {{"", 0.0f}, {"music/theme.ogg", 93.25f}, {"a b\\c.wav", -1.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioData written;
        written.mFilename = c.name;
        written.mLength = c.length;

        const std::string text = WriteJSON(written);
        EXPECT_NE(text.find(Member("mLength")), std::string::npos) << text;

        for (const StoredForm& form : kStoredForms) {
            SCOPED_TRACE(form.name);
            AudioData read;
            ASSERT_EQ(WriteAndReadBack(written, read, form), eMetaOp_Succeed) << console.Text();
            EXPECT_EQ(read.mFilename, written.mFilename);
            EXPECT_EQ(read.mLength, written.mLength);
        }
    }
}

// The description makes a record with no file and no length, from the engine
// heap at 16-byte alignment.
TEST(AudioData, TheDescriptionMakesAnEmptyRecord) {
    MetaClassDescription* const description = GetMetaClassDescription<AudioData>();
    ASSERT_NE(description->mpObjectOperations, nullptr);
    auto* const made = static_cast<AudioData*>(description->mpObjectOperations->mpNew());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(made) % 16, 0u);
    EXPECT_EQ(EngineHeap::GetSize(made), uint32_t(sizeof(AudioData)));
    EXPECT_TRUE(made->mFilename.empty());
    EXPECT_EQ(made->mLength, 0.0f);
    // Memory from mpNew goes back through the same table.
    description->mpObjectOperations->mpDelete(made);
}

} // namespace
