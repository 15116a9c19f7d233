#pragma once

// In-game mail on this machine: no service exists, so nothing can be sent
// or read. Every operation gives its fixed answer and keeps no state.

#include "GameEngine/services/QBNMail.h"

class QBNContactWin32 : public QBNContact {
public:
    String GetName() override { return String(); }
};

class QBNAuthoredEmailWin32 : public QBNAuthoredEmail {
public:
    explicit QBNAuthoredEmailWin32(QBNMailNames::AddressType addressType) : QBNAuthoredEmail(addressType) {}

    void SetSubject(const String&) override {}
    void SetText(const String&) override {}
    bool AddRecipient(QBNContact&) override { return false; }
    // The handle is released on return.
    bool AddFileAttachment(HandleBase) override { return false; }
    bool AddFileAttachment(const String&) override { return false; }
    bool CanBeSent() override { return false; }
};

class QBNMailboxEmailWin32 : public QBNMailboxEmail {
public:
    String GetSubject() override { return String(); }
    String GetText() override { return String(); }
    int32_t GetNumAttachments() override { return 0; }
    bool SaveAttachmentAs(int32_t, const String&) override { return false; }
};

class QBNMailWin32 : public QBNMail {
public:
    int32_t SendAllEmails() override { return 0; }
    int32_t CreateEmail(AddressType) override { return UID::InvalidID; }
    bool CheckMailbox(Mailbox) override { return false; }
    void GetMailboxEmail(Ptr<QBNMailboxEmail>& out, Mailbox, int32_t) override { out = nullptr; }
    bool DeleteMailboxEmail(Mailbox, int32_t) override { return false; }
    void Update() override {}
};
