#include "GameEngine/particles/ParticleBucketImpl.h"
#include "GameEngine/particles/ParticleBucketSteps.h"
#include "GameEngine/particles/ParticleProperties.h"
#include "GameEngine/particles/ParticlePropertySamples.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/render/core/FrameJobs.h"
#include "GameEngine/render/resources/ParticleSprite.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

namespace {

// The last frame stops this short of the next cycle.
constexpr float kLastFrameMargin = 0.01f;

struct SortRecord {
    int32_t mIndex;
    float mDepth;
    float mKey;
};

constexpr float kCorners[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};

float AngleFade(const ParticleEmitterState& state, const Vector3& camera) {
    if (!state.mpEmitter)
        return 0.0f;
    const Matrix4& world = state.mWorldMatrix;
    Vector3 d = Vector3(world[12], world[13], world[14]) - camera;
    const float lengthSquared = d.LengthSquared();
    if (!(lengthSquared < kParticleTinySquared))
        d *= 1.0f / std::sqrt(lengthSquared);
    const float l = state.mCameraAngleAlpha;
    const float m = (l + 1.0f) * 0.5f;
    const float o = l * (1.0f - std::fabs(world[8] * d.x + world[9] * d.y + world[10] * d.z + world[11]));
    return std::min((1.0f - std::fabs(o)) * (1.0f - m) + m * o + (1.0f - std::fabs(l)), 1.0f);
}

// The sine and cosine of what is left of `angle` after `quarters` quarter
// turns; T is a float or four of them.
template <class T>
[[gnu::always_inline]] inline void QuarterTurn(T angle, T quarters, T& s, T& c) {
    const T r = ((angle - quarters * 1.5703125f) - quarters * 4.837512969970703125e-4f) -
                quarters * 7.54978995489188216e-8f;
    const T r2 = r * r;
    s = r + r * r2 * (-1.6666654611e-1f + r2 * (8.3321608736e-3f + r2 * -1.9515295891e-4f));
    c = 1.0f - 0.5f * r2 + r2 * r2 * (4.166664568298827e-2f + r2 * (-1.388731625493765e-3f + r2 * 2.443315711809948e-5f));
}

// Sine and cosine together, to within a few float steps for angles up to
// some thousands of radians (particles spin for a lifetime, not forever):
// reduced by quarter turns, then the polynomials for a quarter turn. Larger
// angles (and NaN) take the library's functions.
[[gnu::always_inline]] inline void SinCos(float angle, float& outSin, float& outCos) {
    const float scaled = angle * 0.63661977236758134f;
    if (!(std::fabs(scaled) < 65536.0f)) {
        outSin = std::sin(angle), outCos = std::cos(angle);
        return;
    }
    const float quarters = float(int32_t(scaled + (scaled >= 0.0f ? 0.5f : -0.5f)));
    float s, c;
    QuarterTurn(angle, quarters, s, c);
    switch (int32_t(quarters) & 3) {
    case 0: outSin = s, outCos = c; break;
    case 1: outSin = c, outCos = -s; break;
    case 2: outSin = -s, outCos = -c; break;
    default: outSin = -c, outCos = s; break;
    }
}

// The sample of a particle's property animation; false when there is none
// to read (no properties, an index outside them, no samples).
bool SampleProperties(const ParticleProperties* properties, const ParticleEntryCommon& entry,
                      ParticlePropertySample& out) {
    if (!properties)
        return false;
    const int32_t index = entry.mPropertyIndex.mIndex;
    if (index < 0 || index >= properties->mAnimations.GetSize())
        return false;
    const ParticlePropertySamples* const samples = properties->mAnimations[index].mpSamples;
    if (!samples || samples->GetSampleCount() <= 0)
        return false;
    const float x = std::max(float(samples->GetSampleCount()) * entry.mAge / entry.mLifetime, 0.0f);
    samples->Sample(out, x);
    return true;
}

[[gnu::always_inline]] inline void Frames(const ParticleSprite* sprite, const ParticleEntryCommon& entry, float& frame, float& next) {
    int32_t start = 0, count = 1;
    const int32_t index = entry.mAnimationIndex;
    if (index < 0) {
        start = -index;
    } else if (sprite && index < sprite->mAnimations.GetSize()) {
        start = sprite->mAnimations[index].mStartFrame;
        count = std::max(sprite->mAnimations[index].mFrameCount, 1);
    }
    if (count == 1) {
        frame = next = float(start);
        return;
    }
    const float frames = float(count);
    const float f = std::min(std::fmod(entry.mAnimationRate * entry.mAge, frames), frames - kLastFrameMargin);
    frame = float(start) + f;
    next = float(start) + std::fmod(std::floor(f) + 1.0f, frames);
}

// Four lanes of floats and of their bit patterns.
using Float4 = float __attribute__((vector_size(16)));
using Int4 = int32_t __attribute__((vector_size(16)));
using UInt4 = uint32_t __attribute__((vector_size(16)));

[[gnu::always_inline]] inline Float4 Select(Int4 mask, Float4 yes, Float4 no) {
    return Float4((Int4(yes) & mask) | (Int4(no) & ~mask));
}

// SinCos on four angles at once, lane for lane the same operations (and so
// the same results) as the single form.
[[gnu::always_inline]] inline void SinCos4(const float* angles, float* outSin, float* outCos) {
    Float4 angle;
    std::memcpy(&angle, angles, sizeof(angle));
    const Float4 scaled = angle * 0.63661977236758134f;
    const Float4 half = Select(scaled >= 0.0f, Float4{} + 0.5f, Float4{} - 0.5f);
    const Int4 whole = __builtin_convertvector(scaled + half, Int4);
    const Float4 quarters = __builtin_convertvector(whole, Float4);
    Float4 s, c;
    QuarterTurn(angle, quarters, s, c);
    const Int4 odd = (whole & 1) != 0;
    const Float4 sine = Select(odd, c, s), cosine = Select(odd, s, c);
    const Float4 sines = Select((whole & 2) != 0, -sine, sine);
    const Float4 cosines = Select(((whole + 1) & 2) != 0, -cosine, cosine);
    std::memcpy(outSin, &sines, sizeof(sines));
    std::memcpy(outCos, &cosines, sizeof(cosines));
    // |scaled| >= 65536 or NaN, on the bits: 0x47800000 is 65536.
    const Int4 large = (Int4(scaled) & 0x7FFFFFFF) >= 0x47800000;
    if (large[0] | large[1] | large[2] | large[3]) [[unlikely]]
        for (int lane = 0; lane < 4; ++lane)
            if (!(std::fabs(scaled[lane]) < 65536.0f))
                outSin[lane] = std::sin(angles[lane]), outCos[lane] = std::cos(angles[lane]);
}

// What every particle of one emitter state shares, worked out once for the
// run of its particles.
struct StateValues {
    const ParticleEmitterState* mpState = nullptr;
    float mNearEnd = 0.0f, mNearFactor = 0.0f, mFarEnd = 0.0f, mFarFactor = 0.0f;
    float mColorCorrection = 0.0f;
    float mTint[4] = {};
    float mGlobalAlpha = 0.0f;
    float mAngleFade = 0.0f;
    float mGeometryRotation = 0.0f;
    // The geometry rotation's sine and cosine (facing and quad variants).
    float mSin = 0.0f, mCos = 0.0f;

