/*
 * Turns shader records into bytes and back. The writer passes a record through CheckRecord before
 * it emits a byte, the reader after it has filled the fields, so both hold to the same register
 * ranges and colour sources. The version is derived from which optional registers are set, and
 * together with the stage it fixes the size and the meaning of each offset. A change to the layout
 * therefore has to be made in the writer, the reader and the size constants together.
 */
#include "Platform/d3d9/ShaderRecord.h"

#include <cstring>

namespace d3d9 {

namespace {

void AppendU32(std::vector<uint8_t>& out, uint32_t value)
{
    // Lowest byte first, whatever the host's byte order: 0x01020304 is appended as 04 03 02 01,
    // which ReadLittleU32 puts back together.
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(value >> shift));
}

// An empty message when the record keeps the format's rules.
std::string CheckRecord(const ShaderRecord& record)
{
    if (record.mStage == ShaderStage::Vertex) {
        // The count is taken from the limit rather than added to the register, since a register
        // near 0xFFFFFFFF would wrap when added to. The last register to pass is 252, using c252
        // to c255.
        if (record.mTransformRegister > kVertexConstantRegisters - 4)
            return "transform register " + std::to_string(record.mTransformRegister) + " leaves no room for four rows";
        // The marker for no register is 0xFFFFFFFF, which would fail the range test, so it is
        // ruled out first. The same holds for the other optional registers below.
        if (record.mWorldRegister != kNoWorldRegister && record.mWorldRegister > kVertexConstantRegisters - 3)
            return "world register " + std::to_string(record.mWorldRegister) + " leaves no room for three rows";
        if (record.mCameraAxesRegister != kNoCameraAxesRegister && record.mCameraAxesRegister > kVertexConstantRegisters - 2)
            return "camera axes register " + std::to_string(record.mCameraAxesRegister) + " leaves no room for two rows";
        return {};
    }
    // The reader casts a raw number to the enum, so the stage can hold a value that has no
    // enumerator.
    if (record.mStage != ShaderStage::Pixel)
        return "unknown stage " + std::to_string(uint32_t(record.mStage));
    if (record.mTextureTransformRegister != kNoTextureTransformRegister) {
        if (record.mColourSource != ColourSource::TextureTimesVertexColour &&
            record.mColourSource != ColourSource::TintedTexture)
            return "a texture transform given for a source that reads no texture";
        if (record.mTextureTransformRegister > kPixelConstantRegisters - 2)
            return "texture transform register " + std::to_string(record.mTextureTransformRegister) +
                   " leaves no room for two rows";
    }
    // With 224 registers and a block of 28, the last first register to pass is 196, whose block
    // ends at c223.
    if (record.mLightsRegister != kNoLightsRegister && record.mLightsRegister > kPixelConstantRegisters - kLightsRegisters)
        return "lights register " + std::to_string(record.mLightsRegister) + " leaves no room for the lights block";
    // There is no default case: a number outside the enum drops out of the switch to the refusal
    // at the end.
    switch (record.mColourSource) {
    case ColourSource::Constant:
    case ColourSource::TintedTexture:
        if (record.mColourRegister >= kPixelConstantRegisters)
            return "colour register " + std::to_string(record.mColourRegister) + " is past the last register";
        return {};
    case ColourSource::VertexColour:
    case ColourSource::TextureTimesVertexColour:
        if (record.mColourRegister != 0)
            return "a colour register given for a source that reads none";
        return {};
    }
    return "unknown colour source " + std::to_string(uint32_t(record.mColourSource));
}

// Builds a fresh result, so the fields a reader had already filled are not handed out with the
// error.
ShaderRecordRead Refuse(std::string error)
{
    ShaderRecordRead read;
    read.mStatus = ShaderRecordStatus::Refused;
    read.mError = std::move(error);
    return read;
}

} // namespace

