/*
 * Computes a keyed hash of a string, HMAC-SHA-256 written as hex text, under one key shared by the
 * whole process. SetKeyOverride checks and replaces that key, and HashString copies it; both hold
 * the same lock, so a hash uses either the old key or the new one in full.
 */
#include "GameEngine/script/HarrowellHash.h"

#include "GameEngine/core/Sha2.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace {

// The built-in key: a placeholder of our own, to be replaced by the
// partner's key through the setting.
constexpr char kBuiltInKey[HarrowellHash::kKeyLength + 1] =
    "ec68b5646fa9277165e5faf63f299324b58c96766b94a19cb5be23bf6816b151";

struct KeyState {
    std::mutex mLock;
    std::array<char, HarrowellHash::kKeyLength> mKey{};
    KeyState() { std::memcpy(mKey.data(), kBuiltInKey, mKey.size()); }
};

// A function-local static is built once, on first use, even when several threads arrive together.
KeyState& State() {
    static KeyState state;
    return state;
}

// Upper-case digits are refused. The key's characters themselves feed the HMAC, undecoded, so
// another letter case would be a different key.
bool IsKeyText(const char* key, size_t length) {
    if (length != HarrowellHash::kKeyLength)
        return false;
    for (size_t i = 0; i < length; ++i) {
        const char c = key[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace

namespace HarrowellHash {

// A null or empty key restores the built-in one. A malformed key returns false and leaves the
// current key in place.
bool SetKeyOverride(const char* key, size_t length) {
    if (!key || length == 0) {
        key = kBuiltInKey;
        length = kKeyLength;
    }
    if (!IsKeyText(key, length))
        return false;
    KeyState& state = State();
    std::lock_guard<std::mutex> guard(state.mLock);
    std::memcpy(state.mKey.data(), key, kKeyLength);
    return true;
}

String HashString(const String& text) {
    std::array<char, kKeyLength> key;
    {
        KeyState& state = State();
        std::lock_guard<std::mutex> guard(state.mLock);
        // Copied so that the lock is released before hashing, whose time grows with the text.
        key = state.mKey;
    }
    uint8_t mac[kSha256DigestSize];
    hmac_sha256(reinterpret_cast<const uint8_t*>(key.data()), key.size(),
                reinterpret_cast<const uint8_t*>(text.data()), text.size(), mac, sizeof(mac));
    return BytesToHexString(mac, sizeof(mac));
}

} // namespace HarrowellHash
