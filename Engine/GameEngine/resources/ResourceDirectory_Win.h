#pragma once

// A folder of the host file system. The folder is listed once into a map
// from the name's Symbol to the name as spelled on disk, and look-ups are
// answered from the map; only reads, writes, attribute queries, renames and
// deletions touch the disk. Files other programs add show after Refresh.
//
// Names differing only in letter case are one name here. When a folder holds
// several such files, the one first in byte order is used and the others are
// reported once. A name that matches a listed file in another case refers to
// that file, which keeps its spelling on disk.

#include "GameEngine/resources/ResourceDirectory.h"
#include "Platform/win32/Win32.h"

#include <unordered_map>
#include <unordered_set>

class ResourceDirectory_Win final : public ResourceDirectory {
public:
    // Longest folder path (with its trailing "/") and longest full file path.
    static constexpr uint32_t kMaxDirectoryPathLength = 257;
    static constexpr uint32_t kMaxFilePathLength = 259;

    // The folder's normal form: "\" as "/", made absolute, "." and ".."
    // and repeated separators folded, links resolved in the longest leading
    // part that exists, with a trailing "/". Empty when it does not fit.
    static String NormalizePath(const String& path);
    // A directory of the folder; with `create`, missing folders of the path
    // are made first. Null when the path does not fit.
    static Ptr<ResourceDirectory> Create(const String& path, bool create);

    ~ResourceDirectory_Win() override;

    void Refresh() override;
    bool ListFiles(ResourceNameSet& out, const String* mask) override;
    bool ListSubdirectories(ResourceNameSet& out, const String* mask) override;
    bool HasFile(Symbol name, int32_t flag) override;
    uint32_t GetFileState(Symbol name) override;
    bool SetFileState(Symbol name, uint32_t state) override;
    bool GetFileInfo(Symbol name, ConcreteResourceInfo* info) override;
    void GetFileName(String& out, Symbol name) override;
    bool RemoveFile(Symbol name) override;
    bool RenameFile(Symbol name, const String& newName) override;
    void CreateFileStream(Ptr<DataStream>& out, const String& name, uint32_t mode) override;
    void OpenFileStream(Ptr<DataStream>& out, Symbol name, uint32_t mode, uint32_t creation) override;

    // Whether the last listing could read the folder.
    bool WasListed();
    // Names whose case twins were reported since construction.
    uint32_t GetReportedClashCount();

private:
    explicit ResourceDirectory_Win(const String& path);

    // Under the lock.
    bool ListFolder();
    void ForgetLookUp();
    // The full path of a name in this folder; empty when the name is refused
    // or the path would not fit.
    String MakeFilePath(const String& name) const;
    // The spelling on disk of a listed name, else the name itself.
    const String& SpellingOf(const String& name) const;

    Win32::CriticalSection mLock{4000};
    Symbol mLastName;
    String mPathBuffer;  // folder path + the name of the last successful look-up
    bool mbFound = false;
    bool mbListed = false;
    std::unordered_map<Symbol, String, Symbol::Hash> mFiles;
    std::unordered_set<Symbol, Symbol::Hash> mReportedClashes;
};
