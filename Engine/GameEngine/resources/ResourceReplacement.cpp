/*
 * Writes new content under a temporary name in the target's location and swaps it in by a rename.
 * Begin opens the temporary and the caller fills its stream. Commit flushes, closes and renames
 * it; a failed Commit and the destructor both go through Discard.
 */
#include "GameEngine/resources/ResourceReplacement.h"

#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

namespace {

std::atomic<uint32_t> gTemporarySerial{0};

String MakeTemporaryName(const String& target) {
    String name = target;
    name += ".";
    name += String::FromUInt32(gTemporarySerial.fetch_add(1, std::memory_order_relaxed));
    name += ".tmp";
    return name;
}

} // namespace

ResourceReplacement::ResourceReplacement(const Ptr<ResourceConcreteLocation>& location, const String& target)
    : mpLocation(location), mTarget(target) {}

ResourceReplacement::~ResourceReplacement() { Discard(); }

bool ResourceReplacement::Begin() {
    const String text = MakeTemporaryName(mTarget);
    mpLocation->CreateResource(mpStream, text, kResourceOpenWrite | (mbOwnerOnly ? kResourceOpenOwnerOnly : 0));
    if (!mpStream)
        return false;
    mTemporary = Symbol(text);
    mbTemporaryExists.store(true, std::memory_order_release);
    return true;
}

bool ResourceReplacement::Commit() {
    // On the device before it replaces the old file: a power cut then
    // leaves the old file or the new one, never an empty one.
    const bool stored = mpStream && mpStream->Flush();
    // Lets go of the stream before the rename, so this object no longer holds the temporary open.
    mpStream = nullptr;
    if (!stored || !mpLocation->Rename(mTemporary, mTarget)) {
        Discard();
        return false;
    }
    mbTemporaryExists.store(false, std::memory_order_release);
    return true;
}

void ResourceReplacement::Discard() {
    mpStream = nullptr;
    // The exchange hands true to one caller alone, so a temporary is deleted at most once, and not
    // at all after a successful Commit.
    if (mbTemporaryExists.exchange(false, std::memory_order_acq_rel))
        mpLocation->Delete(mTemporary);
}
