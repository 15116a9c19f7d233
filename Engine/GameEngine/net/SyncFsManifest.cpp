#include "GameEngine/net/SyncFsManifest.h"

#include "GameEngine/net/SyncFsManifestParser.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

namespace SyncFs {

Manifest::~Manifest() {
    for (FileInfo* file : mFiles)
        delete file;
}

void Manifest::Clear() {
    for (FileInfo* file : mFiles)
        delete file;
    mFiles.clear();
    mFilesByMd5.clear();
    mbLoaded = false;
    mTotalContentLength = 0;
}

void Manifest::Assign(const Manifest& other) {
    if (&other == this)
        return;
    Clear();
    mbLoaded = other.mbLoaded;
    mFsk = other.mFsk;
    mETag = other.mETag;
    for (const FileInfo* file : other.mFiles) {
        FileInfo* const copy = new FileInfo(*file);
        copy->mpNext = nullptr;
        AddFile(copy);
    }
}

void Manifest::AddFile(FileInfo* file) {
    mFiles.push_back(file);
    // Loaded lengths are never negative; one added by hand counts as nothing.
    if (file->mContentLength > 0)
        mTotalContentLength += uint64_t(file->mContentLength);
    const auto [entry, added] = mFilesByMd5.try_emplace(file->mMd5, file);
    file->mpNext = added ? nullptr : entry->second;
    entry->second = file;
}

FileInfo* Manifest::FindByMd5(const String& md5) const {
    const auto entry = mFilesByMd5.find(md5);
    return entry == mFilesByMd5.end() ? nullptr : entry->second;
}

bool Manifest::ContainsMd5(const String& md5) const { return mFilesByMd5.find(md5) != mFilesByMd5.end(); }

bool Manifest::Equals(const Manifest& other) const {
    if (!mbLoaded || !other.mbLoaded)
        return mbLoaded == other.mbLoaded;
    if (mFiles.size() != other.mFiles.size())
        return false;
    auto theirs = other.mFiles.begin();
    for (const FileInfo* mine : mFiles) {
        const FileInfo* const file = *theirs++;
        if (mine->mName != file->mName || mine->mMd5 != file->mMd5 || mine->mContentLength != file->mContentLength ||
            mine->mUrl != file->mUrl)
            return false;
    }
    return true;
}

bool Manifest::LoadFromStream(const Ptr<DataStream>& stream) {
    Clear();
    ManifestParser parser(*this);
    mbLoaded = parser.Parse(stream);
    return mbLoaded;
}

bool Manifest::LoadFromLocation(const Ptr<ResourceConcreteLocation>& location, Symbol name) {
    if (!location)
        return mbLoaded;
    Ptr<DataStream> stream;
    location->OpenResource(stream, name, kResourceOpenRead, 0);
    if (!stream)
        return mbLoaded;
    return LoadFromStream(stream);
}

} // namespace SyncFs
