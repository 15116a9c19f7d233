// Subtitles: ids, the create and destroy callbacks as a controller's
// contribution crosses 0, sequences of overlapping speakers, suppressed
// lines, advancing a hierarchy to a line's end, a second display, a bound
// agent that dies, and lines whose controllers go from inside callbacks.

#include "GameEngine/language/Subtitle.h"

#include "SubtitleTestSupport.h"

#include "../support/HandleRegistryFixture.h"

#include "GameEngine/core/FunctionBase.h"
#include "GameEngine/core/Periodic.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/language/LanguageRes.h"
#include "GameEngine/language/LanguageResource.h"
#include "GameEngine/language/SubtitleServices.h"
#include "GameEngine/scene/Agent.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using SubtitleSupport::IdCallback;

class SubtitleTest : public HandleRegistryFixture {
protected:
    void SetUp() override {
        HandleRegistryFixture::SetUp();
        Subtitle::SetNextID(1);
        auto record = [this](const char* what) {
            return new IdCallback([this, what](int32_t id) { mEvents.push_back(what + std::to_string(id)); });
        };
        Subtitle::GetCreateCallbacks().Add(record("create "));
        Subtitle::GetDestroyCallbacks().Add(record("destroy "));
        Subtitle::GetBeginSequenceCallbacks().Add(record("begin "));
        Subtitle::GetEndSequenceCallbacks().Add(record("end "));
    }
    void TearDown() override {
        mLines.clear();
        Subtitle::Shutdown();
        Subtitle::ClearSequence();
        PlaybackController::KillAll();
        for (Handle<LanguageResource>& held : mHeld)
            held.GetHandleObjectInfo()->SetHandleObjectPointer(nullptr);
        mHeld.clear();
        HandleRegistryFixture::TearDown();
        mResources.clear();
    }

    // A language resource with text, held in the cache under "<id>.langres".
    Handle<LanguageResource> Line(int32_t id, const char* text, uint32_t flags = 0) {
        mResources.push_back(std::make_unique<LanguageResource>());
        LanguageResource* const line = mResources.back().get();
        line->mText = text;
        line->mFlags.mFlags = flags;
        Handle<LanguageResource> handle;
        HandleObjectInfoRegistry::Get()->SetObject(
            handle, ResourceAddress(eResourceAddress_QbCache, Symbol((std::to_string(id) + ".langres").c_str())),
            line, GetMetaClassDescription<LanguageResource>());
        handle.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);
        mHeld.push_back(handle);
        return handle;
    }

    // A subtitle of the test, shown under a new playing controller at the
    // given contribution.
    Subtitle& Show(const Handle<LanguageResource>& line, float contribution, const char* agent = "",
                   uint32_t flags = 0) {
        mLines.push_back(std::make_unique<Subtitle>());
        Subtitle& subtitle = *mLines.back();
        subtitle.SetAgentName(String(agent));
        subtitle.SetFlags(flags);
        const Ptr<PlaybackController> controller = PlaybackController::Create();
        controller->SetContribution(contribution);
        controller->SetLength(4.0f);
        subtitle.DisplayLanguageResource(controller, line);
        return subtitle;
    }

    std::vector<std::unique_ptr<Subtitle>> mLines;
    std::vector<std::unique_ptr<LanguageResource>> mResources;
    std::vector<Handle<LanguageResource>> mHeld;
    std::vector<std::string> mEvents;
};

using Events = std::vector<std::string>;

TEST_F(SubtitleTest, IdsCountUpAndSkipLivingOnesAfterAWrap) {
    Subtitle first;
    Subtitle second;
    EXPECT_EQ(first.GetID(), 1);
    EXPECT_EQ(second.GetID(), 2);
    Subtitle::SetNextID(1);
    Subtitle third;
    EXPECT_EQ(third.GetID(), 3);
    EXPECT_EQ(Subtitle::GetNextID(), 4);
    Subtitle::SetNextID(Subtitle::kMaxID);
    {
        Subtitle last;
        EXPECT_EQ(last.GetID(), Subtitle::kMaxID);
    }
    // 1, 2 and 3 live: the id after the largest is the first free one.
    Subtitle wrapped;
    EXPECT_EQ(wrapped.GetID(), 4);
    EXPECT_EQ(Subtitle::FindByID(2), &second);
    EXPECT_EQ(Subtitle::FindByID(Subtitle::kMaxID), nullptr);
}

