/*
 * Keeps a doubly linked list of objects, each identified by a name and a type description, and
 * owns them. Attaching hands an object over; it is destroyed through its type when removed or when
 * the owner goes away. Records are unlinked and freed before their object is destroyed, so a
 * destructor that calls back into the owner finds a consistent list.
 */
#include "GameEngine/meta/ObjOwner.h"

#include "GameEngine/core/BlockPool.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaOperations.h"

#include <cstddef>

namespace {

// Attached-object records come from the "ObjData" pool when there is one.
BlockPool* ObjDataPool() {
    // Looked up once, on first use, and the result is kept even when it is null; a pool created
    // later is not noticed.
    static BlockPool* const pool = BlockPool::FindByName("ObjData");
    return pool;
}

}  // namespace

struct ObjOwner::Record {
    Record* mpNext = nullptr;
    Record* mpPrev = nullptr;
    Symbol mName;
    MetaClassDescription* mpType = nullptr;
    void* mpObject = nullptr;

    // Being noexcept, a null result makes the new expression yield null without constructing a
    // record, which AddObjData checks for.
    static void* operator new(size_t size) noexcept {
        if (BlockPool* const pool = ObjDataPool(); pool && size <= uint32_t(pool->GetBlockSize()))
            return pool->Alloc(uint32_t(size), "ObjData");
        return EngineHeap::AllocTagged(eSceneAlloc, uint32_t(size));
    }
    static void operator delete(void* block) noexcept {
        BlockPool* const pool = ObjDataPool();
        // The pool's answer tells whether it took the block back; if not, the block goes to the
        // heap.
        if (!block || (pool && pool->Free(block)))
            return;
        EngineHeap::Free(block);
    }
};

namespace {

void DeleteObject(void* object, MetaClassDescription* type) {
    if (object && type)
        type->Delete(object);
}

}  // namespace

ObjOwner::~ObjOwner() { DeleteAllObjData(); }

void ObjOwner::AddObjData(void* object, Symbol name, MetaClassDescription* type) {
    Record* const record = new Record;
    if (!record) {
        // The owner has already taken the object over, so it is destroyed here and the caller's
        // pointer is no longer valid.
        DeleteObject(object, type);
        return;
    }
    record->mName = name;
    record->mpType = type;
    record->mpObject = object;
    record->mpPrev = mpTail;
    if (mpTail)
        mpTail->mpNext = record;
    else
        mpHead = record;
    mpTail = record;
}

void* ObjOwner::GetObjData(Symbol name, MetaClassDescription* type) const {
    // Duplicates are allowed when attaching. The earliest one is found, and later ones stay hidden
    // until it is removed.
    for (const Record* record = mpHead; record; record = record->mpNext)
        if (record->mpType == type && record->mName == name)
            return record->mpObject;
    return nullptr;
}

void* ObjOwner::GetOrCreateObjData(Symbol name, MetaClassDescription* type) {
    if (void* const found = GetObjData(name, type))
        return found;
    void* const object = type ? type->New() : nullptr;
    if (object)
        AddObjData(object, name, type);
    // Searched again, because AddObjData deletes the object when it gets no record; the answer is
    // then null.
    return GetObjData(name, type);
}

bool ObjOwner::RemoveObjData(Symbol name, MetaClassDescription* type) {
    for (Record* record = mpHead; record; record = record->mpNext) {
        if (record->mpType != type || record->mName != name)
            continue;
        (record->mpPrev ? record->mpPrev->mpNext : mpHead) = record->mpNext;
        (record->mpNext ? record->mpNext->mpPrev : mpTail) = record->mpPrev;
        void* const object = record->mpObject;
        delete record;
        DeleteObject(object, type);
        return true;
    }
    return false;
}

int32_t ObjOwner::ApplyMetaOperation(int32_t operation, void* argument) {
    int32_t result = eMetaOp_Invalid;
    // The next link is read after the operation returns, so the operation must not remove the
    // current record.
    for (Record* record = mpHead; record; record = record->mpNext)
        if (PerformMetaOperation(record->mpObject, record->mpType, nullptr, operation, nullptr, argument) ==
            eMetaOp_Succeed)
            result = eMetaOp_Succeed;
    // One success is enough; an empty list gives eMetaOp_Invalid.
    return result;
}

void ObjOwner::DeleteAllObjData() {
    // Last attached, first deleted. An object's destructor may attach or
    // remove objects: take one record off the list at a time.
    while (Record* const record = mpTail) {
        mpTail = record->mpPrev;
        if (mpTail)
            mpTail->mpNext = nullptr;
        else
            mpHead = nullptr;
        void* const object = record->mpObject;
        MetaClassDescription* const type = record->mpType;
        delete record;
        DeleteObject(object, type);
    }
}

uint32_t ObjOwner::GetObjDataCount() const {
    uint32_t count = 0;
    for (const Record* record = mpHead; record; record = record->mpNext)
        ++count;
    return count;
}
