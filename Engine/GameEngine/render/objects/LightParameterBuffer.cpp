/*
 * Packs the lights gathered for one object into a flat float block and raises feature bits for the
 * terms it finds. FillLightParameterBuffer zeroes the block, then runs a BlockBuilder over the key
 * slots, the further lights, the directional lights and the probe sample. Key slots go straight
 * into the block, while harmonics and their minimum gather in the builder and are stored only
 * after the ambient colour has joined them. The primary rim light is settled only once the last
 * key slot has been seen. ClearLightParameterBuffer writes the unlit variant without a builder.
 */
#include "GameEngine/render/objects/LightParameterBuffer.h"

#include "GameEngine/render/core/SphericalHarmonics.h"
#include "GameEngine/render/objects/LightGroupInstance.h"
#include "GameEngine/render/objects/LightInstance.h"

#include <algorithm>
#include <cmath>

namespace {

// Intensities at or below this count as off: they raise no feature bit and add no colour.
constexpr float kLightEpsilon = 1e-6f;
// Keeps the divisor in Attenuation above zero, and marks the reach or fade width below which
// AttenuationTerms stops using the plain linear fade.
constexpr float kMinAttenuationRange = 0.01f;
// The attenuation of a light whose reach is all inside its min distance.
constexpr float kSteepAttenuation = 256.0f;
// A key light always outranks a plain one for the primary rim.
constexpr float kKeyRimPriority = 1000.0f;

Color Scaled(const Color& c, float s) { return Color(c.r * s, c.g * s, c.b * s, c.a * s); }

void KeepMin(Color& m, const Color& c) {
    m = Color(std::min(m.r, c.r), std::min(m.g, c.g), std::min(m.b, c.b), std::min(m.a, c.a));
}

void Add(Color& sum, const Color& c) {
    sum.r += c.r;
    sum.g += c.g;
    sum.b += c.b;
    sum.a += c.a;
}

void Store(float* at, const Color& c) {
    at[0] = c.r;
    at[1] = c.g;
    at[2] = c.b;
    at[3] = c.a;
}

void Store3(float* at, const Vector3& v) {
    at[0] = v.x;
    at[1] = v.y;
    at[2] = v.z;
}

float Luminance(const Color& c) { return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b; }

// The light's fade averaged over the near and far side of the sphere.
float Attenuation(const LightInstance& light, float distance, float radius) {
    // With min 1, max 5, distance 3 and radius 2 the range is 4, the near fade 0.75 and the far
    // fade 0.25, so the result is 0.5 * (0.5625 + 0.0625) = 0.3125. Inside the min distance both
    // fades stay at 1.
    const float minDistance = light.GetMinDistance();
    const float range = std::max(light.GetMaxDistance() - minDistance, kMinAttenuationRange);
    const float nearFade = std::max(0.0f, 1.0f - std::max(distance - radius * 0.5f - minDistance, 0.0f) / range);
    const float farFade = std::max(0.0f, 1.0f - std::max(distance + radius * 0.5f - minDistance, 0.0f) / range);
    return 0.5f * (nearFade * nearFade + farFade * farFade);
}

// Gates diffuse and harmonic light only; Slot still writes specular and rim terms for a light that
// a baked block refuses.
bool IsAllowed(const LightInstance& light, const K3LightInputs& inputs) {
    return !inputs.mbBaked || light.IsDynamicOnLightMap();
}

// Bias and slope of the shader's linear fade: 1 at the min distance, 0 at
// the max distance.
void AttenuationTerms(const LightInstance& light, float& bias, float& slope) {
    // The fade is bias + slope * distance. With min 2 and max 6 that gives bias 1.5 and slope
    // -0.25: 1 at distance 2 and 0 at distance 6.
    const float maxDistance = light.GetMaxDistance();
    const float minDistance = light.GetMinDistance();
    const float delta = std::max(maxDistance - minDistance, 0.0f);
    bias = slope = 0.0f;
    // A light with practically no reach keeps both terms at zero, so its fade is zero at every
    // distance. This also keeps the steep case below from dividing by zero.
    if (maxDistance <= kMinAttenuationRange)
        return;
    // Too narrow a fade would blow up 1 / delta. The steep line still reaches 0 at the max
    // distance and passes 1 at 255/256 of it, so it acts almost as a step.
    if (delta <= kMinAttenuationRange) {
        bias = kSteepAttenuation;
        slope = -kSteepAttenuation / maxDistance;
        return;
    }
    bias = minDistance / delta + 1.0f;
    slope = -1.0f / delta;
}

float RimOcclusionTerm(const LightInstance& light) { return std::clamp(light.GetRimOcclusion() + 1.0f, 1.0f, 2.0f); }

// Working state for one fill. It points into the caller's block, flag word and inputs, so it must
// not outlive the call. FillLightParameterBuffer initialises it as an aggregate, so the order of
// the first seven fields matters there.
struct BlockBuilder {
    float* mpBlock;
    uint32_t& mFlags;
    const K3LightInputs& mInputs;
    Vector3 mCentre;
    float mRadius;
    ColorSH mSH;
    Color mSHMin;
    LightInstance* mpRimLight = nullptr;
    float mRimPriority = 0.0f;

