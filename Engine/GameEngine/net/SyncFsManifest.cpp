/*
 * Keeps the files of one synced file system in document order and finds them by MD5. AddFile is
 * the one place where the owned list, the byte total and the hash table of MD5 chains grow, and
 * both Assign and a parse started by LoadFromStream fill a cleared manifest through it. Slots and
 * chains only point at the FileInfo objects that the list owns, so Clear empties them together.
 */
#include "GameEngine/net/SyncFsManifest.h"

#include "GameEngine/net/SyncFsManifestParser.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

#include <algorithm>
#include <functional>

namespace SyncFs {

Manifest::~Manifest() {
    for (FileInfo* file : mFiles)
        delete file;
}

void Manifest::Clear() {
    mMd5Slots.clear();
    mMd5Count = 0;
    for (FileInfo* file : mFiles)
        delete file;
    mFiles.clear();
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
        // The copied mpNext still points into the chain of `other`. AddFile links the copy anew,
        // and since files are added in the same order, the chains come out alike.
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
    const uint64_t hash = std::hash<std::string_view>()(file->mMd5);
    // Room is made before the probe, counting the MD5 as new even if it is already there. An empty
    // table grows to 64 slots on the first file; the 49th distinct MD5 (49 * 4 > 64 * 3) doubles
    // it to 128.
    if ((mMd5Count + 1) * 4 > mMd5Slots.size() * 3)
        GrowSlots();
    Md5Slot* const slot = FindSlot(file->mMd5, hash);
    if (!slot->mpHead) {
        slot->mHash = hash;
        ++mMd5Count;
    }
    file->mpNext = slot->mpHead;
    slot->mpHead = file;
}

// Needs a non-empty table, because the mask of zero slots would index past the vector. An empty
// slot as the answer means the MD5 is not listed.
Manifest::Md5Slot* Manifest::FindSlot(std::string_view md5, uint64_t hash) const {
    // Never full, so the probe ends at the key's slot or at an empty one.
    const size_t mask = mMd5Slots.size() - 1;
    for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
        const Md5Slot& slot = mMd5Slots[i];
        if (!slot.mpHead || (slot.mHash == hash && std::string_view(slot.mpHead->mMd5) == md5))
            return const_cast<Md5Slot*>(&slot);
    }
}

void Manifest::GrowSlots() {
    std::vector<Md5Slot> old(std::max<size_t>(64, mMd5Slots.size() * 2));
    old.swap(mMd5Slots);
    const size_t mask = mMd5Slots.size() - 1;
    for (const Md5Slot& slot : old) {
        if (!slot.mpHead)
            continue;
        size_t i = size_t(slot.mHash) & mask;
        // The keys are already distinct, so a free slot is all that is sought, and the stored hash
        // saves hashing again. A whole chain moves with its head.
        while (mMd5Slots[i].mpHead)
            i = (i + 1) & mask;
        mMd5Slots[i] = slot;
    }
}

FileInfo* Manifest::FindByMd5(const String& md5) const {
    if (mMd5Slots.empty())
        return nullptr;
    return FindSlot(md5, std::hash<std::string_view>()(md5))->mpHead;
}

bool Manifest::ContainsMd5(const String& md5) const { return FindByMd5(md5) != nullptr; }

bool Manifest::Equals(const Manifest& other) const {
    if (!mbLoaded || !other.mbLoaded)
        return mbLoaded == other.mbLoaded;
    if (mFiles.size() != other.mFiles.size())
        return false;
    // Order counts: the same files listed in another order make the manifests unequal.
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
    // After a failed parse the files added so far remain, but the manifest counts as not loaded.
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
