/*
 * Checks the Blowfish class against known answers, against a second plain implementation, and for
 * its keying and shared-object rules. The known vectors confirm ReferenceBlock, and
 * ReferenceBuffer then uses it to work out what the buffer routines must give. The reference
 * borrows the subkeys and S-boxes of the cipher under test, so it checks the rounds and the subkey
 * order, while the key schedule is checked by the known vectors. The shared object and its key
 * override are static state, so the tests that touch them release or reset them at the end.
 */
#include "GameEngine/resources/Blowfish.h"

#include "TestSourceStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Two digits make one byte, so "F0E1" gives F0, E1. An odd last digit is dropped and an empty
// string gives no bytes. std::stoul throws on a pair that does not start with a hex digit.
std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

uint64_t FromHex64(const std::string& hex) { return std::stoull(hex, nullptr, 16); }

// The published block routine written plainly, on subkeys given in the order
// they are applied.
void ReferenceBlock(const uint32_t* subkeys, const Blowfish& tables, uint32_t& left, uint32_t& right) {
    // The key schedule rewrites the S-boxes as well as the subkeys, so they are taken from the
    // keyed cipher and not from the initial tables.
    const uint32_t* s[4] = {tables.GetSBox(0), tables.GetSBox(1), tables.GetSBox(2), tables.GetSBox(3)};
    // For x = 0x01020304 this is ((s[0][1] + s[1][2]) ^ s[2][3]) + s[3][4]. The sums wrap at 32
    // bits, and the order of add, xor, add must stay as it is because the two operations do not
    // mix freely.
    auto f = [&](uint32_t x) {
        return ((s[0][x >> 24] + s[1][(x >> 16) & 0xFF]) ^ s[2][(x >> 8) & 0xFF]) + s[3][x & 0xFF];
    };
    uint32_t l = left;
    uint32_t r = right;
    for (int i = 0; i < 16; ++i) {
        l ^= subkeys[i];
        r ^= f(l);
        std::swap(l, r);
    }
    // The loop swaps after its last round too. This undoes that swap, so that subkey 16 meets the
    // right half and subkey 17 the left.
    std::swap(l, r);
    r ^= subkeys[16];
    l ^= subkeys[17];
    left = l;
    right = r;
}

// The order in which the data routines apply the subkeys when enciphering.
// It is part of the format of every enciphered file.
constexpr uint8_t kDataOrder[18] = {2, 0, 3, 1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};

// Bytes 01 02 03 04 give 0x04030201 on any host. The casts come before the shifts, so a top byte
// of 0x80 or more is not shifted into the sign bit of an int.
uint32_t LoadLittle(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void StoreLittle(uint8_t* bytes, uint32_t word) {
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(word >> (8 * i));
}

// What the data routines must produce, derived from the published routine:
// little-endian halves and the subkeys in the data order (reversed to decipher).
std::vector<uint8_t> ReferenceBuffer(const Blowfish& cipher, std::vector<uint8_t> bytes, bool encipher) {
    uint32_t subkeys[18];
    // Enciphering starts with subkey 2 and ends with subkey 17; deciphering starts with 17 and
    // ends with 2. Running the same rounds on the reversed list undoes them, so ReferenceBlock
    // serves both directions.
    for (int i = 0; i < 18; ++i)
        subkeys[i] = cipher.GetSubkeys()[kDataOrder[encipher ? i : 17 - i]];
    // Whole blocks only: with 13 bytes the block at 0 is done, the one at 8 would need 16 bytes,
    // and the last five stay as they were.
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        uint32_t left = LoadLittle(&bytes[i]);
        uint32_t right = LoadLittle(&bytes[i + 4]);
        ReferenceBlock(subkeys, cipher, left, right);
        StoreLittle(&bytes[i], left);
        StoreLittle(&bytes[i + 4], right);
    }
    return bytes;
}

// Returns a copy, so a list taken under one key can still be compared after the object has been
// keyed again, as the override test does with builtIn.
std::vector<uint32_t> Subkeys(const Blowfish& cipher) {
    return std::vector<uint32_t>(cipher.GetSubkeys(), cipher.GetSubkeys() + kBlowfishSubkeys);
}