    void Set(const ParticleEmitterState& state, const Vector3& camera, bool bFixedRotation) {
        mpState = &state;
        mNearEnd = state.mFadeNearEnd, mNearFactor = state.mNearFadeFactor;
        mFarEnd = state.mFadeFarEnd, mFarFactor = state.mFarFadeFactor;
        mColorCorrection = state.mColorCorrection;
        mTint[0] = state.mGlobalTint.r, mTint[1] = state.mGlobalTint.g;
        mTint[2] = state.mGlobalTint.b, mTint[3] = state.mGlobalTint.a;
        mGlobalAlpha = state.mGlobalAlpha;
        mAngleFade = AngleFade(state, camera);
        mGeometryRotation = state.mGeometryRotation;
        if (bFixedRotation)
            SinCos(mGeometryRotation, mSin, mCos);
    }
};

// The frame and next frame without a sprite's animations: a fixed frame.
[[gnu::always_inline]] inline void FixedFrames(const ParticleEntryCommon& entry, float& frame, float& next) {
    const int32_t index = entry.mAnimationIndex;
    frame = next = float(index < 0 ? -index : 0);
}

[[gnu::always_inline]] inline uint32_t PackColor4(Float4 c) {
    c = Select(c < 0.0f, Float4{}, Select(1.0f < c, Float4{} + 1.0f, c)) * 255.0f;
    using Byte4 = uint8_t __attribute__((vector_size(4)));
    const Byte4 bytes = __builtin_convertvector(__builtin_convertvector(c, Int4), Byte4);
    uint32_t word;
    std::memcpy(&word, &bytes, 4);
    return word;
}

// Word by word, so that the words go from registers to the output rather
// than through a copy on the stack.
template <size_t... kWord>
[[gnu::always_inline]] inline void StoreWords(uint8_t* out, const float* v, std::index_sequence<kWord...>) {
    (std::memcpy(out + 4 * kWord, v + kWord, 4), ...);
}

// Particles are written in runs of up to this many of one emitter state:
// the per-particle values that need no record layout are worked out for the
// whole run first, four at a time.
constexpr int32_t kRun = 64;

struct RunValues {
    alignas(16) float mAngle[kRun];
    alignas(16) float mSin[kRun];
    alignas(16) float mCos[kRun];
    alignas(16) float mDepth[kRun];
    alignas(16) float mAlpha[kRun];
    alignas(16) float mAge[kRun];
    alignas(16) float mLifetime[kRun];
    alignas(16) float mAgeRatio[kRun];
};

[[gnu::always_inline]] inline Float4 Load4(const float* from) {
    Float4 v;
    std::memcpy(&v, from, sizeof(v));
    return v;
}

[[gnu::always_inline]] inline Float4 Unit4(Float4 v) {
    return Select(v < 0.0f, Float4{}, Select(1.0f < v, Float4{} + 1.0f, v));
}

// The run's sines and cosines, fades and age ratios, from its angles,
// depths, alphas, ages and lifetimes (padded to a multiple of four).
void FinishRun(const StateValues& state, RunValues& run, int32_t count, bool bOwnRotation) {
    for (int32_t k = 0; k < count; k += 4) {
        if (bOwnRotation)
            SinCos4(run.mAngle + k, run.mSin + k, run.mCos + k);
        const Float4 depth = Load4(run.mDepth + k);
        const Float4 near = Unit4((depth - state.mNearEnd) * state.mNearFactor);
        const Float4 far = Unit4((state.mFarEnd - depth) * state.mFarFactor);
        const Float4 alpha = state.mTint[3] * Load4(run.mAlpha + k) * state.mGlobalAlpha * near * far * state.mAngleFade;
        const Float4 ratio = Load4(run.mAge + k) / Load4(run.mLifetime + k);
        std::memcpy(run.mAlpha + k, &alpha, sizeof(alpha));
        std::memcpy(run.mAgeRatio + k, &ratio, sizeof(ratio));
    }
}

template <int N, bool bFourCorner, bool bAnimated>
[[gnu::always_inline]] inline void WriteParticle(const ParticleViewJob& job, const StateValues& state,
                                                 const ParticleEntryFor<N>& entry, const RunValues& run, int32_t k,
                                                 uint8_t* out) {
    using Bucket = ParticleBucketImpl<N>;
    constexpr int32_t kWords = Bucket::kVertexBytes / 4;
    float v[kWords + 2];
    float frame, next;
    if constexpr (bAnimated)
        Frames(job.mpSprite, entry, frame, next);
    else
        FixedFrames(entry, frame, next);

    ParticlePropertySample sample;
    bool bSampled = false;
    if constexpr (Bucket::kSamplesProperties)
        bSampled = SampleProperties(job.mpProperties, entry, sample);

    v[0] = entry.mPosition.x;
    v[1] = entry.mPosition.y;
    v[2] = entry.mPosition.z;
    if (bSampled) {
        v[0] += sample.mValues[0];
        v[1] += sample.mValues[1];
        v[2] += sample.mValues[2];
    }
    v[3] = state.mColorCorrection;

    float r[4];
    const float sx = entry.mSizeX, sy = entry.mSizeY;
    if constexpr (!Bucket::kFacing && !Bucket::kQuad)
        r[0] = sx * run.mCos[k], r[1] = -sy * run.mSin[k], r[2] = sx * run.mSin[k], r[3] = sy * run.mCos[k];
    else
        r[0] = sx * state.mCos, r[1] = sy * state.mSin, r[2] = sx * state.mSin, r[3] = -sy * state.mCos;
    if (bSampled) {
        const float* const m = sample.mValues + 4;
        v[4] = r[0] * m[0] + r[1] * m[2];
        v[5] = r[0] * m[1] + r[1] * m[3];
        v[6] = r[2] * m[0] + r[3] * m[2];
        v[7] = r[2] * m[1] + r[3] * m[3];
    } else {
        v[4] = r[0], v[5] = r[1], v[6] = r[2], v[7] = r[3];
    }
    if constexpr (!Bucket::kSamplesProperties) {
        v[8] = run.mAgeRatio[k];
        v[9] = entry.mPropertyIndex.mRow;
    } else {
        v[8] = v[9] = 0.0f;
    }
    v[10] = frame;
    v[11] = next;

    Float4 color = Float4{state.mTint[0], state.mTint[1], state.mTint[2], state.mTint[3]} *
                   Float4{entry.mColor[0], entry.mColor[1], entry.mColor[2], entry.mColor[3]};
    color[3] = run.mAlpha[k];
    if (bSampled)
        color *= Float4{sample.mValues[8], sample.mValues[9], sample.mValues[10], sample.mValues[11]};
    const uint32_t packed = PackColor4(color);
    std::memcpy(&v[12], &packed, 4);

    int32_t w = 13;
    if constexpr (Bucket::kFacing) {
        v[w++] = entry.mVelocity.x;
        v[w++] = entry.mVelocity.y;
        v[w++] = entry.mVelocity.z;
        v[w++] = entry.mScaleBySpeed;
    }
    if constexpr (Bucket::kQuad) {
        v[w++] = entry.mOrientation.x;
        v[w++] = entry.mOrientation.y;
        v[w++] = entry.mOrientation.z;
        v[w++] = entry.mOrientation.w;
    }
    if constexpr (!bFourCorner) {
        StoreWords(out, v, std::make_index_sequence<kWords>());
    } else {
        constexpr size_t kCornerBytes = Bucket::kVertexBytes + 8;
        for (int corner = 0; corner < 4; ++corner) {
            v[kWords] = kCorners[corner][0];
            v[kWords + 1] = kCorners[corner][1];
            StoreWords(out + corner * kCornerBytes, v, std::make_index_sequence<kWords + 2>());
        }
    }
}

template <int N, bool bFourCorner, bool bAnimated>
void WriteRecords(const ParticleViewJob& job, const ParticleEntryFor<N>* entries, const SortRecord* records,
                  int32_t count, uint8_t* out, StateValues& state) {
    using Bucket = ParticleBucketImpl<N>;
    constexpr bool kOwnRotation = !Bucket::kFacing && !Bucket::kQuad;
    constexpr size_t kStride = bFourCorner ? 4 * (Bucket::kVertexBytes + 8) : Bucket::kVertexBytes;
    RunValues values;
    for (int32_t first = 0; first < count;) {
        const SortRecord* const run = records + first;
        const ParticleEmitterState* const runState = entries[run[0].mIndex].mpState.Get();
        if (state.mpState != runState)
            state.Set(*runState, job.mCameraPosition, !kOwnRotation);
        const int32_t most = std::min(kRun, count - first);
        int32_t n = 0;
        for (; n < most; ++n) {
            const ParticleEntryFor<N>& entry = entries[run[n].mIndex];
            if (entry.mpState.Get() != runState)
                break;
            if constexpr (kOwnRotation)
                values.mAngle[n] = entry.mRotation + state.mGeometryRotation;
            values.mDepth[n] = run[n].mDepth;
            values.mAlpha[n] = entry.mColor[3];
            values.mAge[n] = entry.mAge;
            values.mLifetime[n] = entry.mLifetime;
        }
        for (int32_t k = n; k & 3; ++k) {
            values.mAngle[k] = values.mDepth[k] = values.mAlpha[k] = values.mAge[k] = 0.0f;
            values.mLifetime[k] = 1.0f;
        }
        FinishRun(state, values, n, kOwnRotation);
        for (int32_t k = 0; k < n; ++k, out += kStride)
            WriteParticle<N, bFourCorner, bAnimated>(job, state, entries[run[k].mIndex], values, k, out);
        first += n;
    }
}

// W lanes of floats and of their bit patterns (W is 4, or 8 where the
// processor has the wide registers). The eight-lane helpers are only ever
// inlined into functions built for those registers, so the note that their
// vectors would pass differently between builds does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
template <int W>
struct Lanes {
    typedef float F __attribute__((vector_size(4 * W)));
    typedef int32_t I __attribute__((vector_size(4 * W)));
    typedef uint32_t U __attribute__((vector_size(4 * W)));
};

// W floats from an array.
template <class F, class Read>
[[gnu::always_inline]] inline F GatherW(Read read) {
    constexpr int kLanes = int(sizeof(F) / sizeof(float));
    float values[kLanes];
    for (int lane = 0; lane < kLanes; ++lane)
        values[lane] = read(lane);
    F v;
    std::memcpy(&v, values, sizeof(v));
    return v;
}

// Bit k set where lane k of the mask is.
template <class I>
[[gnu::always_inline]] inline uint32_t LaneBits(const I& mask) {
    Int4 bits;
    if constexpr (sizeof(I) == 16) {
        bits = mask & Int4{1, 2, 4, 8};
    } else {
        const I wide = mask & I{1, 2, 4, 8, 16, 32, 64, 128};
        bits = __builtin_shufflevector(wide, wide, 0, 1, 2, 3) | __builtin_shufflevector(wide, wide, 4, 5, 6, 7);
    }
    bits |= __builtin_shufflevector(bits, bits, 2, 3, 0, 1);
    bits |= __builtin_shufflevector(bits, bits, 1, 0, 3, 2);
    return uint32_t(bits[0]);
}

// v within [0, 1] as Unit4 has it, NaN kept.
template <class F>
[[gnu::always_inline]] inline F UnitW(F v) {
    const F zero{}, one = zero + 1.0f;
    const F low = zero > v ? zero : v;
    return one < low ? one : low;
}

// SinCos on W angles at once, lane for lane the same results as the
// single form: the sign flips are done on the sign bit.
template <int W>
[[gnu::always_inline]] inline void SinCosW(typename Lanes<W>::F angle, typename Lanes<W>::F& outSin,
                                           typename Lanes<W>::F& outCos) {
    using F = typename Lanes<W>::F;
    using I = typename Lanes<W>::I;
    using U = typename Lanes<W>::U;
    const F scaled = angle * 0.63661977236758134f;
    const I nonNegative = scaled >= 0.0f;
    const F half = F((I(F{} + 0.5f) & nonNegative) | (I(F{} - 0.5f) & ~nonNegative));
    const I whole = __builtin_convertvector(scaled + half, I);
    const F quarters = __builtin_convertvector(whole, F);
    F s, c;
    QuarterTurn(angle, quarters, s, c);
    const I odd = (whole & 1) != 0;
    const I sine = (I(c) & odd) | (I(s) & ~odd), cosine = (I(s) & odd) | (I(c) & ~odd);
    outSin = F(U(sine) ^ (U(whole & 2) << 30));
    outCos = F(U(cosine) ^ (U((whole + 1) & 2) << 30));
    // |scaled| >= 65536 or NaN, on the bits: 0x47800000 is 65536.
    const I large = (I(scaled) & 0x7FFFFFFF) >= 0x47800000;
    if (LaneBits(large)) [[unlikely]]
        for (int lane = 0; lane < W; ++lane)
            if (!(std::fabs(scaled[lane]) < 65536.0f))
                outSin[lane] = std::sin(angle[lane]), outCos[lane] = std::cos(angle[lane]);
}

// Rows a, b, c, d become columns within each group of four lanes: a holds
// every row's first lane, and so on.
template <class F>
[[gnu::always_inline]] inline void Transpose4(F& a, F& b, F& c, F& d) {
    if constexpr (sizeof(F) == 16) {
        const F ab0 = __builtin_shufflevector(a, b, 0, 4, 1, 5), ab1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
        const F cd0 = __builtin_shufflevector(c, d, 0, 4, 1, 5), cd1 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
        a = __builtin_shufflevector(ab0, cd0, 0, 1, 4, 5);
        b = __builtin_shufflevector(ab0, cd0, 2, 3, 6, 7);
        c = __builtin_shufflevector(ab1, cd1, 0, 1, 4, 5);
        d = __builtin_shufflevector(ab1, cd1, 2, 3, 6, 7);
    } else {
        const F ab0 = __builtin_shufflevector(a, b, 0, 8, 1, 9, 4, 12, 5, 13);
        const F ab1 = __builtin_shufflevector(a, b, 2, 10, 3, 11, 6, 14, 7, 15);
        const F cd0 = __builtin_shufflevector(c, d, 0, 8, 1, 9, 4, 12, 5, 13);
        const F cd1 = __builtin_shufflevector(c, d, 2, 10, 3, 11, 6, 14, 7, 15);
        a = __builtin_shufflevector(ab0, cd0, 0, 1, 8, 9, 4, 5, 12, 13);
        b = __builtin_shufflevector(ab0, cd0, 2, 3, 10, 11, 6, 7, 14, 15);
        c = __builtin_shufflevector(ab1, cd1, 0, 1, 8, 9, 4, 5, 12, 13);
        d = __builtin_shufflevector(ab1, cd1, 2, 3, 10, 11, 6, 7, 14, 15);
    }
}

[[gnu::always_inline]] inline Float4 LoadBytes4(const void* from) {
    Float4 v;
    std::memcpy(&v, from, sizeof(v));
    return v;
}

// Four consecutive fields (from `offset` bytes into each record) of W
// records, one vector per field, lane k from record k.
template <int W, class Entry>
[[gnu::always_inline]] inline void LoadFields(const Entry* const* e, size_t offset, typename Lanes<W>::F (&out)[4]) {
    for (int row = 0; row < 4; ++row) {
        const Float4 low = LoadBytes4(reinterpret_cast<const uint8_t*>(e[row]) + offset);
        if constexpr (W == 4) {
            out[row] = low;
        } else {
            const Float4 high = LoadBytes4(reinterpret_cast<const uint8_t*>(e[row + 4]) + offset);
            out[row] = __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
        }
    }
    Transpose4(out[0], out[1], out[2], out[3]);
}

// Eight consecutive fields of W records, as two LoadFields: eight lanes
// wide from one load per record, its halves paired across the records four
// apart before they are turned.
template <int W, class Entry>
[[gnu::always_inline]] inline void LoadFields8(const Entry* const* e, size_t offset, typename Lanes<W>::F (&out)[8]) {
    using F = typename Lanes<W>::F;
    if constexpr (W == 4) {
        F low[4], high[4];
        LoadFields<W>(e, offset, low);
        LoadFields<W>(e, offset + 16, high);
        for (int row = 0; row < 4; ++row)
            out[row] = low[row], out[row + 4] = high[row];
    } else {
        const auto load = [&](int row) __attribute__((always_inline)) {
            F v;
            std::memcpy(&v, reinterpret_cast<const uint8_t*>(e[row]) + offset, sizeof(F));
            return v;
        };
        const auto pair = [&](int row) __attribute__((always_inline)) {
            const F a = load(row), b = load(row + 4);
            out[row] = __builtin_shufflevector(a, b, 0, 1, 2, 3, 8, 9, 10, 11);
            out[row + 4] = __builtin_shufflevector(a, b, 4, 5, 6, 7, 12, 13, 14, 15);
        };
        pair(0), pair(1), pair(2), pair(3);
        Transpose4(out[0], out[1], out[2], out[3]);
        Transpose4(out[4], out[5], out[6], out[7]);
    }
}

template <class Entry, class Field>
size_t OffsetIn(const Entry& entry, const Field& field) {
    return size_t(reinterpret_cast<const uint8_t*>(&field) - reinterpret_cast<const uint8_t*>(&entry));
}

// Lane `lane` of rows transposed by Transpose4, as four words.
template <int lane, class F>
[[gnu::always_inline]] inline void StoreLane(uint8_t* out, const F (&rows)[4]) {
    const F& row = rows[lane & 3];
    Float4 part;
    if constexpr (lane < 4)
        part = __builtin_shufflevector(row, row, 0, 1, 2, 3);
    else
        part = __builtin_shufflevector(row, row, 4, 5, 6, 7);
    std::memcpy(out, &part, 16);
}

// The even variants' writers build W particles of one state at a time:
// their fields turned into vectors, the records built W wide and turned
// back into records, lane for lane the same operations as WriteParticle.
// `front` holds the colors and positions as LoadFields8 reads them from
// mColor on; the lanes set in `keep` are written where `place(lane)` says.
template <int W, int N, bool bFourCorner, bool bAnimated>
struct GroupWriter {
    using Bucket = ParticleBucketImpl<N>;
    using Entry = ParticleEntryFor<N>;
    using F = typename Lanes<W>::F;
    using I = typename Lanes<W>::I;
    using U = typename Lanes<W>::U;
    static_assert(!Bucket::kSamplesProperties);
    static constexpr bool kOwnRotation = !Bucket::kFacing && !Bucket::kQuad;
    static constexpr size_t kCornerBytes = Bucket::kVertexBytes + 8;
    static constexpr size_t kStride = bFourCorner ? 4 * kCornerBytes : Bucket::kVertexBytes;
    static constexpr int32_t kCornerCount = bFourCorner ? 4 : 1;

