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
#include "GameEngine/script/ScriptManager.h"

#include <lua.hpp>

#include <cmath>

LEGACY_SCRIPT_COLLECTION(Math)

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.295776f;
// Two vectors closer than this (squared distance) compare equal.
constexpr float kCompareDistanceSquared = 1e-8f;

Vector3 VectorArg(lua_State* L, int index) {
    const Vector3* const value = ScriptManager::GetVector3(L, index);
    return value ? *value : Vector3::Zero;
}

// Missing and nil give the fallback; a value that is no number is reported
// and reads as 0.
float NumberArg(lua_State* L, int index, float fallback = 0.0f) {
    if (lua_isnoneornil(L, index))
        return fallback;
    int isNumber = 0;
    const lua_Number value = lua_tonumberx(L, index, &isNumber);
    if (!isNumber) {
        ScriptManager::ReportScriptError(L, "argument %d is not a number", index);
        return 0.0f;
    }
    return float(value);
}

int ReturnVector(lua_State* L, const Vector3& value) {
    lua_settop(L, 0);
    ScriptManager::PushVector3(L, value);
    return 1;
}

int ReturnQuaternion(lua_State* L, const Quaternion& value) {
    lua_settop(L, 0);
    ScriptManager::PushQuaternion(L, value);
    return 1;
}

// Argument 1 has been read (and, when it was a vector, made a userdata).
int WriteInPlace(lua_State* L, const Vector3& value) {
    if (ScriptManager::IsVector3(L, 1))
        *static_cast<Vector3*>(lua_touserdata(L, 1)) = value;
    lua_settop(L, 0);
    return 0;
}

Vector3 ScaledToLength(Vector3 v, float length) { return v.Normalize() * length; }

// ---- Results shared by a function and its in-place twin ----

Vector3 Add(lua_State* L) {
    const Vector3 a = VectorArg(L, 1);
    return a + VectorArg(L, 2);
}

Vector3 Subtract(lua_State* L) {
    const Vector3 a = VectorArg(L, 1);
    return a - VectorArg(L, 2);
}

Vector3 Cross(lua_State* L) {
    const Vector3 a = VectorArg(L, 1);
    return a.Cross(VectorArg(L, 2));
}

Vector3 Scale(lua_State* L) {
    const Vector3 v = VectorArg(L, 1);
    return v * NumberArg(L, 2);
}

Vector3 Negate(lua_State* L) { return -VectorArg(L, 1); }

Vector3 SetLength(lua_State* L) {
    const Vector3 v = VectorArg(L, 1);
    return ScaledToLength(v, NumberArg(L, 2));
}

// v when min <= |v| <= max; min is tested first, so with min > max a short
// vector gets min.
Vector3 Clamp(lua_State* L) {
    const Vector3 v = VectorArg(L, 1);
    const float max = NumberArg(L, 2);
    const float min = NumberArg(L, 3);
    const float length = v.Length();
    if (length < min)
        return ScaledToLength(v, min);
    if (length > max)
        return ScaledToLength(v, max);
    return v;
}

// The signed angle turning a into b about one axis.
float AngleDelta(lua_State* L, const Vector3& axis) {
    const Vector3 a = VectorArg(L, 1).Normalized();
    const Vector3 b = VectorArg(L, 2).Normalized();
    return std::atan2(axis.Dot(a.Cross(b)), a.Dot(b));
}

} // namespace

// ---- Construction and tests ----

// Any other argument count answers the arguments themselves.
LEGACY_SCRIPT_FUNCTION(Math, Vector) {
    switch (lua_gettop(L)) {
    case 0:
        return ReturnVector(L, Vector3::Zero);
    case 1:
        return ReturnVector(L, VectorArg(L, 1));
    case 2:
        return ReturnVector(L, Vector3(NumberArg(L, 1), NumberArg(L, 2), 0.0f));
    case 3:
        return ReturnVector(L, Vector3(NumberArg(L, 1), NumberArg(L, 2), NumberArg(L, 3)));
    default:
        return lua_gettop(L);
    }
}

// Sets the fields of argument 1 itself, a table or a Vector3 userdata.
LEGACY_SCRIPT_FUNCTION(Math, VectorSet) {
    const float values[3] = {NumberArg(L, 2), NumberArg(L, 3), NumberArg(L, 4)};
    if (lua_type(L, 1) == LUA_TTABLE || ScriptManager::IsVector3(L, 1)) {
        const ScriptManager::FieldName fields[3] = {ScriptManager::eField_X, ScriptManager::eField_Y,
                                                    ScriptManager::eField_Z};
        for (int i = 0; i < 3; ++i) {
            ScriptManager::PushFieldName(L, fields[i]);
            lua_pushnumber(L, lua_Number(values[i]));
            lua_settable(L, 1);
        }
    } else {
        ScriptManager::ReportScriptError(L, "argument 1 is not a table or Vector3");
    }
    lua_settop(L, 0);
    return 0;
}

