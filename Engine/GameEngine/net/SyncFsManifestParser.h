#pragma once

// Fills a synced file system's manifest from its JSON document: the
// top-level "fsk" text and one file for every object of the top-level
// "objects" array, from the object's own "name", "md5", "url" and
// "content-length". Everything else is skipped.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/metastream/JsonEvent.h"

#include <cstdint>
#include <string_view>
#include <vector>

class DataStream;

namespace SyncFs {

class Manifest;
struct FileInfo;

class ManifestParser final : public JsonEvent::Handler {
public:
    static constexpr uint32_t kBlockSize = 1024;

    explicit ManifestParser(Manifest& target) : mpTarget(&target) {}
    ~ManifestParser() override;
    ManifestParser(const ManifestParser&) = delete;
    ManifestParser& operator=(const ManifestParser&) = delete;

    // Reads the whole stream from its start. True only when it is one
    // complete JSON document whose every container closed and whose files
    // passed their checks; the files read before a failure stay added.
    bool Parse(const Ptr<DataStream>& stream);

    // A start of an object or an array, or a key by the id of its text
    // among the keys the reader looks for.
    struct PathElement {
        int32_t mKind;
        int32_t mKey;
    };
    void OnEvent(const JsonEvent& event) override;

    // Why the last parse failed; empty after a success.
    const String& GetError() const { return mError; }

private:
    struct Callbacks;
    friend struct Callbacks;

    // One event: its kind, its text for strings and keys, its value for integers.
    void Take(int32_t kind, std::string_view text, int64_t integer);
    void OnTopEvent(int32_t kind, std::string_view text, size_t matchLength);
    void OnObjectsEvent(int32_t kind, std::string_view text, int64_t integer, size_t matchLength);
    // The id of the key that ends the path when the path has exactly
    // matchLength + 1 elements; -1 otherwise.
    int32_t KeyAt(size_t matchLength) const;
    void Fail(const String& reason);

    std::vector<PathElement> mPath;  // enclosing container starts and keys, outermost first
    Manifest* mpTarget;
    FileInfo* mpCurrentFile = nullptr;
    String mError;
};

} // namespace SyncFs
