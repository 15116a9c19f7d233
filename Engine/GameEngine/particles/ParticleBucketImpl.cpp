/*
 * Implements the eight bucket variants, the vertex layout they declare and the factory that picks
 * one. The key and the renderer's capability give a variant number, the factory constructs the
 * matching class and then sets up its rendering. From there a bucket passes its particle array to
 * shared functions for adding, stepping and constraining, and reads the affector block afresh for
 * each add and each step.
 */
#include "GameEngine/particles/ParticleBucketImpl.h"

#include "GameEngine/particles/ParticleBucketSteps.h"
#include "GameEngine/particles/ParticleProperties.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/VertexAttributeTable.h"
#include "GameEngine/render/resources/ParticleSprite.h"

namespace {

// The renderer's vertex formats the particle stream uses.
constexpr uint32_t kFormatFloat2 = 1;
constexpr uint32_t kFormatFloat4 = 3;
constexpr uint32_t kFormatUByte4Normalized = 25;

// The count is not checked against kMaxElements: the builder below adds seven elements at most,
// and twelve fit.
void AddElement(ParticleVertexDeclaration& declaration, uint32_t format, int32_t kind, uint32_t index) {
    uint32_t* const element = declaration.mElements[declaration.mCount++];
    element[0] = format;
    element[1] = uint32_t(kind);
    element[2] = index;
}

} // namespace

// The sizes must agree with kVertexBytes: three float4 and four bytes make 52, and the facing and
// quad elements add 16 each, so variant 6 takes 84. The four-corner form adds 8 more. Bit 0 of the
// variant is not tested, so variants 2 and 3 get the same layout and hash.
void BuildParticleVertexDeclaration(int32_t variant, bool bFourCorner, ParticleVertexDeclaration& out) {
    out = ParticleVertexDeclaration();
    AddElement(out, kFormatFloat4, eVertexSemantic_Position, 0);
    AddElement(out, kFormatFloat4, eVertexSemantic_Tangent, 0);
    AddElement(out, kFormatFloat4, eVertexSemantic_Color, 1);
    AddElement(out, kFormatUByte4Normalized, eVertexSemantic_Color, 0);
    if (variant & 2)
        AddElement(out, kFormatFloat4, eVertexSemantic_Normal, 0);
    if (variant & 4)
        AddElement(out, kFormatFloat4, eVertexSemantic_Normal, 1);
    if (bFourCorner)
        AddElement(out, kFormatFloat2, eVertexSemantic_TexCoord, 0);
    // Comes last, as the hash covers just the elements added so far.
    out.mHash = HashVertexLayout(out.mElements, out.mCount);
}

template <int N>
ParticleBucketImpl<N>::ParticleBucketImpl(const ParticleBucketKey& key, SceneParticleSet* manager)
    : ParticleBucket(key, manager) {
    // The base constructor has already run and left the variant at 0 and the declaration empty;
    // both have to be set before SetUpRender.
    mVariant = N;
    BuildParticleVertexDeclaration(N, false, mVertexDeclaration);
    // A sprite that is not loaded at this point leaves both sizes at 0 here.
    if (mKey.mhSprite.IsLoaded())
        if (const ParticleSprite* const sprite = mKey.mhSprite.Get()) {
            mSpriteSizeX = sprite->mSpriteSize.x;
            mSpriteSizeY = sprite->mSpriteSize.y;
        }
}

template <int N>
ParticleBucketImpl<N>::~ParticleBucketImpl() = default;

template <int N>
void ParticleBucketImpl<N>::AddParticles(const ParticleSpawnData* records, int32_t count) {
    // Stays 0 when the properties are not loaded; the records are added all the same.
    int32_t animations = 0;
    if (mKey.mhProperties.IsLoaded())
        if (const ParticleProperties* const properties = mKey.mhProperties.Get())
            animations = properties->mAnimations.GetSize();
    AddParticles(records, count, animations);
}

