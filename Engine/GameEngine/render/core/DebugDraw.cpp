/*
 * Turns debug shapes into immediate draws in the pass that matches the caller's settings.
 * BeginShape finds the pass and effect and adds a draw with its parameter blocks; the shape then
 * gives that draw vertices, either from a shared built-in mesh or written into the frame's dynamic
 * space, and sets its primitives last. Built-in shapes go through DrawBuiltInShape with a matrix
 * that sizes the shared mesh, while lines and triangles go through DrawColoredBatches, which
 * splits long lists. A missing pass or effect ends the shape before a draw is added.
 */
#include "GameEngine/render/core/DebugDraw.h"

#include "GameEngine/render/core/DynamicDrawData.h"
#include "GameEngine/render/core/RenderFrame.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Object and simple-material blocks: the pass's camera applies.
constexpr uint32_t kParameterMask3D = 0x408;

// The shape's matrix is the first factor, so a shape is sized in its own space and only then
// placed by the settings' world matrix.
Matrix4 ThenSettings(const Matrix4& shape, const DrawSettings3D& settings) {
    Matrix4 world;
    Matrix4::Multiply(world, shape, settings.mWorldMatrix);
    return world;
}

Matrix4 UniformScale(float scale) {
    Matrix4 matrix;
    matrix.SetUniformScale(scale);
    return matrix;
}

// Steps shared by every shape: the effect, a draw in the view's pass of
// the settings' type and its blocks. Null when either is missing.
RenderInst* BeginShape(RenderView& view, const DrawSettings3D& settings, const char* prefix, uint32_t extraStatic,
                       const Matrix4& world, RenderPass*& passOut) {
    RenderPass* const pass = view.GetPass(settings.mPassType);
    if (!pass)
        return nullptr;
    // The effect is chosen before anything is added, so a missing one leaves the pass without a
    // half-built draw.
    ImmediateDrawDesc desc;
    desc.mpProgram = SelectDrawEffect3D(settings, *pass, kEffectType_SceneSimple, extraStatic);
    if (!desc.mpProgram)
        return nullptr;
    desc.mpLabel = MakeDrawLabel(*pass, prefix, settings.mpName);
    desc.mSortKey = settings.mSortKey;
    desc.mRenderState = settings.mRenderState;
    desc.mParameterMask = kParameterMask3D;
    desc.mWorld = world;
    desc.mSimple.mColor = ConvertDrawColor(settings.mColor);
    std::copy_n(settings.mClipPlane, 4, desc.mSimple.mClipPlane);
    // Reached only once pass and effect are known; callers start with a null pass and read it only
    // after getting a non-null draw.
    passOut = pass;
    return AddImmediateDraw(*pass, desc);
}

// A built-in shape drawn as one or more copies of the template draw.
struct ShapePart {
    uint16_t mType;
    // Where the part begins in the mesh: the wire box's strips start at 0, 4, 8 and 12 because
    // each one uses four entries.
    uint16_t mStart;
    // Counts primitives, not vertices: 3 in a line strip is three segments through four points.
    uint16_t mCount;
};

// The first part goes on the template draw itself and each further part on a copy of it, so
// partCount must be at least 1.
void DrawBuiltInShape(RenderView& view, const DrawSettings3D& settings, const char* prefix, uint32_t extraStatic,
                      const Matrix4& shape, int32_t mesh, uint16_t lastVertex, const ShapePart* parts,
                      uint32_t partCount) {
    RenderPass* pass = nullptr;
    RenderInst* const draw = BeginShape(view, settings, prefix, extraStatic, ThenSettings(shape, settings), pass);
    if (!draw || !UseImmediateDrawMesh(*draw, mesh, GetPassFrameNumber(*pass)))
        return;
    // Mesh and vertex range are set before the copies are made; a copy then needs only its own
    // primitives.
    draw->SetVertexRange(0, lastVertex);
    draw->SetPrimitives(parts[0].mType, parts[0].mStart, parts[0].mCount, 1);
    for (uint32_t i = 1; i < partCount; ++i) {
        RenderInst* const copy = pass->AddRenderInstCopy(*draw);
        copy->SetPrimitives(parts[i].mType, parts[i].mStart, parts[i].mCount, 1);
    }
}

} // namespace

