#pragma once

// The engine's block cipher: Blowfish (64-bit blocks, 16 rounds, keys of up
// to 448 bits) in ECB mode, with the published key schedule and initial
// tables. The data routines (EncryptBuffer, DecryptBuffer) differ from the
// published cipher in two ways: each half of a block is a little-endian word,
// and the subkeys of the first rounds are applied in an order of our own.
// The published block routine stays available (EncryptBlock, DecryptBlock);
// the key schedule uses it.
//
// After keying an object is only read, so any number of threads may cipher
// different buffers with it at once. Keying is not thread-safe.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/resources/BlowfishTables.h"

#include <cstddef>
#include <cstdint>

class Blowfish final {
public:
    static constexpr uint32_t kBlockSize = 8;
    static constexpr uint32_t kStoredKeyLength = 55;
    // 448 bits.
    static constexpr uint32_t kMaxKeyLength = 56;

    // The shared object, made on first use with a reference held by the
    // engine; null only when it cannot be allocated.
    static Blowfish* GetInstance();
    // A reference to the shared object, taken safely against ReleaseShared;
    // empty when there is none. Never makes one.
    static Ptr<Blowfish> GetShared();
    // Keys the shared object with the stored key. Main thread, before any job
    // uses it.
    static void InitSharedKey();
    // Drops the engine's reference; the object goes when no holder is left.
    static void ReleaseShared();
    // Replaces the built-in stored key for later InitSharedKey calls: 1 to
    // kMaxKeyLength bytes, none of them zero. Null or length 0 restores the
    // built-in key. False, changing nothing, for any other key. The key is a
    // setting: it is never logged.
    static bool SetStoredKeyOverride(const uint8_t* key, uint32_t length);

    // Keyed with the bytes before the first zero byte (null: empty key).
    explicit Blowfish(const char* key);
    Blowfish(const Blowfish&) = delete;
    Blowfish& operator=(const Blowfish&) = delete;

    // The key schedule on a zero-terminated key.
    void SetKey(const char* key);
    // The key schedule on raw bytes, zero bytes included. Length 0 leaves the
    // initial tables; the object counts as keyed either way.
    void SetKeyBytes(const uint8_t* key, uint32_t length);

    // In place, every 8-byte block on its own; nothing happens unless length
    // is a multiple of 8.
    void EncryptBuffer(void* buffer, uint32_t length) const;
    void DecryptBuffer(void* buffer, uint32_t length) const;

    // The published block routine: left is the first half as a big-endian word.
    void EncryptBlock(uint32_t& left, uint32_t& right) const;
    void DecryptBlock(uint32_t& left, uint32_t& right) const;

    bool IsInitialized() const { return mbInitialized; }
    const uint32_t* GetSubkeys() const { return mP; }
    const uint32_t* GetSBox(uint32_t index) const { return mS[index]; }

    static void AdjustRefCount(Blowfish* cipher, int32_t delta);
    int32_t GetRefCount() const { return mRefCount.Get(); }

    // Objects live in the engine heap; new answers null when it is full.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

private:
    // The initial tables, not keyed.
    Blowfish();
    void LoadInitialTables();

    RefCount mRefCount;
    bool mbInitialized = false;
    uint32_t mP[kBlowfishSubkeys];
    uint32_t mS[kBlowfishSBoxes][kBlowfishSBoxEntries];
};

inline void PtrModifyRefCount(Blowfish* cipher, int32_t delta) { Blowfish::AdjustRefCount(cipher, delta); }