template <int N>
void ParticleBucketImpl<N>::AddParticles(const ParticleSpawnData* records, int32_t count,
                                         int32_t propertyAnimationCount) {
    ParticleAffectorParams affectors;
    // Only the summed force is used for new particles; the planes and attractors wait for the
    // step.
    ReadParticleAffectorParams(*this, affectors);
    ParticleSpawnSettings settings;
    settings.mSpriteSizeX = mSpriteSizeX;
    settings.mSpriteSizeY = mSpriteSizeY;
    settings.mReserve = GetReserve();
    // Even variants store the index as a texture row. Odd ones sample the properties in their
    // vertex job and so keep the index itself.
    settings.mbPropertyRow = !kSamplesProperties;
    settings.mPropertyAnimationCount = propertyAnimationCount;
    settings.mForce = affectors.mForce;
    AddParticleEntries(mParticles, records, count, settings);
    // The base stores nothing, but without this call the override would leave the idle time
    // running.
    ParticleBucket::AddParticles(records, count);
}

template <int N>
void ParticleBucketImpl<N>::Simulate(float dt) {
    ParticleAffectorParams affectors;
    ReadParticleAffectorParams(*this, affectors);
    Simulate(dt, affectors);
}

template <int N>
void ParticleBucketImpl<N>::Simulate(float dt, const ParticleAffectorParams& affectors) {
    // The step also writes the box that GetBoundsMin and GetBoundsMax return.
    StepParticles(mParticles, dt, affectors, mKey.mpLocalSpaceState.Get(), mBoundsMin, mBoundsMax);
}

template <int N>
void ParticleBucketImpl<N>::ApplyConstraint() {
    ConstrainParticles(mParticles);
}

template <int N>
void ParticleBucketImpl<N>::EmptyParticles() {
    // Only the particles go: the bounds, idle time and emitter count stay as they were.
    mParticles.Truncate(0);
}

template <int N>
ParticleVertexJobFunction ParticleBucketImpl<N>::GetVertexJobFunction() const {
    // The job carries a plain ParticleBucket pointer, so this N is what ties the function to the
    // bucket's particle record.
    return &WriteParticleVertices<N>;
}

// The member definitions are in this file and the header declares the instantiations extern, so
// each variant the factory makes must be listed.
template class ParticleBucketImpl<0>;
template class ParticleBucketImpl<1>;
template class ParticleBucketImpl<2>;
template class ParticleBucketImpl<3>;
template class ParticleBucketImpl<4>;
template class ParticleBucketImpl<5>;
template class ParticleBucketImpl<6>;
template class ParticleBucketImpl<7>;

// Streaks (geometry type 3) without vertex textures give 1 + 2 = 3; quads with the face-direction
// byte set and vertex textures give 2 + 4 = 6.
int32_t ChooseParticleBucketVariant(const ParticleBucketKey& key, bool bVertexTextures) {
    const bool bFacing = key.mGeometryType == 3 || key.mbFaceDirection != 0;
    const bool bQuad = key.mGeometryType == 2;
    return (bVertexTextures ? 0 : 1) + (bFacing ? 2 : 0) + (bQuad ? 4 : 0);
}

ParticleBucket* CreateParticleBucket(const ParticleBucketKey& key, SceneParticleSet& manager, int32_t variant) {
    ParticleBucket* bucket = nullptr;
    // A template argument must be a constant, hence one case per variant. The mask wraps numbers
    // outside 0 to 7, so 9 makes variant 1, and the default takes 7, which leaves no path with a
    // null bucket.
    switch (variant & 7) {
    case 0: bucket = new ParticleBucketImpl<0>(key, &manager); break;
    case 1: bucket = new ParticleBucketImpl<1>(key, &manager); break;
    case 2: bucket = new ParticleBucketImpl<2>(key, &manager); break;
    case 3: bucket = new ParticleBucketImpl<3>(key, &manager); break;
    case 4: bucket = new ParticleBucketImpl<4>(key, &manager); break;
    case 5: bucket = new ParticleBucketImpl<5>(key, &manager); break;
    case 6: bucket = new ParticleBucketImpl<6>(key, &manager); break;
    default: bucket = new ParticleBucketImpl<7>(key, &manager); break;
    }
    // Runs after construction because the variant, declaration and sprite size are set in the
    // derived constructor, too late for a call from the base one.
    bucket->SetUpRender();
    return bucket;
}

ParticleBucket* CreateParticleBucket(const ParticleBucketKey& key, SceneParticleSet& manager) {
    const bool bVertexTextures = RenderDevice::HasCapability(RenderDevice::eCap_VertexTextures);
    return CreateParticleBucket(key, manager, ChooseParticleBucketVariant(key, bVertexTextures));
}
