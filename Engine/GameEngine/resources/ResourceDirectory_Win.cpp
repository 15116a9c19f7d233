/*
 * Serves the files of one folder by name from a map filled by a listing, going to disk for
 * contents, attributes, renames and deletions. NormalizePath and Create settle the folder path
 * before an object exists, and the constructor lists the folder. From then on HasFile is the gate:
 * it turns a Symbol into the spelling on disk and leaves the full path in mPathBuffer for the
 * methods that act on a listed file. Map, last look-up and path buffer share one lock, so code
 * that changes the map must also reset or update the last look-up.
 */
#include "GameEngine/resources/ResourceDirectory_Win.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/resources/DataStreamFile.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceFileName.h"
#include "Platform/win32/Win32Directory.h"

#include <new>
#include <string>
#include <vector>

namespace {

// "/" followed by the path's parts, "." dropped and ".." folded, each part
// followed by "/".
String FoldPath(const std::string& absolute) {
    // Working on whole parts makes doubled and trailing separators harmless: "/a/./b//../c"
    // collects a and b, drops b at "..", adds c and gives "/a/c/". A ".." at the root is ignored.
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= absolute.size()) {
        size_t slash = absolute.find('/', pos);
        if (slash == std::string::npos)
            slash = absolute.size();
        const std::string part = absolute.substr(pos, slash - pos);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = slash + 1;
    }
    String out("/");
    for (const std::string& part : parts) {
        out.append(part);
        out += '/';
    }
    return out;
}

// The folder path, absolute and folded, with links resolved in the longest
// leading part that exists: the rest is folded onto that real path, so a
// link or a ".." past a missing folder cannot make the path name one place
// and the folders made along it another.
String CanonicalFolder(const String& path) {
    std::string native = path.ToStdString();
    for (char& c : native)
        if (c == '\\')
            c = '/';
    if (native.empty())
        return {};
    if (native[0] != '/') {
        std::string current;
        if (!Win32::GetCurrentDirectory(current))
            return {};
        native = current + "/" + native;
    }
    std::string resolved;
    // Tries the whole path, then cuts one trailing part at a time until a prefix resolves. With
    // only "/data" present, "/data/new/x" fails at lengths 11 and 9, resolves at 5, and "/new/x"
    // is folded onto the real path. If nothing resolves before the leading "/", the path is folded
    // as text.
    for (size_t end = native.size(); end > 0; end = native.rfind('/', end - 1)) {
        if (Win32::GetFullPath(native.substr(0, end).c_str(), resolved))
            return FoldPath(resolved + "/" + native.substr(end));
    }
    return FoldPath(native);
}

bool ModeWrites(uint32_t mode) { return (mode & kResourceOpenWrite) != 0; }

} // namespace

String ResourceDirectory_Win::NormalizePath(const String& path) {
    const String folder = CanonicalFolder(path);
    // The limit counts the trailing "/", so the longest folder accepted, 257 characters, leaves
    // two for a file name under the 259 limit.
    if (folder.empty() || folder.size() > kMaxDirectoryPathLength)
        return {};
    return folder;
}

Ptr<ResourceDirectory> ResourceDirectory_Win::Create(const String& path, bool create) {
    String folder = NormalizePath(path);
    if (folder.empty())
        return nullptr;
    if (create) {
        // Every folder of the path, outermost first; the root is never made.
        for (String::size_type slash = folder.find('/', 1); slash != String::npos; slash = folder.find('/', slash + 1))
            Win32::DirectoryCreate(folder.substr(0, slash + 1).c_str());
        // Normalized again after the folders are made, so that links are resolved along the new
        // path and the length limit applies to the outcome.
        folder = NormalizePath(folder);
        if (folder.empty())
            return nullptr;
    }
    return new (std::nothrow) ResourceDirectory_Win(folder);
}

ResourceDirectory_Win::ResourceDirectory_Win(const String& path) : ResourceDirectory(path), mPathBuffer(path) {
    Win32::ScopedLock lock(mLock);
    ListFolder();
}

ResourceDirectory_Win::~ResourceDirectory_Win() = default;

void ResourceDirectory_Win::ForgetLookUp() {
    mLastName = Symbol();
    mPathBuffer = GetPath();
    mbFound = false;
}

