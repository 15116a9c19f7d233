#pragma once

// SHA-224, SHA-256, SHA-384 and SHA-512 (FIPS 180) and HMAC over each
// (RFC 2104). Contexts are plain records: nothing is allocated, whole blocks
// are compressed straight from the caller's data and only a partial head or
// tail passes through the context's buffer. Digests are big-endian.

#include <cstddef>
#include <cstdint>

inline constexpr size_t kSha224DigestSize = 28;
inline constexpr size_t kSha256DigestSize = 32;
inline constexpr size_t kSha384DigestSize = 48;
inline constexpr size_t kSha512DigestSize = 64;
inline constexpr size_t kSha256BlockSize = 64;  // also SHA-224
inline constexpr size_t kSha512BlockSize = 128; // also SHA-384

// The byte total is 64 bits wide and the padding writes the whole bit count
// (64 bits for SHA-224/256, 128 for SHA-384/512), so messages of 512 MiB and
// more digest correctly, where a 32-bit count would give wrong digests.
struct Sha256Context {
    uint64_t totalBytes;    // bytes already compressed
    uint32_t bufferedBytes; // bytes waiting in buffer
    uint8_t buffer[2 * kSha256BlockSize];
    uint32_t state[8];
};

struct Sha512Context {
    uint64_t totalBytes;
    uint32_t bufferedBytes;
    uint8_t buffer[2 * kSha512BlockSize];
    uint64_t state[8];
};

using Sha224Context = Sha256Context;
using Sha384Context = Sha512Context;

// The keyed contexts: `innerSaved`/`outerSaved` hold both hashes as they stand
// right after the key was absorbed, for re-initialisation.
template <class HashContext, size_t BlockSize>
struct HmacShaContext {
    HashContext inner;
    HashContext outer;
    HashContext innerSaved;
    HashContext outerSaved;
    uint8_t innerPad[BlockSize];
    uint8_t outerPad[BlockSize];
};

using HmacSha224Context = HmacShaContext<Sha224Context, kSha256BlockSize>;
using HmacSha256Context = HmacShaContext<Sha256Context, kSha256BlockSize>;
using HmacSha384Context = HmacShaContext<Sha384Context, kSha512BlockSize>;
using HmacSha512Context = HmacShaContext<Sha512Context, kSha512BlockSize>;

void sha224_init(Sha224Context* context);
void sha224_update(Sha224Context* context, const uint8_t* bytes, size_t length);
void sha224_final(Sha224Context* context, uint8_t* digest);
void sha224(const uint8_t* bytes, size_t length, uint8_t* digest);

void sha256_init(Sha256Context* context);
void sha256_update(Sha256Context* context, const uint8_t* bytes, size_t length);
void sha256_final(Sha256Context* context, uint8_t* digest);
void sha256(const uint8_t* bytes, size_t length, uint8_t* digest);

void sha384_init(Sha384Context* context);
void sha384_update(Sha384Context* context, const uint8_t* bytes, size_t length);
void sha384_final(Sha384Context* context, uint8_t* digest);
void sha384(const uint8_t* bytes, size_t length, uint8_t* digest);

void sha512_init(Sha512Context* context);
void sha512_update(Sha512Context* context, const uint8_t* bytes, size_t length);
void sha512_final(Sha512Context* context, uint8_t* digest);
void sha512(const uint8_t* bytes, size_t length, uint8_t* digest);

// hmac_*_final writes the first `macLength` bytes of the MAC (at most the
// digest size), so a MAC can be truncated. After final, reinit starts another
// message under the same key.
void hmac_sha224_init(HmacSha224Context* context, const uint8_t* key, size_t keyLength);
void hmac_sha224_reinit(HmacSha224Context* context);
void hmac_sha224_update(HmacSha224Context* context, const uint8_t* bytes, size_t length);
void hmac_sha224_final(HmacSha224Context* context, uint8_t* mac, size_t macLength);
void hmac_sha224(const uint8_t* key, size_t keyLength, const uint8_t* message, size_t messageLength,
                 uint8_t* mac, size_t macLength);

void hmac_sha256_init(HmacSha256Context* context, const uint8_t* key, size_t keyLength);
void hmac_sha256_reinit(HmacSha256Context* context);
void hmac_sha256_update(HmacSha256Context* context, const uint8_t* bytes, size_t length);
void hmac_sha256_final(HmacSha256Context* context, uint8_t* mac, size_t macLength);
void hmac_sha256(const uint8_t* key, size_t keyLength, const uint8_t* message, size_t messageLength,
                 uint8_t* mac, size_t macLength);

void hmac_sha384_init(HmacSha384Context* context, const uint8_t* key, size_t keyLength);
void hmac_sha384_reinit(HmacSha384Context* context);
void hmac_sha384_update(HmacSha384Context* context, const uint8_t* bytes, size_t length);
void hmac_sha384_final(HmacSha384Context* context, uint8_t* mac, size_t macLength);
void hmac_sha384(const uint8_t* key, size_t keyLength, const uint8_t* message, size_t messageLength,
                 uint8_t* mac, size_t macLength);

void hmac_sha512_init(HmacSha512Context* context, const uint8_t* key, size_t keyLength);
void hmac_sha512_reinit(HmacSha512Context* context);
void hmac_sha512_update(HmacSha512Context* context, const uint8_t* bytes, size_t length);
void hmac_sha512_final(HmacSha512Context* context, uint8_t* mac, size_t macLength);
void hmac_sha512(const uint8_t* key, size_t keyLength, const uint8_t* message, size_t messageLength,
                 uint8_t* mac, size_t macLength);
