/*
 * Computes SHA-2 digests and HMACs by feeding blocks to OpenSSL while keeping its own running
 * state, tail buffer and padding. Start loads the initial words, Absorb compresses whole blocks
 * and buffers the rest, and Finish pads, compresses the last one or two blocks and writes the
 * digest. Hash ties these three to one digest size and set of initial words, and the HMAC
 * templates run two such hashes, inner and outer, over a padded key. The public functions at the
 * end only choose the variant. A context must be initialised before update and final, and
 * initialised again before it takes another message.
 */
#include "GameEngine/core/Sha2.h"

// The block functions are the low-level ones OpenSSL 3 marks deprecated: the
// EVP interface would allocate a context per hash.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace {

// SHA-224 runs the same compression as SHA-256; these starting words and the shorter digest are
// all that set the two apart here.
constexpr uint32_t kInitial224[8] = {
    0xC1059ED8u, 0x367CD507u, 0x3070DD17u, 0xF70E5939u, 0xFFC00B31u, 0x68581511u, 0x64F98FA7u, 0xBEFA4FA4u,
};

constexpr uint32_t kInitial256[8] = {
    0x6A09E667u, 0xBB67AE85u, 0x3C6EF372u, 0xA54FF53Au, 0x510E527Fu, 0x9B05688Cu, 0x1F83D9ABu, 0x5BE0CD19u,
};

// Eight 64-bit words, so Start accepts them only for a context with 64-bit state; the same split
// from SHA-512 applies as between SHA-224 and SHA-256.
constexpr uint64_t kInitial384[8] = {
    0xCBBB9D5DC1059ED8ull, 0x629A292A367CD507ull, 0x9159015A3070DD17ull, 0x152FECD8F70E5939ull,
    0x67332667FFC00B31ull, 0x8EB44A8768581511ull, 0xDB0C2E0D64F98FA7ull, 0x47B5481DBEFA4FA4ull,
};

constexpr uint64_t kInitial512[8] = {
    0x6A09E667F3BCC908ull, 0xBB67AE8584CAA73Bull, 0x3C6EF372FE94F82Bull, 0xA54FF53A5F1D36F1ull,
    0x510E527FADE682D1ull, 0x9B05688C2B3E6C1Full, 0x1F83D9ABFB41BD6Bull, 0x5BE0CD19137E2179ull,
};

// Fills from the last byte backwards, taking the low byte each time, so the result is big-endian
// on any host: the 32-bit value 0x18 becomes 00 00 00 18.
template <class Word>
void StoreBig(uint8_t* bytes, Word value) {
    for (size_t i = sizeof(Word); i-- > 0; value >>= 8)
        bytes[i] = uint8_t(value);
}

// OpenSSL compresses the blocks (with the processor's hash instructions where
// it has them); the framing, padding and length field stay ours, so the
// contexts keep their layout. A context with nothing buffered and whole blocks
// given runs them all through the block function and keeps no tail.
void Compress(uint32_t* state, const uint8_t* blocks, size_t count) {
    // Zeroing matters: OpenSSL's own count of buffered bytes must be 0, or it would join the
    // blocks to a tail that does not exist. Only the eight state words are carried in and out; its
    // length count is dropped, as Finish writes the length itself.
    SHA256_CTX context{};
    std::memcpy(context.h, state, sizeof(context.h));
    SHA256_Update(&context, blocks, count * kSha256BlockSize);
    std::memcpy(state, context.h, sizeof(context.h));
}

// Chosen by the 64-bit state pointer, so SHA-384 and SHA-512 contexts both come here, with count
// in 128-byte blocks.
void Compress(uint64_t* state, const uint8_t* blocks, size_t count) {
    SHA512_CTX context{};
    std::memcpy(context.h, state, sizeof(context.h));
    SHA512_Update(&context, blocks, count * kSha512BlockSize);
    std::memcpy(state, context.h, sizeof(context.h));
}

// Leaves the buffer as it was: with bufferedBytes at 0 nothing reads it before Absorb or Finish
// has written it.
template <class Context, class Word>
void Start(Context* context, const Word (&initial)[8]) {
    context->totalBytes = 0;
    context->bufferedBytes = 0;
    std::copy(initial, initial + 8, context->state);
}