// Infinities count as finite; only NaN does not.
LEGACY_SCRIPT_FUNCTION(Math, VectorIsFinite) {
    const Vector3 v = VectorArg(L, 1);
    return ScriptManager::ReturnBool(L, !std::isnan(v.x) && !std::isnan(v.y) && !std::isnan(v.z));
}

LEGACY_SCRIPT_FUNCTION(Math, VectorCompare) {
    const Vector3 a = VectorArg(L, 1);
    const Vector3 b = VectorArg(L, 2);
    return ScriptManager::ReturnBool(L, (a - b).LengthSquared() < kCompareDistanceSquared);
}

// ---- Arithmetic ----

LEGACY_SCRIPT_FUNCTION(Math, VectorAdd) { return ReturnVector(L, Add(L)); }
LEGACY_SCRIPT_FUNCTION(Math, VectorAddInPlace) { return WriteInPlace(L, Add(L)); }
LEGACY_SCRIPT_FUNCTION(Math, VectorSubtract) { return ReturnVector(L, Subtract(L)); }
LEGACY_SCRIPT_FUNCTION(Math, VectorSubtractInPlace) { return WriteInPlace(L, Subtract(L)); }
LEGACY_SCRIPT_FUNCTION(Math, VectorCross) { return ReturnVector(L, Cross(L)); }
LEGACY_SCRIPT_FUNCTION(Math, VectorCrossInPlace) { return WriteInPlace(L, Cross(L)); }
LEGACY_SCRIPT_FUNCTION(Math, VectorScale) { return ReturnVector(L, Scale(L)); }
LEGACY_SCRIPT_FUNCTION(Math, VectorScaleInPlace) { return WriteInPlace(L, Scale(L)); }
LEGACY_SCRIPT_FUNCTION(Math, VectorNegate) { return ReturnVector(L, Negate(L)); }
LEGACY_SCRIPT_FUNCTION(Math, VectorNegateInPlace) { return WriteInPlace(L, Negate(L)); }
LEGACY_SCRIPT_FUNCTION(Math, VectorClamp) { return ReturnVector(L, Clamp(L)); }
LEGACY_SCRIPT_FUNCTION(Math, VectorClampInPlace) { return WriteInPlace(L, Clamp(L)); }
LEGACY_SCRIPT_FUNCTION(Math, VectorSetLength) { return ReturnVector(L, SetLength(L)); }
LEGACY_SCRIPT_FUNCTION(Math, VectorSetLengthInPlace) { return WriteInPlace(L, SetLength(L)); }

// The length is optional (1); the in-place twin always uses 1.
LEGACY_SCRIPT_FUNCTION(Math, VectorNormalize) {
    const Vector3 v = VectorArg(L, 1);
    return ReturnVector(L, ScaledToLength(v, NumberArg(L, 2, 1.0f)));
}

LEGACY_SCRIPT_FUNCTION(Math, VectorNormalizeInPlace) { return WriteInPlace(L, VectorArg(L, 1).Normalized()); }

LEGACY_SCRIPT_FUNCTION(Math, VectorDot) {
    const Vector3 a = VectorArg(L, 1);
    return ScriptManager::ReturnNumber(L, a.Dot(VectorArg(L, 2)));
}

LEGACY_SCRIPT_FUNCTION(Math, VectorLength) { return ScriptManager::ReturnNumber(L, VectorArg(L, 1).Length()); }
LEGACY_SCRIPT_FUNCTION(Math, VectorLengthSq) { return ScriptManager::ReturnNumber(L, VectorArg(L, 1).LengthSquared()); }

LEGACY_SCRIPT_FUNCTION(Math, VectorDistance) {
    const Vector3 a = VectorArg(L, 1);
    return ScriptManager::ReturnNumber(L, (a - VectorArg(L, 2)).Length());
}

LEGACY_SCRIPT_FUNCTION(Math, VectorDistanceSq) {
    const Vector3 a = VectorArg(L, 1);
    return ScriptManager::ReturnNumber(L, (a - VectorArg(L, 2)).LengthSquared());
}

// b (a . b) / (b . b): a zero b gives NaNs.
LEGACY_SCRIPT_FUNCTION(Math, VectorProject) {
    const Vector3 a = VectorArg(L, 1);
    const Vector3 b = VectorArg(L, 2);
    return ReturnVector(L, b * (a.Dot(b) / b.Dot(b)));
}

LEGACY_SCRIPT_FUNCTION(Math, VectorGetPitchDelta) { return ScriptManager::ReturnNumber(L, AngleDelta(L, Vector3::Right)); }
LEGACY_SCRIPT_FUNCTION(Math, VectorGetYawDelta) { return ScriptManager::ReturnNumber(L, AngleDelta(L, Vector3::Up)); }
LEGACY_SCRIPT_FUNCTION(Math, VectorGetRollDelta) { return ScriptManager::ReturnNumber(L, AngleDelta(L, Vector3::Forward)); }

