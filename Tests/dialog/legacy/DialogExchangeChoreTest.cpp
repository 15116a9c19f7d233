// The passes that build an exchange's chore from its lines: voice-line
// tracks of the speakers cleared, lines timed one after another (pauses,
// the minimum step, gaps drawn from the generator) and the agents bound to
// their speakers.

#include "LegacyLinesFixture.h"

#include "../../support/ConsoleCapture.h"

#include "GameEngine/acting/ActorAgentService.h"
#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/core/Random.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/dialog/legacy/DialogExchangeChore.h"

#include <gtest/gtest.h>

#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using LineInfo = DialogExchangeLineInfo;

// Lines ANNA 1 to 3 and 6 to 8, BORIS 4 and 5; 9 is not in the database.
class ExchangeChorePasses : public LegacyLinesFixture {
protected:
    void SetUp() override {
        LegacyLinesFixture::SetUp();
        AddLine(1, "ANNA", "Hello there.");
        AddLine(2, "ANNA", "{pause 2}Wait.");
        AddLine(3, "ANNA", "Then{pause 0.5}");
        AddLine(4, "BORIS", "Fine.");
        AddLine(5, "BORIS", "{immediately}Right away.");
        AddLine(6, "ANNA", "{pause}Hm.");
        AddLine(7, "ANNA", "{pause 0.25}Now{pause 0.5} and{pause 1}");
        AddLine(8, "ANNA", "A line of exactly forty bytes, you see..");
    }

    // One record per id, spoken by the agent named after its speaker.
    DCArray<LineInfo> Records(std::initializer_list<int32_t> ids) {
        DCArray<LineInfo> lines;
        for (const int32_t id : ids) {
            LanguageResourceProxy& proxy = mProxies.emplace_back();
            proxy.mLangID = id;
            LineInfo* const line = lines.AddElement();
            line->mpLangResProxy = &proxy;
            line->mAgentName = id == 4 || id == 5 ? "Boris" : "Anna";
        }
        return lines;
    }

    // Start and end of the voice-line resource of that id; -1 when missing.
    std::vector<float> Block(int32_t id) const {
        std::vector<int32_t> found;
        const String name = String::FromInt(id) + ".langres";
        if (!mChore.FindResourcesByName(Symbol(name), found) || found.size() != 1)
            return {-1.0f};
        const ChoreResource* const resource = mChore.GetResource(found[0]);
        if (resource->mBlocks.GetSize() != 1)
            return {-1.0f};
        return {resource->mBlocks[0].mStartTime, resource->mBlocks[0].mEndTime};
    }

    // The block of that id is at [start, end]; {-1} for none.
    void ExpectBlock(int32_t id, const std::vector<float>& expected) const {
        const std::vector<float> block = Block(id);
        ASSERT_EQ(block.size(), expected.size()) << "line " << id;
        for (size_t i = 0; i < block.size(); ++i)
            EXPECT_NEAR(block[i], expected[i], 1e-5f) << "line " << id << " bound " << i;
    }

    std::deque<LanguageResourceProxy> mProxies;
    Chore mChore;
};

TEST_F(ExchangeChorePasses, LinesWithoutPausesAreGappedByThePublishedGenerator) {
    // The first outputs of xorshift128 from its published state, over 2^32.
    Random random;
    EXPECT_NEAR(DialogExchangeChore::DrawGap(random), 0.336187f, 1e-6f);
    EXPECT_NEAR(DialogExchangeChore::DrawGap(random), 0.260671f, 1e-6f);

    random = Random();
    DialogExchangeChore::PlaceLines(mChore, Records({1, 4, 1}), random);
    // Lines without a voice last as long as a timed text: here the 1 s minimum.
    ExpectBlock(4, std::vector<float>{1.336187f, 2.336187f});
    std::vector<int32_t> both;
    ASSERT_TRUE(mChore.FindResourcesByName(Symbol("1.langres"), both));
    ASSERT_EQ(both.size(), 2u) << "a line spoken twice gets two resources";
    EXPECT_NEAR(mChore.GetResource(both[0])->mBlocks[0].mStartTime, 0.0f, 1e-5f);
    EXPECT_NEAR(mChore.GetResource(both[1])->mBlocks[0].mStartTime, 2.336187f + 0.260671f, 1e-5f);
    EXPECT_NEAR(mChore.mLength, 2.336187f + 0.260671f + 1.0f, 1e-5f);

    const int32_t anna = mChore.GetAgentIndex(Symbol("Anna"));
    const int32_t boris = mChore.GetAgentIndex(Symbol("Boris"));
    ASSERT_GE(anna, 0);
    ASSERT_GE(boris, 0);
    EXPECT_EQ(mChore.GetAgent(anna)->GetNumResources(), 2);
    EXPECT_EQ(mChore.GetAgent(boris)->GetNumResources(), 1);
}

// A line without a voice lasts 0.075 s a byte of its text, its commands
// counted, and at least 1 s: lines 1, 4 and 6 the minimum, 8 its 40 bytes.
constexpr float kLine2 = 14 * 0.075f;
constexpr float kLine3 = 15 * 0.075f;
constexpr float kLine5 = 24 * 0.075f;
constexpr float kLine7 = 39 * 0.075f;

