/*
 * Wraps one TLSF allocator and keeps a running byte total beside it. A successful allocation adds
 * the block's actual size plus a fixed overhead, and freeing or resizing takes the same figure
 * off, so the size has to be read while the block is live. Until Init succeeds, allocations answer
 * null.
 */
#include "GameEngine/core/TlsfHeap.h"

namespace {

void IgnoreBlock(void*, size_t, int, void*) {}

} // namespace

bool TlsfHeap::Init(uint32_t id, void* begin, void* end) {
    uint8_t* const first = static_cast<uint8_t*>(begin);
    uint8_t* const last = static_cast<uint8_t*>(end);
    // Sizes are kept in 32 bits, so a longer range is refused before anything is built in it.
    if (!first || last <= first || size_t(last - first) > UINT32_MAX)
        return false;
    tlsf_t const tlsf = tlsf_create_with_pool(first, size_t(last - first));
    if (!tlsf)
        return false;
    mId = id;
    mTlsf = tlsf;
    mSize = uint32_t(last - first);
    mBytesInUse = uint32_t(tlsf_alloc_overhead());
    mpBegin = first;
    mpEnd = last;
    return true;
}

void* TlsfHeap::Alloc(uint32_t size) {
    if (!mTlsf)
        return nullptr;
    void* const block = tlsf_malloc(mTlsf, size);
    if (block)
        mBytesInUse += GetSizeWithOverhead(block);
    return block;
}

void* TlsfHeap::AllocAligned(uint32_t size, uint32_t alignment) {
    if (!mTlsf)
        return nullptr;
    void* const block = tlsf_memalign(mTlsf, alignment, size);
    if (block)
        mBytesInUse += GetSizeWithOverhead(block);
    return block;
}

void* TlsfHeap::Realloc(void* block, uint32_t size) {
    if (!mTlsf)
        return nullptr;
    // Read before the resize, which may free or move the block. A null block charges 0, as does
    // the null result of size 0. Going from a 64-byte block to a 128-byte one replaces a charge of
    // 80 with 144.
    const uint32_t oldBytes = GetSizeWithOverhead(block);
    void* const result = tlsf_realloc(mTlsf, block, size);
    // A failed resize leaves the old block live, so nothing changes.
    if (!result && block && size != 0)
        return nullptr;
    mBytesInUse = mBytesInUse - oldBytes + GetSizeWithOverhead(result);
    return result;
}

void TlsfHeap::Free(void* block) {
    if (!block || !mTlsf)
        return;
    // Must precede tlsf_free, since the size is read from the live block.
    mBytesInUse -= GetSizeWithOverhead(block);
    tlsf_free(mTlsf, block);
}

uint32_t TlsfHeap::GetSize(const void* block) const {
    return uint32_t(tlsf_block_size(const_cast<void*>(block)));
}

uint32_t TlsfHeap::GetSizeWithOverhead(const void* block) const {
    return block ? GetSize(block) + kAccountingOverhead : 0;
}

bool TlsfHeap::Contains(const void* block) const {
    const uint8_t* const address = static_cast<const uint8_t*>(block);
    return mpBegin && address && address >= mpBegin && address <= mpEnd - 1;
}

float TlsfHeap::GetUsage() const {
    return mSize ? float(mBytesInUse) / float(mSize) : 0.0f;
}

void TlsfHeap::Walk() const {
    // A null walker would print each block, hence the empty one.
    if (mTlsf)
        tlsf_walk_pool(tlsf_get_pool(mTlsf), IgnoreBlock, nullptr);
}

pool_t TlsfHeap::GetPool() const {
    return mTlsf ? tlsf_get_pool(mTlsf) : nullptr;
}
