/*
 * Keeps typed copies of preference keys in step with the preferences set. Constructing an object
 * links it into intrusive lists shared by the whole process; Initialize then has each listed
 * object read its key and hook a callback, and Shutdown removes the callbacks and resets the
 * values. The callbacks hold raw pointers into the objects, so an object attached by Initialize
 * has to live until Shutdown. SaveSet works from the held copies, not from the preferences set.
 */
#include "GameEngine/services/GlobalPrefs.h"

#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/core/FunctionBase.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

namespace {

// Indexed by file set number, so 0 gives project_overlay.prop and 2 gives project_export.prop;
// raising kFileSetCount without adding a name would leave a null entry.
constexpr const char* kFileSetNames[GlobalPrefs::kFileSetCount] = {
    "project_overlay.prop",
    "tool_effectcompiler.prop",
    "project_export.prop",
};

bool IsFileSet(int32_t fileSet) { return fileSet >= 0 && fileSet < GlobalPrefs::kFileSetCount; }

// The key callback of one object: every later value of the object's type
// replaces the held one; a value of another type is ignored.
class GlobalPrefsKeyCallback final : public FunctionBase {
public:
    using AssignValue = void (*)(void* destination, const void* source);

    GlobalPrefsKeyCallback(GlobalPrefsObjectBase* object, void* value, MetaClassDescription* type,
                           AssignValue assign)
        : mpObject(object), mpValue(value), mpType(type), mpAssign(assign) {}

    // Two callbacks count as equal when they serve the same object; value pointer, type and assign
    // function are not compared.
    bool Equals(const FunctionBase* other) const override {
        const auto* const same = dynamic_cast<const GlobalPrefsKeyCallback*>(other);
        return same && same->mpObject == mpObject;
    }
    void* GetTarget() const override { return mpObject; }
    MetaClassDescription* GetArgType1() const override { return mpType; }

    using FunctionBase::Call;
    void Call(void* value, MetaClassDescription* type) override {
        // Descriptors are compared by address, so no conversion is tried: an integer arriving for
        // a float object leaves the held float as it was.
        if (value && type == mpType)
            mpAssign(mpValue, value);
    }

private:
    GlobalPrefsObjectBase* mpObject;
    void* mpValue;
    MetaClassDescription* mpType;
    AssignValue mpAssign;
};

// Holds the preferences handle's record locked while the objects work on it.
class LockedPreferences {
public:
    LockedPreferences() {
        if (Handle<PropertySet>* const handle = GetPreferencesHandle())
            mpInfo = handle->GetHandleObjectInfo();
        if (!mpInfo)
            return;
        // The lock is taken before Get, and the destructor drops it only if mpInfo was found, so
        // the count stays balanced when there is no preferences handle.
        mpInfo->ModifyLockCount(1);
        mpSet = GetPreferencesHandle()->Get();
    }
    ~LockedPreferences() {
        if (mpInfo)
            mpInfo->ModifyLockCount(-1);
    }
    // A copy would lower the lock count a second time.
    LockedPreferences(const LockedPreferences&) = delete;
    LockedPreferences& operator=(const LockedPreferences&) = delete;

    PropertySet* Get() const { return mpSet; }

private:
    HandleObjectInfo* mpInfo = nullptr;
    PropertySet* mpSet = nullptr;
};

// The registry of every living object, the list of all listed objects and
// one list per file set. Made on first use: objects register from static
// initialisers in any order.
using AllList = LinkedList<GlobalPrefsObjectBase, 0>;
using FileSetList = LinkedList<GlobalPrefsObjectBase, 1>;
using RegistryList = LinkedList<GlobalPrefsObjectBase, 2>;

RegistryList& Registry() {
    // An object's constructor calls this, so the list is complete before the object is; at exit
    // static objects are therefore destroyed first and can still unlink themselves.
    static RegistryList list;
    return list;
}

AllList& AllObjects() {
    static AllList list;
    return list;
}

FileSetList& FileSetObjects(int32_t fileSet) {
    static FileSetList lists[GlobalPrefs::kFileSetCount];
    // The index is not checked here, so callers must pass 0 to 2 or test with IsFileSet first.
    return lists[fileSet];
}

template <class List>
void Empty(List& list) {
    while (GlobalPrefsObjectBase* const head = list.GetHead())
        list.Remove(head);
}

void EmptyLists() {
    for (int32_t fileSet = 0; fileSet < GlobalPrefs::kFileSetCount; ++fileSet)
        Empty(FileSetObjects(fileSet));
    Empty(AllObjects());
}

void ListObject(GlobalPrefsObjectBase* object) {
    AllObjects().PushBack(object);
    // An object with a file set outside 0 to 2, say -1, still follows its key but is in no list
    // that SaveSet walks.
    if (IsFileSet(object->GetFileSet()))
        FileSetObjects(object->GetFileSet()).PushBack(object);
}

} // namespace

