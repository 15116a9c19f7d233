// Vector and quaternion arithmetic for scripts, in single precision.
// Vector results are new Vector3 userdata, quaternion results new tables
// {x, y, z, w}. An argument that is no vector reads as (0, 0, 0), no
// quaternion as the identity, no number as 0 (each reported).
//
// The "InPlace" twins write their result into argument 1 and return nothing.
// The reader has already replaced a table or text argument 1 by a new
// userdata, so only a Vector3 userdata passed by the script changes.

#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/script/ScriptFunctions.h"

#include <cmath>

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.295776f;
// Two vectors closer than this (squared distance) compare equal.
constexpr float kCompareDistanceSquared = 1e-8f;

// Missing and nil read as 0.
float NumberArg(const ScriptCall& call, int arg) { return call.OptNumber(arg, 0.0f); }

// Sets x, y and z of argument `arg`, a table or a Vector3 userdata, as a
// script's assignments would.
void SetComponents(const ScriptCall& call, int arg, const Vector3& value) {
    call.PushCopy(arg);
    call.PushNumber(value.x);
    call.SetField("x");
    call.PushNumber(value.y);
    call.SetField("y");
    call.PushNumber(value.z);
    call.SetField("z");
}

// Argument 1 has been read (and, when it was a vector, made a userdata).
int WriteInPlace(ScriptCall& call, const Vector3& value) {
    if (call.IsVector3(1))
        SetComponents(call, 1, value);
    return call.Return();
}

Vector3 ScaledToLength(Vector3 v, float length) { return v.Normalize() * length; }

// ---- Results shared by a function and its in-place twin ----

Vector3 Add(const ScriptCall& call) {
    const Vector3 a = call.GetVector3(1);
    return a + call.GetVector3(2);
}

Vector3 Subtract(const ScriptCall& call) {
    const Vector3 a = call.GetVector3(1);
    return a - call.GetVector3(2);
}

Vector3 Cross(const ScriptCall& call) {
    const Vector3 a = call.GetVector3(1);
    return a.Cross(call.GetVector3(2));
}

Vector3 Scale(const ScriptCall& call) {
    const Vector3 v = call.GetVector3(1);
    return v * NumberArg(call, 2);
}

Vector3 Negate(const ScriptCall& call) { return -call.GetVector3(1); }

Vector3 SetLength(const ScriptCall& call) {
    const Vector3 v = call.GetVector3(1);
    return ScaledToLength(v, NumberArg(call, 2));
}

// v when min <= |v| <= max; min is tested first, so with min > max a short
// vector gets min.
Vector3 Clamp(const ScriptCall& call) {
    const Vector3 v = call.GetVector3(1);
    const float max = NumberArg(call, 2);
    const float min = NumberArg(call, 3);
    const float length = v.Length();
    if (length < min)
        return ScaledToLength(v, min);
    if (length > max)
        return ScaledToLength(v, max);
    return v;
}

// The signed angle turning a into b about one axis.
float AngleDelta(const ScriptCall& call, const Vector3& axis) {
    const Vector3 a = call.GetVector3(1).Normalized();
    const Vector3 b = call.GetVector3(2).Normalized();
    return std::atan2(axis.Dot(a.Cross(b)), a.Dot(b));
}

} // namespace

// ---- Construction and tests ----

// Any other argument count answers the arguments themselves.
SCRIPT_FUNCTION(Vector) {
    switch (call.Count()) {
    case 0:
        return call.ReturnVector3(Vector3::Zero);
    case 1:
        return call.ReturnVector3(call.GetVector3(1));
    case 2:
        return call.ReturnVector3(Vector3(NumberArg(call, 1), NumberArg(call, 2), 0.0f));
    case 3:
        return call.ReturnVector3(Vector3(NumberArg(call, 1), NumberArg(call, 2), NumberArg(call, 3)));
    default:
        return call.ReturnArguments();
    }
}

