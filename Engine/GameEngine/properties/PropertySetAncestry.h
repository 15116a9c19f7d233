#pragma once

// The one walk over a property set's ancestry, in the order key look-ups
// search it: the set, then each parent in list order, depth first. Every
// walk over parents goes through it.
//
// Each set is met once. A parent already met through an earlier parent (a
// diamond) is not walked again: whatever it holds was found there first. A
// parent that is one of the sets the walk is passing through closes a
// cycle, which only parents read from files can make (adding a parent
// refuses one); the walk goes on as if that parent were not listed, and
// the cycle is reported by the file names of its sets, once for as long as
// they live.
// Parents load on demand; one that does not load is skipped.
//
// Main thread, like the sets; the walk holds positions in the parent lists,
// so the lists must not change while it runs.

#include "GameEngine/properties/PropertySet.h"

#include <cstdint>
#include <span>
#include <vector>

class PropertySetAncestry {
public:
    // `cameFrom`: sets the walk is reached from (below the start), which a
    // parent naming one of them leads back to.
    explicit PropertySetAncestry(PropertySet* start, std::span<PropertySet* const> cameFrom = {});
    // With `bAlsoLeaving`, Next answers each set a second time once its
    // ancestors are done, with IsLeaving true.
    PropertySetAncestry(PropertySet* start, bool bAlsoLeaving);
    PropertySetAncestry(const PropertySetAncestry&) = delete;
    PropertySetAncestry& operator=(const PropertySetAncestry&) = delete;

    // The next set of the walk, the start first; null once it is over.
    PropertySet* Next();
    // Whether the set Next answered last is being left.
    bool IsLeaving() const { return mbLeaving; }
    // The ancestors of the set Next answered last are not walked.
    void SkipParents();
    // The entry's handle through which that set was reached; null for the start.
    const Handle<PropertySet>* ReachedThrough() const;
    // 0 for the start, 1 for its parents, and so on.
    uint32_t GetDepth() const { return mFrameCount - 1; }

    // The set a parent entry names, loaded on demand; null when it does not load.
    static PropertySet* SetOf(const PropertySet::ParentInfo& entry);
    // A set of a cycle and its name for messages.
    struct CycleMember {
        PropertySet* mpSet;
        String mName;
    };
    // The sets from the start's parent down to the set Next answered last,
    // named as their entries name them.
    std::vector<CycleMember> PathMembers() const;
    // Reports the cycle once for as long as its sets live: the members go
    // round it, the first named again at the end.
    static void ReportCycle(const std::vector<CycleMember>& members, const char* outcome);
    // A set's name for messages: its file name through the handle that
    // reached it, else its own handle's.
    static String NameOf(const PropertySet* set, const Handle<PropertySet>* reachedThrough);

private:
    struct Frame {
        PropertySet* mpSet = nullptr;
        const Handle<PropertySet>* mpVia = nullptr;
        PropertySet::ParentList::const_iterator mNext{};
    };

    // A stack kept inline up to a few entries, as most ancestries are short.
    template <class T, uint32_t N>
    struct InlineStack {
        T mInline[N];
        std::vector<T> mMore;
        T& operator[](uint32_t index) { return index < N ? mInline[index] : mMore[index - N]; }
        const T& operator[](uint32_t index) const { return index < N ? mInline[index] : mMore[index - N]; }
        void Put(uint32_t index, const T& value) {
            if (index < N)
                mInline[index] = value;
            else if (index - N < mMore.size())
                mMore[index - N] = value;
            else
                mMore.push_back(value);
        }
    };

    static constexpr uint32_t kInlineFrames = 8;
    static constexpr uint32_t kInlineSeen = 16;

    bool IsOnPath(const PropertySet* set) const;
    bool WasSeen(const PropertySet* set) const;
    void Push(PropertySet* set, const Handle<PropertySet>* via);
    [[gnu::noinline]] void ReportClosingEntry(PropertySet* set, const Handle<PropertySet>& via) const;

    InlineStack<Frame, kInlineFrames> mFrames;
    uint32_t mFrameCount = 0;
    InlineStack<const PropertySet*, kInlineSeen> mSeen;
    uint32_t mSeenCount = 0;
    std::span<PropertySet* const> mCameFrom;
    PropertySet* mpStart = nullptr;
    bool mbStarted = false;
    bool mbAlsoLeaving = false;
    bool mbLeaving = false;
};
