#pragma once

// The text boxes scripts ask for: the password box (e-mail, password and,
// when asked, the password's confirmation) and the generic box (one line of
// text), each a modeless box of the window layer over the game window while
// the game keeps running. A script's request waits for the frame's drawing
// step, which opens the box (one request at a time: a newer one replaces
// it). Each kind keeps one process-wide result: its state (0 open, 1
// accepted, 2 cancelled; 2 before any box was shown) and the texts as they
// stood when OK was pressed, UTF-8. Cancel keeps the earlier texts. The
// password and its confirmation are wiped once read out. Main thread only.

#include <cstdint>

class String;

class PasswordDlg {
public:
    // Opens the box over the game window with the e-mail in its first field
    // and the message over the fields (empty: the box's own invitation);
    // without the confirm flag the box has no confirmation field. The state
    // is 0 until the player answers; without a game window, or while another
    // box is open, the box is cancelled at once (state 2).
    static void Open(bool bConfirm, const String& email, const String& message);
};

class GenericDlg {
public:
    // The same with the text in the field and the prompt over it.
    static void Open(const String& text, const String& prompt);
};

// Record a request; the box's state is 0 from now on. A request not shown
// yet that this one replaces answers cancelled.
void RequestPasswordBox(const String& email, const String& message, bool bConfirm);
void RequestGenericTextBox(const String& text, const String& prompt);
bool IsTextBoxRequested();
// The drawing step: opens the requested box and forgets the request.
void ShowRequestedTextBox();
// The state; with state 1 also the texts, the password box's password and
// confirmation then being wiped.
int32_t GetPasswordBoxResult(String& email, String& password, String& confirmation);
int32_t GetGenericTextBoxResult(String& text);

constexpr int32_t kTextBoxOpen = 0;
constexpr int32_t kTextBoxAccepted = 1;
constexpr int32_t kTextBoxCancelled = 2;

// Engine shutdown: the answers and a request not shown yet are forgotten
// (texts wiped), so a run after a restart starts with none.
void ResetTextBoxes();

int32_t GetPasswordBoxState();
int32_t GetGenericTextBoxState();

const String& GetPasswordBoxEmail();
const String& GetGenericTextBoxText();
// Overwrites a text's bytes before emptying it.
void WipeText(String& text);
