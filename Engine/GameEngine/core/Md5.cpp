#include "GameEngine/core/Md5.h"

// The low-level MD5 functions OpenSSL 3 marks deprecated: the EVP interface
// would allocate a context per digest.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

#include <algorithm>
#include <cstring>

namespace {

void StoreLittle(uint8_t* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i, value >>= 8)
        bytes[i] = uint8_t(value);
}

// OpenSSL's block function transforms; the framing stays ours, so the context
// keeps its layout. With nothing buffered and whole blocks given, MD5_Update
// runs them all through the block function and keeps no tail.
void Transform(uint32_t* state, const uint8_t* blocks, size_t count) {
    if (count == 0)
        return;
    MD5_CTX context{};
    context.A = state[0];
    context.B = state[1];
    context.C = state[2];
    context.D = state[3];
    MD5_Update(&context, blocks, count * 64);
    state[0] = context.A;
    state[1] = context.B;
    state[2] = context.C;
    state[3] = context.D;
}

} // namespace

void MD5Init(MD5Context* context) {
    context->state[0] = 0x67452301u;
    context->state[1] = 0xEFCDAB89u;
    context->state[2] = 0x98BADCFEu;
    context->state[3] = 0x10325476u;
    context->bits[0] = 0;
    context->bits[1] = 0;
}

void MD5Update(MD5Context* context, const uint8_t* bytes, size_t length) {
    size_t buffered = (context->bits[0] >> 3) & 63;
    const uint32_t low = context->bits[0] + uint32_t(length << 3);
    if (low < context->bits[0])
        ++context->bits[1];
    context->bits[0] = low;
    context->bits[1] += uint32_t(uint64_t(length) >> 29);

    if (buffered > 0) {
        const size_t take = std::min<size_t>(64 - buffered, length);
        std::memcpy(context->buffer + buffered, bytes, take);
        buffered += take;
        bytes += take;
        length -= take;
        if (buffered < 64)
            return;
        Transform(context->state, context->buffer, 1);
    }
    const size_t whole = length / 64;
    Transform(context->state, bytes, whole);
    bytes += whole * 64;
    length -= whole * 64;
    if (length > 0)
        std::memcpy(context->buffer, bytes, length);
}

void MD5Final(uint8_t* digest, MD5Context* context) {
    uint8_t lengthField[8];
    StoreLittle(lengthField, context->bits[0]);
    StoreLittle(lengthField + 4, context->bits[1]);

    const size_t buffered = (context->bits[0] >> 3) & 63;
    const size_t padLength = buffered < 56 ? 56 - buffered : 120 - buffered;
    uint8_t padding[64] = {0x80};
    MD5Update(context, padding, padLength);
    MD5Update(context, lengthField, 8);

    for (int i = 0; i < 4; ++i)
        StoreLittle(digest + 4 * i, context->state[i]);
    std::memset(context, 0, sizeof(*context));
}
