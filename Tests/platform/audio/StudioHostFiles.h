#pragma once

// What the middleware tests' fixture writers share: the ids they give
// events, buses and snapshots, guid(n) = {5eed00nn-10nn-2000-nn01-020304050607},
// and file callbacks that serve host files to the stand-in.

#include "Platform/audio/LowLevel.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace StudioHostFiles {

inline FMOD_GUID WriterId(unsigned n) {
    FMOD_GUID id;
    id.Data1 = 0x5eed0000u + n;
    id.Data2 = uint16_t(0x1000 + n);
    id.Data3 = 0x2000;
    const uint8_t tail[8] = {uint8_t(n), 1, 2, 3, 4, 5, 6, 7};
    std::memcpy(id.Data4, tail, sizeof(tail));
    return id;
}

// Opens the host file at `path`, its size claimed `claimExtra` bytes larger
// than it is.
inline FMOD_RESULT OpenPath(const char* path, unsigned int* size, void** handle, unsigned claimExtra = 0) {
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return FMOD_ERR_FILE_NOTFOUND;
    std::fseek(file, 0, SEEK_END);
    *size = unsigned(std::ftell(file)) + claimExtra;
    std::fseek(file, 0, SEEK_SET);
    *handle = file;
    return FMOD_OK;
}
// Callbacks the middleware can be given as they are.
inline FMOD_RESULT Open(const char* path, unsigned int* size, void** handle) { return OpenPath(path, size, handle); }
inline FMOD_RESULT Close(void* handle) {
    std::fclose(static_cast<FILE*>(handle));
    return FMOD_OK;
}
inline FMOD_RESULT Read(void* handle, void* buffer, unsigned int bytes, unsigned int* read) {
    *read = unsigned(std::fread(buffer, 1, bytes, static_cast<FILE*>(handle)));
    return *read < bytes ? FMOD_ERR_FILE_EOF : FMOD_OK;
}
inline FMOD_RESULT Seek(void* handle, unsigned int position) {
    return std::fseek(static_cast<FILE*>(handle), long(position), SEEK_SET) == 0 ? FMOD_OK : FMOD_ERR_FILE_BAD;
}

} // namespace StudioHostFiles
