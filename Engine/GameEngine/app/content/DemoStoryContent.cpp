#include "DemoStoryContent.h"

#include "DemoActingContent.h"
#include "DemoContentFiles.h"
#include "DemoMeshContent.h"
#include "DemoTextContent.h"
#include "GameEngine/animation/procedural/ProceduralEyes.h"
#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/animation/values/templates/KeyframedValueInstances.h"
#include "GameEngine/animation/values/compressed/CompressedSkeletonPoseKeys.h"
#include "GameEngine/animation/values/compressed/SkeletonPoseBlockWriter.h"
#include "GameEngine/animation/values/templates/AnimationContentWriter.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgCondition.h"
#include "GameEngine/dialog/DlgFolder.h"
#include "GameEngine/dialog/DlgLine.h"
#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/language/LanguageDB.h"
#include "GameEngine/language/LanguageRes.h"
#include "GameEngine/meta/LocalizeInfo.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/LogicGroup.h"
#include "GameEngine/scene/Rule.h"

#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>

namespace DemoStory {

namespace {

struct StoryLine {
    const char* mName;
    const char* mEnglish;
    const char* mGerman;
};

constexpr StoryLine kLines[] = {
    {kGreetingLine, kGreetingText, kGreetingTextGerman},
    {kFarewellLine, kFarewellText, kFarewellTextGerman},
    {kTideLine, kTideText, kTideTextGerman},
    {kLampLine, kLampText, kLampTextGerman},
    {kGullsLine, kGullsText, kGullsTextGerman},
    {kYearsLine, kYearsText, kYearsTextGerman},
    {kStormLine, kStormText, kStormTextGerman},
    {kCalmLine, kCalmText, kCalmTextGerman},
};

// Indices into kLines.
enum LineIndex : size_t { eGreeting, eFarewell, eTide, eLamp, eGulls, eYears, eStorm, eCalm };

// A property file of one key (the project's own set takes a "project_" one
// as a parent at start-up).
template <class T>
bool WriteOneKeyPropertyFile(const std::string& folder, const char* name, const char* key, const T& value) {
    PropertySet* const preferences = new PropertySet();
    preferences->SetKeyValue(Symbol(key), value);
    const bool bWritten = WriteObject(folder, name, *preferences);
    delete preferences;
    return bWritten;
}

// Builds the keeper's dialog node by node; every object's id is "keeper "
// and its name.
class KeeperDialog {
public:
    explicit KeeperDialog(Dlg& dialog) : mDialog(dialog) {}

    static DlgObjID IdOf(const char* name) { return DlgObjID(Symbol((std::string("keeper ") + name).c_str())); }