std::vector<uint8_t> WriteShaderRecord(const ShaderRecord& record)
{
    // An empty vector is the only sign of a refused record; the message from CheckRecord is
    // dropped.
    if (!CheckRecord(record).empty())
        return {};
    // Zero-filled first, because the copy below leaves out the string's terminator and covers 13
    // bytes; the three after them stay zero, and the reader compares them too.
    std::vector<uint8_t> bytes(kShaderRecordMagicSize, 0);
    std::memcpy(bytes.data(), kShaderRecordMagic, sizeof(kShaderRecordMagic) - 1);
    // Each flag also asks for the stage, so an optional register left set on a record of the other
    // stage changes neither the version nor the bytes.
    const bool bParticle = record.mStage == ShaderStage::Vertex && record.mCameraAxesRegister != kNoCameraAxesRegister;
    const bool bWorld = record.mStage == ShaderStage::Vertex && record.mWorldRegister != kNoWorldRegister;
    const bool bTextureTransform =
        record.mStage == ShaderStage::Pixel && record.mTextureTransformRegister != kNoTextureTransformRegister;
    const bool bLights = record.mStage == ShaderStage::Pixel && record.mLightsRegister != kNoLightsRegister;
    // The order matters where two registers are set. A particle record may also have a world
    // register and a lit record a texture transform, and only versions 5 and 4 have room for both.
    AppendU32(bytes, bParticle           ? kShaderRecordParticleVersion
                     : bWorld            ? kShaderRecordWorldVersion
                     : bLights           ? kShaderRecordLightsVersion
                     : bTextureTransform ? kShaderRecordTextureTransformVersion
                                         : kShaderRecordVersion);
    AppendU32(bytes, uint32_t(record.mStage));
    if (record.mStage == ShaderStage::Vertex) {
        AppendU32(bytes, record.mTransformRegister);
        // A particle record writes this slot even when it holds kNoWorldRegister, so that the
        // camera axes register lands at offset 32.
        if (bWorld || bParticle)
            AppendU32(bytes, record.mWorldRegister);
        if (bParticle)
            AppendU32(bytes, record.mCameraAxesRegister);
    } else {
        AppendU32(bytes, uint32_t(record.mColourSource));
        AppendU32(bytes, record.mColourRegister);
        // A lit record fills this slot with or without a transform, which keeps the lights
        // register at offset 36.
        if (bTextureTransform || bLights)
            AppendU32(bytes, record.mTextureTransformRegister);
        if (bLights)
            AppendU32(bytes, record.mLightsRegister);
    }
    return bytes;
}

