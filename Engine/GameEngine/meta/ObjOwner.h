#pragma once

// Objects attached to an owner (a node's modules, a playback controller's
// decoding contexts), each under a name and a type description through
// which the owner deletes it. Records come from the "ObjData" pool. Main
// thread only.

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>

class ObjOwner {
public:
    ObjOwner() = default;
    ObjOwner(const ObjOwner&) = delete;
    ObjOwner& operator=(const ObjOwner&) = delete;
    // Deletes every attached object through its type's delete operation,
    // the last attached first.
    ~ObjOwner();

    // Appends a record; the owner deletes the object when it goes.
    void AddObjData(void* object, Symbol name, MetaClassDescription* type);
    // The first object of that type and name, or null.
    void* GetObjData(Symbol name, MetaClassDescription* type) const;
    template <class T>
    T* GetObjData(Symbol name = Symbol()) const;
    // The object of that type and name, made through the type and attached
    // when missing; null only when it cannot be made.
    void* GetOrCreateObjData(Symbol name, MetaClassDescription* type);
    template <class T>
    T* GetOrCreateObjData(Symbol name = Symbol());
    // Unlinks the first matching record and deletes its object.
    bool RemoveObjData(Symbol name, MetaClassDescription* type);
    // Runs a meta operation on every object: 1 when any call answered 1, else 2.
    int32_t ApplyMetaOperation(int32_t operation, void* argument);
    // Deletes every attached object now (as the destructor does).
    void DeleteAllObjData();
    uint32_t GetObjDataCount() const;

private:
    struct Record;
    Record* mpHead = nullptr;
    Record* mpTail = nullptr;
};

template <class T>
T* ObjOwner::GetObjData(Symbol name) const {
    return static_cast<T*>(GetObjData(name, GetMetaClassDescription<T>()));
}

template <class T>
T* ObjOwner::GetOrCreateObjData(Symbol name) {
    return static_cast<T*>(GetOrCreateObjData(name, GetMetaClassDescription<T>()));
}