// Rebuilds the map from disk with the lock held by the caller. The cached look-up is left alone,
// so relisting also needs ForgetLookUp, or HasFile could answer for a file that is gone.
bool ResourceDirectory_Win::ListFolder() {
    mFiles.clear();
    std::vector<Win32::DirectoryEntry> entries;
    mbListed = Win32::DirectoryEnumerate(GetPath().c_str(), "*", entries);
    mFiles.reserve(entries.size());
    for (Win32::DirectoryEntry& entry : entries) {
        if (entry.mAttributes & Win32::FILE_ATTRIBUTE_DIRECTORY)
            continue;
        String name(std::string_view(entry.mName));
        const Symbol key(name);
        // try_emplace leaves an existing entry untouched, so a false `inserted` means another
        // spelling of the key came earlier. Of "a.txt" and "A.txt" the latter is kept, as 'A'
        // (0x41) sorts before 'a' (0x61).
        const auto [it, inserted] = mFiles.try_emplace(key, name);
        if (inserted)
            continue;
        // Case twins: the first in byte order wins, whatever order the system lists them in.
        if (name < it->second)
            it->second.swap(name);
        // Swapped or not, `name` now holds the losing spelling. The reported keys survive Refresh,
        // so a known clash is not printed again at the next listing.
        if (mReportedClashes.insert(key).second)
            ConsolePrintf("Resource directory %s: \"%s\" and \"%s\" differ only in case; \"%s\" is used\n",
                          GetPath().c_str(), it->second.c_str(), name.c_str(), it->second.c_str());
    }
    return mbListed;
}

void ResourceDirectory_Win::Refresh() {
    Win32::ScopedLock lock(mLock);
    ForgetLookUp();
    ListFolder();
}

bool ResourceDirectory_Win::WasListed() {
    Win32::ScopedLock lock(mLock);
    return mbListed;
}

uint32_t ResourceDirectory_Win::GetReportedClashCount() {
    Win32::ScopedLock lock(mLock);
    return uint32_t(mReportedClashes.size());
}

String ResourceDirectory_Win::MakeFilePath(const String& name) const {
    if (!IsSafeResourceFileName(name))
        return {};
    String path = GetPath();
    path.append(name);
    // A name that does not fit is refused, never cut to another name.
    if (path.size() > kMaxFilePathLength)
        return {};
    return path;
}

const String& ResourceDirectory_Win::SpellingOf(const String& name) const {
    const auto it = mFiles.find(Symbol(name));
    return it == mFiles.end() ? name : it->second;
}

// Matches the mask against the spelling on disk. The result is true even if the folder could not
// be read, which WasListed reports.
bool ResourceDirectory_Win::ListFiles(ResourceNameSet& out, const String* mask) {
    Win32::ScopedLock lock(mLock);
    for (const auto& [key, name] : mFiles)
        if (!mask || mask->WildcardMatch(name))
            out.insert(name);
    return true;
}

bool ResourceDirectory_Win::ListSubdirectories(ResourceNameSet& out, const String* mask) {
    Win32::ScopedLock lock(mLock);
    std::vector<Win32::DirectoryEntry> entries;
    if (!Win32::DirectoryEnumerate(GetPath().c_str(), mask ? mask->c_str() : "*", entries))
        return false;
    for (const Win32::DirectoryEntry& entry : entries) {
        const uint32_t attributes = entry.mAttributes;
        if (!(attributes & Win32::FILE_ATTRIBUTE_DIRECTORY) || (attributes & Win32::FILE_ATTRIBUTE_HIDDEN))
            continue;
        // The case on disk is kept: folder names are case-sensitive here.
        String path = GetPath();
        path.append(entry.mName);
        path += '/';
        out.insert(std::move(path));
    }
    return true;
}

// Answers from the map, not the disk. On success mPathBuffer names the file; on a miss it may
// still name an earlier one, so callers must test the result before using it.
bool ResourceDirectory_Win::HasFile(Symbol name, int32_t) {
    Win32::ScopedLock lock(mLock);
    if (name.IsEmpty())
        return false;  // the "no look-up yet" value names no file
    if (name == mLastName)
        return mbFound;
    mLastName = name;
    mbFound = false;
    const auto it = mFiles.find(name);
    if (it == mFiles.end())
        return false;
    mbFound = true;
    mPathBuffer = GetPath();
    mPathBuffer.append(it->second);
    return true;
}

// HasFile takes the lock again, which a critical section allows its owning thread. Holding it here
// keeps other threads from changing mPathBuffer between the look-up and the query; the methods
// below nest the same way.
uint32_t ResourceDirectory_Win::GetFileState(Symbol name) {
    Win32::ScopedLock lock(mLock);
    if (!HasFile(name, 0))
        return 0;
    const uint32_t attributes = Win32::FileGetAttributes(mPathBuffer.c_str());
    if (attributes == Win32::INVALID_FILE_ATTRIBUTES)
        return 0;
    if (attributes & Win32::FILE_ATTRIBUTE_READONLY)
        return kResourceStateReadable;
    return kResourceStateReadable | kResourceStateWritable;
}

bool ResourceDirectory_Win::SetFileState(Symbol name, uint32_t state) {
    Win32::ScopedLock lock(mLock);
    if (!HasFile(name, 0))
        return false;
    const uint32_t attributes = Win32::FileGetAttributes(mPathBuffer.c_str());
    if (attributes == Win32::INVALID_FILE_ATTRIBUTES)
        return false;
    // Only the writable bit of `state` counts. A file already in the wanted state is not written
    // to, and its other attributes are carried over.
    const bool readOnly = !(state & kResourceStateWritable);
    if (bool(attributes & Win32::FILE_ATTRIBUTE_READONLY) == readOnly)
        return true;
    const uint32_t changed = readOnly ? attributes | Win32::FILE_ATTRIBUTE_READONLY
                                      : attributes & ~Win32::FILE_ATTRIBUTE_READONLY;
    return Win32::FileSetAttributes(mPathBuffer.c_str(), changed);
}

