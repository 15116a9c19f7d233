#pragma once

// Inside the stand-in: one open sound file, read through the file callbacks
// of System::setFileSystem when they are set and from the host's file
// system otherwise. Closed when destroyed. Used on the thread that opens
// the sound, and by a stream's reads under its system's lock.

#include "Platform/audio/Types.h"
#include "Platform/audio/WavReader.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace AudioStandIn {

struct FileCallbacks {
    FMOD_FILE_OPEN_CALLBACK open = nullptr;
    FMOD_FILE_CLOSE_CALLBACK close = nullptr;
    FMOD_FILE_READ_CALLBACK read = nullptr;
    FMOD_FILE_SEEK_CALLBACK seek = nullptr;
};

class SoundFile final : public ByteSource {
public:
    // FMOD_ERR_FILE_NOTFOUND, or what the open callback answered.
    static FMOD_RESULT Open(const FileCallbacks& callbacks, const std::string& name,
                            std::unique_ptr<SoundFile>& file);
    ~SoundFile() override;
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    // The size the open reported: a bound, the reads may end before it.
    uint64_t Size() const override { return mSize; }
    bool Read(uint64_t offset, size_t count, uint8_t* out) override;
    // The whole file, up to where the reads end.
    FMOD_RESULT ReadAll(std::vector<uint8_t>& bytes);

private:
    SoundFile() = default;
    // Reads up to `count` bytes at the current place; FMOD_ERR_FILE_EOF
    // with a short count at the end.
    FMOD_RESULT ReadHere(uint8_t* out, size_t count, size_t& got);
    bool SeekTo(uint64_t offset);

    FileCallbacks mCallbacks;
    void* mHandle = nullptr;
    FILE* mHost = nullptr;
    uint64_t mSize = 0;
};

} // namespace AudioStandIn