// The sizes are those of whole arrays, so all 256 words of a box and all the subkeys are compared.
// One differing word is enough to answer false.
bool HasInitialTables(const Blowfish& cipher) {
    for (uint32_t box = 0; box < kBlowfishSBoxes; ++box)
        if (std::memcmp(cipher.GetSBox(box), kBlowfishInitialS[box], sizeof(kBlowfishInitialS[box])) != 0)
            return false;
    return std::memcmp(cipher.GetSubkeys(), kBlowfishInitialP, sizeof(kBlowfishInitialP)) == 0;
}

} // namespace

TEST(Blowfish, InitialTablesAreTheDigitsOfPi) {
    EXPECT_EQ(0x243F6A88u, kBlowfishInitialP[0]);
    EXPECT_EQ(0x8979FB1Bu, kBlowfishInitialP[17]);
    EXPECT_EQ(0xD1310BA6u, kBlowfishInitialS[0][0]);
    EXPECT_EQ(0x3AC372E6u, kBlowfishInitialS[3][255]);
    // The tables run on without a gap: the last P word, the first S-box's end,
    // the second S-box's start.
    EXPECT_EQ(0x6E85076Au, kBlowfishInitialS[0][255]);
    EXPECT_EQ(0x4B7A70E9u, kBlowfishInitialS[1][0]);
}

// Each vector is checked three ways: the cipher must give the known result, the reference must
// agree with the cipher, and deciphering must lead back to the plain text.
TEST(Blowfish, PublishedRoutineMatchesPublishedVectors) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    // The texts are read as big-endian numbers: plain text 0123456789ABCDEF becomes left
    // 0x01234567 and right 0x89ABCDEF.
    const Case cases[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
        // Keys of one byte up to 24 bytes, cycled through the subkeys.
        {"F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
        {"F0E1D2C3B4A59687", "FEDCBA9876543210", "E87A244E2CC85E82"},
        {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210", "05044B62FA52D080"},
    };
    // One object is keyed again for every case, so a schedule that built on the tables of the
    // previous key would fail from the second case on.
    Blowfish cipher("");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::vector<uint8_t> key = FromHex(c.key);
        cipher.SetKeyBytes(key.data(), uint32_t(key.size()));
        const uint64_t plain = FromHex64(c.plain);
        uint32_t left = uint32_t(plain >> 32);
        uint32_t right = uint32_t(plain);
        cipher.EncryptBlock(left, right);
        EXPECT_EQ(FromHex64(c.cipher), uint64_t(left) << 32 | right);

        // The plain reference agrees, so it can derive the data routines' vectors.
        uint32_t refLeft = uint32_t(plain >> 32);
        uint32_t refRight = uint32_t(plain);
        // The subkeys go in as they are stored, because EncryptBlock applies them in that order.
        // The buffer routines do not, which is why ReferenceBuffer has to reorder them.
        ReferenceBlock(cipher.GetSubkeys(), cipher, refLeft, refRight);
        EXPECT_EQ(left, refLeft);
        EXPECT_EQ(right, refRight);

        // left and right still hold the cipher text here, since the reference worked on its own
        // copies.
        cipher.DecryptBlock(left, right);
        EXPECT_EQ(plain, uint64_t(left) << 32 | right);
    }
}

TEST(Blowfish, DataRoutinesMatchVectorsDerivedFromThePublishedRoutine) {
    const char* const keys[] = {"engine", "a much longer key that wraps around the eighteen subkeys at least once!!"};
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        const Blowfish cipher(key);
        // The length must be a multiple of eight. For 13 bytes the cipher would change nothing,
        // while ReferenceBuffer would still work on the first eight.
        const std::vector<uint8_t> plain = RandomBytes(256, 7);

        std::vector<uint8_t> bytes = plain;
        cipher.EncryptBuffer(bytes.data(), uint32_t(bytes.size()));
        EXPECT_EQ(ReferenceBuffer(cipher, plain, true), bytes);
        EXPECT_NE(plain, bytes);

        cipher.DecryptBuffer(bytes.data(), uint32_t(bytes.size()));
        EXPECT_EQ(plain, bytes);

        // Deciphering bytes that were never enciphered follows the reversed order too.
        cipher.DecryptBuffer(bytes.data(), uint32_t(bytes.size()));
        // bytes was back to the plain text after the round trip, so this compares a single
        // deciphering pass over plain.
        EXPECT_EQ(ReferenceBuffer(cipher, plain, false), bytes);
    }
}

