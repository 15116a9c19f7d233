// Lip sync on an agent: phoneme keys delivered through the agent's keys
// start plays of the current table's animations, whose controllers rise,
// hold and fall; newer plays sit above older ones; tables in use are kept
// and the others let go. The tables "mouth.ptable" and "smile.ptable" play
// "aa.anm" (0.25 s) for AA and "ee.anm" (0.5 s) for EE, each animating the
// float "Jaw".

#include "../chores/ChoresAgentFixture.h"

#include "GameEngine/acting/ActingServices.h"
#include "GameEngine/acting/LipSync.h"
#include "GameEngine/acting/PhonemeTable.h"
#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/AgentModules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace LipSyncTest {

PhonemeKey Key(const char* phoneme, float fadeIn, float hold, float fadeOut, float target = 1.0f) {
    return PhonemeKey(Symbol(phoneme), fadeIn, hold, fadeOut, target);
}

class LipSyncModule : public ChoresPoseFixture {
protected:
    void SetUp() override {
        ChoresPoseFixture::SetUp();
        InstallAnimationMixerCreation<float>();
        InstallActingServices();
        mAnimations.push_back(HoldJawAnimation("aa.anm", 0.25f));
        mAnimations.push_back(HoldJawAnimation("ee.anm", 0.5f));
        for (const char* name : {"mouth", "smile"}) {
            Handle<PhonemeTable> table = Hold<PhonemeTable>((std::string(name) + ".ptable").c_str());
            table.Get()->mName = String(name);
            table.Get()->SetPhonemeAnimation(Symbol("AA"), Handle<Animation>(Symbol("aa.anm")));
            table.Get()->SetPhonemeAnimation(Symbol("EE"), Handle<Animation>(Symbol("ee.anm")));
            mTables.push_back(table);
        }
        mModule = Agent::CreateAgentProperties(String("lipsync module"));
        LipSync::BuildModuleProperties(*mModule.Get());
        Agent& agent = MakeAgent("keeper");
        mProps = Agent::CreateAgentProperties(String("keeper"));
        mProps.Get()->AddParent(mModule);
        agent.SetPropertySets(mProps, Handle<PropertySet>());
        LipSync::AttachToAgent(mAgents.back(), mModule);
        mpLipSync = LipSync::Find(agent);
        ASSERT_NE(mpLipSync, nullptr);
    }
    void TearDown() override {
        mpLipSync = nullptr;
        for (Ptr<Agent>& agent : mAgents)
            Agent::DestroyAgent(agent);
        mAgents.clear();
        PlaybackController::KillAll();
        mTables.clear();
        mAnimations.clear();
        mModule = mProps = Handle<PropertySet>();
        RemoveActingServices();
        ChoresPoseFixture::TearDown();
    }