TEST_F(SubtitleTest, CreateAndDestroyFollowTheContributionAcrossZero) {
    Subtitle& line = Show(Line(1, "Hello."), 0.0f);
    const Ptr<PlaybackController> controller = line.GetController();
    // contribution this frame, events expected after its update
    const struct {
        float mContribution;
        Events mEvents;
    } frames[] = {
        {0.0f, {}},
        {0.25f, {"create 1"}},
        {0.5f, {"create 1"}},
        {0.5f, {"create 1"}},   // paused above 0: nothing more
        {0.0f, {"create 1", "destroy 1"}},
        {-1.0f, {"create 1", "destroy 1"}},
    };
    for (size_t i = 0; i < std::size(frames); ++i) {
        controller->SetContribution(frames[i].mContribution);
        line.Update();
        EXPECT_EQ(mEvents, frames[i].mEvents) << "frame " << i;
    }
}

TEST_F(SubtitleTest, OverlappingSpeakersMakeOneSequence) {
    constexpr uint32_t kBoth = Subtitle::eSubtitleFlag_BeginSequence | Subtitle::eSubtitleFlag_EndSequence;
    Subtitle& a = Show(Line(1, "Ahoy."), 0.0f, "Anna", kBoth);
    Subtitle& b = Show(Line(2, "Hello."), 0.0f, "Boatman", kBoth);
    a.GetController()->SetContribution(1.0f);
    a.Update();
    b.GetController()->SetContribution(1.0f);
    b.Update();
    a.GetController()->SetContribution(0.0f);
    a.Update();
    EXPECT_EQ(Subtitle::GetSequenceAgents().size(), 1u);
    b.GetController()->Kill();   // ends the display: off screen
    EXPECT_EQ(mEvents, (Events{"begin 1", "create 1", "create 2", "destroy 1", "destroy 2", "end 2"}));
    EXPECT_TRUE(Subtitle::GetSequenceAgents().empty());
    EXPECT_FALSE(b.GetController());
}

TEST_F(SubtitleTest, SuppressedLinesAreNeitherAnnouncedNorInTheSequence) {
    constexpr uint32_t kBoth = Subtitle::eSubtitleFlag_BeginSequence | Subtitle::eSubtitleFlag_EndSequence;
    // line flags, root made to time a text, whether scripts hear of it
    const struct {
        uint32_t mFlags;
        bool mbGeneratedRoot;
        bool mbHeard;
    } cases[] = {
        {0, false, true},
        {eLanguageLine_HideSubtitles, false, false},
        {eLanguageLine_HideSubtitles, true, false},
        {eLanguageLine_IsSilent, false, false},
        {eLanguageLine_IsSilent, true, true},
        {eLanguageLine_IsVoiced, false, true},
    };
    int32_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.mFlags << " generated " << c.mbGeneratedRoot);
        mEvents.clear();
        Subtitle& line = Show(Line(++id, "Words.", c.mFlags), 0.0f, "Anna", kBoth);
        const Ptr<PlaybackController> root = PlaybackController::Create();
        if (c.mbGeneratedRoot)
            root->AddFlags(PlaybackController::kFlagGeneratedText);
        line.GetController()->SetParent(root);
        line.GetController()->SetContribution(1.0f);
        line.Update();
        EXPECT_EQ(Subtitle::GetSequenceAgents().size(), c.mbHeard ? 1u : 0u);
        line.EndDisplay();
        const std::string n = std::to_string(line.GetID());
        const Events heard{"begin " + n, "create " + n, "destroy " + n, "end " + n};
        EXPECT_EQ(mEvents, c.mbHeard ? heard : Events());
    }
}

TEST_F(SubtitleTest, AdvancingMovesTheWholeHierarchyByTheLinesRemainingTime) {
    // root time (none: the line is its own root), line time, line length,
    // expected time of the root afterwards
    const struct {
        bool mbRoot;
        float mRootTime;
        float mLineTime;
        float mExpected;
    } cases[] = {
        {true, 10.0f, 1.0f, 13.0f},
        {false, 0.0f, 1.0f, 4.0f},
        {true, 2.0f, 4.0f, 2.0f},
    };
    for (const auto& c : cases) {
        Subtitle& line = Show(Line(1, "Hm."), 1.0f);
        PlaybackController& own = *line.GetController();
        Ptr<PlaybackController> root = PlaybackController::Create();
        if (c.mbRoot) {
            root->SetLength(100.0f);
            root->SetTime(c.mRootTime);
            own.SetParent(root);
        } else {
            root = line.GetController();
        }
        own.SetTime(c.mLineTime);
        line.RequestAdvanceToEnd();
        line.Update();
        EXPECT_FLOAT_EQ(root->GetTime(), c.mExpected);
        EXPECT_TRUE(root->GetFlags() & PlaybackController::kFlagResumeMark);
        EXPECT_TRUE(own.GetFlags() & PlaybackController::kFlagTextPageSkip);
        EXPECT_FALSE(line.IsAdvanceToEndPending());
    }
    // Without a controller the request waits.
    Subtitle waiting;
    waiting.RequestAdvanceToEnd();
    waiting.Update();
    EXPECT_TRUE(waiting.IsAdvanceToEndPending());
}

