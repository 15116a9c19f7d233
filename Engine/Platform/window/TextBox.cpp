/*
 * Runs a single text box as plain global state, with nothing drawn. Opening fills the first field
 * and appends a record of what was shown. An injected OK or Cancel, or the owner's destruction,
 * leads to Close, which converts the fields, clears the box and then calls the answer callback.
 */
#include "Platform/window/TextBox.h"

#include "Platform/win32/CodePage.h"
#include "Platform/window/Window.h"

#include <algorithm>
#include <array>

namespace ui::TextBoxes {
namespace {

struct OpenBox {
    bool mbOpen = false;
    TextBoxKind mKind = TextBoxKind::Generic;
    uint32_t mFieldCount = 0;
    std::array<std::u16string, kTextBoxMaxFields> mFields;
    TextBoxAnswer mpAnswer = nullptr;
    void* mpAnswerOwner = nullptr;
    const Window* mpOwner = nullptr;
};

OpenBox gBox;
std::vector<TextBoxShown> gShown;

std::u16string ToWide(const std::string& text) {
    if (text.empty())
        return {};
    const int length = static_cast<int>(text.size());
    // The first call has no output buffer and asks for the length in UTF-16 units; the second
    // fills a buffer of that size. A count of 0 yields an empty string.
    const int count = Win32::MultiByteToWideChar(Win32::CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::u16string wide(static_cast<size_t>(std::max(count, 0)), u'\0');
    Win32::MultiByteToWideChar(Win32::CP_UTF8, 0, text.data(), length, wide.data(), count);
    return wide;
}

std::string ToUtf8(const std::u16string& wide) {
    if (wide.empty())
        return {};
    const int length = static_cast<int>(wide.size());
    const int count = Win32::WideCharToMultiByte(Win32::CP_UTF8, 0, wide.data(), length, nullptr, 0);
    std::string text(static_cast<size_t>(std::max(count, 0)), '\0');
    Win32::WideCharToMultiByte(Win32::CP_UTF8, 0, wide.data(), length, text.data(), count);
    return text;
}

// The fields held the password: overwrite before the storage goes.
void Wipe(std::u16string& field) {
    std::fill(field.begin(), field.end(), u'\0');
    field.clear();
}

void Close(int32_t command) {
    std::array<std::string, kTextBoxMaxFields> answer;
    // Cancel passes a count of 0, so no field text is converted or handed over.
    const uint32_t count = command == kTextBoxOk ? gBox.mFieldCount : 0;
    for (uint32_t field = 0; field < count; ++field)
        answer[field] = ToUtf8(gBox.mFields[field]);
    // Copied out because the box is reset before the call. The callback therefore finds no box
    // open and can open another.
    const TextBoxAnswer callback = gBox.mpAnswer;
    void* const owner = gBox.mpAnswerOwner;
    for (std::u16string& field : gBox.mFields)
        Wipe(field);
    gBox = OpenBox{};
    if (callback)
        callback(owner, command, answer.data(), count);
    // The UTF-8 copies are overwritten once the callback returns, so a callback that needs a text
    // later must copy it.
    for (std::string& text : answer)
        std::fill(text.begin(), text.end(), '\0');
}

} // namespace

bool Open(Window* owner, const TextBoxContent& content, TextBoxAnswer answer, void* answerOwner) {
    if (gBox.mbOpen || !Window::IsLive(owner))
        return false;
    gBox.mbOpen = true;
    gBox.mKind = content.mKind;
    // Confirmation counts for a password box only; a generic box has one field whatever mbConfirm
    // says.
    gBox.mFieldCount = content.mKind == TextBoxKind::Generic ? 1u : content.mbConfirm ? 3u : 2u;
    gBox.mFields[0] = ToWide(content.mText);
    gBox.mpAnswer = answer;
    gBox.mpAnswerOwner = answerOwner;
    gBox.mpOwner = owner;

    TextBoxShown shown;
    shown.mContent.mKind = content.mKind;
    shown.mContent.mText = ToUtf8(gBox.mFields[0]);
    const bool bPassword = content.mKind == TextBoxKind::Password;
    shown.mContent.mPrompt = content.mPrompt.empty() ? std::string(bPassword ? kPasswordInvitation : kGenericInvitation)
                                                     : ToUtf8(ToWide(content.mPrompt));
    shown.mContent.mbConfirm = bPassword && content.mbConfirm;
    shown.mpOwner = owner;
    shown.mFieldCount = gBox.mFieldCount;
    gShown.push_back(shown);
    return true;
}

bool IsOpen() {
    return gBox.mbOpen;
}

std::string GetField(uint32_t field) {
    return gBox.mbOpen && field < gBox.mFieldCount ? ToUtf8(gBox.mFields[field]) : std::string();
}

bool InjectOk(const std::vector<std::string>& typed) {
    if (!gBox.mbOpen)
        return false;
    // Fields beyond the given texts keep what they held: with one text for a freshly opened
    // two-field box, the first is replaced and the second stays empty. Surplus texts are dropped.
    const size_t count = std::min<size_t>(typed.size(), gBox.mFieldCount);
    for (size_t field = 0; field < count; ++field)
        gBox.mFields[field] = ToWide(typed[field]);
    Close(kTextBoxOk);
    return true;
}

bool InjectCancel() {
    if (!gBox.mbOpen)
        return false;
    Close(kTextBoxCancel);
    return true;
}

void CloseOwnedBy(const Window* owner) {
    // Window::Destroy calls this for whichever window goes, so the owner test keeps another
    // window's box open.
    if (gBox.mbOpen && gBox.mpOwner == owner)
        Close(kTextBoxCancel);
}

const std::vector<TextBoxShown>& GetShown() {
    return gShown;
}

void Reset() {
    for (std::u16string& field : gBox.mFields)
        Wipe(field);
    gBox = OpenBox{};
    gShown.clear();
}

} // namespace ui::TextBoxes