// Splits the sweep into 32 equal steps. From 0 to 90 degrees, k = 16 gives 45 degrees and the
// point (-0.707, 0, 0.707). The caller provides room for kArcPointCount points.
void ComputeArcPoints(Vector3* points, float startAngle, float endAngle) {
    constexpr float kRadiansPerDegree = std::numbers::pi_v<float> / 180.0f;
    for (uint32_t k = 0; k < kArcPointCount; ++k) {
        // The last point takes endAngle itself, so rounding in the steps cannot leave the arc
        // short of its end.
        const float degrees =
            k + 1 == kArcPointCount ? endAngle : startAngle + float(k) * (endAngle - startAngle) / 32.0f;
        const float t = degrees * kRadiansPerDegree;
        points[k] = Vector3(-std::sin(t), 0.0f, std::cos(t));
    }
}

// Evaluates each axis by Horner's scheme. The caller provides room for kCurvePointCount points,
// and all of them are written.
void ComputeCurvePoints(Vector3* points, const CubicCurve& curve) {
    const auto at = [&](float t) {
        const auto axis = [t](float a3, float a2, float a1, float a0) { return ((a3 * t + a2) * t + a1) * t + a0; };
        return Vector3(axis(curve.mA3.x, curve.mA2.x, curve.mA1.x, curve.mA0.x),
                       axis(curve.mA3.y, curve.mA2.y, curve.mA1.y, curve.mA0.y),
                       axis(curve.mA3.z, curve.mA2.z, curve.mA1.z, curve.mA0.z));
    };
    uint32_t count = 0;
    // Writes 20 points, at t = 0, 0.05 and so on to 0.95. Repeated adding drifts, so the bound is
    // 0.999 rather than 1: a sum just below 1 must not add a point there. The count test keeps the
    // last slot free.
    for (float t = 0.0f; t < 0.999f && count + 1 < kCurvePointCount; t += 0.05f)
        points[count++] = at(std::clamp(t, 0.0f, 1.0f));
    // The end point is evaluated at exactly 1, so the curve meets its true end whatever the drift.
    points[count] = at(1.0f);
}

// Maps the range -1 to 1 on each axis onto the box. With minimum 2 and maximum 6 the scale is 2
// and the centre 4, so -1 lands on 2 and 1 on 6.
Matrix4 ComputeBoxMatrix(const Vector3& minimum, const Vector3& maximum) {
    Matrix4 matrix;
    matrix.SetScaleTranslation(
        Vector3((maximum.x - minimum.x) * 0.5f, (maximum.y - minimum.y) * 0.5f, (maximum.z - minimum.z) * 0.5f),
        Vector3((minimum.x + maximum.x) * 0.5f, (minimum.y + maximum.y) * 0.5f, (minimum.z + maximum.z) * 0.5f));
    return matrix;
}

void DrawBox(RenderView& view, const DrawSettings3D& settings, int32_t mode, const Vector3& minimum,
             const Vector3& maximum) {
    static constexpr ShapePart kSolid[] = {{ePrimitive_TriangleList, 0, 12}};
    // Four strips of three segments make 12, as many as a box has edges; the outline therefore
    // takes four draws.
    static constexpr ShapePart kWire[] = {{ePrimitive_LineStrip, 0, 3},
                                          {ePrimitive_LineStrip, 4, 3},
                                          {ePrimitive_LineStrip, 8, 3},
                                          {ePrimitive_LineStrip, 12, 3}};
    // Both boxes index the eight corners; a range up to the last index
    // would read past the vertex buffer.
    constexpr uint16_t kLastBoxCorner = 7;
    const Matrix4 box = ComputeBoxMatrix(minimum, maximum);
    // A mode that is neither filled nor outline adds no draw at all.
    if (mode == kDebugDrawFilled)
        DrawBuiltInShape(view, settings, "DrawBox: ", 0, box, eBuiltInMesh_SolidBox, kLastBoxCorner, kSolid, 1);
    else if (mode == kDebugDrawOutline)
        DrawBuiltInShape(view, settings, "DrawBox: ", 0, box, eBuiltInMesh_WireBox, kLastBoxCorner, kWire, 4);
}

