/*
 * Enciphers blocks and buffers with Blowfish and manages one shared cipher object with its key.
 * Keying reloads the initial tables, mixes in the key and then replaces the tables with output of
 * the standard block routine. One round routine serves both directions and both formats, since
 * they differ only in the subkey order passed as a template argument. The shared object and the
 * key override sit behind one lock, and an override takes effect only at the next InitSharedKey.
 */
#include "GameEngine/resources/Blowfish.h"

#include "GameEngine/core/EngineHeap.h"
#include "Platform/win32/Win32.h"

#include <array>
#include <bit>
#include <cstring>

namespace {

using SubkeyOrder = std::array<uint8_t, kBlowfishSubkeys>;

constexpr SubkeyOrder kStandardOrder = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};

// The data routines apply the subkeys of the first four rounds in this order.
// It is part of the format of all enciphered data: never change it.
constexpr SubkeyOrder kDataOrder = {2, 0, 3, 1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};

// A Feistel cipher is undone by the same rounds with the subkeys backwards, so decryption needs no
// round code of its own. kDataOrder starts 2, 0, 3, 1, so its reverse ends 1, 3, 0, 2.
constexpr SubkeyOrder Reversed(const SubkeyOrder& order) {
    SubkeyOrder reversed{};
    for (size_t i = 0; i < order.size(); ++i)
        reversed[i] = order[order.size() - 1 - i];
    return reversed;
}

constexpr SubkeyOrder kStandardReverseOrder = Reversed(kStandardOrder);
constexpr SubkeyOrder kDataReverseOrder = Reversed(kDataOrder);

// The built-in key of all enciphered data.
constexpr uint8_t kBuiltInKey[Blowfish::kStoredKeyLength] = {
    0x5A, 0x45, 0xD9, 0x79, 0xA0, 0x3F, 0xDE, 0x40, 0xB7, 0x60, 0xFC, 0x95, 0x88, 0xE4,
    0x71, 0x6F, 0x25, 0xD6, 0xF3, 0xEA, 0x87, 0x7E, 0x79, 0x4F, 0x3E, 0x4D, 0x47, 0x0F,
    0xFB, 0xB3, 0x25, 0x19, 0xD6, 0xDA, 0x36, 0xE1, 0x80, 0x31, 0x26, 0x6C, 0xBF, 0xE0,
    0x09, 0xF9, 0x77, 0x8E, 0xAD, 0xF2, 0x71, 0x71, 0x63, 0xFA, 0xFC, 0x8E, 0x23,
};

// mLock guards the other members; the key bytes past mKeyOverrideLength stay zero.
struct SharedState {
    Win32::CriticalSection mLock;
    Blowfish* mpInstance = nullptr;  // holds the engine's reference
    uint8_t mKeyOverride[Blowfish::kMaxKeyLength] = {};
    uint32_t mKeyOverrideLength = 0;  // 0: the built-in key
};

// Built on the first call, so it does not depend on the order in which static objects of different
// files are constructed.
SharedState& Shared() {
    static SharedState state;
    return state;
}

// memcpy allows a buffer of any alignment. Bytes 01 02 03 04 give 0x04030201 on either kind of
// machine.
inline uint32_t LoadLittleEndian(const uint8_t* bytes) {
    uint32_t word;
    std::memcpy(&word, bytes, sizeof(word));
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap32(word);
    return word;
}

inline void StoreLittleEndian(uint8_t* bytes, uint32_t word) {
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap32(word);
    std::memcpy(bytes, &word, sizeof(word));
}

// Each byte of x picks from its own box: 0x01020304 uses s[0][1], s[1][2], s[2][3] and s[3][4].
// The sums wrap at 32 bits, as the cipher requires.
inline uint32_t Round(const uint32_t (*s)[kBlowfishSBoxEntries], uint32_t x) {
    return ((s[0][x >> 24] + s[1][(x >> 16) & 0xFF]) ^ s[2][(x >> 8) & 0xFF]) + s[3][x & 0xFF];
}

