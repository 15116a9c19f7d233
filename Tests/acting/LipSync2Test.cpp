// The second lip-sync scheme on an agent: the chore it builds from a line's
// phoneme keys (its name, resources, priorities and contribution curves),
// the cross-fade when the agent's phoneme table changes, the cache that
// serves a second line, the end of a line, and the voice line's hand-off
// under the project switch. Expected curve times are worked out by hand
// from the keys, not read back from the builder.

#include "../chores/ChoresAgentFixture.h"

#include "GameEngine/acting/ActingServices.h"
#include "GameEngine/acting/LipSync2.h"
#include "GameEngine/acting/PhonemeTable.h"
#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/animation/values/templates/KeyframedValueInstances.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/language/VoiceLinePlayback.h"
#include "GameEngine/meta/PhonemeKey.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/AgentModules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace LipSync2Test {

// Drives the lip sync through a speaking agent and checks the chores, controllers and line records
// that result. Tests of the chore itself call the builder directly through Build(), while tests of
// playback go through PlayLine(), which records the line under its controller and hangs a child
// controller on it for the current phoneme table. A table reaches the lip sync as a property
// change, so it arrives once pending callbacks are processed. Time moves in fixed steps, with the
// controllers updated before the lip sync. Agents, tables and the enabled switch are set up anew
// for each test and taken down users first.
constexpr float kStep = 0.05f;

// One phoneme of a test line. With the default fades and hold a key lasts 0.1 + 0.2 + 0.1 = 0.4 s,
// so a row spells out what differs.
struct Key {
    float time;
    const char* phoneme;
    float fadeIn = 0.1f;
    float hold = 0.2f;
    float fadeOut = 0.1f;
    float target = 1.0f;
};

// The key's time is not part of a PhonemeKey; the caller gives it to the track as the sample's
// time.
PhonemeKey MakeKey(const Key& key) {
    return PhonemeKey(Symbol(key.phoneme), key.fadeIn, key.hold, key.fadeOut, key.target);
}

struct CurveKey {
    float time;
    float value;
    int32_t mode;
};

class LipSync2Module : public ChoresPoseFixture {
protected:
    void SetUp() override {
        ChoresPoseFixture::SetUp();
        InstallActingServices();
        // The switch is static and outlives a test, so it is set here and again in TearDown().
        LipSync2::SetEnabled(true);
        // Held under their names before the tables are made, since MakeTable() refers to them by
        // name.
        for (const char* name : {"aa.anm", "ee.anm", "rest.anm", "grin.anm"})
            mAnimations.push_back(Hold<Animation>(name));
        mMouth = MakeTable("mouth.ptable", "rest.anm");
        mSmile = MakeTable("smile.ptable", "grin.anm");
        mModule = Agent::CreateAgentProperties(String("lip sync module"));
        // The module carries the table key with an empty handle; a speaker inherits that until
        // SetTable() stores a table in its own properties.
        mModule.Get()->SetKeyValue(Symbol(LipSync2::kPhonemeTableKey), Handle<PhonemeTable>());
    }
    void TearDown() override {
        // Users go before what they use: first the agents with their lip sync, then the
        // controllers, then the lines, animations and tables that the chores refer to.
        for (Ptr<Agent>& agent : mAgents)
            Agent::DestroyAgent(agent);
        mAgents.clear();
        mLineControllers.clear();
        PlaybackController::KillAll();
        mLines.clear();
        mAnimations.clear();
        mMouth = Handle<PhonemeTable>();
        mSmile = Handle<PhonemeTable>();
        mModule = Handle<PropertySet>();
        mProps = Handle<PropertySet>();
        LipSync2::SetEnabled(true);
        RemoveActingServices();
        ChoresPoseFixture::TearDown();
    }

    // AA and EE play their animations, Default the table's base.
    static Handle<PhonemeTable> MakeTable(const char* name, const char* base) {
        Handle<PhonemeTable> table = Hold<PhonemeTable>(name);
        // Indexing the map creates the entry. The two tables differ in their Default entry alone,
        // so a chore's base tells which table it was built from.
        table.Get()->mAnimations[Symbol("AA")].mAnimation.SetAnim(Handle<Animation>(Symbol("aa.anm")));
        table.Get()->mAnimations[Symbol("EE")].mAnimation.SetAnim(Handle<Animation>(Symbol("ee.anm")));
        table.Get()->mAnimations[Symbol("Default")].mAnimation.SetAnim(Handle<Animation>(Symbol(base)));
        return table;
    }