void DrawArc(RenderView& view, const DrawSettings3D& settings, int32_t mode, float radius, float startAngle,
             float endAngle) {
    // Ordering the angles means the sweep never wraps past 360: 350 to 10 becomes 10 to 350, the
    // long way round. For the short way across zero, pass 350 to 370.
    if (endAngle < startAngle)
        std::swap(startAngle, endAngle);
    RenderPass* pass = nullptr;
    RenderInst* const draw =
        BeginShape(view, settings, "DrawArc: ", 0, ThenSettings(UniformScale(radius), settings), pass);
    if (!draw)
        return;
    bool bGeometry = false;
    // A sweep of 360 degrees or more takes the shared circle or disc, and the angles no longer
    // matter.
    if (std::fabs(endAngle - startAngle) < 360.0f) {
        // Room for the centre either way; an outline starts at the first point.
        if (auto* const vertices = static_cast<Vector3*>(
                AcquireDrawVertices(*draw, *pass, eVertexPreset_Position, 34, eDynamicIndex_None))) {
            const bool bCentre = mode == kDebugDrawFilled;
            if (bCentre)
                vertices[0] = Vector3(0.0f, 0.0f, 0.0f);
            // A filled arc shifts the points by one to leave slot 0 for the centre: 1 + 33 = 34
            // vertices, which a fan turns into 32 triangles. An outline joins the 33 points with
            // 32 segments.
            ComputeArcPoints(vertices + (bCentre ? 1 : 0), startAngle, endAngle);
            bGeometry = true;
        }
    } else {
        const bool bCircle = mode == kDebugDrawOutline;
        bGeometry = UseImmediateDrawMesh(*draw, bCircle ? eBuiltInMesh_Circle : eBuiltInMesh_Disc,
                                         GetPassFrameNumber(*pass));
        // 33 points, after the centre for the disc.
        draw->SetVertexRange(0, uint16_t(bCircle ? kArcPointCount - 1 : kArcPointCount));
    }
    // Primitives are set only once the draw has vertices to read.
    if (!bGeometry)
        return;
    if (mode == kDebugDrawFilled)
        draw->SetPrimitives(ePrimitive_TriangleFan, 0, 32, 1);
    else if (mode == kDebugDrawOutline)
        draw->SetPrimitives(ePrimitive_LineStrip, 0, 32, 1);
}

void DrawCurve(RenderView& view, const DrawSettings3D& settings, const CubicCurve& curve) {
    RenderPass* pass = nullptr;
    // Curve points are already in the settings' space, so there is no shape matrix to put in
    // front.
    RenderInst* const draw = BeginShape(view, settings, "DrawCurve: ", 0, settings.mWorldMatrix, pass);
    if (!draw)
        return;
    auto* const vertices = static_cast<Vector3*>(
        AcquireDrawVertices(*draw, *pass, eVertexPreset_Position, kCurvePointCount, eDynamicIndex_None));
    if (!vertices)
        return;
    ComputeCurvePoints(vertices, curve);
    // 21 points in one strip make 20 segments.
    draw->SetPrimitives(ePrimitive_LineStrip, 0, uint16_t(kCurvePointCount - 1), 1);
}

void DrawSphere(RenderView& view, const DrawSettings3D& settings, int32_t mode, const Vector3& radii) {
    static constexpr ShapePart kWire[] = {{ePrimitive_LineList, 0, 400}};
    if (mode != kDebugDrawOutline)
        return;
    // Each axis has its own radius, so unequal values give an ellipsoid.
    Matrix4 scale;
    scale.SetScale(radii.x, radii.y, radii.z);
    // The sphere's 11 rings of 21 points: vertices 0 to 230.
    DrawBuiltInShape(view, settings, "DrawSphere: ", 0, scale, eBuiltInMesh_WireSphere, 230, kWire, 1);
}