// Sixteen Feistel rounds and the final whitening, taking the subkeys in the
// given order; the indices are constants, so the rounds unroll fully.
template <const SubkeyOrder& Order>
inline void CipherBlock(const uint32_t* p, const uint32_t (*s)[kBlowfishSBoxEntries], uint32_t& left,
                        uint32_t& right) {
    uint32_t l = left ^ p[Order[0]];
    uint32_t r = right;
#define BLOWFISH_ROUND_PAIR(n)            \
    r ^= Round(s, l) ^ p[Order[n]];       \
    l ^= Round(s, r) ^ p[Order[n + 1]];
    // Each pair lets the halves trade roles instead of swapping them. The pairs use up Order[1] to
    // Order[16], which leaves Order[0] for the step above and Order[17] for the one below.
    BLOWFISH_ROUND_PAIR(1)
    BLOWFISH_ROUND_PAIR(3)
    BLOWFISH_ROUND_PAIR(5)
    BLOWFISH_ROUND_PAIR(7)
    BLOWFISH_ROUND_PAIR(9)
    BLOWFISH_ROUND_PAIR(11)
    BLOWFISH_ROUND_PAIR(13)
    BLOWFISH_ROUND_PAIR(15)
#undef BLOWFISH_ROUND_PAIR
    left = r ^ p[Order[17]];
    // The halves leave crossed over; without this, the reversed subkey order would not undo the
    // block.
    right = l;
}

template <const SubkeyOrder& Order>
void CipherBuffer(const uint32_t* p, const uint32_t (*s)[kBlowfishSBoxEntries], void* buffer, uint32_t length) {
    if (length % Blowfish::kBlockSize != 0)
        return;
    auto* block = static_cast<uint8_t*>(buffer);
    auto* const end = block + length;
    for (; block != end; block += Blowfish::kBlockSize) {
        uint32_t left = LoadLittleEndian(block);
        uint32_t right = LoadLittleEndian(block + 4);
        CipherBlock<Order>(p, s, left, right);
        StoreLittleEndian(block, left);
        StoreLittleEndian(block + 4, right);
    }
}

} // namespace

Blowfish* Blowfish::GetInstance() {
    SharedState& shared = Shared();
    // Held over both the test and the creation, so two threads cannot each make an object. The
    // pointer returned carries no reference of its own; GetShared gives one that does.
    Win32::ScopedLock lock(shared.mLock);
    if (!shared.mpInstance) {
        shared.mpInstance = new Blowfish();
        // The class's operator new is noexcept and may answer null, in which case the constructor
        // does not run.
        if (shared.mpInstance)
            AdjustRefCount(shared.mpInstance, 1);
    }
    return shared.mpInstance;
}

Ptr<Blowfish> Blowfish::GetShared() {
    SharedState& shared = Shared();
    Win32::ScopedLock lock(shared.mLock);
    // The Ptr is built before the lock is released, so ReleaseShared cannot drop the last
    // reference in between.
    return shared.mpInstance;
}

void Blowfish::InitSharedKey() {
    Blowfish* const instance = GetInstance();
    if (!instance)
        return;
    SharedState& shared = Shared();
    Win32::ScopedLock lock(shared.mLock);
    if (shared.mKeyOverrideLength)
        instance->SetKeyBytes(shared.mKeyOverride, shared.mKeyOverrideLength);
    else
        instance->SetKeyBytes(kBuiltInKey, kStoredKeyLength);
}

void Blowfish::ReleaseShared() {
    SharedState& shared = Shared();
    Blowfish* instance;
    {
        // Only the detaching needs the lock; the reference is dropped after it, so a destruction
        // runs outside. A later GetInstance makes a new object, which needs InitSharedKey again.
        Win32::ScopedLock lock(shared.mLock);
        instance = shared.mpInstance;
        shared.mpInstance = nullptr;
    }
    if (instance)
        AdjustRefCount(instance, -1);
}

