/*
 * Walks a property set and its ancestors with an explicit stack instead of recursion, so a caller
 * pulls one set at a time from Next. Each frame on the stack remembers a set, the entry that led
 * to it and the next parent to try; a separate list remembers the sets already entered. Path
 * queries and cycle reports read the same stack, so their answers change with each call to Next.
 */
#include "GameEngine/properties/PropertySetAncestry.h"
#include "GameEngine/properties/PropertySetInternal.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

#include <algorithm>

namespace {

// The set a handle's record holds when it is in memory; loading otherwise.
[[gnu::noinline]] PropertySet* LoadSet(const Handle<PropertySet>& handle) { return handle.Get(); }

} // namespace

// The span is kept, not copied, so the array behind it must outlive the walk.
PropertySetAncestry::PropertySetAncestry(PropertySet* start, std::span<PropertySet* const> cameFrom)
    : mCameFrom(cameFrom), mpStart(start) {}

PropertySetAncestry::PropertySetAncestry(PropertySet* start, bool bAlsoLeaving)
    : mpStart(start), mbAlsoLeaving(bAlsoLeaving) {}

// A linked parent is in memory and locked by its children, so its record's
// object is the set: look-ups need not go through the loading read.
PropertySet* PropertySetAncestry::SetOf(const PropertySet::ParentInfo& entry) {
    if (entry.mbLinked) {
        if (void* const object = entry.mhParent.GetHandleObjectInfo()->GetObject())
            return static_cast<PropertySet*>(object);
    }
    return LoadSet(entry.mhParent);
}

bool PropertySetAncestry::IsOnPath(const PropertySet* set) const {
    for (uint32_t i = 0; i < mFrameCount; ++i)
        if (mFrames[i].mpSet == set)
            return true;
    return std::find(mCameFrom.begin(), mCameFrom.end(), set) != mCameFrom.end();
}

// Entries stay here after their frame is popped, which is how a diamond is recognised.
bool PropertySetAncestry::WasSeen(const PropertySet* set) const {
    for (uint32_t i = 0; i < mSeenCount; ++i)
        if (mSeen[i] == set)
            return true;
    return false;
}

void PropertySetAncestry::Push(PropertySet* set, const Handle<PropertySet>* via) {
    mFrames.Put(mFrameCount++, Frame{set, via, set->GetParentList().begin()});
    mSeen.Put(mSeenCount++, set);
}

// With parents S: A, B and both A and B listing C, the answers are S, A, C, B. When leaving is
// also asked for, they are S, A, C, C, A, B, B, S.
PropertySet* PropertySetAncestry::Next() {
    if (!mbStarted) {
        mbStarted = true;
        if (!mpStart)
            return nullptr;
        Push(mpStart, nullptr);
        return mpStart;
    }
    // The frame of a set being left is popped only now, so that path, depth and handle still
    // described it after the previous call.
    if (mbLeaving) {
        mbLeaving = false;
        --mFrameCount;
    }
    while (mFrameCount > 0) {
        Frame& top = mFrames[mFrameCount - 1];
        if (top.mNext == top.mpSet->GetParentList().end()) {
            if (mbAlsoLeaving) {
                mbLeaving = true;
                return top.mpSet;
            }
            --mFrameCount;
            continue;
        }
        // The position moves on before anything is pushed: Push may reallocate the stack's
        // overflow and leave `top` dangling.
        const PropertySet::ParentInfo& entry = *top.mNext++;
        PropertySet* const parent = SetOf(entry);
        if (!parent)
            continue;
        // This must come before WasSeen: sets on the path are in the seen list too, and a cycle
        // would pass for a diamond and go unreported.
        if (IsOnPath(parent)) {
            ReportClosingEntry(parent, entry.mhParent);
            continue;
        }
        if (WasSeen(parent))
            continue;
        Push(parent, &entry.mhParent);
        return parent;
    }
    return nullptr;
}

void PropertySetAncestry::SkipParents() {
    if (mFrameCount == 0 || mbLeaving)
        return;
    // The frame stays, so a leaving answer still comes; the skipped ancestors are not marked seen
    // and can be met through another parent.
    Frame& top = mFrames[mFrameCount - 1];
    top.mNext = top.mpSet->GetParentList().end();
}

const Handle<PropertySet>* PropertySetAncestry::ReachedThrough() const {
    return mFrameCount > 0 ? mFrames[mFrameCount - 1].mpVia : nullptr;
}

String PropertySetAncestry::NameOf(const PropertySet* set, const Handle<PropertySet>* reachedThrough) {
    if (reachedThrough && !reachedThrough->GetObjectName().IsEmpty())
        return GetResourceNameText(reachedThrough->GetObjectResourceAddress());
    if (const HandleObjectInfo* const own = set ? set->GetOwnHandleInfo() : nullptr)
        return own->GetNameText();
    return String("an unnamed set");
}

std::vector<PropertySetAncestry::CycleMember> PropertySetAncestry::PathMembers() const {
    std::vector<CycleMember> members;
    // Frame 0 is the start, so the result is empty while the walk stands on it.
    for (uint32_t i = 1; i < mFrameCount; ++i)
        members.push_back({mFrames[i].mpSet, NameOf(mFrames[i].mpSet, mFrames[i].mpVia)});
    return members;
}

// The cycle runs from the set the entry names (on the path) through the
// sets walked since, back to it.
void PropertySetAncestry::ReportClosingEntry(PropertySet* set, const Handle<PropertySet>& via) const {
    // With path A, B, C and C listing B, `first` is 1 and the members are B, C, printed as B -> C
    // -> B.
    std::vector<CycleMember> members{{set, NameOf(set, &via)}};
    uint32_t first = 0;
    while (first < mFrameCount && mFrames[first].mpSet != set)
        ++first;
    // A set the walk came from: the cycle takes in the whole path.
    for (uint32_t i = first < mFrameCount ? first + 1 : 0; i < mFrameCount; ++i)
        members.push_back({mFrames[i].mpSet, NameOf(mFrames[i].mpSet, mFrames[i].mpVia)});
    ReportCycle(members, "the walks over them stop there");
}

void PropertySetAncestry::ReportCycle(const std::vector<CycleMember>& members, const char* outcome) {
    if (members.empty())
        return;
    // One marked member silences the whole report, so a second cycle sharing a set with a reported
    // one is not printed.
    for (const CycleMember& member : members)
        if (member.mpSet->GetChangeState() & PropertySet::eChange_CycleReported)
            return;
    String round;
    for (const CycleMember& member : members) {
        PropertySetAccess::ChangeState(*member.mpSet) |= PropertySet::eChange_CycleReported;
        round += member.mName;
        round += " -> ";
    }
    round += members.front().mName;
    ConsolePrintf("ERROR: property set %s: its parents lead back to it (%s); %s\n", members.front().mName.c_str(),
                  round.c_str(), outcome);
}