TEST_F(SubtitleTest, TheShortestActiveLineIsAdvancedAndTheEarlierWinsATie) {
    Subtitle& first = Show(Line(1, "One."), 1.0f);
    Subtitle& second = Show(Line(2, "Two."), 1.0f);
    Subtitle& hidden = Show(Line(3, "Three."), 0.0f);
    first.GetController()->SetTime(2.0f);
    second.GetController()->SetTime(2.0f);
    hidden.GetController()->SetTime(3.5f);
    Subtitle::AdvanceShortestActive();
    EXPECT_TRUE(first.IsAdvanceToEndPending());
    EXPECT_FALSE(second.IsAdvanceToEndPending() || hidden.IsAdvanceToEndPending());
}

TEST_F(SubtitleTest, ASecondDisplayEndsTheFirst) {
    Subtitle& line = Show(Line(1, "First."), 1.0f);
    const Ptr<PlaybackController> first = line.GetController();
    line.Update();
    const Ptr<PlaybackController> second = PlaybackController::Create();
    second->SetContribution(0.0f);
    line.DisplayLanguageResource(second, Line(2, "Second."));
    EXPECT_EQ(mEvents, (Events{"create 1", "destroy 1"}));
    first->Kill();   // no longer calls back
    EXPECT_EQ(line.GetController().Get(), second.Get());
    second->SetContribution(1.0f);
    line.Update();
    EXPECT_EQ(mEvents, (Events{"create 1", "destroy 1", "create 1"}));
}

TEST_F(SubtitleTest, LinesWithoutTextTakePartInSequencesButAnnounceNothing) {
    // "[sighs]" has no text once its direction is gone; a line with neither
    // handle has none at all.
    Subtitle& sigh = Show(Line(1, "[sighs]"), 1.0f, "Anna", Subtitle::eSubtitleFlag_BeginSequence);
    sigh.Update();
    EXPECT_EQ(mEvents, (Events{"begin 1"}));
    Subtitle bare;
    bare.DisplayCommon(PlaybackController::Create());
    String text, prefix;
    EXPECT_FALSE(bare.GetTextAndPrefix(text, prefix));
    EXPECT_FALSE(bare.HasText() || bare.IsSuppressed());
}

// The scripts shut down: every display ends (its end announced while the
// lists still hold their functions), then the lists are empty.
TEST_F(SubtitleTest, ShutdownEndsEveryDisplayThenEmptiesTheLists) {
    Subtitle& first = Show(Line(1, "One."), 1.0f, "Anna", Subtitle::eSubtitleFlag_BeginSequence |
                                                             Subtitle::eSubtitleFlag_EndSequence);
    Subtitle& second = Show(Line(2, "Two."), 1.0f);
    first.Update();
    second.Update();
    Subtitle::Shutdown();
    EXPECT_EQ(mEvents, (Events{"begin 1", "create 1", "create 2", "destroy 1", "end 1", "destroy 2"}));
    EXPECT_FALSE(first.GetController() || second.GetController());
    EXPECT_TRUE(Subtitle::GetCreateCallbacks().IsEmpty() && Subtitle::GetDestroyCallbacks().IsEmpty() &&
                Subtitle::GetBeginSequenceCallbacks().IsEmpty() && Subtitle::GetEndSequenceCallbacks().IsEmpty());
}

