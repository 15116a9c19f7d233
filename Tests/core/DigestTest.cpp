/*
 * Checks the SHA-2 hashes, their HMACs and MD5 against published and pinned digests, compared as
 * lowercase hex text. Tables pair each expected digest with a small descriptor of the function
 * under test, so one loop can run all of them. A message goes through a one-shot call, through
 * init, update and final in pieces of chosen sizes, or both. A context must be initialised before
 * it is updated, and after final it needs a new init, or a reinit for HMAC, before the next
 * message.
 */
#include "GameEngine/core/Md5.h"
#include "GameEngine/core/Sha2.h"
#include "../support/JoinedText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The closing NUL is not part of the message.
Bytes FromText(const char* text) { return Bytes(text, text + std::strlen(text)); }

// Writes the high half of each byte first, so 0x0B gives "0b". The expected digests are in
// lowercase, and the comparison depends on that.
std::string Hex(const uint8_t* bytes, size_t count) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

// Feeds the message in pieces of `piece` bytes (0: one update) through the
// context operations and returns the digest as hex.
template <class Context, void (*Init)(Context*), void (*Update)(Context*, const uint8_t*, size_t),
          void (*Final)(Context*, uint8_t*), size_t DigestSize>
std::string InPieces(const Bytes& message, size_t piece) {
    // The context type and its operations are template arguments, so the instances share one
    // signature and fit the same function pointer in HashFunction.
    Context context;
    Init(&context);
    // At least 1, so that the step cannot be zero. An empty message skips the loop and goes from
    // Init straight to Final.
    const size_t step = piece == 0 ? std::max<size_t>(message.size(), 1) : piece;
    // The last piece may be shorter: 1000 bytes in pieces of 64 make 15 full ones and one of 40.
    for (size_t at = 0; at < message.size(); at += step)
        Update(&context, message.data() + at, std::min(step, message.size() - at));
    // Final writes its full digest here, so DigestSize must match the function; a smaller value
    // would overrun the array.
    uint8_t digest[DigestSize];
    Final(&context, digest);
    return Hex(digest, DigestSize);
}

// Hides the differing context types behind plain function pointers, which lets a table row name
// any of the four hashes.
struct HashFunction {
    const char* name;
    // In bytes; decides which piece sizes are worth trying.
    size_t blockSize;
    void (*oneShot)(const uint8_t*, size_t, uint8_t*);
    size_t digestSize;
    // The second argument is the piece size, with 0 for a single update.
    std::string (*inPieces)(const Bytes&, size_t);
};

// The vector tables refer to these objects and do not copy them, so they must live as long as the
// tables.
const HashFunction kSha224{"SHA-224", 64, sha224, 28,
                           InPieces<Sha224Context, sha224_init, sha224_update, sha224_final, 28>};
const HashFunction kSha256{"SHA-256", 64, sha256, 32,
                           InPieces<Sha256Context, sha256_init, sha256_update, sha256_final, 32>};
const HashFunction kSha384{"SHA-384", 128, sha384, 48,
                           InPieces<Sha384Context, sha384_init, sha384_update, sha384_final, 48>};
const HashFunction kSha512{"SHA-512", 128, sha512, 64,
                           InPieces<Sha512Context, sha512_init, sha512_update, sha512_final, 64>};

std::string OneShot(const HashFunction& hash, const Bytes& message) {
    // Room for the longest digest, SHA-512's 64 bytes; only the first digestSize bytes are turned
    // into text.
    uint8_t digest[64];
    hash.oneShot(message.data(), message.size(), digest);
    return Hex(digest, hash.digestSize);
}

struct HashVector {
    const HashFunction& hash;
    // Null has this meaning in the FIPS table only. The pattern table also leaves it null, but its
    // test does not read the field and hashes PatternMessage instead.
    const char* message; // nullptr: one million 'a'
    const char* digest;
};