void DrawSphereRadius(RenderView& view, const DrawSettings3D& settings, int32_t mode, float radius) {
    DrawSphere(view, settings, mode, Vector3(radius, radius, radius));
}

void DrawArrow(RenderView& view, const DrawSettings3D& settings, float length) {
    // The shaft is one segment on vertices 0 and 1; the head starts at 2 and takes 4 * 3 = 12
    // more, which makes 13 the last vertex.
    static constexpr ShapePart kParts[] = {{ePrimitive_LineStrip, 0, 1}, {ePrimitive_TriangleList, 2, 4}};
    // Two shaft vertices, then four triangles.
    DrawBuiltInShape(view, settings, "DrawArrow: ", 0, UniformScale(length), eBuiltInMesh_Arrow, 13, kParts, 2);
}

// Three separate lines use six vertices, 0 to 5. The vertex colour feature selects an effect
// variant that reads colours from the mesh.
void DrawAxis(RenderView& view, const DrawSettings3D& settings, float length) {
    static constexpr ShapePart kParts[] = {{ePrimitive_LineList, 0, 3}};
    DrawBuiltInShape(view, settings, "DrawAxis: ", kStaticFeature_VertexColor, UniformScale(length),
                     eBuiltInMesh_Axes, 5, kParts, 1);
}

namespace {

// Colour-vertex shapes cut into draws of at most `limit` primitives.
template <typename Item, typename Write>
void DrawColoredBatches(RenderView& view, const DrawSettings3D& settings, const char* prefix, const Item* items,
                        int32_t count, uint32_t verticesPerItem, uint32_t limit, uint16_t type, Write write) {
    if (count < 1 || !items)
        return;
    // With 1000 items and a limit of 400 the batches hold 400, 400 and 200. Each one is a draw of
    // its own with the same settings and sort key.
    for (uint32_t done = 0; done < uint32_t(count);) {
        const uint32_t batch = std::min(uint32_t(count) - done, limit);
        RenderPass* pass = nullptr;
        RenderInst* const draw =
            BeginShape(view, settings, prefix, kStaticFeature_VertexColor, settings.mWorldMatrix, pass);
        if (!draw)
            return;
        // Without vertex space this batch is left out, but the loop goes on to the next one.
        if (auto* const vertices = static_cast<PositionColorVertex*>(AcquireDrawVertices(
                *draw, *pass, eVertexPreset_PositionColor, verticesPerItem * batch, eDynamicIndex_None))) {
            for (uint32_t i = 0; i < batch; ++i)
                write(vertices + i * verticesPerItem, items[done + i]);
            // The batch size is narrowed to 16 bits here, so limit must not exceed 65535.
            draw->SetPrimitives(type, 0, uint16_t(batch), 1);
        }
        // Advances even when the batch got no vertices; otherwise the loop would retry it forever.
        done += batch;
    }
}

} // namespace

void DrawLines(RenderView& view, const DrawSettings3D& settings, const Line3D* lines, int32_t count) {
    DrawColoredBatches(view, settings, "DrawLines: ", lines, count, 2, kMaxLinesPerDraw, ePrimitive_LineList,
                       [](PositionColorVertex* out, const Line3D& line) {
                           out[0] = {line.mStart, ColorToVertexColor(line.mStartColor)};
                           out[1] = {line.mEnd, ColorToVertexColor(line.mEndColor)};
                       });
}

void DrawTriangles(RenderView& view, const DrawSettings3D& settings, const Triangle3D* triangles, int32_t count) {
    DrawColoredBatches(view, settings, "DrawTriangles: ", triangles, count, 3, kMaxTrianglesPerDraw,
                       ePrimitive_TriangleList, [](PositionColorVertex* out, const Triangle3D& triangle) {
                           // One colour serves all three corners, so it is converted once per
                           // triangle.
                           const uint32_t colour = ColorToVertexColor(triangle.mColor);
                           out[0] = {triangle.mA, colour};
                           out[1] = {triangle.mB, colour};
                           out[2] = {triangle.mC, colour};
                       });
}
