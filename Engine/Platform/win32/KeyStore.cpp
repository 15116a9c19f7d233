/*
 * Keeps text values under a section and a key in one file, a line for each: section, tab, key,
 * tab, escaped value. Nothing is cached: Get reads and parses the whole file, and Set does the
 * same, changes one value and replaces the file. Both hold one process-wide lock for the whole of
 * their file work, so a Set in one thread cannot lose the change of another.
 */
#include "Platform/win32/KeyStore.h"

#include "Platform/win32/System.h"
#include "Platform/win32/UserFolders.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace Win32 {
namespace {

// Not recursive, so code that holds it must not call Get or Set.
std::mutex& StoreLock() {
    static std::mutex lock;
    return lock;
}

bool HasControlCharacter(std::string_view text) {
    for (const char c : text) {
        // Tab and line feed are among these, and in a name they would break the file's fields and
        // lines. The cast keeps UTF-8 bytes from 0x80 up, negative where char is signed, from
        // passing as control characters.
        if (uint8_t(c) < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

// Leaves no raw line feed in the value, so it stays on one line. The backslash is doubled so that
// a value holding a backslash and an 'n' does not read back as a line feed.
std::string EscapeValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c; break;
        }
    }
    return out;
}

std::string UnescapeValue(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size(); ++at) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (text[at] != '\\' || at + 1 == text.size()) {
            out += text[at];
            continue;
        }
        const char next = text[++at];
        // Any other escaped character stands for itself, which also turns a doubled backslash back
        // into one.
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
    }
    return out;
}

std::atomic<uint32_t> gReadFailuresPending{0};

bool TakeInjectedReadFailure() {
    uint32_t pending = gReadFailuresPending.load(std::memory_order_relaxed);
    while (pending > 0) {
        // A failed exchange reloads `pending`, so the loop tries again with the current count and
        // stops at 0; the count never wraps below it.
        if (gReadFailuresPending.compare_exchange_weak(pending, pending - 1))
            return true;
    }
    return false;
}

// Set starts from an empty store when the file is missing but gives up when it is unreadable, so
// the two must stay apart.
enum class FileRead { eRead, eMissing, eUnreadable };

// A missing file reads as empty; any other failure leaves `text` unusable.
FileRead ReadKeyText(const std::string& path, std::string& text) {
    text.clear();
    // Tested before the open, so an injected failure reports even a missing file as unreadable.
    if (TakeInjectedReadFailure())
        return FileRead::eUnreadable;
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return errno == ENOENT ? FileRead::eMissing : FileRead::eUnreadable;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(file, buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            ::close(file);
            return count == 0 ? FileRead::eRead : FileRead::eUnreadable;
        }
        text.append(buffer, size_t(count));
    }
}

// Splits the file into its values and, when asked, the lines that hold no
// value (each with its line end), so that a rewrite keeps what the store
// could not read. Empty lines hold nothing worth keeping.
void ReadLines(std::string_view text, KeyStore::Values& values, std::string* unparsed) {
    while (!text.empty()) {
        // Without a line feed this is the rest of the text, so a last line that lacks its end is
        // still read.
        const size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        const size_t first = line.find('\t');
        const size_t second = first == std::string_view::npos ? first : line.find('\t', first + 1);
        if (second != std::string_view::npos) {
            // The value is all that follows the second tab, further tabs included. When a section
            // and key appear twice, the later line wins and the next rewrite drops the earlier
            // one.
            values[{std::string(line.substr(0, first)), std::string(line.substr(first + 1, second - first - 1))}] =
                UnescapeValue(line.substr(second + 1));
        } else if (unparsed && !line.empty()) {
            *unparsed += line;
            *unparsed += '\n';
        }
    }
}

bool WriteAll(int file, const std::string& bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(file, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += size_t(count);
    }
    return true;
}

