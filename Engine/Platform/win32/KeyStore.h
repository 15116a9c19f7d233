#pragma once

// The per-user registry of the engine: small UTF-8 values by section and key
// in one file, "<folder>/keystore.txt". Every change rewrites the file
// through a temporary file that is flushed and renamed over it, so a crash
// or a full disk leaves the old file whole. A missing file is an empty
// store; a file that exists but cannot be read answers absent and is never
// written over, and lines the store cannot parse are kept as they are.
// Machine-wide values do not exist here and always answer absent. Safe from
// several threads of one process.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace Win32 {

class KeyStore {
public:
    // The longest value, in UTF-16 units (the registry's value buffer less
    // its terminator).
    static constexpr size_t kMaxValueLength = 259;
    // The longest value read back (a longer one, edited in by hand, is absent).
    static constexpr size_t kMaxReadLength = 511;
    static constexpr const char* kFileName = "keystore.txt";

    // The user's store: "$XDG_DATA_HOME/Quobrine Games/" (default
    // "~/.local/share/Quobrine Games/"), made when missing; looked up on every
    // call. A store without a folder answers absent and refuses writes.
    static KeyStore User();

    // A store in an existing folder.
    explicit KeyStore(std::string folder);

    // False, and nothing written, for a bad name, a value that is too long,
    // a file that could not be read or a failed write.
    bool Set(std::string_view section, std::string_view key, std::string_view value);
    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    // Machine-wide values (the installer's, the system's): none on this platform.
    static std::optional<std::string> GetMachineValue(std::string_view section, std::string_view key);

    // A section is a plain name: not empty, no control characters, no "/"
    // or "\", not "..". A key: not empty, no control characters.
    static bool IsValidSection(std::string_view section);
    static bool IsValidKey(std::string_view key);

    // The file's contents: values by section and key.
    using Values = std::map<std::pair<std::string, std::string>, std::string>;
    // One line per value: section, tab, key, tab, value; in values "\\",
    // "\n", "\r" and "\t" are escaped. Lines without the three fields are
    // skipped, and the last line of a section and key wins. Names are taken
    // as they stand: Get and Set check them.
    static Values ParseFile(std::string_view text);
    static std::string FormatFile(const Values& values);

    const std::string& GetFilePath() const { return mFilePath; }

    // Makes the next `count` reads of a store file fail as a device error
    // would (tests).
    static void InjectReadFailures(uint32_t count);

private:
    std::string mFolder;
    std::string mFilePath;
};

} // namespace Win32