    template <class T>
    static Handle<T> Hold(const char* name, T* object = nullptr) {
        if (!object)
            object = static_cast<T*>(GetMetaClassDescription<T>()->New());
        Handle<T> handle;
        HandleObjectInfoRegistry::Get()->SetObject(handle, ResourceAddress(eResourceAddress_QbCache, Symbol(name)),
                                                   object, GetMetaClassDescription<T>());
        handle.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);
        return handle;
    }

    static Handle<Animation> HoldJawAnimation(const char* name, float length) {
        auto* const animation = static_cast<Animation*>(GetMetaClassDescription<Animation>()->New());
        animation->mLength = length;
        auto jaw = std::make_unique<KeyframedValue<float>>(Symbol("Jaw"));
        jaw->AddSample(0.0f, 0.0f, eTangentKnot);
        jaw->AddSample(length, 1.0f, eTangentKnot);
        animation->AddAnimatedValue(std::move(jaw));
        return Hold<Animation>(name, animation);
    }

    template <class T>
    void SetKey(const char* key, const T& value) {
        mProps.Get()->SetKeyValue(Symbol(key), value);
        PropertySet::ProcessPendingCallbacks();
    }
    void UseTable(const char* name) { SetKey("Phoneme Table", Handle<PhonemeTable>(Symbol(name))); }

    // The plays of the table (its entry controller's children), newest first.
    static std::vector<PlaybackController*> Plays(const char* table) {
        std::vector<PlaybackController*> plays;
        PlaybackController* const entry = PlaybackController::FindByName(Symbol(table));
        for (PlaybackController* c = entry ? entry->GetFirstChild() : nullptr; c; c = c->GetNextSibling())
            plays.push_back(c);
        return plays;
    }
    // The plays started and not yet parked again (they alone sit above the
    // table's priority), newest first.
    static std::vector<PlaybackController*> Running(const char* table) {
        std::vector<PlaybackController*> running;
        for (PlaybackController* play : Plays(table)) {
            if (play->GetPriority() > LipSync::kTablePriority)
                running.push_back(play);
        }
        return running;
    }

    std::vector<Handle<Animation>> mAnimations;
    std::vector<Handle<PhonemeTable>> mTables;
    Handle<PropertySet> mModule, mProps;
    LipSync* mpLipSync = nullptr;
};

TEST_F(LipSyncModule, ATableGetsOneParkedPlayPerPhonemeUnderItsEntryController) {
    UseTable("mouth.ptable");
    PlaybackController* const entry = PlaybackController::FindByName(Symbol("mouth"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetPriority(), LipSync::kTablePriority);
    EXPECT_FLOAT_EQ(entry->GetLength(), 1.0f);
    EXPECT_TRUE(entry->GetFlags() & PlaybackController::kFlagLooping);
    EXPECT_TRUE(entry->IsRunning());
    std::vector<float> lengths;
    for (PlaybackController* play : Plays("mouth")) {
        EXPECT_FLOAT_EQ(play->GetContribution(), 0.0f);
        EXPECT_EQ(play->GetPriority(), LipSync::kTablePriority);
        lengths.push_back(play->GetLength());
    }
    // Made in phoneme order (AA, EE), so the newest child is EE's.
    EXPECT_EQ(lengths, (std::vector<float>{0.5f, 0.25f}));
    // The agent mixes the entry's animation once, under the entry controller.
    AnimationManager* const manager = AnimationManager::Find(mAgents.back().Get());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetControllerCount(), 1u);
    EXPECT_EQ(manager->GetController(0), entry);
}

