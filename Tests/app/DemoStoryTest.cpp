// The harbour master's story files as write_demo_content writes them, in a
// whole engine: his language database loads and its lines resolve, in
// English by default, with their German texts kept; the keeper's dialog
// reads back with its folder and chains, and its text nodes speak those
// lines; the keeper's wave keeps its pose keys and its keyframed
// value, stored as a tool that knows only the layout stores them; the
// demo's story chapter tells all three; and its dialog chapter runs the
// keeper's greeting and tells what the dialog left.

#include "DemoContent.h"
#include "EngineTestSupport.h"

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/animation/values/compressed/CompressedSkeletonPoseKeys.h"
#include "GameEngine/animation/values/compressed/SkeletonPoseCodec.h"
#include "GameEngine/app/content/DemoActingContent.h"
#include "GameEngine/app/content/DemoStoryContent.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/PerformanceTimer.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgFolder.h"
#include "GameEngine/dialog/DlgLine.h"
#include "GameEngine/dialog/DlgManager.h"
#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/language/LanguageDB.h"
#include "GameEngine/language/LanguageRes.h"
#include "GameEngine/render/objects/RenderObject_Text2.h"
#include "GameEngine/render/objects/TextDialogService.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentRenderObjects.h"
#include "GameEngine/scene/GameLogic.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/script/ScriptManager.h"
#include "Platform/win32/Win32.h"

#include "../metastream/MetaStreamTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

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

    const struct {
        const char* mLine;
        const char* mNode;
        const char* mEnglish;
        const char* mGerman;
    } lines[] = {
        {DemoStory::kGreetingLine, DemoStory::kGreetingNode, DemoStory::kGreetingText, DemoStory::kGreetingTextGerman},
        {DemoStory::kLampLine, DemoStory::kLampReplyNode, DemoStory::kLampText, DemoStory::kLampTextGerman},
        {DemoStory::kTideLine, DemoStory::kTideReplyNode, DemoStory::kTideText, DemoStory::kTideTextGerman},
        {DemoStory::kFarewellLine, DemoStory::kFarewellNode, DemoStory::kFarewellText,
         DemoStory::kFarewellTextGerman},
        {DemoStory::kGullsLine, DemoStory::kGullsNode, DemoStory::kGullsText, DemoStory::kGullsTextGerman},
        {DemoStory::kYearsLine, DemoStory::kYearsNode, DemoStory::kYearsText, DemoStory::kYearsTextGerman},
        {DemoStory::kStormLine, DemoStory::kStormNode, DemoStory::kStormText, DemoStory::kStormTextGerman},
        {DemoStory::kCalmLine, DemoStory::kCalmNode, DemoStory::kCalmText, DemoStory::kCalmTextGerman},
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line.mLine);
        const LanguageRes* const res = LanguageDB::FindLanguageResByResName(Symbol(line.mLine), nullptr, false);
        ASSERT_NE(res, nullptr);
        EXPECT_STREQ(res->mResolvedLocalData.mText.c_str(), line.mEnglish);
        bool bGerman = false;
        for (int32_t i = 0; i < res->mLocalData.GetSize(); ++i)
            bGerman = bGerman || res->mLocalData[i].mText == String(line.mGerman);
        EXPECT_TRUE(bGerman);

        // A text node speaks its line; a choice's reply is an exchange of one line.
        const DlgNode* const found = dialog->FindNodeByName(Symbol(line.mNode));
        const LanguageResProxy* proxy = nullptr;
        if (const auto* const text = dynamic_cast<const DlgNodeText*>(found))
            proxy = &text->mLangResProxy;
        if (const auto* const exchange = dynamic_cast<const DlgNodeExchange*>(found)) {
            std::vector<int32_t> ids;
            ASSERT_EQ(exchange->GetEntryIDs(DlgNodeExchange::Entry::eLine, ids), 1);
            const DlgLine* const spoken = exchange->FindLine(ids.front());
            proxy = spoken ? &spoken->mLangResProxy : nullptr;
        }
        ASSERT_NE(proxy, nullptr);
        EXPECT_EQ(uint32_t(proxy->mLangID), res->mID);
        EXPECT_STREQ(proxy->GetText().c_str(), line.mEnglish);
    }
}

