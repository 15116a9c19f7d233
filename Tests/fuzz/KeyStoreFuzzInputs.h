#pragma once

// What the key store fuzzer does with one input, shared with the regression
// test that replays its saved inputs: the bytes are a "keystore.txt" file.
// Its values must come back the same through a second write and read, Get
// must answer each of them or nothing, and a Set must keep every other value.

#include "Platform/win32/KeyStore.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KeyStoreFuzz {

using Bytes = std::vector<uint8_t>;
using Win32::KeyStore;

constexpr size_t kProbedValues = 8;

inline std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

inline bool WriteFile(const std::string& path, std::string_view text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(text.data(), std::streamsize(text.size()));
    return bool(file.flush());
}

// `folder` is an existing folder the store may fill.
inline bool ReadKeyStoreInput(const std::string& folder, const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const KeyStore::Values values = KeyStore::ParseFile(text);
    const std::string written = KeyStore::FormatFile(values);
    if (KeyStore::ParseFile(written) != values || KeyStore::FormatFile(KeyStore::ParseFile(written)) != written)
        return false;

    KeyStore store(folder);
    if (!WriteFile(store.GetFilePath(), text))
        return false;
    size_t probed = 0;
    for (const auto& [name, value] : values) {
        if (probed++ == kProbedValues)
            break;
        const std::optional<std::string> found = store.Get(name.first, name.second);
        if (found && *found != value)
            return false;
    }
    KeyStore::Values expected = values;
    expected[{"Fuzz", "Probe"}] = "set\tby the fuzzer\n";
    return store.Set("Fuzz", "Probe", "set\tby the fuzzer\n") &&
           KeyStore::ParseFile(ReadFile(store.GetFilePath())) == expected;
}

// Files written by the store itself, growing from one value to several
// sections with escapes, UTF-8 and the longest value.
inline std::vector<Bytes> MakeSeeds(const std::string& folder) {
    struct Value {
        const char* section;
        const char* key;
        std::string value;
    };
    const std::vector<std::vector<Value>> steps = {
        {{"Game.x86_64", "SaveGameFolderName", "Story"}},
        {{"Launcher", "Line", "first\nsecond\ttab\\slash\r"}, {"Launcher", "Empty", ""}},
        {{"Other", "Text", "caf\xC3\xA9 = \xE2\x82\xAC \xF0\x9F\x98\x80"},
         {"Other", "Long", std::string(KeyStore::kMaxValueLength, 'x')},
         {"Game.x86_64", "a/b key", "replaced"}},
    };
    KeyStore store(folder);
    std::vector<Bytes> seeds;
    for (const std::vector<Value>& step : steps) {
        for (const Value& value : step)
            store.Set(value.section, value.key, value.value);
        const std::string text = ReadFile(store.GetFilePath());
        seeds.emplace_back(text.begin(), text.end());
    }
    return seeds;
}

} // namespace KeyStoreFuzz
