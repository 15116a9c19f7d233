#pragma once

// The content of one synced file system as the web service lists it: every
// object with its name in the folder, the MD5 of its content, where to
// download it and its size, plus the chains of objects that share an MD5.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>
#include <string_view>
#include <vector>

class DataStream;
class ResourceConcreteLocation;

namespace SyncFs {

struct FileInfo {
    String mName;             // resource name in the file system's folder
    String mUrl;              // where the content is downloaded from
    String mMd5;              // 32 lower-case hexadecimal digits
    int32_t mContentLength = 0;
    FileInfo* mpNext = nullptr;  // the next (earlier-listed) file with the same MD5
};

class Manifest {
public:
    Manifest() = default;
    ~Manifest();
    Manifest(const Manifest&) = delete;
    Manifest& operator=(const Manifest&) = delete;

    // Frees every file; not loaded, total 0. The fsk and ETag stay.
    void Clear();
    // Becomes a copy of `other`: its loaded flag, texts and files.
    void Assign(const Manifest& other);
    // Appends the file, which the manifest then owns, and makes it the head
    // of its MD5's chain. A file's md5 must not change while it is listed.
    void AddFile(FileInfo* file);

    // The last-listed file with the MD5, or null.
    FileInfo* FindByMd5(const String& md5) const;
    bool ContainsMd5(const String& md5) const;

    // Two manifests that are not both loaded are equal only when neither is;
    // loaded ones are equal when their files agree pair by pair in name,
    // md5, content-length and url. Fsk, ETag and total are not compared.
    bool Equals(const Manifest& other) const;
    bool NotEquals(const Manifest& other) const { return !Equals(other); }

    // Clear, then read the stream; answers and keeps whether it loaded.
    bool LoadFromStream(const Ptr<DataStream>& stream);
    // LoadFromStream of the resource; a resource that does not open leaves
    // the manifest as it was and answers the loaded flag.
    bool LoadFromLocation(const Ptr<ResourceConcreteLocation>& location, Symbol name);

    // The sum of the files' content-lengths above 0, in 64 bits.
    uint64_t GetTotalContentLength() const { return mTotalContentLength; }
    bool IsLoaded() const { return mbLoaded; }
    const String& GetFsk() const { return mFsk; }
    void SetFsk(const String& fsk) { mFsk = fsk; }
    const String& GetETag() const { return mETag; }
    void SetETag(const String& tag) { mETag = tag; }
    const std::vector<FileInfo*>& GetFiles() const { return mFiles; }

private:
    uint64_t mTotalContentLength = 0;
    bool mbLoaded = false;
    String mFsk;
    String mETag;
    std::vector<FileInfo*> mFiles;                        // owned, in document order
    // MD5 -> head of its chain, by open addressing: each used slot holds a
    // head and the hash of its md5; a power-of-two count, at most 3/4 used.
    struct Md5Slot {
        uint64_t mHash = 0;
        FileInfo* mpHead = nullptr;
    };
    Md5Slot* FindSlot(std::string_view md5, uint64_t hash) const;
    void GrowSlots();
    std::vector<Md5Slot> mMd5Slots;
    size_t mMd5Count = 0;
};

} // namespace SyncFs