// The buffer holds two blocks, room for the padding's spill into a second one.
template <class Context>
constexpr size_t BlockSizeOf = sizeof(Context::buffer) / 2;

// Example with 64-byte blocks, 10 bytes buffered and 100 given: 54 complete the buffered block,
// which is compressed, and the remaining 46 become the new tail. totalBytes grows by 64 and
// bufferedBytes ends at 46.
template <class Context>
void Absorb(Context* context, const uint8_t* bytes, size_t length) {
    constexpr size_t block = BlockSizeOf<Context>;
    size_t buffered = context->bufferedBytes;
    if (buffered > 0) {
        const size_t take = std::min(block - buffered, length);
        std::memcpy(context->buffer + buffered, bytes, take);
        buffered += take;
        bytes += take;
        length -= take;
        // The input ran out before the block was full, so it just waits in the buffer; totalBytes
        // counts compressed bytes only and stays as it is.
        if (buffered < block) {
            context->bufferedBytes = uint32_t(buffered);
            return;
        }
        Compress(context->state, context->buffer, 1);
        context->totalBytes += block;
    }
    const size_t whole = length / block;
    if (whole > 0) {
        Compress(context->state, bytes, whole);
        context->totalBytes += whole * block;
        bytes += whole * block;
        length -= whole * block;
    }
    if (length > 0)
        std::memcpy(context->buffer, bytes, length);
    // The tail is always shorter than a block, and Finish relies on this to have room for its 0x80
    // byte.
    context->bufferedBytes = uint32_t(length);
}

// Leaves the padding in the buffer and the final words in the state, so the context cannot be
// continued afterwards.
template <class Context>
void Finish(Context* context, uint8_t* digest, size_t digestSize) {
    constexpr size_t block = BlockSizeOf<Context>;
    constexpr size_t lengthField = block / 8; // 8 bytes for 64-byte blocks, 16 for 128
    const size_t buffered = context->bufferedBytes;
    // The 0x80 byte and the length field must fit behind the tail. With 64-byte blocks a tail of
    // up to 55 bytes still fits in one block (55 + 1 + 8 = 64), while 56 to 63 need a second; with
    // 128-byte blocks the limit is 111.
    const size_t padded = buffered + 1 + lengthField <= block ? block : 2 * block;
    const uint64_t totalBytes = context->totalBytes + buffered;

    context->buffer[buffered] = 0x80;
    std::memset(context->buffer + buffered + 1, 0, padded - buffered - 1);
    uint8_t* field = context->buffer + padded - lengthField;
    // The bit count is the byte total times 8, which can need 67 bits. The 16-byte field takes the
    // three bits that the shift by 3 pushes out in its upper half; the 8-byte field has no place
    // for them.
    if constexpr (lengthField == 16)
        StoreBig<uint64_t>(field, totalBytes >> 61);
    // For a 3-byte message in 64-byte blocks, the 0x80 goes to offset 3, zeros follow, and these 8
    // bytes at offset 56 hold 24.
    StoreBig<uint64_t>(field + lengthField - 8, totalBytes << 3);
    Compress(context->state, context->buffer, padded / block);

    using Word = std::remove_reference_t<decltype(context->state[0])>;
    // The whole state is serialised here first, so a shorter digest never writes past the caller's
    // buffer: SHA-224 drops the last word, SHA-384 the last two.
    uint8_t full[8 * sizeof(Word)];
    for (size_t i = 0; i < 8; ++i)
        StoreBig<Word>(full + i * sizeof(Word), context->state[i]);
    std::memcpy(digest, full, digestSize);
}

// One hash of the family, as HMAC needs it.
template <class ContextType, size_t DigestSize, const auto& Initial>
struct Hash {
    using Context = ContextType;
    static constexpr size_t kBlock = BlockSizeOf<Context>;
    static constexpr size_t kDigest = DigestSize;
    static void Init(Context* c) { Start(c, Initial); }
    static void Final(Context* c, uint8_t* digest) { Finish(c, digest, DigestSize); }
    static void Digest(const uint8_t* bytes, size_t length, uint8_t* digest) {
        Context c;
        Init(&c);
        Absorb(&c, bytes, length);
        Final(&c, digest);
    }
};

