#pragma once

// The middleware's events, snapshots, language events and buses by GUID.
// The main thread names them by the Symbol of the GUID's text
// ("{01234567-89ab-cdef-0123-456789abcdef}"); these tables turn that key back
// into the GUID, and a path into the key. Each entry keeps the path without
// its kind prefix ("event:", "snapshot:", "bus:"), as text and as a Symbol.
// Filled on the audio thread from the loaded banks; audio thread only.

#include "GameEngine/core/String.h"
#include "GameEngine/meta/Symbol.h"
#include "Platform/audio/Types.h"

#include <map>
#include <optional>
#include <utility>
#include <vector>

struct AudioGuidEntry {
    FMOD_GUID mGuid;
    Symbol mPathKey;
    String mPath;
};

using AudioGuidTable = std::map<Symbol, AudioGuidEntry>;

class AudioGuidTables {
public:
    static String FormatGuid(const FMOD_GUID& guid);
    static Symbol GuidKey(const FMOD_GUID& guid) { return Symbol(FormatGuid(guid)); }

    void Clear();
    // Files one GUID by its path: "event:/Langs..." under the language
    // events, other "event:" paths under the events, "snapshot:" and "bus:"
    // paths under theirs; an entry of the same key is replaced. Other paths
    // are skipped (false).
    bool Add(const FMOD_GUID& guid, const String& path);
    // Clear, then Add every pair.
    void Fill(const std::vector<std::pair<FMOD_GUID, String>>& pairs);

    // Events, then snapshots, then language events.
    std::optional<FMOD_GUID> FindEventGuid(Symbol key) const;
    std::optional<FMOD_GUID> FindBusGuid(Symbol key) const;
    // The key of the first entry whose path is `pathKey`, searching events,
    // snapshots, language events and buses in that order; empty when none.
    Symbol FindGuidKeyByPath(Symbol pathKey) const;
    // The key of the bus whose path is `pathKey`; empty when none.
    Symbol BusKeyFromPath(Symbol pathKey) const;

    const AudioGuidTable& GetEvents() const { return mEvents; }
    const AudioGuidTable& GetSnapshots() const { return mSnapshots; }
    const AudioGuidTable& GetLanguageEvents() const { return mLanguageEvents; }
    const AudioGuidTable& GetBuses() const { return mBuses; }

private:
    AudioGuidTable mEvents;
    AudioGuidTable mSnapshots;
    AudioGuidTable mLanguageEvents;
    AudioGuidTable mBuses;
};
