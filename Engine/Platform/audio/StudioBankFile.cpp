/*
 * Turns the bytes of one bank into a Contents, or refuses them with a message that gives the field
 * and the byte offset. Read checks the header, then fills events, buses, audio-table entries and
 * paths in file order, with helper functions pulling nested records through one shared BankReader.
 * That reader holds the cursor and the first error. Once it has failed, the cursor stops, numbers
 * come back as zero and texts as empty, so the helpers run on and test for failure only where a
 * value is about to be acted on. Field order in the code is the file layout, so the reads cannot
 * be reordered.
 */
#include "StudioBankFile.h"

#include <cstdio>
#include <cstring>

namespace StudioBank {

// Data4 is an array, which == would compare by address, so its eight bytes go through memcmp.
bool SameGuid(const Guid& a, const Guid& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

bool IsZero(const Guid& guid) {
    return SameGuid(guid, Guid{});
}

// The text is 32 hex digits, 4 dashes and 2 braces, 38 characters, so with its terminator it fits
// the 40-byte buffer.
std::string GuidText(const Guid& guid) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", unsigned(guid.Data1),
                  unsigned(guid.Data2), unsigned(guid.Data3), guid.Data4[0], guid.Data4[1], guid.Data4[2],
                  guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

namespace {

// Least bytes each record can take, so a count is refused before the
// vector that would hold it is sized.
constexpr size_t kGuidBytes = 16;
// An empty text is still its u16 length.
constexpr size_t kTextBytes = 2;
// 59 bytes: an event with an empty path whose four u32 counts are all zero. These minimums must
// not exceed the smallest real record, or good banks would be refused.
constexpr size_t kLeastEvent = kGuidBytes + kTextBytes + kGuidBytes + 4 + 1 + 4 + 4 * 4;
// The smallest value is a bool's single byte.
constexpr size_t kLeastProperty = kTextBytes + 1 + 1;
constexpr size_t kLeastParameter = kTextBytes + 12;
// The smallest sound is a file or programmer sound with an empty name; samples need at least a
// rate, channels and a frame count instead.
constexpr size_t kLeastSound = 4 + 1 + kTextBytes;
constexpr size_t kLeastBus = kGuidBytes * 2 + kTextBytes;
constexpr size_t kLeastAudioEntry = kTextBytes * 2 + 4;
constexpr size_t kLeastPath = kGuidBytes + kTextBytes;

// A cursor over bytes it does not own, so they must outlive it. mOffset stays at or below mSize,
// which keeps Left from wrapping.
class BankReader {
public:
    BankReader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}

    bool Failed() const { return !mError.empty(); }
    const std::string& Error() const { return mError; }
    size_t Left() const { return mSize - mOffset; }

    // Keeps the first message only, since later ones would be consequences of it. The offset is
    // the start of a field that was cut short, but just past a field whose value was refused.
    void Fail(const std::string& what) {
        if (mError.empty())
            mError = what + " at byte " + std::to_string(mOffset);
    }

    // Copies all the bytes asked for or none; on failure `out` is untouched, so callers zero their
    // buffers first.
    bool Take(void* out, size_t bytes, const char* what) {
        if (Failed())
            return false;
        // Compared with Left rather than by adding to mOffset, since that sum could overflow.
        if (bytes > Left()) {
            Fail(std::string(what) + " runs past the end of the bank");
            return false;
        }
        // An empty vector may hand over a null pointer, which memcpy must not get even for zero
        // bytes.
        if (bytes != 0)
            std::memcpy(out, mData + mOffset, bytes);
        mOffset += bytes;
        return true;
    }

    // Built by shifts, so the result does not depend on the host's byte order: 2C 01 00 00 gives
    // 300.
    uint32_t U32(const char* what) {
        uint8_t b[4] = {};
        Take(b, 4, what);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    uint16_t U16(const char* what) {
        uint8_t b[2] = {};
        Take(b, 2, what);
        return uint16_t(b[0] | b[1] << 8);
    }
    uint8_t U8(const char* what) {
        uint8_t b = 0;
        Take(&b, 1, what);
        return b;
    }
    // Keeps the bit pattern, so FF FF FF FF reads as -1.
    int32_t I32(const char* what) { return int32_t(U32(what)); }
    float F32(const char* what) {
        const uint32_t bits = U32(what);
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }

    Guid ReadGuid(const char* what) {
        Guid guid;
        guid.Data1 = U32(what);
        guid.Data2 = U16(what);
        guid.Data3 = U16(what);
        Take(guid.Data4, 8, what);
        return guid;
    }

    std::string Text(const char* what) {
        const uint16_t length = U16(what);
        if (Failed())
            return {};
        // Checked before the string is sized, so a false length allocates nothing.
        if (length > Left()) {
            Fail(std::string(what) + " is longer than the bytes left");
            return {};
        }
        std::string text(length, '\0');
        Take(text.data(), length, what);
        return text;
    }

    // A count of records of at least `least` bytes each, refused when they
    // cannot fit in what is left.
    uint32_t Count(size_t least, const char* what) {
        const uint32_t count = U32(what);
        // The product is taken in 64 bits so a huge count cannot wrap: 20 parameters of 14 bytes
        // need 280, and are refused with 279 left.
        if (!Failed() && uint64_t(count) * least > Left()) {
            Fail(std::string(what) + " " + std::to_string(count) + " cannot fit in the bytes left");
            return 0;
        }
        return Failed() ? 0 : count;
    }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mOffset = 0;
    std::string mError;
};

// Only the member that matches the kind is filled; the others keep their defaults. An unknown kind
// fails the reader, because the size of its value, and so the start of the next record, is
// unknown.
void ReadProperty(BankReader& in, Property& property) {
    property.name = in.Text("property name");
    const uint8_t kind = in.U8("property kind");
    switch (kind) {
    case uint8_t(PropertyKind::Int):
        property.intValue = in.I32("int property");
        break;
    case uint8_t(PropertyKind::Bool):
        property.intValue = in.U8("bool property");
        break;
    case uint8_t(PropertyKind::Float):
        property.floatValue = in.F32("float property");
        break;
    case uint8_t(PropertyKind::String):
        property.text = in.Text("string property");
        break;
    default:
        in.Fail("unknown property kind " + std::to_string(kind));
        return;
    }
    property.kind = PropertyKind(kind);
}

void ReadSamples(BankReader& in, Sound& sound) {
    sound.rate = in.U32("sample rate");
    sound.channels = in.U16("channel count");
    // Must come before the frame count: zero channels would make the least size zero and let any
    // count through.
    if (!in.Failed() && (sound.rate == 0 || sound.channels < 1 || sound.channels > 2)) {
        in.Fail("samples need a rate and 1 or 2 channels");
        return;
    }
    // Two bytes per channel: 1000 stereo frames need 4000 bytes and become 2000 samples.
    const uint32_t frames = in.Count(size_t(sound.channels) * 2, "frame count");
    if (in.Failed())
        return;
    const size_t count = size_t(frames) * sound.channels;
    std::vector<uint8_t> bytes(count * 2);
    in.Take(bytes.data(), bytes.size(), "samples");
    sound.samples.resize(count);
    for (size_t i = 0; i < count; ++i)
        sound.samples[i] = int16_t(uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8));
}

void ReadSound(BankReader& in, Sound& sound) {
    sound.startMs = in.U32("sound start");
    const uint8_t kind = in.U8("sound kind");
    switch (kind) {
    case uint8_t(SoundKind::Samples):
        ReadSamples(in, sound);
        break;
    case uint8_t(SoundKind::File):
    case uint8_t(SoundKind::Programmer):
        sound.name = in.Text("sound name");
        break;
    default:
        in.Fail("unknown sound kind " + std::to_string(kind));
        return;
    }
    sound.kind = SoundKind(kind);
}

// Count returns 0 after a failure, so the vectors sized from then on stay empty and their loops do
// nothing.
void ReadEvent(BankReader& in, Event& event) {
    event.id = in.ReadGuid("event id");
    event.path = in.Text("event path");
    event.bus = in.ReadGuid("event bus");
    event.lengthMs = in.U32("event length");
    event.flags = in.U8("event flags");
    event.snapshotLevel = in.F32("snapshot level");
    event.properties.resize(in.Count(kLeastProperty, "property count"));
    for (Property& property : event.properties)
        ReadProperty(in, property);
    event.parameters.resize(in.Count(kLeastParameter, "parameter count"));
    for (Parameter& parameter : event.parameters) {
        parameter.name = in.Text("parameter name");
        parameter.minimum = in.F32("parameter minimum");
        parameter.maximum = in.F32("parameter maximum");
        parameter.type = in.U32("parameter type");
    }
    event.cuesMs.resize(in.Count(4, "cue count"));
    for (uint32_t& cue : event.cuesMs)
        cue = in.U32("cue position");
    event.sounds.resize(in.Count(kLeastSound, "sound count"));
    for (Sound& sound : event.sounds)
        ReadSound(in, sound);
}

} // namespace

bool Read(const uint8_t* data, size_t size, Contents& out, std::string& error) {
    out = Contents{};
    BankReader in(data, size);
    char magic[4] = {};
    in.Take(magic, 4, "magic");
    if (!in.Failed() && std::memcmp(magic, "BANK", 4) != 0)
        in.Fail("not a bank (no \"BANK\")");
    const uint32_t version = in.U32("version");
    if (!in.Failed() && version != kVersion)
        in.Fail("unknown bank version " + std::to_string(version));
    out.flags = in.U32("flags");
    // The counts come first; each is checked against what is left at the
    // point its records begin, which only lowers the limit.
    const uint32_t eventCount = in.U32("event count");
    const uint32_t busCount = in.U32("bus count");
    const uint32_t audioCount = in.U32("audio-table count");
    const uint32_t pathCount = in.U32("path count");
    // The four counts are tested together, because each may fit alone: with 100 bytes left, 1
    // event (59) and 2 buses (68) are refused. The sum stays far below the 64-bit limit.
    const uint64_t least = uint64_t(eventCount) * kLeastEvent + uint64_t(busCount) * kLeastBus +
                           uint64_t(audioCount) * kLeastAudioEntry + uint64_t(pathCount) * kLeastPath;
    if (!in.Failed() && least > in.Left())
        in.Fail("record counts cannot fit in the bytes left");
    if (in.Failed()) {
        error = in.Error();
        return false;
    }
    out.events.resize(eventCount);
    for (Event& event : out.events)
        ReadEvent(in, event);
    // After a failure the count is dropped, so no blank records are built.
    out.buses.resize(in.Failed() ? 0 : busCount);
    for (Bus& bus : out.buses) {
        bus.id = in.ReadGuid("bus id");
        bus.path = in.Text("bus path");
        bus.parent = in.ReadGuid("bus parent");
    }
    out.audioTable.resize(in.Failed() ? 0 : audioCount);
    for (AudioTableEntry& entry : out.audioTable) {
        entry.key = in.Text("audio-table key");
        entry.fileName = in.Text("audio-table file");
        entry.subsoundIndex = in.I32("sub-sound index");
    }
    out.paths.resize(in.Failed() ? 0 : pathCount);
    for (Path& path : out.paths) {
        path.id = in.ReadGuid("path id");
        path.path = in.Text("path text");
    }
    // Leftover bytes mean the counts and the data disagree, so they are refused too.
    if (!in.Failed() && in.Left() != 0)
        in.Fail(std::to_string(in.Left()) + " bytes after the last record");
    error = in.Error();
    return !in.Failed();
}

} // namespace StudioBank
