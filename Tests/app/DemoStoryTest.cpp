// The harbour master's story files as write_demo_content writes them, in a
// whole engine: his language database loads and its lines resolve, in
// English by default, with their German texts kept; the dialog's text nodes
// speak those lines; the keeper's wave keeps its pose keys and its keyframed
// value, stored as a tool that knows only the layout stores them; and the
// demo's chapter tells all three.

#include "DemoContent.h"
#include "EngineTestSupport.h"

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/animation/values/compressed/CompressedSkeletonPoseKeys.h"
#include "GameEngine/animation/values/compressed/SkeletonPoseCodec.h"
#include "GameEngine/app/content/DemoStoryContent.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/language/LanguageDB.h"
#include "GameEngine/language/LanguageRes.h"
#include "GameEngine/script/ScriptManager.h"

#include "../metastream/MetaStreamTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

class DemoStoryFiles : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        EngineTest::CopyDemoScripts(GameFolder(),
                                    {DemoStory::kLanguageDBName, DemoStory::kDialogName, DemoStory::kKeeperWaveName,
                                     "demo_story.lua"});
        ASSERT_TRUE(StartEngine());
    }
};

TEST_F(DemoStoryFiles, TheDialogSpeaksTheDatabasesLinesInEachLanguage) {
    const Handle<LanguageDB> hDatabase{Symbol(DemoStory::kLanguageDBName)};
    ASSERT_NE(hDatabase.Get(), nullptr);
    const Handle<Dlg> hDialog{Symbol(DemoStory::kDialogName)};
    const Dlg* const dialog = hDialog.Get();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetNodes().size(), 2u);

    const struct {
        const char* mLine;
        const char* mNode;
        const char* mEnglish;
        const char* mGerman;
    } lines[] = {
        {DemoStory::kGreetingLine, DemoStory::kGreetingNode, DemoStory::kGreetingText, DemoStory::kGreetingTextGerman},
        {DemoStory::kFarewellLine, DemoStory::kFarewellNode, DemoStory::kFarewellText, DemoStory::kFarewellTextGerman},
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line.mLine);
        const LanguageRes* const res = LanguageDB::FindLoadedLanguageRes(Symbol(line.mLine));
        ASSERT_NE(res, nullptr);
        EXPECT_STREQ(res->mResolvedLocalData.mText.c_str(), line.mEnglish);
        bool bGerman = false;
        for (int32_t i = 0; i < res->mLocalData.GetSize(); ++i)
            bGerman = bGerman || res->mLocalData[i].mText == String(line.mGerman);
        EXPECT_TRUE(bGerman);

        const auto* const node = dynamic_cast<const DlgNodeText*>(dialog->FindNodeByName(Symbol(line.mNode)));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(uint32_t(node->mLangResProxy.mLangID), res->mID);
        EXPECT_STREQ(node->mLangResProxy.GetText().c_str(), line.mEnglish);
    }
}

TEST_F(DemoStoryFiles, TheKeepersWaveHoldsPoseKeysAndOneValue) {
    const Handle<Animation> hWave{Symbol(DemoStory::kKeeperWaveName)};
    const Animation* const wave = hWave.Get();
    ASSERT_NE(wave, nullptr);
    EXPECT_FLOAT_EQ(wave->mLength, DemoStory::kKeeperWaveLength);
    ASSERT_EQ(wave->GetValueCount(), 2u);

    // The arm's rotation at each frame, read from the block the key data
    // holds: the turn about z the writer was given.
    const auto* const pose = dynamic_cast<const CompressedSkeletonPoseKeys*>(wave->GetValue(0));
    ASSERT_NE(pose, nullptr);
    EXPECT_EQ(pose->GetName(), Symbol(DemoStory::kKeeperWavePoseValue));
    ASSERT_EQ(pose->GetFrameCount(), int32_t(DemoStory::kKeeperWaveFrames));
    ASSERT_EQ(pose->GetBoneCount(), 4);
    const uint8_t* const block = pose->GetBlock();
    uint64_t firstBone = 0;
    std::memcpy(&firstBone, block + CompressedSkeletonPoseKeys::kHeaderBytes, sizeof(firstBone));
    EXPECT_EQ(firstBone, Symbol("arm").GetCRC());
    const size_t frameBytes = 16 * 4;
    const uint8_t* const frames = block + CompressedSkeletonPoseKeys::kHeaderBytes + 8 * 4;
    for (size_t frame = 0; frame < DemoStory::kKeeperWaveFrames; ++frame) {
        uint32_t words[16];
        std::memcpy(words, frames + frame * frameBytes, sizeof(words));
        const Quaternion arm = SkeletonPoseCodec::DecodeQuaternion64({words[8], words[12]});
        EXPECT_NEAR(arm.z, DemoStory::kArmWaveZ[frame][0], 1e-5f) << frame;
        EXPECT_NEAR(arm.w, DemoStory::kArmWaveZ[frame][1], 1e-3f) << frame;
    }

    const auto* const value = dynamic_cast<const KeyframedValue<float>*>(wave->GetValue(1));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->GetName(), Symbol(DemoStory::kKeeperWaveValue));
    // Up at half its length, down at both ends.
    const float half = DemoStory::kKeeperWaveLength * 0.5f;
    for (const auto& [time, expected] : {std::pair{0.0f, 0.0f}, {half * 0.5f, 0.5f}, {half, 1.0f},
                                         {DemoStory::kKeeperWaveLength, 0.0f}})
        EXPECT_FLOAT_EQ(value->Evaluate(time), expected) << time;
}

// The animations' sections are what a tool that knows only the stored
// layout writes (fixtures/make_animations.py), byte for byte.
TEST(DemoStoryWave, IsTheLayoutsBytes) {
    const auto read = [](const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return MetaStreamTest::Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    };
    for (const char* const name : {DemoStory::kKeeperWaveName, DemoStory::kKeeperReachName}) {
        SCOPED_TRACE(name);
        const MetaStreamTest::Bytes demo = read(std::string(DEMO_GAME_FOLDER) + name);
        const MetaStreamTest::Bytes layout = read(std::string(ANIMATION_FIXTURES "/") + name);
        ASSERT_FALSE(layout.empty());
        EXPECT_EQ(MetaStreamTest::FirstSection(demo), MetaStreamTest::FirstSection(layout));
    }
}

TEST_F(DemoStoryFiles, TheChapterTellsTheLinesTheDialogAndTheWave) {
    ScriptManager::ExecuteText(String("demoLines = {}\n"
                                      "function DemoLog(line) demoLines[#demoLines + 1] = line end\n"
                                      "ThreadStart(function() require(\"demo_story.lua\").Play() end)"));
    RunFrames(2);
    const std::vector<String> told = ScriptManager::ExecuteText(String("return table.concat(demoLines, '\\n')"));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(std::string(told.front().c_str()),
              std::string("The harbour master: \"") + DemoStory::kGreetingText + "\" Later: \"" +
                  DemoStory::kFarewellText + "\"\nHis dialog \"" + DemoStory::kDialogName +
                  "\" is ready.\nThe keeper's wave lasts 1.5 seconds.");
}

} // namespace