// A line from a database entry: its id is the entry's, its flags decide as
// a resource's do, and an entry no loaded database holds has no text.
TEST_F(SubtitleTest, ALineFromADatabaseEntryKeepsTheEntrysIdAndFlags) {
    LanguageRes entry;
    entry.mID = 4242;
    entry.mFlags.mFlags = eLanguageLine_HideSubtitles;
    Handle<LanguageRes> handle;
    HandleObjectInfoRegistry::Get()->SetObject(handle, ResourceAddress(eResourceAddress_QbCache, Symbol("4242.lang")),
                                               &entry, GetMetaClassDescription<LanguageRes>());
    handle.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);
    Subtitle line;
    line.DisplayLanguageRes(PlaybackController::Create(), handle);
    uint32_t id = 0;
    EXPECT_TRUE(line.GetLangResID(id));
    EXPECT_EQ(id, 4242u);
    EXPECT_TRUE(line.IsSuppressed());
    EXPECT_FALSE(line.HasText());
    // Showing it again from a resource lets the entry go.
    line.DisplayLanguageResource(PlaybackController::Create(), Line(1, "Now a resource."));
    EXPECT_FALSE(line.GetLangResID(id));
    EXPECT_TRUE(line.HasText() && !line.IsSuppressed());
    handle.GetHandleObjectInfo()->SetHandleObjectPointer(nullptr);
}

// The agent that shows a line goes (its scene closes) while bound: the line
// sees no agent and ends its display without touching it.
TEST_F(SubtitleTest, ABoundAgentThatDiesIsLetGo) {
    SubtitleSupport::RecordingDisplay display;
    ScopedService<SubtitleDisplayService> installed(display);
    Subtitle& line = Show(Line(1, "Look."), 1.0f);
    Ptr<Agent> agent = Agent::Create(String("Sign"), nullptr);
    line.BindDisplayAgent(agent);
    line.BindDisplayAgent(agent);   // the same agent: nothing changes
    EXPECT_EQ(line.GetDisplayAgent(), agent.Get());
    Agent::DestroyAgent(agent);
    EXPECT_EQ(line.GetDisplayAgent(), nullptr);
    Ptr<Agent> other = Agent::Create(String("Board"), nullptr);
    line.BindDisplayAgent(other);
    line.EndDisplay();
    EXPECT_EQ(display.mShown, (std::vector<std::string>{"Sign shows", "Board shows", "Board clears"}));
    EXPECT_EQ(line.GetDisplayAgent(), nullptr);
    Agent::DestroyAgent(other);
}

// A line owned by its controller: a create callback kills the controller,
// and the controller's end deletes the line.
TEST_F(SubtitleTest, ACallbackThatKillsTheLinesControllerIsSafe) {
    Ptr<PlaybackController> controller = PlaybackController::Create();
    auto* const line = new Subtitle();
    line->DisplayLanguageResource(controller, Line(1, "Bye."));
    controller->GetObjData().AddObjData(line, Symbol("anon"), GetMetaClassDescription<Subtitle>());
    const int32_t id = line->GetID();
    Subtitle::GetCreateCallbacks().Add(new IdCallback([](int32_t shown) {
        if (Subtitle* const subtitle = Subtitle::FindByID(shown))
            subtitle->GetController()->Kill();
    }));
    controller = nullptr;
    Periodic::UpdateAll(1.0f);
    EXPECT_EQ(mEvents, (Events{"create 1", "destroy 1"}));
    PlaybackController::DestroyUnreferenced();
    EXPECT_EQ(Subtitle::FindByID(id), nullptr);
}

// An update may delete another subtitle; the walk goes on without it.
TEST_F(SubtitleTest, AnUpdateThatDeletesAnotherLineIsSafe) {
    Subtitle* victim = new Subtitle();
    Subtitle& killer = Show(Line(1, "Go."), 0.0f);
    victim->DisplayLanguageResource(PlaybackController::Create(), Line(2, "Gone."));
    Subtitle::GetCreateCallbacks().Add(new IdCallback([&victim](int32_t) {
        delete victim;
        victim = nullptr;
    }));
    killer.GetController()->SetContribution(1.0f);
    Periodic::UpdateAll(1.0f);
    EXPECT_EQ(victim, nullptr);
    EXPECT_EQ(Subtitle::GetList().GetCount(), 1u);
}

// A line's own callback deletes it (its owner goes): the update stops there.
TEST_F(SubtitleTest, ALineDeletedByItsOwnCallbackStopsItsUpdate) {
    auto* line = new Subtitle();
    line->mSubtitleFlags = Subtitle::eSubtitleFlag_BeginSequence;
    line->DisplayLanguageResource(PlaybackController::Create(), Line(1, "Short."));
    line->RequestAdvanceToEnd();
    Subtitle::GetBeginSequenceCallbacks().Add(new IdCallback([&line](int32_t) {
        delete line;
        line = nullptr;
    }));
    line->Update();
    EXPECT_EQ(line, nullptr);
    EXPECT_EQ(mEvents, (Events{"begin 1"}));
    EXPECT_EQ(Subtitle::GetList().GetCount(), 0u);
}

} // namespace
