#pragma once

// Sound data ("wav"): a sound resource that is never decoded on load. The
// object names its resource and keeps the resource's stream open for
// playback; its length in seconds is read from the stream's header on the
// first request and cached (-1 until known). Nothing of it is stored.
//
// This build has no output device, so a sound is never started: play
// (operation 3) answers failure. Main thread.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/resources/DataStream.h"

#include <cstdint>

class HandleObjectInfo;

class SoundData {
public:
    static constexpr const char* kExtension = "wav";
    static constexpr float kUnknownLength = -1.0f;

    // The cached length; when it is not above 0 it is read from the stream
    // (a RIFF WAVE header: data bytes over bytes per second) and cached. 0
    // for a stream that holds no such header.
    float GetLength();

    // Operation 25: opens the stream of the requested resource, from the
    // request's location or the one that holds the name. A load makes the
    // object; a locate answers whether the stream exists.
    static int32_t Load(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                        void* request);

    Symbol mName;
    Ptr<DataStream> mpStream;
    float mLength = kUnknownLength;
    // Played from its file as it plays rather than decoded whole first.
    bool mbPlayAsStream = false;
    // The record the object was attached under (operation 72); not owned.
    HandleObjectInfo* mpHandleInfo = nullptr;
};

ENGINE_CLASS_TYPE_NAME(SoundData);

// No members; description flags 0x2000000 (never preloaded); extension
// "wav"; operations 3 (play), 11 (length), 13, 25, 30, 69 and 72.
template <>
struct MetaClassBuilder<SoundData> {
    static void Build(MetaClassDescription& description);
};

// Seconds of sound in a RIFF WAVE stream: the "data" chunk's bytes (cut to
// what the stream holds) over the "fmt " chunk's bytes per second; 0 when
// the stream holds no such pair.
float ReadWaveLength(DataStream& stream);