    template <class Kind>
    Kind* Add(const char* name) {
        auto* const node = new Kind();
        if (!node)
            return nullptr;
        node->mDlgObjID = IdOf(name);
        node->mName = Symbol(name);
        mDialog.AddNode(std::unique_ptr<DlgNode>(node));
        return node;
    }
    DlgNodeText* AddText(const char* name, uint32_t lineID) {
        DlgNodeText* const node = Add<DlgNodeText>(name);
        if (node)
            node->mLangResProxy.mLangID = int32_t(lineID);
        return node;
    }
    // An exchange of one line.
    DlgNodeExchange* AddSpoken(const char* name, uint32_t lineID) {
        DlgNodeExchange* const node = Add<DlgNodeExchange>(name);
        DlgLineCollection* const lines = node ? node->GetLineCollection() : nullptr;
        DlgLine* const line = lines ? lines->AddLine(int32_t(lineID)) : nullptr;
        if (line)
            node->mEntries.PushBack(DlgNodeExchange::Entry{line->miUniqueID, DlgNodeExchange::Entry::eLine});
        return node;
    }
    // A child of the node's set, heading no chain until one is linked.
    template <class Child>
    static Child* AddChild(DlgNode& owner, DlgChildSet& set, const char* name) {
        auto* const child = new Child();
        if (!child)
            return nullptr;
        child->mDlgObjID = IdOf(name);
        child->mName = Symbol(name);
        child->mParent = DlgNodeLink(owner.mDlgObjID, DlgNodeLink::eUnspecified);
        if (set.AddChild(child))
            return child;
        delete child;
        return nullptr;
    }
private:
    Dlg& mDialog;
};

// A chain of its own in the folder, its head named and given an id.
DlgFolderChild* AddChain(DlgFolder& folder, const char* name) {
    DlgFolderChild* const chain = folder.AddFolderChild(Symbol(name));
    if (chain)
        chain->mDlgObjID = KeeperDialog::IdOf(name);
    return chain;
}

// Chain "main": the greeting, the keeper's answer on his talk chore, the
// mark on the execution's table, a pause, the rule that remembers the
// greeting, and the jump to the farewell.
void BuildMainChain(KeeperDialog& keeper, DlgFolderChild& main, uint32_t greetingLine) {
    DlgNodeText* const greeting = keeper.AddText(kGreetingNode, greetingLine);
    auto* const answer = keeper.Add<DlgNodeExchange>(kExchangeNode);
    if (answer)
        answer->mhChore = Handle<Chore>(Symbol(DemoActing::kKeeperTalkChoreName));
    auto* const mark = keeper.Add<DlgNodeScript>(kScriptNode);
    if (mark) {
        // Appended in place: chained temporaries trip GCC's bounds check.
        std::string script("self.");
        script.append(kMarkField).append(" = \"").append(kMarkValue).append("\"");
        mark->mScriptText = String(script.c_str());
    }
    auto* const pause = keeper.Add<DlgNodeWait>(kWaitNode);
    if (pause) {
        auto* const time = static_cast<DlgConditionTime*>(GetMetaClassDescription<DlgConditionTime>()->New());
        if (time) {
            time->mDurationClass = DlgConditionTime::eTimed;
            time->mSeconds = kPauseSeconds;
            pause->AddCondition(time);
        }
    }
    auto* const remember = keeper.Add<DlgNodeLogic>(kLogicNode);
    if (remember)
        if (LogicGroup::LogicItem* const item = remember->mRule.mActions.FindOrAddItem(String(), true))
            item->SetKeyBool(Symbol(kGreetedKey), true);
    auto* const onward = keeper.Add<DlgNodeJump>(kJumpNode);
    if (onward) {
        onward->mJumpToName = Symbol(kFarewellNode);
        onward->mJumpToLink = DlgNodeLink(KeeperDialog::IdOf(kFarewellNode), DlgNodeLink::eUnspecified);
        onward->mJumpBehavior = DlgNodeJump::eJumpAndExecute;
    }
    LinkDlgChain(main, {greeting, answer, mark, pause, remember, onward});
}

// Chain "questions": the choice of the lamp or the tide (each heading its
// spoken reply) and a wait for the player. The reply goes on to the
// post-choice chain: a musing, the first on the first talk and the second
// later, the weather as the story has it, and goodbye.
void BuildQuestionsChain(KeeperDialog& keeper, DlgFolderChild& questions, const uint32_t* lineIDs) {
    auto* const ask = keeper.Add<DlgNodeChoices>(kChoicesNode);
    auto* const musing = keeper.Add<DlgNodeSequence>(kSequenceNode);
    auto* const weather = keeper.Add<DlgNodeConditional>(kConditionalNode);
    if (!ask || !musing || !weather)
        return;
    // The player chooses while the dialog waits; a choice taken jumps away
    // from the wait.
    auto* const listen = keeper.Add<DlgNodeWait>(kListenNode);
    if (listen) {
        auto* const time = new DlgConditionTime();
        time->mDurationClass = DlgConditionTime::eTimed;
        time->mSeconds = kPauseSeconds;
        listen->AddCondition(time);
    }
    LinkDlgChain(questions, {ask, listen});

    DlgNodeExchange* const lampReply = keeper.AddSpoken(kLampReplyNode, lineIDs[eLamp]);
    DlgNodeExchange* const tideReply = keeper.AddSpoken(kTideReplyNode, lineIDs[eTide]);
    // Each choice waits for the player's input.
    if (DlgChoice* const lamp = KeeperDialog::AddChild<DlgChoice>(*ask, ask->mChoices, kLampChoice)) {
        LinkDlgChain(*lamp, {lampReply});
        lamp->AddCondition(new DlgConditionInput());
    }
    if (DlgChoice* const tide = KeeperDialog::AddChild<DlgChoice>(*ask, ask->mChoices, kTideChoice)) {
        LinkDlgChain(*tide, {tideReply});
        tide->AddCondition(new DlgConditionInput());
    }
    if (auto* const after = KeeperDialog::AddChild<DlgChoicesChildPost>(*ask, ask->mPostChoice, kAfterReplyChild))
        LinkDlgChain(*after, {musing, weather, keeper.Add<DlgNodeExit>(kQuestionsExitNode)});

    // Played in order, one a talk; the last is said again from then on.
    if (auto* const once = KeeperDialog::AddChild<DlgNodeSequence::Element>(*musing, musing->mElements, "once"))
        LinkDlgChain(*once, {keeper.AddText(kGullsNode, lineIDs[eGulls])});
    if (auto* const twice = KeeperDialog::AddChild<DlgNodeSequence::Element>(*musing, musing->mElements, "twice")) {
        twice->mRepeat = DlgNodeSequence::Element::eTwo;
        LinkDlgChain(*twice, {keeper.AddText(kYearsNode, lineIDs[eYears])});
    }

    // The first visible case runs: the storm while the story says one is
    // coming, the calm night otherwise.
    if (auto* const storm = KeeperDialog::AddChild<DlgConditionalCase>(*weather, weather->mCases, kStormCase)) {
        if (Rule* const rule = storm->mVisCond.GetRule())
            if (LogicGroup::LogicItem* const item = rule->mConditions.FindOrAddItem(String(), true))
                item->SetKeyBool(Symbol(kStormKey), true);
        LinkDlgChain(*storm, {keeper.AddText(kStormNode, lineIDs[eStorm])});
    }
    if (auto* const calm = KeeperDialog::AddChild<DlgConditionalCase>(*weather, weather->mCases, kCalmCase))
        LinkDlgChain(*calm, {keeper.AddText(kCalmNode, lineIDs[eCalm])});
}

// Folder "talk" with its three chains. lineIDs are the ids of kLines'
// lines, in order.
void BuildKeeperDialog(Dlg& dialog, const uint32_t (&lineIDs)[std::size(kLines)]) {
    KeeperDialog keeper(dialog);
    DlgFolder* const talk = dialog.AddFolder(Symbol(kTalkFolder), KeeperDialog::IdOf(kTalkFolder));
    if (!talk)
        return;
    dialog.mDefFolderID = talk->mDlgObjID;
    DlgFolderChild* const main = AddChain(*talk, kMainChain);
    DlgFolderChild* const parting = AddChain(*talk, kPartingChain);
    DlgFolderChild* const questions = AddChain(*talk, kQuestionsChain);
    if (!main || !parting || !questions)
        return;
    BuildMainChain(keeper, *main, lineIDs[eGreeting]);
    LinkDlgChain(*parting,
                 {keeper.AddText(kFarewellNode, lineIDs[eFarewell]), keeper.Add<DlgNodeExit>(kPartingExitNode)});
    BuildQuestionsChain(keeper, *questions, lineIDs);
    dialog.IndexNodes();
    dialog.RebuildChildOwnerIndex();
}

// The database, the keeper's dialog, whose text nodes speak its lines,
// and the dialog system file that runs the dialog trees.
bool WriteLinesAndDialog(const std::string& folder) {
    LanguageDB database;
    database.miUniqueID = 1;
    const uint32_t english = LanguageIdFromName(Symbol("english"));
    const uint32_t german = LanguageIdFromName(Symbol("german"));
    uint32_t lineIDs[std::size(kLines)] = {};
    for (size_t i = 0; i < std::size(kLines); ++i) {
        LanguageRes& res = database.AddLine(Symbol(kLines[i].mName));
        res.SetText(english, String(kLines[i].mEnglish));
        res.SetText(german, String(kLines[i].mGerman));
        lineIDs[i] = res.mID;
    }
    // The replies are spoken by exchanges: they are voiced lines.
    for (const char* const spoken : {kTideLine, kLampLine})
        if (LanguageRes* const reply = database.FindLanguageRes(Symbol(spoken)))
            reply->mFlags.mFlags |= eLanguageLine_IsVoiced;
    Dlg dialog;
    dialog.mName = kDialogName;
    dialog.AddDependency(String(kLanguageDBName));
    BuildKeeperDialog(dialog, lineIDs);
    const bool bDatabase = WriteObject(folder, kLanguageDBName, database);
    return WriteObject(folder, kDialogName, dialog) && bDatabase;
}


// The keeper's arm and head through the wave, at their places on his
// skeleton.
SkeletonPoseFrames KeeperWaveFrames() {
    SkeletonPoseFrames frames;
    frames.mBones = {Symbol("arm"), Symbol("head")};
    frames.mPositionRange = Vector3(kWavePositionRange[0], kWavePositionRange[1], kWavePositionRange[2]);
    const Vector3 shoulder = DemoMesh::InBoneLengths(DemoMesh::kShoulderOffset);
    const Vector3 neck = DemoMesh::InBoneLengths(DemoMesh::kNeckOffset);
    for (size_t frame = 0; frame < kKeeperWaveFrames; ++frame) {
        frames.mTimes.push_back(kKeeperWaveLength * float(frame) / float(kKeeperWaveFrames - 1));
        const Quaternion arm(0.0f, 0.0f, kArmWaveZ[frame][0], kArmWaveZ[frame][1]);
        const Quaternion head(0.0f, kHeadTurnY[frame][0], 0.0f, kHeadTurnY[frame][1]);
        frames.mFrames.push_back({Transform(arm, shoulder), Transform(head, neck)});
    }
    return frames;
}

// The keeper waves; the keyframed value rises and falls with it. The engine
// stores no animation values, so the file comes from the content writer.
bool WriteKeeperWave(const std::string& folder) {
    Animation wave;
    wave.mName = Symbol(kKeeperWaveName);
    wave.mLength = kKeeperWaveLength;
    const std::vector<uint8_t> block = WriteAbsoluteSkeletonPoseBlock(KeeperWaveFrames());
    auto pose = std::make_unique<CompressedSkeletonPoseKeys>();
    if (!pose->SetBlock(block.data(), int32_t(block.size())))
        return false;
    pose->SetName(Symbol(kKeeperWavePoseValue));
    wave.AddAnimatedValue(std::move(pose));
    auto arm = std::make_unique<KeyframedValue<float>>(Symbol(kKeeperWaveValue));
    for (const float time : {0.0f, kKeeperWaveLength * 0.5f, kKeeperWaveLength})
        arm->AddSample(time, time == kKeeperWaveLength * 0.5f ? 1.0f : 0.0f, eTangentKnot);
    wave.AddAnimatedValue(std::move(arm));
    return WriteDemoFile(folder, kKeeperWaveName, WriteAnimationWithValues(wave, Symbol(kKeeperWaveName)));
}

// The reach: the arm alone, held at one angle at both ends.
bool WriteKeeperReach(const std::string& folder) {
    SkeletonPoseFrames frames;
    frames.mBones = {Symbol("arm")};
    frames.mPositionRange = Vector3(kWavePositionRange[0], kWavePositionRange[1], kWavePositionRange[2]);
    const Transform arm(Quaternion(0.0f, 0.0f, kArmReachZ[0], kArmReachZ[1]),
                        DemoMesh::InBoneLengths(DemoMesh::kShoulderOffset));
    for (const float time : {0.0f, kKeeperReachLength}) {
        frames.mTimes.push_back(time);
        frames.mFrames.push_back({arm});
    }
    Animation reach;
    reach.mName = Symbol(kKeeperReachName);
    reach.mLength = kKeeperReachLength;
    const std::vector<uint8_t> block = WriteAbsoluteSkeletonPoseBlock(frames);
    auto pose = std::make_unique<CompressedSkeletonPoseKeys>();
    if (!pose->SetBlock(block.data(), int32_t(block.size())))
        return false;
    pose->SetName(Symbol(kKeeperReachPoseValue));
    reach.AddAnimatedValue(std::move(pose));
    return WriteDemoFile(folder, kKeeperReachName, WriteAnimationWithValues(reach, Symbol(kKeeperReachName)));
}

// Property values (their kind) named after property keys set those keys on
// the agent that plays them.
bool WriteHarbourMasterGold(const std::string& folder) {
    Animation gold;
    gold.mName = Symbol(kHarbourMasterGoldName);
    gold.mLength = 1.0f;
    auto text = std::make_unique<KeyframedValue<String>>(Symbol("Text String"));
    text->AddSample(0.0f, String(DemoText::kHarbourMasterName), eTangentStepped);
    text->SetKind(AnimationManager::kKindProperty);
    gold.AddAnimatedValue(std::move(text));
    auto color = std::make_unique<KeyframedValue<Color>>(Symbol("Text Color"));
    color->AddSample(0.0f, Color(kGold[0], kGold[1], kGold[2], kGold[3]), eTangentStepped);
    color->SetKind(AnimationManager::kKindProperty);
    gold.AddAnimatedValue(std::move(color));
    return WriteDemoFile(folder, kHarbourMasterGoldName,
                         WriteAnimationWithValues(gold, Symbol(kHarbourMasterGoldName)));
}

// The eyes and the project preferences that name the joint they turn.
bool WriteKeeperEyes(const std::string& folder) {
    ProceduralEyes eyes;
    const bool bWritten = WriteObject(folder, kKeeperEyesName, eyes);
    return WriteOneKeyPropertyFile(folder, kEyesPreferencesName, ProceduralEyes::kHostNodeKey,
                                  String(kKeeperHeadJoint)) &&
           bWritten;
}

} // namespace

bool WriteStory(const std::string& folder) {
    const bool bLines = WriteLinesAndDialog(folder);
    const bool bWave = WriteKeeperWave(folder);
    const bool bReach = WriteKeeperReach(folder);
    const bool bEyes = WriteKeeperEyes(folder);
    return WriteHarbourMasterGold(folder) && bWave && bReach && bEyes && bLines;
}

bool WriteDialogSystemFile(const std::string& folder) {
    return WriteOneKeyPropertyFile(folder, kDialogSystemFileName, kDialogSystemVersionKey, kDialogSystemVersion);
}

} // namespace DemoStory
