-- The mail functions of a platform without a mail service. Each row: the
-- function, its arguments and the values it gives back ({n = 1} is one nil;
-- EMPTY an empty table; check_answers is in check_answers.lua). Names are
-- compared exactly. Arguments beyond the function's own never come back:
-- the stack is cleared first, except for MailInit, which gives its
-- arguments back.
local F = false
local cases = {
    {"MailInit", {}, {}},
    {"MailInit", {1, "two"}, {1, "two"}},
    {"MailInit", {n = 3, nil, true, nil}, {n = 3, nil, true, nil}},
    {"MailBeginSession", {"extra"}, {F}},
    {"MailEndSession", {}, {F}},
    {"MailGetAllContactIDs", {}, {EMPTY}},
    {"MailGetContactName", {1}, {""}},
    {"MailGetContactProps", {1}, {n = 1}},
    {"MailGetContactAddressType", {1}, {n = 1}},
    {"MailCreateEmail", {"public_email"}, {0}},
    {"MailCreateEmail", {"console_email"}, {0}},
    {"MailCreateEmail", {"console_app", "extra"}, {0}},
    {"MailCreateEmail", {"Console_App"}, {n = 1}},
    {"MailCreateEmail", {"console_app "}, {n = 1}},
    {"MailCreateEmail", {"inbox"}, {n = 1}},
    {"MailCreateEmail", {}, {n = 1}},
    {"MailSetEmailSubject", {0, "Hello"}, {F}},
    {"MailSetEmailText", {0, "Body"}, {F}},
    {"MailAddEmailRecipient", {0, 1}, {F}},
    {"MailAddEmailFileAttachment", {0, "save.bundle"}, {F}},
    {"MailCanBeSent", {0}, {F}},
    {"MailSendAllEmails", {}, {0}},
    {"MailCheckMailboxEmail", {"inbox"}, {}},
    {"MailGetNumMailboxEmails", {"inbox"}, {0}},
    {"MailGetNumMailboxEmails", {"junk", "console_app", true}, {0}},
    {"MailGetMailboxEmailIDs", {"inbox"}, {EMPTY}},
    {"MailGetMailboxEmailIDs", {"outbox", "public_email", true}, {EMPTY}},
    {"MailGetMailboxEmailIDs", {"Outbox"}, {n = 1}},
    {"MailGetMailboxEmailIDs", {"drafts"}, {n = 1}},
    {"MailGetMailboxEmailIDs", {}, {n = 1}},
    {"MailGetMailboxEmailSubject", {"inbox", 1}, {""}},
    {"MailGetMailboxEmailText", {"inbox", 1}, {""}},
    {"MailGetMailboxEmailNumAttachments", {"inbox", 1}, {0}},
    {"MailSaveMailboxEmailAttachmentAs", {"inbox", 1, 0, "file.txt"}, {F}},
    {"MailDeleteMailboxEmail", {"outbox", 1}, {F}},
}
check_answers(cases)

-- An e-mail "made" is never sent: there is nothing to send it with.
expect_eq(MailCreateEmail("console_app"), 0)
expect_eq(MailSendAllEmails(), 0, "nothing sent after an e-mail was made")
-- Each call gives a new empty table.
expect_eq(MailGetAllContactIDs() ~= MailGetAllContactIDs(), true, "contact id tables are fresh")