    // A line whose "Phoneme" track holds the keys.
    Handle<Animation> MakeLine(const char* name, const std::vector<Key>& keys) {
        Handle<Animation> line = Hold<Animation>(name);
        // The builder looks the track up by this name and by its type; a float track of the same
        // name is refused.
        auto track = std::make_unique<KeyframedValue<PhonemeKey>>(Symbol("Phoneme"));
        for (const Key& key : keys)
            track->AddSample(key.time, MakeKey(key), eTangentStepped);
        line.Get()->AddAnimatedValue(std::move(track));
        // Kept until TearDown(), so a line stays loaded after the test's own handle is gone.
        mLines.push_back(line);
        return line;
    }

    // An agent named anna whose properties inherit the module (or not), with
    // the module step run on it.
    Agent& MakeSpeaker(bool bModule = true) {
        // mProps comes to refer to this agent's own properties, so SetTable() acts on the speaker
        // made last.
        return MakeModuleAgent("anna", mModule, bModule, mProps, &LipSync2::AttachToAgent);
    }

    LipSync2& Speaker(const Handle<PhonemeTable>& table) {
        LipSync2* const lipSync = LipSync2::Find(MakeSpeaker());
        EXPECT_NE(lipSync, nullptr);
        // The table is set after the lip sync exists, so it arrives as a change of property, the
        // way a later switch of table does.
        SetTable(table);
        return *lipSync;
    }

    void SetTable(const Handle<PhonemeTable>& table) {
        mProps.Get()->SetKeyValue(Symbol(LipSync2::kPhonemeTableKey), table);
        // Changes are reported when the queue is processed; without this call the lip sync would
        // still have the old table.
        PropertySet::ProcessPendingCallbacks();
    }

    PlaybackController* LineController(float length = 2.0f) {
        // The Ptr in the list keeps the controller alive, which lets callers work with the plain
        // pointer returned.
        mLineControllers.push_back(MakeController(0));
        mLineControllers.back()->SetLength(length);
        return mLineControllers.back().Get();
    }

    // Advances the controllers and the lip sync by that much time.
    void Step(LipSync2& lipSync, float seconds) {
        // The margin absorbs rounding: 0.05 has no exact float form, and a sum that fell just
        // short of the target would otherwise run one step too many. Step(0.3) is six steps.
        for (float done = 0.0f; done < seconds - 1e-4f; done += kStep) {
            // The controllers move first, so that each lip sync update sees the line at its new
            // time.
            PlaybackController::UpdateAll(kStep, kStep);
            lipSync.Update();
        }
    }

    // The chore built for a line played on its own controller of length L.
    Handle<Chore> Build(const Handle<Animation>& line, float length, const Handle<PhonemeTable>& table,
                        Map<String, String>* remapOut = nullptr) {
        // Fills a line record by hand and calls the builder, so no PlayLine() and no child
        // controller are involved.
        LipSync2::PhonemeAnimationData data;
        // Reuses the last speaker if the test has made one, and makes one otherwise, since the
        // record needs an agent.
        if (mAgents.empty())
            MakeSpeaker();
        data.Attach({mAgents.back().Get(), Ptr<PlaybackController>(LineController(length)), line});
        Map<String, String> remap;
        Handle<Chore> chore = LipSync2::BuildPhonemeChore(data, table, remap);
        if (remapOut)
            *remapOut = remap;
        return chore;
    }

    static std::vector<CurveKey> Curve(ChoreResource& resource) {
        auto* const curve = dynamic_cast<KeyframedValue<float>*>(
            resource.FindAnimatedValue(Symbol("contribution"), GetMetaClassDescription<float>()));
        std::vector<CurveKey> keys;
        // A missing curve, or one of another type, gives an empty list, which ExpectCurve() then
        // reports as a wrong number of keys.
        if (curve)
            for (const KeyframedSample<float>& sample : curve->mSamples)
                keys.push_back({sample.mTime, sample.mValue, sample.mTangentMode});
        return keys;
    }

