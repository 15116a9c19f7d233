/*
 * Implements rotation by quaternions: applying them to vectors, interpolating, converting to and
 * from axis-angle, two Euler orders, directions and rotation vectors, and packing into 32 bits. A
 * quaternion and its negation are the same rotation, so interpolation, comparison and packing
 * first choose a sign. Pack32 and Unpack32 share one grid layout and must change together; Pack32
 * also decodes its own result to track the worst error in a process-wide atomic.
 */
#include "GameEngine/core/Quaternion.h"

#include "GameEngine/core/Console.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Packed form: 11 bits of sqrt(1 - w), an 18-bit direction index on a grid of
// 511 rows over the positive octant.
constexpr uint32_t kPackAngleBits = 0x7FF;
// With w made non-negative, sqrt(1 - w) lies in 0 to 1, so the scaled value fits the 11 bits.
constexpr float kPackAngleScale = 2047.0f;
constexpr int32_t kPackRows = 510;

// The largest round-trip error Pack32 has met.
std::atomic<float> gWorstPackError{0.0f};

// Odd polynomial for sin on [0, pi/2], capped at 1.
float PackSin(float v) {
    const float v2 = v * v;
    const float v3 = v2 * v;
    const float v5 = v3 * v2;
    const float v7 = v5 * v2;
    const float s = v - v3 * 0.16666657f + v5 * 0.008332208f - v7 * 0.00019516895f;
    return std::min(s, 1.0f);
}

// What a packed word's w code and row give, computed once: w, the length of
// the vector part, and the sine and cosine of the row's angle.
struct PackTables {
    // An 18-bit index reaches 262143, whose root truncates to 511, so 512 entries serve every
    // possible code although Pack32 writes no row above 510.
    static constexpr uint32_t kRows = 512;
    float w[kPackAngleBits + 1];
    float length[kPackAngleBits + 1];
    float rowSin[kRows];
    float rowCos[kRows];

    PackTables() {
        for (uint32_t a = 0; a <= kPackAngleBits; ++a) {
            const float wa = float(a) * 0.0004885198f;
            w[a] = 1.0f - wa * wa;
            length[a] = std::sqrt(1.0f - w[a] * w[a]);
        }
        for (uint32_t row = 0; row < kRows; ++row) {
            // The angle falls from a quarter turn at row 0 to 0 at row 510, the reverse of the row
            // number, as in Pack32.
            const float theta = float(int32_t(kPackRows) - int32_t(row)) * 0.0019607844f * 1.5707964f;
            rowSin[row] = PackSin(theta);
            rowCos[row] = std::sqrt(1.0f - rowSin[row] * rowSin[row]);
        }
    }
};

const PackTables& GetPackTables() {
    static const PackTables tables;
    return tables;
}

// Float to integer truncation toward zero that stays defined for NaN and huge values.
int32_t Truncate(float v) {
    if (!(v > -2147483648.0f && v < 2147483648.0f))
        return 0;
    return int32_t(v);
}

} // namespace

bool Quaternion::IsNormalized() const {
    const float length = std::sqrt(x * x + y * y + z * z + w * w);
    return length >= 0.95f && length <= 1.05f;
}

// Computes v + 2w(u x v) + 2u x (u x v), which is a pure rotation only for a unit q; nothing is
// normalised here. A quarter turn about Z has u = (0, 0, 0.707) and w = 0.707, and takes (1, 0, 0)
// to (0, 1, 0).
void Quaternion::RotateVector(Vector3& out, const Vector3& v, const Quaternion& q) {
    const Vector3 u = q.VectorPart();
    const Vector3 t = u.Cross(v) * 2.0f;
    out = v + t * q.w + u.Cross(t);
}

void Quaternion::Slerp(Quaternion& out, const Quaternion& from, const Quaternion& toIn, float t) {
    Quaternion to = toIn;
    float cosom = to.x * from.x + to.y * from.y + from.z * to.z + from.w * to.w;
    // Negating one end keeps its rotation but makes the path take the shorter arc.
    if (cosom < 0.0f) {
        cosom = -cosom;
        to = -to;
    }
    float s0, s1;
    // Near-equal ends would divide by a sine close to 0, so they are blended linearly. A cosine
    // that rounding put above 1 also lands there and never reaches acos.
    if (1.0f - cosom > 1e-6f) {
        const float omega = std::acos(cosom);
        const float inv = 1.0f / std::sin(omega);
        s0 = std::sin((1.0f - t) * omega) * inv;
        s1 = std::sin(omega * t) * inv;
    } else {
        s0 = 1.0f - t;
        s1 = t;
    }
    out = {s0 * from.x + s1 * to.x, s0 * from.y + s1 * to.y,
           s0 * from.z + s1 * to.z, s0 * from.w + s1 * to.w};
}