// The node a head's link names, or null.
const DlgNode* LinkedNode(const Dlg& dialog, const DlgChainHead* head) {
    return head ? dialog.FindNode(head->mLink.mDlgObjID) : nullptr;
}

// The chain a head starts, each node as its name and kind, as far as the
// links lead (a loop ends it).
std::vector<std::pair<Symbol, int32_t>> ChainFrom(const Dlg& dialog, const DlgChainHead* head) {
    std::vector<std::pair<Symbol, int32_t>> chain;
    for (const DlgNode* node = LinkedNode(dialog, head); node && chain.size() < 16;
         node = dialog.FindNode(node->mNext.mDlgObjID))
        chain.emplace_back(node->mName, node->GetType());
    return chain;
}

// Folder "talk" holds three chains: the greeting's, which jumps to the
// parting's, and the questions'; the choices' and the cases' chains hang
// from their nodes, and each leads back to the first node of its chain.
TEST_F(DemoStoryFiles, TheKeepersDialogReadsBackItsTalk) {
    const Handle<Dlg> hDialog{Symbol(DemoStory::kDialogName)};
    const Dlg* const dialog = hDialog.Get();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->GetFolders().size(), 1u);
    const DlgFolder* const talk = dialog->GetFolder(0);
    EXPECT_EQ(talk->mName, Symbol(DemoStory::kTalkFolder));
    EXPECT_EQ(dialog->mDefFolderID, talk->mDlgObjID);

    using Chain = std::vector<std::pair<Symbol, int32_t>>;
    const struct {
        const char* mHead;
        Chain mChain;
    } chains[] = {
        {DemoStory::kMainChain,
         {{Symbol(DemoStory::kGreetingNode), DlgNode::eTypeText},
          {Symbol(DemoStory::kExchangeNode), DlgNode::eTypeExchange},
          {Symbol(DemoStory::kScriptNode), DlgNode::eTypeScript},
          {Symbol(DemoStory::kWaitNode), DlgNode::eTypeWait},
          {Symbol(DemoStory::kLogicNode), DlgNode::eTypeLogic},
          {Symbol(DemoStory::kJumpNode), DlgNode::eTypeJump}}},
        {DemoStory::kPartingChain,
         {{Symbol(DemoStory::kFarewellNode), DlgNode::eTypeText},
          {Symbol(DemoStory::kPartingExitNode), DlgNode::eTypeExit}}},
        {DemoStory::kQuestionsChain,
         {{Symbol(DemoStory::kChoicesNode), DlgNode::eTypeChoices},
          {Symbol(DemoStory::kListenNode), DlgNode::eTypeWait}}},
    };
    ASSERT_EQ(talk->GetNumChildren(), int32_t(std::size(chains)));
    for (int32_t i = 0; i < talk->GetNumChildren(); ++i) {
        SCOPED_TRACE(chains[i].mHead);
        const DlgChild* const head = talk->GetChild(i);
        EXPECT_EQ(head->mName, Symbol(chains[i].mHead));
        EXPECT_EQ(ChainFrom(*dialog, head), chains[i].mChain);
        const DlgNode* const first = LinkedNode(*dialog, head);
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(first->mFlags.mFlags & DlgNode::eFlagFirstInChain);
        EXPECT_EQ(first->GetChainHeadID(), head->mDlgObjID);
    }
    const auto* const onward =
        dynamic_cast<const DlgNodeJump*>(dialog->FindNodeByName(Symbol(DemoStory::kJumpNode)));
    ASSERT_NE(onward, nullptr);
    EXPECT_EQ(onward->GetJumpTargetIDIn(*dialog), dialog->FindNodeByName(Symbol(DemoStory::kFarewellNode))->mDlgObjID);

    const auto* const ask =
        dynamic_cast<const DlgNodeChoices*>(dialog->FindNodeByName(Symbol(DemoStory::kChoicesNode)));
    ASSERT_NE(ask, nullptr);
    ASSERT_EQ(ask->mChoices.GetNumChildren(), 2);
    const struct {
        const char* mChoice;
        const char* mReply;
    } choices[] = {{DemoStory::kLampChoice, DemoStory::kLampReplyNode},
                   {DemoStory::kTideChoice, DemoStory::kTideReplyNode}};
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(choices[i].mChoice);
        const DlgChild* const choice = ask->mChoices.GetChild(i);
        EXPECT_EQ(choice->mName, Symbol(choices[i].mChoice));
        EXPECT_EQ(ChainFrom(*dialog, choice), (Chain{{Symbol(choices[i].mReply), DlgNode::eTypeExchange}}));
        EXPECT_EQ(dialog->GetChildOwnerNodeID(choice->mDlgObjID), ask->mDlgObjID);
        const DlgNode* const reply = LinkedNode(*dialog, choice);
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(dialog->FindChainOwnerNode(reply->mDlgObjID), ask);
        EXPECT_EQ(dialog->FindChainFirstNode(reply->mDlgObjID), ask);
    }

    // Whichever reply is chosen, the post-choice chain follows it.
    const DlgChild* const after = ask->GetPostChoice();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->mName, Symbol(DemoStory::kAfterReplyChild));
    EXPECT_EQ(ChainFrom(*dialog, after), (Chain{{Symbol(DemoStory::kSequenceNode), DlgNode::eTypeSequence},
                                                {Symbol(DemoStory::kConditionalNode), DlgNode::eTypeConditional},
                                                {Symbol(DemoStory::kQuestionsExitNode), DlgNode::eTypeExit}}));

    // The musings and the weather's cases each head one text node.
    const auto* const musing =
        dynamic_cast<const DlgNodeSequence*>(dialog->FindNodeByName(Symbol(DemoStory::kSequenceNode)));
    ASSERT_NE(musing, nullptr);
    const auto* const weather =
        dynamic_cast<const DlgNodeConditional*>(dialog->FindNodeByName(Symbol(DemoStory::kConditionalNode)));
    ASSERT_NE(weather, nullptr);
    const struct {
        const DlgChildSet* mSet;
        std::vector<std::pair<const char*, const char*>> mChildren;
    } sets[] = {
        {&musing->mElements, {{"once", DemoStory::kGullsNode}, {"twice", DemoStory::kYearsNode}}},
        {&weather->mCases, {{DemoStory::kStormCase, DemoStory::kStormNode}, {DemoStory::kCalmCase, DemoStory::kCalmNode}}},
    };
    for (const auto& set : sets) {
        ASSERT_EQ(set.mSet->GetNumChildren(), int32_t(set.mChildren.size()));
        for (int32_t i = 0; i < set.mSet->GetNumChildren(); ++i) {
            const DlgChild* const child = set.mSet->GetChild(i);
            SCOPED_TRACE(set.mChildren[i].first);
            EXPECT_EQ(child->mName, Symbol(set.mChildren[i].first));
            EXPECT_EQ(dialog->FindChildByName(child->mName), child);
            EXPECT_EQ(ChainFrom(*dialog, child), (Chain{{Symbol(set.mChildren[i].second), DlgNode::eTypeText}}));
        }
    }
    const auto* const twice = dynamic_cast<const DlgNodeSequence::Element*>(musing->mElements.GetChild(1));
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(twice->mRepeat, DlgNodeSequence::Element::eTwo);
    // The storm case's rule asks the game logic; the calm case has none.
    EXPECT_TRUE(weather->mCases.GetChild(0)->mVisCond.HasRule(true));
    EXPECT_FALSE(weather->mCases.GetChild(1)->mVisCond.HasRule(true));
}