    static void ExpectCurve(ChoreResource& resource, const std::vector<CurveKey>& expected, const char* what) {
        const std::vector<CurveKey> keys = Curve(resource);
        // The sizes must agree before the loop indexes both lists. A failed ASSERT leaves this
        // helper but not the test that called it.
        ASSERT_EQ(keys.size(), expected.size()) << what;
        for (size_t i = 0; i < keys.size(); ++i) {
            // Times and values come out of float arithmetic and get a small tolerance; the tangent
            // mode has to match exactly.
            EXPECT_NEAR(keys[i].time, expected[i].time, 1e-5f) << what << " key " << i;
            EXPECT_NEAR(keys[i].value, expected[i].value, 1e-5f) << what << " key " << i;
            EXPECT_EQ(keys[i].mode, expected[i].mode) << what << " key " << i;
        }
    }

    std::vector<Handle<Animation>> mAnimations, mLines;
    std::vector<Ptr<PlaybackController>> mLineControllers;
    Handle<PhonemeTable> mMouth, mSmile;
    Handle<PropertySet> mModule, mProps;
};

constexpr int32_t F = eTangentFlat, M = eTangentSmooth;

TEST(LipSync2Names, ChoreNameJoinsTheDecimalLineAndTableNames) {
    // The two numbers are joined with no separator, the line's first: 12 and 345 give 12345. The
    // second case puts 7 after the largest 64-bit number, which shows that the numbers are printed
    // unsigned.
    EXPECT_EQ(LipSync2::GetPhonemeChoreText(Symbol::FromCrc(12), Symbol::FromCrc(345)), String("12345.chore"));
    EXPECT_EQ(LipSync2::GetPhonemeChoreText(Symbol::FromCrc(0xFFFFFFFFFFFFFFFFull), Symbol::FromCrc(7)),
              String("184467440737095516157.chore"));
}

TEST_F(LipSync2Module, OnlyALineWithPhonemeKeysGetsAChore) {
    struct Row {
        const char* what;
        std::unique_ptr<AnimationValueInterfaceBase> value;
    };
    // Filled by push_back because the rows own their values through unique_ptr; a braced list
    // would have to copy them.
    std::vector<Row> rows;
    rows.push_back({"no value", nullptr});
    rows.push_back({"a float track named Phoneme", std::make_unique<KeyframedValue<float>>(Symbol("Phoneme"))});
    rows.push_back({"a phoneme track without keys", std::make_unique<KeyframedValue<PhonemeKey>>(Symbol("Phoneme"))});
    LipSync2& lipSync = Speaker(mMouth);
    int32_t n = 0;
    for (Row& row : rows) {
        const std::string name = "bad" + std::to_string(n++) + ".anm";
        Handle<Animation> line = Hold<Animation>(name.c_str());
        mLines.push_back(line);
        // The float track gets a key, so that it is refused for its type and not for being empty.
        if (auto* const floats = dynamic_cast<KeyframedValue<float>*>(row.value.get()))
            floats->AddSample(0.0f, 1.0f, eTangentFlat);
        if (row.value)
            line.Get()->AddAnimatedValue(std::move(row.value));
        EXPECT_TRUE(Build(line, 2.0f, mMouth).IsEmpty()) << row.what;
        PlaybackController* const controller = LineController();
        lipSync.PlayLine(line, Ptr<PlaybackController>(controller));
        // PlayLine() still records a line it has no chore for; the record merely has no table
        // controller.
        LipSync2::PhonemeAnimationData* const data = lipSync.FindLineData(controller);
        ASSERT_NE(data, nullptr) << row.what;
        EXPECT_TRUE(data->mTableControllers.empty()) << row.what;
        EXPECT_FALSE(VoiceLinePlayback::HasPhonemeData(line)) << row.what;
    }
}

