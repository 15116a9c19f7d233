#pragma once

// Debug shapes in world space: boxes, arcs and discs, cubic curves, spheres,
// arrows, axes, and free lists of lines and triangles, drawn into a view's
// last pass of the settings' pass type with that pass's camera. Fixed shapes
// come from the shared built-in geometry; arcs that are not full circles,
// curves, lines and triangles write vertices into the frame's dynamic space.
// Main thread, one frame only; failures draw nothing (see ImmediateDraw.h).

#include "GameEngine/render/core/ImmediateDraw.h"

// Mode 0 fills, mode 1 outlines.
constexpr int32_t kDebugDrawFilled = 0;
constexpr int32_t kDebugDrawOutline = 1;

struct Line3D {
    Vector3 mStart;
    Vector3 mEnd;
    Color mStartColor;
    Color mEndColor;
};
static_assert(sizeof(Line3D) == 56);

struct Triangle3D {
    Vector3 mA;
    Vector3 mB;
    Vector3 mC;
    Color mColor;
};
static_assert(sizeof(Triangle3D) == 52);

// p(t) = ((a3 t + a2) t + a1) t + a0 for t from 0 to 1.
struct CubicCurve {
    Vector3 mA3;
    Vector3 mA2;
    Vector3 mA1;
    Vector3 mA0;
};
static_assert(sizeof(CubicCurve) == 48);

constexpr uint32_t kArcPointCount = 33;
constexpr uint32_t kCurvePointCount = 21;

void DrawBox(RenderView& view, const DrawSettings3D& settings, int32_t mode, const Vector3& minimum,
             const Vector3& maximum);
// Angles in degrees; swapped when the end comes first.
void DrawArc(RenderView& view, const DrawSettings3D& settings, int32_t mode, float radius, float startAngle,
             float endAngle);
void DrawCurve(RenderView& view, const DrawSettings3D& settings, const CubicCurve& curve);
// Only the outline draws.
void DrawSphere(RenderView& view, const DrawSettings3D& settings, int32_t mode, const Vector3& radii);
void DrawSphereRadius(RenderView& view, const DrawSettings3D& settings, int32_t mode, float radius);
void DrawArrow(RenderView& view, const DrawSettings3D& settings, float length);
void DrawAxis(RenderView& view, const DrawSettings3D& settings, float length);
// More than kMaxLinesPerDraw lines or kMaxTrianglesPerDraw triangles make
// several draws.
void DrawLines(RenderView& view, const DrawSettings3D& settings, const Line3D* lines, int32_t count);
void DrawTriangles(RenderView& view, const DrawSettings3D& settings, const Triangle3D* triangles, int32_t count);

// The 33 points of the unit arc from a to b degrees in the XZ plane,
// starting at +Z for 0 and turning toward -X: (-sin t, 0, cos t).
void ComputeArcPoints(Vector3* points, float startAngle, float endAngle);
// The 21 points a curve is drawn through.
void ComputeCurvePoints(Vector3* points, const CubicCurve& curve);
// The box's matrix before the settings' one: half extent, then the centre.
Matrix4 ComputeBoxMatrix(const Vector3& minimum, const Vector3& maximum);
