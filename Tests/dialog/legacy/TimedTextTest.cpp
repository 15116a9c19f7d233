// Timed texts: the length of each line, the sequence flags of a run of
// lines, the end of the exchange, chore mode without a chore, and the dialog
// UI deleting finished timed texts inside the periodic walk.

#include "LegacyLinesFixture.h"

#include "GameEngine/core/Periodic.h"
#include "GameEngine/dialog/legacy/DialogExchange.h"
#include "GameEngine/dialog/legacy/DialogLine.h"
#include "GameEngine/dialog/legacy/DialogResource.h"
#include "GameEngine/dialog/legacy/DialogUI.h"
#include "GameEngine/dialog/legacy/TimedText.h"
#include "GameEngine/language/Subtitle.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Drives timed texts through the lines of one exchange without agents, sound or a built chore.
// Each test puts lines into the database and their ids into the exchange, adds a text to the
// dialog UI and calls Update to get the first line on screen. To move on, the line's controller
// has to run out and the text has to be updated again, in that order; the last test leaves those
// updates to the periodic walk. Deletion is a step of its own after finishing.
class TimedTexts : public LegacyLinesFixture {
protected:
    void SetUp() override {
        LegacyLinesFixture::SetUp();
        mResource.mResourceName = "quay.dlg";
        mResource.AddResExchange(&mExchange);
    }
    // The texts go before the resource whose exchange they show, and the base then takes down the
    // database and the preferences.
    void TearDown() override {
        DialogUI::Reset();
        TimedText::Shutdown();
        mResource.Clear();
        LegacyLinesFixture::TearDown();
    }
    void AddExchangeLine(int32_t id, const char* text) {
        AddLine(id, "ANNA", text);
        mExchange->AddNewLine()->mLangResProxy.mLangID = id;
    }
    static void RunOut(PlaybackController& controller) {
        // Frames: the first after Play is skipped, then the end is passed,
        // then it is reached.
        const float step = controller.GetLength() + 0.5f;
        for (int32_t frame = 0; frame < 3; ++frame)
            PlaybackController::UpdateAll(step, step);
    }
    // Ends the line on screen the way its length running out does.
    static void EndLine(TimedText& text) {
        // A missing controller ends this helper alone; the calling test goes on.
        ASSERT_NE(text.GetController(), nullptr);
        RunOut(*text.GetController());
        // The controller's end has no effect on the text until this Update, which moves it to the
        // next line or finishes it.
        text.Update();
    }

    DialogResource mResource;
    Ptr<DialogExchange> mExchange;
};

// A line lasts its letters times the seconds per letter, but no less than the minimum.
TEST_F(TimedTexts, LinesLastByTheirTextWithoutDirections) {
    struct Case {
        const char* text;
        float minSeconds, perLetter, seconds;
    };
    // 40 letters at 0.075 give 3 seconds, while 10 give 0.75 and are raised to 1. The bracketed
    // and braced directions do not count, nor do the spaces beside them: 42 characters would give
    // 3.15. The last case has 0.4 seconds of text against a minimum of 2.5.
    const Case cases[] = {
        {"0123456789012345678901234567890123456789", 1.0f, 0.075f, 3.0f},   // 40 bytes
        {"0123456789", 1.0f, 0.075f, 1.0f},                                 // the minimum
        {"[loud] 0123456789012345678901234567890123456789 {look}", 1.0f, 0.075f, 3.0f},
        {"[only a direction]", 1.0f, 0.075f, 1.0f},
        {"01234567890123456789", 0.5f, 0.1f, 2.0f},
        {"0123", 2.5f, 0.1f, 2.5f},
    };
    int32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SetPreference("Timed Text Min Seconds", c.minSeconds);
        SetPreference("Timed Text Seconds Per Letter", c.perLetter);
        const LanguageResource& line = AddLine(id, "ANNA", c.text);
        EXPECT_FLOAT_EQ(TimedText::LineSeconds(line), c.seconds);
        // The line joins the exchange after LineSeconds was checked on it alone; the text's
        // controller must then come to the same length.
        mExchange->AddNewLine()->mLangResProxy.mLangID = id;
        TimedText* const text = DialogUI::AddTimedText(7, mExchange.Get());
        ASSERT_NE(text, nullptr);
        text->Update();
        ASSERT_NE(text->GetController(), nullptr);
        EXPECT_FLOAT_EQ(text->GetController()->GetLength(), c.seconds);
        EXPECT_TRUE(text->GetController()->IsPlaying());
        mExchange->RemoveLastLine();
        ++id;
    }
}