    // A group's vertices as Transpose4 leaves them.
    struct Built {
        F head[4], r[4], words[4];
        U packed;
    };

    // What follows a vertex's color: the facing words, the orientation and
    // the corner, as the variant has them.
    [[gnu::always_inline]] static void StoreTail(uint8_t* tail, const Entry& entry, int32_t corner) {
        if constexpr (Bucket::kFacing) {
            const float facing[4] = {entry.mVelocity.x, entry.mVelocity.y, entry.mVelocity.z, entry.mScaleBySpeed};
            std::memcpy(tail, facing, 16);
            tail += 16;
        }
        if constexpr (Bucket::kQuad) {
            const float orientation[4] = {entry.mOrientation.x, entry.mOrientation.y, entry.mOrientation.z,
                                          entry.mOrientation.w};
            std::memcpy(tail, orientation, 16);
            tail += 16;
        }
        if constexpr (bFourCorner)
            std::memcpy(tail, kCorners[corner], 8);
    }

    template <int lane, class Place>
    [[gnu::always_inline]] static void Store(Place& place, uint32_t keep, const Entry* const* e, const Built& b) {
        if (!(keep >> lane & 1))
            return;
        const F(&head)[4] = b.head;
        const F(&r)[4] = b.r;
        const F(&words)[4] = b.words;
        const U& packed = b.packed;
        uint8_t* const out = place(lane);
        const Entry& entry = *e[lane];
        const uint32_t color = packed[lane];
        for (int32_t corner = 0; corner < kCornerCount; ++corner) {
            uint8_t* const o = out + size_t(corner) * kCornerBytes;
            StoreLane<lane>(o, head);
            StoreLane<lane>(o + 16, r);
            StoreLane<lane>(o + 32, words);
            std::memcpy(o + 48, &color, 4);
            StoreTail(o + 52, entry, corner);
        }
    }

