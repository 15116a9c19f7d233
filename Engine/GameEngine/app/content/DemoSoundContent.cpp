#include "DemoSoundContent.h"

#include "DemoContentFiles.h"
#include "GameEngine/audio/AudioThreadMessages.h"
#include "GameEngine/audio/SoundEventBankMap.h"
#include "GameEngine/resources/DataStreamMemory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>

namespace DemoSound {

namespace {

// Not a bank any sound library reads: the engine must never open it.
constexpr const char kBankBytes[] = "Quobrine demo bank: the sea below the lighthouse.\n";

constexpr double kPi = 3.14159265358979323846;

bool WriteBankMap(const std::string& folder) {
    // Map entries name banks without their extension; the demo's bank loads
    // for every scene.
    SoundEventBankMap map;
    const std::string bank(kLighthouseBankName);
    map.mBankMap[String("lighthouse.scene")].PushBack(String(bank.substr(0, bank.rfind('.')).c_str()));
    map.mBankMap[String("harbour.scene")];
    map.mbLoadAllBanksGlobally = true;
    return WriteObject(folder, kBankMapName, map);
}

bool WriteRawFile(const std::string& folder, const char* name, const std::string& bytes) {
    const Ptr<DataStream> stream = DataStreamMemory::Create(Symbol(name));
    DataStreamOp op;
    op.mpBuffer = const_cast<char*>(bytes.data());
    op.mSize = uint32_t(bytes.size());
    return WriteDemoFile(folder, name, stream->Write(op) ? stream : Ptr<DataStream>());
}

// White noise in [-1, 1) from a fixed seed, the same on every machine.
class Noise {
public:
    explicit Noise(uint32_t seed) : mState(seed) {}
    double Next() {
        mState = mState * 1664525u + 1013904223u;
        return double(mState >> 8) / double(1u << 23) - 1.0;
    }

private:
    uint32_t mState;
};

// `seconds` of samples, each what `sample` gives for its time, scaled so the
// loudest reaches `peak` of full scale.
std::vector<int16_t> Render(double seconds, double peak, const std::function<double(double)>& sample) {
    std::vector<double> values(size_t(seconds * kSampleRate));
    double loudest = 0.0;
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = sample(double(i) / kSampleRate);
        loudest = std::max(loudest, std::fabs(values[i]));
    }
    std::vector<int16_t> samples(values.size());
    const double scale = loudest > 0.0 ? peak * 32767.0 / loudest : 0.0;
    for (size_t i = 0; i < values.size(); ++i)
        samples[i] = int16_t(std::lround(std::clamp(values[i] * scale, -32767.0, 32767.0)));
    return samples;
}

// Two cries, each a quick rise and a long fall of pitch with a bright
// second partial and a little tremble.
std::vector<int16_t> Gull() {
    double phase = 0.0;
    return Render(1.0, 0.7, [phase](double t) mutable {
        const double cryStart = t < 0.45 ? 0.0 : 0.5;
        const double u = t - cryStart;
        const double length = 0.4;
        if (u < 0.0 || u > length)
            return 0.0;
        const double rise = std::min(u / 0.06, 1.0);
        const double pitch = 1300.0 + 900.0 * rise - 1100.0 * std::max(u - 0.06, 0.0) + 40.0 * std::sin(2 * kPi * 23 * u);
        phase += 2 * kPi * pitch / kSampleRate;
        const double envelope = std::min(u / 0.02, 1.0) * std::pow(1.0 - u / length, 1.5);
        return envelope * (std::sin(phase) + 0.35 * std::sin(2 * phase) + 0.1 * std::sin(3 * phase));
    });
}

// Low-passed noise swelling and falling twice, quiet at both ends so it
// loops without a seam.
std::vector<int16_t> Waves() {
    Noise noise(0x5eaf00du);
    double low = 0.0, lower = 0.0;
    const double seconds = 4.0;
    return Render(seconds, 0.5, [noise, low, lower, seconds](double t) mutable {
        low += 0.08 * (noise.Next() - low);
        lower += 0.3 * (low - lower);
        const double swell = std::sin(kPi * t / seconds * 2);
        return lower * (0.15 + swell * swell);
    });
}

// A dull knock: two low partials ringing down, and a soft scuff.
std::vector<int16_t> WoodStep() {
    Noise noise(0x00d5edu);
    double scuff = 0.0;
    return Render(0.2, 0.8, [noise, scuff](double t) mutable {
        scuff += 0.2 * (noise.Next() - scuff);
        return std::exp(-t * 30) * std::sin(2 * kPi * 170 * t) + 0.5 * std::exp(-t * 45) * std::sin(2 * kPi * 420 * t) +
               0.6 * std::exp(-t * 120) * scuff;
    });
}

// A hard click: bright noise cut short, and a high ring.
std::vector<int16_t> StoneStep() {
    Noise noise(0x570e5u);
    double previous = 0.0;
    return Render(0.12, 0.8, [noise, previous](double t) mutable {
        const double white = noise.Next();
        const double bright = white - previous;
        previous = white;
        return std::exp(-t * 70) * bright + 0.4 * std::exp(-t * 90) * std::sin(2 * kPi * 1250 * t);
    });
}

// A RIFF WAVE file of the samples: 16-bit PCM, one channel.
std::string WaveFile(const std::vector<int16_t>& samples) {
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    std::string bytes;
    const auto word = [&bytes](uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(char((value >> (8 * i)) & 0xFF));
    };
    bytes += "RIFF";
    word(36 + dataBytes, 4);
    bytes += "WAVEfmt ";
    word(16, 4);
    word(1, 2); // PCM
    word(1, 2); // channels
    word(kSampleRate, 4);
    word(kSampleRate * 2, 4); // bytes per second
    word(2, 2);               // bytes per frame
    word(16, 2);              // bits per sample
    bytes += "data";
    word(dataBytes, 4);
    for (const int16_t sample : samples)
        word(uint16_t(sample), 2);
    return bytes;
}

// The harbour master's greeting: five notes of a falling call, each a
// tone with a soft start and end, and a short rest between them.
std::vector<int16_t> Greeting() {
    constexpr double kNotes[] = {392.0, 440.0, 349.2, 329.6, 293.7};
    constexpr double kNote = 0.24;
    constexpr double kRest = 0.04;
    return Render(kGreetingSeconds, 0.6, [kNotes](double t) {
        const int note = int(t / (kNote + kRest));
        const double u = t - note * (kNote + kRest);
        if (note >= int(std::size(kNotes)) || u > kNote)
            return 0.0;
        const double envelope = std::min(u / 0.015, 1.0) * std::min((kNote - u) / 0.05, 1.0);
        const double phase = 2 * kPi * kNotes[note] * u;
        return envelope * (std::sin(phase) + 0.3 * std::sin(2 * phase));
    });
}

// Little-endian writing of the bank file's fields.
class BankBytes {
public:
    BankBytes& U16(uint32_t value) { return Word(value, 2); }
    BankBytes& U32(uint32_t value) { return Word(value, 4); }
    BankBytes& Text(const std::string& text) {
        U16(uint32_t(text.size()));
        mBytes += text;
        return *this;
    }
    BankBytes& Guid(const MasterBus& bus) {
        U32(kBusGuidHigh).U16(kBusGuidMiddle).U16(bus.mNumber);
        for (int i = 0; i < 8; ++i)
            mBytes.push_back(char(i == 7 ? bus.mNumber : 0));
        return *this;
    }
    BankBytes& Zero(size_t count) {
        mBytes.append(count, '\0');
        return *this;
    }
    BankBytes& Header(uint32_t flags, uint32_t buses, uint32_t paths) {
        mBytes += "BANK";
        return U32(1).U32(flags).U32(0).U32(buses).U32(0).U32(paths);
    }
    const std::string& Bytes() const { return mBytes; }

private:
    BankBytes& Word(uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            mBytes.push_back(char((value >> (8 * i)) & 0xFF));
        return *this;
    }
    std::string mBytes;
};

// The master bank holds the buses, each under the master one; its strings
// bank names them.
bool WriteMasterBanks(const std::string& folder) {
    BankBytes master;
    master.Header(0, uint32_t(std::size(kMasterBuses)), 0);
    for (const MasterBus& bus : kMasterBuses) {
        master.Guid(bus).Text(bus.mPath);
        if (bus.mNumber == kMasterBuses[0].mNumber)
            master.Zero(16);
        else
            master.Guid(kMasterBuses[0]);
    }
    BankBytes strings;
    strings.Header(1, 0, uint32_t(std::size(kMasterBuses)));
    for (const MasterBus& bus : kMasterBuses)
        strings.Guid(bus).Text(bus.mPath);
    const bool bMaster = WriteRawFile(folder, AudioThreadMessages::kMasterBank, master.Bytes());
    return WriteRawFile(folder, AudioThreadMessages::kMasterStringsBank, strings.Bytes()) && bMaster;
}

} // namespace

std::vector<int16_t> SynthesizeSamples(const std::string& name) {
    if (name == kGullName)
        return Gull();
    if (name == kWavesName)
        return Waves();
    if (name == kWoodStepName)
        return WoodStep();
    if (name == kStoneStepName)
        return StoneStep();
    if (name == kGreetingVoiceName)
        return Greeting();
    return {};
}

bool WriteBanks(const std::string& folder) {
    bool bWritten = WriteBankMap(folder);
    bWritten = WriteRawFile(folder, kLighthouseBankName, kBankBytes) && bWritten;
    for (const char* name : {kGullName, kWavesName, kWoodStepName, kStoneStepName, kGreetingVoiceName})
        bWritten = WriteRawFile(folder, name, WaveFile(SynthesizeSamples(name))) && bWritten;
    return WriteMasterBanks(folder) && bWritten;
}

} // namespace DemoSound