// The middle line is a direction without words, yet it takes its turn for the minimum time.
TEST_F(TimedTexts, AnEmptyMiddleLineLeavesTheSequenceFlagsOnTheOthers) {
    // Pinned because the length of the middle line is compared with exactly this value.
    SetPreference("Timed Text Min Seconds", 1.0f);
    AddExchangeLine(21, "First words here.");
    AddExchangeLine(22, "[a long silence]");
    AddExchangeLine(23, "Last words.");
    TimedText* const text = DialogUI::AddTimedText(3, mExchange.Get());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetNumLines(), 3);
    EXPECT_EQ(text->GetFirstTextLine(), 0);
    EXPECT_EQ(text->GetLastTextLine(), 2);

    text->Update();
    ASSERT_NE(text->GetSubtitle(), nullptr);
    EXPECT_EQ(text->GetSubtitle()->GetFlags(), uint32_t(Subtitle::eSubtitleFlag_BeginSequence));
    EndLine(*text);
    EXPECT_EQ(text->GetSubtitle()->GetFlags(), 0u);
    EXPECT_FLOAT_EQ(text->GetController()->GetLength(), 1.0f);   // the middle line still shows
    EndLine(*text);
    EXPECT_EQ(text->GetSubtitle()->GetFlags(), uint32_t(Subtitle::eSubtitleFlag_EndSequence));
    EXPECT_FALSE(text->IsFinished());
    EndLine(*text);
    EXPECT_TRUE(text->IsFinished());
}

TEST_F(TimedTexts, WithoutLinesOrWithoutAChoreTheExchangeEndsAtOnce) {
    struct Case {
        const char* name;
        uint32_t flags;
        bool withExchange;
    };
    const Case cases[] = {
        {"no lines", 0, true},
        {"no exchange", 0, false},
        // Without an exchange no chore is built, so none loads.
        {"chore mode, no exchange", TimedText::kFlag_CreateChores, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimedText::SetFlags(c.flags);
        TimedText* const text = DialogUI::AddTimedText(4, c.withExchange ? mExchange.Get() : nullptr);
        ASSERT_NE(text, nullptr);
        // Even with nothing to show, the text is not finished on creation; its first Update finds
        // that out.
        EXPECT_FALSE(text->IsFinished());
        text->Update();
        EXPECT_TRUE(text->IsFinished());
        EXPECT_EQ(text->GetChoreController(), nullptr);
        // Also frees run 4 for the next case.
        DialogUI::DeleteFinishedTimedTexts();
        EXPECT_EQ(DialogUI::FindTimedText(4), nullptr);
    }
}

TEST_F(TimedTexts, StoppingARunLetsNoFurtherLineStart) {
    AddExchangeLine(41, "One.");
    AddExchangeLine(42, "Two.");
    TimedText* const text = DialogUI::AddTimedText(5, mExchange.Get());
    ASSERT_NE(text, nullptr);
    text->Update();
    DialogUI::StopTimedTexts(5);
    // Stopping marks the subtitle to advance to its end, and the text stays until that line is
    // over.
    EXPECT_TRUE(text->GetSubtitle()->IsAdvanceToEndPending());
    EXPECT_EQ(DialogUI::FindTimedText(5), text);   // stopping deletes nothing
    EndLine(*text);
    EXPECT_TRUE(text->IsFinished());
}

// Finished timed texts go inside the frame's periodic walk, along with the
// subtitles they own; the walk goes on cleanly (ASan checks the rest).
TEST_F(TimedTexts, ThePeriodicWalkDeletesFinishedTextsCleanly) {
    AddExchangeLine(51, "Shown for a while.");
    TimedText* const showing = DialogUI::AddTimedText(6, mExchange.Get());
    // Four texts without an exchange, which finish as soon as they are updated; with the showing
    // one that makes five.
    for (int32_t id = 60; id < 64; ++id)
        DialogUI::AddTimedText(id, nullptr);
    EXPECT_EQ(DialogUI::GetNumTimedTexts(), 5);
    Periodic::UpdateAll(0.1f);
    Periodic::UpdateAll(0.1f);
    EXPECT_EQ(DialogUI::GetNumTimedTexts(), 1);
    EXPECT_EQ(DialogUI::FindTimedText(6), showing);
    EXPECT_EQ(DialogUI::FindTimedText(60), nullptr);
    // Runs the controller alone; the text notices the end, and is deleted, in the periodic frames
    // that follow. The pointer must not be used after them.
    RunOut(*showing->GetController());
    Periodic::UpdateAll(0.1f);
    Periodic::UpdateAll(0.1f);
    EXPECT_EQ(DialogUI::GetNumTimedTexts(), 0);
}

} // namespace