// The status tells three cases apart: Absent when no magic is found, Refused with an error when a
// record breaks a rule, and Found with the fields filled.
ShaderRecordRead ReadShaderRecord(std::span<const uint8_t> shader)
{
    size_t at = 0;
    // The size test comes first, so neither comparison reads past the end. A shader shorter than
    // the magic skips the loop and is reported as absent.
    while (at + kShaderRecordMagicSize <= shader.size() &&
           (std::memcmp(shader.data() + at, kShaderRecordMagic, sizeof(kShaderRecordMagic) - 1) != 0 ||
            std::memcmp(shader.data() + at + sizeof(kShaderRecordMagic) - 1, "\0\0\0", 3) != 0))
        at += 4;
    if (at + kShaderRecordMagicSize > shader.size())
        return {};
    // This runs to the end of the shader, not of the record, so the size checks below ask for
    // enough bytes and let other bytes follow.
    const std::span<const uint8_t> record = shader.subspan(at);
    if (record.size() < kShaderRecordMagicSize + 8)
        return Refuse("record cut short before its stage");
    const uint32_t version = ReadLittleU32(record.data() + 16);
    ShaderRecordRead read;
    read.mStatus = ShaderRecordStatus::Found;
    read.mRecord.mStage = ShaderStage(ReadLittleU32(record.data() + 20));
    // Versions 3 and 4 exist for pixel records only.
    const bool bPixel = read.mRecord.mStage == ShaderStage::Pixel;
    // A version paired with the wrong stage leaves its flag false, so a version 3 vertex record is
    // refused below as an unknown version.
    const bool bTextureTransform = version == kShaderRecordTextureTransformVersion && bPixel;
    const bool bLights = version == kShaderRecordLightsVersion && bPixel;
    // Version 5 exists for vertex records only.
    const bool bParticle = version == kShaderRecordParticleVersion && read.mRecord.mStage == ShaderStage::Vertex;
    if (version != kShaderRecordVersion && version != kShaderRecordWorldVersion && !bTextureTransform && !bLights &&
        !bParticle)
        return Refuse("unknown record version " + std::to_string(version));
    // Only vertex records carry a world register, so only they have version 2.
    if (version == kShaderRecordWorldVersion && read.mRecord.mStage != ShaderStage::Vertex)
        return Refuse("a version 2 record that is not a vertex record");
    const bool bWorld = version == kShaderRecordWorldVersion;
    // For version 1 the stage alone picks the size, and 0 stands for a stage that is neither
    // vertex nor pixel. The other versions have been tied to their stage by now.
    const size_t size = bParticle                                      ? kVertexParticleRecordSize
                        : bWorld                                       ? kVertexWorldRecordSize
                        : bLights                                      ? kPixelLightsRecordSize
                        : bTextureTransform                            ? kPixelTransformRecordSize
                        : read.mRecord.mStage == ShaderStage::Vertex  ? kVertexRecordSize
                        : read.mRecord.mStage == ShaderStage::Pixel ? kPixelRecordSize
                                                                    : 0;
    if (size == 0)
        return Refuse("unknown stage " + std::to_string(uint32_t(read.mRecord.mStage)));
    // The field reads below have no bounds checks of their own and rely on this one.
    if (record.size() < size)
        return Refuse("record cut short: " + std::to_string(record.size()) + " of " + std::to_string(size) + " bytes");
    if (read.mRecord.mStage == ShaderStage::Vertex) {
        read.mRecord.mTransformRegister = ReadLittleU32(record.data() + 24);
        if (bWorld) {
            read.mRecord.mWorldRegister = ReadLittleU32(record.data() + 28);
            // Without a world register the writer picks version 1, so the marker contradicts the
            // version here. In a particle record it is a valid value.
            if (read.mRecord.mWorldRegister == kNoWorldRegister)
                return Refuse("a version 2 vertex record without its world register");
        }
        if (bParticle) {
            read.mRecord.mWorldRegister = ReadLittleU32(record.data() + 28);
            read.mRecord.mCameraAxesRegister = ReadLittleU32(record.data() + 32);
            if (read.mRecord.mCameraAxesRegister == kNoCameraAxesRegister)
                return Refuse("a version 5 vertex record without its camera axes register");
        }
    } else {
        read.mRecord.mColourSource = ColourSource(ReadLittleU32(record.data() + 24));
        read.mRecord.mColourRegister = ReadLittleU32(record.data() + 28);
        if (bTextureTransform || bLights)
            read.mRecord.mTextureTransformRegister = ReadLittleU32(record.data() + 32);
        if (bTextureTransform && read.mRecord.mTextureTransformRegister == kNoTextureTransformRegister)
            return Refuse("a version 3 pixel record without its texture transform register");
        if (bLights) {
            read.mRecord.mLightsRegister = ReadLittleU32(record.data() + 36);
            if (read.mRecord.mLightsRegister == kNoLightsRegister)
                return Refuse("a version 4 pixel record without its lights register");
        }
    }
    // Runs last because it needs the fields filled; it catches registers out of range and unknown
    // colour sources.
    std::string error = CheckRecord(read.mRecord);
    if (!error.empty())
        return Refuse(std::move(error));
    return read;
}

} // namespace d3d9