// ---- Objects ---------------------------------------------------------------------------------

GlobalPrefsObjectBase::GlobalPrefsObjectBase(int32_t fileSet, Symbol keyName, WriteCallback write,
                                             AttachCallback attach, DetachCallback detach)
    : mFileSet(fileSet), mKeyName(keyName), mpWrite(write), mpAttach(attach), mpDetach(detach) {
    // An object constructed after Initialize is listed at once but keeps its default value until
    // the next Initialize attaches it.
    Registry().PushBack(this);
    ListObject(this);
}

GlobalPrefsObjectBase::~GlobalPrefsObjectBase() {
    Registry().Remove(this);
    AllObjects().Remove(this);
    if (IsFileSet(mFileSet))
        FileSetObjects(mFileSet).Remove(this);
}

void GlobalPrefsObjectBase::WriteValue(GlobalPrefsObjectBase* object, PropertySet* set, const void* value,
                                       MetaClassDescription* type) {
    PropertySet* owner = nullptr;
    if (PropertySet::KeyInfo* const key = set->GetKeyInfo(object->mKeyName, &owner, PropertySet::eLookup_FindOrCreate))
        key->SetValue(owner, value, type);
}

void GlobalPrefsObjectBase::AttachValue(GlobalPrefsObjectBase* object, PropertySet* set, void* value,
                                        MetaClassDescription* type, AssignValue assign) {
    // Without a current value of this type the object keeps what it holds, which is T() after
    // construction or Shutdown.
    if (const void* const current = set->FindKeyValueAs(object->mKeyName, type, 1))
        assign(value, current);
    set->AddKeyCallback(object->mKeyName, new GlobalPrefsKeyCallback(object, value, type, assign));
}

// ---- The lists ---------------------------------------------------------------------------------

const char* GlobalPrefs::GetFileSetName(int32_t fileSet) { return IsFileSet(fileSet) ? kFileSetNames[fileSet] : nullptr; }

void GlobalPrefs::Initialize() {
    // Rebuilt from the registry: after a shutdown without restart the lists
    // are empty, while objects made since then are listed already.
    EmptyLists();
    for (GlobalPrefsObjectBase* const object : Registry())
        ListObject(object);

    const LockedPreferences preferences;
    PropertySet* const set = preferences.Get();
    // Without preferences the objects stay listed with the values they hold, and no callback is
    // added.
    if (!set)
        return;
    for (GlobalPrefsObjectBase* const object : AllObjects())
        object->mpAttach(object, set);
}

void GlobalPrefs::Shutdown(bool bRestarting) {
    {
        const LockedPreferences preferences;
        PropertySet* const set = preferences.Get();
        for (GlobalPrefsObjectBase* const object : AllObjects()) {
            // The callbacks go before the value is reset, so a later change of the key cannot
            // refill it. The reset happens even when there is no preferences set.
            if (set)
                set->RemoveCallbacksOf(object, Symbol());
            object->mpDetach(object);
        }
    }
    if (!bRestarting)
        EmptyLists();
}

void GlobalPrefs::SaveSet(int32_t fileSet, const Ptr<ResourceConcreteLocation>& location) {
    if (!IsFileSet(fileSet) || !location)
        return;
    PropertySet values;
    // After a Shutdown without restart this list holds only objects made since, so the others add
    // no values.
    for (GlobalPrefsObjectBase* const object : FileSetObjects(fileSet))
        object->mpWrite(object, &values);
    LoadPropertySetFromLocation(*location, String(kFileSetNames[fileSet]), values, 0);
}

uint32_t GlobalPrefs::GetObjectCount() { return AllObjects().GetCount(); }

uint32_t GlobalPrefs::GetFileSetObjectCount(int32_t fileSet) {
    return IsFileSet(fileSet) ? FileSetObjects(fileSet).GetCount() : 0;
}