    // Row `lane` of rows at `to`; past the fourth lane, the row whole 16
    // bytes early, so that its high half lands there without a shuffle and
    // its low half on the 16 bytes below, which a later store rewrites.
    template <int lane>
    [[gnu::always_inline]] static void StoreRowDown(uint8_t* to, const F (&rows)[4]) {
        if constexpr (lane >= 4)
            std::memcpy(to - 16, &rows[lane & 3], sizeof(F));
        else
            StoreLane<lane>(to, rows);
    }

    // Lane `lane` of a whole group at `out`, its corners from the last and
    // each vertex's words from its end, so that every store goes below the
    // ones before it.
    template <int lane>
    [[gnu::always_inline]] static void StoreDown(uint8_t* out, const Entry* const* e, const Built& b) {
        const Entry& entry = *e[lane];
        const uint32_t color = b.packed[lane];
        for (int32_t corner = kCornerCount - 1; corner >= 0; --corner) {
            uint8_t* const o = out + size_t(corner) * kCornerBytes;
            StoreTail(o + 52, entry, corner);
            std::memcpy(o + 48, &color, 4);
            StoreRowDown<lane>(o + 32, b.words);
            StoreRowDown<lane>(o + 16, b.r);
            StoreRowDown<lane>(o, b.head);
        }
    }

    // A whole group from its last lane down: the bytes below a lane's
    // vertices that its stores pass over belong to the lanes before it
    // (never to what lies before the group's first vertex).
    template <int... kLane>
    [[gnu::always_inline]] static void StoreWhole(uint8_t* out, const Entry* const* e, const Built& b,
                                                  std::integer_sequence<int, kLane...>) {
        (StoreDown<W - 1 - kLane>(out + size_t(W - 1 - kLane) * kStride, e, b), ...);
    }

    template <class Place, int... kLane>
    [[gnu::always_inline]] static void StoreAll(Place& place, uint32_t keep, const Entry* const* e, const Built& b,
                                                std::integer_sequence<int, kLane...>) {
        (Store<kLane>(place, keep, e, b), ...);
    }

    // The kept lanes one after another from `out` on; when every lane is
    // kept, each at its fixed offset.
    [[gnu::always_inline]] static void Write(const ParticleViewJob& job, const StateValues& state,
                                             const Entry* const* e, F depth, const F (&front)[8], uint32_t keep,
                                             uint8_t* out) {
        Built b;
        Build(job, state, e, depth, front, b);
        if (keep == (1u << W) - 1) {
            StoreWhole(out, e, b, std::make_integer_sequence<int, W>());
            return;
        }
        auto next = [&out](int) __attribute__((always_inline)) {
            uint8_t* const at = out;
            out += kStride;
            return at;
        };
        StoreAll(next, keep, e, b, std::make_integer_sequence<int, W>());
    }

    template <class Place>
    [[gnu::always_inline]] static void WriteTo(const ParticleViewJob& job, const StateValues& state,
                                               const Entry* const* e, F depth, const F (&front)[8], uint32_t keep,
                                               Place& place) {
        Built b;
        Build(job, state, e, depth, front, b);
        StoreAll(place, keep, e, b, std::make_integer_sequence<int, W>());
    }

    [[gnu::always_inline]] static void Build(const ParticleViewJob& job, const StateValues& state,
                                             const Entry* const* e, F depth, const F (&front)[8], Built& b) {
        const F* const color = front;
        const F* const position = front + 4;
        // Sizes, lifetime, rate, age and animation index.
        F back[8];
        static_assert(offsetof(ParticleEntryCommon, mLifetime) == offsetof(ParticleEntryCommon, mSizeX) + 16);
        LoadFields8<W>(e, OffsetIn(*e[0], e[0]->mSizeX), back);
        const F* const size = back;
        const F* const timing = back + 4;

        const F near = UnitW((depth - state.mNearEnd) * state.mNearFactor);
        const F far = UnitW((state.mFarEnd - depth) * state.mFarFactor);
        const F alpha = state.mTint[3] * color[3] * state.mGlobalAlpha * near * far * state.mAngleFade;
        const F ratio = timing[2] / timing[0];

        // The property index and, where the record keeps it next, the
        // rotation: from one load per record when the four words fit in it.
        const size_t propertyOffset = OffsetIn(*e[0], e[0]->mPropertyIndex);
        F property, rotation{};
        if (propertyOffset + 16 <= sizeof(Entry)) {
            F tail[4];
            LoadFields<W>(e, propertyOffset, tail);
            property = tail[0], rotation = tail[1];
        } else {
            property = GatherW<F>([&](int lane) { return e[lane]->mPropertyIndex.mRow; });
        }

        F r[4];
        const F sx = size[0], sy = size[1];
        if constexpr (kOwnRotation) {
            if (OffsetIn(*e[0], e[0]->mRotation) != propertyOffset + 4 || propertyOffset + 16 > sizeof(Entry))
                rotation = GatherW<F>([&](int lane) { return e[lane]->mRotation; });
            const F angle = rotation;
            F s, c;
            SinCosW<W>(angle + state.mGeometryRotation, s, c);
            r[0] = sx * c, r[1] = -sy * s, r[2] = sx * s, r[3] = sy * c;
        } else {
            r[0] = sx * state.mCos, r[1] = sy * state.mSin, r[2] = sx * state.mSin, r[3] = -sy * state.mCos;
        }

        F words[4];
        words[0] = ratio;
        words[1] = property;
        if constexpr (bAnimated) {
            float frame[W], next[W];
            for (int32_t lane = 0; lane < W; ++lane)
                Frames(job.mpSprite, *e[lane], frame[lane], next[lane]);
            std::memcpy(&words[2], frame, sizeof(F));
            std::memcpy(&words[3], next, sizeof(F));
        } else {
            const I index = I(timing[3]);
            words[2] = words[3] = __builtin_convertvector(-index & (index < 0), F);
        }

        U packed{};
        for (int32_t channel = 0; channel < 4; ++channel) {
            const F value = channel == 3 ? alpha : state.mTint[channel] * color[channel];
            packed |= (U(__builtin_convertvector(UnitW(value) * 255.0f, I)) & 0xFFu) << (8 * channel);
        }

        F(&head)[4] = b.head;
        head[0] = position[0], head[1] = position[1], head[2] = position[2], head[3] = F{} + state.mColorCorrection;
        Transpose4(head[0], head[1], head[2], head[3]);
        Transpose4(r[0], r[1], r[2], r[3]);
        Transpose4(words[0], words[1], words[2], words[3]);
        for (int32_t row = 0; row < 4; ++row)
            b.r[row] = r[row], b.words[row] = words[row];
        b.packed = packed;
    }

    // The kept records in their order, in runs of one emitter state.
    [[gnu::always_inline]] static void WriteRecords(const ParticleViewJob& job, const Entry* entries,
                                                    const SortRecord* records, int32_t count, uint8_t* out,
                                                    StateValues& state) {
        for (int32_t first = 0; first < count;) {
            const SortRecord* const run = records + first;
            const ParticleEmitterState* const runState = entries[run[0].mIndex].mpState.Get();
            if (state.mpState != runState)
                state.Set(*runState, job.mCameraPosition, !kOwnRotation);
            int32_t n = 1;
            while (first + n < count && entries[run[n].mIndex].mpState.Get() == runState)
                ++n;
            for (int32_t k = 0; k < n; k += W) {
                const int32_t lanes = std::min(W, n - k);
                const Entry* e[W];
                for (int32_t lane = 0; lane < W; ++lane)
                    e[lane] = entries + run[k + std::min(lane, lanes - 1)].mIndex;
                const F depth = GatherW<F>([&](int lane) { return run[k + std::min(lane, lanes - 1)].mDepth; });
                F front[8];
                LoadFields8<W>(e, OffsetIn(*e[0], e[0]->mColor), front);
                Write(job, state, e, depth, front, (1u << lanes) - 1, out + size_t(k) * kStride);
            }
            out += size_t(n) * kStride;
            first += n;
        }
    }

