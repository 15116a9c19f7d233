/*
 * Adds directional lights to sets of spherical-harmonic coefficients and takes a light back out of
 * a coloured set. Adding and extracting use the same weight function, so coefficient order and
 * constants agree between them. Extraction changes the set in place: what stays behind is the
 * remainder without the extracted light.
 */
#include "GameEngine/render/core/SphericalHarmonics.h"

namespace {

// What a light of intensity 1 along the direction adds to each coefficient.
void DirectionalLightWeights(float (&out)[kSHCoefficientCount], const Vector3& d, float wrap) {
    // Wrap shifts weight between the bands: at 0 the factors are 2/3 and 1/4, at 1 they are 1/2
    // and 0, so the quadratic terms vanish while the constant term grows by half. The direction
    // should have unit length, as the terms scale with it.
    const float linear = (2.0f / 3.0f - wrap / 6.0f) * kSHBand1;
    const float quadratic = 0.25f - wrap / 4.0f;
    out[0] = kSHBand0 * (wrap / 2.0f + 1.0f);
    out[1] = d.y * linear;
    out[2] = d.z * linear;
    out[3] = d.x * linear;
    out[4] = kSHBand2 * quadratic * d.x * d.y;
    out[5] = kSHBand2 * quadratic * d.y * d.z;
    out[6] = kSHBand2Zonal * quadratic * (3.0f * d.z * d.z - 1.0f);
    out[7] = kSHBand2 * quadratic * d.x * d.z;
    out[8] = kSHBand2Diagonal * quadratic * (d.x * d.x - d.y * d.y);
}

float Luminance(const Color& c) {
    return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b;
}

} // namespace

void AddDirectionalLightSH(ScalarSH& sh, const Vector3& direction, float intensity, float wrap) {
    float weights[kSHCoefficientCount];
    DirectionalLightWeights(weights, direction, wrap);
    for (int i = 0; i < kSHCoefficientCount; ++i)
        sh.mCoefficients[i] += weights[i] * intensity;
}

void AddDirectionalLightSH(ColorSH& sh, const Vector3& direction, const Color& color, float wrap) {
    float weights[kSHCoefficientCount];
    DirectionalLightWeights(weights, direction, wrap);
    for (int i = 0; i < kSHCoefficientCount; ++i) {
        Color& c = sh.mCoefficients[i];
        c.r += weights[i] * color.r;
        c.g += weights[i] * color.g;
        c.b += weights[i] * color.b;
        c.a += weights[i] * color.a;
    }
}

void ExtractDominantLightSH(ColorSH& sh, Vector3& direction, Color& color) {
    // Coefficients 1, 2 and 3 hold y, z and x, hence the order 3, 1, 2.
    direction = Vector3(Luminance(sh.mCoefficients[3]), Luminance(sh.mCoefficients[1]),
                        Luminance(sh.mCoefficients[2]));
    // Without linear terms there is no direction to normalise; the set is left unchanged.
    if (direction == Vector3::Zero) {
        direction = Vector3::Forward;
        color = Color();
        return;
    }
    direction.Normalize();
    ExtractLightSH(sh, direction, color);
}

void ExtractLightSH(ColorSH& sh, const Vector3& direction, Color& color) {
    // The unwrapped lobe is the projection basis.
    float basis[kSHCoefficientCount];
    DirectionalLightWeights(basis, direction, 0.0f);
    Color sum;
    float norm = 0.0f;
    for (int i = 0; i < kSHCoefficientCount; ++i) {
        const Color& c = sh.mCoefficients[i];
        sum.r += basis[i] * c.r;
        sum.g += basis[i] * c.g;
        sum.b += basis[i] * c.b;
        sum.a += basis[i] * c.a;
        norm += basis[i] * basis[i];
    }
    // norm is at least k0 squared.
    const float scale = 1.0f / norm;
    // Least-squares fit of the colour to the basis. A light of red 2 added with wrap 0 to an empty
    // set gives sum.r = 2 * norm, so red comes back as 2 and the subtraction leaves about zero. A
    // wrapped light has other band proportions and leaves a remainder.
    color = Color(sum.r * scale, sum.g * scale, sum.b * scale, sum.a * scale);
    for (int i = 0; i < kSHCoefficientCount; ++i) {
        Color& c = sh.mCoefficients[i];
        c.r -= basis[i] * color.r;
        c.g -= basis[i] * color.g;
        c.b -= basis[i] * color.b;
        c.a -= basis[i] * color.a;
    }
}