// Sets the fields of argument 1 itself, a table or a Vector3 userdata.
SCRIPT_FUNCTION(VectorSet) {
    const Vector3 value{NumberArg(call, 2), NumberArg(call, 3), NumberArg(call, 4)};
    if (call.IsTable(1) || call.IsVector3(1))
        SetComponents(call, 1, value);
    else
        call.ArgError(1, "table or Vector3 expected, got %s", call.KindName(1));
    return call.Return();
}

// Infinities count as finite; only NaN does not.
SCRIPT_FUNCTION(VectorIsFinite) {
    const Vector3 v = call.GetVector3(1);
    return call.ReturnBool(!std::isnan(v.x) && !std::isnan(v.y) && !std::isnan(v.z));
}

SCRIPT_FUNCTION(VectorCompare) {
    const Vector3 a = call.GetVector3(1);
    const Vector3 b = call.GetVector3(2);
    return call.ReturnBool((a - b).LengthSquared() < kCompareDistanceSquared);
}

// ---- Arithmetic ----

SCRIPT_FUNCTION(VectorAdd) { return call.ReturnVector3(Add(call)); }
SCRIPT_FUNCTION(VectorAddInPlace) { return WriteInPlace(call, Add(call)); }
SCRIPT_FUNCTION(VectorSubtract) { return call.ReturnVector3(Subtract(call)); }
SCRIPT_FUNCTION(VectorSubtractInPlace) { return WriteInPlace(call, Subtract(call)); }
SCRIPT_FUNCTION(VectorCross) { return call.ReturnVector3(Cross(call)); }
SCRIPT_FUNCTION(VectorCrossInPlace) { return WriteInPlace(call, Cross(call)); }
SCRIPT_FUNCTION(VectorScale) { return call.ReturnVector3(Scale(call)); }
SCRIPT_FUNCTION(VectorScaleInPlace) { return WriteInPlace(call, Scale(call)); }
SCRIPT_FUNCTION(VectorNegate) { return call.ReturnVector3(Negate(call)); }
SCRIPT_FUNCTION(VectorNegateInPlace) { return WriteInPlace(call, Negate(call)); }
SCRIPT_FUNCTION(VectorClamp) { return call.ReturnVector3(Clamp(call)); }
SCRIPT_FUNCTION(VectorClampInPlace) { return WriteInPlace(call, Clamp(call)); }
SCRIPT_FUNCTION(VectorSetLength) { return call.ReturnVector3(SetLength(call)); }
SCRIPT_FUNCTION(VectorSetLengthInPlace) { return WriteInPlace(call, SetLength(call)); }

// The length is optional (1), but one that is no number reads as 0; the
// in-place twin always uses 1.
SCRIPT_FUNCTION(VectorNormalize) {
    const Vector3 v = call.GetVector3(1);
    return call.ReturnVector3(ScaledToLength(v, call.IsNil(2) ? 1.0f : call.GetNumber(2)));
}

SCRIPT_FUNCTION(VectorNormalizeInPlace) { return WriteInPlace(call, call.GetVector3(1).Normalized()); }

SCRIPT_FUNCTION(VectorDot) {
    const Vector3 a = call.GetVector3(1);
    return call.ReturnNumber(a.Dot(call.GetVector3(2)));
}

SCRIPT_FUNCTION(VectorLength) { return call.ReturnNumber(call.GetVector3(1).Length()); }
SCRIPT_FUNCTION(VectorLengthSq) { return call.ReturnNumber(call.GetVector3(1).LengthSquared()); }

SCRIPT_FUNCTION(VectorDistance) {
    const Vector3 a = call.GetVector3(1);
    return call.ReturnNumber((a - call.GetVector3(2)).Length());
}

SCRIPT_FUNCTION(VectorDistanceSq) {
    const Vector3 a = call.GetVector3(1);
    return call.ReturnNumber((a - call.GetVector3(2)).LengthSquared());
}