// The FIPS 180 examples: empty, "abc", the two-block message (448 bits for
// the 64-byte-block hashes, 896 bits for the others) and a million 'a'.
const HashVector kFipsVectors[] = {
    {kSha224, "", "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f"},
    {kSha224, "abc", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
    {kSha224, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
    {kSha224, nullptr, "20794655980c91d8bbb4c1ea97618a4bf03f42581948b2ee4ee7ad67"},
    {kSha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {kSha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {kSha256, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {kSha256, nullptr, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    {kSha384, "", "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
    {kSha384, "abc", "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {kSha384, "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu", "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
    {kSha384, nullptr, "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985"},
    {kSha512, "", "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
    {kSha512, "abc", "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    {kSha512, "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu", "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
    {kSha512, nullptr, "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
};

// 1000 bytes that are not one repeated value; digests pinned independently.
Bytes PatternMessage() {
    Bytes message(1000);
    // The values wrap modulo 256, starting 7, 38, 69. Neighbouring blocks differ, so a block that
    // is skipped, repeated or swapped with its neighbour would show in the digest.
    for (size_t i = 0; i < message.size(); ++i)
        message[i] = uint8_t(i * 31 + 7);
    return message;
}

const HashVector kPatternVectors[] = {
    {kSha224, nullptr, "2dc7f66b50af36588ccf95cf6374a6c0722d9ea1b03cb637b1f40488"},
    {kSha256, nullptr, "5097e7d587352f5097062ae679f37bda5802d9f875aba14c8cb4d1a188ada179"},
    {kSha384, nullptr, "4f33e6bdc22d2129245d832f3b149770b799aa9e63b4c79bd3073aca7e5afc8332c83cace1f5d81c22a256f09dcb3f98"},
    {kSha512, nullptr, "b41d42e106eca6bf57123566b7ed1550c37d33af23afbfa8e302dfd44c988b3003a26b4140ef42f535e66ea424e7c4a31616307269e6d520a6508f726da23d0a"},
};

// Arguments are the key and its size, the message and its size, then the output and the number of
// MAC bytes wanted.
struct HmacFunction {
    void (*oneShot)(const uint8_t*, size_t, const uint8_t*, size_t, uint8_t*, size_t);
};

const HmacFunction kSha224Hmac{hmac_sha224};
const HmacFunction kSha256Hmac{hmac_sha256};
const HmacFunction kSha384Hmac{hmac_sha384};
const HmacFunction kSha512Hmac{hmac_sha512};

struct HmacInput {
    Bytes key;
    Bytes message;
};

// RFC 4231 test cases 1-7 (case 5 is truncated to 128 bits; 6 and 7 use a
// 131-byte key, longer than every block).
HmacInput HmacCase(int number) {
    switch (number) {
    // The parentheses matter: Bytes(20, 0x0B) is twenty equal bytes, while braces would make a
    // list of two.
    case 1: return {Bytes(20, 0x0B), FromText("Hi There")};
    case 2: return {FromText("Jefe"), FromText("what do ya want for nothing?")};
    case 3: return {Bytes(20, 0xAA), Bytes(50, 0xDD)};
    case 4: {
        // The key is the bytes 1 to 25 in rising order.
        Bytes key(25);
        for (size_t i = 0; i < key.size(); ++i)
            key[i] = uint8_t(i + 1);
        return {key, Bytes(50, 0xCD)};
    }
    case 5: return {Bytes(20, 0x0C), FromText("Test With Truncation")};
    // 131 bytes exceed even the 128-byte block, so all four functions have to hash the key first.
    case 6: return {Bytes(131, 0xAA), FromText("Test Using Larger Than Block-Size Key - Hash Key First")};
    // Takes case 7, and would take any other number as well.
    default:
        return {Bytes(131, 0xAA),
                FromText("This is a test using a larger than block-size key and a larger than block-size data. "
                         "The key needs to be hashed before being used by the HMAC algorithm.")};
    }
}

struct HmacVector {
    int testCase;
    const HmacFunction& hmac;
    // Its length also sets how many MAC bytes are requested, so the 32 digits of a case 5 row ask
    // for 16 bytes.
    const char* mac;
};

const HmacVector kHmacVectors[] = {
    {1, kSha224Hmac, "896fb1128abbdf196832107cd49df33f47b4b1169912ba4f53684b22"},
    {1, kSha256Hmac, "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
    {1, kSha384Hmac, "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6"},
    {1, kSha512Hmac, "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
    {2, kSha224Hmac, "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44"},
    {2, kSha256Hmac, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
    {2, kSha384Hmac, "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649"},
    {2, kSha512Hmac, "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
    {3, kSha224Hmac, "7fb3cb3588c6c1f6ffa9694d7d6ad2649365b0c1f65d69d1ec8333ea"},
    {3, kSha256Hmac, "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
    {3, kSha384Hmac, "88062608d3e6ad8a0aa2ace014c8a86f0aa635d947ac9febe83ef4e55966144b2a5ab39dc13814b94e3ab6e101a34f27"},
    {3, kSha512Hmac, "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39bf3e848279a722c806b485a47e67c807b946a337bee8942674278859e13292fb"},
    {4, kSha224Hmac, "6c11506874013cac6a2abc1bb382627cec6a90d86efc012de7afec5a"},
    {4, kSha256Hmac, "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
    {4, kSha384Hmac, "3e8a69b7783c25851933ab6290af6ca77a9981480850009cc5577c6e1f573b4e6801dd23c4a7d679ccf8a386c674cffb"},
    {4, kSha512Hmac, "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3dba91ca5c11aa25eb4d679275cc5788063a5f19741120c4f2de2adebeb10a298dd"},
    {5, kSha224Hmac, "0e2aea68a90c8d37c988bcdb9fca6fa8"},
    {5, kSha256Hmac, "a3b6167473100ee06e0c796c2955552b"},
    {5, kSha384Hmac, "3abf34c3503b2a23a46efc619baef897"},
    {5, kSha512Hmac, "415fad6271580a531d4179bc891d87a6"},
    {6, kSha224Hmac, "95e9a0db962095adaebe9b2d6f0dbce2d499f112f2d2b7273fa6870e"},
    {6, kSha256Hmac, "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    {6, kSha384Hmac, "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f44952"},
    {6, kSha512Hmac, "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
    {7, kSha224Hmac, "3a854166ac5d9f023f54d517d0b39dbd946770db9c2b95c9f6f565d1"},
    {7, kSha256Hmac, "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    {7, kSha384Hmac, "6617178e941f020d351e2f254e8fd32c602420feb0b8fb9adccebb82461e99c5a678cc31e799176d3860e6110c46523e"},
    {7, kSha512Hmac, "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55c3e4de15134676fb6de0446065c97440fa8c6a58"},
};

// MD5Final takes the digest first, but InPieces expects the context first; this swaps the two.
void Md5FinalContextFirst(MD5Context* context, uint8_t* digest) { MD5Final(digest, context); }

std::string Md5InPieces(const Bytes& message, size_t piece) {
    return InPieces<MD5Context, MD5Init, MD5Update, Md5FinalContextFirst, kMd5DigestSize>(message, piece);
}

// RFC 1321's test suite.
const struct {
    const char* message;
    const char* digest;
} kMd5Vectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890", "57edf4a22be3c955ac49da2e2107b67a"},
};

} // namespace

TEST(DigestSha2, FipsExamples) {
    // Built once, ahead of the loop, as four of the rows need it.
    const Bytes millionA(1000000, 'a');
    for (const HashVector& v : kFipsVectors) {
        const Bytes message = v.message ? FromText(v.message) : millionA;
        SCOPED_TRACE(std::string(v.hash.name) + " of " +
                     (v.message ? TestText::Joined("\"", v.message, "\"") : "a million 'a'"));
        // The two paths are checked separately against the table, so an error that they share
        // cannot hide.
        EXPECT_EQ(OneShot(v.hash, message), v.digest);
        EXPECT_EQ(v.hash.inPieces(message, 0), v.digest);
    }
}

TEST(DigestSha2, PiecesGiveTheSameDigestAsOneUpdate) {
    const Bytes message = PatternMessage();
    // Sizes on both sides of the 64-byte block and of byte 56, where the length field starts in
    // the last block. The total stays at 1000 bytes, so the padding begins at the same place each
    // time; what changes is how update fills and empties its partial block.
    std::vector<size_t> pieces = {1, 55, 56, 63, 64, 65};
    for (const HashVector& v : kPatternVectors) {
        SCOPED_TRACE(v.hash.name);
        EXPECT_EQ(OneShot(v.hash, message), v.digest);
        std::vector<size_t> sizes = pieces;
        // For the 128-byte hashes the length field starts at byte 112, so the run from 111 to 129
        // covers that edge and the block size with one byte to spare on either side.
        if (v.hash.blockSize == 128)
            for (size_t size = 111; size <= 129; ++size)
                sizes.push_back(size);
        for (size_t size : sizes)
            EXPECT_EQ(v.hash.inPieces(message, size), v.digest) << "pieces of " << size;
    }
}

// "abc" finished on a context that counts earlier bytes beyond 2^29 (the bit
// count no longer fits 32 bits) or beyond 2^61 (it no longer fits 64 bits);
// digests pinned by an independent compression of the padded block.
TEST(DigestSha2, LengthFieldCarriesTheWholeBitCount) {
    const Bytes abc = FromText("abc");
    const struct {
        // Multiples of both block sizes, so they stand for whole blocks with no partial block
        // pending.
        uint64_t earlierBytes;
        const char* sha256;
        const char* sha512;
    } kCases[] = {
        {(uint64_t(1) << 29), "4db189445d5fecccbe1560cc399d53b96bd1191f668f98cb193167f8aa2a00eb", nullptr},
        {(uint64_t(1) << 32), "8267cd2abfacc0728163d6fb04593e11257a935c59b44d4f657145c3eaef6ff1", nullptr},
        {(uint64_t(1) << 61), nullptr,
         "cc17042d5409a6e80bada6f9be28f5d624d29d776ac36999563d474c462d6ea0bc92a0876385d4d839d99521ae2ba79f758d509b105af7881ec4d63434713b38"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.earlierBytes);
        // A null digest skips that hash. SHA-256 has a 64-bit length field, so the 2^61 row, whose
        // bit count needs more, is for SHA-512 alone.
        if (c.sha256) {
            Sha256Context context;
            sha256_init(&context);
            // Set after init and before update. With 2^29 earlier bytes the final count is (2^29 +
            // 3) * 8 = 2^32 + 24 bits, and a 32-bit count would keep only the 24. The hash state
            // is still the initial one, so the digest is not that of a real message this long.
            context.totalBytes = c.earlierBytes;
            sha256_update(&context, abc.data(), abc.size());
            uint8_t digest[kSha256DigestSize];
            sha256_final(&context, digest);
            EXPECT_EQ(Hex(digest, sizeof(digest)), c.sha256);
        }
        if (c.sha512) {
            Sha512Context context;
            sha512_init(&context);
            // Here the count is 2^64 + 24 bits, so the upper half of the 128-bit length field must
            // hold 1.
            context.totalBytes = c.earlierBytes;
            sha512_update(&context, abc.data(), abc.size());
            uint8_t digest[kSha512DigestSize];
            sha512_final(&context, digest);
            EXPECT_EQ(Hex(digest, sizeof(digest)), c.sha512);
        }
    }
}

TEST(DigestHmac, Rfc4231Vectors) {
    for (const HmacVector& v : kHmacVectors) {
        const HmacInput input = HmacCase(v.testCase);
        // Two hex digits stand for one byte.
        const size_t macLength = std::strlen(v.mac) / 2;
        SCOPED_TRACE("case " + std::to_string(v.testCase) + ", " + std::to_string(macLength) + "-byte MAC");
        uint8_t mac[80];
        // The marker bytes reveal writes past the requested length. With 80 bytes, at least 16
        // remain after the longest MAC of 64.
        std::memset(mac, 0xEE, sizeof(mac));
        v.hmac.oneShot(input.key.data(), input.key.size(), input.message.data(), input.message.size(), mac,
                       macLength);
        EXPECT_EQ(Hex(mac, macLength), v.mac);
        // A truncated MAC leaves the bytes after it alone.
        EXPECT_EQ(std::count(mac + macLength, mac + sizeof(mac), 0xEE), ptrdiff_t(sizeof(mac) - macLength));
    }
}

TEST(DigestHmac, ReinitAuthenticatesAnotherMessageUnderTheSameKey) {
    const HmacInput jefe = HmacCase(2);
    const Bytes other = FromText("Hi There");
    // Keyed once and then used for all the runs; the key is not passed in again.
    HmacSha256Context context;
    hmac_sha256_init(&context, jefe.key.data(), jefe.key.size());

    // The messages are held by reference to the two locals above. The other message sits between
    // runs of the first, so anything left over from an earlier run would change a later MAC.
    const struct {
        const Bytes& message;
        size_t piece;
        const char* mac;
    } kRuns[] = {
        {jefe.message, 28, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {other, 8, "6bfb115ca30df3be0dfdffe79a51cbee88186db55acc287af148d7ff6220f92e"},
        {jefe.message, 1, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {jefe.message, 5, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
    };
    for (const auto& run : kRuns) {
        // Pieces of 28 and 8 cover their messages in one update; sizes 1 and 5 split the same
        // 28-byte message, and 5 leaves a shorter last piece of 3.
        for (size_t at = 0; at < run.message.size(); at += run.piece)
            hmac_sha256_update(&context, run.message.data() + at, std::min(run.piece, run.message.size() - at));
        uint8_t mac[kSha256DigestSize];
        hmac_sha256_final(&context, mac, sizeof(mac));
        EXPECT_EQ(Hex(mac, sizeof(mac)), run.mac);
        // Returns the context to its state just after keying. It must follow final, or the next
        // run would start from a finished context.
        hmac_sha256_reinit(&context);
    }
}

TEST(DigestMd5, Rfc1321Suite) {
    for (const auto& v : kMd5Vectors) {
        SCOPED_TRACE(v.message);
        // The empty message reaches MD5Final without any update.
        EXPECT_EQ(Md5InPieces(FromText(v.message), 0), v.digest);
    }
}

TEST(DigestMd5, PiecesAndEmptyUpdatesGiveTheSameDigest) {
    const Bytes message = PatternMessage();
    // The one-update path is not used here, so the pinned digest is what ties these sizes
    // together.
    for (size_t size : {1, 55, 56, 63, 64, 65})
        EXPECT_EQ(Md5InPieces(message, size), "2b1e78d5765de9e10495a01412a1cf22") << "pieces of " << size;

    MD5Context context;
    MD5Init(&context);
    // Gives the empty updates a valid address, so the count alone says that there is nothing to
    // read.
    const uint8_t none = 0;
    // The fixed piece of 100 divides the 1000 bytes evenly; another message size would need the
    // last piece cut short.
    for (size_t at = 0; at < message.size(); at += 100) {
        // Falls at different fill levels of the 64-byte block, such as 0, 36 and 8 bytes for the
        // first three rounds, and must change none of them.
        MD5Update(&context, &none, 0);
        MD5Update(&context, message.data() + at, 100);
    }
    MD5Update(&context, &none, 0);
    uint8_t digest[kMd5DigestSize];
    MD5Final(digest, &context);
    EXPECT_EQ(Hex(digest, sizeof(digest)), "2b1e78d5765de9e10495a01412a1cf22");
}

TEST(DigestMd5, FinalZeroesTheWholeContext) {
    MD5Context context;
    MD5Init(&context);
    const Bytes message = FromText("message digest");
    MD5Update(&context, message.data(), message.size());
    uint8_t digest[kMd5DigestSize];
    MD5Final(digest, &context);

    const auto* raw = reinterpret_cast<const uint8_t*>(&context);
    // Looks at the raw bytes of the struct, so the count also includes any padding. A finished
    // context therefore holds no trace of the message and needs MD5Init before it is used again.
    EXPECT_EQ(std::count(raw, raw + sizeof(context), 0), ptrdiff_t(sizeof(context)));
    // The digest must be written out before the state is cleared.
    EXPECT_EQ(Hex(digest, sizeof(digest)), "f96b697d7cb7938d525a2f31aaf161d0");
}