    // The particles of visible states in array order, W at a time within
    // runs of one emitter state: visit(state, first index, lane mask,
    // records, colors and positions, depths). Each run's end is found first, so that
    // its state is looked at once; its full groups take records at fixed
    // offsets, a short last group repeats its last record.
    template <class Visit>
    [[gnu::always_inline]] static void ForEachGroup(const ParticleViewJob& job, const Entry* entries, int32_t count,
                                                    Visit visit) {
        const Matrix4& view = job.mViewMatrix;
        const float v2 = view[2], v6 = view[6], v10 = view[10], v14 = view[14];
        StateValues state;
        const auto group = [&](int32_t first, int32_t lanes, const Entry* const* e) __attribute__((always_inline)) {
            // Colors, then positions.
            F front[8];
            static_assert(offsetof(ParticleEntryCommon, mPosition) == offsetof(ParticleEntryCommon, mColor) + 16);
            LoadFields8<W>(e, OffsetIn(*e[0], e[0]->mColor), front);
            const F depth = -(front[4] * v2 + front[5] * v6 + front[6] * v10 + v14);
            visit(state, first, (1u << lanes) - 1, e, front, depth);
        };
        for (int32_t first = 0; first < count;) {
            const ParticleEmitterState* const runState = entries[first].mpState.Get();
            const auto same = [&](int32_t i) __attribute__((always_inline)) {
                return entries[i].mpState.Get() == runState;
            };
            int32_t end = first + 1;
            while (end + 8 <= count && same(end) && same(end + 1) && same(end + 2) && same(end + 3) &&
                   same(end + 4) && same(end + 5) && same(end + 6) && same(end + 7))
                end += 8;
            while (end < count && same(end))
                ++end;
            if (!runState->mbVisible) {
                first = end;
                continue;
            }
            if (state.mpState != runState)
                state.Set(*runState, job.mCameraPosition, !kOwnRotation);
            for (; first + W <= end; first += W) {
                const Entry* e[W];
                for (int32_t lane = 0; lane < W; ++lane)
                    e[lane] = entries + first + lane;
                group(first, W, e);
            }
            if (first < end) {
                const int32_t lanes = end - first;
                const Entry* e[W];
                for (int32_t lane = 0; lane < W; ++lane)
                    e[lane] = entries + first + std::min(lane, lanes - 1);
                group(first, lanes, e);
                first = end;
            }
        }
    }

    // Array order without a sort: the particles are culled and written as
    // they stand. The number written.
    [[gnu::always_inline]] static int32_t WriteInOrder(const ParticleViewJob& job, const Entry* entries,
                                                       int32_t count, uint8_t* out) {
        int32_t kept = 0;
        ForEachGroup(job, entries, count,
                     [&](const StateValues& state, int32_t, uint32_t lanes, const Entry* const* e, const F(&front)[8],
                         F depth) __attribute__((always_inline)) {
                         const uint32_t keep = LaneBits((state.mNearEnd < depth) & (depth < state.mFarEnd)) & lanes;
                         if (keep)
                             Write(job, state, e, depth, front, keep, out + size_t(kept) * kStride);
                         kept += std::popcount(keep);
                     });
        return kept;
    }

    // The sort keys of a group: DescendingKey of depth, -age, age or 0 for
    // sort modes 2, 3, 4 and the others.
    [[gnu::always_inline]] static U SortKeys(int32_t sortMode, const Entry* const* e, F depth) {
        F value{};
        if (sortMode == 2)
            value = depth;
        else if (sortMode == 3)
            value = -GatherW<F>([&](int lane) { return e[lane]->mAge; });
        else if (sortMode == 4)
            value = GatherW<F>([&](int lane) { return e[lane]->mAge; });
        const U bits = U(value);
        return ~(bits ^ (U(I(bits) >> 31) | 0x80000000u));
    }

    // The sort items (key over `place(lane, n)`) of a group's kept lanes,
    // from items[n] on; the kept keys' bounds widened. When every lane is
    // kept, payloads(n) holds place(lane, n + lane) in each lane. The new n. A culled
    // lane leaves its item at the new n, so `items` holds one more than can
    // be kept.
    template <class Place, class Payloads>
    [[gnu::always_inline]] static int32_t AppendItems(const U& key, const I& keep, uint64_t* items, int32_t n,
                                                      U& low, U& high, Place place, Payloads payloads) {
        low = keep ? (key < low ? key : low) : low;
        high = keep ? (key > high ? key : high) : high;
        const uint32_t keepBits = LaneBits(keep);
        if (keepBits == (1u << W) - 1) {
            // Payload and key words interleaved are the items, low word first.
            static_assert(std::endian::native == std::endian::little);
            const U payload = payloads(n);
            U lower, upper;
            if constexpr (W == 4) {
                lower = __builtin_shufflevector(payload, key, 0, 4, 1, 5);
                upper = __builtin_shufflevector(payload, key, 2, 6, 3, 7);
            } else {
                lower = __builtin_shufflevector(payload, key, 0, 8, 1, 9, 2, 10, 3, 11);
                upper = __builtin_shufflevector(payload, key, 4, 12, 5, 13, 6, 14, 7, 15);
            }
            std::memcpy(items + n, &lower, sizeof(lower));
            std::memcpy(items + n + W / 2, &upper, sizeof(upper));
            return n + W;
        }
        for (int32_t lane = 0; lane < W; ++lane) {
            items[n] = uint64_t(key[lane]) << 32 | place(lane, n);
            n += int32_t(keepBits >> lane & 1);
        }
        return n;
    }

    [[gnu::always_inline]] static void Bounds(const U& low, const U& high, uint32_t& least, uint32_t& most) {
        for (int32_t lane = 0; lane < W; ++lane)
            least = std::min(least, low[lane]), most = std::max(most, high[lane]);
    }

    // The kept lanes of a group as a lane mask.
    [[gnu::always_inline]] static I Kept(const StateValues& state, uint32_t lanes, F depth) {
        return (state.mNearEnd < depth) & (depth < state.mFarEnd) & (Lane() < std::popcount(lanes));
    }

    // The kept particles' sort items (SortKeys over the particle's index) in
    // array order, and the least and most of their keys. The number kept.
    [[gnu::always_inline]] static int32_t CollectItems(const ParticleViewJob& job, const Entry* entries,
                                                       int32_t count, int32_t sortMode, uint64_t* items,
                                                       uint32_t& least, uint32_t& most) {
        int32_t kept = 0;
        U low = U{} + ~0u, high = U{};
        ForEachGroup(job, entries, count,
                     [&](const StateValues& state, int32_t first, uint32_t lanes, const Entry* const* e, const F(&)[8],
                         F depth) __attribute__((always_inline)) {
                         kept = AppendItems(SortKeys(sortMode, e, depth), Kept(state, lanes, depth), items, kept,
                                            low, high, [first](int32_t lane, int32_t) __attribute__((always_inline)) {
                                                return uint32_t(first + lane);
                                            },
                                            [first](int32_t) __attribute__((always_inline)) {
                                                return U(Lane()) + uint32_t(first);
                                            });
                     });
        Bounds(low, high, least, most);
        return kept;
    }

    // Array order as WriteInOrder has it, each kept particle's sort item
    // (SortKeys over its byte offset in `out`) in `items` beside. The
    // number written.
    [[gnu::always_inline]] static int32_t WriteInOrderWithItems(const ParticleViewJob& job, const Entry* entries,
                                                                int32_t count, uint8_t* out, int32_t sortMode,
                                                                uint64_t* items, uint32_t& least, uint32_t& most) {
        int32_t kept = 0;
        U low = U{} + ~0u, high = U{};
        ForEachGroup(job, entries, count,
                     [&](const StateValues& state, int32_t, uint32_t lanes, const Entry* const* e, const F(&front)[8],
                         F depth) __attribute__((always_inline)) {
                         const I keepMask = Kept(state, lanes, depth);
                         const uint32_t keep = LaneBits(keepMask);
                         if (!keep)
                             return;
                         Write(job, state, e, depth, front, keep, out + size_t(kept) * kStride);
                         kept = AppendItems(SortKeys(sortMode, e, depth), keepMask, items, kept, low, high,
                                            [](int32_t, int32_t at) __attribute__((always_inline)) {
                                                return uint32_t(at) * uint32_t(kStride);
                                            },
                                            [](int32_t at) __attribute__((always_inline)) {
                                                return U(Lane()) * uint32_t(kStride) + uint32_t(at) * uint32_t(kStride);
                                            });
                     });
        Bounds(low, high, least, most);
        return kept;
    }

