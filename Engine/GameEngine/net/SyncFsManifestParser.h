#pragma once

// Fills a synced file system's manifest from its JSON document: the
// top-level "fsk" text and one file for every object of the top-level
// "objects" array, from the object's own "name", "md5", "url" and
// "content-length". Everything else is skipped.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/metastream/JsonEvent.h"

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
    void OnEvent(const JsonEvent& event) override;

    // Why the last parse failed; empty after a success.
    const String& GetError() const { return mError; }

private:
    void OnTopEvent(const JsonEvent& event, size_t matchLength);
    void OnObjectsEvent(const JsonEvent& event, size_t matchLength);
    bool IsKey(size_t matchLength, const char* key) const;
    void Fail(const String& reason);

    std::vector<JsonEvent> mPath;  // enclosing container starts and keys, outermost first
    Manifest* mpTarget;
    FileInfo* mpCurrentFile = nullptr;
    String mError;
};

} // namespace SyncFs
