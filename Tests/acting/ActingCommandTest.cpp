// Acting commands parsed as dialog lines carry them. The project's agent map
// casts ANNA, BORIS and BOB; BORIS's guide has the palette class "angry" and
// his body guide "slouch"; the scene has an agent named "Mister Smith".

#include "../chores/ChoresAgentFixture.h"
#include "../fuzz/ActingCommandsFuzzInputs.h"
#include "../fuzz/SavedFuzzInputs.h"
#include "../support/HeldObject.h"

#include "GameEngine/acting/ActingCommandSequence.h"
#include "GameEngine/acting/ActingPaletteClass.h"
#include "GameEngine/acting/ActorAgentService.h"
#include "GameEngine/acting/AgentMap.h"
#include "GameEngine/acting/StyleGuide.h"
#include "GameEngine/acting/StyleGuideMapper.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/services/EnginePreferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Context = ActingCommandSequence::Context;

class ActingCommands : public ChoresAgentFixture {
protected:
    void SetUp() override {
        ChoresAgentFixture::SetUp();
        CreatePreferences();
        mMap = HoldLoadedObject<AgentMap>("cast.amap");
        for (const auto& [actor, agent] : {std::pair("ANNA", "Anna"), std::pair("BORIS", "Boris"),
                                           std::pair("BOB", "Bob")})
            mMap.Get()->SetActor(String(actor), String(agent));
        mMap.Get()->AddGuide(String("BORIS"), String("Boris"));
        mMap.Get()->AddGuide(String("BORIS-BODY"), String("Boris"));
        mGuide = HoldGuide("BORIS.style", "angry");
        mBodyGuide = HoldGuide("BORIS-BODY.style", "slouch");
        GetPreferences()->SetKeyValue(Symbol(AgentMap::kPreferenceKey), String("cast.amap"));
        MakeAgent("Mister Smith");
    }
    void TearDown() override {
        mMap = Handle<AgentMap>();
        mGuide = mBodyGuide = Handle<StyleGuide>();
        ReleasePreferences();
        ChoresAgentFixture::TearDown();
    }

    static Handle<StyleGuide> HoldGuide(const char* name, const char* paletteClass) {
        Handle<StyleGuide> guide = HoldLoadedObject<StyleGuide>(name);
        guide.Get()->CreatePaletteClass(true)->mName = String(paletteClass);
        return guide;
    }

    Handle<AgentMap> mMap;
    Handle<StyleGuide> mGuide, mBodyGuide;
};

// "key=value" pairs in key order, joined by "; ".
std::string Parameters(const Context& context) {
    std::string text;
    for (const auto& [key, value] : context.mParameters)
        text += (text.empty() ? "" : "; ") + key.ToStdString() + "=" + value.ToStdString();
    return text;
}

} // namespace