// b (a . b) / (b . b): a zero b gives NaNs.
SCRIPT_FUNCTION(VectorProject) {
    const Vector3 a = call.GetVector3(1);
    const Vector3 b = call.GetVector3(2);
    return call.ReturnVector3(b * (a.Dot(b) / b.Dot(b)));
}

SCRIPT_FUNCTION(VectorGetPitchDelta) { return call.ReturnNumber(AngleDelta(call, Vector3::Right)); }
SCRIPT_FUNCTION(VectorGetYawDelta) { return call.ReturnNumber(AngleDelta(call, Vector3::Up)); }
SCRIPT_FUNCTION(VectorGetRollDelta) { return call.ReturnNumber(AngleDelta(call, Vector3::Forward)); }

// ---- Quaternions and angles ----

// None: the identity. A direction: looking along it (pitch and yaw, no
// roll). An axis and an angle in radians. Four numbers: that quaternion
// normalised. Any other count answers the arguments themselves.
SCRIPT_FUNCTION(Quaternion) {
    Quaternion result;
    switch (call.Count()) {
    case 0:
        break;
    case 1:
        // A direction that is not unit after normalising leaves the identity.
        result.SetDirection(call.GetVector3(1).Normalized());
        break;
    case 2: {
        const Vector3 axis = call.GetVector3(1).Normalized();
        result.SetAxisAngle(axis, NumberArg(call, 2));
        break;
    }
    case 4:
        result = Quaternion(NumberArg(call, 1), NumberArg(call, 2), NumberArg(call, 3), NumberArg(call, 4));
        result.Normalize();
        break;
    default:
        return call.ReturnArguments();
    }
    return call.ReturnQuaternion(result);
}

SCRIPT_FUNCTION(QuaternionComposite) {
    const Quaternion a = call.GetQuaternion(1);
    return call.ReturnQuaternion(a * call.GetQuaternion(2));
}

SCRIPT_FUNCTION(QuaternionSlerp) {
    const Quaternion a = call.GetQuaternion(1);
    const Quaternion b = call.GetQuaternion(2);
    Quaternion result;
    Quaternion::Slerp(result, a, b, NumberArg(call, 3));
    return call.ReturnQuaternion(result);
}

SCRIPT_FUNCTION(QuaternionGetForward) {
    return call.ReturnVector3(call.GetQuaternion(1).Rotate(Vector3::Forward));
}

// (bank, heading, attitude) in radians.
SCRIPT_FUNCTION(QuaternionGetEuler) {
    Vector3 angles;
    call.GetQuaternion(1).GetEuler(angles.x, angles.y, angles.z);
    return call.ReturnVector3(angles);
}

// (pitch, yaw, 0) of a direction, in degrees.
SCRIPT_FUNCTION(MathGetEulars) {
    Polar polar;
    polar.SetFromVector3(call.GetVector3(1).Normalized());
    return call.ReturnVector3(Vector3(polar.mPhi * kRadiansToDegrees, polar.mTheta * kRadiansToDegrees, 0.0f));
}

// The axis is not normalised on its own: the quaternion is normalised whole,
// so only a unit axis turns by exactly the given degrees.
SCRIPT_FUNCTION(MathRotateAroundAxis) {
    const Vector3 v = call.GetVector3(1);
    const Vector3 axis = call.GetVector3(2);
    const float half = NumberArg(call, 3) * kDegreesToRadians * 0.5f;
    const float s = std::sin(half);
    Quaternion turn(axis.x * s, axis.y * s, axis.z * s, std::cos(half));
    return call.ReturnVector3(turn.Normalize().Rotate(v));
}

// ---- Geometry ----