bool ResourceDirectory_Win::GetFileInfo(Symbol name, ConcreteResourceInfo* info) {
    Win32::ScopedLock lock(mLock);
    if (!info || !HasFile(name, 0))
        return false;
    Win32::FileInformation file;
    if (!Win32::FileGetInformation(mPathBuffer.c_str(), file))
        return false;
    info->mSize = file.mSize;
    info->mCreationTime = DateStamp::FromFileTime(file.mCreationTime);
    info->mModificationTime = DateStamp::FromFileTime(file.mLastWriteTime);
    return true;
}

void ResourceDirectory_Win::GetFileName(String& out, Symbol name) {
    Win32::ScopedLock lock(mLock);
    out.clear();
    if (HasFile(name, 0))
        out = mFiles.find(name)->second;
}

bool ResourceDirectory_Win::RemoveFile(Symbol name) {
    Win32::ScopedLock lock(mLock);
    if (!HasFile(name, 0))
        return false;
    const uint32_t attributes = Win32::FileGetAttributes(mPathBuffer.c_str());
    // Windows refuses to delete a read-only file, so the attribute has to come off first.
    const bool readOnly =
        attributes != Win32::INVALID_FILE_ATTRIBUTES && (attributes & Win32::FILE_ATTRIBUTE_READONLY);
    if (readOnly)
        Win32::FileSetAttributes(mPathBuffer.c_str(), attributes & ~Win32::FILE_ATTRIBUTE_READONLY);
    if (!Win32::FileDelete(mPathBuffer.c_str())) {
        if (readOnly)  // a failed removal leaves the file as it was
            Win32::FileSetAttributes(mPathBuffer.c_str(), attributes);
        return false;
    }
    // Both steps are needed: without the reset, HasFile would go on answering true for this name
    // from its cached result.
    mFiles.erase(name);
    ForgetLookUp();
    return true;
}

bool ResourceDirectory_Win::RenameFile(Symbol name, const String& newName) {
    Win32::ScopedLock lock(mLock);
    if (!HasFile(name, 0))
        return false;
    // Equal keys mean that only letter case changes, as from "Foo.txt" to "foo.txt". The new
    // spelling must then be taken as given, since SpellingOf would return the old one.
    const Symbol newKey(newName);
    // Onto a listed file of another case: that file is replaced under its spelling.
    const String spelling = newKey == name ? newName : SpellingOf(newName);
    if (!IsSafeResourceFileName(newName))
        return false;
    const String target = MakeFilePath(spelling);
    if (target.empty())
        return false;
    const String source = mPathBuffer;
    if (!Win32::FileMoveReplace(source.c_str(), target.c_str()))
        return false;
    // Erase before insert: with equal keys the other order would delete the entry just written.
    mFiles.erase(name);
    mFiles[newKey] = spelling;
    mLastName = newKey;
    mbFound = true;
    mPathBuffer = target;
    return true;
}

void ResourceDirectory_Win::CreateFileStream(Ptr<DataStream>& out, const String& name, uint32_t mode) {
    Win32::ScopedLock lock(mLock);
    out = nullptr;
    if (!ModeWrites(mode) || !IsSafeResourceFileName(name))
        return;
    const Symbol key(name);
    // Creating "save.dat" when "SAVE.DAT" is listed opens the listed file and empties it, rather
    // than adding a case twin.
    const String spelling = SpellingOf(name);
    const String path = MakeFilePath(spelling);
    if (path.empty())
        return;
    out = DataStreamFile_Win::OpenFile(path.c_str(), mode, Win32::eFileCreateAlways);
    if (!out) {
        // Only a file that exists enters the map.
        ForgetLookUp();
        return;
    }
    mFiles[key] = spelling;
    // A miss for this name may be cached from before; recording the hit here keeps HasFile from
    // repeating it.
    mLastName = key;
    mbFound = true;
    mPathBuffer = path;
}

void ResourceDirectory_Win::OpenFileStream(Ptr<DataStream>& out, Symbol name, uint32_t mode, uint32_t creation) {
    Win32::ScopedLock lock(mLock);
    out = nullptr;
    if (!mode)
        return;
    ForgetLookUp();  // look the name up afresh
    // The name must be listed even with kResourceCreateNew, which selects the create-always
    // disposition below; new names go through CreateFileStream.
    if (!HasFile(name, 0))
        return;
    const uint32_t disposition = creation == kResourceCreateNew ? Win32::eFileCreateAlways : Win32::eFileOpenExisting;
    out = DataStreamFile_Win::OpenFile(mPathBuffer.c_str(), mode, disposition);
}
