// A line of a language database played as the one resource of a chore: the
// line's subtitle comes on screen, and its create callback is heard, as the
// resource's controller first contributes; the chore's frames decide when.

#include "../chores/ChoresAgentFixture.h"
#include "../language/SubtitleTestSupport.h"

#include "GameEngine/acting/ActingServices.h"
#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/chores/ChoreResource.h"
#include "GameEngine/core/Periodic.h"
#include "GameEngine/language/LanguageDB.h"
#include "GameEngine/language/LanguageRes.h"
#include "GameEngine/language/Subtitle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ChoreVoiceLine : public ChoresAgentFixture {
protected:
    void SetUp() override {
        ChoresAgentFixture::SetUp();
        InstallActingServices();
        MakeAgent("keeper");
        Subtitle::GetCreateCallbacks().Add(new SubtitleSupport::IdCallback([this](int32_t id) {
            const Subtitle* const subtitle = Subtitle::FindByID(id);
            String text, prefix;
            if (subtitle)
                subtitle->GetTextAndPrefix(text, prefix);
            mShown.push_back({mpController ? mpController->GetTime() : -1.0f, text.c_str()});
        }));
    }
    void TearDown() override {
        if (mpController)
            mpController->Kill();
        mpController = nullptr;
        Subtitle::EndAllDisplays();
        Subtitle::Shutdown();
        PlaybackController::DestroyUnreferenced();
        RemoveActingServices();
        ChoresAgentFixture::TearDown();
    }

    struct Shown {
        float mChoreTime;
        std::string mText;
    };

    Ptr<PlaybackController> mpController;
    std::vector<Shown> mShown;
};

// As a content writer makes it: the line's resource on the keeper over the
// whole chore (bound while no database held the line, it carries the
// default control curves, without keys), or with authored contribution
// keys that bring it in at one second.
TEST_F(ChoreVoiceLine, TheLinesSubtitleIsAnnouncedWhenItsResourceFirstContributes) {
    const struct {
        const char* what;
        bool bHeldWhenBound;
        bool bContributionKeys;
        uint32_t controlValues;   // on the resource as bound
        float shownAt;            // chore time of the announcement
    } cases[] = {
        {"bound before the database held the line", false, false, 2, 0.0f},
        {"bound to the held line", true, false, 0, 0.0f},
        {"contribution keyed in at one second", true, true, 1, 1.0f},
    };
    constexpr float kLength = 3.0f;
    constexpr float kStep = 0.25f;
    int32_t index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mShown.clear();
        const std::string lineName = "closing" + std::to_string(index) + ".lang";
        const std::string choreName = "closing" + std::to_string(index) + ".chore";
        LanguageDB database;
        database.miUniqueID = 1;
        database.mProjectID = 1;
        LanguageRes& entry = database.AddLanguageRes(LanguageDB::ComposeID(1, 1, uint32_t(++index)));
        entry.MakeResolved().mText = "Forty years I kept the light.";
        entry.mResName = Symbol(lineName.c_str());
        if (c.bHeldWhenBound)
            database.Register();

        const Handle<Chore> handle = HoldChore(choreName.c_str(), {"keeper"}, kLength);
        Chore& chore = *handle.Get();
        const int32_t resourceIndex =
            chore.AddResource(Symbol(lineName.c_str()), GetMetaClassDescription<LanguageRes>(), 0);
        ChoreResource* const resource = chore.GetResource(resourceIndex);
        ASSERT_NE(resource, nullptr);
        chore.GetAgent(0)->AddResource(resourceIndex);
        resource->mResLength = kLength;
        resource->mBlocks.AddElement()->mEndTime = kLength;
        if (c.bContributionKeys) {
            KeyframedValue<float>* const contribution =
                resource->AddControlValue(Symbol("contribution"), AnimationValueInterfaceBase::eKindControlContribution);
            contribution->AddSample(0.0f, 0.0f, eTangentStepped);
            contribution->AddSample(1.0f, 1.0f, eTangentStepped);
        }
        EXPECT_EQ(resource->GetControlAnimation().GetValueCount(), c.controlValues);
        if (!c.bHeldWhenBound)
            database.Register();

        mpController = PlaybackController::Create();
        Chore::InstanceParams params;
        params.mPriority = 100;
        params.mpController = mpController.Get();
        ASSERT_TRUE(Chore::CreateInstance(handle, params));
        mpController->Play();
        mpController->SetLooping(false);
        PlaybackController* const line = mpController->GetFirstChild();
        ASSERT_NE(line, nullptr);
        EXPECT_NE(line->GetObjData().GetObjData<Subtitle>(Symbol()), nullptr) << "the line made its subtitle";
        // The frame's order: controllers, the chores' control pass, then
        // the per-frame objects the subtitles are among.
        for (float played = 0.0f; played < kLength - kStep; played += kStep) {
            PlaybackController::UpdateAll(kStep, kStep);
            ChoreInst::UpdateAll();
            Periodic::UpdateAll(kStep);
        }
        ASSERT_EQ(mShown.size(), 1u) << "announced once";
        EXPECT_FLOAT_EQ(mShown[0].mChoreTime, c.shownAt);
        EXPECT_EQ(mShown[0].mText, "Forty years I kept the light.");
        EXPECT_GT(line->GetEffectiveContribution(), 0.0f);
        if (!c.bContributionKeys) {
            // Its time, which the subtitle's text reveals and its voice
            // seeks to, is the chore's.
            EXPECT_FLOAT_EQ(line->GetSynchronisedTime(), mpController->GetTime()) << "in step with the chore";
            EXPECT_FLOAT_EQ(line->GetTime(), mpController->GetTime());
        }

        mpController->Kill();
        mpController = nullptr;
        Subtitle::EndAllDisplays();
        PlaybackController::DestroyUnreferenced();
    }
}

} // namespace
