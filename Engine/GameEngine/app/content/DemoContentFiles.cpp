/*
 * Turns byte streams, engine objects and generated pixels into files on disk. An object is first
 * serialised to memory by WriteObject, then WriteDemoFile joins folder and name and WriteBytes
 * stores the result; textures take the same path once FillArgbTexture has filled them. Each step
 * reports failure as false.
 */
#include "DemoContentFiles.h"

#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/resources/ResourceDirectory.h"

#include <fstream>
#include <span>
#include <vector>

bool WriteBytes(const std::string& path, DataStream& bytes) {
    std::vector<uint8_t> buffer(size_t(bytes.GetSize()));
    DataStreamOp op;
    op.mpBuffer = buffer.data();
    op.mSize = uint32_t(buffer.size());
    // A short read fails here, before the file is opened, so an existing file is not truncated for
    // nothing.
    if (!bytes.Read(op) || op.mCompleted != buffer.size())
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(buffer.data()), std::streamsize(buffer.size()));
    // Closing flushes the last bytes, so the refresh meets a finished file and the stream state
    // returned below covers a failed flush too.
    out.close();
    // The written set can be a parent from now on.
    ResourceDirectory::RefreshAll();
    return bool(out);
}

bool WriteDemoFile(const std::string& folder, const char* name, const Ptr<DataStream>& bytes) {
    // Plain concatenation: the folder must already end in its separator.
    if (!bytes || !WriteBytes(folder + name, *bytes)) {
        std::fprintf(stderr, "write_demo_content: cannot write \"%s%s\"\n", folder.c_str(), name);
        return false;
    }
    return true;
}

bool FillArgbTexture(K3Texture& texture, uint32_t width, uint32_t height, const TexelFill& fill) {
    K3Texture::CreateParams params;
    params.mSurfaceFormat = K3Texture::eSurface_ARGB8;
    params.mWidth = width;
    params.mHeight = height;
    params.mMipCount = 1;
    if (!texture.Create(params))
        return false;
    const std::span<uint8_t> texels = texture.GetRegionData(0);
    const uint32_t pitch = uint32_t(texture.mRegionHeaders[0].mPitch);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t word = fill(x, y);
            // Rows are stepped by the texture's own pitch, which need not equal width * 4.
            uint8_t* const texel = texels.data() + size_t(y) * pitch + size_t(x) * 4;
            // Lowest byte first: the word 0x11223344 is stored as 44 33 22 11.
            for (uint32_t byte = 0; byte < 4; ++byte)
                texel[byte] = uint8_t(word >> (8 * byte));
        }
    }
    return true;
}

bool WriteOpaqueTexture(const std::string& folder, const char* fileName, const char* name, uint32_t width,
                        uint32_t height, const TexelFill& fill) {
    K3Texture texture;
    if (!FillArgbTexture(texture, width, height, fill))
        return false;
    texture.mAlphaMode = K3Texture::eTxNoAlpha;
    texture.SetName(String(name));
    return WriteObject(folder, fileName, texture);
}
