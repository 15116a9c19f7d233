/*
 * Keeps notices keyed by id and tracks which one is on screen. A message maps integer keys to text
 * pointers, and only the text under kTextKey is a heap copy that the message frees; the other
 * pointers are borrowed. The collection creates messages on demand and deletes them in its
 * destructor. The shown list holds ids, not pointers, so showing and dismissing never change who
 * owns a message.
 */
#include "GameEngine/services/SystemMessages.h"

#include "GameEngine/core/EngineHeap.h"

#include <algorithm>
#include <cstring>

// ---- One message --------------------------------------------------------------------------

SystemMessageBase::SystemMessageBase(int32_t id, int32_t value, float seconds, bool bFlag)
    : mValue(value), mSeconds(seconds), mId(id), mbFlag(bFlag) {}

SystemMessageBase::~SystemMessageBase() {
    ClearText();
}

void SystemMessageBase::SetText(const char* text) {
    ClearText();
    if (!text)
        return;
    // One byte more for the terminator: "abc" takes 4 bytes. The old copy is already freed here,
    // so text must not point into it, and a failed allocation leaves the message without a text.
    const size_t size = std::strlen(text) + 1;
    char* const copy = static_cast<char*>(EngineHeap::Alloc(uint32_t(size)));
    if (!copy)
        return;
    std::memcpy(copy, text, size);
    mParameters[kTextKey] = copy;
}

const char* SystemMessageBase::GetText() const {
    return GetParameter(kTextKey);
}

void SystemMessageBase::SetParameter(int32_t key, const char* text) {
    // The text key holds the message's own copy.
    if (key == kTextKey) {
        SetText(text);
        return;
    }
    mParameters[key] = text;
}

const char* SystemMessageBase::GetParameter(int32_t key) const {
    const auto found = mParameters.find(key);
    return found == mParameters.end() ? nullptr : found->second;
}

void SystemMessageBase::ClearText() {
    const auto found = mParameters.find(kTextKey);
    if (found == mParameters.end())
        return;
    // Only this entry is freed; texts under other keys belong to their callers and stay in place.
    EngineHeap::Free(const_cast<char*>(found->second));
    mParameters.erase(found);
}

// ---- The collection -----------------------------------------------------------------------

SystemMessageCollectionBase::~SystemMessageCollectionBase() {
    for (auto& [id, message] : mMessages)
        delete message;
    mMessages.clear();
}

SystemMessageBase* SystemMessageCollectionBase::GetOrCreateMessage(int32_t id) {
    if (SystemMessageBase* const message = GetMessage(id))
        return message;
    SystemMessageBase* const message = CreateMessage();
    if (!message)
        return nullptr;
    // Overrides whatever id CreateMessage gave, so the map key and the message's own id agree.
    message->SetId(id);
    mMessages[id] = message;
    return message;
}

bool SystemMessageCollectionBase::HasMessage(int32_t id) const {
    return mMessages.count(id) != 0;
}

SystemMessageBase* SystemMessageCollectionBase::GetMessage(int32_t id) const {
    const auto found = mMessages.find(id);
    return found == mMessages.end() ? nullptr : found->second;
}

void SystemMessageCollectionBase::ShowMessage(int32_t id) {
    if (IsShown(id))
        return;
    // With 3 shown, a request for 7 hides and dismisses 3, then leaves 7 alone in the list. An id
    // without a message is dismissed too, so the loop still ends.
    while (!mShown.empty()) {
        const int32_t oldest = mShown.front();
        if (SystemMessageBase* const message = GetMessage(oldest))
            message->Hide();
        // Hide may have dismissed it already.
        DismissMessage(oldest);
    }
    mShown.push_back(id);
}

void SystemMessageCollectionBase::DismissMessage(int32_t id) {
    std::erase(mShown, id);
}

int32_t SystemMessageCollectionBase::GetFrontMessage() const {
    return mShown.empty() ? SystemMessageBase::kNoId : mShown.front();
}

bool SystemMessageCollectionBase::IsShown(int32_t id) const {
    return std::find(mShown.begin(), mShown.end(), id) != mShown.end();
}

void SystemMessageCollectionBase::ClearShown() {
    mShown.clear();
}

void SystemMessageCollectionBase::ClearTexts() {
    for (auto& [id, message] : mMessages)
        message->ClearText();
}