    [[gnu::always_inline]] static I Lane() {
        if constexpr (W == 4)
            return I{0, 1, 2, 3};
        else
            return I{0, 1, 2, 3, 4, 5, 6, 7};
    }

    // Array order, each particle written at its place in the sorted order:
    // ranks[i] for particle i, negative for the culled.
    [[gnu::always_inline]] static void WriteRanked(const ParticleViewJob& job, const Entry* entries,
                                                   const int32_t* ranks, int32_t count, uint8_t* out) {
        ForEachGroup(job, entries, count,
                     [&](const StateValues& state, int32_t first, uint32_t lanes, const Entry* const* e,
                         const F(&front)[8], F depth) __attribute__((always_inline)) {
                         I rank;
                         for (int32_t lane = 0; lane < W; ++lane)
                             rank[lane] = ranks[first + std::min(lane, std::popcount(lanes) - 1)];
                         const uint32_t keep = LaneBits(rank >= 0) & lanes;
                         if (!keep)
                             return;
                         auto place = [&](int lane) __attribute__((always_inline)) {
                             return out + size_t(uint32_t(rank[lane])) * kStride;
                         };
                         WriteTo(job, state, e, depth, front, keep, place);
                     });
    }
};

#if defined(__x86_64__)
#define ENGINE_WIDE_LANES 1
#endif

// The writers four lanes wide, and eight wide for processors that have the
// wide registers (chosen when the job runs).
template <int N, bool bFourCorner, bool bAnimated>
int32_t WriteInOrderNarrow(const ParticleViewJob& job, const ParticleEntryFor<N>* entries, int32_t count,
                           uint8_t* out) {
    return GroupWriter<4, N, bFourCorner, bAnimated>::WriteInOrder(job, entries, count, out);
}

template <int N, bool bFourCorner, bool bAnimated>
void WriteRecordsNarrow(const ParticleViewJob& job, const ParticleEntryFor<N>* entries, const SortRecord* records,
                        int32_t count, uint8_t* out, StateValues& state) {
    GroupWriter<4, N, bFourCorner, bAnimated>::WriteRecords(job, entries, records, count, out, state);
}

#ifdef ENGINE_WIDE_LANES
template <int N, bool bFourCorner, bool bAnimated>
__attribute__((target("avx2"))) int32_t WriteInOrderEight(const ParticleViewJob& job,
                                                          const ParticleEntryFor<N>* entries, int32_t count,
                                                          uint8_t* out) {
    return GroupWriter<8, N, bFourCorner, bAnimated>::WriteInOrder(job, entries, count, out);
}

template <int N, bool bFourCorner, bool bAnimated>
__attribute__((target("avx2"))) void WriteRecordsEight(const ParticleViewJob& job, const ParticleEntryFor<N>* entries,
                                                       const SortRecord* records, int32_t count, uint8_t* out,
                                                       StateValues& state) {
    GroupWriter<8, N, bFourCorner, bAnimated>::WriteRecords(job, entries, records, count, out, state);
}

template <int N, bool bFourCorner, bool bAnimated>
__attribute__((target("avx2"))) void WriteRankedEight(const ParticleViewJob& job, const ParticleEntryFor<N>* entries,
                                                      const int32_t* ranks, int32_t count, uint8_t* out) {
    GroupWriter<8, N, bFourCorner, bAnimated>::WriteRanked(job, entries, ranks, count, out);
}

template <int N>
__attribute__((target("avx2"))) int32_t CollectItemsEight(const ParticleViewJob& job,
                                                          const ParticleEntryFor<N>* entries, int32_t count,
                                                          int32_t sortMode, uint64_t* items, uint32_t& least,
                                                          uint32_t& most) {
    return GroupWriter<8, N, false, false>::CollectItems(job, entries, count, sortMode, items, least, most);
}

template <int N, bool bFourCorner, bool bAnimated>
__attribute__((target("avx2"))) int32_t WriteInOrderWithItemsEight(const ParticleViewJob& job,
                                                                   const ParticleEntryFor<N>* entries, int32_t count,
                                                                   uint8_t* out, int32_t sortMode, uint64_t* items,
                                                                   uint32_t& least, uint32_t& most) {
    return GroupWriter<8, N, bFourCorner, bAnimated>::WriteInOrderWithItems(job, entries, count, out, sortMode, items,
                                                                            least, most);
}

bool HasWideLanes() {
    static const bool bWide = __builtin_cpu_supports("avx2");
    return bWide;
}
#endif

template <int N, bool bFourCorner, bool bAnimated>
int32_t WriteInOrderWide(const ParticleViewJob& job, const ParticleEntryFor<N>* entries, int32_t count,
                         uint8_t* out) {
#ifdef ENGINE_WIDE_LANES
    if (HasWideLanes())
        return WriteInOrderEight<N, bFourCorner, bAnimated>(job, entries, count, out);
#endif
    return WriteInOrderNarrow<N, bFourCorner, bAnimated>(job, entries, count, out);
}

template <int N, bool bFourCorner, bool bAnimated>
void WriteRankedWide(const ParticleViewJob& job, const ParticleEntryFor<N>* entries, const int32_t* ranks,
                     int32_t count, uint8_t* out) {
#ifdef ENGINE_WIDE_LANES
    if (HasWideLanes())
        return WriteRankedEight<N, bFourCorner, bAnimated>(job, entries, ranks, count, out);
#endif
    GroupWriter<4, N, bFourCorner, bAnimated>::WriteRanked(job, entries, ranks, count, out);
}

template <int N, bool bFourCorner, bool bAnimated>
void WriteRecordsWide(const ParticleViewJob& job, const ParticleEntryFor<N>* entries, const SortRecord* records,
                      int32_t count, uint8_t* out, StateValues& state) {
#ifdef ENGINE_WIDE_LANES
    if (HasWideLanes())
        return WriteRecordsEight<N, bFourCorner, bAnimated>(job, entries, records, count, out, state);
#endif
    WriteRecordsNarrow<N, bFourCorner, bAnimated>(job, entries, records, count, out, state);
}

template <int N>
int32_t CollectItemsWide(const ParticleViewJob& job, const ParticleEntryFor<N>* entries, int32_t count,
                         int32_t sortMode, uint64_t* items, uint32_t& least, uint32_t& most) {
#ifdef ENGINE_WIDE_LANES
    if (HasWideLanes())
        return CollectItemsEight<N>(job, entries, count, sortMode, items, least, most);
#endif
    return GroupWriter<4, N, false, false>::CollectItems(job, entries, count, sortMode, items, least, most);
}

template <int N, bool bFourCorner, bool bAnimated>
int32_t WriteInOrderWithItemsWide(const ParticleViewJob& job, const ParticleEntryFor<N>* entries, int32_t count,
                                  uint8_t* out, int32_t sortMode, uint64_t* items, uint32_t& least, uint32_t& most) {
#ifdef ENGINE_WIDE_LANES
    if (HasWideLanes())
        return WriteInOrderWithItemsEight<N, bFourCorner, bAnimated>(job, entries, count, out, sortMode, items, least,
                                                                     most);
#endif
    return GroupWriter<4, N, bFourCorner, bAnimated>::WriteInOrderWithItems(job, entries, count, out, sortMode, items,
                                                                            least, most);
}

// Particles' view depths and whether they are drawn, one at a time; the
// emitter state's values are read again only when the state changes.
struct DepthCull {
    float mV2, mV6, mV10, mV14;
    const ParticleEmitterState* mpLast = nullptr;
    bool mbVisible = false;
    float mNearEnd = 0.0f, mFarEnd = 0.0f;

    explicit DepthCull(const Matrix4& view) : mV2(view[2]), mV6(view[6]), mV10(view[10]), mV14(view[14]) {}