TEST_F(LipSync2Module, DefaultKeysLeaveOnlyTheBaseWithItsCurveAroundTimeZero) {
    // Default phonemes are passed over, so the times 0.2 and 0.6 leave no mark on the base curve.
    const Handle<Animation> line = MakeLine("quiet.anm", {{0.2f, "Default"}, {0.6f, "Default"}});
    Map<String, String> remap;
    const Handle<Chore> chore = Build(line, 2.0f, mMouth, &remap);
    ASSERT_FALSE(chore.IsEmpty());
    ASSERT_EQ(chore.Get()->GetNumResources(), 1);
    ChoreResource& base = *chore.Get()->GetResource(0);
    EXPECT_EQ(base.mResName, Symbol("rest.anm"));
    EXPECT_EQ(base.mPriority, 0);
    // Keys (0, 0), (0.25, 1), (t2 - 0.25, 1), (t2, 0) with no key handled:
    // t2 = 0. The curve keeps them in time order.
    ExpectCurve(base, {{-0.25f, 1.0f, F}, {0.0f, 0.0f, F}, {0.0f, 0.0f, F}, {0.25f, 1.0f, F}}, "base");
    // The length is that of the line's controller; the last key would already be over at 0.6 + 0.4
    // = 1.0.
    EXPECT_FLOAT_EQ(chore.Get()->mLength, 2.0f);
    EXPECT_TRUE(remap.empty()) << "no agent was recorded";
}

TEST_F(LipSync2Module, KeysAtOneTimeShareAPriorityAndEachLaterTimeRaisesIt) {
    // Times 0, 0.4 and 0.9 get priorities 1, 2 and 3. The Default key at 0.7 makes no resource and
    // raises nothing, so 0.9 gets 3 and not 4. The base is added last, at priority 0, below them
    // all.
    const Handle<Animation> line = MakeLine(
        "talk.anm", {{0.0f, "AA"}, {0.4f, "AA"}, {0.4f, "EE"}, {0.7f, "Default"}, {0.9f, "EE"}, {0.9f, "AA"}});
    Map<String, String> remap;
    const Handle<Chore> chore = Build(line, 3.0f, mMouth, &remap);
    ASSERT_FALSE(chore.IsEmpty());
    // Keyframed keys at equal times keep their order of insertion.
    const struct {
        const char* animation;
        int32_t priority;
    } expected[] = {{"aa.anm", 1}, {"aa.anm", 2}, {"ee.anm", 2}, {"ee.anm", 3}, {"aa.anm", 3}, {"rest.anm", 0}};
    ASSERT_EQ(chore.Get()->GetNumResources(), int32_t(std::size(expected)));
    for (int32_t i = 0; i < chore.Get()->GetNumResources(); ++i) {
        EXPECT_EQ(chore.Get()->GetResource(i)->mResName, Symbol(expected[i].animation)) << i;
        EXPECT_EQ(chore.Get()->GetResource(i)->mPriority, expected[i].priority) << i;
    }
    // Plain animations play on one "default" agent mapped onto the speaker,
    // which holds every resource, the base included.
    ASSERT_EQ(chore.Get()->GetNumAgents(), 1);
    EXPECT_EQ(chore.Get()->GetAgent(0)->GetAgentName(), String("default"));
    EXPECT_EQ(chore.Get()->GetAgent(0)->GetNumResources(), 6);
    EXPECT_EQ(remap[String("default")], String("anna"));
    // The base falls with the last key's hold: 0.9 + 0.1 + 0.2.
    ExpectCurve(*chore.Get()->GetResource(5), {{0.0f, 0.0f, F}, {0.25f, 1.0f, F}, {0.95f, 1.0f, F}, {1.2f, 0.0f, F}},
                "base");
}

// A phoneme the table has no entry for plays nothing and adds no entry to
// the table, which every line shares.
TEST_F(LipSync2Module, APhonemeTheTableLacksIsSkippedAndTheTableKeptAsItWas) {
    // Counted before the build, because a lookup by indexing would quietly add an entry for the
    // missing phoneme.
    const size_t entries = mMouth.Get()->mAnimations.size();
    const Handle<Chore> chore = Build(MakeLine("hum.anm", {{0.1f, "Whistle"}, {0.3f, "AA"}}), 2.0f, mMouth);
    ASSERT_FALSE(chore.IsEmpty());
    // The resource of AA and the base; Whistle has left no gap in the numbering.
    ASSERT_EQ(chore.Get()->GetNumResources(), 2);
    EXPECT_EQ(chore.Get()->GetResource(0)->mResName, Symbol("aa.anm"));
    EXPECT_EQ(chore.Get()->GetResource(1)->mResName, Symbol("rest.anm"));
    EXPECT_EQ(mMouth.Get()->mAnimations.size(), entries);
    EXPECT_EQ(mMouth.Get()->FindEntry(Symbol("Whistle")), nullptr);
}

