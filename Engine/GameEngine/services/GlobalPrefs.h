#pragma once

// Global preference objects: statics of the engine whose value lives in one
// key of the preferences set. Each keeps a copy of the key's value and
// follows its changes through a key callback from GlobalPrefs::Initialize to
// GlobalPrefs::Shutdown. Each also belongs to one of three file sets, so the
// values of one file can be written out together (GlobalPrefs::SaveSet).
// Objects register themselves when constructed (usually during static
// initialisation) and stay registered until destroyed; each start lists the
// registered objects again, so an engine started anew in the same process
// finds them. The lists are intrusive, so registering allocates nothing.
// Main thread only.

#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>

class PropertySet;
class ResourceConcreteLocation;

// Linked into the list of all objects (0) and of its file set (1) while
// listed, and into the registry (2) for its whole life.
class GlobalPrefsObjectBase : public ListNode<GlobalPrefsObjectBase, 0>,
                              public ListNode<GlobalPrefsObjectBase, 1>,
                              public ListNode<GlobalPrefsObjectBase, 2> {
public:
    // Stores the object's value into the set.
    using WriteCallback = void (*)(GlobalPrefsObjectBase* object, PropertySet* set);
    // Reads the key's value from the set and follows its changes.
    using AttachCallback = void (*)(GlobalPrefsObjectBase* object, PropertySet* set);
    // Drops the object's value.
    using DetachCallback = void (*)(GlobalPrefsObjectBase* object);

    // Appends the object to the registry, the list of all objects and its
    // file set's.
    GlobalPrefsObjectBase(int32_t fileSet, Symbol keyName, WriteCallback write, AttachCallback attach,
                          DetachCallback detach);
    // Unlinks the object from the registry and the lists it is still in.
    ~GlobalPrefsObjectBase();
    GlobalPrefsObjectBase(const GlobalPrefsObjectBase&) = delete;
    GlobalPrefsObjectBase& operator=(const GlobalPrefsObjectBase&) = delete;

    int32_t GetFileSet() const { return mFileSet; }
    Symbol GetKeyName() const { return mKeyName; }

protected:
    // Replaces the held value with a value of the same type.
    using AssignValue = void (*)(void* destination, const void* source);

    // The typed callbacks' shared bodies. Write: the value into the key
    // (found or created). Attach: copies a value of `type` that the set or
    // its parents hold, then adds a key callback bound to the object that
    // assigns every later value of that type.
    static void WriteValue(GlobalPrefsObjectBase* object, PropertySet* set, const void* value,
                           MetaClassDescription* type);
    static void AttachValue(GlobalPrefsObjectBase* object, PropertySet* set, void* value,
                            MetaClassDescription* type, AssignValue assign);

private:
    friend class GlobalPrefs;

    int32_t mFileSet = 0;
    Symbol mKeyName;
    WriteCallback mpWrite = nullptr;
    AttachCallback mpAttach = nullptr;
    DetachCallback mpDetach = nullptr;
};

template <class T>
class GlobalPrefsObject : public GlobalPrefsObjectBase {
public:
    GlobalPrefsObject(int32_t fileSet, const char* keyName)
        : GlobalPrefsObjectBase(fileSet, Symbol(keyName), &Write, &Attach, &Detach) {}

    const T& GetValue() const { return mValue; }

private:
    static GlobalPrefsObject* Self(GlobalPrefsObjectBase* object) { return static_cast<GlobalPrefsObject*>(object); }
    static void Assign(void* destination, const void* source) {
        *static_cast<T*>(destination) = *static_cast<const T*>(source);
    }
    static void Write(GlobalPrefsObjectBase* object, PropertySet* set) {
        WriteValue(object, set, &Self(object)->mValue, GetMetaClassDescription<T>());
    }
    static void Attach(GlobalPrefsObjectBase* object, PropertySet* set) {
        AttachValue(object, set, &Self(object)->mValue, GetMetaClassDescription<T>(), &Assign);
    }
    static void Detach(GlobalPrefsObjectBase* object) { Self(object)->mValue = T(); }

    T mValue{};
};

class GlobalPrefs {
public:
    static constexpr int32_t kFileSetCount = 3;

    // The file name of a file set; null outside 0 to 2.
    static const char* GetFileSetName(int32_t fileSet);

    // Lists every registered object again (in the order they registered),
    // then every object reads its key from the preferences and follows it.
    static void Initialize();
    // Every object stops following its key and drops its value; without a
    // restart the objects also leave the lists until the next start.
    static void Shutdown(bool bRestarting);
    // Writes the values of one file set into the location under the file
    // set's name, merged into a file that is there already.
    static void SaveSet(int32_t fileSet, const Ptr<ResourceConcreteLocation>& location);

    // Listed objects, in all and in one file set (tests).
    static uint32_t GetObjectCount();
    static uint32_t GetFileSetObjectCount(int32_t fileSet);
};
