/*
 * Carries a script's request for a text box from the moment it is made to the moment its answer is
 * read. A request is parked in one global slot, the drawing step takes it out and opens the box,
 * and the box's answer handler writes the state and texts into the global result of its kind,
 * where scripts poll for them. The states are set to open at the request already, so polling
 * between request and drawing sees a box in progress. Nothing here is locked, so all of it has to
 * run on one thread.
 */
#include "GameEngine/services/ScriptTextBoxes.h"

#include "GameEngine/core/String.h"
#include "GameEngine/services/GameWindow.h"

#include "Platform/window/TextBox.h"


namespace {

struct PasswordResult {
    int32_t mState = kTextBoxCancelled;
    String mEmail;
    String mPassword;
    String mConfirmation;
};

struct GenericResult {
    int32_t mState = kTextBoxCancelled;
    String mText;
};

// The kind decides which result a request belongs to; None marks the slot as free.
enum TextBoxRequest : int32_t { eTextBox_None = 0, eTextBox_Password = 1, eTextBox_Generic = 2 };

// A box a script asked for, waiting for the next drawing step.
struct PendingRequest {
    // For a password box the two texts are the e-mail and the message, for a generic box the
    // field's text and the prompt.
    TextBoxRequest mKind = eTextBox_None;
    String mFirst;
    String mSecond;
    bool mbConfirm = false;
};

PasswordResult gPassword;
GenericResult gGeneric;
PendingRequest gRequest;

// A request not shown yet counts as cancelled when another replaces it, so
// whoever waits for its result gets one.
void ReplaceRequest(TextBoxRequest kind) {
    // If a generic request arrives while a password request waits, the password state becomes 2
    // and the caller then sets the generic state to 0.
    if (gRequest.mKind == eTextBox_Password)
        gPassword.mState = kTextBoxCancelled;
    else if (gRequest.mKind == eTextBox_Generic)
        gGeneric.mState = kTextBoxCancelled;
    // Starts from an empty request so that no text or confirm flag of the replaced one carries
    // over.
    gRequest = PendingRequest{};
    gRequest.mKind = kind;
}

// The void pointer is unused because OpenBox passes null and the results are globals.
void PasswordAnswered(void*, int32_t command, const std::string* fields, uint32_t count) {
    if (command != ui::kTextBoxOk) {
        gPassword.mState = kTextBoxCancelled;
        return;
    }
    gPassword.mState = kTextBoxAccepted;
    // The order must match the order of the box's fields, and the array must have at least
    // kTextBoxMaxFields elements, since the loop runs to that limit.
    String* const results[] = {&gPassword.mEmail, &gPassword.mPassword, &gPassword.mConfirmation};
    for (uint32_t field = 0; field < ui::kTextBoxMaxFields; ++field) {
        // Wiped even when no new text follows: a box without confirmation delivers two fields, and
        // the third result must not keep the confirmation of an earlier box.
        WipeText(*results[field]);
        if (field < count)
            results[field]->assign(fields[field].data(), fields[field].size());
    }
}

void GenericAnswered(void*, int32_t command, const std::string* fields, uint32_t count) {
    if (command != ui::kTextBoxOk) {
        gGeneric.mState = kTextBoxCancelled;
        return;
    }
    gGeneric.mState = kTextBoxAccepted;
    gGeneric.mText.clear();
    if (count > 0)
        gGeneric.mText.assign(fields[0].data(), fields[0].size());
}

// The window of the boxes; null without a game window.
ui::Window* Owner() {
    const GameWindow* const window = GameWindow::Get();
    return window ? window->GetHandle() : nullptr;
}

bool OpenBox(const ui::TextBoxContent& content, ui::TextBoxAnswer answer) {
    return ui::TextBoxes::Open(Owner(), content, answer, nullptr);
}

} // namespace

void PasswordDlg::Open(bool bConfirm, const String& email, const String& message) {
    ui::TextBoxContent content;
    content.mKind = ui::TextBoxKind::Password;
    content.mText.assign(email.data(), email.size());
    content.mPrompt.assign(message.data(), message.size());
    content.mbConfirm = bConfirm;
    // The box is modeless, so this returns while it is still open; the state moves on when
    // PasswordAnswered runs.
    gPassword.mState = OpenBox(content, &PasswordAnswered) ? kTextBoxOpen : kTextBoxCancelled;
}

void GenericDlg::Open(const String& text, const String& prompt) {
    ui::TextBoxContent content;
    content.mKind = ui::TextBoxKind::Generic;
    content.mText.assign(text.data(), text.size());
    content.mPrompt.assign(prompt.data(), prompt.size());
    gGeneric.mState = OpenBox(content, &GenericAnswered) ? kTextBoxOpen : kTextBoxCancelled;
}

int32_t GetPasswordBoxState() {
    return gPassword.mState;
}

int32_t GetGenericTextBoxState() {
    return gGeneric.mState;
}

void RequestPasswordBox(const String& email, const String& message, bool bConfirm) {
    // Must come first, because it clears the slot that the next lines fill.
    ReplaceRequest(eTextBox_Password);
    gRequest.mFirst = email;
    gRequest.mSecond = message;
    gRequest.mbConfirm = bConfirm;
    gPassword.mState = kTextBoxOpen;
}

void RequestGenericTextBox(const String& text, const String& prompt) {
    ReplaceRequest(eTextBox_Generic);
    gRequest.mFirst = text;
    gRequest.mSecond = prompt;
    gGeneric.mState = kTextBoxOpen;
}

bool IsTextBoxRequested() {
    return gRequest.mKind != eTextBox_None;
}

void ShowRequestedTextBox() {
    // Copied out and the slot freed before anything opens, so the request is shown once and a new
    // one made during opening would not be erased.
    const PendingRequest request = gRequest;
    gRequest = PendingRequest{};
    if (request.mKind == eTextBox_Password)
        PasswordDlg::Open(request.mbConfirm, request.mFirst, request.mSecond);
    else if (request.mKind == eTextBox_Generic)
        GenericDlg::Open(request.mFirst, request.mSecond);
}

// The arguments are written only in the accepted state. Reading does not change the state, so a
// second call still answers 1 with the e-mail, but with empty password and confirmation.
int32_t GetPasswordBoxResult(String& email, String& password, String& confirmation) {
    if (gPassword.mState == kTextBoxAccepted) {
        email = gPassword.mEmail;
        password = gPassword.mPassword;
        confirmation = gPassword.mConfirmation;
        WipeText(gPassword.mPassword);
        WipeText(gPassword.mConfirmation);
    }
    return gPassword.mState;
}

int32_t GetGenericTextBoxResult(String& text) {
    if (gGeneric.mState == kTextBoxAccepted)
        text = gGeneric.mText;
    return gGeneric.mState;
}

void ResetTextBoxes() {
    WipeText(gPassword.mEmail);
    WipeText(gPassword.mPassword);
    WipeText(gPassword.mConfirmation);
    WipeText(gGeneric.mText);
    gPassword.mState = kTextBoxCancelled;
    gGeneric.mState = kTextBoxCancelled;
    gRequest = PendingRequest{};
}

const String& GetPasswordBoxEmail() {
    return gPassword.mEmail;
}

const String& GetGenericTextBoxText() {
    return gGeneric.mText;
}

void WipeText(String& text) {
    // Through a volatile pointer, so the stores are not dropped as dead.
    volatile char* const bytes = text.data();
    // Runs before clear(), which would drop the length the loop needs.
    for (size_t i = 0; i < text.size(); ++i)
        bytes[i] = '\0';
    text.clear();
}
