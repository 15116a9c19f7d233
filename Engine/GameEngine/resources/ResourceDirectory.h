#pragma once

// One folder seen as a flat set of named files. Directories are handed out
// by a process-wide registry, one object per folder however its path is
// spelled.

#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"

#include <cstdint>

class DataStream;
struct ConcreteResourceInfo;

// Whether the folder `path` is `folder` or lies below it; both in their
// normal form (ResourceDirectory_Win::NormalizePath).
bool IsFolderWithin(const String& path, const String& folder);

class ResourceDirectory : public ListNode<ResourceDirectory, 0> {
public:
    // `path` is the folder path in its normal form; the address is parsed
    // from it with "file" as the default scheme.
    explicit ResourceDirectory(const String& path);
    virtual ~ResourceDirectory();
    ResourceDirectory(const ResourceDirectory&) = delete;
    ResourceDirectory& operator=(const ResourceDirectory&) = delete;

    // Lists the folder again.
    virtual void Refresh();
    // True when every listed file was removed.
    virtual bool DeleteAllFiles();
    // A null mask lists every file.
    virtual bool ListFiles(ResourceNameSet& out, const String* mask) = 0;
    // The visible subfolders, each as folder path + name + "/".
    virtual bool ListSubdirectories(ResourceNameSet& out, const String* mask) = 0;
    // The subfolders at every depth; a folder reached twice (through a link)
    // is listed and descended once.
    virtual bool ListAllSubdirectories(ResourceNameSet& out, const String* mask);
    // `flag`: callers pass 0.
    virtual bool HasFile(Symbol name, int32_t flag) = 0;
    // 0 missing, 1 read-only, 3 readable and writable.
    virtual uint32_t GetFileState(Symbol name) = 0;
    virtual bool SetFileState(Symbol name, uint32_t state) = 0;
    // Size and times; offset and preload size are left alone.
    virtual bool GetFileInfo(Symbol name, ConcreteResourceInfo* info) = 0;
    // The name as spelled on disk; empty when missing.
    virtual void GetFileName(String& out, Symbol name) = 0;
    virtual bool RemoveFile(Symbol name) = 0;
    virtual bool RenameFile(Symbol name, const String& newName) = 0;
    // A new (or truncated) file; null without write mode or for a refused name.
    virtual void CreateFileStream(Ptr<DataStream>& out, const String& name, uint32_t mode) = 0;
    // True when the whole source was copied (or source and target are one name).
    virtual bool CopyFileTo(Symbol sourceName, const String& targetName, bool overwrite);
    virtual void OpenFileStream(Ptr<DataStream>& out, Symbol name, uint32_t mode, uint32_t creation) = 0;

    // Streams that hold no file open (see DataStreamDeferred). Without
    // `deferred`, OpenFileStream / CreateFileStream. A deferred open of a
    // missing file gives null; a deferred creation makes the file on first use.
    void OpenDeferred(Ptr<DataStream>& out, bool deferred, Symbol name, uint32_t mode);
    void CreateDeferred(Ptr<DataStream>& out, bool deferred, const String& name, uint32_t mode);

    const String& GetPath() const { return mPath; }
    const ResourceAddress& GetAddress() const { return mAddress; }

    // ---- Registry (main thread) -------------------------------------------
    // The registered directory of the folder, else a new one registered when
    // it could be made. Null when the path is too long.
    static Ptr<ResourceDirectory> Get(const String& path, bool create);
    static Ptr<ResourceDirectory> FindByAddress(const ResourceAddress& address);
    // Registers a directory made elsewhere unless its address is registered.
    static void Register(const Ptr<ResourceDirectory>& directory);
    static void RefreshAll();
    static void ClearRegistry();
    static uint32_t GetRegisteredCount();

    RefCount mRefCount;

private:
    String mPath;
    ResourceAddress mAddress;
};

inline void PtrModifyRefCount(ResourceDirectory* directory, int32_t delta) {
    AdjustRefCountDestroyAtZero(directory, directory->mRefCount, delta);
}
