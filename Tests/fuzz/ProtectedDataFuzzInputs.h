#pragma once

// What the sealed-secret fuzzer does with one input, shared with the
// regression test that replays its saved inputs. The first byte is the
// length of the context, the bytes after it the context, the rest the
// sealed text, opened under a key of the test's own in the user's key store
// (InstallKey). Unprotect must answer what an opener of our own answers
// (AES-256-GCM straight from libcrypto), leave nothing behind when it
// refuses, and what it opens must seal again and open only under its own
// context.
//
// The seeds are sealed here, from the layout (prefix, then the hexadecimal
// of nonce, cipher text and tag), never by Protect.

#include "Platform/win32/KeyStore.h"
#include "Platform/win32/ProtectedData.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ProtectedDataFuzz {

using Bytes = std::vector<uint8_t>;
using Win32::ProtectedData;

constexpr size_t kKeyBytes = 32;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;

inline std::array<uint8_t, kKeyBytes> Key() {
    std::array<uint8_t, kKeyBytes> key;
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = uint8_t(0x5A ^ (i * 37));
    return key;
}

inline std::string Hex(const Bytes& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

// Puts the fuzzer's key in the user's key store; the caller has pointed
// XDG_DATA_HOME at a folder of its own.
inline bool InstallKey() {
    const std::array<uint8_t, kKeyBytes> key = Key();
    return Win32::KeyStore::User().Set(ProtectedData::kKeySection, ProtectedData::kKeyName,
                                       Hex(Bytes(key.begin(), key.end())));
}

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* cipher) const { EVP_CIPHER_CTX_free(cipher); }
};

// AES-256-GCM under the fuzzer's key with `context` as additional data:
// sealing fills `tag`, opening checks it. False when the tag does not match.
inline bool Cipher(bool bSeal, const uint8_t* nonce, std::string_view context, const Bytes& input, Bytes& output,
                   uint8_t* tag) {
    const std::unique_ptr<EVP_CIPHER_CTX, CipherFree> cipher(EVP_CIPHER_CTX_new());
    const std::array<uint8_t, kKeyBytes> key = Key();
    output.assign(input.size() + 16, 0);
    int written = 0;
    int tail = 0;
    if (!cipher || EVP_CipherInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce, bSeal) != 1)
        return false;
    if (!context.empty() && EVP_CipherUpdate(cipher.get(), nullptr, &written,
                                             reinterpret_cast<const uint8_t*>(context.data()), int(context.size())) != 1)
        return false;
    written = 0;
    if (!input.empty() && EVP_CipherUpdate(cipher.get(), output.data(), &written, input.data(), int(input.size())) != 1)
        return false;
    if (!bSeal && EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_TAG, int(kTagBytes), tag) != 1)
        return false;
    if (EVP_CipherFinal_ex(cipher.get(), output.data() + written, &tail) != 1)
        return false;
    output.resize(size_t(written + tail));
    return !bSeal || EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_GET_TAG, int(kTagBytes), tag) == 1;
}

inline std::string Seal(std::string_view plain, std::string_view context, uint8_t nonceSeed) {
    Bytes nonce(kNonceBytes);
    for (size_t i = 0; i < nonce.size(); ++i)
        nonce[i] = uint8_t(nonceSeed + i * 11);
    Bytes text;
    uint8_t tag[kTagBytes] = {};
    if (!Cipher(true, nonce.data(), context, Bytes(plain.begin(), plain.end()), text, tag))
        return {};
    Bytes all = nonce;
    all.insert(all.end(), text.begin(), text.end());
    all.insert(all.end(), tag, tag + kTagBytes);
    return ProtectedData::kPrefix + Hex(all);
}

// Our own opener: the prefix, lower-case hexadecimal pairs, a nonce and a
// tag at least, and a tag that matches.
inline std::optional<std::string> Open(std::string_view sealed, std::string_view context) {
    const std::string_view prefix = ProtectedData::kPrefix;
    if (!sealed.starts_with(prefix))
        return std::nullopt;
    sealed.remove_prefix(prefix.size());
    if (sealed.size() % 2 != 0)
        return std::nullopt;
    Bytes bytes;
    for (size_t at = 0; at < sealed.size(); at += 2) {
        const std::string_view pair = sealed.substr(at, 2);
        static constexpr std::string_view kDigits = "0123456789abcdef";
        const size_t high = kDigits.find(pair[0]);
        const size_t low = kDigits.find(pair[1]);
        if (high == std::string_view::npos || low == std::string_view::npos)
            return std::nullopt;
        bytes.push_back(uint8_t(high * 16 + low));
    }
    if (bytes.size() < kNonceBytes + kTagBytes)
        return std::nullopt;
    const Bytes text(bytes.begin() + kNonceBytes, bytes.end() - kTagBytes);
    Bytes plain;
    if (!Cipher(false, bytes.data(), context, text, plain, bytes.data() + bytes.size() - kTagBytes))
        return std::nullopt;
    return std::string(plain.begin(), plain.end());
}

inline Bytes MakeInput(std::string_view context, std::string_view sealed) {
    Bytes input{uint8_t(context.size())};
    input.insert(input.end(), context.begin(), context.end());
    input.insert(input.end(), sealed.begin(), sealed.end());
    return input;
}

// The key must be installed first.
inline bool ReadSealedInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return true;
    const size_t contextLength = std::min<size_t>(data[0], size - 1);
    const std::string_view context(reinterpret_cast<const char*>(data + 1), contextLength);
    const std::string_view sealed(reinterpret_cast<const char*>(data + 1 + contextLength), size - 1 - contextLength);
    std::string plain = "left over";
    const bool bOpened = ProtectedData::Unprotect(sealed, context, plain);
    const std::optional<std::string> expected = Open(sealed, context);
    if (bOpened != expected.has_value() || (bOpened ? plain != *expected : !plain.empty()))
        return false;
    if (!bOpened)
        return true;
    if (!ProtectedData::IsProtected(sealed))
        return false;
    // Sealed again by the engine: it opens to the same text, here and with
    // our opener, and not under another context.
    std::string resealed;
    std::string reopened;
    const std::string other = std::string(context) + "/other";
    return ProtectedData::Protect(plain, context, resealed) && resealed != sealed &&
           ProtectedData::Unprotect(resealed, context, reopened) && reopened == plain &&
           Open(resealed, context) == plain && !ProtectedData::Unprotect(resealed, other, reopened) &&
           reopened.empty();
}

// Texts sealed here: empty, short and long secrets, UTF-8 and binary
// bytes, empty and long contexts.
inline std::vector<Bytes> MakeSeeds() {
    const struct {
        std::string context;
        std::string plain;
    } secrets[] = {
        {"qbnaccount/password", "lamp-oil"},
        {"", ""},
        {"steam/password", "caf\xC3\xA9 \xE2\x82\xAC"},
        {std::string(200, 'c'), std::string(700, 'p')},
        {"galaxy/token", std::string("\0\x01\xFF\n\t", 5)},
    };
    std::vector<Bytes> seeds;
    uint8_t nonceSeed = 1;
    for (const auto& secret : secrets)
        seeds.push_back(MakeInput(secret.context, Seal(secret.plain, secret.context, nonceSeed++)));
    return seeds;
}

} // namespace ProtectedDataFuzz
