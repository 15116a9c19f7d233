#pragma once

// Results, flags, records and callback shapes of the audio middleware
// stand-in, shared by its low-level half (LowLevel.h) and its Studio half.
// Values the engine relies on are fixed; the others are this stand-in's own.

#include <cstdint>

namespace FMOD {
class System;
class Sound;
class ChannelControl;
class Channel;
class ChannelGroup;
class DSP;
} // namespace FMOD

enum FMOD_RESULT : int {
    FMOD_OK = 0,
    FMOD_ERR_FILE_BAD = 13,
    FMOD_ERR_FILE_EOF = 16,
    FMOD_ERR_FILE_NOTFOUND = 18,
    FMOD_ERR_NOTREADY = 46,
    // The stand-in's own.
    FMOD_ERR_INVALID_PARAM = 101,  // a null out pointer, an index or value out of range
    FMOD_ERR_INVALID_HANDLE = 102, // a channel that stopped, a released object
    FMOD_ERR_MEMORY = 103,         // the pool cannot hold the allocation
    FMOD_ERR_FORMAT = 104,         // the file is not a sound this stand-in reads
    FMOD_ERR_UNINITIALIZED = 105,  // the system was not initialised
    FMOD_ERR_ALREADY_DONE = 106,   // a second init, a DSP already in a chain
    FMOD_ERR_UNSUPPORTED = 107,    // asynchronous file reads, unknown DSP types
    FMOD_ERR_INJECTED = 108,       // a failure a test asked for (any value may be injected)
};

// Sound and channel mode bits.
using FMOD_MODE = uint32_t;
constexpr FMOD_MODE FMOD_DEFAULT = 0x0;
constexpr FMOD_MODE FMOD_LOOP_OFF = 0x1;
constexpr FMOD_MODE FMOD_LOOP_NORMAL = 0x2;
constexpr FMOD_MODE FMOD_2D = 0x8;
constexpr FMOD_MODE FMOD_3D = 0x10;
constexpr FMOD_MODE FMOD_STREAM = 0x80;
constexpr FMOD_MODE FMOD_CREATECOMPRESSEDSAMPLE = 0x200;
constexpr FMOD_MODE FMOD_OPEN_ONLY = 0x2000;
constexpr FMOD_MODE FMOD_NONBLOCKING = 0x10000;
constexpr FMOD_MODE FMOD_3D_LINEARSQUAREROLLOFF = 0x400000;
constexpr FMOD_MODE FMOD_IGNORE_TAGS = 0x2000000;
constexpr FMOD_MODE FMOD_LOW_MEMORY = 0x8000000;

enum FMOD_OPENSTATE : int {
    FMOD_OPENSTATE_READY = 0,
    FMOD_OPENSTATE_LOADING = 1,
    FMOD_OPENSTATE_ERROR = 2,
    FMOD_OPENSTATE_CONNECTING = 3,
    FMOD_OPENSTATE_BUFFERING = 4,
    FMOD_OPENSTATE_SEEKING = 5,
    FMOD_OPENSTATE_PLAYING = 6,
    FMOD_OPENSTATE_SETPOSITION = 7,
};

enum FMOD_TIMEUNIT : uint32_t {
    FMOD_TIMEUNIT_MS = 1,  // milliseconds of the sound's own rate
    FMOD_TIMEUNIT_PCM = 2, // sample frames of the sound's own rate
};

enum FMOD_DSP_TYPE : int {
    FMOD_DSP_TYPE_FADER = 1, // the built-in head of every channel and group
    FMOD_DSP_TYPE_LOWPASS_SIMPLE = 20,
    FMOD_DSP_TYPE_HIGHPASS_SIMPLE = 26,
    FMOD_DSP_TYPE_PAN = 27,
};

// The parameter indices the filters and the panner read.
constexpr int FMOD_DSP_LOWPASS_SIMPLE_CUTOFF = 0;  // Hz, default 5000, 10..22000
constexpr int FMOD_DSP_HIGHPASS_SIMPLE_CUTOFF = 0; // Hz, default 1000, 1..22000
constexpr int FMOD_DSP_PAN_2D_DIRECTION = 2;       // kept as state
constexpr int FMOD_DSP_PAN_2D_EXTENT = 3;          // kept as state
constexpr int FMOD_DSP_PAN_2D_LFE_LEVEL = 5;       // kept as state
constexpr int FMOD_DSP_PAN_2D_STEREO_MODE = 6;     // int, kept as state

// Where addDSP and getDSP count from.
constexpr int FMOD_CHANNELCONTROL_DSP_HEAD = -1;
constexpr int FMOD_CHANNELCONTROL_DSP_TAIL = -2;

enum FMOD_SPEAKERMODE : int {
    FMOD_SPEAKERMODE_DEFAULT = 0,
    FMOD_SPEAKERMODE_MONO = 2,
    FMOD_SPEAKERMODE_STEREO = 3,
};

using FMOD_SYSTEM_CALLBACK_TYPE = uint32_t;
constexpr FMOD_SYSTEM_CALLBACK_TYPE FMOD_SYSTEM_CALLBACK_DEVICELISTCHANGED = 0x1;
constexpr FMOD_SYSTEM_CALLBACK_TYPE FMOD_SYSTEM_CALLBACK_DEVICELOST = 0x2;
constexpr FMOD_SYSTEM_CALLBACK_TYPE FMOD_SYSTEM_CALLBACK_MEMORYALLOCATIONFAILED = 0x4;

enum FMOD_CHANNELCONTROL_TYPE : int {
    FMOD_CHANNELCONTROL_CHANNEL = 0,
    FMOD_CHANNELCONTROL_CHANNELGROUP = 1,
};

