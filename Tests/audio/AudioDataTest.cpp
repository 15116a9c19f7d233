// The audio file record through both meta streams.

#include "../metastream/MetaStreamJSONTestSupport.h"
#include "../metastream/MetaStreamTestSupport.h"

#include "GameEngine/audio/AudioData.h"

#include <gtest/gtest.h>

namespace {

using namespace MetaStreamTest;

TEST(AudioDataStream, ReadsBackThroughBothStreams) {
    ContainerServices services;
    ASSERT_TRUE(services.ok);
    ConsoleCapture console;
    EXPECT_STREQ(GetMetaClassDescription<AudioData>()->mpTypeInfoName, "class AudioData");

    const struct {
        const char* name;
        float length;
    } cases[] = {{"", 0.0f}, {"music/theme.ogg", 93.25f}, {"a b\\c.wav", -1.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioData written;
        written.mFilename = c.name;
        written.mLength = c.length;

        const Bytes file = WriteObject(written);
        ASSERT_FALSE(file.empty()) << console.Text();
        AudioData fromBinary;
        ASSERT_EQ(ReadObject(file, fromBinary), eMetaOp_Succeed) << console.Text();

        const std::string text = WriteJSON(written);
        ASSERT_FALSE(text.empty()) << console.Text();
        EXPECT_NE(text.find(Member("mLength")), std::string::npos) << text;
        AudioData fromJson;
        ASSERT_EQ(ReadJSON(text, fromJson), eMetaOp_Succeed) << console.Text();

        for (const AudioData* read : {&fromBinary, &fromJson}) {
            EXPECT_EQ(read->mFilename, written.mFilename);
            EXPECT_EQ(read->mLength, written.mLength);
        }
    }
}

} // namespace