TEST_F(ExchangeChorePasses, PausesPlaceLinesWithoutDrawingAGap) {
    const struct {
        const char* name;
        std::initializer_list<int32_t> ids;
        int32_t placed;          // the line whose block is checked
        std::vector<float> block;
        int32_t draws;           // outputs of the generator taken
    } cases[] = {
        {"a first line waits its leading pause", {2}, 2, {2.0f, 2.0f + kLine2}, 0},
        {"a leading pause after a line", {4, 2}, 2, {3.0f, 3.0f + kLine2}, 0},
        {"a trailing pause delays the next line", {3, 4}, 4, {kLine3 + 0.5f, kLine3 + 1.5f}, 0},
        {"both pauses add up", {3, 2}, 2, {kLine3 + 2.5f, kLine3 + 2.5f + kLine2}, 0},
        {"immediately follows at once", {1, 5}, 5, {1.0f, 1.0f + kLine5}, 0},
        {"a pause without its time lasts the default", {4, 6}, 6, {2.0f, 3.0f}, 0},
        {"leading and trailing pauses of one line", {7, 4}, 4, {0.25f + kLine7 + 1.5f, 0.25f + kLine7 + 2.5f}, 0},
        {"a line after the pauses draws the first gap", {2, 4}, 4,
         {2.0f + kLine2 + 0.336187f, 3.0f + kLine2 + 0.336187f}, 1},
        {"longer texts last their letters", {8}, 8, {0.0f, 3.0f}, 0},
        {"a line not in the database is skipped", {9, 4}, 4, {0.0f, 1.0f}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mChore.Clear();
        Random random;
        DialogExchangeChore::PlaceLines(mChore, Records(c.ids), random);
        ExpectBlock(c.placed, c.block);
        ExpectBlock(9, std::vector<float>{-1.0f});
        // How many draws were taken shows in the next output.
        Random expected;
        for (int32_t i = 0; i < c.draws; ++i)
            expected.NextUInt32();
        EXPECT_EQ(random.NextUInt32(), expected.NextUInt32());
    }
}

TEST_F(ExchangeChorePasses, PreferencesTimeThePausesAndTheSteps) {
    SetPreference("Acting-Command Pause Default Length", 0.5f);
    Random random;
    DialogExchangeChore::PlaceLines(mChore, Records({6}), random);
    ExpectBlock(6, std::vector<float>{0.5f, 1.5f});

    // Lines of no length still start at least 0.011 s apart when pauses
    // place them.
    SetPreference("Timed Text Min Seconds", 0.0f);
    SetPreference("Timed Text Seconds Per Letter", 0.0f);
    mChore.Clear();
    DialogExchangeChore::PlaceLines(mChore, Records({4, 5}), random);
    ExpectBlock(5, std::vector<float>{0.011f, 0.011f});
}

TEST_F(ExchangeChorePasses, ClearingTakesOnlyTheSpeakersVoiceLines) {
    Random random;
    DialogExchangeChore::PlaceLines(mChore, Records({1, 4}), random);
    const int32_t anna = mChore.GetAgentIndex(Symbol("Anna"));
    const int32_t wave = mChore.AddResource(Symbol("wave.anm"), GetMetaClassDescription<Animation>(), 0);
    mChore.GetAgent(anna)->AddResource(wave);

    DCArray<LineInfo> speakers;
    speakers.AddElement()->mAgentName = "ANNA";
    DialogExchangeChore::ClearSpeakerTracks(mChore, speakers);
    ExpectBlock(1, std::vector<float>{-1.0f});
    ExpectBlock(4, std::vector<float>{1.336187f, 2.336187f});
    ASSERT_EQ(mChore.GetAgent(anna)->GetNumResources(), 1);
    EXPECT_EQ(mChore.GetResource(mChore.GetAgent(anna)->GetResourceIndex(0))->mResName, Symbol("wave.anm"));
}

class Cast final : public ActorAgentService {
public:
    String ActorToAgentName(const String& actor) override { return actor; }
    bool IsActorName(const String&) override { return true; }
    bool IsActionActor(const String& name) override { return name.EqualsNoCase(String("crowd")); }
};

TEST_F(ExchangeChorePasses, AgentsTakeTheirSpeakersAsActors) {
    AddLine(10, "CROWD", "Hooray!");
    Random random;
    DialogExchangeChore::PlaceLines(mChore, Records({1, 4, 10}), random);
    const int32_t anna = mChore.GetAgentIndex(Symbol("Anna"));
    const int32_t boris = mChore.GetAgentIndex(Symbol("Boris"));
    mChore.GetAgent(boris)->mAABinding.mActorName = "BORIS";
    mChore.GetAgent(anna)->mAABinding.mActorName = "OLD ANNA";
    const int32_t agents = mChore.GetNumAgents();

    Cast cast;
    const ScopedService<ActorAgentService> installed(cast);
    ConsoleCapture console;
    DCArray<LineInfo> lines = Records({1, 4, 10});
    lines[2].mAgentName = "Boris";   // an action actor binds nobody
    lines.AddElement()->mAgentName = "Nobody";
    DialogExchangeChore::BindSpeakers(mChore, lines);

    EXPECT_EQ(mChore.GetAgent(anna)->mAABinding.mActorName.ToStdString(), "ANNA");
    EXPECT_EQ(mChore.GetAgent(boris)->mAABinding.mActorName.ToStdString(), "BORIS");
    EXPECT_EQ(mChore.GetNumAgents(), agents) << "missing agents are not made";
    EXPECT_EQ(console.CountCategory("Dialog System"), 1) << console.Text();
    EXPECT_NE(console.Text().find("OLD ANNA"), std::string::npos) << console.Text();
}

} // namespace
