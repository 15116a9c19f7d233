/*
 * Ties each vertex attribute, known by kind and index, to a buffer slot and a byte offset, and
 * lets states share counted buffers. AddVertexBuffer, MergeBuffersFrom and CloneSharingBuffers
 * fill the slots and rows; the stream getters read them for CPU data, and BuildPlatformDesc copies
 * them into a device description. StartLoads records the buffers' load jobs as one combined job,
 * and PrepareForFrame queues each state along the mSource chain that has not succeeded, with
 * RetryFailedBufferJobs as its callback. Slots below mVertexBufferCount must hold a buffer, since
 * several loops dereference them unchecked.
 */
#include "GameEngine/render/core/K3MeshVertexState.h"

#include "GameEngine/render/core/K3EffectCache.h"
#include "GameEngine/render/core/RenderFrameContext.h"

#include <algorithm>

// Every check that can refuse the call comes before the first change, so a null result leaves the
// slots and rows as they were.
K3MeshBuffer* K3MeshVertexState::AddVertexBuffer(uint32_t vertexCount, const K3MeshAttributeDesc* attributes,
                                                 int32_t attributeCount, int32_t usage, bool bPerInstance,
                                                 int32_t* outPositions) {
    if (!attributes || attributeCount <= 0 || attributeCount > kMaxAttributes ||
        mVertexBufferCount >= kMaxVertexBuffers)
        return nullptr;
    // Rows already there are rebound, not added: count only the new ones.
    int32_t added = 0;
    for (int32_t i = 0; i < attributeCount; ++i) {
        // A pair listed twice takes one row, so only its first appearance may count; otherwise a
        // list that fits could be refused.
        bool bListedBefore = false;
        for (int32_t j = 0; j < i && !bListedBefore; ++j)
            bListedBefore = attributes[j].mKind == attributes[i].mKind && attributes[j].mIndex == attributes[i].mIndex;
        if (!bListedBefore && FindAttribute(attributes[i].mKind, attributes[i].mIndex) < 0)
            ++added;
    }
    if (mAttributeCount + added > kMaxAttributes)
        return nullptr;
    // The stride follows from the attributes; set once they are laid out.
    K3MeshBuffer* const buffer = K3MeshBuffer::CreateVertexBuffer(vertexCount, 0, usage);
    if (!buffer)
        return nullptr;
    // The slot is claimed here but filled at the end; nothing in between looks into
    // mVertexBuffers.
    const int32_t bufferIndex = mVertexBufferCount++;
    uint32_t offset = 0;
    for (int32_t i = 0; i < attributeCount; ++i) {
        // Cannot be -1: the count above left room for each new row. For a pair listed twice the
        // later entry overwrites the row, yet both entries take space in the stride.
        const int32_t row = FindOrAddAttribute(attributes[i].mKind, attributes[i].mIndex);
        GFXPlatformAttributeParams& attribute = mAttributes[row];
        attribute.mFormat = attributes[i].mFormat;
        attribute.mPerInstance = bPerInstance ? 1 : 0;
        attribute.mBufferIndex = bufferIndex;
        attribute.mBufferOffset = int32_t(offset);
        const uint32_t size = uint32_t(GFXPlatformContext::GetAttributeFormatInfo(attributes[i].mFormat).mSize);
        // Rounds the size up to a multiple of 4. Sizes 12, 6 and 4 give offsets 0, 12 and 20 and a
        // stride of 24, the 6 taking 8 bytes.
        offset += (size + 3) & ~3u;
        if (outPositions)
            outPositions[i] = row;
    }
    buffer->mStride = offset;
    mVertexBuffers[bufferIndex] = buffer;
    return buffer;
}

// Works in two passes, because the other's rows name slots of its own table and must be
// translated. If this state holds A and B and the other B and C, slots becomes 1, 2: B is found, C
// is appended, and a row bound to the other's slot 1 is bound to slot 2 here.
void K3MeshVertexState::MergeBuffersFrom(const K3MeshVertexState& other) {
    // Where each of the other's buffers lies here; -1 for one with no room.
    int32_t slots[kMaxVertexBuffers];
    for (int32_t i = 0; i < other.mVertexBufferCount; ++i) {
        int32_t slot = FindVertexBuffer(other.mVertexBuffers[i].Get());
        if (slot < 0 && mVertexBufferCount < kMaxVertexBuffers) {
            slot = mVertexBufferCount++;
            mVertexBuffers[slot] = other.mVertexBuffers[i];
        }
        slots[i] = slot;
    }
    for (int32_t row = 0; row < other.mAttributeCount; ++row) {
        const GFXPlatformAttributeParams& source = other.mAttributes[row];
        // Leaves out rows bound to no valid slot and rows whose buffer found no room, so a row
        // already here keeps its old binding in those cases.
        if (source.mBufferIndex < 0 || source.mBufferIndex >= other.mVertexBufferCount ||
            slots[source.mBufferIndex] < 0)
            continue;
        const int32_t target = FindOrAddAttribute(source.mAttribute, source.mAttributeIndex);
        if (target < 0)
            continue;
        GFXPlatformAttributeParams& attribute = mAttributes[target];
        attribute.mFormat = source.mFormat;
        attribute.mBufferOffset = source.mBufferOffset;
        attribute.mBufferIndex = slots[source.mBufferIndex];
    }
    if (other.mIndexBuffer)
        mIndexBuffer = other.mIndexBuffer;
}

