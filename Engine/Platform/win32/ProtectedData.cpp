/*
 * Seals texts with AES-256-GCM under one key per user and opens them again. Protect and Unprotect
 * both take the key from UserKey and run the same cipher routine, which a flag turns from sealing
 * to opening. They share one layout, nonce then cipher text then tag, written as lowercase
 * hexadecimal behind the prefix. Only Protect may cause a key to be made. The key is read from the
 * key store on every call and not cached here.
 */
#include "Platform/win32/ProtectedData.h"

#include "Platform/win32/KeyStore.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Win32 {
namespace {

constexpr size_t kKeyBytes = 32;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;

using Key = std::array<uint8_t, kKeyBytes>;
using Bytes = std::vector<uint8_t>;

std::string ToHex(const Bytes& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

// Takes lowercase digits only, as ToHex writes them; an uppercase digit gives -1 and so refuses
// the whole text.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Two digits make one byte: "a7" gives 10 << 4 | 7 = 167. After a false return, out may still hold
// the bytes decoded before the bad digit.
bool FromHex(std::string_view text, Bytes& out) {
    out.clear();
    if (text.size() % 2 != 0)
        return false;
    for (size_t at = 0; at < text.size(); at += 2) {
        const int high = HexDigit(text[at]);
        const int low = HexDigit(text[at + 1]);
        if (high < 0 || low < 0)
            return false;
        out.push_back(uint8_t(high << 4 | low));
    }
    return true;
}

std::optional<Key> KeyFromText(const std::optional<std::string>& text) {
    Bytes bytes;
    // Exactly 64 digits make a key; a shorter or longer text is refused, not padded or cut.
    if (!text || !FromHex(*text, bytes) || bytes.size() != kKeyBytes)
        return std::nullopt;
    Key key;
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

// The user's key; made and kept when there is none. A stored value that is
// no key is left alone (what it sealed could not open again) and gives none.
std::optional<Key> UserKey(bool bMake) {
    // Held over the look-up, the making and the read-back, so two threads on first use cannot each
    // store a key and leave one of them sealing under a key that was overwritten.
    static std::mutex lock;
    const std::lock_guard guard(lock);
    KeyStore store = KeyStore::User();
    const std::optional<std::string> stored = store.Get(ProtectedData::kKeySection, ProtectedData::kKeyName);
    if (stored || !bMake)
        return KeyFromText(stored);
    Bytes fresh(kKeyBytes);
    if (RAND_bytes(fresh.data(), int(fresh.size())) != 1 ||
        !store.Set(ProtectedData::kKeySection, ProtectedData::kKeyName, ToHex(fresh)))
        return std::nullopt;
    // Read back: the key is used only once it is kept.
    return KeyFromText(store.Get(ProtectedData::kKeySection, ProtectedData::kKeyName));
}

struct ContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

// AES-256-GCM over `input`, with `context` as the additional data. Sealing
// writes the tag into `tag`; opening checks it.
bool RunCipher(bool bSeal, const Key& key, const uint8_t* nonce, std::string_view context, const uint8_t* input,
               size_t length, uint8_t* output, uint8_t* tag) {
    // The order of the calls matters: cipher first, then nonce length, then key and nonce, then
    // the additional data, then the text. The -1 in the second init keeps the direction set by the
    // first.
    const Cipher cipher(EVP_CIPHER_CTX_new());
    int written = 0;
    const auto* aad = reinterpret_cast<const unsigned char*>(context.data());
    if (!cipher ||
        EVP_CipherInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, bSeal ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonceBytes), nullptr) != 1 ||
        EVP_CipherInit_ex(cipher.get(), nullptr, nullptr, key.data(), nonce, -1) != 1 ||
        EVP_CipherUpdate(cipher.get(), nullptr, &written, aad, int(context.size())) != 1 ||
        (length > 0 && EVP_CipherUpdate(cipher.get(), output, &written, input, int(length)) != 1))
        return false;
    // The expected tag must be in place before the final call, which is where opening compares it.
    if (!bSeal && EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_TAG, int(kTagBytes), tag) != 1)
        return false;
    // For an empty text, written still holds the count from the additional data, so the offset is
    // forced to 0.
    if (EVP_CipherFinal_ex(cipher.get(), output + (length > 0 ? written : 0), &written) != 1)
        return false;
    return !bSeal || EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_GET_TAG, int(kTagBytes), tag) == 1;
}

} // namespace

bool ProtectedData::Protect(std::string_view plain, std::string_view context, std::string& sealed) {
    sealed.clear();
    const std::optional<Key> key = UserKey(true);
    if (!key || plain.size() > (1u << 30))
        return false;
    // A 5-byte text takes 12 + 5 + 16 = 33 bytes, so its sealed form is the 8-character prefix and
    // 66 digits.
    Bytes bytes(kNonceBytes + plain.size() + kTagBytes);
    uint8_t* const nonce = bytes.data();
    uint8_t* const text = nonce + kNonceBytes;
    // A fresh random nonce for each sealing: GCM loses its protection when a nonce repeats under
    // the same key.
    if (RAND_bytes(nonce, int(kNonceBytes)) != 1 ||
        !RunCipher(true, *key, nonce, context, reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), text,
                   text + plain.size()))
        return false;
    sealed = std::string(kPrefix) + ToHex(bytes);
    return true;
}

bool ProtectedData::Unprotect(std::string_view sealed, std::string_view context, std::string& plain) {
    plain.clear();
    Bytes bytes;
    if (!IsProtected(sealed) || !FromHex(sealed.substr(sizeof(kPrefix) - 1), bytes) ||
        bytes.size() < kNonceBytes + kTagBytes)
        return false;
    // Never makes a key here, since a new one could not open an existing text.
    const std::optional<Key> key = UserKey(false);
    if (!key)
        return false;
    const size_t length = bytes.size() - kNonceBytes - kTagBytes;
    // Decrypted bytes are written before the tag has been checked, so they stay in this local
    // until RunCipher succeeds.
    std::string opened(length, '\0');
    uint8_t* const text = bytes.data() + kNonceBytes;
    if (!RunCipher(false, *key, bytes.data(), context, text, length, reinterpret_cast<uint8_t*>(opened.data()),
                   text + length))
        return false;
    plain = std::move(opened);
    return true;
}

bool ProtectedData::IsProtected(std::string_view text) { return text.starts_with(kPrefix); }

} // namespace Win32
