#pragma once

// In-game mail as some platforms offer it: contacts, e-mails the game writes
// and sends (authored), and mailboxes whose e-mails the game reads. Each
// platform derives its classes from these; this machine's are in
// QBNMailWin32.h and can send and read nothing.
//
// The mail root owns its contacts and authored e-mails (destroyed with it);
// a mailbox e-mail belongs to the references handed out for it. One mail
// root exists for the whole process, built with the program's static
// objects and destroyed at exit; engine shutdown tells it to shut down.
// Main thread only.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/UID.h"
#include "GameEngine/properties/PropertySet.h"

#include <cstdint>

class QBNMailboxEmail;

namespace QBNMailNames {

enum Mailbox : int32_t {
    kInbox = 0,
    kOutbox = 1,
};

enum AddressType : int32_t {
    kPublicEmail = 0,
    kConsoleEmail = 1,
    kConsoleApp = 2,
};

// "inbox", "outbox"; compared exactly. False for any other text.
bool FindMailbox(const String& name, Mailbox& out);
// "public_email", "console_email", "console_app"; compared exactly.
bool FindAddressType(const String& name, AddressType& out);

} // namespace QBNMailNames

// A person the game can write to. Its properties live in its own set,
// reached through the set's handle.
class QBNContact : public UID::Owner {
public:
    QBNContact();
    ~QBNContact() override;
    QBNContact(const QBNContact&) = delete;
    QBNContact& operator=(const QBNContact&) = delete;

    virtual String GetName() = 0;

    PropertySet& GetProperties() { return mProperties; }
    const Handle<PropertySet>& GetPropertiesHandle() const { return mhProperties; }

private:
    PropertySet mProperties;
    Handle<PropertySet> mhProperties;
};

// An e-mail the game writes, of one address type.
class QBNAuthoredEmail : public UID::Owner {
public:
    explicit QBNAuthoredEmail(QBNMailNames::AddressType addressType) : mAddressType(addressType) {}
    QBNAuthoredEmail(const QBNAuthoredEmail&) = delete;
    QBNAuthoredEmail& operator=(const QBNAuthoredEmail&) = delete;

    virtual void SetSubject(const String& subject) = 0;
    virtual void SetText(const String& text) = 0;
    virtual bool AddRecipient(QBNContact& contact) = 0;
    // The handle is the e-mail's to keep or release.
    virtual bool AddFileAttachment(HandleBase attachment) = 0;
    virtual bool AddFileAttachment(const String& fileName) = 0;
    virtual bool IsAuthored() { return true; }
    virtual bool CanBeSent() = 0;

    QBNMailNames::AddressType GetAddressType() const { return mAddressType; }

private:
    const QBNMailNames::AddressType mAddressType;
};

// An e-mail read from a mailbox; destroyed with its last reference.
class QBNMailboxEmail : public UID::Owner {
public:
    QBNMailboxEmail() = default;
    QBNMailboxEmail(const QBNMailboxEmail&) = delete;
    QBNMailboxEmail& operator=(const QBNMailboxEmail&) = delete;

    virtual String GetSubject() = 0;
    virtual String GetText() = 0;
    virtual int32_t GetNumAttachments() = 0;
    virtual bool SaveAttachmentAs(int32_t attachmentIndex, const String& fileName) = 0;

    RefCount mRefCount;
};

inline void PtrModifyRefCount(QBNMailboxEmail* email, int32_t delta) {
    AdjustRefCountDestroyAtZero(email, email->mRefCount, delta);
}

// Contacts and authored e-mails are owned by the mail root's maps.
inline void PtrModifyRefCount(QBNContact* contact, int32_t delta) { IgnoreRefCountChange(contact, delta); }
inline void PtrModifyRefCount(QBNAuthoredEmail* email, int32_t delta) { IgnoreRefCountChange(email, delta); }

// The mail service: issues the ids of its contacts and e-mails.
class QBNMail : public UID::Generator {
public:
    using Mailbox = QBNMailNames::Mailbox;
    using AddressType = QBNMailNames::AddressType;

    QBNMail() = default;
    // Deletes the authored e-mails, then the contacts.
    ~QBNMail() override;
    QBNMail(const QBNMail&) = delete;
    QBNMail& operator=(const QBNMail&) = delete;

    virtual void Initialize() {}
    virtual void Shutdown() {}
    virtual bool BeginSession() { return false; }
    virtual bool EndSession() { return false; }
    // The count of e-mails sent.
    virtual int32_t SendAllEmails() = 0;
    // The new e-mail's id, or UID::InvalidID.
    virtual int32_t CreateEmail(AddressType addressType) = 0;
    virtual bool CheckMailbox(Mailbox mailbox) = 0;
    virtual int32_t GetNumMailboxEmails(Mailbox mailbox, AddressType addressType, bool bFlag);
    // Fills `out` with the ids and answers their count; the base finds none.
    virtual int32_t GetMailboxEmailIDs(DCArray<int32_t>& out, Mailbox mailbox, AddressType addressType, bool bFlag);
    // `out` is null when there is no such e-mail.
    virtual void GetMailboxEmail(Ptr<QBNMailboxEmail>& out, Mailbox mailbox, int32_t emailId) = 0;
    virtual bool DeleteMailboxEmail(Mailbox mailbox, int32_t emailId) = 0;
    virtual void Update() = 0;

protected:
    Map<int32_t, Ptr<QBNContact>> mContacts;
    Map<int32_t, Ptr<QBNAuthoredEmail>> mAuthoredEmails;
};

// The process's mail root (this platform's); null only after exit began.
QBNMail* GetMailRoot();
// Puts another mail root in its place (tests); null gives the process's
// own back. The caller keeps ownership of what it installs.
void SetMailRoot(QBNMail* mail);