K3MeshVertexState* K3MeshVertexState::CloneSharingBuffers(K3MeshVertexState* source) {
    if (!source)
        return nullptr;
    K3MeshVertexState* const clone = new K3MeshVertexState;
    if (!clone)
        return nullptr;
    // The counted reference keeps the source alive and lets PrepareForFrame reach the source's
    // job, as no job is recorded in the clone here.
    clone->mSource = source;
    for (int32_t i = 0; i < source->mVertexBufferCount; ++i)
        clone->mVertexBuffers[i] = source->mVertexBuffers[i];
    clone->mVertexBufferCount = source->mVertexBufferCount;
    std::copy_n(source->mAttributes, source->mAttributeCount, clone->mAttributes);
    clone->mAttributeCount = source->mAttributeCount;
    clone->mIndexBuffer = source->mIndexBuffer;
    return clone;
}

int32_t K3MeshVertexState::FindAttribute(int32_t kind, int32_t index) const {
    for (int32_t row = 0; row < mAttributeCount; ++row)
        if (mAttributes[row].mAttribute == kind && mAttributes[row].mAttributeIndex == index)
            return row;
    return -1;
}

int32_t K3MeshVertexState::FindOrAddAttribute(int32_t kind, int32_t index) {
    const int32_t found = FindAttribute(kind, index);
    // One return serves two cases: the row that was found, or -1 when the pair is missing and the
    // table is full.
    if (found >= 0 || mAttributeCount >= kMaxAttributes)
        return found;
    GFXPlatformAttributeParams& attribute = mAttributes[mAttributeCount];
    // Resets the whole row before naming it, so nothing of an earlier use of the slot shows
    // through.
    attribute = GFXPlatformAttributeParams();
    attribute.mAttribute = kind;
    attribute.mAttributeIndex = index;
    return mAttributeCount++;
}

int32_t K3MeshVertexState::FindVertexBuffer(const K3MeshBuffer* buffer) const {
    for (int32_t slot = 0; slot < mVertexBufferCount; ++slot)
        if (mVertexBuffers[slot].Get() == buffer)
            return slot;
    return -1;
}

uint32_t K3MeshVertexState::GetMaxVertexCount() const {
    uint32_t count = 0;
    for (int32_t i = 0; i < mVertexBufferCount; ++i)
        count = std::max(count, mVertexBuffers[i]->mCount);
    return count;
}

// Shared buffers count in full in each state that holds them, so adding up a source and its clone
// counts the same memory twice.
uint64_t K3MeshVertexState::GetByteSize() const {
    uint64_t bytes = mIndexBuffer ? mIndexBuffer->GetByteSize() : 0;
    for (int32_t i = 0; i < mVertexBufferCount; ++i)
        bytes += mVertexBuffers[i]->GetByteSize();
    return bytes;
}

namespace {

// The buffer's CPU copy once its job is done and succeeded, else null.
const uint8_t* FinishedCPUData(K3MeshBuffer* buffer) {
    // Waiting comes before the CPU copy is looked at, so the caller may block here until the load
    // job ends.
    if (!buffer || buffer->Wait() != eJobResult_Success)
        return nullptr;
    return static_cast<const uint8_t*>(buffer->GetHeldCPUData());
}

} // namespace

// Vertex i of the attribute lies at outData + i * outStride. The pointer leads into the buffer's
// own copy and carries no reference, so the caller must keep the buffer alive. On false the
// outputs are left untouched.
bool K3MeshVertexState::GetAttributeStream(int32_t kind, int32_t index, const void*& outData, int32_t& outFormat,
                                           uint32_t& outStride) const {
    const int32_t row = FindAttribute(kind, index);
    if (row < 0)
        return false;
    const GFXPlatformAttributeParams& attribute = mAttributes[row];
    // A row bound to no valid slot gives null here, which FinishedCPUData turns into a false
    // result.
    K3MeshBuffer* const buffer = GetVertexBuffer(attribute.mBufferIndex);
    const uint8_t* const data = FinishedCPUData(buffer);
    if (!data)
        return false;
    outData = data + attribute.mBufferOffset;
    outFormat = attribute.mFormat;
    outStride = buffer->mStride;
    return true;
}

bool K3MeshVertexState::GetIndexStream(const void*& outData, int32_t& outIndexFormat) const {
    const uint8_t* const data = FinishedCPUData(mIndexBuffer);
    if (!data)
        return false;
    outData = data;
    outIndexFormat = mIndexBuffer->mIndexFormat;
    return true;
}

