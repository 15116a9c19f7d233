#pragma once

// The stand-in cannot run shader bytecode, so our shaders may carry a small
// record of their own saying what they do, in a form the stand-in can place:
//
//   offset  size  field
//   0       16    "SIMPLE-SHADER" and three zero bytes
//   16      4     format version, 1 or 2
//   20      4     stage: 1 vertex, 2 pixel
//   vertex shader (28 bytes; 32 in version 2):
//   24      4     first of the four constant registers c[n..n+3] holding the
//                 rows of the transform M for row-vector positions, as the
//                 engine stores its matrices: clip = position x M, that is
//                 x c[n] + y c[n+1] + z c[n+2] + w c[n+3]
//   28      4     version 2 only: first of the three registers c[m..m+2]
//                 holding the rows of the world placement applied before the
//                 transform, each a column of the 4x4 world matrix (as the
//                 object block stores it): world i = dot(c[m+i], position),
//                 w kept
//   pixel shader (32 bytes):
//   24      4     colour source: 1 the vertex colour, 2 a constant register,
//                 3 the texture of sampler 0 times the vertex colour, 4 the
//                 texture of sampler 0 times the vertex colour times a
//                 constant register (a tint)
//   28      4     that constant register for sources 2 and 4, else 0
//   32      4     version 3 only (36 bytes): the first of the two registers
//                 c[t..t+1] holding the texture-coordinate transform of a
//                 source that reads the texture: c[t] = (m00, m01, m10, m11),
//                 c[t+1].xy = (tx, ty), and the texture is read at
//                 u' = u m00 + v m10 + tx, v' = u m01 + v m11 + ty
//   36      4     version 4 only (40 bytes; offset 32 then holds the texture
//                 transform register, or 0xFFFFFFFF for none): the first
//                 register c[l] of a lights block as the engine lays it
//                 out, four key lights, one a component: c[l] their
//                 attenuation biases, c[l+1] their slopes, c[l+2..l+4] their
//                 positions' x, y and z, c[l+25..l+27] their colours' r, g
//                 and b. At each vertex, d being the distance from its world
//                 position (after the vertex record's placement) to a light,
//                 the light gives its colour times clamp(bias + slope d, 0,
//                 1); the source's r, g and b are multiplied by the sum of
//                 the four (its alpha is kept). Nothing faces: the normals
//                 are not read, nor the block's harmonics.
//   particle vertex shader (version 5, 36 bytes): places one camera-facing
//   quad corner per vertex.
//   24      4     the transform register, as above
//   28      4     the world placement register as in version 2, or
//                 0xFFFFFFFF for none
//   32      4     the first of the two registers c[a..a+1] holding the
//                 camera's right and up axes in world space (the first two
//                 rows of the inverse view). Each vertex reads its centre from
//                 the position (x, y, z; the fourth float is not w), a 2 x 2
//                 corner matrix (m00, m01, m10, m11) from its tangent and its
//                 corner (cx, cy), each -1 or 1, from its first texture
//                 coordinates; it is placed at centre + ox right + oy up with
//                 (ox, oy) = 0.5 (cx m00 + cy m10, cx m01 + cy m11), and
//                 reads the texture at ((cx + 1) / 2, (1 - cy) / 2)
//
// Numbers are little-endian 32-bit. The record starts the shader's bytes or
// any later offset that is a multiple of four (so it can ride in a comment
// block of compiled code); the first magic found is the record, and a record
// that breaks any rule above is refused, never guessed at.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace d3d9 {

constexpr char kShaderRecordMagic[] = "SIMPLE-SHADER";
constexpr size_t kShaderRecordMagicSize = 16;
constexpr uint32_t kShaderRecordVersion = 1;
// Vertex records with a world placement are written in this version.
constexpr uint32_t kShaderRecordWorldVersion = 2;
constexpr size_t kVertexRecordSize = 28;
constexpr size_t kVertexWorldRecordSize = 32;
constexpr uint32_t kNoWorldRegister = 0xFFFFFFFF;
// Vertex records that place particle quads are written in this version.
constexpr uint32_t kShaderRecordParticleVersion = 5;
constexpr size_t kVertexParticleRecordSize = 36;
constexpr uint32_t kNoCameraAxesRegister = 0xFFFFFFFF;
constexpr size_t kPixelRecordSize = 32;
// Pixel records with a texture-coordinate transform are written in this version.
constexpr uint32_t kShaderRecordTextureTransformVersion = 3;
constexpr size_t kPixelTransformRecordSize = 36;
constexpr uint32_t kNoTextureTransformRegister = 0xFFFFFFFF;
// Pixel records lit by a lights block are written in this version.
constexpr uint32_t kShaderRecordLightsVersion = 4;
constexpr size_t kPixelLightsRecordSize = 40;
constexpr uint32_t kNoLightsRegister = 0xFFFFFFFF;
// The registers of a lights block the stand-in reads, from its first.
constexpr uint32_t kLightsBiasRow = 0;
constexpr uint32_t kLightsSlopeRow = 1;
constexpr uint32_t kLightsPositionRow = 2;
constexpr uint32_t kLightsColourRow = 25;
constexpr uint32_t kLightsRegisters = 28;
// Float constant registers of the shader models the engine uses.
constexpr uint32_t kVertexConstantRegisters = 256;
constexpr uint32_t kPixelConstantRegisters = 224;

enum class ShaderStage : uint32_t { Vertex = 1, Pixel = 2 };
enum class ColourSource : uint32_t {
    VertexColour = 1,
    Constant = 2,
    TextureTimesVertexColour = 3,
    TintedTexture = 4,
};

struct ShaderRecord {
    ShaderStage mStage = ShaderStage::Vertex;
    uint32_t mTransformRegister = 0;
    ColourSource mColourSource = ColourSource::VertexColour;
    uint32_t mColourRegister = 0;
    // Vertex records only.
    uint32_t mWorldRegister = kNoWorldRegister;
    // Pixel records that read the texture only.
    uint32_t mTextureTransformRegister = kNoTextureTransformRegister;
    // Pixel records lit by a lights block only.
    uint32_t mLightsRegister = kNoLightsRegister;
    // Particle vertex records only.
    uint32_t mCameraAxesRegister = kNoCameraAxesRegister;
    bool operator==(const ShaderRecord&) const = default;
};

// The record's bytes; empty when the record breaks a rule of the format.
std::vector<uint8_t> WriteShaderRecord(const ShaderRecord& record);

enum class ShaderRecordStatus { Found, Absent, Refused };

struct ShaderRecordRead {
    ShaderRecordStatus mStatus = ShaderRecordStatus::Absent;
    ShaderRecord mRecord;
    std::string mError; // why a record was refused
};

ShaderRecordRead ReadShaderRecord(std::span<const uint8_t> shader);

// A little-endian 32-bit number, as records and streams store them.
inline uint32_t ReadLittleU32(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

} // namespace d3d9