TEST_F(LipSyncModule, ContributionRisesHoldsAndFalls) {
    UseTable("mouth.ptable");
    // Each step computes the contribution at the elapsed time, then adds dt.
    struct Step {
        float dt;
        float contribution;   // after the step
    };
    const struct {
        float target;
        std::vector<Step> steps;
    } cases[] = {
        // 0.2 s in, 0.4 s hold, 0.2 s out: half way up at 0.1, an eighth
        // over the target at mid-hold (0.4), half way down at 0.7.
        {1.0f, {{0.1f, 0.0f}, {0.3f, 0.5f}, {0.3f, 1.125f}, {0.05f, 0.5f}}},
        {2.0f, {{0.1f, 0.0f}, {0.3f, 1.0f}, {0.3f, 2.25f}, {0.05f, 1.0f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        SetKey("Phoneme", Key("AA", 0.2f, 0.4f, 0.2f, c.target));
        PlaybackController* const play = Running("mouth").at(0);
        for (const Step& step : c.steps) {
            mpLipSync->Step(step.dt);
            EXPECT_NEAR(play->GetContribution(), step.contribution, 1e-4f);
        }
        // 0.75 s in; the next step passes the end and parks the play.
        mpLipSync->Step(0.1f);
        EXPECT_FLOAT_EQ(play->GetContribution(), 0.0f);
        EXPECT_EQ(play->GetPriority(), LipSync::kTablePriority);
    }
}

TEST_F(LipSyncModule, NewerPlaysSitHigherAndPrioritiesStartAgainOnceAllRetire) {
    UseTable("mouth.ptable");
    SetKey("Phoneme", Key("AA", 0.1f, 0.1f, 0.1f));
    mpLipSync->Step(0.1f);
    SetKey("Phoneme", Key("EE", 0.1f, 0.1f, 0.1f));
    mpLipSync->Step(0.1f);
    // The same phoneme while its play runs: a second play of it.
    SetKey("Phoneme Override", Key("AA", 0.1f, 0.1f, 0.1f));
    const std::vector<PlaybackController*> running = Running("mouth");
    ASSERT_EQ(running.size(), 3u);
    std::vector<std::pair<float, int32_t>> seen;
    for (PlaybackController* play : running)
        seen.emplace_back(play->GetLength(), play->GetPriority());
    std::sort(seen.begin(), seen.end(), [](auto a, auto b) { return a.second < b.second; });
    EXPECT_EQ(seen, (std::vector<std::pair<float, int32_t>>{{0.25f, 11100}, {0.5f, 11200}, {0.25f, 11300}}));
    for (int i = 0; i < 4; ++i)
        mpLipSync->Step(0.1f);
    EXPECT_TRUE(Running("mouth").empty());
    // Both AA plays are kept, parked, and the next start is at the bottom again.
    EXPECT_EQ(Plays("mouth").size(), 3u);
    SetKey("Phoneme", Key("EE", 0.2f, 0.1f, 0.1f));
    ASSERT_EQ(Running("mouth").size(), 1u);
    EXPECT_EQ(Running("mouth")[0]->GetPriority(), LipSync::kFirstPhonemePriority);
}

TEST_F(LipSyncModule, KeysThatPlayNothingOrNoTimeNeverRaiseTheMouth) {
    UseTable("mouth.ptable");
    // A phoneme the table lacks, and one it maps to nothing: stored only.
    for (const char* phoneme : {"XX", "MM"}) {
        SetKey("Phoneme", Key(phoneme, 0.1f, 0.1f, 0.1f));
        EXPECT_EQ(mpLipSync->GetCurrentKey().mPhoneme, Symbol(phoneme));
        EXPECT_TRUE(Running("mouth").empty());
    }
    // All times 0: started, then parked by the next update at weight 0.
    SetKey("Phoneme", Key("AA", 0.0f, 0.0f, 0.0f));
    ASSERT_EQ(Running("mouth").size(), 1u);
    PlaybackController* const play = Running("mouth")[0];
    mpLipSync->Step(0.1f);
    EXPECT_EQ(play->GetPriority(), LipSync::kTablePriority);
    EXPECT_FLOAT_EQ(play->GetContribution(), 0.0f);
    SetKey("Phoneme", Key("EE", 0.1f, 0.1f, 0.1f));
    EXPECT_EQ(Running("mouth").at(0)->GetPriority(), LipSync::kFirstPhonemePriority);
}

TEST_F(LipSyncModule, DisabledPlaysRunSilenced) {
    UseTable("mouth.ptable");
    SetKey("Phoneme Enable", false);
    PlaybackController* const entry = PlaybackController::FindByName(Symbol("mouth"));
    EXPECT_FLOAT_EQ(entry->GetContribution(), 0.0f);
    SetKey("Phoneme", Key("AA", 0.2f, 0.4f, 0.2f));
    PlaybackController* const play = Running("mouth").at(0);
    mpLipSync->Step(0.1f);
    mpLipSync->Step(0.1f);
    EXPECT_NEAR(play->GetContribution(), 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(play->GetEffectiveContribution(), 0.0f);
    SetKey("Phoneme Enable", true);
    EXPECT_FLOAT_EQ(entry->GetContribution(), 1.0f);
    EXPECT_NEAR(play->GetEffectiveContribution(), 0.5f, 1e-4f);
}

TEST_F(LipSyncModule, TablesInUseAreKeptAndTheOthersLetGo) {
    UseTable("mouth.ptable");
    PlaybackController* const mouth = PlaybackController::FindByName(Symbol("mouth"));
    SetKey("Phoneme", Key("AA", 0.1f, 0.1f, 0.1f));
    UseTable("smile.ptable");
    mpLipSync->Step(0.1f);
    // The mouth's play still runs, so its entry stays; back to it reuses it.
    ASSERT_EQ(Running("mouth").size(), 1u);
    UseTable("mouth.ptable");
    EXPECT_EQ(PlaybackController::FindByName(Symbol("mouth")), mouth);
    EXPECT_EQ(Plays("mouth").size(), 2u);
    // The smile has no play running and is not current: it goes.
    mpLipSync->Step(0.1f);
    PlaybackController::DestroyUnreferenced();
    EXPECT_EQ(PlaybackController::FindByName(Symbol("smile")), nullptr);
    // Once the mouth's play ends with the smile current, the mouth goes.
    UseTable("smile.ptable");
    for (int i = 0; i < 3; ++i)
        mpLipSync->Step(0.1f);
    PlaybackController::DestroyUnreferenced();
    EXPECT_EQ(PlaybackController::FindByName(Symbol("mouth")), nullptr);
    ASSERT_NE(PlaybackController::FindByName(Symbol("smile")), nullptr);
    EXPECT_EQ(AnimationManager::Find(mAgents.back().Get())->GetControllerCount(), 1u);
}

// The plays as the module kept them before (a list of play pointers
// rewritten every step, tables in a map by name), for the equality check
// below.
struct PlaysModel {
    struct Play {
        Symbol phoneme;
        float elapsed = 0, fadeIn = 0, hold = 0, fadeOut = 0, target = 0, written = -1, contribution = 0;
        int32_t priority = LipSync::kTablePriority;
    };
    struct Entry {
        std::vector<Play> plays;   // made first, first
        std::multimap<Symbol, size_t> idle;
        std::vector<size_t> active;
    };
    std::map<Symbol, Entry> entries;
    Symbol current;
    int32_t nextPriority = LipSync::kFirstPhonemePriority;

    static float Curve(const Play& p) {
        const auto clamp01 = [](float u) { return std::clamp(u, 0.0f, 1.0f); };
        if (p.elapsed < p.fadeIn) {
            const float u = clamp01(p.elapsed / p.fadeIn);
            return p.target * (-u * u * u + 1.5f * u * u + 0.5f * u);
        }
        if (p.elapsed < p.fadeIn + p.hold) {
            const float u = clamp01((p.elapsed - p.fadeIn) / p.hold);
            return p.target * (-0.5f * u * u + 0.5f * u + 1.0f);
        }
        const float u = clamp01((p.elapsed - p.fadeIn - p.hold) / p.fadeOut);
        return p.target * (u * u * u - 1.5f * u * u - 0.5f * u + 1.0f);
    }
    void Use(Symbol table) {
        current = table;
        if (entries.count(table))
            return;
        Entry& entry = entries[table];
        std::set<Symbol> phonemes{Symbol("AA"), Symbol("EE")};
        for (const Symbol phoneme : phonemes) {
            entry.plays.push_back({phoneme});
            entry.idle.emplace(phoneme, entry.plays.size() - 1);
        }
    }
    void Key(const PhonemeKey& key) {
        if (key.mPhoneme != Symbol("AA") && key.mPhoneme != Symbol("EE"))
            return;
        Entry& entry = entries.at(current);
        size_t index = entry.plays.size();
        const auto parked = entry.idle.find(key.mPhoneme);
        if (parked != entry.idle.end()) {
            index = parked->second;
            entry.idle.erase(parked);
        } else {
            entry.plays.push_back({key.mPhoneme});
        }
        entry.active.push_back(index);
        Play& p = entry.plays[index];
        p.target = key.mTargetContribution, p.fadeIn = key.mFadeInTime, p.hold = key.mHoldTime;
        p.fadeOut = key.mFadeOutTime, p.elapsed = 0.0f, p.priority = nextPriority;
        nextPriority += LipSync::kPhonemePriorityStep;
    }
    void Step(float dt) {
        for (auto& [name, entry] : entries) {
            std::vector<size_t> kept;
            for (const size_t index : entry.active) {
                Play& p = entry.plays[index];
                const float total = p.fadeIn + p.hold + p.fadeOut;
                if (p.elapsed < total) {
                    const float c = Curve(p);
                    if (c != p.written) {
                        p.contribution = std::isnan(c) ? 0.0f : c;
                        p.written = c;
                    }
                    p.elapsed += dt;
                }
                if (p.elapsed < total) {
                    kept.push_back(index);
                } else {
                    p = Play{p.phoneme};
                    p.written = 0.0f;
                    entry.idle.emplace(p.phoneme, index);
                }
            }
            entry.active = kept;
        }
        size_t running = 0;
        for (auto at = entries.begin(); at != entries.end();) {
            if (at->first != current && at->second.active.empty()) {
                at = entries.erase(at);
                continue;
            }
            running += at->second.active.size();
            ++at;
        }
        if (running == 0)
            nextPriority = LipSync::kFirstPhonemePriority;
    }
};

// Random keys (times of zero and of no number, phonemes the table lacks,
// several plays of one phoneme at once), table changes and steps (of zero
// and of no number too): every play's controller has the weight and
// priority the earlier module gave it. The later runs start many plays
// between steps, so that plays end before, between and after kept ones.
TEST_F(LipSyncModule, PlaysMatchTheEarlierModuleOnRandomKeys) {
    const struct {
        uint32_t seed;
        float keyShare;
        int32_t steps;
    } runs[] = {{3u, 0.40f, 600}, {17u, 0.75f, 400}, {29u, 0.88f, 400}};
    const char* const tables[] = {"mouth", "smile"};
    const char* const phonemes[] = {"AA", "EE", "AA", "XX"};
    PlaysModel model;
    UseTable("mouth.ptable");
    model.Use(Symbol("mouth"));
    for (const auto& run : runs) {
        std::mt19937 random(run.seed);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        const auto time = [&] {
            const float pick = unit(random);
            return pick < 0.1f ? 0.0f : pick < 0.13f ? NAN : 0.3f * unit(random);
        };
        for (int32_t step = 0; step < run.steps; ++step) {
            SCOPED_TRACE(testing::Message() << "seed " << run.seed << " step " << step);
            const float pick = unit(random);
            if (pick < 0.05f) {
                const char* const table = tables[random() % 2];
                UseTable((std::string(table) + ".ptable").c_str());
                model.Use(Symbol(table));
            } else if (pick < 0.05f + run.keyShare) {
                const PhonemeKey key = Key(phonemes[random() % 4], time(), time(), time(), 2.0f * unit(random));
                SetKey(unit(random) < 0.5f ? "Phoneme" : "Phoneme Override", key);
                model.Key(key);
            } else {
                const float dt = pick < 0.48f ? 0.0f : pick < 0.49f ? NAN : 0.1f * unit(random);
                mpLipSync->Step(dt);
                model.Step(dt);
                PlaybackController::DestroyUnreferenced();
            }
            for (const char* table : tables) {
                const auto found = model.entries.find(Symbol(table));
                if (found == model.entries.end())
                    continue;
                std::vector<PlaybackController*> plays = Plays(table);
                std::reverse(plays.begin(), plays.end());
                ASSERT_EQ(plays.size(), found->second.plays.size()) << table;
                for (size_t i = 0; i < plays.size(); ++i) {
                    const PlaysModel::Play& expected = found->second.plays[i];
                    ASSERT_EQ(std::bit_cast<uint32_t>(plays[i]->GetContribution()),
                              std::bit_cast<uint32_t>(expected.contribution))
                        << table << " play " << i;
                    ASSERT_EQ(plays[i]->GetPriority(), expected.priority) << table << " play " << i;
                }
            }
        }
    }
}

TEST_F(LipSyncModule, AChorePhonemePlaysTheAgentsChoreAgent) {
    auto animation = std::make_shared<Animation>();
    animation->mLength = 0.75f;
    auto jaw = std::make_unique<KeyframedValue<float>>(Symbol("Jaw"));
    jaw->AddSample(0.0f, 0.0f, eTangentKnot);
    animation->AddAnimatedValue(std::move(jaw));
    const Handle<Chore> chore = HoldChore("oo.chore", {"default"}, 0.75f, animation);
    mTables[0].Get()->SetPhonemeAnimation(Symbol("O"), chore);
    UseTable("mouth.ptable");
    SetKey("Phoneme", Key("O", 0.1f, 0.1f, 0.1f));
    ASSERT_EQ(Running("mouth").size(), 1u);
    PlaybackController* const play = Running("mouth")[0];
    EXPECT_FLOAT_EQ(play->GetLength(), 0.75f);
    EXPECT_NE(play->FindChoreInst(), nullptr);
}

TEST_F(LipSyncModule, ModuleKeysAndTheAttachStep) {
    PropertySet& module = *mModule.Get();
    PhonemeKey phoneme = Key("AA", 1.0f, 1.0f, 1.0f), override = phoneme;
    bool bEnabled = false;
    ASSERT_TRUE(module.GetKeyValue(Symbol("Phoneme"), phoneme, 0));
    ASSERT_TRUE(module.GetKeyValue(Symbol("Phoneme Override"), override, 0));
    ASSERT_TRUE(module.GetKeyValue(Symbol("Phoneme Enable"), bEnabled, 0));
    EXPECT_EQ(phoneme, PhonemeKey::GetDefault());
    EXPECT_EQ(override, PhonemeKey::GetDefault());
    EXPECT_TRUE(bEnabled);
    for (const char* key : {"Phoneme Table", "Mumble Mouth Animation", "Phoneme Base Animation"})
        EXPECT_TRUE(module.ExistKey(Symbol(key), false)) << key;
    // The attach step acting installs makes the object only with the module.
    Agent& plain = MakeAgent("gull");
    AgentModules::AttachToAgent(mAgents.back());
    EXPECT_EQ(LipSync::Find(plain), nullptr);
}

// A lip-sync object filed on a controller goes when the pass frees the
// controller: its own controllers go inside that pass.
TEST_F(LipSyncModule, DestroyedInsideTheControllerPass) {
    Ptr<PlaybackController> holder = PlaybackController::Create();
    auto* const inner = static_cast<LipSync*>(GetMetaClassDescription<LipSync>()->New());
    holder->GetObjData().AddObjData(inner, Symbol(), GetMetaClassDescription<LipSync>());
    inner->SetAgent(mAgents.back().Get());
    inner->SetPhonemeTable(Handle<PhonemeTable>(Symbol("smile.ptable")));
    inner->SetPhonemeKey(Key("AA", 0.1f, 0.1f, 0.1f));
    inner->SetPhonemeKey(Key("EE", 0.1f, 0.1f, 0.1f));
    ASSERT_EQ(Running("smile").size(), 2u);
    holder = nullptr;
    PlaybackController::UpdateAll(0.1f, 0.1f);
    PlaybackController::UpdateAll(0.1f, 0.1f);
    EXPECT_EQ(PlaybackController::FindByName(Symbol("smile")), nullptr);
    // The agent's own lip sync still hears its keys.
    UseTable("mouth.ptable");
    SetKey("Phoneme", Key("AA", 0.1f, 0.1f, 0.1f));
    EXPECT_EQ(Running("mouth").size(), 1u);
}

} // namespace LipSyncTest
