#pragma once

// One block of raw bytes of a known size from the engine heap, for types
// that carry opaque data. Stored as an int32 size followed by that many
// bytes. The size is 0 exactly when there is no data.

#include "GameEngine/meta/MetaClassDescription.h"

#include <cstdint>

class MetaStream;

class BinaryBuffer {
public:
    static constexpr uint32_t kAlignment = 4;

    BinaryBuffer() = default;
    ~BinaryBuffer() { Clear(); }
    // Copies the bytes into a block of its own; a copy that cannot get its
    // memory is empty.
    BinaryBuffer(const BinaryBuffer& other);
    BinaryBuffer& operator=(const BinaryBuffer& other);
    BinaryBuffer(BinaryBuffer&& other) noexcept;
    BinaryBuffer& operator=(BinaryBuffer&& other) noexcept;

    // Frees the bytes.
    void Clear();
    // Sets every byte.
    void Fill(uint8_t value);
    // Replaces the bytes with `size` bytes copied from `source`, or zeroed
    // without one. False only when a non-zero block could not be had; the
    // buffer is then empty.
    bool SetData(int32_t size, const void* source, uint32_t alignment = kAlignment);

    void* GetData() { return mpData; }
    const void* GetData() const { return mpData; }
    int32_t GetSize() const { return mDataSize; }

    // The size, then the bytes. Reading frees the old bytes first. A size
    // that is negative or runs past what the stream holds is refused; when
    // the block cannot be had the bytes are skipped and the result is 3.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* description,
                                           MetaMemberDescription* member, void* userData);
    static int32_t MetaOperation_Equivalence(void* object, MetaClassDescription* description,
                                             MetaMemberDescription* member, void* userData);
    static void BuildMetaClassDescription(MetaClassDescription& description);

private:
    void* mpData = nullptr;
    int32_t mDataSize = 0;
};

ENGINE_CLASS_TYPE_NAME(BinaryBuffer);
