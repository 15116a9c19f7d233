#pragma once

// How write_demo_content stores what it makes: an object through the
// engine's own meta stream, as a file of the demo's folder (mounted while
// the tool runs, so a written set can be a parent of later ones).

#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/resources/DataStream.h"

#include <cstdio>
#include <string>

// The bytes as the file at path; false when it could not be written.
bool WriteBytes(const std::string& path, DataStream& bytes);

template <class T>
bool WriteObject(const std::string& folder, const char* name, T& object) {
    const Ptr<DataStream> bytes = WriteObjectToMemory(&object, GetMetaClassDescription<T>(), Symbol(name));
    if (!bytes || !WriteBytes(folder + name, *bytes)) {
        std::fprintf(stderr, "write_demo_content: cannot write \"%s%s\"\n", folder.c_str(), name);
        return false;
    }
    return true;
}
