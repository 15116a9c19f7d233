#include "GameEngine/particles/ParticleBucketImpl.h"
#include "GameEngine/particles/ParticleBucketSteps.h"
#include "GameEngine/particles/ParticleProperties.h"
#include "GameEngine/particles/ParticlePropertySamples.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/render/core/FrameJobs.h"
#include "GameEngine/render/resources/ParticleSprite.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The last frame stops this short of the next cycle.
constexpr float kLastFrameMargin = 0.01f;

struct SortRecord {
    int32_t mIndex;
    float mDepth;
    float mKey;
};

constexpr float kCorners[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};

// The camera-angle and global fades of one emitter state, worked out once
// for the run of its particles.
struct StateFade {
    const ParticleEmitterState* mpState = nullptr;
    float mFactor = 0.0f;
};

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

float Unit(float v) { return std::clamp(v, 0.0f, 1.0f); }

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
    const float r = ((angle - quarters * 1.5703125f) - quarters * 4.837512969970703125e-4f) -
                    quarters * 7.54978995489188216e-8f;
    const float r2 = r * r;
    const float s = r + r * r2 * (-1.6666654611e-1f + r2 * (8.3321608736e-3f + r2 * -1.9515295891e-4f));
    const float c = 1.0f - 0.5f * r2 +
                    r2 * r2 * (4.166664568298827e-2f + r2 * (-1.388731625493765e-3f + r2 * 2.443315711809948e-5f));
    switch (int32_t(quarters) & 3) {
    case 0: outSin = s, outCos = c; break;
    case 1: outSin = c, outCos = -s; break;
    case 2: outSin = -s, outCos = -c; break;
    default: outSin = -c, outCos = s; break;
    }
}

uint32_t PackColor(const float (&c)[4]) {
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(Unit(c[i]) * 255.0f);
    uint32_t word;
    std::memcpy(&word, bytes, 4);
    return word;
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

template <int N>
[[gnu::always_inline]] inline void WriteParticle(const ParticleViewJob& job, const ParticleEntryFor<N>& entry, float depth, float angle,
                   uint8_t* out) {
    using Bucket = ParticleBucketImpl<N>;
    constexpr int32_t kWords = Bucket::kVertexBytes / 4;
    const ParticleEmitterState& state = *entry.mpState;
    float v[kWords + 2] = {};
    float frame, next;
    Frames(job.mpSprite, entry, frame, next);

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
    if constexpr (!Bucket::kFacing && !Bucket::kQuad) {
        float s, c;
        SinCos(entry.mRotation + state.mGeometryRotation, s, c);
        r[0] = sx * c, r[1] = -sy * s, r[2] = sx * s, r[3] = sy * c;
    } else {
        float s, c;
        SinCos(state.mGeometryRotation, s, c);
        r[0] = sx * c, r[1] = sy * s, r[2] = sx * s, r[3] = -sy * c;
    }
    if (bSampled) {
        const float* const m = sample.mValues + 4;
        v[4] = r[0] * m[0] + r[1] * m[2];
        v[5] = r[0] * m[1] + r[1] * m[3];
        v[6] = r[2] * m[0] + r[3] * m[2];
        v[7] = r[2] * m[1] + r[3] * m[3];
    } else {
        std::copy(r, r + 4, v + 4);
    }
    if constexpr (!Bucket::kSamplesProperties) {
        v[8] = entry.mAge / entry.mLifetime;
        v[9] = entry.mPropertyIndex.mRow;
    }
    v[10] = frame;
    v[11] = next;

    const float near = Unit((depth - state.mFadeNearEnd) * state.mNearFadeFactor);
    const float far = Unit((state.mFadeFarEnd - depth) * state.mFarFadeFactor);
    float color[4] = {state.mGlobalTint.r * entry.mColor[0], state.mGlobalTint.g * entry.mColor[1],
                      state.mGlobalTint.b * entry.mColor[2],
                      state.mGlobalTint.a * entry.mColor[3] * state.mGlobalAlpha * near * far * angle};
    if (bSampled)
        for (int i = 0; i < 4; ++i)
            color[i] *= sample.mValues[8 + i];
    const uint32_t packed = PackColor(color);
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
    if (!job.mbFourCorner) {
        std::memcpy(out, v, Bucket::kVertexBytes);
        return;
    }
    constexpr size_t kCornerBytes = Bucket::kVertexBytes + 8;
    for (int corner = 0; corner < 4; ++corner) {
        v[kWords] = kCorners[corner][0];
        v[kWords + 1] = kCorners[corner][1];
        std::memcpy(out + corner * kCornerBytes, v, kCornerBytes);
    }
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
    const Matrix4& view = job.mViewMatrix;
    const auto collect = [&](int32_t i) {
        const ParticleEntryFor<N>& entry = particles[i];
        const ParticleEmitterState& state = *entry.mpState;
        if (!state.mbVisible)
            return;
        const Vector3& p = entry.mPosition;
        const float depth = -(p.x * view[2] + p.y * view[6] + p.z * view[10] + view[14]);
        if (!(state.mFadeNearEnd < depth && depth < state.mFadeFarEnd))
            return;
        float key = 0.0f;
        if (sortMode == 2)
            key = depth;
        else if (sortMode == 3)
            key = -entry.mAge;
        else if (sortMode == 4)
            key = entry.mAge;
        records[kept++] = {i, depth, key};
    };
    if (bHaveRecords) {
        int32_t i = 0;
        for (; i + 4 <= count; i += 4) {
            collect(i);
            collect(i + 1);
            collect(i + 2);
            collect(i + 3);
        }
        for (; i < count; ++i)
            collect(i);
    }
    if (sortMode != 1)
        std::sort(records, records + kept, [](const SortRecord& a, const SortRecord& b) { return a.mKey > b.mKey; });

    const size_t stride = job.mbFourCorner ? 4 * (Bucket::kVertexBytes + 8) : Bucket::kVertexBytes;
    StateFade fade;
    uint8_t* out = job.mpVertices;
    for (int32_t k = 0; k < kept; ++k, out += stride) {
        const ParticleEntryFor<N>& entry = particles[records[k].mIndex];
        if (fade.mpState != entry.mpState.Get()) {
            fade.mpState = entry.mpState.Get();
            fade.mFactor = AngleFade(*fade.mpState, job.mCameraPosition);
        }
        WriteParticle<N>(job, entry, records[k].mDepth, fade.mFactor, out);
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