// The new contents go to "<path>.<pid>.tmp", reach the disk and replace the
// file; the folder entry is flushed after the rename.
bool ReplaceKeyFile(const std::string& folder, const std::string& path, const std::string& text) {
    // Lies beside the file, so the rename stays within one file system, and the process id keeps
    // two processes from writing the same temporary file.
    const std::string temporary = path + "." + std::to_string(::getpid()) + ".tmp";
    const int file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0)
        return false;
    // Flushed before the rename, or a system crash could leave the new name on a file whose
    // contents never reached the disk.
    const bool written = WriteAll(file, text) && ::fsync(file) == 0;
    const bool closed = ::close(file) == 0;
    // Until the rename succeeds the old file is untouched, so a failure here loses only the new
    // value.
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The file is already replaced by now, so a folder that cannot be opened or flushed does not
    // turn the result into a failure.
    const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
    return true;
}

std::string WithTrailingSeparator(std::string folder) {
    // An empty folder stays empty and does not become "/". The constructor then leaves the file
    // path empty, and Get and Set refuse every call.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

} // namespace

KeyStore::Values KeyStore::ParseFile(std::string_view text) {
    Values values;
    ReadLines(text, values, nullptr);
    return values;
}

std::string KeyStore::FormatFile(const Values& values) {
    std::string text;
    // Names are written unescaped, which works because Set admits none with a control character.
    for (const auto& [name, value] : values)
        text += name.first + '\t' + name.second + '\t' + EscapeValue(value) + '\n';
    return text;
}

// Replaces the number still pending and does not add to it; 0 cancels what is left.
void KeyStore::InjectReadFailures(uint32_t count) { gReadFailuresPending.store(count, std::memory_order_relaxed); }

KeyStore KeyStore::User() { return KeyStore(GetMakerDataFolder(kMakerFolderName)); }

KeyStore::KeyStore(std::string folder) : mFolder(WithTrailingSeparator(std::move(folder))) {
    if (!mFolder.empty())
        mFilePath = mFolder + kFileName;
}

// Stricter than a key: "a/b" and "a..b" are refused as sections but allowed as keys.
bool KeyStore::IsValidSection(std::string_view section) {
    return IsValidKey(section) && section.find_first_of("/\\") == std::string_view::npos &&
           section.find("..") == std::string_view::npos;
}

bool KeyStore::IsValidKey(std::string_view key) { return !key.empty() && !HasControlCharacter(key); }

// The value's limit is counted in UTF-16 units, half the converted size, and not in UTF-8 bytes.
bool KeyStore::Set(std::string_view section, std::string_view key, std::string_view value) {
    if (mFilePath.empty() || !IsValidSection(section) || !IsValidKey(key) ||
        Utf8ToUtf16Le(value).size() / 2 > kMaxValueLength)
        return false;
    std::lock_guard<std::mutex> lock(StoreLock());
    std::string text;
    if (ReadKeyText(mFilePath, text) == FileRead::eUnreadable)
        return false;   // written over, the values it holds would be lost
    Values values;
    std::string unparsed;
    ReadLines(text, values, &unparsed);
    values[{std::string(section), std::string(key)}] = std::string(value);
    // Lines that could not be parsed are kept but move behind all the values.
    return ReplaceKeyFile(mFolder, mFilePath, FormatFile(values) + unparsed);
}

// An invalid name, an unreadable or missing file, an absent value and one that is too long all
// give the same empty answer, so a caller cannot tell them apart.
std::optional<std::string> KeyStore::Get(std::string_view section, std::string_view key) const {
    if (mFilePath.empty() || !IsValidSection(section) || !IsValidKey(key))
        return std::nullopt;
    std::lock_guard<std::mutex> lock(StoreLock());
    std::string text;
    if (ReadKeyText(mFilePath, text) == FileRead::eUnreadable)
        return std::nullopt;
    const Values values = ParseFile(text);
    const auto found = values.find({std::string(section), std::string(key)});
    // A value over the read limit counts as absent and is not cut short.
    if (found == values.end() || Utf8ToUtf16Le(found->second).size() / 2 > kMaxReadLength)
        return std::nullopt;
    return found->second;
}

// Has no value for any name, so callers must always have a default.
std::optional<std::string> KeyStore::GetMachineValue(std::string_view, std::string_view) { return std::nullopt; }

} // namespace Win32