// ---- Quaternions and angles ----

// None: the identity. A direction: looking along it (pitch and yaw, no
// roll). An axis and an angle in radians. Four numbers: that quaternion
// normalised. Any other count answers the arguments themselves.
LEGACY_SCRIPT_FUNCTION(Math, Quaternion) {
    Quaternion result;
    switch (lua_gettop(L)) {
    case 0:
        break;
    case 1:
        // A direction that is not unit after normalising leaves the identity.
        result.SetDirection(VectorArg(L, 1).Normalized());
        break;
    case 2: {
        const Vector3 axis = VectorArg(L, 1).Normalized();
        result.SetAxisAngle(axis, NumberArg(L, 2));
        break;
    }
    case 4:
        result = Quaternion(NumberArg(L, 1), NumberArg(L, 2), NumberArg(L, 3), NumberArg(L, 4));
        result.Normalize();
        break;
    default:
        return lua_gettop(L);
    }
    return ReturnQuaternion(L, result);
}

LEGACY_SCRIPT_FUNCTION(Math, QuaternionComposite) {
    const Quaternion a = ScriptManager::GetQuaternion(L, 1);
    return ReturnQuaternion(L, a * ScriptManager::GetQuaternion(L, 2));
}

LEGACY_SCRIPT_FUNCTION(Math, QuaternionSlerp) {
    const Quaternion a = ScriptManager::GetQuaternion(L, 1);
    const Quaternion b = ScriptManager::GetQuaternion(L, 2);
    Quaternion result;
    Quaternion::Slerp(result, a, b, NumberArg(L, 3));
    return ReturnQuaternion(L, result);
}

LEGACY_SCRIPT_FUNCTION(Math, QuaternionGetForward) {
    return ReturnVector(L, ScriptManager::GetQuaternion(L, 1).Rotate(Vector3::Forward));
}

// (bank, heading, attitude) in radians.
LEGACY_SCRIPT_FUNCTION(Math, QuaternionGetEuler) {
    Vector3 angles;
    ScriptManager::GetQuaternion(L, 1).GetEuler(angles.x, angles.y, angles.z);
    return ReturnVector(L, angles);
}

// (pitch, yaw, 0) of a direction, in degrees.
LEGACY_SCRIPT_FUNCTION(Math, MathGetEulars) {
    Polar polar;
    polar.SetFromVector3(VectorArg(L, 1).Normalized());
    return ReturnVector(L, Vector3(polar.mPhi * kRadiansToDegrees, polar.mTheta * kRadiansToDegrees, 0.0f));
}

// The axis is not normalised on its own: the quaternion is normalised whole,
// so only a unit axis turns by exactly the given degrees.
LEGACY_SCRIPT_FUNCTION(Math, MathRotateAroundAxis) {
    const Vector3 v = VectorArg(L, 1);
    const Vector3 axis = VectorArg(L, 2);
    const float half = NumberArg(L, 3) * kDegreesToRadians * 0.5f;
    const float s = std::sin(half);
    Quaternion turn(axis.x * s, axis.y * s, axis.z * s, std::cos(half));
    return ReturnVector(L, turn.Normalize().Rotate(v));
}

// ---- Geometry ----

// The distance from p to the line through a and b, in double precision.
LEGACY_SCRIPT_FUNCTION(Math, MathPointLineDistance) {
    const Vector3 p = VectorArg(L, 1);
    const Vector3 a = VectorArg(L, 2);
    const Vector3 b = VectorArg(L, 3);
    const double ax = double(a.x) - p.x, ay = double(a.y) - p.y, az = double(a.z) - p.z;
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y, dz = double(b.z) - a.z;
    const double cx = ay * dz - az * dy, cy = az * dx - ax * dz, cz = ax * dy - ay * dx;
    const double distance = std::sqrt(cx * cx + cy * cy + cz * cz) / std::sqrt(dx * dx + dy * dy + dz * dz);
    return ScriptManager::ReturnNumber(L, float(distance));
}

// Where the line through o along d meets the plane through q with normal n
// (behind o as well); (0, 0, 0) for a line parallel to the plane.
LEGACY_SCRIPT_FUNCTION(Math, MathRayPlaneIntersect) {
    const Vector3 o = VectorArg(L, 1);
    const Vector3 d = VectorArg(L, 2);
    const Vector3 q = VectorArg(L, 3);
    const Vector3 n = VectorArg(L, 4);
    const float facing = n.Dot(d);
    if (facing == 0.0f)
        return ReturnVector(L, Vector3::Zero);
    return ReturnVector(L, o - d * ((n.Dot(o) - n.Dot(q)) / facing));
}

LEGACY_SCRIPT_FUNCTION(Math, MathDoRayAndPlaneIntersect) {
    const Vector3 d = VectorArg(L, 2);
    const Vector3 n = VectorArg(L, 4);
    return ScriptManager::ReturnBool(L, n.Dot(d) != 0.0f);
}