TEST_F(ActingCommands, ParseGivesActorKindCommandAndParameters) {
    const struct {
        const char* text;
        const char* defaultActor;
        bool bComplete;
        const char* actor;
        int32_t kind;
        int32_t command;
        const char* parameters;
    } cases[] = {
        {"look at ANNA", "", true, "", 1, 0, "looktarget=ANNA"},
        {"BORIS look at ANNA", "", true, "BORIS", 1, 0, "looktarget=ANNA"},
        {"boris looking towards anna", "Bob", true, "BORIS", 1, 0, "looktarget=ANNA"},
        {"look at ANNA", "Bob", true, "Bob", 1, 0, "looktarget=ANNA"},
        {"look,at,,ANNA", "", true, "", 1, 0, "looktarget=ANNA"},
        {"LookAtHer", "", true, "", 1, 0, ""},
        {"look", "", true, "", 1, 0, ""},
        {"look at", "", false, "", 1, 0, ""},
        {"look at cam", "", true, "", 1, 0, "looktarget=cam"},
        {"look at Cam", "", false, "", 1, 0, ""},
        {"look at Mister Smith", "", true, "", 1, 0, "looktarget=Mister Smith"},
        {"look at Mister Jones", "", false, "", 1, 0, ""},
        {"pause", "", true, "", 3, 2, ""},
        {"pause 2", "", true, "", 3, 2, "pausetime=2"},
        {"pause 0", "", true, "", 3, 2, "pausetime=0"},
        {"pause 1.5 later", "", true, "", 3, 2, "pausetime=1.5"},
        {"Pause 2", "", false, "", 3, 0, ""},
        {"pause soon", "", true, "", 3, 2, ""},
        {"s 3.5", "", true, "", 3, 3, "linelength=3.5"},
        {"s", "", true, "", 3, 3, ""},
        {"immediately", "", true, "", 3, 2, "pausetime=0"},
        {"alias 3", "", true, "", 3, 4, "aliasid=3"},
        {"alias", "", false, "", 3, 4, ""},
        {"act", "BORIS", false, "BORIS", 0, 0, ""},
        {"act very", "", false, "", 0, 0, "natlangmod=very"},
        {"act Very angry", "BORIS", true, "BORIS", 0, 0, "natlangmod=very; palclass=angry; stylename=BORIS"},
        {"BORIS act slightly ANGRY", "", true, "BORIS", 0, 0,
         "natlangmod=slightly; palclass=ANGRY; stylename=BORIS"},
        {"act very angry", "ANNA", false, "ANNA", 0, 0, "natlangmod=very"},
        {"BORIS body-slouch", "", true, "BORIS", 0, 0, "palclass=body-slouch; stylename=BORIS-body"},
        {"BORIS sulky", "", false, "BORIS", 3, 0, ""},
        {"BORIS Intensity_3", "", true, "BORIS", 0, 0, "intensity=3"},
        {"Intensity", "", true, "", 0, 0, "intensity="},
        {"stop look", "", true, "", 1, 1, ""},
        {"BORIS stop look at ANNA", "", true, "BORIS", 1, 1, "looktarget=ANNA"},
        {"stop act angry", "BORIS", true, "BORIS", 0, 1, "palclass=angry; stylename=BORIS"},
        {"stop", "BORIS", true, "BORIS", 3, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Context context;
        EXPECT_EQ(context.Parse(String(c.text), String(c.defaultActor)), c.bComplete);
        EXPECT_EQ(context.mbComplete, c.bComplete);
        EXPECT_EQ(context.mActor.ToStdString(), c.actor);
        EXPECT_EQ(context.mKind, c.kind);
        EXPECT_EQ(context.mCommand, c.command);
        EXPECT_EQ(Parameters(context), c.parameters);
    }
}

// Actor names come from the dialogs' translation once they install it.
TEST_F(ActingCommands, ActorsComeFromTheDialogsWhenTheyTranslate) {
    class Casting final : public ActorAgentService {
    public:
        String ActorToAgentName(const String&) override { return String(); }
        bool IsActorName(const String& name) override { return name == String("Zed"); }
    } casting;
    const ScopedService<ActorAgentService> installed(casting);
    const Context zed(String("Zed look at Zed"), String());
    EXPECT_TRUE(zed.mbComplete);
    EXPECT_EQ(zed.mActor.ToStdString(), "ZED");
    EXPECT_EQ(Parameters(zed), "looktarget=ZED");
    // BORIS is no actor of theirs: a word without a transition, skipped.
    const Context boris(String("BORIS look"), String());
    EXPECT_TRUE(boris.mbComplete);
    EXPECT_EQ(boris.mActor.ToStdString(), "");
}

// The project's agent map is read afresh for each command: naming another
// map in the preferences, or none, changes who the actors are at once.
TEST_F(ActingCommands, AnotherAgentMapCastsTheNextCommand) {
    const Handle<AgentMap> other = HoldLoadedObject<AgentMap>("other.amap");
    other.Get()->SetActor(String("ZED"), String("Zed"));
    const struct {
        const char* map;
        const char* zedActor;
        const char* borisActor;
    } cases[] = {
        {"cast.amap", "", "BORIS"},
        {"other.amap", "ZED", ""},
        {"", "", ""},
        {"cast.amap", "", "BORIS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.map);
        GetPreferences()->SetKeyValue(Symbol(AgentMap::kPreferenceKey), String(c.map));
        EXPECT_EQ(Context(String("Zed look"), String()).mActor.ToStdString(), c.zedActor);
        EXPECT_EQ(Context(String("BORIS look"), String()).mActor.ToStdString(), c.borisActor);
    }
}

// The project's override map sends BORIS's guide to another one: his
// classes are looked up there, and a replacement that does not load leaves
// his own guide. A word that names no class there is no class at all.
TEST_F(ActingCommands, PaletteClassesFollowTheProjectsOverrideMap) {
    const Handle<StyleGuide> stormy = HoldGuide("BORIS_STORMY.style", "furious");
    const Handle<StyleGuideMapper> overrides = HoldLoadedObject<StyleGuideMapper>("overrides.sgm");
    GetPreferences()->SetKeyValue(Symbol(StyleGuideMapper::kPreferenceKey), String("overrides.sgm"));
    const struct {
        const char* replacement;
        const char* furious;
        const char* angry;
    } cases[] = {
        {"BORIS_STORMY.style", "palclass=furious; stylename=BORIS", ""},
        {"missing.style", "", "palclass=angry; stylename=BORIS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.replacement);
        overrides.Get()->mStyleGuideMap[Handle<StyleGuide>(Symbol("BORIS.style"))] =
            Handle<StyleGuide>(Symbol(c.replacement));
        EXPECT_EQ(Parameters(Context(String("act furious"), String("BORIS"))), c.furious);
        EXPECT_EQ(Parameters(Context(String("act angry"), String("BORIS"))), c.angry);
    }
    GetPreferences()->RemoveKey(Symbol(StyleGuideMapper::kPreferenceKey));
}

// Commands far longer than a line: the whole text is read, whatever its
// length. Words that never fit wait and are joined with each later word.
TEST_F(ActingCommands, LongCommandsAreReadToTheirEnd) {
    const std::string separators = "look at" + std::string(1990, ',') + "ANNA";
    std::string words = "pause";
    while (words.size() < 598)
        words += " zz";
    words += " 2";
    const std::string oneWord = "look at " + std::string(1992, 'x');
    const struct {
        std::string text;
        bool bComplete;
        const char* parameters;
    } cases[] = {
        {separators, true, "looktarget=ANNA"},
        {words, true, "pausetime=2"},
        {oneWord, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 16));
        ASSERT_GE(c.text.size(), c.text == words ? 600u : 2000u);
        Context context;
        EXPECT_EQ(context.Parse(String(c.text.c_str()), String()), c.bComplete);
        EXPECT_EQ(Parameters(context), c.parameters);
    }
}

// Names of several words are found however many unknown words come first,
// and a line of twenty thousand words that never fit is read to its end.
// "Mister Smith" is also an actor here, "Town Crier" an agent; BORIS's
// guide has "deeply cross", his body guide "dead tired". A word with a dash
// names a body class by what follows the dash, even when the words before
// it are longer than any name.
TEST_F(ActingCommands, WaitingWordsStillFindNamesOfSeveralWords) {
    mMap.Get()->SetActor(String("Mister Smith"), String("Mister Smith"));
    MakeAgent("Town Crier");
    mGuide.Get()->CreatePaletteClass(true)->mName = String("deeply cross");
    mBodyGuide.Get()->CreatePaletteClass(true)->mName = String("dead tired");
    const auto repeat = [](const char* word, int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += std::string(word) + " ";
        return text;
    };
    const std::string unknown = repeat("zz", 40);
    const std::string longWord = std::string(60, 'x');
    const struct {
        std::string text;
        const char* defaultActor;
        bool bComplete;
        const char* actor;
        std::string parameters;
    } cases[] = {
        {"Mister Smith look at ANNA", "", true, "MISTER SMITH", "looktarget=ANNA"},
        {"look at " + unknown + "Mister Smith", "", true, "", "looktarget=MISTER SMITH"},
        {"look at " + unknown + "Town Crier", "", true, "", "looktarget=Town Crier"},
        {"look at Town " + unknown + "Crier", "", false, "", ""},
        {"act " + unknown + "deeply cross", "BORIS", true, "BORIS", "palclass=deeply cross; stylename=BORIS"},
        {"act " + unknown + "1-dead tired", "BORIS", true, "BORIS", "palclass=" + unknown + "1-dead tired; stylename="},
        {"act " + unknown + "1-slouch", "BORIS", true, "BORIS",
         "palclass=" + unknown + "1-slouch; stylename="},
        {"act " + longWord + "-dead tired", "BORIS", true, "BORIS",
         "palclass=" + longWord + "-dead tired; stylename="},
        {"act " + longWord + "-dead " + unknown + "tired", "BORIS", false, "BORIS", ""},
        {"act " + unknown + "Intensity_2", "BORIS", true, "BORIS", "intensity=2"},
        {"pause " + repeat("zz", 20000) + "2", "", true, "", "pausetime=2"},
        {repeat("zz", 20000) + "angry", "BORIS", true, "BORIS", "palclass=angry; stylename=BORIS"},
        {"act " + repeat("a-b", 20000) + "slouch zz", "BORIS", false, "BORIS", ""},
        {repeat("zz zz-zz", 10000), "BORIS", false, "BORIS", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 48));
        Context context;
        EXPECT_EQ(context.Parse(String(c.text.c_str()), String(c.defaultActor)), c.bComplete);
        EXPECT_EQ(context.mActor.ToStdString(), c.actor);
        EXPECT_EQ(Parameters(context), c.parameters);
    }

    // Each name added is the longest yet, of an actor, an agent, a palette
    // class, and is found after as many waiting words.
    const struct {
        std::function<void()> add;
        std::string text;
        const char* defaultActor;
        const char* actor;
        std::string parameters;
    } longest[] = {
        {[&] { mMap.Get()->SetActor(String("Captain Of The Night Watch"), String("Captain")); },
         unknown + "Captain Of The Night Watch look", "", "CAPTAIN OF THE NIGHT WATCH", ""},
        {[&] { MakeAgent("The Old Harbour Master Of Port Sorrow"); },
         "look at " + unknown + "The Old Harbour Master Of Port Sorrow", "", "",
         "looktarget=The Old Harbour Master Of Port Sorrow"},
        {[&] { mGuide.Get()->CreatePaletteClass(true)->mName = String("rather quietly but most deeply and darkly furious"); },
         "act " + unknown + "rather quietly but most deeply and darkly furious", "BORIS", "BORIS",
         "palclass=rather quietly but most deeply and darkly furious; stylename=BORIS"},
    };
    for (const auto& c : longest) {
        SCOPED_TRACE(c.text.substr(0, 48));
        c.add();
        Context context;
        EXPECT_TRUE(context.Parse(String(c.text.c_str()), String(c.defaultActor)));
        EXPECT_EQ(context.mActor.ToStdString(), c.actor);
        EXPECT_EQ(Parameters(context), c.parameters);
    }
}

TEST_F(ActingCommands, StopCommandsMatchTheCommandsTheyEnd) {
    const struct {
        const char* a;
        const char* b;
        bool bMatch;
        bool bSymmetric;   // b asked about a answers the same
    } cases[] = {
        {"BORIS stop look", "BORIS look", true, true},
        {"BORIS stop look", "ANNA look", false, true},
        {"BORIS stop look at ANNA", "BORIS look at BOB", false, true},
        {"BORIS stop look at ANNA", "BORIS look at ANNA", true, true},
        {"BORIS stop look", "BORIS look at BOB", true, true},
        {"BORIS stop act", "BORIS look", false, true},
        {"BORIS stop", "BORIS act very angry", true, true},
        {"BORIS stop", "BORIS look at ANNA", true, true},
        {"BORIS look", "BORIS look", false, true},
        {"BORIS stop look", "BORIS stop look", false, true},
        {"pause 2", "BORIS look", true, false},
        {"s 1", "BORIS stop look at ANNA", true, false},
        {"alias 3", "ANNA look", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        // Pauses, silent lines and aliases belong to the speaker BORIS.
        const Context a(String(c.a), String("BORIS"));
        const Context b(String(c.b), String("BORIS"));
        EXPECT_EQ(a.Matches(b), c.bMatch);
        if (c.bSymmetric)
            EXPECT_EQ(b.Matches(a), c.bMatch);
    }
    // Actors compare ignoring case.
    EXPECT_TRUE(Context(String("stop look"), String("boris")).Matches(Context(String("look"), String("BORIS"))));
}

TEST_F(ActingCommands, ParametersReadAsNumbersAndText) {
    Context context;
    for (const auto& [key, value] : {std::pair("fraction", "2.75s"), std::pair("word", "soon"),
                                     std::pair("negative", "-3"), std::pair("huge", "99999999999"),
                                     std::pair("exponent", "1e2x"), std::pair("point", ".5")})
        context.mParameters[String(key)] = String(value);
    const struct {
        const char* key;
        float f;
        int32_t i;
        uint32_t u;
    } cases[] = {
        {"fraction", 2.75f, 2, 2u},
        {"word", 0.0f, 0, 0u},
        {"negative", -3.0f, -3, UINT32_MAX},
        {"huge", 99999999999.0f, INT32_MAX, UINT32_MAX},
        {"exponent", 100.0f, 1, 1u},
        {"point", 0.5f, 0, 0u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        float f = -1.0f;
        int32_t i = -1;
        uint32_t u = 7;
        String text;
        EXPECT_TRUE(context.GetFloat(String(c.key), f));
        EXPECT_TRUE(context.GetInt(String(c.key), i));
        EXPECT_TRUE(context.GetUInt(String(c.key), u));
        EXPECT_TRUE(context.GetString(String(c.key), text));
        EXPECT_FLOAT_EQ(f, c.f);
        EXPECT_EQ(i, c.i);
        EXPECT_EQ(u, c.u);
        EXPECT_EQ(text, context.mParameters[String(c.key)]);
    }
    float f = -1.0f;
    int32_t i = -1;
    String text("kept");
    EXPECT_FALSE(context.GetFloat(String("absent"), f));
    EXPECT_FALSE(context.GetInt(String("absent"), i));
    EXPECT_FALSE(context.GetString(String("absent"), text));
    EXPECT_EQ(f, -1.0f);
    EXPECT_EQ(i, -1);
    EXPECT_EQ(text, String("kept"));
}

// A line's commands in text order, placed along the line, then the array
// helpers: a filtered copy, an insertion by position, and stops that name no
// kind taking the kind of the command they end.
TEST_F(ActingCommands, SequencesKeepALinesCommandsInOrder) {
    ActingCommandSequence sequence;
    const String line("{look at ANNA} Well. {act very angry}{ pause 2 } {stop}{ANNA look} {stop} {unclosed");
    sequence.ParseLine(line, String("BORIS"));
    std::vector<std::string> seen;
    for (const Context& context : sequence.mContexts)
        seen.push_back(context.mActor.ToStdString() + ":" + std::to_string(context.mKind) + "/" +
                       std::to_string(context.mCommand) + (context.mbComplete ? "" : "?"));
    EXPECT_EQ(seen, (std::vector<std::string>{"BORIS:1/0", "BORIS:0/0", "BORIS:3/2", "BORIS:3/1", "ANNA:1/0",
                                              "BORIS:3/1"}));
    ASSERT_EQ(sequence.mContexts.GetSize(), 6);
    EXPECT_FLOAT_EQ(sequence.mContexts[0].mLinePosition, 0.0f);
    EXPECT_FLOAT_EQ(sequence.mContexts[1].mLinePosition, 21.0f / float(line.size()));

    DCArray<Context> bob;
    sequence.Select({.kind = std::nullopt, .command = std::nullopt, .actor = String("bob")}, bob);
    EXPECT_EQ(bob.GetSize(), 0);
    DCArray<Context> borisStops;
    sequence.Select({.kind = Context::eKindNotSaid, .command = Context::eCommandStop, .actor = String("boris")},
                    borisStops);
    EXPECT_EQ(borisStops.GetSize(), 2);

    // The first stop ends the act (the pause between matches nothing it
    // ends); the second skips ANNA's look and ends the same act.
    sequence.ResolveStopKinds();
    EXPECT_EQ(sequence.mContexts[3].mKind, Context::eKindAct);
    EXPECT_EQ(sequence.mContexts[5].mKind, Context::eKindAct);

    Context late(String("look"), String("BOB"));
    late.mLinePosition = 0.5f;
    Context first(String("look"), String("BOB"));
    first.mLinePosition = 0.0f;
    ASSERT_TRUE(sequence.InsertByLinePosition(late));
    ASSERT_TRUE(sequence.InsertByLinePosition(first));
    std::vector<float> positions;
    for (const Context& context : sequence.mContexts)
        positions.push_back(context.mLinePosition);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_EQ(sequence.mContexts[1].mActor, String("BOB"));   // after the equal position 0
}

// The acting-command fuzzer's seeds and saved inputs keep its rules: one
// context per braced command, each as the command parsed alone, in line
// order; spans between other delimiters lie in order inside the line.
TEST_F(ActingCommands, FuzzInputsReplay) {
    for (const std::vector<uint8_t>& seed : ActingCommandsFuzz::MakeSeeds())
        EXPECT_TRUE(ActingCommandsFuzz::ReadActingCommandsInput(seed.data(), seed.size()));
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "acting_commands");
    EXPECT_GE(inputs.size(), 11u);
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(ActingCommandsFuzz::ReadActingCommandsInput(input.bytes.data(), input.bytes.size())) << input.name;
}
