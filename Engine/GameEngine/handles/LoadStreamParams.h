#pragma once

// Options a load passes through to the meta stream it opens, such as the
// cipher of a resource saved with its own key. Counted; the last reference
// deletes it.

#include "GameEngine/core/Ptr.h"

class Blowfish;

class LoadStreamParams {
public:
    LoadStreamParams();
    explicit LoadStreamParams(const Ptr<Blowfish>& cipher);
    virtual ~LoadStreamParams();
    LoadStreamParams(const LoadStreamParams&) = delete;
    LoadStreamParams& operator=(const LoadStreamParams&) = delete;

    // Null: the shared cipher.
    const Ptr<Blowfish>& GetCipher() const { return mpCipher; }

    RefCount mRefCount;

private:
    Ptr<Blowfish> mpCipher;
};

inline void PtrModifyRefCount(LoadStreamParams* params, int32_t delta) {
    AdjustRefCountDestroyAtZero(params, params->mRefCount, delta);
}