// The distance from p to the line through a and b, in double precision.
SCRIPT_FUNCTION(MathPointLineDistance) {
    const Vector3 p = call.GetVector3(1);
    const Vector3 a = call.GetVector3(2);
    const Vector3 b = call.GetVector3(3);
    const double ax = double(a.x) - p.x, ay = double(a.y) - p.y, az = double(a.z) - p.z;
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y, dz = double(b.z) - a.z;
    const double cx = ay * dz - az * dy, cy = az * dx - ax * dz, cz = ax * dy - ay * dx;
    const double distance = std::sqrt(cx * cx + cy * cy + cz * cz) / std::sqrt(dx * dx + dy * dy + dz * dz);
    return call.ReturnNumber(float(distance));
}

// Where the line through o along d meets the plane through q with normal n
// (behind o as well); (0, 0, 0) for a line parallel to the plane.
SCRIPT_FUNCTION(MathRayPlaneIntersect) {
    const Vector3 o = call.GetVector3(1);
    const Vector3 d = call.GetVector3(2);
    const Vector3 q = call.GetVector3(3);
    const Vector3 n = call.GetVector3(4);
    const float facing = n.Dot(d);
    if (facing == 0.0f)
        return call.ReturnVector3(Vector3::Zero);
    return call.ReturnVector3(o - d * ((n.Dot(o) - n.Dot(q)) / facing));
}

SCRIPT_FUNCTION(MathDoRayAndPlaneIntersect) {
    const Vector3 d = call.GetVector3(2);
    const Vector3 n = call.GetVector3(4);
    return call.ReturnBool(n.Dot(d) != 0.0f);
}

SCRIPT_COLLECTION(Math,
    SCRIPT_ENTRY(Vector),
    SCRIPT_ENTRY(VectorSet),
    SCRIPT_ENTRY(VectorIsFinite),
    SCRIPT_ENTRY(VectorCompare),
    SCRIPT_ENTRY(VectorAdd),
    SCRIPT_ENTRY(VectorAddInPlace),
    SCRIPT_ENTRY(VectorSubtract),
    SCRIPT_ENTRY(VectorSubtractInPlace),
    SCRIPT_ENTRY(VectorCross),
    SCRIPT_ENTRY(VectorCrossInPlace),
    SCRIPT_ENTRY(VectorScale),
    SCRIPT_ENTRY(VectorScaleInPlace),
    SCRIPT_ENTRY(VectorNegate),
    SCRIPT_ENTRY(VectorNegateInPlace),
    SCRIPT_ENTRY(VectorClamp),
    SCRIPT_ENTRY(VectorClampInPlace),
    SCRIPT_ENTRY(VectorSetLength),
    SCRIPT_ENTRY(VectorSetLengthInPlace),
    SCRIPT_ENTRY(VectorNormalize),
    SCRIPT_ENTRY(VectorNormalizeInPlace),
    SCRIPT_ENTRY(VectorDot),
    SCRIPT_ENTRY(VectorLength),
    SCRIPT_ENTRY(VectorLengthSq),
    SCRIPT_ENTRY(VectorDistance),
    SCRIPT_ENTRY(VectorDistanceSq),
    SCRIPT_ENTRY(VectorProject),
    SCRIPT_ENTRY(VectorGetPitchDelta),
    SCRIPT_ENTRY(VectorGetYawDelta),
    SCRIPT_ENTRY(VectorGetRollDelta),
    SCRIPT_ENTRY(Quaternion),
    SCRIPT_ENTRY(QuaternionComposite),
    SCRIPT_ENTRY(QuaternionSlerp),
    SCRIPT_ENTRY(QuaternionGetForward),
    SCRIPT_ENTRY(QuaternionGetEuler),
    SCRIPT_ENTRY(MathGetEulars),
    SCRIPT_ENTRY(MathRotateAroundAxis),
    SCRIPT_ENTRY(MathPointLineDistance),
    SCRIPT_ENTRY(MathRayPlaneIntersect),
    SCRIPT_ENTRY(MathDoRayAndPlaneIntersect))
