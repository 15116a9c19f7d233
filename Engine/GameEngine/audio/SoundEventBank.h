#pragma once

// Sound event banks ("bank") and the file names that refer to them. The
// audio side reads a bank file itself; the engine only names it, and a scene
// lists the banks it needs under "Scene Audio Event Banks". A file name
// keeps the resource type it refers to; copying one copies only the name.
//
// Loading a bank through its handle reads none of its bytes: the loaded
// object only says where the bank lives, so that the sound system can open
// it there.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

class SoundEventBankDummy {
public:
    static constexpr const char* kExtension = "bank";

    // Load (meta operation 25, a ResourceLoadRequest): finds the location
    // that holds the bank when the request has none. Mode 2 makes an object
    // naming the bank and its location when it was found; mode 1 always
    // answers success with the found flag set; mode 0 succeeds when a
    // location is known. A bank no location holds fails a load, no object.
    static int32_t Load(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                        void* request);

    // Not stored: where the bank was found and its name.
    Ptr<ResourceConcreteLocation> mpLocation;
    Symbol mName;
};

class FileNameBase {
public:
    FileNameBase() : mpResourceType(GetMetaClassDescription<FileNameBase>()) {}
    FileNameBase(const FileNameBase& other) : FileNameBase() { mFileName = other.mFileName; }
    FileNameBase& operator=(const FileNameBase& other) {
        mFileName = other.mFileName;
        return *this;
    }

    bool operator==(const FileNameBase& other) const { return mFileName == other.mFileName; }
    // Ordered by the names' Symbols, as sets of file names keep them.
    bool operator<(const FileNameBase& other) const { return mFileName < other.mFileName; }
    MetaClassDescription* GetResourceType() const { return mpResourceType; }

    Symbol mFileName;

protected:
    explicit FileNameBase(MetaClassDescription* resourceType) : mpResourceType(resourceType) {}

private:
    // Not stored.
    MetaClassDescription* mpResourceType;
};

template <class T>
class FileName : public FileNameBase {
public:
    FileName() : FileNameBase(GetMetaClassDescription<T>()) {}
    explicit FileName(Symbol name) : FileName() { mFileName = name; }
    FileName(const FileName& other) : FileName() { mFileName = other.mFileName; }
    FileName& operator=(const FileName& other) {
        mFileName = other.mFileName;
        return *this;
    }
};

ENGINE_CLASS_TYPE_NAME(SoundEventBankDummy);
ENGINE_CLASS_TYPE_NAME(FileNameBase);

template <class T>
struct TypeName<FileName<T>> {
    static const char* Get() {
        static const char* const name = ComposeTemplateTypeName<T>("class FileName");
        return name;
    }
};

// No described members, never stored; the extension is "bank". Banks are
// never preloaded and carry the bank mark (0x4000000). Its load only
// locates the bank (above); operation 69 answers success.
template <>
struct MetaClassBuilder<SoundEventBankDummy> {
    static void Build(MetaClassDescription& description);
};
// "mFileName".
template <>
struct MetaClassBuilder<FileNameBase> {
    static void Build(MetaClassDescription& description);
};
// A value: "Baseclass_FileNameBase".
template <>
struct MetaClassBuilder<FileName<SoundEventBankDummy>> {
    static void Build(MetaClassDescription& description);
};

extern template class DCArray<FileName<SoundEventBankDummy>>;
extern template struct DCArrayMeta<FileName<SoundEventBankDummy>>;
