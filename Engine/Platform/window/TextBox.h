#pragma once

// Modeless text boxes over a window: the password box (e-mail, password and,
// when asked, the password's confirmation) and the generic box (one line of
// text). A box keeps its fields as UTF-16, as the system's edit fields do:
// texts are converted from UTF-8 when it opens and back when it answers. It
// stays open until the user presses OK or Cancel; it then hands its owner
// the answer through the callback given at opening, wipes its fields and is
// gone. One box at a time. Tests play the user: they answer the open box and
// read what every box showed. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

namespace ui {

class Window;

enum class TextBoxKind : uint8_t { Password, Generic };

// The answers of a box: OK and Cancel (also Escape).
inline constexpr int32_t kTextBoxOk = 1;
inline constexpr int32_t kTextBoxCancel = 2;
// Password box: e-mail, password, confirmation. Generic box: the text.
inline constexpr uint32_t kTextBoxMaxFields = 3;

struct TextBoxContent {
    TextBoxKind mKind = TextBoxKind::Generic;
    // Put into the first field (the e-mail, or the generic text), UTF-8.
    std::string mText;
    // Shown over the fields, UTF-8; empty keeps the box's own invitation.
    std::string mPrompt;
    // Password box only: whether the confirmation field exists.
    bool mbConfirm = false;
};

// What a box showed: its content as the box holds it (converted back to
// UTF-8), its owner and how many fields it had.
struct TextBoxShown {
    TextBoxContent mContent;
    const Window* mpOwner = nullptr;
    uint32_t mFieldCount = 0;
};

// The answer: kTextBoxOk with the fields as they stood (UTF-8, `count` of
// them, a missing confirmation field not counted), or kTextBoxCancel with no
// fields. The pointer is valid during the call only.
using TextBoxAnswer = void (*)(void* owner, int32_t command, const std::string* fields, uint32_t count);

namespace TextBoxes {

// The built-in invitations shown when a box is given no prompt.
inline constexpr const char* kPasswordInvitation = "Enter the e-mail address and password of your game account.";
inline constexpr const char* kGenericInvitation = "Please enter text!";

// Opens a box owned by a live window; false (nothing opens) without one or
// while another box is open.
bool Open(Window* owner, const TextBoxContent& content, TextBoxAnswer answer, void* answerOwner);
bool IsOpen();
// What the open box's field holds now, UTF-8 (empty without a box or field).
std::string GetField(uint32_t field);

// What the user does. Ok types the given texts over the first fields (a box
// without a confirmation field ignores a third) and presses OK; Cancel
// presses Cancel. False when no box is open.
bool InjectOk(const std::vector<std::string>& typed);
bool InjectCancel();

// A window that goes takes its box with it, which answers Cancel.
void CloseOwnedBy(const Window* owner);

// Every box opened, oldest first (tests).
const std::vector<TextBoxShown>& GetShown();
// Closes an open box without an answer and forgets what was shown (tests).
void Reset();

} // namespace TextBoxes

} // namespace ui
