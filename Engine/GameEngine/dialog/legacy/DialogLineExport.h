#pragma once

// One row of a dialog line export table: tab-separated columns with the
// line's language id, its resource's name, speaker, text, a running number,
// whether its language entry is shared, then the optional columns the
// options switch on. The options can also cut bracketed parts and acting
// commands out of the exported text.

#include "GameEngine/core/String.h"

#include <cstdint>

struct DialogLineExportOptions {
    enum Switch : int32_t {
        eRemoveActCommands = 0,
        eListActCommands = 1,
        eRemoveLookCommands = 2,
        eListLookCommands = 3,
        eRemoveBracketed = 4,
        eListBracketed = 5,
        eVoiceColumn = 6,
        // Switch 7 is not used.
        eMappedSpeakersOnly = 8,
        kSwitchCount = 9,
    };

    bool IsSet(Switch which) const { return mSwitches[which]; }
    void Set(Switch which, bool bOn = true) { mSwitches[which] = bOn; }

    bool mSwitches[kSwitchCount] = {};
};

// What a row is made of; the voice and mapping answers are asked for only
// when the options need them.
struct DialogLineRowSource {
    int32_t mLangID = -1;
    String mResourceName;
    String mSpeaker;
    String mText;
    bool mbShared = false;
    bool mbSpeakerMapped = true;
    bool mbVoiceExists = false;
};

// The number in decimal, left-padded with "0" to `width` characters (after
// a minus sign); a longer number is written whole.
String PadRowNumber(int32_t number, int32_t width);

// The row, or the empty string when the options want mapped speakers only
// and this one is not. No options: none of the optional columns and the
// text as it is.
String BuildLineExportRow(const DialogLineRowSource& source, int32_t number, int32_t width,
                          const DialogLineExportOptions* options);
