// The in-game mail classes: the names scripts use, this machine's fixed
// answers, the process's mail root, and what a mail root owns.

#include "../script/ScriptTestSupport.h"

#include "GameEngine/services/QBNMailWin32.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace QBNMailTest {

using namespace QBNMailNames;

// Both lookups run on each row, so a row also shows that a mailbox name is not taken for an
// address type and the reverse. The near misses differ in letter case or by one trailing space, so
// a lookup that folded case or trimmed its input would fail here.
TEST(QBNMailNames, NamesAreComparedExactly) {
    const struct {
        const char* mpText;
        int32_t mMailbox;       // -1: not a mailbox
        int32_t mAddressType;   // -1: not an address type
    } cases[] = {
        {"inbox", kInbox, -1},
        {"outbox", kOutbox, -1},
        {"public_email", -1, kPublicEmail},
        {"console_email", -1, kConsoleEmail},
        {"console_app", -1, kConsoleApp},
        {"Inbox", -1, -1},
        {"OUTBOX", -1, -1},
        {"Console_App", -1, -1},
        {"console_app ", -1, -1},
        {"", -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpText);
        // The outputs start with valid values and are compared only after a successful lookup.
        // What a failed lookup leaves in them is not checked.
        Mailbox mailbox = kOutbox;
        AddressType addressType = kPublicEmail;
        const bool bMailbox = FindMailbox(String(c.mpText), mailbox);
        const bool bAddressType = FindAddressType(String(c.mpText), addressType);
        // The -1 marker works only while the values of both enums are zero or more. A negative
        // enum value would make its row expect a failed lookup.
        EXPECT_EQ(bMailbox, c.mMailbox >= 0);
        EXPECT_EQ(bAddressType, c.mAddressType >= 0);
        if (bMailbox) {
            EXPECT_EQ(mailbox, c.mMailbox);
        }
        if (bAddressType) {
            EXPECT_EQ(addressType, c.mAddressType);
        }
    }
}

// The process's own mail root exists before any engine start and can send
// and read nothing.
TEST(QBNMailRoot, ThisMachinesMailRootAnswersThatNothingCanBeSentOrRead) {
    QBNMail* const mail = GetMailRoot();
    ASSERT_NE(mail, nullptr);
    // The cast checks the concrete class behind the base pointer, which a null check alone would
    // not show.
    EXPECT_NE(dynamic_cast<QBNMailWin32*>(mail), nullptr);
    mail->Initialize();
    DCArray<int32_t> ids;
    // One stale entry goes in first, so the size of 0 expected below shows that the call empties
    // the list and does not merely leave it alone.
    ids.PushBack(7);
    // Starts non-null for the same reason: the null expected below has to be written by
    // GetMailboxEmail.
    Ptr<QBNMailboxEmail> email(new QBNMailboxEmailWin32());
    // The elements of a braced list are evaluated in order, so the calls run from top to bottom
    // while the table is built, before the first expectation. Moving a row therefore changes the
    // order of calls on the mail root.
    const struct {
        const char* mpName;
        bool mbHolds;
    } answers[] = {
        {"BeginSession is false", !mail->BeginSession()},
        {"EndSession is false", !mail->EndSession()},
        {"SendAllEmails sends none", mail->SendAllEmails() == 0},
        {"CreateEmail gives no id", mail->CreateEmail(kConsoleApp) == UID::InvalidID},
        {"CheckMailbox is false", !mail->CheckMailbox(kInbox)},
        {"GetNumMailboxEmails is 0", mail->GetNumMailboxEmails(kOutbox, kPublicEmail, true) == 0},
        {"GetMailboxEmailIDs empties the list",
         mail->GetMailboxEmailIDs(ids, kOutbox, kConsoleEmail, false) == 0 && ids.GetSize() == 0},
        {"GetMailboxEmail gives null", (mail->GetMailboxEmail(email, kInbox, 1), email.Get() == nullptr)},
        {"DeleteMailboxEmail is false", !mail->DeleteMailboxEmail(kOutbox, 1)},
    };
    for (const auto& answer : answers)
        EXPECT_TRUE(answer.mbHolds) << answer.mpName;
    mail->Update();
    mail->Shutdown();
    // Shutdown leaves the root in place: the same pointer is still handed out afterwards.
    EXPECT_EQ(GetMailRoot(), mail);
}

TEST(QBNMailRoot, AnInstalledRootStandsInUntilNullPutsTheOwnBack) {
    QBNMail* const own = GetMailRoot();
    // This root lives on the stack, so it has to be uninstalled before the test returns, or the
    // process would keep a dangling pointer. The check after installing it is an EXPECT, which
    // lets the test go on to the line that puts the own root back.
    QBNMailWin32 other;
    SetMailRoot(&other);
    EXPECT_EQ(GetMailRoot(), &other);
    SetMailRoot(nullptr);
    EXPECT_EQ(GetMailRoot(), own);
}

