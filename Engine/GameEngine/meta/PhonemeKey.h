#pragma once

// One key of a lip-sync track: which mouth shape, how it fades in, holds and
// fades out, and how strongly it shows. A new key is a copy of the shared
// default key: "Neutral", times 0, full target contribution.

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"

struct PhonemeKey {
    Symbol mPhoneme;
    float mFadeInTime;
    float mHoldTime;
    float mFadeOutTime;
    float mTargetContribution;

    PhonemeKey();
    PhonemeKey(Symbol phoneme, float fadeIn, float hold, float fadeOut, float contribution)
        : mPhoneme(phoneme), mFadeInTime(fadeIn), mHoldTime(hold), mFadeOutTime(fadeOut),
          mTargetContribution(contribution) {}
    PhonemeKey(const PhonemeKey& other) = default;
    PhonemeKey& operator=(const PhonemeKey& other) = default;

    // The shared default key, made once.
    static const PhonemeKey& GetDefault();

    bool operator==(const PhonemeKey& other) const = default;

    // Longest phoneme name a text gives; longer names are cut.
    static constexpr int kMaxNameLength = 255;
    // Reads "name fadeIn hold fadeOut contribution"; missing numbers take
    // 0, 0, 0 and 1. False, leaving the key alone, when not even the name
    // is there.
    bool FromString(const char* text);

    // Members "mPhoneme", "mFadeInTime", "mHoldTime", "mFadeOutTime",
    // "mTargetContribution", in this order. Operations 74 (member-wise),
    // 23 (fails: no text form), 10 (FromString) and 9 (all five equal).
    static void BuildMetaClassDescription(MetaClassDescription& description);
};

ENGINE_STRUCT_TYPE_NAME(PhonemeKey);
