#pragma once

// What the Studio bank fuzzer does with one input, shared with the test that
// replays its saved inputs: the bytes are a bank file. A read that succeeds
// holds only what the bytes held (every sound 1 or 2 channels of whole
// frames at a rate above 0, no more text and samples than the file's
// size); a refusal says why; and reading again gives the same answer.

#include "Platform/audio/StudioBankFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace StudioBankFuzz {

using Bytes = std::vector<uint8_t>;

inline size_t HeldBytes(const StudioBank::Contents& contents) {
    size_t held = 0;
    for (const StudioBank::Event& event : contents.events) {
        held += event.path.size();
        for (const StudioBank::Property& property : event.properties)
            held += property.name.size() + property.text.size();
        for (const StudioBank::Parameter& parameter : event.parameters)
            held += parameter.name.size();
        for (const StudioBank::Sound& sound : event.sounds)
            held += sound.name.size() + sound.samples.size() * 2;
    }
    for (const StudioBank::Bus& bus : contents.buses)
        held += bus.path.size();
    for (const StudioBank::AudioTableEntry& entry : contents.audioTable)
        held += entry.key.size() + entry.fileName.size();
    for (const StudioBank::Path& path : contents.paths)
        held += path.path.size();
    return held;
}

// False when a read breaks the rules above.
inline bool ReadBankInput(const uint8_t* data, size_t size) {
    StudioBank::Contents contents;
    std::string error;
    const bool read = StudioBank::Read(data, size, contents, error);
    StudioBank::Contents again;
    std::string errorAgain;
    if (StudioBank::Read(data, size, again, errorAgain) != read || errorAgain != error)
        return false;
    if (!read)
        return !error.empty();
    for (const StudioBank::Event& event : contents.events)
        for (const StudioBank::Sound& sound : event.sounds)
            if (sound.kind == StudioBank::SoundKind::Samples &&
                (sound.rate == 0 || sound.channels < 1 || sound.channels > 2 ||
                 sound.samples.size() % sound.channels != 0))
                return false;
    return error.empty() && HeldBytes(contents) <= size;
}

// Small banks written from the layout: a header, then records.
class BankWriter {
public:
    BankWriter& U8(uint8_t v) { bytes.push_back(v); return *this; }
    BankWriter& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
    BankWriter& U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
    BankWriter& Text(const std::string& text) {
        U16(uint16_t(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    BankWriter& Id(uint8_t n) {
        U32(0x5eed0000u + n).U16(uint16_t(0x1000 + n)).U16(0x2000);
        const uint8_t tail[8] = {n, 1, 2, 3, 4, 5, 6, 7};
        bytes.insert(bytes.end(), tail, tail + 8);
        return *this;
    }
    BankWriter& Bytes16Zero() {
        bytes.insert(bytes.end(), 16, 0);
        return *this;
    }
    BankWriter& Header(uint32_t flags, uint32_t events, uint32_t buses, uint32_t audio, uint32_t paths) {
        bytes.insert(bytes.end(), {'B', 'A', 'N', 'K'});
        return U32(1).U32(flags).U32(events).U32(buses).U32(audio).U32(paths);
    }
    Bytes bytes;
};

inline std::vector<Bytes> MakeSeeds() {
    // An event with one property of each kind, a parameter, a cue and one
    // sound of each kind; a bus; an audio-table entry.
    BankWriter full;
    full.Header(0, 1, 1, 1, 0).Id(10).Text("event:/a").Id(1).U32(100).U8(3).U32(0x3F800000);
    full.U32(4).Text("i").U8(0).U32(7).Text("b").U8(1).U8(1).Text("f").U8(2).U32(0x3F000000);
    full.Text("s").U8(3).Text("TRUE");
    full.U32(1).Text("Stop Trigger").U32(0).U32(0x3F800000).U32(0);
    full.U32(1).U32(50);
    full.U32(3).U32(0).U8(0).U32(48000).U16(2).U32(2).U16(1).U16(2).U16(3).U16(4);
    full.U32(10).U8(1).Text("door.wav").U32(20).U8(2).Text("line");
    full.Id(1).Text("bus:/").Bytes16Zero();
    full.Text("line_001").Text("voice/line_001.wav").U32(0xFFFFFFFF);

    BankWriter strings;
    strings.Header(1, 0, 0, 0, 2).Id(10).Text("event:/a").Id(1).Text("bus:/");
    BankWriter empty;
    empty.Header(0, 0, 0, 0, 0);
    return {full.bytes, strings.bytes, empty.bytes};
}

} // namespace StudioBankFuzz
