/*
 * Writes the property sets of the lamp and its beam and the baked light probes, and sets the keys
 * through which the scene and the keeper use those probes. Both lights inherit the given agent
 * class and the light module and join one light group. For the probes, WriteProbes lays out five
 * points, FillCell works out for each tetrahedron the matrix that turns a position into corner
 * weights, and the colours are stored as fixed-point numbers. The scene refers to the probes by
 * resource name, so the name passed in must be that of the written file.
 */
#include "DemoLightContent.h"

#include "DemoContentFiles.h"
#include "DemoSoundContent.h"

#include "GameEngine/containers/Set.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/LightType.h"
#include "GameEngine/render/objects/LightInstance.h"
#include "GameEngine/render/objects/LightProbeData.h"

#include <cmath>

namespace DemoLight {
namespace {

// The stored form of a coefficient: value / 32 in 16 bits.
int16_t StoredCoefficient(float value) {
    // Rounds to the nearest step: with steps of 1/32, 1.6 is 51.2 steps and is stored as 51. There
    // is no clamp, so the scaled value must fit in 16 bits.
    return int16_t(std::lround(value / LightProbeData::kCoefficientScale));
}

// Rows that turn p - corners[3] into the weights of corners 0, 1 and 2:
// the inverse of the matrix whose columns are the edges from corner 3, with
// the translation that lets a row take p itself.
void FillCell(LightProbeData::PackedTetrahedron& cell, const Vector3 (&points)[kProbeCount],
              const uint16_t (&corners)[4], const int32_t (&neighbours)[4]) {
    const Vector3 origin = points[corners[3]];
    const Vector3 e0 = points[corners[0]] - origin;
    const Vector3 e1 = points[corners[1]] - origin;
    const Vector3 e2 = points[corners[2]] - origin;
    // The determinant is zero when the four corners lie in one plane, so a cell must have volume.
    // Its sign does not matter, as it cancels in the rows: the demo's cell 0 gives -1024 and cell
    // 1 gives 512.
    const float inverse = 1.0f / e0.Dot(e1.Cross(e2));
    // Each row is perpendicular to the other two edges and scaled to give 1 at its own corner, so
    // it yields 0 at the remaining corners.
    const Vector3 rows[3] = {e1.Cross(e2) * inverse, e2.Cross(e0) * inverse, e0.Cross(e1) * inverse};
    for (int r = 0; r < 3; ++r) {
        cell.mMatrix[4 * r + 0] = rows[r].x;
        cell.mMatrix[4 * r + 1] = rows[r].y;
        cell.mMatrix[4 * r + 2] = rows[r].z;
        // In cell 1 row 0 is (0.125, 0, 0) and the origin's x is -1, so this is 0.125. The keeper
        // at x = 1 then gets 0.125 + 0.125 = 0.25. Corner 3's weight has no row: it is one minus
        // the other three.
        cell.mMatrix[4 * r + 3] = -rows[r].Dot(origin);
    }
    for (int k = 0; k < 4; ++k) {
        cell.mCorners[k] = corners[k];
        cell.mNeighbours[k] = neighbours[k];
    }
}

} // namespace

bool WriteLampClass(const std::string& folder, const char* agentClass) {
    PropertySet* const lampClass = new PropertySet();
    lampClass->AddParent(Handle<PropertySet>(Symbol(agentClass)));
    lampClass->AddParent(Handle<PropertySet>(Symbol(LightInstance::kModuleSetName)));
    lampClass->SetKeyValue(Symbol("Demo Description"), String("the lighthouse lamp"));
    lampClass->SetKeyBool(Symbol("Lamp Lit"), false);
    lampClass->SetKeyValue(Symbol("Selection Color"), kLampSelectionColor);
    // A point light reaching the floor from the lamp room; meshes without
    // light groups of their own are lit by the default group.
    Set<Symbol> groups;
    groups.insert(Symbol(kLampGroup));
    lampClass->SetKeyValue(Symbol("Light Type"), LightType(eLightType_Point));
    lampClass->SetKeyValue(Symbol("Light Color"), kLampColor);
    lampClass->SetKeyValue(Symbol("Light Intensity"), kLampIntensity);
    lampClass->SetKeyValue(Symbol("Light Max Distance"), kLampMaxDistance);
    lampClass->SetKeyValue(Symbol("Light Groups"), groups);
    // Has to come before WriteObject, which stores the set as it stands at that moment.
    DemoSound::SetLampHum(*lampClass);
    const bool bWritten = WriteObject(folder, kLampClass, *lampClass);
    delete lampClass;
    return bWritten;
}

bool WriteBeamClass(const std::string& folder, const char* agentClass) {
    PropertySet* const beamClass = new PropertySet();
    beamClass->AddParent(Handle<PropertySet>(Symbol(agentClass)));
    beamClass->AddParent(Handle<PropertySet>(Symbol(LightInstance::kModuleSetName)));
    beamClass->SetKeyValue(Symbol("Demo Description"), String("the lamp's beam"));
    beamClass->SetKeyValue(Symbol("Selection Color"), kLampSelectionColor);
    // The one thing of the demo whose selection box the picture shows.
    beamClass->SetKeyBool(Symbol("Selectable force draw"), true);
    Set<Symbol> groups;
    groups.insert(Symbol(kLampGroup));
    // Unlike the lamp, the beam sets no max distance of its own, so whatever its parents give
    // holds.
    beamClass->SetKeyValue(Symbol("Light Type"), LightType(eLightType_PointShadows));
    beamClass->SetKeyValue(Symbol("Light Color"), kBeamColor);
    beamClass->SetKeyValue(Symbol("Light Intensity"), kBeamIntensity);
    beamClass->SetKeyValue(Symbol("Light Groups"), groups);
    const bool bWritten = WriteObject(folder, kBeamClass, *beamClass);
    delete beamClass;
    return bWritten;
}

void SetSceneLightEnvironment(PropertySet& sceneKeys, const char* probeData) {
    sceneKeys.SetKeyValue(Symbol("LightEnv Probe Data"), Handle<LightProbeData>(Symbol(probeData)));
    sceneKeys.SetKeyBool(Symbol("LightEnv Enabled"), true);
    sceneKeys.SetKeyValue(Symbol("LightEnv Intensity"), kLightEnvIntensity);
    sceneKeys.SetKeyValue(Symbol("LightEnv Saturation"), kLightEnvSaturation);
    sceneKeys.SetKeyValue(Symbol("LightEnv Tint"), kLightEnvTint);
}

void SetKeeperLightEnvironment(PropertySet& keeperClass) {
    keeperClass.SetKeyBool(Symbol("Render LightEnv Enable"), true);
}

bool WriteProbes(const std::string& folder) {
    const Vector3 corner = kProbeCorner;
    // The order is shared with kProbeColors and with the corner indices below. The points come to
    // (7, -1, 0), (-1, 7, 0), (-1, -1, 8), (-1, -1, 0) and (7, 7, 8).
    const Vector3 points[kProbeCount] = {
        corner + Vector3(kProbeSide, 0.0f, 0.0f), corner + Vector3(0.0f, kProbeSide, 0.0f),
        corner + Vector3(0.0f, 0.0f, kProbeSide), corner, corner + Vector3(kProbeSide, kProbeSide, kProbeSide)};
    LightProbeData* const probes = new LightProbeData();
    // Two cells and five points; the arrays filled below are sized here.
    if (!probes->Allocate(2, kProbeCount)) {
        delete probes;
        return false;
    }
    // Each cell's neighbour across the shared face is the face's opposite
    // corner: corner 3 of both.
    FillCell(probes->GetTetrahedra()[0], points, {0, 1, 2, 4}, {-1, -1, -1, 1});
    // Points 0, 1 and 2 are the shared face. Beyond it the weight of corner 3 turns negative, for
    // example 1 - 3 = -2 at the far point, and that corner's entry names the cell to go on to. A
    // -1 marks a face with no cell behind it.
    FillCell(probes->GetTetrahedra()[1], points, {0, 1, 2, 3}, {-1, -1, -1, 0});
    for (int32_t i = 0; i < kProbeCount; ++i) {
        probes->GetVertices()[i] = points[i];
        LightProbeData::PackedProbeSH& sh = probes->GetProbeSH()[i];
        // Only index 0 of each channel is set, so a probe gives the same colour in every
        // direction; the colour's alpha is not stored.
        sh.mRed[0] = StoredCoefficient(kProbeColors[i].r);
        sh.mGreen[0] = StoredCoefficient(kProbeColors[i].g);
        sh.mBlue[0] = StoredCoefficient(kProbeColors[i].b);
    }
    probes->mName = String(kProbeDataName);
    const bool bWritten = WriteObject(folder, kProbeDataName, *probes);
    delete probes;
    return bWritten;
}

} // namespace DemoLight
