#pragma once

// Descriptions of the math value types that other descriptions and the
// animation code refer to: Vector2, Vector3, Vector4, Quaternion, Transform,
// Color, Polar, TRange<float>, TRange<uint32_t>, TRect<float>, Rect,
// BoundingBox, Sphere and
// Matrix4 (its 16 floats in row order, without a block).
// Each has its name, size and members in declaration order. Vector2, Vector3,
// Vector4, Quaternion and Color are written without a block of their own, so
// the default member walk stores them as their bare floats (a Vector4 as a
// Vector3, see below). Vector3, Vector4,
// Quaternion, Color and Polar have text forms (ToString, FromString); Polar
// also has equivalence within Polar::kEquivalenceTolerance.
//
// Vector3 serialises x, y, z through the stream's float operation, and
// Vector4 shares that operation: its w is not stored and keeps its value on
// reading. Two Vector3 are equivalent when their squared distance is below
// kVector3EquivalenceDistanceSquared.
//
// Include this header wherever GetMetaClassDescription<T>() is used with one
// of these types: the builders below must be the ones every translation unit
// sees.

#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Range.h"
#include "GameEngine/core/Sphere.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaClassDescription.h"

ENGINE_CLASS_TYPE_NAME(Vector2);
ENGINE_CLASS_TYPE_NAME(Vector3);
ENGINE_CLASS_TYPE_NAME(Vector4);
ENGINE_CLASS_TYPE_NAME(Quaternion);
ENGINE_CLASS_TYPE_NAME(Transform);
ENGINE_CLASS_TYPE_NAME(Color);
ENGINE_CLASS_TYPE_NAME(Polar);
ENGINE_TYPE_NAME(TRange<float>, "struct TRange<float>");
ENGINE_TYPE_NAME(TRange<uint32_t>, "struct TRange<unsigned int>");
ENGINE_TYPE_NAME(TRect<float>, "struct TRect<float>");
ENGINE_CLASS_TYPE_NAME(Rect);
ENGINE_CLASS_TYPE_NAME(BoundingBox);
ENGINE_CLASS_TYPE_NAME(Sphere);
ENGINE_CLASS_TYPE_NAME(Matrix4);

template <>
struct MetaClassBuilder<Vector2> {
    static void Build(MetaClassDescription& description);
};

inline constexpr float kVector3EquivalenceDistanceSquared = 1e-8f;
// Two Vector2s closer than this (squared) are equal.
inline constexpr float kVector2EquivalenceDistanceSquared = 1e-6f;

template <>
struct MetaClassBuilder<Vector3> {
    static void Build(MetaClassDescription& description);
};

template <>
struct MetaClassBuilder<Vector4> {
    static void Build(MetaClassDescription& description);
};

template <>
struct MetaClassBuilder<Quaternion> {
    static void Build(MetaClassDescription& description);
};

template <>
struct MetaClassBuilder<Transform> {
    static void Build(MetaClassDescription& description);
};

// New and Construct give opaque black (0, 0, 0, 1). Equivalent when all
// four components are equal.
template <>
struct MetaClassBuilder<Color> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};

template <>
struct MetaClassBuilder<Polar> {
    static void Build(MetaClassDescription& description);
};

template <>
struct MetaClassBuilder<TRange<float>> {
    static void Build(MetaClassDescription& description);
};

// Written without a block: min, max.
template <>
struct MetaClassBuilder<TRange<uint32_t>> {
    static void Build(MetaClassDescription& description);
};

// Written without a block: left, right, top, bottom.
template <>
struct MetaClassBuilder<TRect<float>> {
    static void Build(MetaClassDescription& description);
};

// Written without a block: left, right, top, bottom (in memory left, top,
// right, bottom).
template <>
struct MetaClassBuilder<Rect> {
    static void Build(MetaClassDescription& description);
};

// mMin then mMax.
template <>
struct MetaClassBuilder<BoundingBox> {
    static void Build(MetaClassDescription& description);
};

// mCenter then mRadius.
template <>
struct MetaClassBuilder<Sphere> {
    static void Build(MetaClassDescription& description);
};

template <>
struct MetaClassBuilder<Matrix4> {
    static void Build(MetaClassDescription& description);
};