K3MeshBuffer* K3MeshVertexState::GetVertexBuffer(int32_t index) const {
    return index >= 0 && index < mVertexBufferCount ? mVertexBuffers[index].Get() : nullptr;
}

// The description holds plain pointers to the device buffers as they are at this moment, null for
// a buffer that has none yet. They are not counted, so it goes stale once a buffer replaces its
// device buffer.
void K3MeshVertexState::BuildPlatformDesc(GFXPlatformVertexStateDesc& desc, uint64_t inputMask) const {
    desc = GFXPlatformVertexStateDesc();
    desc.mVertexInputMask = inputMask;
    if (mIndexBuffer) {
        desc.mpIndexBuffer = mIndexBuffer->GetPlatformBuffer();
        desc.mIndexFormat = mIndexBuffer->mIndexFormat;
    }
    for (int32_t i = 0; i < mVertexBufferCount; ++i) {
        desc.mpVertexBuffers[i] = mVertexBuffers[i]->GetPlatformBuffer();
        desc.mStrides[i] = mVertexBuffers[i]->mStride;
    }
    std::copy_n(mAttributes, mAttributeCount, desc.mAttributes);
    desc.mInstanceDataCount = mVertexCountPerInstance;
    desc.mVertexBufferCount = uint32_t(mVertexBufferCount);
    desc.mAttributeCount = uint32_t(mAttributeCount);
}

void K3MeshVertexState::DropVertexInputs() const {
    if (K3EffectCache* const cache = GetEffectCache())
        cache->DropVertexInputs(this);
}

void K3MeshVertexState::ReleaseResources() {
    // Bindings go first, while the buffers they were made from are still referenced; the lines
    // below may drop the last reference.
    DropVertexInputs();
    for (int32_t i = 0; i < mVertexBufferCount; ++i)
        mVertexBuffers[i] = nullptr;
    mVertexBufferCount = 0;
    mIndexBuffer = nullptr;
    mSource = nullptr;
}

void K3MeshVertexState::StartLoads() {
    // Room for each vertex buffer and the index buffer, so the lambda can append without a bounds
    // check.
    JobHandleBase handles[kMaxVertexBuffers + 1];
    uint32_t count = 0;
    auto start = [&](K3MeshBuffer* buffer) {
        if (!buffer)
            return;
        JobHandleBase handle = buffer->CreateLoadJob();
        if (!handle.IsEmpty())
            handles[count++] = std::move(handle);
    };
    start(mIndexBuffer.Get());
    for (int32_t slot = 0; slot < mVertexBufferCount; ++slot)
        start(mVertexBuffers[slot].Get());
    // With no job started, a job recorded earlier stays in place instead of being replaced by an
    // empty one.
    if (count > 0)
        SetJob(JobHandleBase::Combine(handles, count));
}

bool K3MeshVertexState::RetryFailedBufferJobs() {
    JobHandleBase handles[kMaxVertexBuffers + 1];
    uint32_t count = 0;
    auto retry = [&](K3MeshBuffer* buffer) {
        // Wait blocks until the buffer's current job is over, including one started through
        // another state sharing the buffer, so only a finished failure is loaded again.
        if (!buffer || buffer->Wait() == eJobResult_Success)
            return;
        JobHandleBase handle = buffer->CreateLoadJob();
        if (!handle.IsEmpty())
            handles[count++] = std::move(handle);
    };
    retry(mIndexBuffer.Get());
    for (int32_t slot = 0; slot < mVertexBufferCount; ++slot)
        retry(mVertexBuffers[slot].Get());
    // Nothing to wait for any more (a clone sharing the buffers may have
    // reloaded them): the state stops being listed each frame, and each
    // buffer keeps its own result for its readers.
    if (count == 0) {
        SetJob(JobHandleBase());
        return false;
    }
    SetJob(JobHandleBase::Combine(handles, count));
    return true;
}

// The cast is valid only for a pointer that was a K3MeshVertexState* when it became void*. The
// owner argument is a base that may lie at another address, so it cannot stand in for the state.
bool K3MeshVertexState::RetryFailedBufferJobs(void* state, JobOwnerBase*) {
    return static_cast<K3MeshVertexState*>(state)->RetryFailedBufferJobs();
}

void K3MeshVertexState::PrepareForFrame(RenderFrameContext& frame) {
    // Only this state is marked as used; the sources visited below are not.
    SetLastUsedFrame(uint32_t(frame.GetFrameNumber()));
    for (K3MeshVertexState* state = this; state; state = state->mSource.Get()) {
        // The parameter types pick the static overload, as the member function of the same name
        // does not fit a plain callback.
        if (!state->IsSucceeded())
            frame.QueueJobFinish(state, &K3MeshVertexState::RetryFailedBufferJobs, state);
    }
}