void Quaternion::SlerpTo(const Quaternion& to, float t, Quaternion& out) const {
    Slerp(out, *this, to, t);
}

// Flips a rather than b, so the result follows b's sign, and t = 0 may give -a. Values of t
// outside 0 to 1 extrapolate, which SplineInterpolate relies on.
void Quaternion::NLerp(Quaternion& out, const Quaternion& a, const Quaternion& b, float t) {
    const float s = b.Dot(a) >= 0.0f ? 1.0f : -1.0f;
    const Quaternion sa = a * s;
    out = (b - sa) * t + sa;
    out.Normalize();
}

// Must be called on the first of four consecutive quaternions, since it reads this[0] to this[3].
// The curve runs from the second at t = 0 to the third at t = 1, up to sign; the outer two shape
// it.
void Quaternion::SplineInterpolate(float t, Quaternion& out) const {
    // Written as a negated test so that NaN becomes 0 as well.
    if (!(t >= 0.0f))
        t = 0.0f;
    else if (t - 1.0f >= 0.0f)
        t = 1.0f;
    const Quaternion* p = this;
    Quaternion a1, a2, a3, b1, b2;
    // The four keys sit at times -1, 0, 1 and 2, and each blend rescales t to its own span. b1
    // covers -1 to 1, hence (t + 1) / 2, and b2 covers 0 to 2, hence t / 2. At t = 0, a1 and a2
    // are both the second key, and so is the result.
    NLerp(a1, p[0], p[1], t + 1.0f);
    NLerp(a2, p[1], p[2], t);
    NLerp(a3, p[2], p[3], t - 1.0f);
    NLerp(b1, a1, a2, (t + 1.0f) * 0.5f);
    NLerp(b2, a2, a3, t * 0.5f);
    NLerp(out, b1, b2, t);
}

void Quaternion::SetAxisAngle(const Vector3& axis, float angle) {
    const float s = std::sin(angle * 0.5f);
    *this = {axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f)};
    Normalize();
}

void Quaternion::GetAxisAngle(Vector3& outAxis, float& outAngle) const {
    // w is clamped so that a quaternion a rounding step off unit length gives no NaN.
    const float angle = 2.0f * std::acos(std::clamp(w, -1.0f, 1.0f));
    outAngle = angle;
    // Near no turn or a full turn the half-angle sine is close to 0 and the axis undetermined, so
    // X is given instead of dividing.
    if ((angle > -1e-6f && angle < 1e-6f) || (angle > 6.2831845f && angle < 6.2831864f)) {
        outAxis = {1.0f, 0.0f, 0.0f};
        return;
    }
    const float inv = 1.0f / std::sin(angle * 0.5f);
    outAxis = (VectorPart() * inv).Normalize();
}

// Applied to a vector, the result turns about X first, then Z, then Y. GetEuler undoes this order
// only, not that of SetEulerZYX.
void Quaternion::SetEuler(float ax, float ay, float az) {
    const float cx = std::cos(ax * 0.5f), sx = std::sin(ax * 0.5f);
    const float cy = std::cos(ay * 0.5f), sy = std::sin(ay * 0.5f);
    const float cz = std::cos(az * 0.5f), sz = std::sin(az * 0.5f);
    w = cz * cy * cx - sz * sy * sx;
    x = cz * cy * sx + sz * sy * cx;
    y = sz * cy * sx + cz * sy * cx;
    z = sz * cy * cx - cz * sy * sx;
    Normalize();
}

void Quaternion::GetEuler(float& outX, float& outY, float& outZ) const {
    const double xx = x * x, yy = y * y, zz = z * z, ww = w * w;
    const double unit = ((yy + xx) + zz) + ww;
    // For a unit quaternion this is half the sine of the Z angle. Beyond 0.499, about 86.4
    // degrees, the X and Y turns nearly share an axis and only their combination can be told, so
    // it all goes to Y and X is 0. Scaling by the squared length lets quaternions off unit length
    // use the same limits.
    const double test = x * y + z * w;
    if (test > 0.499 * unit) {
        outY = float(2.0 * std::atan2(double(x), double(w)));
        outZ = float(kPi / 2);
        outX = 0.0f;
        return;
    }
    if (test < -0.499 * unit) {
        outY = float(-2.0 * std::atan2(double(x), double(w)));
        outZ = float(-kPi / 2);
        outX = 0.0f;
        return;
    }
    const double dx = x, dy = y, dz = z, dw = w;
    outY = float(std::atan2(2.0 * dy * dw - 2.0 * dx * dz, xx - yy - zz + ww));
    outZ = std::asin(float(2.0 * test / unit));
    outX = float(std::atan2(2.0 * dx * dw - 2.0 * dy * dz, yy - xx - zz + ww));
}

