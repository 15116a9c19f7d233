#pragma once

// The demo's story resources, written by write_demo_content: the language
// database of the harbour master's lines in English and German, the
// keeper's dialog that speaks them (it names the database it needs), the
// keeper's wave:
// compressed pose keys that hold his arm up and swing it from the shoulder
// while his head turns, and one keyframed value; his reach, pose keys that
// hold the arm still; and his eyes, with the project's preference naming
// the joint they turn.

#include <cstdint>
#include <string>

namespace DemoStory {

constexpr const char* kLanguageDBName = "demo.landb";
constexpr const char* kGreetingLine = "harbour_master_greeting.lang";
constexpr const char* kGreetingText = "Mind the tide, keeper.";
constexpr const char* kGreetingTextGerman = "Achte auf die Flut, Hüter.";
constexpr const char* kFarewellLine = "harbour_master_farewell.lang";
constexpr const char* kFarewellText = "The lamp must burn all night.";
constexpr const char* kFarewellTextGerman = "Die Lampe muss die ganze Nacht brennen.";
constexpr const char* kTideLine = "harbour_master_tide.lang";
constexpr const char* kTideText = "High tide comes at nine.";
constexpr const char* kTideTextGerman = "Die Flut kommt um neun.";
constexpr const char* kLampLine = "keeper_lamp.lang";
constexpr const char* kLampText = "I fill the lamp at dusk and trim it at midnight.";
constexpr const char* kLampTextGerman = "Ich fülle die Lampe in der Dämmerung und putze sie um Mitternacht.";
// What the keeper adds after a reply: a musing, the first on the first
// talk and the second on every later one, and the weather as the story
// has it.
constexpr const char* kGullsLine = "keeper_gulls.lang";
constexpr const char* kGullsText = "The gulls fly low tonight.";
constexpr const char* kGullsTextGerman = "Die Möwen fliegen heute tief.";
constexpr const char* kYearsLine = "keeper_years.lang";
constexpr const char* kYearsText = "Forty years this lamp has burned.";
constexpr const char* kYearsTextGerman = "Seit vierzig Jahren brennt diese Lampe.";
constexpr const char* kStormLine = "keeper_storm.lang";
constexpr const char* kStormText = "A storm is coming; the boats stay in.";
constexpr const char* kStormTextGerman = "Ein Sturm zieht auf; die Boote bleiben im Hafen.";
constexpr const char* kCalmLine = "keeper_calm.lang";
constexpr const char* kCalmText = "A calm night for the boats.";
constexpr const char* kCalmTextGerman = "Eine ruhige Nacht für die Boote.";

// The keeper's dialog. Its folder "talk" holds three chains. "main" runs
// with the node kinds the engine plays: the greeting, an exchange on the
// keeper's talk chore, a script that marks the execution's table (`self`),
// a short timed wait, a logic rule that sets a game-logic key, and a jump to
// the "parting" chain: his farewell and an exit. "questions" is the
// player's talk: a choices node whose two choices wait for input and head
// the lamp's and the tide's replies (exchanges of one line; the tide's line
// is voiced), then a short wait while the player chooses. The choice taken
// jumps to its reply and on to the post-choice chain: a sequence of two
// musings (text nodes), a conditional whose storm case holds while the
// game-logic key "Storm Coming" is true and whose calm case holds
// otherwise, and an exit.
constexpr const char* kDialogName = "keeper.dlog";
constexpr const char* kTalkFolder = "talk";
constexpr const char* kMainChain = "main";
constexpr const char* kPartingChain = "parting";
constexpr const char* kQuestionsChain = "questions";
constexpr const char* kGreetingNode = "greeting";
constexpr const char* kExchangeNode = "answer";
constexpr const char* kScriptNode = "mark";
constexpr const char* kWaitNode = "pause";
constexpr const char* kLogicNode = "remember";
constexpr const char* kJumpNode = "onward";
constexpr const char* kFarewellNode = "farewell";
constexpr const char* kPartingExitNode = "leave";
// The script node sets this field of `self` to this text.
constexpr const char* kMarkField = "keeper_mood";
constexpr const char* kMarkValue = "cheerful";
// The wait's seconds.
constexpr float kPauseSeconds = 0.5f;
// The logic node sets this bool key of the game-logic set to true; a rule
// changes only a key the set (or a parent) already has.
constexpr const char* kGreetedKey = "Keeper Greeted";
constexpr const char* kChoicesNode = "ask";
constexpr const char* kLampChoice = "the lamp";
constexpr const char* kTideChoice = "the tide";
constexpr const char* kLampReplyNode = "lamp reply";
constexpr const char* kTideReplyNode = "tide reply";
constexpr const char* kListenNode = "listen";
constexpr const char* kSequenceNode = "musing";
constexpr const char* kConditionalNode = "weather";
constexpr const char* kStormCase = "storm";
constexpr const char* kCalmCase = "calm";
constexpr const char* kAfterReplyChild = "after the reply";
constexpr const char* kGullsNode = "gulls";
constexpr const char* kYearsNode = "years";
constexpr const char* kStormNode = "storm warning";
constexpr const char* kCalmNode = "calm night";
constexpr const char* kStormKey = "Storm Coming";
constexpr const char* kQuestionsExitNode = "goodbye";
// The dialog system file, which turns the dialog trees on at start-up (the
// legacy dialog system runs otherwise, and the caption of the greeting finds
// no dialog manager to ask). The demo has none: its first evening runs the
// legacy dialogs, and its project script turns the dialog trees on for the
// night after the restart. Tests of the dialog trees write it.
constexpr const char* kDialogSystemFileName = "dialog_system_info.prop";
constexpr const char* kDialogSystemVersionKey = "Dialog System Version";
constexpr int32_t kDialogSystemVersion = 2;

constexpr const char* kKeeperWaveName = "keeper_wave.anm";
constexpr const char* kKeeperWaveValue = "arm_raise";
constexpr float kKeeperWaveLength = 1.5f;
constexpr const char* kKeeperWavePoseValue = "keeper_wave_pose";

// The wave's frames, evenly spread over its length. The arm turns about z
// from hanging down: 150, 160, 170, 160 and 150 degrees, raised to his right
// throughout; the head turns about y by 0, 15, 0, -15 and 0 degrees. The
// rotations' components are given, so every tool writes the same bits.
constexpr size_t kKeeperWaveFrames = 5;
constexpr float kArmWaveZ[kKeeperWaveFrames][2] = {{0.96592583f, 0.25881905f},
                                                   {0.98480775f, 0.17364818f},
                                                   {0.99619470f, 0.08715574f},
                                                   {0.98480775f, 0.17364818f},
                                                   {0.96592583f, 0.25881905f}};
constexpr float kHeadTurnY[kKeeperWaveFrames][2] = {{0.0f, 1.0f},
                                                    {0.13052619f, 0.99144486f},
                                                    {0.0f, 1.0f},
                                                    {-0.13052619f, 0.99144486f},
                                                    {0.0f, 1.0f}};
// Every bone's place lies within this box of the pose keys' positions.
constexpr float kWavePositionRange[3] = {0.5f, 2.0f, 1.0f};

// The keeper's reach, played beside the wave at the same priority: pose keys
// of his arm alone, held at 120 degrees about z from hanging down, so that
// the mix holds the arm half way between the reach and the wave.
constexpr const char* kKeeperReachName = "keeper_reach.anm";
constexpr const char* kKeeperReachPoseValue = "keeper_reach_pose";
constexpr float kKeeperReachLength = 1.5f;
constexpr float kArmReachZ[2] = {0.86602540f, 0.5f};

// At night the keeper's eyes follow the camera: procedural eyes, which
// store nothing, drive the joint the project's preferences name as the
// look-at host, his head; he turns it as far as the eyes allow.
constexpr const char* kKeeperEyesName = "keeper.eyes";
constexpr const char* kEyesPreferencesName = "project_look_at.prop";
constexpr const char* kKeeperHeadJoint = "head";

// At night the harbour master's name shows in gold: an animation of his
// text module's keys, his plain name (without the rose of its markup) and
// the gold colour, each held by one key.
constexpr const char* kHarbourMasterGoldName = "harbour_master_gold.anm";
constexpr float kGold[4] = {0.85f, 0.65f, 0.0f, 1.0f};

// The database, the dialog, the animations, the eyes and their preferences
// into the folder; false when
// one could not be written.
bool WriteStory(const std::string& folder);
bool WriteDialogSystemFile(const std::string& folder);

} // namespace DemoStory
