// Text boxes over a window: what they show, what they answer, one at a time,
// and what goes with their owner.

#include "Platform/window/TextBox.h"
#include "Platform/window/Window.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// One call of Record as it was heard. BoxCase uses the same type for the answer it expects.
struct Answer {
    int32_t command = 0;
    std::vector<std::string> fields;
};

void Record(void* owner, int32_t command, const std::string* fields, uint32_t count) {
    // The owner pointer is the address of the fixture's mAnswer. The strings are copied out of the
    // array, so the answer can be read after the call has returned, and a count of 0 gives an
    // empty list.
    static_cast<std::optional<Answer>*>(owner)->emplace(Answer{command, std::vector<std::string>(fields, fields + count)});
}

// Creating a window takes a procedure, but these tests judge only the queue and the text box, so
// it answers 0 to everything.
intptr_t Ignore(void*, const ui::Message&) {
    return 0;
}

class TextBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The text boxes are static state like the queue, so a box left open by another test would
        // make the next Open fail.
        ui::TextBoxes::Reset();
        mpWindow = ui::Window::Create(ui::Rect{0, 0, 800, 450}, false, 0, &Ignore, nullptr);
        ASSERT_NE(mpWindow, nullptr);
    }
    void TearDown() override {
        // The window goes first, because destroying it cancels a box that is still open and so
        // calls Record, which needs mAnswer alive. The queue and the text boxes are cleaned after
        // that.
        ui::Window::Destroy(mpWindow);
        ui::MessageQueue::Clear();
        ui::TextBoxes::Reset();
    }
    bool Open(const ui::TextBoxContent& content) {
        return ui::TextBoxes::Open(mpWindow, content, &Record, &mAnswer);
    }

    ui::Window* mpWindow = nullptr;
    // Empty until Record runs, which tells "not answered yet" apart from an answer that has no
    // fields.
    std::optional<Answer> mAnswer;
};

// One box opened, what the user does, what the owner hears.
struct BoxCase {
    const char* name;
    ui::TextBoxContent content;
    // One for a generic box, two for a password box and three when the password must be confirmed.
    uint32_t fieldCount;
    // Checked against both field 0 and the recorded content. It differs from the text passed in
    // when that text is not valid UTF-8.
    std::string shownText;
    std::string shownPrompt;
    std::optional<std::vector<std::string>> typed; // nullopt: Cancel
    Answer answer;
};

class TextBoxCases : public TextBoxTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(TextBoxCases, ShowAndAnswer) {
    const BoxCase& c = GetParam();
    ASSERT_TRUE(Open(c.content));
    EXPECT_TRUE(ui::TextBoxes::IsOpen());
    EXPECT_EQ(ui::TextBoxes::GetField(0), c.shownText);

    // ASSERT, because the next line indexes the first entry.
    ASSERT_EQ(ui::TextBoxes::GetShown().size(), 1u);
    const ui::TextBoxShown& shown = ui::TextBoxes::GetShown()[0];
    EXPECT_EQ(shown.mpOwner, mpWindow);
    EXPECT_EQ(shown.mFieldCount, c.fieldCount);
    EXPECT_EQ(shown.mContent.mText, c.shownText);
    EXPECT_EQ(shown.mContent.mPrompt, c.shownPrompt);

    EXPECT_FALSE(mAnswer) << "nothing is answered while the box is open";
    // This asks whether a list is present, not whether it has entries: an empty list still presses
    // OK, with the fields left as they were.
    if (c.typed)
        EXPECT_TRUE(ui::TextBoxes::InjectOk(*c.typed));
    else
        EXPECT_TRUE(ui::TextBoxes::InjectCancel());
    // The answer must arrive inside the Inject call itself, since nothing here dispatches
    // messages.
    ASSERT_TRUE(mAnswer);
    EXPECT_EQ(mAnswer->command, c.answer.command);
    EXPECT_EQ(mAnswer->fields, c.answer.fields);
    EXPECT_FALSE(ui::TextBoxes::IsOpen());
    EXPECT_EQ(ui::TextBoxes::GetField(0), "") << "a closed box holds nothing";
}

using ui::TextBoxKind;
const std::string kUtf8Name = "Zo\xC3\xAB \xE6\x97\xA5\xF0\x9F\x8E\xB2"; // three scripts and a plane-1 character

