#pragma once

// System messages: notices the platform itself puts in front of the player.
// A message keeps its parameters (texts under integer keys; the message text
// under kTextKey, owned by the message) and its id; a collection creates the
// platform's messages by id, owns them, and keeps the ids of the messages
// being shown, at most one at a time: showing one hides the others, oldest
// first. Concrete kinds belong to platforms that show such notices; this
// platform has none. While a message is shown the game window is meant to be
// in its system-message mode, which blocks game input. Main thread only.

#include "GameEngine/containers/StdAllocator.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class SystemMessageBase {
public:
    static constexpr int32_t kTextKey = 999999;
    static constexpr int32_t kNoId = -1;

    SystemMessageBase() = default;
    SystemMessageBase(int32_t id, int32_t value, float seconds, bool bFlag);
    // Frees the copied text.
    virtual ~SystemMessageBase();
    SystemMessageBase(const SystemMessageBase&) = delete;
    SystemMessageBase& operator=(const SystemMessageBase&) = delete;

    // Another message takes the screen.
    virtual void Hide() = 0;

    // Stores a copy under kTextKey (a null text removes it).
    void SetText(const char* text);
    // The text under kTextKey; null when there is none.
    const char* GetText() const;
    // Stores the pointer under the key without copying; the caller keeps
    // the text alive.
    void SetParameter(int32_t key, const char* text);
    const char* GetParameter(int32_t key) const;
    // Frees the copied text and removes it from the parameters.
    void ClearText();

    int32_t GetId() const { return mId; }
    void SetId(int32_t id) { mId = id; }
    int32_t GetValue() const { return mValue; }
    float GetSeconds() const { return mSeconds; }
    bool GetFlag() const { return mbFlag; }

private:
    using Parameters = std::map<int32_t, const char*, std::less<int32_t>, StdAllocator<std::pair<const int32_t, const char*>>>;

    Parameters mParameters;
    // Meant by the platform kinds that use them.
    int32_t mValue = 1;
    float mSeconds = 5.0f;
    int32_t mId = kNoId;
    bool mbFlag = true;
};

class SystemMessageCollectionBase {
public:
    SystemMessageCollectionBase() = default;
    // Deletes every message.
    virtual ~SystemMessageCollectionBase();
    SystemMessageCollectionBase(const SystemMessageCollectionBase&) = delete;
    SystemMessageCollectionBase& operator=(const SystemMessageCollectionBase&) = delete;

    // The message of that id, made by CreateMessage and stored when there is
    // none (null when the platform made none).
    SystemMessageBase* GetOrCreateMessage(int32_t id);
    bool HasMessage(int32_t id) const;
    SystemMessageBase* GetMessage(int32_t id) const;

    // Nothing for a shown id; otherwise every shown message is hidden,
    // oldest first, and the id becomes the only shown one.
    void ShowMessage(int32_t id);
    void DismissMessage(int32_t id);
    // The oldest shown id; kNoId when none is shown.
    int32_t GetFrontMessage() const;
    bool IsShown(int32_t id) const;
    // Forgets the shown ids without hiding anything.
    virtual void ClearShown();
    // Frees the copied text of every message.
    void ClearTexts();

protected:
    // A new message of the platform's kind.
    virtual SystemMessageBase* CreateMessage() = 0;

private:
    using Messages =
        std::map<int32_t, SystemMessageBase*, std::less<int32_t>, StdAllocator<std::pair<const int32_t, SystemMessageBase*>>>;

    Messages mMessages;
    std::vector<int32_t, StdAllocator<int32_t>> mShown;
};
