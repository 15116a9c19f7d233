/*
 * Plays a track of vertex arrays by holding two neighbouring decoded keys and blending between
 * them. SerializeIn binds the value and time streams and has Reset decode the first pair;
 * ComputeValue then finds the interval for a time, moves the pair to it and writes the blend into
 * the caller's result. Deltas are read from one shared bit position, so keys can only be decoded
 * in order, and going back means starting over from key 0. The position and normal classes supply
 * just the vertex decoders and their type descriptions.
 */
#include "GameEngine/animation/values/compressed/CompressedVertexKeys.h"

#include "GameEngine/animation/values/compressed/StoredKeyStream.h"
#include "GameEngine/animation/values/compressed/VertexKeyDecoders.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/playback/AnimationScratchBuffer.h"

#include <algorithm>

namespace {

constexpr uint32_t kVertexStride = uint32_t(K3VertexSampleDataBase::kVertexSize);
constexpr const char* kVertexKeysName = "Compressed vertex keys";

// Needs a sample that already has data, since GetData() is used unchecked; the decoding paths run
// PrepareKey first.
uint8_t* VertexBytesOf(K3VertexBufferSampleBase& sample) {
    return reinterpret_cast<uint8_t*>(sample.GetData()->GetFloats());
}

} // namespace

template <class S>
int32_t CompressedVertexKeys<S>::SerializeIn(AnimationScratchBuffer& context, int32_t) {
    MetaStream* const stream = context.mpStream;
    if (!stream)
        return eMetaOp_Fail;
    uint16_t valueBytes = 0;
    stream->serialize_uint16(&valueBytes);
    if (stream->HasError())
        return eMetaOp_Fail;
    const uint8_t* const values = ReadStoredKeyStream(context, valueBytes, kVertexKeysName);
    if (!values)
        return eMetaOp_Fail;
    uint16_t keyCount = 0;
    uint16_t vertexCount = 0;
    uint32_t timeBytes = 0;
    stream->serialize_uint16(&keyCount);
    stream->serialize_uint16(&vertexCount);
    if (stream->HasError() || !ReadShortStreamLength(*stream, timeBytes))
        return eMetaOp_Fail;
    const uint8_t* const times = ReadStoredKeyStream(context, timeBytes, kVertexKeysName);
    if (!times)
        return eMetaOp_Fail;
    // Members change only from here on, after both streams and both counts have been read, so a
    // failed read leaves the track as it was. Reset needs all four in place.
    mValues.Attach(values, valueBytes);
    mTimes.Attach(times, timeBytes);
    mKeyCount = keyCount;
    mVertexCount = vertexCount;
    constexpr int32_t kOutOfMemory = 3;
    return Reset() ? eMetaOp_Succeed : kOutOfMemory;
}

// The decoders write mVertexCount vertices through a raw pointer, so the array must be unshared
// and of full size before one runs.
template <class S>
bool CompressedVertexKeys<S>::PrepareKey(S& sample) {
    K3VertexSampleDataBase* const data = sample.MakeUnique();
    return data && data->Resize(mVertexCount);
}

// mbDecoded stays false until both keys are complete, so a failure part way leaves a track that
// computes nothing. A track without keys returns true with nothing decoded.
template <class S>
bool CompressedVertexKeys<S>::Reset() {
    mKeyIndex = 0;
    mbDecoded = false;
    if (mKeyCount == 0)
        return true;
    if (!PrepareKey(mA) || !PrepareKey(mB))
        return false;
    // The deltas of key 1 follow key 0 directly in the stream, so A must be decoded before B: it
    // is the source of the deltas and leaves the position where they start.
    mValues.SetPosition(0);
    DecodeAbsolute(VertexBytesOf(mA));
    // One key is the whole track: B holds it too.
    if (mKeyCount < 2) {
        if (!mB.CopyVertices(mA))
            return false;
    } else {
        DecodeDeltas(VertexBytesOf(mB), VertexBytesOf(mA));
    }
    mbDecoded = true;
    return true;
}

template <class S>
bool CompressedVertexKeys<S>::DecodeNextKey() {
    // The old B becomes the source and the old A is overwritten with the new key. From A = key 3
    // and B = key 4, the step ends with A = key 4, B = key 5 and mKeyIndex = 4.
    mA.Swap(mB);
    if (!PrepareKey(mB)) {
        mbDecoded = false;
        return false;
    }
    DecodeDeltas(VertexBytesOf(mB), VertexBytesOf(mA));
    ++mKeyIndex;
    return true;
}

