#include "GameEngine/services/QBNMail.h"

#include <string_view>

namespace {

struct NamedValue {
    std::string_view mName;
    int32_t mValue;
};

const NamedValue kMailboxNames[] = {
    {"inbox", QBNMailNames::kInbox},
    {"outbox", QBNMailNames::kOutbox},
};

const NamedValue kAddressTypeNames[] = {
    {"public_email", QBNMailNames::kPublicEmail},
    {"console_email", QBNMailNames::kConsoleEmail},
    {"console_app", QBNMailNames::kConsoleApp},
};

// `out` is left alone when no entry has the name.
template <class Value, size_t N>
bool FindNamedValue(const NamedValue (&table)[N], const String& name, Value& out) {
    const std::string_view text(name.data(), name.size());
    for (const NamedValue& entry : table) {
        if (entry.mName == text) {
            out = Value(entry.mValue);
            return true;
        }
    }
    return false;
}

} // namespace

bool QBNMailNames::FindMailbox(const String& name, Mailbox& out) { return FindNamedValue(kMailboxNames, name, out); }

bool QBNMailNames::FindAddressType(const String& name, AddressType& out) {
    return FindNamedValue(kAddressTypeNames, name, out);
}

QBNContact::QBNContact() : mhProperties(mProperties.GetHandle()) {}

// The handle goes before the set it names.
QBNContact::~QBNContact() = default;

// The maps hold uncounted references: the objects are deleted here, the
// authored e-mails first, since they may name contacts as recipients.
QBNMail::~QBNMail() {
    while (!mAuthoredEmails.empty()) {
        QBNAuthoredEmail* const email = mAuthoredEmails.begin()->second;
        mAuthoredEmails.erase(mAuthoredEmails.begin());
        delete email;
    }
    while (!mContacts.empty()) {
        QBNContact* const contact = mContacts.begin()->second;
        mContacts.erase(mContacts.begin());
        delete contact;
    }
}

int32_t QBNMail::GetNumMailboxEmails(Mailbox, AddressType, bool) { return 0; }

int32_t QBNMail::GetMailboxEmailIDs(DCArray<int32_t>& out, Mailbox, AddressType, bool) {
    out.Truncate(0);
    return 0;
}
