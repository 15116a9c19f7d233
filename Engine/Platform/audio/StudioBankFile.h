#pragma once

// The stand-in's Studio bank file: what a bank holds and its reader. The
// reader is pure (bytes in, contents or a refusal out); the Studio system
// loads banks through it.
//
// Layout, every field little-endian with the width given:
//
//   header    char[4] "BANK", u32 version (1), u32 flags (bit 0: strings
//             bank), u32 event count, u32 bus count, u32 audio-table entry
//             count, u32 path count
//   event     guid, text path ("event:/...", "snapshot:/..."), guid bus (all
//             zero: the master bus), u32 length ms, u8 flags (bit 0
//             one-shot, bit 1 3D), f32 snapshot level (the linear factor a
//             snapshot at full intensity gives its bus), u32 property count
//             + properties, u32 parameter count + parameters, u32 cue count
//             + u32 cue positions ms, u32 sound count + sounds
//   property  text name, u8 kind (0 int, 1 bool, 2 float, 3 string), then
//             i32 / u8 / f32 / text
//   parameter text name, f32 minimum, f32 maximum, u32 type (0: set by the
//             caller)
//   sound     u32 start ms on the event's timeline, u8 kind:
//             0 samples: u32 rate, u16 channels (1 or 2), u32 frame count,
//               frames x channels i16
//             1 file: text name, opened through the low-level system
//             2 programmer: text name; the sound comes from the instance's
//               programmer-sound callback
//   bus       guid, text path ("bus:/..."), guid parent (all zero: none)
//   audio     text key, text file name, i32 sub-sound index (-1: none)
//   path      guid, text path (strings banks: what lookupPath answers)
//   guid      u32, u16, u16, u8[8]
//   text      u16 byte count, bytes (no terminator)
//
// Every count is checked against the bytes left before anything is
// allocated, and the file must end where its last record ends.

#include "Platform/audio/Types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace StudioBank {

using Guid = FMOD_GUID;

bool IsZero(const Guid& guid);
bool SameGuid(const Guid& a, const Guid& b);
// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", lower case.
std::string GuidText(const Guid& guid);

constexpr uint32_t kVersion = 1;
constexpr uint32_t kFlagStrings = 1;
constexpr uint8_t kEventOneShot = 1;
constexpr uint8_t kEvent3D = 2;

enum class PropertyKind : uint8_t { Int = 0, Bool = 1, Float = 2, String = 3 };
enum class SoundKind : uint8_t { Samples = 0, File = 1, Programmer = 2 };

struct Property {
    std::string name;
    PropertyKind kind = PropertyKind::Int;
    int32_t intValue = 0;   // int and bool
    float floatValue = 0.0f;
    std::string text;
};

struct Parameter {
    std::string name;
    float minimum = 0.0f;
    float maximum = 0.0f;
    uint32_t type = 0;
};

struct Sound {
    uint32_t startMs = 0;
    SoundKind kind = SoundKind::Samples;
    uint32_t rate = 0;
    uint16_t channels = 0;
    std::vector<int16_t> samples;   // interleaved
    std::string name;               // file and programmer sounds
};

struct Event {
    Guid id;
    std::string path;
    Guid bus;
    uint32_t lengthMs = 0;
    uint8_t flags = 0;
    float snapshotLevel = 1.0f;
    std::vector<Property> properties;
    std::vector<Parameter> parameters;
    std::vector<uint32_t> cuesMs;
    std::vector<Sound> sounds;
};

struct Bus {
    Guid id;
    std::string path;
    Guid parent;
};

struct AudioTableEntry {
    std::string key;
    std::string fileName;
    int32_t subsoundIndex = -1;
};

struct Path {
    Guid id;
    std::string path;
};

struct Contents {
    uint32_t flags = 0;
    std::vector<Event> events;
    std::vector<Bus> buses;
    std::vector<AudioTableEntry> audioTable;
    std::vector<Path> paths;
};

// Reads a whole bank file. On a refusal `error` says what was wrong and
// `out` is unspecified.
bool Read(const uint8_t* data, size_t size, Contents& out, std::string& error);

} // namespace StudioBank
