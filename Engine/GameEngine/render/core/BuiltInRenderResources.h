#pragma once

// The renderer's built-in resources: fixed geometry every draw may share
// (default colour streams, quads, box, sphere, arrow, axes, circle, disc),
// the two shared index lists, and the textures and font kept by fixed name.
// The geometry lives here; textures and fonts live in the resource layer,
// which makes and holds them behind BuiltInTextureService. Main thread.
//
// The geometry exists once: made by CreateBuiltInRenderResources after the
// device, dropped by ReleaseBuiltInRenderResources. Each slot holds one
// reference; slots 7 and 8 share the vertex buffer of slot 6.

#include "GameEngine/core/Service.h"
#include "GameEngine/render/core/K3EffectParameterGroup.h"

#include <cstdint>

class Font;
class K3EffectParameterGroupList;
class K3MeshBuffer;
class K3MeshVertexState;
class K3Texture;
class RenderFrameContext;
struct K3EffectProgram;
struct K3RenderStateBlock;
struct RenderInst;
struct RenderPass;

enum BuiltInMesh : int32_t {
    eBuiltInMesh_DefaultColor0 = 0,   // preset 2, 65,535 x opaque black
    eBuiltInMesh_DefaultColor1 = 1,   // preset 4, 65,535 x opaque black
    // Slot 2 is never filled.
    eBuiltInMesh_QuadCorners = 3,     // preset 3: the corners of instanced quads
    eBuiltInMesh_UnitQuad = 4,        // preset 8, triangle strip
    eBuiltInMesh_FullScreenQuad = 5,  // preset 10, triangle strip; w of the texture coordinate is the corner
    eBuiltInMesh_BoxCorners = 6,      // preset 0: the vertices of slots 7 and 8
    eBuiltInMesh_WireBox = 7,         // four line strips of three segments
    eBuiltInMesh_SolidBox = 8,        // triangle list, 12 triangles
    eBuiltInMesh_WireSphere = 9,      // line list, 400 segments
    eBuiltInMesh_Arrow = 10,          // vertices 0-1 a line, 2-13 a triangle list
    eBuiltInMesh_Axes = 11,           // preset 6, line list
    eBuiltInMesh_Circle = 12,         // line strip, 32 segments
    eBuiltInMesh_Disc = 13,           // the origin, then the circle's points
    eBuiltInMesh_Count = 14,
};

// The lookup textures loaded by name on first use.
enum BuiltInLookup : int32_t {
    eBuiltInLookup_SMAAArea = 0,     // "smaa_area_lookup.d3dtx"
    eBuiltInLookup_SMAASearch = 1,   // "smaa_search_lookup.d3dtx"
    eBuiltInLookup_Random = 2,       // "random_lookup.d3dtx"
    eBuiltInLookup_Count = 3,
};

// Sampler parameter ids of the lookup textures.
constexpr int32_t kSMAAAreaLookupParameter = 43;
constexpr int32_t kSMAASearchLookupParameter = 44;
constexpr int32_t kRandomLookupParameter = 45;

// Two triangles for each quad of the shared quad list.
constexpr uint32_t kBuiltInQuadCount = 16384;
constexpr uint32_t kQuadListIndexCount = kBuiltInQuadCount * 6;
constexpr uint32_t kChamferedBoxIndexCount = 42;
constexpr uint32_t kDefaultColorVertexCount = 65535;

// What the renderer core asks of the texture layer for its built-ins. Not
// installed: no static textures, lookups or default font (null).
class BuiltInTextureService {
public:
    static constexpr const char* kServiceName = "BuiltInTextureService";

    // The white and black 1 x 1 textures, each made when missing.
    virtual void CreateStaticTextures() = 0;
    // Loaded by name on first use; null while it cannot be had. Marked
    // used in the frame.
    virtual K3Texture* GetLookupTexture(int32_t lookup, uint32_t frame) = 0;
    // Points the default font at "default.font" and caches its object.
    virtual void LoadDefaultFont() = 0;
    virtual Font* GetDefaultFont() = 0;
    virtual void ReleaseDefaultFont() = 0;
    // The static, toon and lookup textures.
    virtual void ReleaseTextures() = 0;

protected:
    ~BuiltInTextureService() = default;
};

// The static textures, the shared index lists and every missing slot; slots
// 4 and 5 are made anew on each call. Then the dynamic draw pool over the
// quad corners and the quad list, when it does not exist yet.
void CreateBuiltInRenderResources();
// The pool, the geometry and the built-in textures (not the default font).
void ReleaseBuiltInRenderResources();

// Null for an empty slot; marks the state used in the frame.
K3MeshVertexState* GetBuiltInVertexState(int32_t slot, uint32_t frame);
K3MeshBuffer* GetQuadListIndices();
K3MeshBuffer* GetChamferedBoxIndices();

// Null without the texture layer or while the file is not loaded.
K3Texture* GetBuiltInLookupTexture(int32_t lookup, uint32_t frame);
// For each lookup parameter in the mask, binds its texture (kind 3; the
// texture may be null): random, then SMAA area, then SMAA search.
void BindLookupTextures(K3EffectObjectSource sources[kEffectSamplerCount], const EffectParameterSet& mask,
                        uint32_t frame);

// Adds the full-screen quad (a two-triangle strip) to the pass, drawn with
// the program and culling off, the SMAA lookups bound. Its own group holds
// the camera block of the pass's viewport and target size and an identity
// object block; the caller's groups are put in front of it, so theirs win.
// Null when the frame heap has no room (a draw made before that stays
// without a program and is never drawn).
RenderInst* AddFullScreenQuadDraw(RenderPass& pass, K3EffectProgram* program,
                                  const K3EffectParameterGroupList& groups, const K3RenderStateBlock& state,
                                  uint16_t maxVertexIndex);

// max(value, low), then min(that, high): a NaN value gives low.
float ClampFloat(float value, float low, float high);