// Turns about X first, then Y, then Z.
void Quaternion::SetEulerZYX(float ax, float ay, float az) {
    const double cx = std::cos(double(ax) * 0.5), sx = std::sin(double(ax) * 0.5);
    const double cy = std::cos(double(ay) * 0.5), sy = std::sin(double(ay) * 0.5);
    const double cz = std::cos(double(az) * 0.5), sz = std::sin(double(az) * 0.5);
    x = float(cz * cy * sx - sz * sy * cx);
    y = float(cz * sy * cx + sz * cy * sx);
    z = float(sz * cy * cx - cz * sy * sx);
    w = float(cz * cy * cx + sz * sy * sx);
    Normalize();
}

void Quaternion::GetEulerZYX(float& outX, float& outY, float& outZ) const {
    const double dx = x, dy = y, dz = z, dw = w;
    const double xx = dx * dx, yy = dy * dy, zz = dz * dz, ww = dw * dw;
    const double unit = xx + yy + zz + ww;
    // Half the sine of the Y angle for a unit quaternion. Past about 89.6 degrees either way, X
    // takes the combined turn and Z is 0.
    const double test = dw * dy - dx * dz;
    constexpr double kThreshold = 0.49999;
    if (test > kThreshold * unit) {
        outX = float(2.0 * std::atan2(dx, dw));
        outY = float(kPi / 2);
        outZ = 0.0f;
        return;
    }
    if (test < -kThreshold * unit) {
        outX = float(2.0 * std::atan2(dx, dw));
        outY = float(-kPi / 2);
        outZ = 0.0f;
        return;
    }
    outX = float(std::atan2(2.0 * (dy * dz + dw * dx), ww - xx - yy + zz));
    outY = float(std::asin(2.0 * test / unit));
    outZ = float(std::atan2(2.0 * (dx * dy + dw * dz), ww + xx - yy - zz));
}

namespace {

bool IsUnitDirection(const Vector3& dir) {
    const float length = dir.Length();
    return length >= 0.999999f && length <= 1.000001f;
}

} // namespace

// A direction whose length is off 1 by more than about a millionth leaves the quaternion
// unchanged, so callers normalise first. Otherwise the rotation takes +Z to dir: a positive turn
// about X lowers +Z, hence the minus on the pitch, so straight up gives a pitch of -90 degrees.
void Quaternion::SetDirection(const Vector3& dir) {
    if (!IsUnitDirection(dir))
        return;
    const float yaw = float(std::atan2(double(dir.x), double(dir.z)));
    const float pitch = -std::asin(dir.y);
    SetEuler(pitch, yaw, 0.0f);
}

// With no Z turn both Euler orders reduce to X then Y, so this gives SetDirection's rotation apart
// from rounding.
void Quaternion::SetDirectionZYX(const Vector3& dir) {
    if (!IsUnitDirection(dir))
        return;
    const float yaw = float(std::atan2(double(dir.x), double(dir.z)));
    const float pitch = -std::asin(dir.y);
    SetEulerZYX(pitch, yaw, 0.0f);
}

void Quaternion::SetRotationVector(const Vector3& v) {
    const float r = v.Length();
    // For small r the series 1/2 - r * r / 48 replaces sin(r / 2) / r, which would be 0 / 0 at
    // zero. A zero vector thus gives the identity, and r = 0.06 gives 0.499925.
    const float f = r < 0.06499675f ? 0.5f - r * r * 0.020833334f : std::sin(r * 0.5f) / r;
    x = v.x * f;
    y = v.y * f;
    z = v.z * f;
    w = std::cos(r * 0.5f);
}

void Quaternion::GetRotationVector(Vector3& out) const {
    const float length = VectorPart().Length();
    // The length is the sine of half the angle, so turns under about 0.002 radians come back as
    // zero rather than being divided by a tiny length.
    if (double(length) < 0.001) {
        out = Vector3::Zero;
        return;
    }
    const float cw = std::clamp(w, -1.0f, 1.0f);
    out = VectorPart() * (2.0f * std::acos(cw) / length);
}

bool Quaternion::IsEquivalent(const Quaternion& aIn, const Quaternion& b, float tolerance) {
    const Quaternion a = aIn.Dot(b) < 0.0f ? -aIn : aIn;
    // For unit quaternions the difference is about half the angle between them in radians, so a
    // tolerance of 1 accepts roughly 0.03 degrees. The comparison is strict: with tolerance 0 even
    // equal quaternions fail.
    const float k = 0.0002618f * tolerance;
    return k * k > (a - b).LengthSquared();
}

