#pragma once

// How write_demo_content stores what it makes: an object through the
// engine's own meta stream, as a file of the demo's folder (mounted while
// the tool runs, so a written set can be a parent of later ones).

#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/resources/DataStream.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

class K3Texture;

// The bytes as the file at path; false when it could not be written.
bool WriteBytes(const std::string& path, DataStream& bytes);
// The bytes as the folder's file `name`; false, with a message, when there
// are none or they could not be written.
bool WriteDemoFile(const std::string& folder, const char* name, const Ptr<DataStream>& bytes);

// The ARGB word of texel (x, y).
using TexelFill = std::function<uint32_t(uint32_t x, uint32_t y)>;

// An ARGB8 texture of one mip, each texel as fill gives it.
bool FillArgbTexture(K3Texture& texture, uint32_t width, uint32_t height, const TexelFill& fill);
// An opaque one, written as its own file under the name.
bool WriteOpaqueTexture(const std::string& folder, const char* fileName, const char* name, uint32_t width,
                        uint32_t height, const TexelFill& fill);

template <class T>
bool WriteObject(const std::string& folder, const char* name, T& object) {
    return WriteDemoFile(folder, name, WriteObjectToMemory(&object, GetMetaClassDescription<T>(), Symbol(name)));
}