// L = 1. D counts the hold times mTimeScalar; the curve's own hold does not.
TEST_F(LipSync2Module, KeysPastTheLineEndAreCompressedToFit) {
    // The table belongs to this test alone, as SetUp() makes new ones, so its scalers can be
    // changed freely.
    mMouth.Get()->mAnimations[Symbol("AA")].mTimeScalar = 2.0f;
    mMouth.Get()->mAnimations[Symbol("AA")].mContributionScalar = 0.5f;
    mMouth.Get()->mContributionScaler = 1.0f;
    // In the compressed row s is about 0.417, so the keys fall at 0.5, 0.583, 0.75 and 0.833. The
    // curve ends before the line does at 1.0, because D counts the hold of 0.4 twice and the curve
    // counts it once. The contribution there is 0.5 * 1.0 * 1.0 = 0.5.
    const struct Row {
        const char* what;
        Key key;
        std::vector<CurveKey> curve;
    } rows[] = {
        // D = 0.1 + 2 * 0.2 + 0.1 = 0.6 fits: s = 1; c = 0.5 * 0.8.
        {"fits", {0.2f, "AA", 0.1f, 0.2f, 0.1f, 0.8f}, {{0.2f, 0, F}, {0.3f, 0.4f, M}, {0.5f, 0.4f, M}, {0.6f, 0, F}}},
        // D = 0.2 + 2 * 0.4 + 0.2 = 1.2 from 0.5: s = 0.5 / 1.2.
        {"compressed",
         {0.5f, "AA", 0.2f, 0.4f, 0.2f, 1.0f},
         {{0.5f, 0, F}, {0.5f + 0.2f * 0.5f / 1.2f, 0.5f, M}, {0.5f + 0.6f * 0.5f / 1.2f, 0.5f, M}, {0.5f + 0.8f * 0.5f / 1.2f, 0, F}}},
        // The scalers multiply up to at most 1.
        {"limited", {0.0f, "EE", 0.1f, 0.1f, 0.1f, 3.0f}, {{0.0f, 0, F}, {0.1f, 1.0f, M}, {0.2f, 1.0f, M}, {0.3f, 0, F}}},
        // Starting after the end it cannot fit: it collapses onto its start.
        {"after the end", {1.5f, "EE", 0.1f, 0.1f, 0.1f, 1.0f}, {{1.5f, 0, F}, {1.5f, 1.0f, M}, {1.5f, 1.0f, M}, {1.5f, 0, F}}},
    };
    int32_t n = 0;
    for (const Row& row : rows) {
        // A chore is named after its line and table, so every row needs a line name of its own to
        // get a chore of its own.
        const std::string name = "fit" + std::to_string(n++) + ".anm";
        const Handle<Chore> chore = Build(MakeLine(name.c_str(), {row.key}), 1.0f, mMouth);
        ASSERT_FALSE(chore.IsEmpty()) << row.what;
        // Resource 0 is the phoneme's; the base comes after it.
        ExpectCurve(*chore.Get()->GetResource(0), row.curve, row.what);
    }
}