TEST(QBNMailObjects, EmailsAndContactsGiveTheirFixedAnswers) {
    QBNAuthoredEmailWin32 authored(kConsoleEmail);
    QBNContactWin32 contact;
    // Subject and text are set before the table is built, so CanBeSent is asked after both setters
    // have run.
    authored.SetSubject("Subject");
    authored.SetText("Text");
    QBNMailboxEmailWin32 received;
    // The last row relies on the constructors leaving miUniqueID invalid. An id comes later, from
    // CreateWithGenerator, as FilledMail does below.
    const struct {
        const char* mpName;
        bool mbHolds;
    } answers[] = {
        {"the address type is kept", authored.GetAddressType() == kConsoleEmail},
        {"an authored e-mail is authored", authored.IsAuthored()},
        {"no recipient is added", !authored.AddRecipient(contact)},
        {"no resource is attached", !authored.AddFileAttachment(HandleBase())},
        {"no file is attached", !authored.AddFileAttachment(String("save.bundle"))},
        {"it cannot be sent", !authored.CanBeSent()},
        {"a contact has no name", contact.GetName().empty()},
        {"a received e-mail has no subject", received.GetSubject().empty()},
        {"nor text", received.GetText().empty()},
        {"nor attachments", received.GetNumAttachments() == 0},
        {"which cannot be saved", !received.SaveAttachmentAs(0, String("out.txt"))},
        {"ids are not issued yet", authored.miUniqueID == UID::InvalidID && contact.miUniqueID == UID::InvalidID},
    };
    for (const auto& answer : answers)
        EXPECT_TRUE(answer.mbHolds) << answer.mpName;
}

// A contact's handle names its own set, and lets go of it cleanly.
class QBNContactProperties : public ScriptTest::ScriptFixture {};

TEST_F(QBNContactProperties, TheHandleNamesTheContactsOwnSet) {
    auto contact = std::make_unique<QBNContactWin32>();
    // Compares addresses, not contents: a handle to an equal copy of the set would fail.
    EXPECT_EQ(contact->GetPropertiesHandle().Get(), &contact->GetProperties());
    // Destroys the contact inside the test body, while the fixture is still set up, and not at
    // some point after the last check.
    contact.reset();
}

// What a mail root holds goes with it: the authored e-mails first, then the
// contacts, each deleted once.
std::vector<std::string> gDeleted;

// Writes its number to gDeleted on destruction, so the list holds both the order and the count of
// deletions. A second deletion would show up as an extra entry.
class CountedContact final : public QBNContactWin32 {
public:
    explicit CountedContact(int32_t id) : mId(id) {}
    ~CountedContact() override { gDeleted.push_back("contact " + std::to_string(mId)); }
    int32_t mId;
};

// The same record for e-mails. The address type has no part in the test.
class CountedEmail final : public QBNAuthoredEmailWin32 {
public:
    explicit CountedEmail(int32_t id) : QBNAuthoredEmailWin32(kPublicEmail), mId(id) {}
    ~CountedEmail() override { gDeleted.push_back("e-mail " + std::to_string(mId)); }
    int32_t mId;
};

// Puts counted objects straight into the inherited maps. It declares no destructor and deletes
// nothing itself, so the entries in gDeleted come from the clean-up of its base classes.
class FilledMail final : public QBNMailWin32 {
public:
    void AddContact() {
        // The number is taken from the map's size before the insertion, so contacts count 1, 2 on
        // their own, apart from the ids they are issued.
        CountedContact* const contact = new CountedContact(int32_t(mContacts.size()) + 1);
        // The id has to be issued before the insertion because it is the map key. Without it two
        // contacts would share the invalid id, and the second would overwrite the pointer to the
        // first.
        contact->CreateWithGenerator(*this);
        mContacts[contact->miUniqueID] = contact;
    }
    void AddEmail() {
        CountedEmail* const email = new CountedEmail(int32_t(mAuthoredEmails.size()) + 1);
        email->CreateWithGenerator(*this);
        mAuthoredEmails[email->miUniqueID] = email;
    }
};

// Contacts and e-mails are added in turn, so deletion in the order of creation or of ids would
// give a mixed list and fail.
TEST(QBNMailObjects, DestroyingAMailRootDeletesItsEmailsThenItsContacts) {
    gDeleted.clear();
    {
        FilledMail mail;
        mail.AddContact();
        mail.AddEmail();
        mail.AddContact();
        mail.AddEmail();
        // Both kinds draw on one counter: contact 1, e-mail 2, contact 3, e-mail 4, which leaves 5
        // as the next id.
        EXPECT_EQ(mail.NextID(false), 5);   // one id per object, from 1
    }
    // Compared after the inner scope has closed, since the deletions happen when mail is destroyed
    // there.
    EXPECT_EQ(gDeleted, (std::vector<std::string>{"e-mail 1", "e-mail 2", "contact 1", "contact 2"}));
}

} // namespace QBNMailTest
