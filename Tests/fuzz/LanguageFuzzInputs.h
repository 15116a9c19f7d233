#pragma once

// What the language fuzzer does with one input, shared with the test that
// replays its saved inputs: the first byte picks the reader (0 a "landb"
// language database, 1 a "langres" line, 2 a "locreg" registry, the rest
// by remainder), the rest is the file. A read either fails or gives an
// object that writes and reads back to the same bytes; a database read
// joins the list of loaded databases once and leaves it when it goes.

#include "StoredFile.h"

#include "GameEngine/containers/LocalizationRegistry.h"
#include "GameEngine/language/LanguageDB.h"
#include "GameEngine/language/LanguageRes.h"
#include "GameEngine/language/LanguageResource.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace LanguageFuzz {

using StoredFile::Bytes;

constexpr uint8_t kDatabase = 0;
constexpr uint8_t kResource = 1;
constexpr uint8_t kRegistry = 2;
constexpr uint8_t kReaders = 3;

inline bool ReadDatabase(const Bytes& file) {
    bool listedOnce = true;
    {
        LanguageDB database;
        if (MetaStreamTest::ReadObject(file, database) != eMetaOp_Succeed)
            return LanguageDB::GetRegisteredDatabases().empty();
        const auto loaded = LanguageDB::GetRegisteredDatabases();
        listedOnce = std::count(loaded.begin(), loaded.end(), &database) == 1 &&
                     StoredFile::ReadsBackAsWritten(database);
    }
    return listedOnce && LanguageDB::GetRegisteredDatabases().empty();
}

inline bool ReadLanguageInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return true;
    const Bytes file(data + 1, data + size);
    switch (data[0] % kReaders) {
    case kDatabase:
        return ReadDatabase(file);
    case kResource: {
        LanguageResource line;
        if (MetaStreamTest::ReadObject(file, line) != eMetaOp_Succeed)
            return true;
        return StoredFile::ReadsBackAsWritten(line);
    }
    default: {
        LocalizationRegistry registry;
        if (MetaStreamTest::ReadObject(file, registry) != eMetaOp_Succeed)
            return true;
        return StoredFile::ReadsBackAsWritten(registry);
    }
    }
}

// ---- Seeds, written from the stored layouts ------------------------------------------

// The maps of a registry, each blocked: tag to index, then index to tag.
inline void RegistryMembers(StoredFile::Writer& w, const std::vector<std::pair<const char*, int32_t>>& tags) {
    w.Block([&](StoredFile::Writer& forward) {
        forward.I32(int32_t(tags.size()));
        for (const auto& [tag, index] : tags)
            forward.Sym(tag).I32(index);
    });
    w.Block([&](StoredFile::Writer& reverse) {
        reverse.I32(int32_t(tags.size()));
        for (const auto& [tag, index] : tags)
            reverse.I32(index).Sym(tag);
    });
}

// Prefix, text and the localisation word, each blocked.
inline void LocalMembers(StoredFile::Writer& w, const char* text, uint32_t localization) {
    w.StringMember("").StringMember(text).Block([&](StoredFile::Writer& info) { info.U32(localization); });
}

// One line of a database: name, ids, two handles, the texts by language,
// the length override, the resolved text, the recording status (blocked)
// and the bare flag word.
inline void LineMembers(StoredFile::Writer& w, const char* name, uint32_t id, const char* voice,
                        const std::vector<std::pair<const char*, uint32_t>>& texts) {
    w.Sym(name).U32(id).U32(0).HandleMember(nullptr, nullptr).HandleMember(voice, "SoundData");
    w.Block([&](StoredFile::Writer& locals) {
        locals.I32(int32_t(texts.size()));
        for (const auto& [text, language] : texts)
            LocalMembers(locals, text, language);
    });
    w.Float(0.0f);
    w.Block([&](StoredFile::Writer& resolved) { LocalMembers(resolved, texts.empty() ? "" : texts[0].first, 1); });
    w.Block([](StoredFile::Writer& status) { status.I32(2); });
    w.U32(0x8);
}

inline Bytes DatabaseFile(int32_t lines) {
    StoredFile::Writer object;
    object.Block([](StoredFile::Writer& owner) { owner.I32(7); });
    object.Block([](StoredFile::Writer& generator) { generator.I32(3); });
    object.Block([&](StoredFile::Writer& map) {
        map.I32(lines);
        for (int32_t i = 1; i <= lines; ++i) {
            const std::string name = "keeper_" + std::to_string(i) + ".lang";
            map.U32(uint32_t(i));
            LineMembers(map, name.c_str(), uint32_t(i), i == 2 ? "keeper_2.wav" : nullptr,
                        {{"Ahoy", 1}, {"Hallo", 2}});
        }
    });
    object.Block([](StoredFile::Writer& registry) { RegistryMembers(registry, {{"director_cut", 0}}); });
    object.U32(0).U32(64);
    object.Block([](StoredFile::Writer& pairs) { pairs.I32(1).U32(64).I32(5); });
    return StoredFile::Writer().U8(kDatabase).Append(StoredFile::File(object)).bytes;
}

inline Bytes ResourceFile(int32_t id, const char* text, const char* voice) {
    StoredFile::Writer object;
    object.I32(id).StringMember("").StringMember(text).HandleMember(nullptr, nullptr);
    object.HandleMember(voice, "SoundData").Bool(false).Bool(true).Bool(false).U32(0x4);
    return StoredFile::Writer().U8(kResource).Append(StoredFile::File(object)).bytes;
}

inline Bytes RegistryFile(const std::vector<std::pair<const char*, int32_t>>& tags) {
    StoredFile::Writer object;
    RegistryMembers(object, tags);
    return StoredFile::Writer().U8(kRegistry).Append(StoredFile::File(object)).bytes;
}

// An empty database and one of two lines in two languages, cut short too;
// a line with and without voice data; a registry of two tags, and one
// whose two maps disagree.
inline std::vector<Bytes> MakeSeeds() {
    const Bytes twoLines = DatabaseFile(2);
    return {DatabaseFile(0),
            twoLines,
            StoredFile::CutShort(twoLines, 9),
            ResourceFile(1234, "Mind the tide.", "harbour_1234.wav"),
            ResourceFile(-5, "", nullptr),
            RegistryFile({{"director_cut", 0}, {"patch_b", 3}}),
            RegistryFile({{"director_cut", 0}})};
}

} // namespace LanguageFuzz