    void Slot(int32_t slot, LightInstance& light, float weight);
    void Further(LightInstance& light);
    void Directional(LightInstance& light);
    void ProbeSample(const Color* sh);
    void AddSH(const Vector3& direction, const Color& color, float wrap) {
        AddDirectionalLightSH(mSH, direction, color, wrap);
        KeepMin(mSHMin, color);
        mFlags |= eLightFeature_SH;
    }
};

// Writes one key light into its component of each per-slot member. The weight scales the diffuse,
// specular and rim colours, but not the position, fade or wrap terms.
void BlockBuilder::Slot(int32_t slot, LightInstance& light, float weight) {
    float* const b = mpBlock;
    // Slot 0 lands in component 3 and slot 3 in component 0, so a slot outside 0 to 3 would write
    // into a neighbouring member.
    const int32_t c = 3 - slot;
    const Color color = Scaled(light.GetEffectiveColor(), weight);
    const bool bAllowed = IsAllowed(light, mInputs);
    const float diffuseIntensity = light.GetDiffuseIntensity();

    Color diffuse;
    if (bAllowed && (diffuseIntensity > kLightEpsilon || light.GetColorCorrection() > kLightEpsilon)) {
        diffuse = Scaled(color, diffuseIntensity);
        mFlags |= eLightFeature_Diffuse;
    }
    Color specular;
    if (light.GetSpecularIntensity() > kLightEpsilon) {
        specular = Scaled(color, light.GetSpecularIntensity());
        mFlags |= eLightFeature_Specular;
    }
    Color rim;
    if (light.GetRimIntensity() > kLightEpsilon) {
        rim = Scaled(color, light.GetRimIntensity());
        mFlags |= eLightFeature_Rim;
        // The slot weight plays no part in the ranking. A key light with rim intensity 0.5 scores
        // 1000.5 and beats a plain light at 3; on a tie the strict comparison keeps the earlier
        // slot.
        const float priority = light.GetRimIntensity() + (light.IsKeyLight() ? kKeyRimPriority : 0.0f);
        if (priority > mRimPriority) {
            mRimPriority = priority;
            mpRimLight = &light;
        }
    }

    AttenuationTerms(light, b[eLightParam_MinDistance + c], b[eLightParam_InvDeltaDistance + c]);
    const Vector3 position = light.GetWorldPosition();
    b[eLightParam_PositionX + c] = position.x;
    b[eLightParam_PositionY + c] = position.y;
    b[eLightParam_PositionZ + c] = position.z;
    const float wrap = light.GetWrapAround();
    // A and B sum to 1, so A * x + B is 1 at x = 1 and falls to 0 at x = -wrap. A wrap of 0.5
    // gives about 0.667 and 0.333.
    b[eLightParam_WrapAroundA + c] = 1.0f / (wrap + 1.0f);
    b[eLightParam_WrapAroundB + c] = wrap / (wrap + 1.0f);
    b[eLightParam_ToonOpacity + c] = light.GetToonOpacity();
    b[eLightParam_AmbientOcclusion + c] = light.GetAmbientOcclusion();
    b[eLightParam_RimWrapAround + c] = light.GetRimWrapAround() + 1.0f;
    b[eLightParam_RimOcclusion + c] = RimOcclusionTerm(light);
    b[eLightParam_ColorR + c] = diffuse.r;
    b[eLightParam_ColorG + c] = diffuse.g;
    b[eLightParam_ColorB + c] = diffuse.b;
    // The fourth component has been scaled by slot weight and diffuse intensity like the other
    // three.
    b[eLightParam_ColorCorrection + c] = diffuse.a;
    b[eLightParam_SpecularColorR + c] = specular.r;
    b[eLightParam_SpecularColorG + c] = specular.g;
    b[eLightParam_SpecularColorB + c] = specular.b;
    b[eLightParam_RimColorR + c] = rim.r;
    b[eLightParam_RimColorG + c] = rim.g;
    b[eLightParam_RimColorB + c] = rim.b;
    if (slot == 0) {
        Store(b + eLightParam_Light0Color, diffuse);
        Store(b + eLightParam_Light0SpecularColor, specular);
    }

    // A fading slot passes the rest of its light to the harmonics.
    if (weight < 1.0f && bAllowed && diffuseIntensity > kLightEpsilon) {
        // At weight 0.25 the slot keeps a quarter of the diffuse colour and three quarters go to
        // the harmonics. Specular and rim have no such second path and simply fade with the
        // weight.
        const Vector3 toLight = position - mCentre;
        if (Attenuation(light, toLight.Length(), mRadius) > 0.0f)
            AddSH(toLight.Normalized(), Scaled(color, (1.0f - weight) * diffuseIntensity), wrap);
    }
}

// Folds a light that won no key slot into the harmonics, with its fade worked out here for the
// whole sphere instead of per pixel. Its specular and rim are dropped.
void BlockBuilder::Further(LightInstance& light) {
    const float diffuseIntensity = light.GetDiffuseIntensity();
    if (diffuseIntensity <= kLightEpsilon || !IsAllowed(light, mInputs))
        return;
    const Vector3 toLight = light.GetWorldPosition() - mCentre;
    const float attenuation = Attenuation(light, toLight.Length(), mRadius);
    if (attenuation <= 0.0f)
        return;
    const Color color = Scaled(light.GetEffectiveColor(), attenuation * diffuseIntensity);
    const LightType type = light.GetLightType();
    if (type == eLightType_Point || type == eLightType_PointSimple) {
        AddSH(toLight.Normalized(), color, light.GetWrapAround());
        return;
    }
    // Ambient kinds light every side alike.
    Add(mSH.mCoefficients[0], color);
    KeepMin(mSHMin, color);
}

void BlockBuilder::Directional(LightInstance& light) {
    const float diffuseIntensity = light.GetDiffuseIntensity();
    if (diffuseIntensity <= kLightEpsilon || !IsAllowed(light, mInputs))
        return;
    AddSH(light.GetDirection(), Scaled(light.GetEffectiveColor(), diffuseIntensity), light.GetWrapAround());
}

// Adds an environment sample of kSHCoefficientCount colours on top of whatever the lights have
// gathered so far.
void BlockBuilder::ProbeSample(const Color* sh) {
    const Color& tint = mInputs.mLightEnvColor;
    const float intensity = mInputs.mLightEnvIntensity;
    const float saturation = mInputs.mLightEnvSaturation;
    for (int32_t k = 0; k < kSHCoefficientCount; ++k) {
        const Color& c = sh[k];
        const float lum = Luminance(c);
        // Saturation blends between grey and the sampled colour: 0 leaves only luminance, 1
        // changes nothing. Pure red (1, 0, 0) has luminance 0.3, so at 0.5 it becomes (0.65, 0.15,
        // 0.15) before tint and intensity. Alpha passes through unscaled.
        Add(mSH.mCoefficients[k], Color(((c.r - lum) * saturation + lum) * tint.r * intensity,
                                        ((c.g - lum) * saturation + lum) * tint.g * intensity,
                                        ((c.b - lum) * saturation + lum) * tint.b * intensity, c.a));
    }
    // These four take the luminance of the raw sample, so tint and saturation do not affect them.
    for (int32_t k = 0; k < 4; ++k)
        mpBlock[eLightParam_ReflectionSHParams + k] = Luminance(sh[k]) * intensity;
    mFlags |= eLightFeature_SH;
}

// The smallest n >= 1 with 2^n >= width.
int32_t GetReflectionMipCount(int32_t width) {
    // A width of 256 gives 8 and 300 gives 9; widths of 2 or less, including zero, give 1. The cap
    // of 31 already covers the largest int32_t.
    int32_t count = 1;
    while (count < 31 && (int64_t(1) << count) < int64_t(width))
        ++count;
    return count;
}

} // namespace