// Normalises this object in place, so the caller's quaternion may change.
uint32_t Quaternion::Pack32() {
    Normalize();
    const Quaternion q = w < 0.0f ? -*this : *this;

    // 1 - w can dip below zero by a rounding step; clamp so the root is defined.
    const uint32_t a = uint32_t(Truncate(std::sqrt(std::max(1.0f - q.w, 0.0f)) * kPackAngleScale));
    // The signs are kept apart so that the grid has to cover only the positive octant.
    const uint32_t signs = (q.x < 0.0f ? 1u : 0u) | (q.y < 0.0f ? 2u : 0u) | (q.z < 0.0f ? 4u : 0u);

    Vector3 d{std::fabs(q.x), std::fabs(q.y), std::fabs(q.z)};
    const float lengthSquared = d.LengthSquared();
    const float length = lengthSquared - kMathNormalizeEpsilon >= 0.0f ? std::sqrt(lengthSquared) : 1.0f;
    d *= 1.0f / length;

    int32_t row = 0, column = 0;
    if (length > 0.0f) {
        const float azimuth = std::fabs(float(std::atan2(double(d.y), double(d.x))));
        row = kPackRows - Truncate(azimuth * 57.295776f * 0.011111111f * float(kPackRows));
        // This comes to 2 * row, the divisor Unpack32 uses. Row r thus has columns 0 to 2r, and
        // row * row + column numbers the cells without gaps; the highest is 510 * 510 + 1020 =
        // 261120, below 2^18.
        const float width = float((row + 1) * (row + 1) - row * row - 1);
        column = Truncate(std::fabs(std::asin(std::min(d.z, 1.0f))) * 57.295776f * 0.011111111f * width);
    }
    const uint32_t index = uint32_t(row * row + column);
    // Bits 0-2 hold the signs, bits 3-13 the w code and bits 14-31 the grid index.
    const uint32_t code = signs | (((index * 2048u) | a) & 0x1FFFFFFFu) * 8u;

    // The stored decoder is kept as files rely on it; say where it loses the
    // rotation worse than before.
    const float error = PackErrorDegrees(*this, code);
    float worst = gWorstPackError.load(std::memory_order_relaxed);
    // A failed exchange reloads worst, so the loop ends either with this error stored or with a
    // larger one found. Only in the first case is error still above worst, which limits the
    // message below to new records.
    while (error > worst && !gWorstPackError.compare_exchange_weak(worst, error, std::memory_order_relaxed)) {
    }
    if (error > worst && error > kPackToleranceDegrees)
        ConsolePrintf("Quaternion (%g, %g, %g, %g) packs as %08X, %.2f degrees off\n",
                      double(x), double(y), double(z), double(w), code, double(error));
    return code;
}

float Quaternion::GetWorstPackErrorDegrees() { return gWorstPackError.load(std::memory_order_relaxed); }

void Quaternion::ResetWorstPackError() { gWorstPackError.store(0.0f, std::memory_order_relaxed); }

float Quaternion::PackErrorDegrees(const Quaternion& unit, uint32_t code) {
    Quaternion decoded;
    decoded.Unpack32(code);
    // The absolute value treats a quaternion and its negation as equal, and the cap keeps acos
    // defined. A dot product of 0.9999 gives about 1.62 degrees.
    const double cosHalf = std::min(std::fabs(double(decoded.Dot(unit))), 1.0);
    return float(2.0 * std::acos(cosHalf) * 180.0 / kPi);
}

void Quaternion::Unpack32(uint32_t code) {
    const uint32_t a = (code >> 3) & kPackAngleBits;
    // A zero w code means w is 1 to within the step, so the direction and sign bits are ignored.
    if (a == 0) {
        *this = Identity;
        return;
    }
    const PackTables& tables = GetPackTables();
    const float qw = tables.w[a];
    const float n = tables.length[a];
    const uint32_t index = code >> 14;
    // The root of an index below 2^18 is exact enough that truncating it is
    // its floor.
    const uint32_t row = uint32_t(std::sqrt(float(index)));
    const float st = tables.rowSin[row];
    const float ct = tables.rowCos[row];
    const float g = float(2 * row);
    // Index 13 has row 3 and column 13 - 9 = 4, so phi is 4 / 6 of 90, or 60 degrees. Row 0 has a
    // single cell and would divide by 0.
    const float phi = row != 0 ? float(index - row * row) / g * 90.0f * 0.017453292f : 0.0f;
    const float sp = PackSin(phi);
    const float cp = std::sqrt(1.0f - sp * sp);
    // Bits 0-2 become the sign bits of x, y and z, without a branch on
    // them: rounding is symmetric, so this is the product with -1 in front.
    const auto withSign = [code](float v, uint32_t bit) {
        return std::bit_cast<float>(std::bit_cast<uint32_t>(v) ^ (((code >> bit) & 1u) << 31));
    };
    *this = {withSign(n * ct * cp, 0), withSign(n * st * cp, 1), withSign(n * sp, 2), qw};
}
