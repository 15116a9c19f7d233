#pragma once

// The record of an audio file, referred to by Handle<AudioData>.

#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

class AudioData {
public:
    String mFilename;
    float mLength = 0.0f;   // seconds
};

ENGINE_CLASS_TYPE_NAME(AudioData);

// Members in order: mFilename, mLength. No flags and no operations.
template <>
struct MetaClassBuilder<AudioData> {
    static void Build(MetaClassDescription& description);
};
