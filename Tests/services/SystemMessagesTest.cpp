// System messages: a message's parameters and owned text, and a collection
// that shows at most one message at a time.

#include "GameEngine/services/SystemMessages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace SystemMessagesTest {

// Exercises SystemMessageBase and SystemMessageCollectionBase through two small subclasses. The
// message subclass appends its id to this list when it is hidden; the collection subclass makes
// such messages, counts them and can be told to make none. The list outlives each test and Hide
// only adds to it, so a test that reads it has to clear it first and then sees the whole history
// of hides, not just the latest.
std::vector<int32_t> sHidden;

class NoticeMessage final : public SystemMessageBase {
public:
    void Hide() override { sHidden.push_back(GetId()); }
};

class NoticeCollection final : public SystemMessageCollectionBase {
public:
    int32_t mCreated = 0;
    bool mbRefuse = false;

protected:
    // The id is not passed in, so the base class has to give it to the message afterwards. A
    // refusal returns before the count moves.
    SystemMessageBase* CreateMessage() override {
        if (mbRefuse)
            return nullptr;
        ++mCreated;
        return new NoticeMessage();
    }
};

TEST(SystemMessage, KeepsACopyOfItsTextAndPointersToItsParameters) {
    NoticeMessage message;
    EXPECT_EQ(message.GetText(), nullptr);
    EXPECT_EQ(message.GetId(), SystemMessageBase::kNoId);
    EXPECT_EQ(message.GetValue(), 1);
    EXPECT_EQ(message.GetSeconds(), 5.0f);
    EXPECT_TRUE(message.GetFlag());

    std::string text = "Controller disconnected";
    message.SetText(text.c_str());
    // A message that had kept the caller's pointer would now read "Xontroller disconnected".
    text[0] = 'X';
    EXPECT_STREQ(message.GetText(), "Controller disconnected") << "a copy";
    EXPECT_STREQ(message.GetParameter(SystemMessageBase::kTextKey), "Controller disconnected");

    const char* const button = "OK";
    message.SetParameter(7, button);
    EXPECT_EQ(message.GetParameter(7), button) << "not copied";
    EXPECT_EQ(message.GetParameter(8), nullptr);

    // The text is the parameter under kTextKey, so setting it either way replaces what GetText
    // returns, and ClearText leaves parameter 7 alone.
    message.SetParameter(SystemMessageBase::kTextKey, "Reconnect it");
    EXPECT_STREQ(message.GetText(), "Reconnect it");
    message.ClearText();
    EXPECT_EQ(message.GetText(), nullptr);
    EXPECT_EQ(message.GetParameter(7), button);
}

TEST(SystemMessageCollection, MakesEachIdOnceAndKeepsIt) {
    NoticeCollection collection;
    EXPECT_FALSE(collection.HasMessage(3));
    EXPECT_EQ(collection.GetMessage(3), nullptr);
    SystemMessageBase* const made = collection.GetOrCreateMessage(3);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetId(), 3);
    EXPECT_EQ(collection.GetOrCreateMessage(3), made);
    EXPECT_EQ(collection.mCreated, 1);
    EXPECT_TRUE(collection.HasMessage(3));

    collection.mbRefuse = true;
    // A refused message must not leave an empty entry behind for id 4.
    EXPECT_EQ(collection.GetOrCreateMessage(4), nullptr);
    EXPECT_FALSE(collection.HasMessage(4));

    made->SetText("one");
    collection.ClearTexts();
    // ClearTexts empties the texts but keeps the messages, so the pointer is still good here.
    EXPECT_EQ(made->GetText(), nullptr);
}

// Shows and dismissals in order, and what is shown and hidden after each.
struct ShowStep {
    enum Kind { eShow, eDismiss, eClear } kind;
    int32_t id;
    int32_t front;
    // Every hide since the list was cleared, so the same value in two steps running means the
    // later one hid nothing.
    std::vector<int32_t> hidden;
};

TEST(SystemMessageCollection, ShowsAtMostOneMessageHidingTheOthersOldestFirst) {
    NoticeCollection collection;
    // Id 9 is left out on purpose: showing it hides 2 and turns {1} into {1, 2}, while dismissing
    // it adds nothing, having no message to hide.
    for (const int32_t id : {1, 2, 3})
        collection.GetOrCreateMessage(id);
    sHidden.clear();
    EXPECT_EQ(collection.GetFrontMessage(), SystemMessageBase::kNoId);
    const ShowStep steps[] = {
        {ShowStep::eShow, 1, 1, {}},
        {ShowStep::eShow, 1, 1, {}},    // already shown: nothing hides
        {ShowStep::eShow, 2, 2, {1}},   // the shown one hides
        {ShowStep::eShow, 9, 9, {1, 2}}, // an id without a message shows too
        {ShowStep::eDismiss, 9, SystemMessageBase::kNoId, {1, 2}},
        {ShowStep::eShow, 3, 3, {1, 2}},
        {ShowStep::eClear, 0, SystemMessageBase::kNoId, {1, 2}}, // forgotten, not hidden
        {ShowStep::eShow, 1, 1, {1, 2}},
    };
    for (const ShowStep& step : steps) {
        SCOPED_TRACE(testing::Message() << step.kind << " " << step.id);
        if (step.kind == ShowStep::eShow)
            collection.ShowMessage(step.id);
        else if (step.kind == ShowStep::eDismiss)
            collection.DismissMessage(step.id);
        else
            collection.ClearShown();
        EXPECT_EQ(collection.GetFrontMessage(), step.front);
        EXPECT_EQ(sHidden, step.hidden);
        if (step.front != SystemMessageBase::kNoId) {
            EXPECT_TRUE(collection.IsShown(step.front));
        }
    }
    // Message 3 was shown before the clear, and showing 1 afterwards must not bring it back.
    EXPECT_FALSE(collection.IsShown(3));
}

} // namespace SystemMessagesTest
