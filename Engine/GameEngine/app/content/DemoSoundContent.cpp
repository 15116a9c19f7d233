#include "DemoSoundContent.h"

#include "DemoContentFiles.h"
#include "GameEngine/audio/AudioThreadMessages.h"
#include "GameEngine/audio/SoundAmbience.h"
#include "GameEngine/audio/SoundBankWaveMap.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundEventBankMap.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/VoiceSpeaker.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/DataStreamMemory.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/SoundPlaybackModules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>

namespace DemoSound {

namespace {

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

// Stick and slip of a rope on wood: a train of short knocks whose rate
// rises and falls as the boat rolls.
std::vector<int16_t> Rigging() {
    double phase = 0.0;
    return Render(1.2, 0.6, [phase](double t) mutable {
        const double rate = 40.0 + 30.0 * std::sin(kPi * t / 1.2);
        phase += rate / kSampleRate;
        const double u = (phase - std::floor(phase)) / rate;
        const double roll = std::sin(kPi * t / 1.2);
        return roll * std::exp(-u * 900) * std::sin(2 * kPi * 310 * u);
    });
}

// The lighthouse's tune: eight soft notes, the last ending before the loop
// comes round.
std::vector<int16_t> Theme() {
    constexpr double kNotes[] = {293.7, 349.2, 440.0, 392.0, 349.2, 329.6, 293.7, 220.0};
    constexpr double kNote = kThemeMilliseconds / 1000.0 / 8;
    return Render(kThemeMilliseconds / 1000.0, 0.5, [kNotes](double t) {
        const int note = std::min(int(t / kNote), int(std::size(kNotes)) - 1);
        const double u = t - note * kNote;
        const double envelope = std::min(u / 0.03, 1.0) * std::exp(-u * 2.5) * std::min((kNote - u) / 0.05, 1.0);
        const double phase = 2 * kPi * kNotes[note] * u;
        return std::max(envelope, 0.0) * (std::sin(phase) + 0.25 * std::sin(2 * phase) + 0.1 * std::sin(3 * phase));
    });
}

// The lamp's hum: whole periods of its partials in one second, so it loops
// without a seam.
std::vector<int16_t> LampHum() {
    return Render(1.0, 0.3, [](double t) {
        return std::sin(2 * kPi * 100 * t) + 0.5 * std::sin(2 * kPi * 200 * t) + 0.2 * std::sin(2 * kPi * 301 * t);
    });
}

// A bell struck once: inharmonic partials ringing down at their own rates.
std::vector<int16_t> Bell() {
    return Render(1.5, 0.7, [](double t) {
        return std::exp(-t * 2.0) * std::sin(2 * kPi * 660 * t) +
               0.6 * std::exp(-t * 3.0) * std::sin(2 * kPi * 1584 * t) +
               0.3 * std::exp(-t * 5.0) * std::sin(2 * kPi * 2420 * t);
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
    BankBytes& U8(uint32_t value) { return Word(value, 1); }
    BankBytes& U16(uint32_t value) { return Word(value, 2); }
    BankBytes& U32(uint32_t value) { return Word(value, 4); }
    BankBytes& Text(const std::string& text) {
        U16(uint32_t(text.size()));
        mBytes += text;
        return *this;
    }
    BankBytes& Guid(uint16_t middle, uint16_t number) {
        U32(kBusGuidHigh).U16(middle).U16(number);
        for (int i = 0; i < 8; ++i)
            mBytes.push_back(char(i == 7 ? number : 0));
        return *this;
    }
    BankBytes& Guid(const MasterBus& bus) { return Guid(kBusGuidMiddle, bus.mNumber); }
    BankBytes& Guid(const DemoEvent& event) { return Guid(kEventGuidMiddle, event.mNumber); }
    BankBytes& Float(float value) {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return U32(bits);
    }
    BankBytes& Zero(size_t count) {
        mBytes.append(count, '\0');
        return *this;
    }
    BankBytes& Header(uint32_t flags, uint32_t events, uint32_t buses, uint32_t paths) {
        mBytes += "BANK";
        return U32(1).U32(flags).U32(events).U32(buses).U32(0).U32(paths);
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

// One event on a bus; its one sound is the samples given (mono, at
// kSampleRate), or a programmer sound when there are none.
struct BankEvent {
    const DemoEvent& mEvent;
    const MasterBus& mBus;
    uint8_t mFlags;
    std::vector<int16_t> mSamples;
};

constexpr uint8_t kOneShot = 1;
constexpr uint8_t kPositioned = 2;
constexpr uint8_t kSamplesSound = 0;
constexpr uint8_t kProgrammerSound = 2;

const MasterBus& BusNamed(const char* path) {
    for (const MasterBus& bus : kMasterBuses)
        if (std::strcmp(bus.mPath, path) == 0)
            return bus;
    return kMasterBuses[0];
}

std::string EventBank(const std::vector<BankEvent>& events) {
    BankBytes bank;
    bank.Header(0, uint32_t(events.size()), 0, 0);
    for (const BankEvent& event : events) {
        const uint32_t frames = uint32_t(event.mSamples.size());
        const uint32_t lengthMs = event.mSamples.empty() ? 0 : uint32_t(uint64_t(frames) * 1000 / kSampleRate);
        // Level 1; no properties, parameters or cues; one sound from 0 ms.
        bank.Guid(event.mEvent).Text(event.mEvent.mPath).Guid(event.mBus).U32(lengthMs).U8(event.mFlags);
        bank.Float(1.0f).U32(0).U32(0).U32(0).U32(1).U32(0);
        if (event.mSamples.empty()) {
            bank.U8(kProgrammerSound).Text("");
            continue;
        }
        bank.U8(kSamplesSound).U32(kSampleRate).U16(1).U32(frames);
        for (const int16_t sample : event.mSamples)
            bank.U16(uint16_t(sample));
    }
    return bank.Bytes();
}

const DemoEvent* const kAllEvents[] = {&kThemeEvent, &kLampHumEvent, &kSurfEvent, &kBellEvent, &kKeeperVoiceEvent};

// The sea bank, the bell's bank and the keeper's dialog bank.
bool WriteEventBanks(const std::string& folder) {
    const std::string sea = EventBank({
        {kThemeEvent, BusNamed("bus:/Music"), 0, Theme()},
        {kLampHumEvent, BusNamed("bus:/SFX"), kPositioned, LampHum()},
        {kSurfEvent, BusNamed("bus:/Ambience"), 0, Waves()},
    });
    const std::string bell = EventBank({{kBellEvent, BusNamed("bus:/SFX"), kOneShot, Bell()}});
    const std::string voice = EventBank({{kKeeperVoiceEvent, BusNamed("bus:/Voice"), kOneShot, {}}});
    bool bWritten = WriteRawFile(folder, kLighthouseBankName, sea);
    bWritten = WriteRawFile(folder, kBellBankName, bell) && bWritten;
    bWritten = WriteRawFile(folder, kKeeperVoiceBankName, voice) && bWritten;
    // The dialog bank holds no waves of lines yet.
    SoundBankWaveMap waves;
    return WriteObject(folder, kKeeperVoiceWaveMapName, waves) && bWritten;
}

// The master bank holds the buses, each under the master one; its strings
// bank names them and every event.
bool WriteMasterBanks(const std::string& folder) {
    BankBytes master;
    master.Header(0, 0, uint32_t(std::size(kMasterBuses)), 0);
    for (const MasterBus& bus : kMasterBuses) {
        master.Guid(bus).Text(bus.mPath);
        if (bus.mNumber == kMasterBuses[0].mNumber)
            master.Zero(16);
        else
            master.Guid(kMasterBuses[0]);
    }
    BankBytes strings;
    strings.Header(1, 0, 0, uint32_t(std::size(kMasterBuses) + std::size(kAllEvents)));
    for (const MasterBus& bus : kMasterBuses)
        strings.Guid(bus).Text(bus.mPath);
    for (const DemoEvent* event : kAllEvents)
        strings.Guid(*event).Text(event->mPath);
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
    if (name == kRiggingName)
        return Rigging();
    if (name == kGreetingVoiceName)
        return Greeting();
    return {};
}

std::string EventGuidText(const DemoEvent& event) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08x-%04x-%04x-0000-0000000000%02x}", unsigned(kBusGuidHigh),
                  unsigned(kEventGuidMiddle), unsigned(event.mNumber), unsigned(event.mNumber & 0xFF));
    return text;
}

namespace {

SoundEventName<0> EventNamed(const DemoEvent& event) { return SoundEventName<0>(Symbol(EventGuidText(event).c_str())); }

bool WriteSet(const std::string& folder, const char* name, const std::function<void(PropertySet&)>& fill) {
    PropertySet* const set = new PropertySet();
    fill(*set);
    const bool bWritten = WriteObject(folder, name, *set);
    delete set;
    return bWritten;
}

// Both scenes play the tune, looping, with drift allowed: as one scene
// replaces the other the tune goes on on its channel.
void SetTheme(PropertySet& set) {
    set.AddParent(Handle<PropertySet>(Symbol(AgentModules::GetFileName(AgentModules::eMusicInterface))));
    set.SetKeyValue(SoundKeys::kMusicEventName, EventNamed(kThemeEvent));
    set.SetKeyValue(SoundKeys::kMusicVolume, 0.7f);
    set.SetKeyValue(SoundKeys::kMusicFadeTime, 0.5f);
    set.SetKeyValue(SoundKeys::kMusicEventIsLooping, true);
    set.SetKeyValue(SoundKeys::kMusicNoDriftAcrossSceneLoads, false);
    set.SetKeyValue(SoundKeys::kMusicPlay, true);
}

} // namespace

void SetLampHum(PropertySet& set) {
    set.AddParent(Handle<PropertySet>(Symbol(AgentModules::GetFileName(AgentModules::eSoundEventEmitter))));
    set.SetKeyValue(SoundKeys::kEmitterEventName, EventNamed(kLampHumEvent));
    set.SetKeyValue(SoundKeys::kEmitterVolume, 0.6f);
    set.SetKeyValue(SoundKeys::kEmitterEventIsLooping, true);
    set.SetKeyValue(SoundKeys::kEmitterPlay, true);
}

void SetBoatRigging(PropertySet& set) {
    set.AddParent(Handle<PropertySet>(Symbol(Sound3dInstance::kModuleFileName)));
    set.SetKeyValue(SoundKeys::kSound3dFilename, Handle<SoundData>(Symbol(kRiggingName)));
    set.SetKeyValue(SoundKeys::kSound3dMinDistance, 2.0f);
    set.SetKeyValue(SoundKeys::kSound3dMaxDistance, 20.0f);
    set.SetKeyValue(SoundKeys::kSound3dVolume, 0.5f);
    set.SetKeyValue(SoundKeys::kSound3dLoop, true);
    set.SetKeyValue(SoundKeys::kSound3dPlay, true);
}

void SetKeeperVoice(PropertySet& set) {
    set.AddParent(Handle<PropertySet>(Symbol(VoiceSpeaker::kModuleFileName)));
    VoiceSpeaker::BankSet banks;
    banks.insert(FileName<SoundEventBankDummy>(Symbol(kKeeperVoiceBankName)));
    set.SetKeyValue(SoundKeys::kVoiceSpeakerSoundBanks, banks);
}

bool WriteSoundClasses(const std::string& folder) {
    // The surf washes in now and then, a few seconds at a time.
    SoundAmbience::AmbienceDefinition surf;
    SoundAmbience::EventContext& wash = *surf.mEvents.AddElement();
    wash.mEventname = EventNamed(kSurfEvent);
    wash.mPlayChance = 100.0f;
    wash.mSilentTimeRange = {1.0f, 2.0f};
    wash.mPlayTimeRange = {3.0f, 4.0f};
    wash.mVolumeRangedB = {-6.0f, -3.0f};
    wash.mVolumeFadeTimeRange = {0.5f, 1.0f};
    bool bWritten = WriteObject(folder, kHarbourAmbienceName, surf);
    bWritten = WriteSet(folder, kLighthouseMusicClass, &SetTheme) && bWritten;
    bWritten = WriteSet(folder, kHarbourMusicClass, &SetTheme) && bWritten;
    return WriteSet(folder, kHarbourAmbienceClass, [](PropertySet& set) {
        set.AddParent(Handle<PropertySet>(Symbol(AgentModules::GetFileName(AgentModules::eAmbienceInterface))));
        set.SetKeyValue(SoundKeys::kAmbienceDefinition,
                        Handle<SoundAmbience::AmbienceDefinition>(Symbol(kHarbourAmbienceName)));
        set.SetKeyValue(SoundKeys::kAmbienceVolume, 0.8f);
        set.SetKeyValue(SoundKeys::kAmbiencePlay, true);
    }) && bWritten;
}

bool WriteBanks(const std::string& folder) {
    bool bWritten = WriteBankMap(folder);
    bWritten = WriteEventBanks(folder) && bWritten;
    for (const char* name : {kGullName, kWavesName, kWoodStepName, kStoneStepName, kRiggingName, kGreetingVoiceName})
        bWritten = WriteRawFile(folder, name, WaveFile(SynthesizeSamples(name))) && bWritten;
    return WriteMasterBanks(folder) && bWritten;
}

} // namespace DemoSound