bool Blowfish::SetStoredKeyOverride(const uint8_t* key, uint32_t length) {
    if (key && length) {
        if (length > kMaxKeyLength || std::memchr(key, 0, length))
            return false;
    } else {
        length = 0;
    }
    SharedState& shared = Shared();
    Win32::ScopedLock lock(shared.mLock);
    // Clears the tail of a longer former key: 10 bytes set after 56 would otherwise leave 46 old
    // ones behind.
    std::memset(shared.mKeyOverride, 0, sizeof(shared.mKeyOverride));
    if (length)
        std::memcpy(shared.mKeyOverride, key, length);
    shared.mKeyOverrideLength = length;
    return true;
}

Blowfish::Blowfish() { LoadInitialTables(); }

Blowfish::Blowfish(const char* key) { SetKey(key); }

void Blowfish::LoadInitialTables() {
    std::memcpy(mP, kBlowfishInitialP, sizeof(mP));
    std::memcpy(mS, kBlowfishInitialS, sizeof(mS));
}

void Blowfish::SetKey(const char* key) {
    SetKeyBytes(reinterpret_cast<const uint8_t*>(key), key ? uint32_t(std::strlen(key)) : 0);
}

void Blowfish::SetKeyBytes(const uint8_t* key, uint32_t length) {
    // Starting from the initial tables makes the result depend on this key alone, not on an
    // earlier one.
    LoadInitialTables();
    if (key && length) {
        uint32_t next = 0;
        // The key repeats until all 18 subkeys, 72 bytes, are covered, with its first byte highest
        // in each word. A three-byte key A B C gives ABCA, BCAB, CABC and so on.
        for (uint32_t& subkey : mP) {
            uint32_t word = 0;
            for (int i = 0; i < 4; ++i) {
                word = (word << 8) | key[next];
                next = next + 1 == length ? 0 : next + 1;
            }
            subkey ^= word;
        }
        uint32_t left = 0;
        uint32_t right = 0;
        // The order matters: each call enciphers the previous output with tables already partly
        // replaced. The subkeys take 9 calls and the boxes 4 * 128, 521 in all. EncryptBlock must
        // keep the standard order here, or every key would yield other tables.
        for (uint32_t i = 0; i < kBlowfishSubkeys; i += 2) {
            EncryptBlock(left, right);
            mP[i] = left;
            mP[i + 1] = right;
        }
        for (auto& box : mS) {
            for (uint32_t i = 0; i < kBlowfishSBoxEntries; i += 2) {
                EncryptBlock(left, right);
                box[i] = left;
                box[i + 1] = right;
            }
        }
    }
    mbInitialized = true;
}

void Blowfish::EncryptBuffer(void* buffer, uint32_t length) const {
    CipherBuffer<kDataOrder>(mP, mS, buffer, length);
}

void Blowfish::DecryptBuffer(void* buffer, uint32_t length) const {
    CipherBuffer<kDataReverseOrder>(mP, mS, buffer, length);
}

void Blowfish::EncryptBlock(uint32_t& left, uint32_t& right) const {
    CipherBlock<kStandardOrder>(mP, mS, left, right);
}

void Blowfish::DecryptBlock(uint32_t& left, uint32_t& right) const {
    CipherBlock<kStandardReverseOrder>(mP, mS, left, right);
}

void Blowfish::AdjustRefCount(Blowfish* cipher, int32_t delta) {
    // The object is destroyed when the count reaches zero, so a caller passing -1 must not use the
    // pointer afterwards.
    AdjustRefCountDestroyAtZero(cipher, cipher->mRefCount, delta);
}

void* Blowfish::operator new(size_t size) noexcept {
    // The heap takes a 32-bit size, so a larger request answers null instead of being cut short.
    return size <= UINT32_MAX ? EngineHeap::Alloc(uint32_t(size), 16) : nullptr;
}

void Blowfish::operator delete(void* block) noexcept { EngineHeap::Free(block); }
