#pragma once

// The keyed text hash a partner's service expects: HMAC-SHA-256 of the
// text's bytes, written as 64 lower-case hexadecimal digits. The key is a
// setting: 64 lower-case hexadecimal characters used as 64 key bytes as
// they stand. A built-in key serves until one is set; the key is never
// logged or shown.

#include "GameEngine/core/String.h"

#include <cstddef>

namespace HarrowellHash {

constexpr size_t kKeyLength = 64;

// Replaces the key for later hashes. Null or length 0 restores the built-in
// key. False, changing nothing, for a key that is not kKeyLength lower-case
// hexadecimal characters.
bool SetKeyOverride(const char* key, size_t length);

String HashString(const String& text);

} // namespace HarrowellHash