using Sha224 = Hash<Sha224Context, kSha224DigestSize, kInitial224>;
using Sha256 = Hash<Sha256Context, kSha256DigestSize, kInitial256>;
using Sha384 = Hash<Sha384Context, kSha384DigestSize, kInitial384>;
using Sha512 = Hash<Sha512Context, kSha512DigestSize, kInitial512>;

template <class H>
using HmacContextOf = HmacShaContext<typename H::Context, H::kBlock>;

// The key is brought to exactly one block: a longer one is replaced by its digest, a shorter one
// is filled up with zeros, and an empty one is all zeros. For SHA-256 a 100-byte key becomes 32
// digest bytes and 32 zeros.
template <class H>
void HmacInit(HmacContextOf<H>* context, const uint8_t* key, size_t keyLength) {
    uint8_t block[H::kBlock] = {};
    if (keyLength > H::kBlock)
        H::Digest(key, keyLength, block);
    else if (keyLength > 0)
        std::memcpy(block, key, keyLength);
    for (size_t i = 0; i < H::kBlock; ++i) {
        context->innerPad[i] = uint8_t(block[i] ^ 0x36);
        context->outerPad[i] = uint8_t(block[i] ^ 0x5C);
    }
    H::Init(&context->innerSaved);
    // Each pad is exactly one block, so it is compressed at once and nothing stays buffered; the
    // saved states therefore spare every later message these two compressions.
    Absorb(&context->innerSaved, context->innerPad, H::kBlock);
    H::Init(&context->outerSaved);
    Absorb(&context->outerSaved, context->outerPad, H::kBlock);
    context->inner = context->innerSaved;
    context->outer = context->outerSaved;
}

// Needs an earlier HmacInit on the same context, and discards whatever the current message had
// absorbed.
template <class H>
void HmacReinit(HmacContextOf<H>* context) {
    context->inner = context->innerSaved;
    context->outer = context->outerSaved;
}

// The outer hash takes the full inner digest; only the resulting MAC is cut to macLength. Both
// working hashes are used up, so HmacReinit must come before another message.
template <class H>
void HmacFinal(HmacContextOf<H>* context, uint8_t* mac, size_t macLength) {
    uint8_t digest[H::kDigest];
    H::Final(&context->inner, digest);
    Absorb(&context->outer, digest, H::kDigest);
    H::Final(&context->outer, digest);
    std::memcpy(mac, digest, std::min(macLength, H::kDigest));
}

template <class H>
void Hmac(const uint8_t* key, size_t keyLength, const uint8_t* message, size_t messageLength,
          uint8_t* mac, size_t macLength) {
    HmacContextOf<H> context;
    HmacInit<H>(&context, key, keyLength);
    Absorb(&context.inner, message, messageLength);
    HmacFinal<H>(&context, mac, macLength);
}

} // namespace

void sha224_init(Sha224Context* context) { Sha224::Init(context); }
void sha224_update(Sha224Context* context, const uint8_t* bytes, size_t length) { Absorb(context, bytes, length); }
void sha224_final(Sha224Context* context, uint8_t* digest) { Sha224::Final(context, digest); }
void sha224(const uint8_t* bytes, size_t length, uint8_t* digest) { Sha224::Digest(bytes, length, digest); }

void sha256_init(Sha256Context* context) { Sha256::Init(context); }
// Sha224Context is the same type, so the compiler cannot catch a mix-up: init and final must come
// from the same variant.
void sha256_update(Sha256Context* context, const uint8_t* bytes, size_t length) { Absorb(context, bytes, length); }
void sha256_final(Sha256Context* context, uint8_t* digest) { Sha256::Final(context, digest); }
void sha256(const uint8_t* bytes, size_t length, uint8_t* digest) { Sha256::Digest(bytes, length, digest); }

void sha384_init(Sha384Context* context) { Sha384::Init(context); }
void sha384_update(Sha384Context* context, const uint8_t* bytes, size_t length) { Absorb(context, bytes, length); }
void sha384_final(Sha384Context* context, uint8_t* digest) { Sha384::Final(context, digest); }
void sha384(const uint8_t* bytes, size_t length, uint8_t* digest) { Sha384::Digest(bytes, length, digest); }