// Typing three values into a two-field box answers only the first two, so "ignored" is dropped. OK
// with no typed values returns the opening text in field 0. In the broken UTF-8 row the
// replacement character is both shown and answered, so the original byte does not come back. The
// lambda names each test after its row, so row names must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    TextBox, TextBoxCases,
    ::testing::Values(
        BoxCase{"PasswordWithConfirmation",
                {TextBoxKind::Password, "player@example.com", "Sign in", true},
                3,
                "player@example.com",
                "Sign in",
                std::vector<std::string>{"player@example.com", "secret", "secret"},
                {ui::kTextBoxOk, {"player@example.com", "secret", "secret"}}},
        BoxCase{"PasswordWithoutConfirmationHasNoThirdField",
                {TextBoxKind::Password, "a@b.c", "", false},
                2,
                "a@b.c",
                ui::TextBoxes::kPasswordInvitation,
                std::vector<std::string>{"a@b.c", "pw", "ignored"},
                {ui::kTextBoxOk, {"a@b.c", "pw"}}},
        BoxCase{"OkWithUntouchedFieldsKeepsTheText",
                {TextBoxKind::Password, "kept@example.com", "", false},
                2,
                "kept@example.com",
                ui::TextBoxes::kPasswordInvitation,
                std::vector<std::string>{},
                {ui::kTextBoxOk, {"kept@example.com", ""}}},
        BoxCase{"GenericOkWithEmptyField",
                {TextBoxKind::Generic, "", "Name", false},
                1,
                "",
                "Name",
                std::vector<std::string>{""},
                {ui::kTextBoxOk, {""}}},
        BoxCase{"GenericTextsCrossAsUtf8",
                {TextBoxKind::Generic, kUtf8Name, kUtf8Name, false},
                1,
                kUtf8Name,
                kUtf8Name,
                std::vector<std::string>{kUtf8Name + "!"},
                {ui::kTextBoxOk, {kUtf8Name + "!"}}},
        BoxCase{"BrokenUtf8ShowsTheReplacementCharacter",
                {TextBoxKind::Generic, "Zo\xEB", "", false},
                1,
                "Zo\xEF\xBF\xBD",
                ui::TextBoxes::kGenericInvitation,
                std::vector<std::string>{},
                {ui::kTextBoxOk, {"Zo\xEF\xBF\xBD"}}},
        BoxCase{"CancelAnswersNoFields",
                {TextBoxKind::Password, "a@b.c", "", true},
                3,
                "a@b.c",
                ui::TextBoxes::kPasswordInvitation,
                std::nullopt,
                {ui::kTextBoxCancel, {}}}),
    [](const ::testing::TestParamInfo<BoxCase>& info) { return info.param.name; });

TEST_F(TextBoxTest, OneBoxAtATimeAndOnlyOverALiveWindow) {
    EXPECT_FALSE(ui::TextBoxes::InjectOk({"x"})) << "no box to answer";
    EXPECT_FALSE(ui::TextBoxes::InjectCancel());
    EXPECT_FALSE(ui::TextBoxes::Open(nullptr, {}, &Record, &mAnswer));
    // This succeeds right after the refused call, so an Open without an owner leaves no box
    // behind.
    ASSERT_TRUE(Open({TextBoxKind::Generic, "first", "", false}));
    EXPECT_FALSE(Open({TextBoxKind::Generic, "second", "", false}));
    // The refused box is not recorded as shown and does not touch the text of the first.
    EXPECT_EQ(ui::TextBoxes::GetShown().size(), 1u);
    EXPECT_EQ(ui::TextBoxes::GetField(0), "first");
}

TEST_F(TextBoxTest, AnOpenBoxTakesTheKeysTheWindowWouldHear) {
    // Creating the window in SetUp has already queued a message, which would spoil the count of 0
    // below.
    ui::MessageQueue::Clear();
    ASSERT_TRUE(Open({TextBoxKind::Generic, "", "", false}));
    mpWindow->InjectKey(13, true);
    mpWindow->InjectKey(13, false);
    EXPECT_EQ(ui::MessageQueue::GetCount(), 0u);
    ASSERT_TRUE(ui::TextBoxes::InjectCancel());
    // The same key reaches the queue once the box is gone; only the press is injected, hence one
    // message.
    mpWindow->InjectKey(13, true);
    EXPECT_EQ(ui::MessageQueue::GetCount(), 1u);
}

TEST_F(TextBoxTest, DestroyingTheOwnerCancelsItsBox) {
    ASSERT_TRUE(Open({TextBoxKind::Password, "a@b.c", "", true}));
    ui::Window::Destroy(mpWindow);
    // TearDown destroys mpWindow again, so it must not keep the old address.
    mpWindow = nullptr;
    ASSERT_TRUE(mAnswer);
    EXPECT_EQ(mAnswer->command, ui::kTextBoxCancel);
    EXPECT_FALSE(ui::TextBoxes::IsOpen());
}

} // namespace
