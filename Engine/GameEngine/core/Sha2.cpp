#include "GameEngine/core/Sha2.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

namespace {

constexpr uint32_t kRound256[64] = {
    0x428A2F98u, 0x71374491u, 0xB5C0FBCFu, 0xE9B5DBA5u, 0x3956C25Bu, 0x59F111F1u, 0x923F82A4u, 0xAB1C5ED5u,
    0xD807AA98u, 0x12835B01u, 0x243185BEu, 0x550C7DC3u, 0x72BE5D74u, 0x80DEB1FEu, 0x9BDC06A7u, 0xC19BF174u,
    0xE49B69C1u, 0xEFBE4786u, 0x0FC19DC6u, 0x240CA1CCu, 0x2DE92C6Fu, 0x4A7484AAu, 0x5CB0A9DCu, 0x76F988DAu,
    0x983E5152u, 0xA831C66Du, 0xB00327C8u, 0xBF597FC7u, 0xC6E00BF3u, 0xD5A79147u, 0x06CA6351u, 0x14292967u,
    0x27B70A85u, 0x2E1B2138u, 0x4D2C6DFCu, 0x53380D13u, 0x650A7354u, 0x766A0ABBu, 0x81C2C92Eu, 0x92722C85u,
    0xA2BFE8A1u, 0xA81A664Bu, 0xC24B8B70u, 0xC76C51A3u, 0xD192E819u, 0xD6990624u, 0xF40E3585u, 0x106AA070u,
    0x19A4C116u, 0x1E376C08u, 0x2748774Cu, 0x34B0BCB5u, 0x391C0CB3u, 0x4ED8AA4Au, 0x5B9CCA4Fu, 0x682E6FF3u,
    0x748F82EEu, 0x78A5636Fu, 0x84C87814u, 0x8CC70208u, 0x90BEFFFAu, 0xA4506CEBu, 0xBEF9A3F7u, 0xC67178F2u,
};

constexpr uint64_t kRound512[80] = {
    0x428A2F98D728AE22ull, 0x7137449123EF65CDull, 0xB5C0FBCFEC4D3B2Full, 0xE9B5DBA58189DBBCull,
    0x3956C25BF348B538ull, 0x59F111F1B605D019ull, 0x923F82A4AF194F9Bull, 0xAB1C5ED5DA6D8118ull,
    0xD807AA98A3030242ull, 0x12835B0145706FBEull, 0x243185BE4EE4B28Cull, 0x550C7DC3D5FFB4E2ull,
    0x72BE5D74F27B896Full, 0x80DEB1FE3B1696B1ull, 0x9BDC06A725C71235ull, 0xC19BF174CF692694ull,
    0xE49B69C19EF14AD2ull, 0xEFBE4786384F25E3ull, 0x0FC19DC68B8CD5B5ull, 0x240CA1CC77AC9C65ull,
    0x2DE92C6F592B0275ull, 0x4A7484AA6EA6E483ull, 0x5CB0A9DCBD41FBD4ull, 0x76F988DA831153B5ull,
    0x983E5152EE66DFABull, 0xA831C66D2DB43210ull, 0xB00327C898FB213Full, 0xBF597FC7BEEF0EE4ull,
    0xC6E00BF33DA88FC2ull, 0xD5A79147930AA725ull, 0x06CA6351E003826Full, 0x142929670A0E6E70ull,
    0x27B70A8546D22FFCull, 0x2E1B21385C26C926ull, 0x4D2C6DFC5AC42AEDull, 0x53380D139D95B3DFull,
    0x650A73548BAF63DEull, 0x766A0ABB3C77B2A8ull, 0x81C2C92E47EDAEE6ull, 0x92722C851482353Bull,
    0xA2BFE8A14CF10364ull, 0xA81A664BBC423001ull, 0xC24B8B70D0F89791ull, 0xC76C51A30654BE30ull,
    0xD192E819D6EF5218ull, 0xD69906245565A910ull, 0xF40E35855771202Aull, 0x106AA07032BBD1B8ull,
    0x19A4C116B8D2D0C8ull, 0x1E376C085141AB53ull, 0x2748774CDF8EEB99ull, 0x34B0BCB5E19B48A8ull,
    0x391C0CB3C5C95A63ull, 0x4ED8AA4AE3418ACBull, 0x5B9CCA4F7763E373ull, 0x682E6FF3D6B2B8A3ull,
    0x748F82EE5DEFB2FCull, 0x78A5636F43172F60ull, 0x84C87814A1F0AB72ull, 0x8CC702081A6439ECull,
    0x90BEFFFA23631E28ull, 0xA4506CEBDE82BDE9ull, 0xBEF9A3F7B2C67915ull, 0xC67178F2E372532Bull,
    0xCA273ECEEA26619Cull, 0xD186B8C721C0C207ull, 0xEADA7DD6CDE0EB1Eull, 0xF57D4F7FEE6ED178ull,
    0x06F067AA72176FBAull, 0x0A637DC5A2C898A6ull, 0x113F9804BEF90DAEull, 0x1B710B35131C471Bull,
    0x28DB77F523047D84ull, 0x32CAAB7B40C72493ull, 0x3C9EBE0A15C9BEBCull, 0x431D67C49C100D4Cull,
    0x4CC5D4BECB3E42B6ull, 0x597F299CFC657E2Aull, 0x5FCB6FAB3AD6FAECull, 0x6C44198C4A475817ull,
};

constexpr uint32_t kInitial224[8] = {
    0xC1059ED8u, 0x367CD507u, 0x3070DD17u, 0xF70E5939u, 0xFFC00B31u, 0x68581511u, 0x64F98FA7u, 0xBEFA4FA4u,
};

constexpr uint32_t kInitial256[8] = {
    0x6A09E667u, 0xBB67AE85u, 0x3C6EF372u, 0xA54FF53Au, 0x510E527Fu, 0x9B05688Cu, 0x1F83D9ABu, 0x5BE0CD19u,
};

constexpr uint64_t kInitial384[8] = {
    0xCBBB9D5DC1059ED8ull, 0x629A292A367CD507ull, 0x9159015A3070DD17ull, 0x152FECD8F70E5939ull,
    0x67332667FFC00B31ull, 0x8EB44A8768581511ull, 0xDB0C2E0D64F98FA7ull, 0x47B5481DBEFA4FA4ull,
};

constexpr uint64_t kInitial512[8] = {
    0x6A09E667F3BCC908ull, 0xBB67AE8584CAA73Bull, 0x3C6EF372FE94F82Bull, 0xA54FF53A5F1D36F1ull,
    0x510E527FADE682D1ull, 0x9B05688C2B3E6C1Full, 0x1F83D9ABFB41BD6Bull, 0x5BE0CD19137E2179ull,
};

template <class Word>
Word LoadBig(const uint8_t* bytes) {
    Word value = 0;
    for (size_t i = 0; i < sizeof(Word); ++i)
        value = Word(value << 8) | bytes[i];
    return value;
}

template <class Word>
void StoreBig(uint8_t* bytes, Word value) {
    for (size_t i = sizeof(Word); i-- > 0; value >>= 8)
        bytes[i] = uint8_t(value);
}

void Compress256(uint32_t* state, const uint8_t* blocks, size_t count) {
    for (; count > 0; --count, blocks += kSha256BlockSize) {
        uint32_t w[64];
        for (int t = 0; t < 16; ++t)
            w[t] = LoadBig<uint32_t>(blocks + 4 * t);
        for (int t = 16; t < 64; ++t) {
            const uint32_t s0 = std::rotr(w[t - 15], 7) ^ std::rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
            const uint32_t s1 = std::rotr(w[t - 2], 17) ^ std::rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
            w[t] = w[t - 16] + s0 + w[t - 7] + s1;
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int t = 0; t < 64; ++t) {
            const uint32_t t1 = h + (std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25)) +
                                ((e & f) ^ (~e & g)) + kRound256[t] + w[t];
            const uint32_t t2 = (std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22)) +
                                ((a & b) ^ (a & c) ^ (b & c));
            h = g; g = f; f = e; e = d + t1;
            d = c; c = b; b = a; a = t1 + t2;
        }
        state[0] += a; state[1] += b; state[2] += c; state[3] += d;
        state[4] += e; state[5] += f; state[6] += g; state[7] += h;
    }
}