void FillLightParameterBuffer(float* block, uint32_t& featureFlags, const LightGroupInstance& instance,
                              const K3LightInputs& inputs) {
    // Empty slots and absent rim, shadow, probe or lightmap lights write nothing later, so their
    // floats rely on this zero fill.
    std::fill(block, block + kLightBlockFloats, 0.0f);
    BlockBuilder builder{block, featureFlags, inputs, inputs.mWorld.TransformPoint(instance.GetSphereCentre()),
                         instance.GetSphereRadius(), ColorSH(), Color()};

    for (int32_t slot = 0; slot < LightGroupInstance::kKeyLightCount; ++slot) {
        const LightGroupInstance::KeyLight& key = instance.GetKeyLight(slot);
        if (key.mpLight)
            builder.Slot(slot, *key.mpLight, key.mWeight);
    }
    // Must follow the slot loop, which picks this light. The colour is taken afresh from the
    // light, so the slot weight that fades the per-slot rim colour is not in it.
    if (LightInstance* const rim = builder.mpRimLight) {
        Store3(block + eLightParam_PrimaryRimDirection, (rim->GetWorldPosition() - builder.mCentre).Normalized());
        const Color rimColor = Scaled(rim->GetEffectiveColor(), rim->GetRimIntensity());
        block[eLightParam_PrimaryRimColor + 0] = rimColor.r;
        block[eLightParam_PrimaryRimColor + 1] = rimColor.g;
        block[eLightParam_PrimaryRimColor + 2] = rimColor.b;
        block[eLightParam_PrimaryRimWrapAround] = rim->GetRimWrapAround() + 1.0f;
        block[eLightParam_PrimaryRimOcclusion] = RimOcclusionTerm(*rim);
    }
    for (LightInstance* const light : instance.GetFurtherLights())
        builder.Further(*light);
    for (LightInstance* const light : instance.GetDirectionalLights())
        builder.Directional(*light);
    if (inputs.mpLightProbeSH)
        builder.ProbeSample(inputs.mpLightProbeSH);
    if (LightInstance* const specular = instance.GetLightmapSpecularLight()) {
        Store3(block + eLightParam_LightmapSpecularPosition, specular->GetWorldPosition());
        block[eLightParam_LightmapSpecularIntensity] = specular->GetSpecularIntensity() * specular->GetIntensity();
    }
    if (LightInstance* const shadow = instance.GetShadowLight()) {
        // A shadowing point light has a different direction for each object, taken from the
        // object's centre to the light; other types use their own direction.
        const Vector3 direction = shadow->GetLightType() == eLightType_PointShadows
                                      ? (shadow->GetWorldPosition() - builder.mCentre).Normalized()
                                      : shadow->GetDirection();
        Store3(block + eLightParam_PrimaryShadowDirection, direction);
    }

    // Emission and the local ambient light have no direction, so they go into the constant
    // coefficient. This has to happen before the coefficients are stored below.
    Color ambient = inputs.mEmissionColor;
    if (LightInstance* const local = instance.GetLocalAmbientLight(); local && IsAllowed(*local, inputs))
        Add(ambient, local->GetEffectiveColor());
    Add(builder.mSH.mCoefficients[0], ambient);
    KeepMin(builder.mSHMin, ambient);

    for (int32_t k = 0; k < kSHCoefficientCount; ++k)
        Store(block + eLightParam_SH0 + 4 * k, builder.mSH.mCoefficients[k]);
    Store(block + eLightParam_SHMin, builder.mSHMin);

    const Color& tint = inputs.mReflectionTint;
    const float reflection = inputs.mReflectionIntensity;
    // Clamping before the root keeps a negative tint or intensity from producing NaN. A tint of
    // 0.25 at intensity 1 and scale 6 gives 0.5 * 6 = 3.
    block[eLightParam_ReflectionColor + 0] = std::sqrt(std::max(tint.r * reflection, 0.0f)) * inputs.mReflectionScale;
    block[eLightParam_ReflectionColor + 1] = std::sqrt(std::max(tint.g * reflection, 0.0f)) * inputs.mReflectionScale;
    block[eLightParam_ReflectionColor + 2] = std::sqrt(std::max(tint.b * reflection, 0.0f)) * inputs.mReflectionScale;
    block[eLightParam_ReflectionMipCount] = float(GetReflectionMipCount(inputs.mReflectionTextureWidth));
}

// Takes no feature word, so bits raised by an earlier fill stay with the caller.
void ClearLightParameterBuffer(float* block, const Color& color) {
    std::fill(block, block + kLightBlockFloats, 0.0f);
    Store(block + eLightParam_SH0, color);
}
