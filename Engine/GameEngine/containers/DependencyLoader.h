#pragma once

// The names of the resources a dialog depends on, stored as an optional
// array: a bool, and when it is true the array's type Symbol and the array.
// The loader owns the array it holds.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"

#include <cstdint>

template <int N>
class DependencyLoader {
public:
    DependencyLoader() = default;
    ~DependencyLoader() { Release(); }
    DependencyLoader(const DependencyLoader&) = delete;
    DependencyLoader& operator=(const DependencyLoader&) = delete;

    // Null when no array is held.
    DCArray<String>* GetResourceNames() const { return mpResNames; }
    // Takes the array (null drops the one held).
    void SetResourceNames(DCArray<String>* names) {
        if (names != mpResNames)
            Release();
        mpResNames = names;
    }
    void Release() {
        if (mpResNames)
            GetMetaClassDescription<DCArray<String>>()->Delete(mpResNames);
        mpResNames = nullptr;
    }

private:
    DCArray<String>* mpResNames = nullptr;
};

ENGINE_TYPE_NAME(DependencyLoader<1>, "class DependencyLoader<1>");

// Flags 0x100000; operations 74 (the optional array) and 59 (drop it).
template <>
struct MetaClassBuilder<DependencyLoader<1>> {
    static constexpr uint32_t kLoaderFlags = 0x100000;
    static void Build(MetaClassDescription& description);
};