// The harbour with the demo's places and its story, the game folder its own
// project, as the demo's night runs it: a dialog system file turns the
// dialog trees on.
class DemoGreetingCaption : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        UseGameFolderAsProject();
        ASSERT_TRUE(EngineTest::CopyDemoDialogPlaces(GameFolder()));
    }
    // The engine started with the lines' database loaded, as the boot
    // script loads it.
    void StartWithLines() {
        ASSERT_TRUE(StartEngine());
        mhLines = Handle<LanguageDB>(Symbol(DemoStory::kLanguageDBName));
        ASSERT_NE(mhLines.Get(), nullptr);
    }
    void TearDown() override {
        mhLines.Clear();
        EngineFixture::TearDown();
    }
    // The caption's lines once the harbour is open.
    static std::vector<std::string> CaptionLines() {
        std::vector<std::string> shown;
        if (!OpenScene("harbour", 2))
            return {"no harbour"};
        const Ptr<Agent> caption = Agent::FindAgent(Symbol("greeting_caption"));
        RenderObject_Text2* const text = caption ? FindTextRenderObject(*caption) : nullptr;
        if (!text)
            return {"no caption"};
        DCArray<String> lines;
        text->GetLines(lines);
        for (int32_t i = 0; i < lines.GetSize(); ++i)
            shown.emplace_back(lines[i].c_str());
        return shown;
    }

    Handle<LanguageDB> mhLines;
};