template <class S>
void CompressedVertexKeys<S>::ComputeValue(void* out, PlaybackController*, float time, const float* contribution) {
    auto& result = *static_cast<ComputedValue<S>*>(out);
    if (mKeyCount == 0) {
        result.mValue.Release();
        result.mContribution = 0.0f;
        return;
    }
    const CompressedKeyTimes::Interval interval = mTimes.FindInterval(time, mKeyCount);
    const int32_t i = interval.mFirstKey;
    // A holds a later key than the one wanted, or the last decode failed; both cases start again
    // from key 0.
    if (i < mKeyIndex || !mbDecoded)
        Reset();
    // The second bound keeps B from passing the last key. With 5 keys and i = 4 the loop stops at
    // mKeyIndex = 3, where B is key 4.
    while (mbDecoded && mKeyIndex < i && mKeyIndex + 2 < mKeyCount) {
        // Keys past the end of the value stream repeat the last one it holds,
        // so a short stream claiming many keys costs no more than its bytes.
        if (mValues.GetPosition() >= mValues.GetSize()) {
            // A and B now hold the same key, so the blend below gives that key for any fraction.
            // The index is capped at the highest one A can have: 8 for 10 keys, even when i is 9.
            mA.Assign(mB);
            mKeyIndex = uint16_t(std::min<int32_t>(i, mKeyCount - 2));
            break;
        }
        DecodeNextKey();
    }
    if (!mbDecoded) {
        result.mValue.Release();
        result.mContribution = 0.0f;
        return;
    }
    if (i + 1 < mKeyCount) {
        float u = time - interval.mStartTime;
        // Written as a negated test so that a NaN also becomes 0; a time before the first key
        // holds A.
        if (!(u > 0.0f))
            u = 0.0f;
        // Keys at 2.0 and 2.5 with time 2.25 give u = 0.5. Two keys at the same time would divide
        // by zero, so there the elapsed time itself is used, capped at 1.
        if (interval.mEndTime != interval.mStartTime)
            u /= interval.mEndTime - interval.mStartTime;
        else if (u > 1.0f)
            u = 1.0f;
        // The blend runs in place on the result's copy, because A must stay intact for later calls
        // in the same interval.
        if (result.mValue.CopyVertices(mA))
            result.mValue.GetData()->Lerp(*mB.GetData(), u, 0);
    } else {
        result.mValue.CopyVertices(mB);
    }
    // A null contribution counts as full weight.
    result.mContribution = contribution ? *contribution : 1.0f;
}

// The header declares these instantiations extern, so the template bodies are only compiled here;
// a further sample type needs a line in both places.
template class CompressedVertexKeys<K3PositionSample>;
template class CompressedVertexKeys<K3NormalSample>;

void CompressedVertexPositionKeys::DecodeAbsolute(uint8_t* out) {
    DecodeVertexPositions(out, GetVertexCount(), kVertexStride, mValues);
}

void CompressedVertexPositionKeys::DecodeDeltas(uint8_t* out, const uint8_t* source) {
    DecodeVertexPositionDeltas(out, source, GetVertexCount(), kVertexStride, kVertexStride, mValues);
}

void CompressedVertexNormalKeys::DecodeAbsolute(uint8_t* out) {
    DecodeVertexNormals(out, GetVertexCount(), kVertexStride, mValues);
}

void CompressedVertexNormalKeys::DecodeDeltas(uint8_t* out, const uint8_t* source) {
    DecodeVertexNormalDeltas(out, source, GetVertexCount(), kVertexStride, kVertexStride, mValues);
}

MetaClassDescription* CompressedVertexPositionKeys::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<CompressedVertexPositionKeys>();
}

MetaClassDescription* CompressedVertexNormalKeys::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<CompressedVertexNormalKeys>();
}

namespace {

constexpr MetaObjectOperations kPositionOperations =
    WithConcreteCast(MetaDetail::ObjectOps<CompressedVertexPositionKeys>::kTable, &CastAnimatedValueToConcrete);
constexpr MetaObjectOperations kNormalOperations =
    WithConcreteCast(MetaDetail::ObjectOps<CompressedVertexNormalKeys>::kTable, &CastAnimatedValueToConcrete);

} // namespace

const MetaObjectOperations* MetaClassBuilder<CompressedVertexPositionKeys>::GetObjectOperations() {
    return &kPositionOperations;
}

void MetaClassBuilder<CompressedVertexPositionKeys>::Build(MetaClassDescription& description) {
    static MetaMemberDescription member;
    BuildAnimatedValueInterfaceDescription(description, member);
}

const MetaObjectOperations* MetaClassBuilder<CompressedVertexNormalKeys>::GetObjectOperations() {
    return &kNormalOperations;
}

void MetaClassBuilder<CompressedVertexNormalKeys>::Build(MetaClassDescription& description) {
    static MetaMemberDescription member;
    BuildAnimatedValueInterfaceDescription(description, member);
}
