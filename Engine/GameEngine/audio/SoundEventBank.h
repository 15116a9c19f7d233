#pragma once

// Sound event banks ("bank") and the file names that refer to them. The
// audio side reads a bank file itself; the engine only names it, and a scene
// lists the banks it needs under "Scene Audio Event Banks". A file name
// keeps the resource type it refers to; copying one copies only the name.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"

class SoundEventBankDummy {
public:
    static constexpr const char* kExtension = "bank";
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

// No members, never stored; the extension is "bank".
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