// The caption holds no string of its own: the renderer's dialog service
// gives it the greeting node's line.
TEST_F(DemoGreetingCaption, ShowsTheGreetingOfTheKeepersDialog) {
    ASSERT_NO_FATAL_FAILURE(StartWithLines());
    ASSERT_NE(DlgManager::Get(), nullptr) << "the dialog system file runs the dialog trees from start-up";
    TextDialogService* const dialogs = Service<TextDialogService>::Get();
    ASSERT_NE(dialogs, nullptr);
    const Handle<Dlg> keeper{Symbol(DemoStory::kDialogName)};
    String text;
    EXPECT_TRUE(dialogs->GetTextNodeText(keeper, Symbol(DemoStory::kGreetingNode), text));
    EXPECT_STREQ(text.c_str(), DemoStory::kGreetingText);
    text = String();
    EXPECT_FALSE(dialogs->GetTextNodeText(keeper, Symbol(DemoStory::kChoicesNode), text)) << "not a text node";
    EXPECT_EQ(CaptionLines(), std::vector<std::string>{DemoStory::kGreetingText});
}

// Without the file the legacy system runs: no dialog manager, and
// the caption has nothing to show.
TEST_F(DemoGreetingCaption, IsEmptyWithoutTheDialogTrees) {
    std::filesystem::remove(GameFolder() + DemoStory::kDialogSystemFileName);
    ASSERT_NO_FATAL_FAILURE(StartWithLines());
    EXPECT_EQ(DlgManager::Get(), nullptr);
    EXPECT_EQ(CaptionLines(), std::vector<std::string>{});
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

// The keeper's greeting chapter (demo_dialog.lua) played in a whole engine
// with the demo's places, the lighthouse open and the game folder its own
// project, as the demo plays it. Frames of 100 ms; the performance counter,
// which times the dialog's wait, follows the same clock.
class DemoDialogChapter : public EngineTest::ChapterFixture {
protected:
    void SetUp() override {
        ChapterFixture::SetUp();
        UseGameFolderAsProject();
        ASSERT_TRUE(EngineTest::CopyDemoDialogPlaces(GameFolder()));
        EngineTest::CopyDemoScripts(GameFolder(), {"demo_dialog.lua"});
        ASSERT_TRUE(StartEngine());
        ASSERT_NE(DlgManager::Get(), nullptr);
        ASSERT_NE(OpenScene("lighthouse", 2), nullptr);
    }
    static bool GameLogicKey(const char* key, bool& bValue) {
        PropertySet* const logic = GetGameLogicPropertiesHandle()->Get();
        return logic && logic->GetKeyBool(Symbol(key), bValue);
    }
};

// The greeting's chain runs node by node, jumps to the parting and ends at
// its exit; only then does the chapter go on, and tell what the logic node
// and the script node left behind.
TEST_F(DemoDialogChapter, RunsTheGreetingToItsExitAndTellsWhatItLeft) {
    // The harbour is open beside the lighthouse, as in the demo's evening:
    // its caption shows the keeper's reply once he gives it. The lines'
    // database is loaded, as the boot script loads it.
    ASSERT_NE(OpenScene("harbour", 2), nullptr);
    const Handle<LanguageDB> lines{Symbol(DemoStory::kLanguageDBName)};
    ASSERT_NE(lines.Get(), nullptr);
    const int frames = PlayChapter("demo_dialog.lua");
    ASSERT_EQ(Global("demoDone"), "true");

    std::vector<std::string> expected;
    for (const char* kind : {"text", "exchange", "script", "wait", "logic", "jump", "text", "exit"})
        expected.push_back(std::string("The keeper's dialog reaches its ") + kind + " node.");
    expected.push_back("The story remembers the greeting: true.");
    expected.push_back(std::string("The keeper's mood, as his dialog left it: ") + DemoStory::kMarkValue + ".");
    // Then two talks: each question is picked by its first line from the
    // two offered while the dialog waits; the exchange the choice heads
    // gives the reply, and the post-choice chain follows it. The musing
    // moves on in the second talk, and the weather follows the story's key.
    const std::string reached = "The keeper's questions reach their ";
    const struct {
        const char* mQuestion;
        const char* mReply;
        const char* mMusing;
        const char* mWeather;
    } talks[] = {{"tide", DemoStory::kTideText, DemoStory::kGullsText, DemoStory::kCalmText},
                 {"lamp", DemoStory::kLampText, DemoStory::kYearsText, DemoStory::kStormText}};
    for (const auto& talk : talks) {
        expected.push_back(reached + "choices node.");
        expected.push_back(std::string("The keeper is asked about the ") + talk.mQuestion + " (2 choices offered).");
        expected.push_back(reached + "wait node.");
        expected.push_back(reached + "exchange node.");
        expected.push_back(std::string("The keeper replies: \"") + talk.mReply + "\"");
        expected.push_back(reached + "sequence node.");
        expected.push_back(reached + "text node.");
        expected.push_back(std::string("The keeper adds: \"") + talk.mMusing + "\"");
        expected.push_back(reached + "conditional node.");
        expected.push_back(reached + "text node.");
        expected.push_back(std::string("The keeper adds: \"") + talk.mWeather + "\"");
        expected.push_back(reached + "exit node.");
    }
    EXPECT_EQ(LoggedLines(), expected);

    bool bGreeted = false;
    EXPECT_TRUE(GameLogicKey(DemoStory::kGreetedKey, bGreeted));
    EXPECT_TRUE(bGreeted);
    // The exchange played the keeper's whole talk chore and the wait its
    // seconds: the thread waited through both.
    EXPECT_GE(float(frames * kFrameMilliseconds) * 0.001f,
              DemoActing::kKeeperTalkLength + DemoStory::kPauseSeconds);

    RunFrames(1, kFrameMilliseconds);
    const Ptr<Agent> caption = Agent::FindAgent(Symbol("greeting_caption"));
    ASSERT_NE(caption, nullptr);
    RenderObject_Text2* const text = FindTextRenderObject(*caption);
    ASSERT_NE(text, nullptr);
    DCArray<String> shown;
    text->GetLines(shown);
    ASSERT_EQ(shown.GetSize(), 1);
    EXPECT_STREQ(shown[0].c_str(), DemoStory::kLampText) << "the caption holds the last reply, not the greeting";
}

} // namespace