TEST_F(LipSync2Module, APhonemeChorePlaysThroughItsOwnAgents) {
    Handle<Chore> wide = HoldChore("wide.chore", {"jaw", "lips"});
    // Replaces the animation AA had with a chore, while EE keeps its plain animation; the line
    // below thus mixes both kinds.
    mMouth.Get()->mAnimations[Symbol("AA")].mAnimation.SetChore(wide);
    Map<String, String> remap;
    const Handle<Chore> chore =
        Build(MakeLine("wide.anm", {{0.0f, "AA"}, {0.5f, "EE"}}), 2.0f, mMouth, &remap);
    ASSERT_FALSE(chore.IsEmpty());
    std::vector<String> names;
    chore.Get()->GetAgentNames(names);
    // The agents appear in the order the keys need them: AA at 0 brings jaw and lips, then EE at
    // 0.5 brings default.
    ASSERT_EQ(names, (std::vector<String>{String("jaw"), String("lips"), String("default")}));
    // jaw and lips take the chore, default the animation; all take the base.
    const int32_t expectedCounts[] = {2, 2, 2};
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(chore.Get()->GetAgent(i)->GetNumResources(), expectedCounts[i]) << names[size_t(i)].c_str();
    EXPECT_EQ(remap[String("default")], String("anna"));
}

TEST_F(LipSync2Module, ALineTakesTheChoreUnderAChildOfItsController) {
    LipSync2& lipSync = Speaker(mMouth);
    PlaybackController* const line = LineController();
    lipSync.PlayLine(MakeLine("hello.anm", {{0.1f, "AA"}}), Ptr<PlaybackController>(line));
    LipSync2::PhonemeAnimationData* const data = lipSync.FindLineData(line);
    ASSERT_NE(data, nullptr);
    PlaybackController* const mouth = data->GetTableController(mMouth);
    ASSERT_NE(mouth, nullptr);
    // Being a child of the line's controller is what ties the mouth to the line, as the comparison
    // of their times at the end confirms.
    EXPECT_EQ(mouth->GetParent(), line);
    EXPECT_EQ(mouth->GetPriority(), LipSync2::kChorePriority);
    // The first table of a line is at full contribution at once; fading is for a change of table.
    EXPECT_FLOAT_EQ(mouth->GetContribution(), 1.0f);
    ChoreInst* const instance = mouth->FindChoreInst();
    ASSERT_NE(instance, nullptr);
    // The instance refers to the chore under the joined name, the same name by which a later line
    // finds it again.
    EXPECT_EQ(instance->GetChoreHandle().GetObjectName(),
              Symbol(LipSync2::GetPhonemeChoreText(Symbol("hello.anm"), Symbol("mouth.ptable"))));
    // The chore's "default" agent plays on the speaker.
    ASSERT_NE(instance->FindAgentInst(mAgents.back().Get()), nullptr);
    // Active before any step has run: PlayLine() has started it without waiting for an update.
    EXPECT_TRUE(mouth->IsEffectivelyActive());
    Step(lipSync, 0.5f);
    EXPECT_FLOAT_EQ(mouth->GetSynchronisedTime(), line->GetSynchronisedTime()) << "it follows the line's clock";
}

TEST_F(LipSync2Module, ATableChangeCrossFadesAndChangingBackReusesTheOldController) {
    LipSync2& lipSync = Speaker(mMouth);
    PlaybackController* const line = LineController(4.0f);
    lipSync.PlayLine(MakeLine("long.anm", {{0.1f, "AA"}, {1.0f, "EE"}}), Ptr<PlaybackController>(line));
    LipSync2::PhonemeAnimationData& data = *lipSync.FindLineData(line);
    PlaybackController* const mouth = data.GetTableController(mMouth);
    ASSERT_NE(mouth, nullptr);
    Step(lipSync, 0.2f);

    SetTable(mSmile);
    EXPECT_EQ(lipSync.GetPhonemeTable(), mSmile);
    // The new table's controller is there as soon as the callback has run, with no update in
    // between.
    PlaybackController* const smile = data.GetTableController(mSmile);
    ASSERT_NE(smile, nullptr);
    EXPECT_TRUE(mouth->IsFading());
    // 0.1 s into a fade of 0.25 s, so the contribution must lie strictly between 0 and 1.
    Step(lipSync, 0.1f);
    EXPECT_GT(mouth->GetContribution(), 0.0f) << "part-way through the fade";
    EXPECT_LT(mouth->GetContribution(), 1.0f);
    // This makes 0.3 s since the change, safely past the 0.25 s fade.
    Step(lipSync, 0.2f);
    EXPECT_FLOAT_EQ(mouth->GetContribution(), 0.0f) << "out after 0.25 s";
    EXPECT_FLOAT_EQ(smile->GetContribution(), 1.0f);
    EXPECT_FALSE(mouth->IsFading());

    SetTable(mMouth);
    EXPECT_EQ(data.GetTableController(mMouth), mouth) << "the old controller comes back";
    // A faded-out controller is kept at contribution 0 and not removed, which is why changing back
    // finds it and the count stays at two.
    EXPECT_EQ(data.mTableControllers.size(), 2u);
    Step(lipSync, 0.3f);
    EXPECT_FLOAT_EQ(mouth->GetContribution(), 1.0f);
    EXPECT_FLOAT_EQ(smile->GetContribution(), 0.0f);
}

