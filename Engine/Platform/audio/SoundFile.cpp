/*
 * Serves a sound's bytes from either the caller's callbacks or a C FILE, a choice made once at
 * opening. Random reads and whole-file reads both seek first and then go through ReadHere, which
 * hides the difference between the two sources. The current place is shared state, so no other
 * read may come between a seek and the read that relies on it.
 */
#include "Platform/audio/SoundFile.h"

#include <algorithm>

namespace AudioStandIn {
namespace {

constexpr size_t kReadChunk = 64 * 1024;

} // namespace

FMOD_RESULT SoundFile::Open(const FileCallbacks& callbacks, const std::string& name, std::unique_ptr<SoundFile>& file)
{
    // Handed over only on success, so a failure leaves the caller's pointer alone, and the
    // destructor closes a host file that was already opened.
    std::unique_ptr<SoundFile> made(new SoundFile);
    made->mCallbacks = callbacks;
    if (callbacks.open) {
        unsigned int size = 0;
        if (const FMOD_RESULT opened = callbacks.open(name.c_str(), &size, &made->mHandle)) {
            made->mCallbacks.close = nullptr; // nothing to close
            return opened;
        }
        made->mSize = size;
    } else {
        made->mHost = std::fopen(name.c_str(), "rb");
        if (!made->mHost || std::fseek(made->mHost, 0, SEEK_END) != 0)
            return FMOD_ERR_FILE_NOTFOUND;
        const long size = std::ftell(made->mHost);
        if (size < 0 || std::fseek(made->mHost, 0, SEEK_SET) != 0)
            return FMOD_ERR_FILE_BAD;
        made->mSize = uint64_t(size);
    }
    file = std::move(made);
    return FMOD_OK;
}

SoundFile::~SoundFile()
{
    if (mHost)
        std::fclose(mHost);
    else if (mCallbacks.close)
        mCallbacks.close(mHandle);
}

bool SoundFile::SeekTo(uint64_t offset)
{
    if (mHost)
        return std::fseek(mHost, long(offset), SEEK_SET) == 0;
    // The callback takes a 32-bit position, so a larger offset is refused instead of wrapping.
    return offset <= 0xFFFFFFFFu && mCallbacks.seek(mHandle, unsigned(offset)) == FMOD_OK;
}

FMOD_RESULT SoundFile::ReadHere(uint8_t* out, size_t count, size_t& got)
{
    got = 0;
    if (mHost) {
        got = std::fread(out, 1, count, mHost);
        if (got == count)
            return FMOD_OK;
        return std::ferror(mHost) ? FMOD_ERR_FILE_BAD : FMOD_ERR_FILE_EOF;
    }
    while (got < count) {
        const unsigned int want = unsigned(std::min(kReadChunk, count - got));
        unsigned int read = 0;
        const FMOD_RESULT result = mCallbacks.read(mHandle, out + got, want, &read);
        if (result != FMOD_OK && result != FMOD_ERR_FILE_EOF)
            return result;
        // A callback that reports more than it was asked for cannot push got past count.
        got += std::min(read, want);
        if (result == FMOD_ERR_FILE_EOF || read < want)
            return FMOD_ERR_FILE_EOF;
    }
    return FMOD_OK;
}

bool SoundFile::Read(uint64_t offset, size_t count, uint8_t* out)
{
    size_t got = 0;
    return SeekTo(offset) && ReadHere(out, count, got) == FMOD_OK && got == count;
}

// Progress is measured by bytes.size(), so the vector must come in empty. With 150000 bytes
// reported, the requests are 65536, 65536 and 18928, then want is 0. After a read error, the bytes
// got so far stay in the vector.
FMOD_RESULT SoundFile::ReadAll(std::vector<uint8_t>& bytes)
{
    if (!SeekTo(0))
        return FMOD_ERR_FILE_BAD;
    std::vector<uint8_t> chunk(kReadChunk);
    for (;;) {
        const size_t want = size_t(std::min<uint64_t>(kReadChunk, mSize > bytes.size() ? mSize - bytes.size() : 0));
        if (want == 0)
            return FMOD_OK;
        size_t got = 0;
        const FMOD_RESULT result = ReadHere(chunk.data(), want, got);
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + long(got));
        if (result == FMOD_ERR_FILE_EOF)
            return FMOD_OK;
        if (result != FMOD_OK)
            return result;
    }
}

} // namespace AudioStandIn
