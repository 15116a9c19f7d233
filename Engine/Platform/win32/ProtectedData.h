#pragma once

// The stand-in of the system's data protection, which keeps a user's
// secrets at rest unreadable to anyone holding only the file they sit in.
// A secret is sealed with AES-256-GCM under the user's own key: 32 random
// bytes made on first use and kept in the user's key store
// (KeyStore::User(), section kKeySection, key kKeyName), never in the files
// that hold sealed texts. A sealed text is kPrefix followed by the
// hexadecimal of the nonce, the cipher text and the tag; the context (the
// secret's name, say) is bound to it, so a sealed text moved to another
// name does not open.
//
// Without a key store, or when a new key cannot be kept, nothing is sealed:
// the caller then keeps no secret at all. Safe from several threads.

#include <string>
#include <string_view>

namespace Win32 {

class ProtectedData {
public:
    static constexpr const char kPrefix[] = "sealed1:";
    static constexpr const char kKeySection[] = "Data Protection";
    static constexpr const char kKeyName[] = "Key";

    // False, with `sealed` empty, when no key can be had or kept.
    static bool Protect(std::string_view plain, std::string_view context, std::string& sealed);
    // False, with `plain` empty, for a text that is not sealed, was sealed
    // under another key or context, or was altered.
    static bool Unprotect(std::string_view sealed, std::string_view context, std::string& plain);
    // Whether the text has the form of a sealed text (it may still not open).
    static bool IsProtected(std::string_view text);
};

} // namespace Win32