TEST_F(LipSync2Module, ASecondLineReusesTheCachedChore) {
    LipSync2& lipSync = Speaker(mMouth);
    const Handle<Animation> hello = MakeLine("again.anm", {{0.1f, "AA"}, {0.3f, "EE"}});
    PlaybackController* const first = LineController();
    lipSync.PlayLine(hello, Ptr<PlaybackController>(first));
    const Symbol name(LipSync2::GetPhonemeChoreText(Symbol("again.anm"), Symbol("mouth.ptable")));
    const Handle<Chore> built(name);
    // Looks at the handle's object info first, to see that playing the line has put a chore under
    // this name before Get() is used.
    ASSERT_TRUE(built.GetHandleObjectInfo() && built.GetHandleObjectInfo()->GetObject());
    const Chore* const chore = built.Get();
    // AA, EE and the base.
    ASSERT_EQ(chore->GetNumResources(), 3);
    // A key added now would show in a rebuilt chore.
    auto* const track =
        dynamic_cast<KeyframedValue<PhonemeKey>*>(hello.Get()->FindAnimatedValue(Symbol("Phoneme"), nullptr));
    ASSERT_NE(track, nullptr);
    // This changes the line behind the cached chore: a rebuild would have four resources, so the
    // three found below show that the old chore was used.
    track->AddSample(1.0f, MakeKey({1.0f, "EE"}), eTangentStepped);
    PlaybackController* const second = LineController();
    lipSync.PlayLine(hello, Ptr<PlaybackController>(second));
    ChoreInst* const instance = lipSync.FindLineData(second)->GetTableController(mMouth)->FindChoreInst();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->GetChore(), chore);
    EXPECT_EQ(chore->GetNumResources(), 3);
    // The first line goes on with the same chore object; the two lines share it.
    EXPECT_EQ(lipSync.FindLineData(first)->GetTableController(mMouth)->FindChoreInst()->GetChore(), chore);
    // Another table makes another chore.
    EXPECT_NE(Build(hello, 2.0f, mSmile).Get(), chore);
}

TEST_F(LipSync2Module, AStoppedLineEndsItsChoresAndLeavesAtTheNextUpdate) {
    LipSync2& lipSync = Speaker(mMouth);
    PlaybackController* const line = LineController();
    // Holds the line's controller through Kill(), since its pointer is used afterwards to find the
    // record.
    Ptr<PlaybackController> held(line);
    lipSync.PlayLine(MakeLine("bye.anm", {{0.1f, "AA"}}), held);
    // Held as a Ptr because the kill empties the record's list of table controllers, and the mouth
    // is examined after that.
    Ptr<PlaybackController> mouth(lipSync.FindLineData(line)->GetTableController(mMouth));
    ASSERT_TRUE(mouth);
    line->Kill();
    // The kill takes effect on the record at once: its controllers go and HasLineController()
    // turns false. The record itself stays, and is found by the same pointer, until Update() drops
    // it.
    LipSync2::PhonemeAnimationData* const data = lipSync.FindLineData(line);
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(data->HasLineController());
    EXPECT_TRUE(data->mTableControllers.empty());
    EXPECT_EQ(mouth->FindChoreInst(), nullptr);
    lipSync.Update();
    EXPECT_EQ(lipSync.GetLineCount(), 0u);
}