TEST(Blowfish, RoundTripRestoresEveryBlockOnItsOwn) {
    const Blowfish cipher("round trip");
    const std::vector<uint8_t> plain = RandomBytes(4096, 11);
    std::vector<uint8_t> bytes = plain;
    cipher.EncryptBuffer(bytes.data(), uint32_t(bytes.size()));
    // ECB: equal plain blocks give equal cipher blocks, wherever they are.
    std::vector<uint8_t> repeated(64, 0x5A);
    // The 64 equal bytes are eight equal blocks. Any chaining from block to block would make the
    // later ones differ from the first.
    cipher.EncryptBuffer(repeated.data(), uint32_t(repeated.size()));
    for (size_t i = 8; i < repeated.size(); i += 8)
        EXPECT_EQ(0, std::memcmp(repeated.data(), repeated.data() + i, 8));
    cipher.DecryptBuffer(bytes.data(), uint32_t(bytes.size()));
    EXPECT_EQ(plain, bytes);
}

// A length that is not a multiple of eight makes the whole call do nothing; it is not rounded
// down. Length 13 therefore changes no byte, while length 8 changes the first eight and leaves the
// other five.
TEST(Blowfish, OnlyWholeBlockLengthsAreCiphered) {
    const Blowfish cipher("thirteen");
    const std::vector<uint8_t> plain = RandomBytes(13, 3);
    struct Case {
        uint32_t length;
        size_t changedPrefix;
    };
    for (const Case& c : {Case{13, 0}, Case{8, 8}, Case{7, 0}, Case{0, 0}}) {
        SCOPED_TRACE(c.length);
        for (bool encipher : {true, false}) {
            std::vector<uint8_t> bytes = plain;
            if (encipher)
                cipher.EncryptBuffer(bytes.data(), c.length);
            else
                cipher.DecryptBuffer(bytes.data(), c.length);
            // With a prefix of 0 this covers all 13 bytes. With 8 it covers the five bytes past
            // the given length, which must not be touched.
            EXPECT_TRUE(std::equal(bytes.begin() + c.changedPrefix, bytes.end(), plain.begin() + c.changedPrefix));
            if (c.changedPrefix) {
                EXPECT_FALSE(std::equal(bytes.begin(), bytes.begin() + 8, plain.begin()));
            }
        }
    }
}

TEST(Blowfish, EmptyKeyKeepsInitialTablesAndCountsAsKeyed) {
    const Blowfish empty("");
    EXPECT_TRUE(empty.IsInitialized());
    EXPECT_TRUE(HasInitialTables(empty));
    // A null key string is accepted as well and must leave the object in the same state as above.
    const Blowfish none(nullptr);
    EXPECT_TRUE(none.IsInitialized());
    EXPECT_TRUE(HasInitialTables(none));

    // Keying again starts from the initial tables.
    Blowfish rekeyed("first");
    rekeyed.SetKey("second");
    // A schedule that went on from the tables of "first" would mix both keys and differ from a
    // fresh object.
    EXPECT_EQ(Subkeys(Blowfish("second")), Subkeys(rekeyed));
    rekeyed.SetKey("");
    EXPECT_TRUE(HasInitialTables(rekeyed));
}