void sha512_init(Sha512Context* context) { Sha512::Init(context); }
void sha512_update(Sha512Context* context, const uint8_t* bytes, size_t length) { Absorb(context, bytes, length); }
void sha512_final(Sha512Context* context, uint8_t* digest) { Sha512::Final(context, digest); }
void sha512(const uint8_t* bytes, size_t length, uint8_t* digest) { Sha512::Digest(bytes, length, digest); }

void hmac_sha224_init(HmacSha224Context* context, const uint8_t* key, size_t keyLength) { HmacInit<Sha224>(context, key, keyLength); }
void hmac_sha224_reinit(HmacSha224Context* context) { HmacReinit<Sha224>(context); }
// Message bytes go to the inner hash alone; the outer one waits for the inner digest in final.
void hmac_sha224_update(HmacSha224Context* context, const uint8_t* bytes, size_t length) { Absorb(&context->inner, bytes, length); }
void hmac_sha224_final(HmacSha224Context* context, uint8_t* mac, size_t macLength) { HmacFinal<Sha224>(context, mac, macLength); }
void hmac_sha224(const uint8_t* key, size_t keyLength, const uint8_t* message, size_t messageLength,
                 uint8_t* mac, size_t macLength) { Hmac<Sha224>(key, keyLength, message, messageLength, mac, macLength); }

void hmac_sha256_init(HmacSha256Context* context, const uint8_t* key, size_t keyLength) { HmacInit<Sha256>(context, key, keyLength); }
void hmac_sha256_reinit(HmacSha256Context* context) { HmacReinit<Sha256>(context); }
void hmac_sha256_update(HmacSha256Context* context, const uint8_t* bytes, size_t length) { Absorb(&context->inner, bytes, length); }
// A macLength of 16 gives the first 16 of the 32 MAC bytes, and anything above 32 still writes 32.
void hmac_sha256_final(HmacSha256Context* context, uint8_t* mac, size_t macLength) { HmacFinal<Sha256>(context, mac, macLength); }
void hmac_sha256(const uint8_t* key, size_t keyLength, const uint8_t* message, size_t messageLength,
                 uint8_t* mac, size_t macLength) { Hmac<Sha256>(key, keyLength, message, messageLength, mac, macLength); }

// Blocks are 128 bytes here and for SHA-512, so a 100-byte key is used as it is, not hashed first.
void hmac_sha384_init(HmacSha384Context* context, const uint8_t* key, size_t keyLength) { HmacInit<Sha384>(context, key, keyLength); }
void hmac_sha384_reinit(HmacSha384Context* context) { HmacReinit<Sha384>(context); }
void hmac_sha384_update(HmacSha384Context* context, const uint8_t* bytes, size_t length) { Absorb(&context->inner, bytes, length); }
void hmac_sha384_final(HmacSha384Context* context, uint8_t* mac, size_t macLength) { HmacFinal<Sha384>(context, mac, macLength); }
void hmac_sha384(const uint8_t* key, size_t keyLength, const uint8_t* message, size_t messageLength,
                 uint8_t* mac, size_t macLength) { Hmac<Sha384>(key, keyLength, message, messageLength, mac, macLength); }

void hmac_sha512_init(HmacSha512Context* context, const uint8_t* key, size_t keyLength) { HmacInit<Sha512>(context, key, keyLength); }
void hmac_sha512_reinit(HmacSha512Context* context) { HmacReinit<Sha512>(context); }
void hmac_sha512_update(HmacSha512Context* context, const uint8_t* bytes, size_t length) { Absorb(&context->inner, bytes, length); }
void hmac_sha512_final(HmacSha512Context* context, uint8_t* mac, size_t macLength) { HmacFinal<Sha512>(context, mac, macLength); }
void hmac_sha512(const uint8_t* key, size_t keyLength, const uint8_t* message, size_t messageLength,
                 uint8_t* mac, size_t macLength) { Hmac<Sha512>(key, keyLength, message, messageLength, mac, macLength); }
