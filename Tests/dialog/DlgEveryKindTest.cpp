// A dialog holding every node kind, child and condition class, written by
// dlog/make_dialogs.py from the stored layouts: the engine's version records
// are the script's, every field lands in its place, and the dialog writes
// back to the same bytes through both meta streams.

#include "DialogTestTypes.h"

#include "../metastream/MetaStreamFixture.h"
#include "../metastream/MetaStreamJSONTestSupport.h"
#include "../support/HandleRegistryFixture.h"
#include "../support/TempFolder.h"
#include "../support/WrittenLayouts.h"

#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgCondition.h"
#include "GameEngine/dialog/DlgFolder.h"
#include "GameEngine/dialog/DlgLine.h"
#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/dialog/DlgSystemSettings.h"
#include "GameEngine/dialog/legacy/Note.h"
#include "GameEngine/meta/MetaOperations.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

using namespace MetaStreamTest;

// Reads the file whole. If it cannot be opened, the iterator is at its end from the start and the
// result is empty; nothing is thrown, and the failure shows only when the bytes are read as a
// dialog.
Bytes FixtureBytes(const std::string& name) {
    std::ifstream file(std::filesystem::path(ENGINE_DIALOG_FIXTURES) / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

class DlgEveryKind : public MetaStreamFixture {
protected:
    void SetUp() override {
        MetaStreamFixture::SetUp();
        StartHandleRegistry();
        // The results are dropped because the calls are made for their effect: a stored dialog
        // names its types by Symbol, and their descriptions have to exist before it is read.
        GetMetaClassDescription<Dlg>();
        GetMetaClassDescription<DlgSystemSettings>();
        GetMetaClassDescription<Note>();
        GetMetaClassDescription<DlgObjectPropsMap::GroupDefinition>();
    }
    void TearDown() override { StopHandleRegistry(); }

    // Reports a missing node or one of another kind, but still returns a reference. ASSERT cannot
    // be used in a function that returns a value, so the test goes on with a default object of the
    // kind, whose fields then fail their own checks. That object is static, so the reference stays
    // valid after the return.
    template <class Kind>
    const Kind& NodeNamed(const Dlg& dialog, const char* name) {
        const DlgNode* const node = dialog.FindNodeByName(Symbol(name));
        EXPECT_NE(node, nullptr) << name;
        const Kind* const kind = dynamic_cast<const Kind*>(node);
        EXPECT_NE(kind, nullptr) << name;
        static const Kind empty;
        return kind ? *kind : empty;
    }
};

// Each line of layouts.txt: a type the script stores and the CRC of its
// member list.
TEST_F(DlgEveryKind, VersionRecordsAreTheWritersLayouts) {
    // The lower bound keeps a layouts file that is missing or cut down from passing with next to
    // nothing compared.
    EXPECT_GT(ExpectWrittenLayoutsMatch(std::filesystem::path(ENGINE_DIALOG_FIXTURES) / "layouts.txt"), 50);
}

TEST_F(DlgEveryKind, EveryFieldLandsInItsPlace) {
    Dlg dialog;
    ASSERT_EQ(ReadObject(FixtureBytes("every-kind.dlog"), dialog, "every-kind.dlog"), eMetaOp_Succeed)
        << console.Text();
    // Sizes and pointers are checked with ASSERT wherever the next line indexes or follows them,
    // so a wrong dialog ends the test and does not crash it.
    ASSERT_EQ(dialog.GetFolders().size(), 1u);
    const DlgFolder& talk = *dialog.GetFolders()[0];
    EXPECT_EQ(talk.mName, Symbol("talk"));
    ASSERT_EQ(talk.GetNumChildren(), 2);
    EXPECT_EQ(talk.GetChild(0)->GetType(), DlgChild::eTypeFolderChild);
    EXPECT_EQ(dialog.GetNodes().size(), 22u);

    const auto& exchange = NodeNamed<DlgNodeExchange>(dialog, "exchange");
    EXPECT_EQ(exchange.mPriority, 12.5f);
    EXPECT_EQ(exchange.mhChore.GetObjectName(), Symbol("keeper_talk.chore"));
    EXPECT_EQ(exchange.mEntries.GetSize(), 3);
    ASSERT_NE(exchange.FindNoteCollection(), nullptr);
    EXPECT_EQ(exchange.FindNoteCollection()->GetNumNotes(), 1);
    ASSERT_NE(exchange.FindLine(2), nullptr);
    EXPECT_EQ(exchange.FindLine(2)->mLangResProxy.mLangID, 102);

    const auto& choices = NodeNamed<DlgNodeChoices>(dialog, "choices");
    EXPECT_EQ(choices.mChainContextTypeID, 2);
    ASSERT_EQ(choices.mChoices.GetNumChildren(), 2);
    // The children are handed out as their common base. static_cast does not check the kind, so
    // this relies on the fixture having a choice as the first child here.
    const auto* const lamp = static_cast<const DlgChoice*>(choices.mChoices.GetChild(0));
    EXPECT_EQ(lamp->GetNumConditions(), 2);
    EXPECT_NE(dynamic_cast<const DlgConditionTime*>(lamp->GetCondition(1)), nullptr);
    EXPECT_NE(choices.GetPreChoice(), nullptr);
    EXPECT_NE(choices.GetPostChoice(), nullptr);
    EXPECT_EQ(choices.mVisCond.mDownstreamVisCond.mMaxNumNodeEvals, 5);
    // A child leads to a chain of nodes that is looked up by the child's identifier; the lamp
    // choice's chain begins at the node named start.
    EXPECT_EQ(dialog.FindChainFirstNode(lamp->mDlgObjID), dialog.FindNodeByName(Symbol("start")));

    const auto& sequence = NodeNamed<DlgNodeSequence>(dialog, "sequence");
    EXPECT_EQ(sequence.mPlaybackMode, DlgNodeSequence::eShuffle);
    EXPECT_EQ(sequence.mLifetimeMode, DlgNodeSequence::eLooping);
    ASSERT_EQ(sequence.mElements.GetNumChildren(), 2);
    EXPECT_EQ(static_cast<const DlgNodeSequence::Element*>(sequence.mElements.GetChild(0))->mRepeat, 8);
    EXPECT_EQ(sequence.mElemUseCriteria.mClassIDs.size(), 2u);

    const auto& jump = NodeNamed<DlgNodeJump>(dialog, "jump");
    EXPECT_EQ(jump.mJumpToLink.mRequiredCCType, 2);
    EXPECT_EQ(jump.mJumpToName, Symbol("text"));
    EXPECT_EQ(jump.mJumpTargetClass, 2);
    EXPECT_EQ(jump.mJumpBehavior, 2);
    EXPECT_EQ(jump.mChoiceTransparency, 5);
    EXPECT_EQ(jump.mVisibilityBehavior, 3);
    EXPECT_EQ(jump.mhJumpToDlg.GetObjectName(), Symbol("keeper.dlog"));

    // The four stored values are all different, so fields read in the wrong order would be
    // noticed.
    const auto& idle = NodeNamed<DlgNodeIdle>(dialog, "idle");
    EXPECT_EQ(idle.mOverrideOptionTime, 2);
    EXPECT_EQ(idle.mTransitionTimeOverride, 0.75f);
    EXPECT_EQ(idle.mTransitionStyleOverride, 6);
    EXPECT_EQ(idle.mIdleSlot, 3);

    const auto& script = NodeNamed<DlgNodeScript>(dialog, "script");
    EXPECT_EQ(script.mScriptText, String("print('tide')"));
    EXPECT_TRUE(script.mbBlocking);
    EXPECT_TRUE(script.mbExecuteOnInstanceRetire);
    EXPECT_TRUE(script.mVisCond.mbDiesOff);

    const auto& chore = NodeNamed<DlgNodeChore>(dialog, "chore");
    EXPECT_EQ(chore.mPriority, 42);
    EXPECT_TRUE(chore.mLooping);
    EXPECT_EQ(NodeNamed<DlgNodeWait>(dialog, "wait").GetNumConditions(), 1);
    EXPECT_EQ(NodeNamed<DlgNodeNotes>(dialog, "notes").mNoteText, String("Remember the lamp."));
    EXPECT_EQ(NodeNamed<DlgNodeCancelChoices>(dialog, "cancel").mCancelGroup, 7);
    EXPECT_EQ(NodeNamed<DlgNodeStoryBoard>(dialog, "storyboard").mStoryBoardImage, Symbol("board_pier.png"));
    const auto& text = NodeNamed<DlgNodeText>(dialog, "text");
    EXPECT_EQ(text.mLangResProxy.mLangID, 31);
    EXPECT_TRUE(text.mVisCond.HasRule(false));
    EXPECT_NE(text.mDlgObjectProps.FindProps(DlgObjectProps::eUserProps), nullptr);
}

// Written, read and written again: the same bytes in the binary stream and
// in the JSON stream, which Python's json reads; equal checksums.
TEST_F(DlgEveryKind, WritesBackByteForByteThroughBothStreams) {
    const Bytes file = FixtureBytes("every-kind.dlog");
    Dlg dialog;
    ASSERT_EQ(ReadObject(file, dialog, "every-kind.dlog"), eMetaOp_Succeed) << console.Text();
    // A file opened for reading keeps its issue keys out of reach; the empty
    // list stands for them.
    dialog.mJiraRecordManager.mbKeysUnread = false;
    const Bytes written = WriteObject(dialog);
    // Compared with the script's file and not with a second write, so the writer is held to the
    // stored layouts and not just to itself.
    EXPECT_EQ(FirstSection(written), FirstSection(file)) << console.Text();

    const std::string json = WriteJSON(dialog);
    ASSERT_FALSE(json.empty()) << console.Text();
    EXPECT_EQ(RapidJsonComplaint(json), "");
    Dlg fromJson;
    ASSERT_EQ(ReadJSON(json, fromJson), eMetaOp_Succeed) << console.Text();
    // This dialog was read as well, so its flag is lowered in the same way before it is written.
    fromJson.mJiraRecordManager.mbKeysUnread = false;
    EXPECT_EQ(WriteJSON(fromJson), json);
    // Closes the circle: the dialog that went through JSON has to give the original binary bytes,
    // so JSON may not lose anything the binary form keeps.
    EXPECT_EQ(FirstSection(WriteObject(fromJson)), FirstSection(file));

    uint32_t checksums[2] = {};
    Dlg* const dialogs[2] = {&dialog, &fromJson};
    for (int i = 0; i < 2; ++i) {
        // Each dialog gets a fresh record that starts from 0, so the second checksum does not
        // build on the first.
        MetaComputeChecksumRecord record{0, false};
        ASSERT_EQ(PerformMetaOperation(dialogs[i], GetMetaClassDescription<Dlg>(), nullptr, eMetaOpComputeChecksum,
                                       MetaOperation_ComputeChecksum, &record),
                  eMetaOp_Succeed);
        checksums[i] = record.mCrc;
    }
    EXPECT_EQ(checksums[0], checksums[1]);

    TempFolder folder;
    const std::string path = folder.Create("every_kind") + "every-kind.json";
    // The stream is a temporary and closes at the end of this statement, so the text is fully on
    // disk before Python opens it.
    std::ofstream(path) << json;
    // Needs python3 on the search path. The path travels as an argument in single quotes, which
    // keeps spaces whole but requires that it contain no single quote itself.
    const std::string command = "python3 -c 'import json, sys; json.load(open(sys.argv[1]))' '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << "json.load refused the dialog's JSON";
}

} // namespace