TEST(Blowfish, KeyStringIsCutAtItsFirstZeroByte) {
    // The last zero ends the C string, and the one in the middle is where SetKey has to stop,
    // leaving "ab".
    const char withZero[] = {'a', 'b', '\0', 'c', 'd', '\0'};
    EXPECT_EQ(Subkeys(Blowfish("ab")), Subkeys(Blowfish(withZero)));

    // The raw key schedule keeps zero bytes.
    Blowfish raw("");
    // Length 5 covers a, b, zero, c, d and leaves out the terminator.
    raw.SetKeyBytes(reinterpret_cast<const uint8_t*>(withZero), 5);
    EXPECT_NE(Subkeys(Blowfish("ab")), Subkeys(raw));
}

TEST(Blowfish, SharedObjectLifecycle) {
    // An earlier test may have left a shared object behind, so the test starts by dropping it.
    Blowfish::ReleaseShared();
    EXPECT_FALSE(Blowfish::GetShared());

    // The first call makes the object without keying it. The raw pointer takes no reference, so
    // the count of 1 below is the one held by the class.
    Blowfish* const shared = Blowfish::GetInstance();
    ASSERT_NE(nullptr, shared);
    EXPECT_EQ(shared, Blowfish::GetInstance());
    EXPECT_FALSE(shared->IsInitialized());
    EXPECT_EQ(1, shared->GetRefCount());

    // Keys the existing object in place, so the pointer taken before stays valid.
    Blowfish::InitSharedKey();
    EXPECT_TRUE(shared->IsInitialized());
    EXPECT_FALSE(HasInitialTables(*shared));

    // A holder keeps the object after the engine lets go.
    Ptr<Blowfish> holder = Blowfish::GetShared();
    EXPECT_EQ(shared, holder.Get());
    EXPECT_EQ(2, shared->GetRefCount());
    Blowfish::ReleaseShared();
    EXPECT_FALSE(Blowfish::GetShared());
    EXPECT_EQ(1, holder->GetRefCount());
    std::vector<uint8_t> bytes = RandomBytes(64, 5);
    holder->EncryptBuffer(bytes.data(), uint32_t(bytes.size()));
    // Gives up the last reference, so the raw pointer in shared must not be used after this.
    holder = nullptr;
}

TEST(Blowfish, StoredKeyOverrideKeysTheSharedObject) {
    // A key with a zero byte is refused, and so is one a single byte over kMaxKeyLength.
    const uint8_t zero[] = {'k', 0, 'y'};
    EXPECT_FALSE(Blowfish::SetStoredKeyOverride(zero, sizeof(zero)));
    const std::vector<uint8_t> tooLong(Blowfish::kMaxKeyLength + 1, 'x');
    EXPECT_FALSE(Blowfish::SetStoredKeyOverride(tooLong.data(), uint32_t(tooLong.size())));

    Blowfish::InitSharedKey();
    // Read while no override is in force, to compare with once the override has been taken away
    // again.
    const std::vector<uint32_t> builtIn = Subkeys(*Blowfish::GetInstance());

    const char key[] = "an override of our own";
    // The length leaves out the terminating zero, since a key with a zero byte was refused above.
    // The override shows in the shared object once InitSharedKey has run again.
    ASSERT_TRUE(Blowfish::SetStoredKeyOverride(reinterpret_cast<const uint8_t*>(key), sizeof(key) - 1));
    Blowfish::InitSharedKey();
    EXPECT_EQ(Subkeys(Blowfish(key)), Subkeys(*Blowfish::GetInstance()));

    // Null with length 0 removes the override. Left in place, it would key the shared object of
    // later tests.
    ASSERT_TRUE(Blowfish::SetStoredKeyOverride(nullptr, 0));
    Blowfish::InitSharedKey();
    EXPECT_EQ(builtIn, Subkeys(*Blowfish::GetInstance()));
    Blowfish::ReleaseShared();
}

TEST(Blowfish, ObjectsAreReferenceCounted) {
    Ptr<Blowfish> cipher(new Blowfish("counted"));
    ASSERT_TRUE(cipher);
    EXPECT_EQ(1, cipher->GetRefCount());
    {
        // A copy of the Ptr adds one reference, and the end of the scope takes it back.
        const Ptr<Blowfish> second = cipher;
        EXPECT_EQ(2, cipher->GetRefCount());
    }
    EXPECT_EQ(1, cipher->GetRefCount());
}
