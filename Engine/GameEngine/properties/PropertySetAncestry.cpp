#include "GameEngine/properties/PropertySetAncestry.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <string>

namespace {

// The set a handle's record holds when it is in memory; loading otherwise.
[[gnu::noinline]] PropertySet* LoadSet(const Handle<PropertySet>& handle) { return handle.Get(); }

} // namespace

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

PropertySet* PropertySetAncestry::Next() {
    if (!mbStarted) {
        mbStarted = true;
        if (!mpStart)
            return nullptr;
        Push(mpStart, nullptr);
        return mpStart;
    }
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
        const PropertySet::ParentInfo& entry = *top.mNext++;
        PropertySet* const parent = SetOf(entry);
        if (!parent)
            continue;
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
        return GetResourceNameText(own->GetResourceAddress());
    return String("an unnamed set");
}

std::vector<String> PropertySetAncestry::PathNames() const {
    std::vector<String> names;
    for (uint32_t i = 1; i < mFrameCount; ++i)
        names.push_back(NameOf(mFrames[i].mpSet, mFrames[i].mpVia));
    return names;
}

// The cycle runs from the set the entry names (on the path) through the
// sets walked since, back to it.
void PropertySetAncestry::ReportClosingEntry(const PropertySet* set, const Handle<PropertySet>& via) const {
    std::vector<String> names{NameOf(set, &via)};
    uint32_t first = 0;
    while (first < mFrameCount && mFrames[first].mpSet != set)
        ++first;
    // A set the walk came from: the cycle takes in the whole path.
    for (uint32_t i = first < mFrameCount ? first + 1 : 0; i < mFrameCount; ++i)
        names.push_back(NameOf(mFrames[i].mpSet, mFrames[i].mpVia));
    ReportCycle(names, "the walks over them stop there");
}

void PropertySetAncestry::ReportCycle(const std::vector<String>& names, const char* outcome) {
    if (names.empty())
        return;
    // One cycle, wherever a walk met it first: its names in order of text.
    std::vector<std::string> members;
    for (const String& name : names)
        members.emplace_back(name.c_str());
    std::sort(members.begin(), members.end());
    std::string key;
    for (const std::string& member : members)
        key += member + '\n';
    static std::mutex guard;
    static std::set<std::string> reported;
    {
        const std::lock_guard<std::mutex> lock(guard);
        if (!reported.insert(key).second)
            return;
    }
    String round;
    for (const String& name : names) {
        round += name;
        round += " -> ";
    }
    round += names.front();
    ConsolePrintf("ERROR: property set %s: its parents lead back to it (%s); %s\n", names.front().c_str(),
                  round.c_str(), outcome);
}