void Compress512(uint64_t* state, const uint8_t* blocks, size_t count) {
    for (; count > 0; --count, blocks += kSha512BlockSize) {
        uint64_t w[80];
        for (int t = 0; t < 16; ++t)
            w[t] = LoadBig<uint64_t>(blocks + 8 * t);
        for (int t = 16; t < 80; ++t) {
            const uint64_t s0 = std::rotr(w[t - 15], 1) ^ std::rotr(w[t - 15], 8) ^ (w[t - 15] >> 7);
            const uint64_t s1 = std::rotr(w[t - 2], 19) ^ std::rotr(w[t - 2], 61) ^ (w[t - 2] >> 6);
            w[t] = w[t - 16] + s0 + w[t - 7] + s1;
        }
        uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int t = 0; t < 80; ++t) {
            const uint64_t t1 = h + (std::rotr(e, 14) ^ std::rotr(e, 18) ^ std::rotr(e, 41)) +
                                ((e & f) ^ (~e & g)) + kRound512[t] + w[t];
            const uint64_t t2 = (std::rotr(a, 28) ^ std::rotr(a, 34) ^ std::rotr(a, 39)) +
                                ((a & b) ^ (a & c) ^ (b & c));
            h = g; g = f; f = e; e = d + t1;
            d = c; c = b; b = a; a = t1 + t2;
        }
        state[0] += a; state[1] += b; state[2] += c; state[3] += d;
        state[4] += e; state[5] += f; state[6] += g; state[7] += h;
    }
}

