/*
 * Runs the construction, copying and destruction of a held value through its type's description.
 * Copying and assigning go through SetData, which empties the holder with Clear first, so a holder
 * owns at most one value. mpType is the state they share: it tells whether there is a value and,
 * by its size, where that value lives.
 */
#include "GameEngine/properties/PropertyValue.h"

#include "GameEngine/core/EngineHeap.h"

#include <cstring>
#include <new>

PropertyValue::PropertyValue(const PropertyValue& other) {
    if (other.mpType)
        SetData(other.GetValueAddress(), other.mpType);
}

PropertyValue& PropertyValue::operator=(const PropertyValue& other) {
    // SetData clears first, which would destroy the source of a self-assignment before it is
    // copied.
    if (this == &other)
        return *this;
    if (other.mpType)
        SetData(other.GetValueAddress(), other.mpType);
    else
        Clear();
    return *this;
}

void PropertyValue::Clear() {
    if (!mpType)
        return;
    MetaClassDescription* const type = mpType;
    // Fetched while mpType is still set, as an empty holder answers null.
    void* const value = GetValueAddress();
    type->Destroy(value);
    if (!IsInline(type))
        EngineHeap::Free(value);
    mpType = nullptr;
    std::memset(mStorage, 0, sizeof(void*));
}

bool PropertyValue::SetData(const void* value, MetaClassDescription* type) {
    Clear();
    void* address = mStorage;
    if (!IsInline(type)) {
        address = EngineHeap::Alloc(type->mClassSize, kHeapAlignment);
        if (!address)
            throw std::bad_alloc();
        std::memcpy(mStorage, &address, sizeof(address));
    }
    if (value)
        type->CopyConstruct(address, value);
    else
        type->Construct(address);
    mpType = type;
    return true;
}

void* PropertyValue::GetSharedValueAs(const MetaClassDescription* wanted) const {
    if (!mpType || !wanted || !mpType->HasFlags(MetaFlag_SharedValueType) ||
        !wanted->HasFlags(MetaFlag_SharedValueType))
        return nullptr;
    // Inline or heap follows the held type's size, not the wanted one's.
    return AddressFor(mpType);
}