TEST_F(LipSync2Module, OnlyAgentsWithTheModuleGetALipSyncFromActingsStep) {
    EXPECT_EQ(LipSync2::Find(MakeSpeaker(false)), nullptr);
    // The agent without the module is destroyed before another anna is made, so the second check
    // concerns the new one alone.
    Agent::DestroyAgent(mAgents.back());
    mAgents.clear();
    EXPECT_NE(LipSync2::Find(MakeSpeaker(true)), nullptr);
    // SetAttachOperation() hands back the operation it replaces, so setting null is a way to read
    // the current one.
    const AgentModules::AttachOperation installed =
        AgentModules::SetAttachOperation(AgentModules::eAttachLipSync2, nullptr);
    EXPECT_EQ(installed, &LipSync2::AttachToAgent);
    // The operation is not tied to this fixture's objects; left at null, agents made later would
    // go without their lip sync step.
    AgentModules::SetAttachOperation(AgentModules::eAttachLipSync2, installed);
}

TEST_F(LipSync2Module, TheVoiceLineHandsOffOnlyWhenTheSwitchIsOnAndTheTrackLoads) {
    Agent& anna = MakeSpeaker();
    SetTable(mMouth);
    LipSync2& lipSync = *LipSync2::Find(anna);
    const Handle<Animation> spoken = MakeLine("spoken.anm", {{0.1f, "AA"}});
    const Handle<Animation> silent = Hold<Animation>("silent.anm");
    mLines.push_back(silent);
    const struct Row {
        const char* what;
        bool bSwitch;
        const Handle<Animation>* line;
        bool bHandedOff;
    } rows[] = {
        {"switch on, track loads", true, &spoken, true},
        {"switch off", false, &spoken, false},
        {"no phoneme track", true, &silent, false},
    };
    for (const Row& row : rows) {
        PropertySet project;
        // Starts at the opposite value, so that the assignment after WatchProjectSwitch() is a
        // real change and IsEnabled() has to follow it through the callback.
        project.SetKeyValue<bool>(Symbol(LipSync2::kEnableKey), !row.bSwitch);
        LipSync2::WatchProjectSwitch(project);
        project.SetKeyValue<bool>(Symbol(LipSync2::kEnableKey), row.bSwitch);
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(LipSync2::IsEnabled(), row.bSwitch) << row.what;
        PlaybackController* const line = LineController();
        // Both conditions are needed: the second row has a good track but the switch off, the
        // third the switch on but no track.
        EXPECT_EQ(VoiceLinePlayback::HandOffLipSync(anna, *row.line, Ptr<PlaybackController>(line)), row.bHandedOff)
            << row.what;
        // A refused line leaves no record at all, unlike PlayLine(), which records even a line
        // without phonemes.
        EXPECT_EQ(lipSync.FindLineData(line) != nullptr, row.bHandedOff) << row.what;
    }
}

TEST_F(LipSync2Module, TheDescriptionListsTheTableItHolds) {
    LipSync2& lipSync = Speaker(mMouth);
    MetaClassDescription* const description = GetMetaClassDescription<LipSync2>();
    MetaMemberDescription* const member = description->FindMember("mhPhonemeTable");
    ASSERT_NE(member, nullptr);
    // Reads the handle through the described offset, counted in bytes from the start of the
    // object, so a wrong offset would not yield the table that was set.
    const auto* const held = reinterpret_cast<const Handle<PhonemeTable>*>(
        reinterpret_cast<const char*>(&lipSync) + member->mOffset);
    EXPECT_EQ(*held, mMouth);
}

TEST(LipSync2Project, TheProjectSetHoldsTheSwitchOn) {
    PropertySet set;
    LipSync2::BuildProjectProperties(set);
    // Starts false, so the true checked below must have been read from the set.
    bool bOn = false;
    // The key is spelled out here, not taken from kEnableKey, so that a change to the constant
    // would be noticed; the file name below is checked the same way.
    EXPECT_TRUE(set.GetKeyValue<bool>(Symbol("Enable LipSync 2.0"), bOn, 0));
    EXPECT_TRUE(bOn);
    EXPECT_EQ(set.GetNumKeys(false), 1);
    EXPECT_STREQ(LipSync2::kProjectFileName, "project_lipsync2.prop");
}

} // namespace LipSync2Test
