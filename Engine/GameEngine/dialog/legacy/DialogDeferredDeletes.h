#pragma once

// Instances that scripts delete while a call into them is still running
// (an item's script choosing another item, resetting the branch stack, or
// closing every scene): they are kept until the outermost call has
// returned, then deleted.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

template <class T>
class DialogDeferredDeletes {
public:
    DialogDeferredDeletes() = default;
    DialogDeferredDeletes(const DialogDeferredDeletes&) = delete;
    DialogDeferredDeletes& operator=(const DialogDeferredDeletes&) = delete;
    ~DialogDeferredDeletes() {
        for (T* const object : mRetired)
            delete object;
    }

    void BeginCall() { ++mDepth; }
    void EndCall() {
        if (--mDepth > 0 || mRetired.empty())
            return;
        std::vector<T*> retired = std::move(mRetired);
        mRetired.clear();
        for (T* const object : retired)
            delete object;
    }
    // Now when no call runs, else when the outermost one returns.
    void Delete(T* object) {
        if (mDepth > 0 && object)
            mRetired.push_back(object);
        else
            delete object;
    }

    // Whether an object waiting for the outermost call's return matches.
    template <class Match>
    bool IsWaiting(const Match& match) const {
        return std::any_of(mRetired.begin(), mRetired.end(), match);
    }

private:
    int32_t mDepth = 0;
    std::vector<T*> mRetired;
};