void Compress(uint32_t* state, const uint8_t* blocks, size_t count) { Compress256(state, blocks, count); }
void Compress(uint64_t* state, const uint8_t* blocks, size_t count) { Compress512(state, blocks, count); }

template <class Context, class Word>
void Start(Context* context, const Word (&initial)[8]) {
    context->totalBytes = 0;
    context->bufferedBytes = 0;
    std::copy(initial, initial + 8, context->state);
}

// The buffer holds two blocks, room for the padding's spill into a second one.
template <class Context>
constexpr size_t BlockSizeOf = sizeof(Context::buffer) / 2;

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
    context->bufferedBytes = uint32_t(length);
}

template <class Context>
void Finish(Context* context, uint8_t* digest, size_t digestSize) {
    constexpr size_t block = BlockSizeOf<Context>;
    constexpr size_t lengthField = block / 8; // 8 bytes for 64-byte blocks, 16 for 128
    const size_t buffered = context->bufferedBytes;
    const size_t padded = buffered + 1 + lengthField <= block ? block : 2 * block;
    const uint64_t totalBytes = context->totalBytes + buffered;

    context->buffer[buffered] = 0x80;
    std::memset(context->buffer + buffered + 1, 0, padded - buffered - 1);
    uint8_t* field = context->buffer + padded - lengthField;
    if constexpr (lengthField == 16)
        StoreBig<uint64_t>(field, totalBytes >> 61);
    StoreBig<uint64_t>(field + lengthField - 8, totalBytes << 3);
    Compress(context->state, context->buffer, padded / block);

    using Word = std::remove_reference_t<decltype(context->state[0])>;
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
    Absorb(&context->innerSaved, context->innerPad, H::kBlock);
    H::Init(&context->outerSaved);
    Absorb(&context->outerSaved, context->outerPad, H::kBlock);
    context->inner = context->innerSaved;
    context->outer = context->outerSaved;
}

template <class H>
void HmacReinit(HmacContextOf<H>* context) {
    context->inner = context->innerSaved;
    context->outer = context->outerSaved;
}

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
void hmac_sha224_update(HmacSha224Context* context, const uint8_t* bytes, size_t length) { Absorb(&context->inner, bytes, length); }
void hmac_sha224_final(HmacSha224Context* context, uint8_t* mac, size_t macLength) { HmacFinal<Sha224>(context, mac, macLength); }
void hmac_sha224(const uint8_t* key, size_t keyLength, const uint8_t* message, size_t messageLength,
                 uint8_t* mac, size_t macLength) { Hmac<Sha224>(key, keyLength, message, messageLength, mac, macLength); }

void hmac_sha256_init(HmacSha256Context* context, const uint8_t* key, size_t keyLength) { HmacInit<Sha256>(context, key, keyLength); }
void hmac_sha256_reinit(HmacSha256Context* context) { HmacReinit<Sha256>(context); }
void hmac_sha256_update(HmacSha256Context* context, const uint8_t* bytes, size_t length) { Absorb(&context->inner, bytes, length); }
void hmac_sha256_final(HmacSha256Context* context, uint8_t* mac, size_t macLength) { HmacFinal<Sha256>(context, mac, macLength); }
void hmac_sha256(const uint8_t* key, size_t keyLength, const uint8_t* message, size_t messageLength,
                 uint8_t* mac, size_t macLength) { Hmac<Sha256>(key, keyLength, message, messageLength, mac, macLength); }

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