enum FMOD_CHANNELCONTROL_CALLBACK_TYPE : int {
    FMOD_CHANNELCONTROL_CALLBACK_END = 0,       // a channel stopped by itself or by stop
    FMOD_CHANNELCONTROL_CALLBACK_SYNCPOINT = 1, // data1 = the sync point's index
};

using FMOD_MEMORY_TYPE = uint32_t;
constexpr FMOD_MEMORY_TYPE FMOD_MEMORY_ALL = 0xFFFFFFFF;

struct FMOD_VECTOR {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

struct FMOD_3D_ATTRIBUTES {
    FMOD_VECTOR position;
    FMOD_VECTOR velocity;
    FMOD_VECTOR forward;
    FMOD_VECTOR up;
};

struct FMOD_GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};
};

// The environment reverb, in the order the engine fills it.
struct FMOD_REVERB_PROPERTIES {
    float DecayTime = 1500.0f;      // ms
    float EarlyDelay = 7.0f;        // ms
    float LateDelay = 11.0f;        // ms
    float HFReference = 5000.0f;    // Hz
    float HFDecayRatio = 50.0f;     // percent
    float Diffusion = 100.0f;       // percent
    float Density = 100.0f;         // percent
    float LowShelfFrequency = 250.0f; // Hz
    float LowShelfGain = 0.0f;      // dB
    float HighCut = 20000.0f;       // Hz
    float EarlyLateMix = 50.0f;     // percent
    float WetLevel = -6.0f;         // dB
};

// Called once a non-blocking open ended, on the stand-in's loader thread,
// with FMOD_OK or the reason the sound is in its ERROR state.
using FMOD_SOUND_NONBLOCK_CALLBACK = FMOD_RESULT (*)(FMOD::Sound* sound, FMOD_RESULT result);

// Extra open information; fields beyond `cbsize` are not read.
struct FMOD_CREATESOUNDEXINFO {
    int cbsize = 0;
    FMOD_SOUND_NONBLOCK_CALLBACK nonblockcallback = nullptr;
    void* userdata = nullptr;     // becomes the sound's user data
    int suggestedsoundtype = 0;   // kept, not used to pick a reader
    int subsoundindex = -1;       // kept, for the caller's bookkeeping
};

// File callbacks (System::setFileSystem). Every open of the stand-in goes
// through them when they are set. Open returns FMOD_ERR_FILE_NOTFOUND for a
// missing file; read returns FMOD_ERR_FILE_EOF with a short count at the end
// and FMOD_ERR_FILE_BAD when the file cannot be read.
using FMOD_FILE_OPEN_CALLBACK = FMOD_RESULT (*)(const char* name, unsigned int* filesize, void** handle);
using FMOD_FILE_CLOSE_CALLBACK = FMOD_RESULT (*)(void* handle);
using FMOD_FILE_READ_CALLBACK = FMOD_RESULT (*)(void* handle, void* buffer, unsigned int sizebytes,
                                                unsigned int* bytesread);
using FMOD_FILE_SEEK_CALLBACK = FMOD_RESULT (*)(void* handle, unsigned int pos);
// Asynchronous reads are not supported: setFileSystem refuses non-null ones.
using FMOD_FILE_ASYNCREAD_CALLBACK = FMOD_RESULT (*)(void* handle, void* userdata);
using FMOD_FILE_ASYNCCANCEL_CALLBACK = FMOD_RESULT (*)(void* handle, void* userdata);

// System callback (System::setCallback with a mask of the types above).
// Device changes are raised by the stand-in's controls (StandIn.h); a
// failed pool allocation raises MEMORYALLOCATIONFAILED on the thread that
// asked for memory.
using FMOD_SYSTEM_CALLBACK = FMOD_RESULT (*)(FMOD::System* system, FMOD_SYSTEM_CALLBACK_TYPE type,
                                             void* userdata);

// Channel callback; runs inside System::update on the calling thread.
using FMOD_CHANNELCONTROL_CALLBACK = FMOD_RESULT (*)(FMOD::ChannelControl* control,
                                                     FMOD_CHANNELCONTROL_TYPE controltype,
                                                     FMOD_CHANNELCONTROL_CALLBACK_TYPE callbacktype,
                                                     void* data1, void* data2);

// Allocation hooks of FMOD_Memory_Initialize; the stand-in accepts only null
// ones (it allocates inside the pool itself).
using FMOD_MEMORY_ALLOC_CALLBACK = void* (*)(unsigned int size, FMOD_MEMORY_TYPE type);
using FMOD_MEMORY_REALLOC_CALLBACK = void* (*)(void* ptr, unsigned int size, FMOD_MEMORY_TYPE type);
using FMOD_MEMORY_FREE_CALLBACK = void (*)(void* ptr, FMOD_MEMORY_TYPE type);

// Hands the stand-in one fixed pool: sample data and objects are allocated
// inside it from then on, and an allocation it cannot hold fails with
// FMOD_ERR_MEMORY (and raises MEMORYALLOCATIONFAILED on every system that
// asked for it). Only while no system holds memory. A null pool or a length
// below 1 KiB is refused and leaves an empty pool, so System::init then fails
// with FMOD_ERR_MEMORY; allocation hooks are refused. Without a call,
// allocations come from the heap and are counted the same way.
FMOD_RESULT FMOD_Memory_Initialize(void* poolmem, int poollen, FMOD_MEMORY_ALLOC_CALLBACK useralloc,
                                   FMOD_MEMORY_REALLOC_CALLBACK userrealloc, FMOD_MEMORY_FREE_CALLBACK userfree,
                                   FMOD_MEMORY_TYPE memtypeflags);
// Bytes allocated now and the most allocated at once since the pool was given.
FMOD_RESULT FMOD_Memory_GetStats(int* currentalloced, int* maxalloced);
