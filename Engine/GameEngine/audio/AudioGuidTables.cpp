/*
 * Sorts the middleware's GUIDs into four maps by path prefix and answers lookups in both
 * directions. Fill empties the maps and hands each pair to Add, which strips the prefix and files
 * the entry under the Symbol of the formatted GUID. A lookup by key uses the map itself, while a
 * lookup by path has to scan, because the path is only a field of the entry. A miss comes back as
 * an empty optional or an empty Symbol, so callers must test the result.
 */
#include "GameEngine/audio/AudioGuidTables.h"

#include <cstdio>
#include <cstring>

namespace {

bool StartsWith(const String& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

std::optional<FMOD_GUID> FindIn(const AudioGuidTable& table, Symbol key) {
    const auto found = table.find(key);
    if (found == table.end())
        return std::nullopt;
    return found->second.mGuid;
}

Symbol FindKeyIn(const AudioGuidTable& table, Symbol pathKey) {
    // Walks the map in key order, so the cost grows with the table, and of two entries with the
    // same path the one with the lower key wins.
    for (const auto& [key, entry] : table)
        if (entry.mPathKey == pathKey)
            return key;
    return Symbol();
}

} // namespace

String AudioGuidTables::FormatGuid(const FMOD_GUID& guid) {
    char text[40];
    // The text takes 38 characters plus the terminator, which fits the 40 bytes. Table keys are
    // made from exactly this form, so braces, dashes and lower-case digits must stay as they are.
    std::snprintf(text, sizeof(text), "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", unsigned(guid.Data1),
                  unsigned(guid.Data2), unsigned(guid.Data3), guid.Data4[0], guid.Data4[1], guid.Data4[2],
                  guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return String(text);
}

void AudioGuidTables::Clear() {
    mEvents.clear();
    mSnapshots.clear();
    mLanguageEvents.clear();
    mBuses.clear();
}

bool AudioGuidTables::Add(const FMOD_GUID& guid, const String& path) {
    static constexpr const char* kEventPrefix = "event:";
    static constexpr const char* kSnapshotPrefix = "snapshot:";
    static constexpr const char* kBusPrefix = "bus:";
    AudioGuidTable* table = nullptr;
    String rest;
    if (StartsWith(path, kEventPrefix)) {
        rest = path.substr(std::strlen(kEventPrefix));
        // The test runs on the stripped path: "event:/Langs/en/hello" leaves "/Langs/en/hello" and
        // is filed as a language event.
        table = StartsWith(rest, "/Langs") ? &mLanguageEvents : &mEvents;
    } else if (StartsWith(path, kSnapshotPrefix)) {
        rest = path.substr(std::strlen(kSnapshotPrefix));
        table = &mSnapshots;
    } else if (StartsWith(path, kBusPrefix)) {
        rest = path.substr(std::strlen(kBusPrefix));
        table = &mBuses;
    } else {
        return false;
    }
    AudioGuidEntry& entry = (*table)[GuidKey(guid)];
    entry.mGuid = guid;
    entry.mPathKey = Symbol(rest);
    entry.mPath = rest;
    return true;
}

void AudioGuidTables::Fill(const std::vector<std::pair<FMOD_GUID, String>>& pairs) {
    Clear();
    for (const auto& [guid, path] : pairs)
        Add(guid, path);
}

std::optional<FMOD_GUID> AudioGuidTables::FindEventGuid(Symbol key) const {
    for (const AudioGuidTable* table : {&mEvents, &mSnapshots, &mLanguageEvents})
        if (const std::optional<FMOD_GUID> guid = FindIn(*table, key))
            return guid;
    return std::nullopt;
}

std::optional<FMOD_GUID> AudioGuidTables::FindBusGuid(Symbol key) const {
    return FindIn(mBuses, key);
}

Symbol AudioGuidTables::FindGuidKeyByPath(Symbol pathKey) const {
    for (const AudioGuidTable* table : {&mEvents, &mSnapshots, &mLanguageEvents, &mBuses}) {
        const Symbol key = FindKeyIn(*table, pathKey);
        if (!key.IsEmpty())
            return key;
    }
    return Symbol();
}

Symbol AudioGuidTables::BusKeyFromPath(Symbol pathKey) const {
    return FindKeyIn(mBuses, pathKey);
}