    [[gnu::always_inline]] bool Keep(const ParticleEntryCommon& entry, float& depth) {
        const ParticleEmitterState* const state = entry.mpState.Get();
        if (state != mpLast) [[unlikely]] {
            mpLast = state;
            mbVisible = state->mbVisible;
            mNearEnd = state->mFadeNearEnd, mFarEnd = state->mFadeFarEnd;
        }
        const Vector3& p = entry.mPosition;
        depth = -(p.x * mV2 + p.y * mV6 + p.z * mV10 + mV14);
        return mbVisible & (mNearEnd < depth) & (depth < mFarEnd);
    }
};

// Keys that order as the floats they come from, largest float first.
[[gnu::always_inline]] inline uint32_t DescendingKey(float key) {
    uint32_t bits;
    std::memcpy(&bits, &key, 4);
    const uint32_t ascending = (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
    return ~ascending;
}

// Below this many records a comparison sort is quicker than clearing the
// radix counts.
constexpr int32_t kRadixMinimum = 256;
// Digits of 8 bits (their counts stay in the first cache level), or of 11 or
// 12 where that saves a pass; three passes of 11 cover any 32-bit key, so 12
// is taken for two passes at most, and only for runs long enough to pay for
// clearing and summing its counts.
constexpr int32_t kRadixNarrowBits = 8;
constexpr int32_t kRadixWideBits = 11;
constexpr int32_t kRadixWidestBits = 12;
constexpr int32_t kRadixWidestMinimum = 2048;
constexpr int32_t kRadixMostPasses = 3;

constexpr uint32_t kRadixCountBytes =
    std::max(kRadixMostPasses << kRadixWideBits, 2 << kRadixWidestBits) * uint32_t(sizeof(uint32_t));

[[gnu::always_inline]] inline int32_t RadixPasses(int32_t bits, int32_t digitBits) {
    return (bits + digitBits - 1) / digitBits;
}

// The digit width for `count` keys of `bits` bits: the narrowest that takes
// the fewest passes.
[[gnu::always_inline]] inline int32_t RadixDigitBits(int32_t bits, int32_t count) {
    const int32_t narrowPasses = RadixPasses(bits, kRadixNarrowBits);
    const int32_t widePasses = RadixPasses(bits, kRadixWideBits);
    if (count >= kRadixWidestMinimum && RadixPasses(bits, kRadixWidestBits) < widePasses)
        return kRadixWidestBits;
    return widePasses < narrowPasses ? kRadixWideBits : kRadixNarrowBits;
}

// The digit counts of every pass over the items' keys, each pass's counts
// `size` apart. kRebase: the keys less the least, and the items left so.
template <int32_t kPasses, int32_t kBits, bool kRebase>
[[gnu::always_inline]] inline void CountDigits(uint64_t* items, uint32_t* counts, int32_t count, uint32_t least) {
    constexpr uint32_t kSize = 1u << kBits;
    const uint64_t lower = uint64_t(least) << 32;
#pragma GCC unroll 4
    for (int32_t k = 0; k < count; ++k) {
        uint64_t item = items[k];
        if constexpr (kRebase) {
            item -= lower;
            items[k] = item;
        }
        const uint32_t key = uint32_t(item >> 32);
        for (int32_t pass = 0; pass < kPasses; ++pass)
            ++counts[pass * kSize + (key >> pass * kBits & (kSize - 1))];
    }
}

template <int32_t kBits, bool kRebase>
[[gnu::always_inline]] inline void CountAllDigits(uint64_t* items, uint32_t* counts, int32_t count, uint32_t least,
                                                  int32_t passCount) {
    if (passCount == 1)
        CountDigits<1, kBits, kRebase>(items, counts, count, least);
    else if (passCount == 2)
        CountDigits<2, kBits, kRebase>(items, counts, count, least);
    else if constexpr (kBits < kRadixWidestBits)
        CountDigits<kRadixMostPasses, kBits, kRebase>(items, counts, count, least);
}

template <int32_t kBits>
[[gnu::always_inline]] inline void CountAllDigits(uint64_t* items, uint32_t* counts, int32_t count, uint32_t least,
                                                  int32_t passCount, bool bRebase) {
    if (bRebase)
        CountAllDigits<kBits, true>(items, counts, count, least, passCount);
    else
        CountAllDigits<kBits, false>(items, counts, count, least, passCount);
}

// Items of a key (high half, from DescendingKey) and a payload (low half) in
// key order, ties in payload order: place(kScale * k, payload) for the k-th.
// `least` and `most` bound the keys. For long runs in radix passes
// (RadixDigitBits) over only the bits in which the keys differ: the keys as
// they stand when the passes that the range takes cover those bits, else
// the keys less the least. The last pass places the payloads. `spare` holds
// as many items, `counts` kRadixCountBytes.
template <uint32_t kScale = 1, class Place>
[[gnu::always_inline]] inline void SortItems(uint64_t* items, uint64_t* spare, uint32_t* counts, int32_t count,
                                             uint32_t least, uint32_t most, Place place) {
    const uint32_t range = most - least;
    if (count < kRadixMinimum || range == 0) {
        if (range != 0)
            std::sort(items, items + count);
        for (int32_t k = 0; k < count; ++k)
            place(uint32_t(k) * kScale, uint32_t(items[k]));
        return;
    }
    const int32_t rangeBits = int32_t(std::bit_width(range));
    const int32_t digitBits = RadixDigitBits(rangeBits, count);
    const uint32_t size = 1u << digitBits;
    const int32_t passCount = RadixPasses(rangeBits, digitBits);
    const bool bRebase = RadixPasses(int32_t(std::bit_width(least ^ most)), digitBits) > passCount;
    const uint32_t base = bRebase ? least : 0;
    // Above the last pass's digit every key is the same, so its digits go
    // from the least key's to the most's.
    const int32_t lastShift = (passCount - 1) * digitBits;
    const uint32_t lastFrom = (least - base) >> lastShift & (size - 1);
    const uint32_t lastTo = (most - base) >> lastShift & (size - 1);
    uint32_t* const lastCounts = counts + (passCount - 1) * size;
    std::memset(counts, 0, size_t(passCount - 1) * size * sizeof(uint32_t));
    std::memset(lastCounts + lastFrom, 0, (lastTo - lastFrom + 1) * sizeof(uint32_t));
    if (digitBits == kRadixNarrowBits)
        CountAllDigits<kRadixNarrowBits>(items, counts, count, least, passCount, bRebase);
    else if (digitBits == kRadixWideBits)
        CountAllDigits<kRadixWideBits>(items, counts, count, least, passCount, bRebase);
    else
        CountAllDigits<kRadixWidestBits>(items, counts, count, least, passCount, bRebase);
    uint64_t* sorted = items;
    uint64_t* other = spare;
    for (int32_t pass = 0; pass + 1 < passCount; ++pass) {
        uint32_t* const digitCounts = counts + pass * size;
        const int32_t shift = 32 + pass * digitBits;
        uint32_t offset = 0;
        for (uint32_t d = 0; d < size; ++d) {
            const uint32_t c = digitCounts[d];
            digitCounts[d] = offset;
            offset += c;
        }
#pragma GCC unroll 4
        for (int32_t k = 0; k < count; ++k) {
            const uint64_t item = sorted[k];
            other[digitCounts[uint32_t(item >> shift) & (size - 1)]++] = item;
        }
        std::swap(sorted, other);
    }
    uint32_t offset = 0;
    for (uint32_t d = lastFrom; d <= lastTo; ++d) {
        const uint32_t c = lastCounts[d];
        lastCounts[d] = offset;
        offset += c * kScale;
    }
    const int32_t shift = 32 + lastShift;
#pragma GCC unroll 4
    for (int32_t k = 0; k < count; ++k) {
        const uint64_t item = sorted[k];
        uint32_t& at = lastCounts[uint32_t(item >> shift) & (size - 1)];
        place(at, uint32_t(item));
        at += kScale;
    }
}

// The records by key, largest first (ties in array order). Null when the
// scratch heap has no room.
const SortRecord* SortRecords(const SortRecord* records, int32_t count) {
    auto* const items = static_cast<uint64_t*>(ThreadTempHeap::Alloc(
        uint32_t(count) * uint32_t(2 * sizeof(uint64_t) + sizeof(SortRecord)) + kRadixCountBytes, 16));
    if (!items)
        return nullptr;
    uint64_t* const spare = items + count;
    auto* const sortedRecords = reinterpret_cast<SortRecord*>(spare + count);
    uint32_t least = ~0u, most = 0;
    for (int32_t k = 0; k < count; ++k) {
        const uint32_t key = DescendingKey(records[k].mKey);
        least = std::min(least, key), most = std::max(most, key);
        items[k] = uint64_t(key) << 32 | uint32_t(k);
    }
    SortItems(items, spare, reinterpret_cast<uint32_t*>(sortedRecords + count), count, least, most,
              [&](int32_t at, uint32_t k) __attribute__((always_inline)) { sortedRecords[at] = records[k]; });
    return sortedRecords;
}

// The even variants sorted, through scratch that holds their vertices: the
// kept particles written in array order there, their keys beside, then each
// vertex moved to its place in key order. False when there is not room.
template <int N, bool bFourCorner, bool bAnimated>
bool WriteSortedThroughScratch(const ParticleViewJob& job, const ParticleEntryFor<N>* entries, int32_t count,
                               int32_t sortMode, int32_t& kept) {
    using Bucket = ParticleBucketImpl<N>;
    constexpr uint32_t kStride = bFourCorner ? 4 * (Bucket::kVertexBytes + 8) : Bucket::kVertexBytes;
    const uint64_t bytes = uint64_t(count) * (2 * sizeof(uint64_t) + kStride) + sizeof(uint64_t) + kRadixCountBytes;
    if (bytes > ~0u)
        return false;
    auto* const items = static_cast<uint64_t*>(ThreadTempHeap::Alloc(uint32_t(bytes), 16));
    if (!items)
        return false;
    uint64_t* const spare = items + count + 1;
    auto* const counts = reinterpret_cast<uint32_t*>(spare + count);
    uint8_t* const written = reinterpret_cast<uint8_t*>(counts) + kRadixCountBytes;
    uint32_t least = ~0u, most = 0;
    kept = WriteInOrderWithItemsWide<N, bFourCorner, bAnimated>(job, entries, count, written, sortMode, items, least,
                                                               most);
    uint8_t* const out = job.mpVertices;
    SortItems<kStride>(items, spare, counts, kept, least, most,
                       [out, written](uint32_t at, uint32_t from) __attribute__((always_inline)) {
                           std::memcpy(out + at, written + from, kStride);
                       });
    return true;
}

// The even variants sorted: the kept particles' keys sorted into each
// particle's place, then the particles written in array order, each at its
// place. False when the scratch heap has no room.
template <int N>
bool WriteSortedInPlace(const ParticleViewJob& job, const ParticleEntryFor<N>* entries, int32_t count,
                        int32_t sortMode, int32_t& kept) {
    using Bucket = ParticleBucketImpl<N>;
    static_assert(!Bucket::kSamplesProperties);
    const bool bAnimated = job.mpSprite && job.mpSprite->mAnimations.GetSize() > 0;
    using Through = bool (*)(const ParticleViewJob&, const ParticleEntryFor<N>*, int32_t, int32_t, int32_t&);
    const Through through = job.mbFourCorner ? (bAnimated ? WriteSortedThroughScratch<N, true, true>
                                                          : WriteSortedThroughScratch<N, true, false>)
                                             : (bAnimated ? WriteSortedThroughScratch<N, false, true>
                                                          : WriteSortedThroughScratch<N, false, false>);
    const uint32_t mark = ThreadTempHeap::GetMark();
    if (through(job, entries, count, sortMode, kept))
        return true;
    ThreadTempHeap::SetMark(mark);
    auto* const items = static_cast<uint64_t*>(ThreadTempHeap::Alloc(
        uint32_t(count) * uint32_t(2 * sizeof(uint64_t) + sizeof(int32_t)) + uint32_t(sizeof(uint64_t)) +
            kRadixCountBytes,
        16));
    if (!items)
        return false;
    uint64_t* const spare = items + count + 1;
    auto* const ranks = reinterpret_cast<int32_t*>(spare + count);
    auto* const counts = reinterpret_cast<uint32_t*>(ranks + count);
    std::memset(ranks, 0xFF, size_t(count) * sizeof(int32_t));
    uint32_t least = ~0u, most = 0;
    kept = CollectItemsWide<N>(job, entries, count, sortMode, items, least, most);
    SortItems(items, spare, counts, kept, least, most,
              [ranks](int32_t at, uint32_t i) __attribute__((always_inline)) { ranks[i] = at; });
    using Ranked = void (*)(const ParticleViewJob&, const ParticleEntryFor<N>*, const int32_t*, int32_t, uint8_t*);
    const Ranked write = job.mbFourCorner
                             ? (bAnimated ? WriteRankedWide<N, true, true> : WriteRankedWide<N, true, false>)
                             : (bAnimated ? WriteRankedWide<N, false, true> : WriteRankedWide<N, false, false>);
    write(job, entries, ranks, count, job.mpVertices);
    return true;
}

} // namespace

template <int N>
void WriteParticleVertices(ParticleViewJob& job) {
    using Bucket = ParticleBucketImpl<N>;
    const Bucket& bucket = static_cast<const Bucket&>(*job.mpBucket);
    const DCArray<ParticleEntryFor<N>>& particles = bucket.GetParticles();
    const int32_t count = particles.GetSize();
    const int32_t sortMode = bucket.GetKey().mSortMode;
    const uint32_t mark = ThreadTempHeap::GetMark();
    auto* const records =
        static_cast<SortRecord*>(ThreadTempHeap::Alloc(uint32_t(count) * uint32_t(sizeof(SortRecord)), 16));
    const bool bHaveRecords = records || count == 0;

    int32_t kept = 0;
    const ParticleEntryFor<N>* const entries = particles.begin();
    // Every particle's record is written; the count moves past the kept.
    DepthCull cull(job.mViewMatrix);
    const auto collect = [&](int32_t i) __attribute__((always_inline)) {
        const ParticleEntryFor<N>& entry = entries[i];
        float depth;
        const bool bKeep = cull.Keep(entry, depth);
        float key = 0.0f;
        if (sortMode == 2)
            key = depth;
        else if (sortMode == 3)
            key = -entry.mAge;
        else if (sortMode == 4)
            key = entry.mAge;
        records[kept] = {i, depth, key};
        kept += int32_t(bKeep);
    };
    const auto collectRange = [&](int32_t from, int32_t to) {
        int32_t i = from;
        for (; i + 4 <= to; i += 4) {
            collect(i);
            collect(i + 1);
            collect(i + 2);
            collect(i + 3);
        }
        for (; i < to; ++i)
            collect(i);
    };

    using Writer = void (*)(const ParticleViewJob&, const ParticleEntryFor<N>*, const SortRecord*, int32_t,
                            uint8_t*, StateValues&);
    const bool bAnimated = job.mpSprite && job.mpSprite->mAnimations.GetSize() > 0;
    const size_t stride = job.mbFourCorner ? 4 * (Bucket::kVertexBytes + 8) : Bucket::kVertexBytes;
    StateValues state;
    // The odd variants sample properties one particle at a time; the even
    // ones are written several lanes wide.
    Writer write;
    if constexpr (Bucket::kSamplesProperties)
        write = job.mbFourCorner ? (bAnimated ? WriteRecords<N, true, true> : WriteRecords<N, true, false>)
                                 : (bAnimated ? WriteRecords<N, false, true> : WriteRecords<N, false, false>);
    else
        write = job.mbFourCorner
                    ? (bAnimated ? WriteRecordsWide<N, true, true> : WriteRecordsWide<N, true, false>)
                    : (bAnimated ? WriteRecordsWide<N, false, true> : WriteRecordsWide<N, false, false>);
    if (bHaveRecords && sortMode == 1) {
        if constexpr (Bucket::kSamplesProperties) {
            // Array order: each run is written while its particles are at hand.
            for (int32_t from = 0; from < count; from += kRun) {
                const int32_t first = kept;
                collectRange(from, std::min(from + kRun, count));
                write(job, entries, records + first, kept - first, job.mpVertices + size_t(first) * stride, state);
            }
        } else {
            using InOrder = int32_t (*)(const ParticleViewJob&, const ParticleEntryFor<N>*, int32_t, uint8_t*);
            const InOrder inOrder =
                job.mbFourCorner
                    ? (bAnimated ? WriteInOrderWide<N, true, true> : WriteInOrderWide<N, true, false>)
                    : (bAnimated ? WriteInOrderWide<N, false, true> : WriteInOrderWide<N, false, false>);
            kept = inOrder(job, entries, count, job.mpVertices);
        }
    } else if (bHaveRecords) {
        bool bWritten = false;
        if constexpr (!Bucket::kSamplesProperties)
            bWritten = WriteSortedInPlace<N>(job, entries, count, sortMode, kept);
        if (!bWritten)
            collectRange(0, count);
        const SortRecord* sorted = bWritten || kept <= 1 ? records : SortRecords(records, kept);
        if (!sorted) {
            // The radix sort's order: by key bits, ties in array order.
            std::sort(records, records + kept, [](const SortRecord& a, const SortRecord& b) {
                const uint32_t keyA = DescendingKey(a.mKey), keyB = DescendingKey(b.mKey);
                return keyA < keyB || (keyA == keyB && a.mIndex < b.mIndex);
            });
            sorted = records;
        }
        if (!bWritten)
            write(job, entries, sorted, kept, job.mpVertices, state);
    }
    if (job.mpCount)
        *job.mpCount = kept;
    if (job.mpFence)
        job.mpFence->Release(bHaveRecords);
    ThreadTempHeap::SetMark(mark);
}

template void WriteParticleVertices<0>(ParticleViewJob&);
template void WriteParticleVertices<1>(ParticleViewJob&);
template void WriteParticleVertices<2>(ParticleViewJob&);
template void WriteParticleVertices<3>(ParticleViewJob&);
template void WriteParticleVertices<4>(ParticleViewJob&);
template void WriteParticleVertices<5>(ParticleViewJob&);
template void WriteParticleVertices<6>(ParticleViewJob&);
template void WriteParticleVertices<7>(ParticleViewJob&);
