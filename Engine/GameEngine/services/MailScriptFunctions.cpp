// The in-game mail functions (globals). No mail service exists on this
// machine, so none of them asks the mail root: each gives the answer of a
// service that can send and read nothing, whatever ids it is handed. Scripts
// learn from the answers that no e-mail goes out or comes in. Mailbox and
// address-type names are compared exactly.

#include "GameEngine/core/String.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/services/QBNMail.h"

// MailInit(...) -> its arguments, unchanged.
SCRIPT_FUNCTION(MailInit) { return call.ReturnArguments(); }

SCRIPT_FUNCTION(MailBeginSession) { return call.ReturnBool(false); }

SCRIPT_FUNCTION(MailEndSession) { return call.ReturnBool(false); }

// MailGetAllContactIDs() -> {}
SCRIPT_FUNCTION(MailGetAllContactIDs) { return call.ReturnArray(0, [](int32_t) {}); }

// MailGetContactName(contact id) -> ""
SCRIPT_FUNCTION(MailGetContactName) { return call.ReturnText(""); }

SCRIPT_FUNCTION(MailGetContactProps) { return call.ReturnNil(); }

SCRIPT_FUNCTION(MailGetContactAddressType) { return call.ReturnNil(); }

// MailCreateEmail(address type name) -> 0 for a known address type, else
// nil. Nothing is made: the id cannot be used for anything.
SCRIPT_FUNCTION(MailCreateEmail) {
    QBNMailNames::AddressType addressType = QBNMailNames::kPublicEmail;
    if (!QBNMailNames::FindAddressType(call.ToText(1), addressType))
        return call.ReturnNil();
    return call.ReturnInteger(0);
}

// MailSetEmailSubject(e-mail id, subject) -> false
SCRIPT_FUNCTION(MailSetEmailSubject) { return call.ReturnBool(false); }

SCRIPT_FUNCTION(MailSetEmailText) { return call.ReturnBool(false); }

SCRIPT_FUNCTION(MailAddEmailRecipient) { return call.ReturnBool(false); }

// MailAddEmailFileAttachment(e-mail id, file name or resource) -> false
SCRIPT_FUNCTION(MailAddEmailFileAttachment) { return call.ReturnBool(false); }

SCRIPT_FUNCTION(MailCanBeSent) { return call.ReturnBool(false); }

// MailSendAllEmails() -> 0 sent
SCRIPT_FUNCTION(MailSendAllEmails) { return call.ReturnInteger(0); }

SCRIPT_FUNCTION(MailCheckMailboxEmail) { return call.Return(); }

// MailGetNumMailboxEmails(mailbox, [address type], [flag]) -> 0
SCRIPT_FUNCTION(MailGetNumMailboxEmails) { return call.ReturnInteger(0); }

// MailGetMailboxEmailIDs(mailbox, [address type], [flag]) -> {} for
// "inbox" and "outbox", nil for any other name.
SCRIPT_FUNCTION(MailGetMailboxEmailIDs) {
    QBNMailNames::Mailbox mailbox = QBNMailNames::kInbox;
    if (!QBNMailNames::FindMailbox(call.ToText(1), mailbox))
        return call.ReturnNil();
    return call.ReturnArray(0, [](int32_t) {});
}

// MailGetMailboxEmailSubject(mailbox, e-mail id) -> ""
SCRIPT_FUNCTION(MailGetMailboxEmailSubject) { return call.ReturnText(""); }

SCRIPT_FUNCTION(MailGetMailboxEmailText) { return call.ReturnText(""); }

SCRIPT_FUNCTION(MailGetMailboxEmailNumAttachments) { return call.ReturnInteger(0); }

// MailSaveMailboxEmailAttachmentAs(mailbox, e-mail id, index, file name) -> false
SCRIPT_FUNCTION(MailSaveMailboxEmailAttachmentAs) { return call.ReturnBool(false); }

SCRIPT_FUNCTION(MailDeleteMailboxEmail) { return call.ReturnBool(false); }

SCRIPT_COLLECTION(Mail,
    SCRIPT_ENTRY(MailInit),
    SCRIPT_ENTRY(MailBeginSession),
    SCRIPT_ENTRY(MailEndSession),
    SCRIPT_ENTRY(MailGetAllContactIDs),
    SCRIPT_ENTRY(MailGetContactName),
    SCRIPT_ENTRY(MailGetContactProps),
    SCRIPT_ENTRY(MailGetContactAddressType),
    SCRIPT_ENTRY(MailCreateEmail),
    SCRIPT_ENTRY(MailSetEmailSubject),
    SCRIPT_ENTRY(MailSetEmailText),
    SCRIPT_ENTRY(MailAddEmailRecipient),
    SCRIPT_ENTRY(MailAddEmailFileAttachment),
    SCRIPT_ENTRY(MailCanBeSent),
    SCRIPT_ENTRY(MailSendAllEmails),
    SCRIPT_ENTRY(MailCheckMailboxEmail),
    SCRIPT_ENTRY(MailGetNumMailboxEmails),
    SCRIPT_ENTRY(MailGetMailboxEmailIDs),
    SCRIPT_ENTRY(MailGetMailboxEmailSubject),
    SCRIPT_ENTRY(MailGetMailboxEmailText),
    SCRIPT_ENTRY(MailGetMailboxEmailNumAttachments),
    SCRIPT_ENTRY(MailSaveMailboxEmailAttachmentAs),
    SCRIPT_ENTRY(MailDeleteMailboxEmail))
