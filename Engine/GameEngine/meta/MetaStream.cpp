/*
 * Holds the stream behaviour that does not depend on the storage format: optional blocks around
 * objects, a stack of missing-member handlers, the reporting of bad data and a bound on stored
 * counts. The format itself comes from the virtual methods of the derived stream. Block begins and
 * ends, like handler pushes and pops, must pair up.
 */
#include "GameEngine/meta/MetaStream.h"

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/core/Console.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>

void MetaVersionInfo::BuildMetaClassDescription(MetaClassDescription& description) {
    // Static, so the addresses given to AddMember stay valid after the return.
    static MetaMemberDescription members[2] = {};
    members[0].mpName = "mTypeSymbolCrc";
    members[0].mOffset = offsetof(MetaVersionInfo, mTypeSymbolCrc);
    members[0].mpMemberDesc = GetMetaClassDescription<uint64_t>();
    members[1].mpName = "mVersionCrc";
    members[1].mOffset = offsetof(MetaVersionInfo, mVersionCrc);
    members[1].mpMemberDesc = GetMetaClassDescription<uint32_t>();
    for (MetaMemberDescription& member : members)
        description.AddMember(&member);
}

String MetaStream::GetStreamNameText() const {
    return String(GetStreamName().AsCrcText());
}

const MetaVersionInfo* MetaStream::FindVersionInfo(const MetaClassDescription* description) {
    return description ? FindVersionInfoByCrc(description->mHash.GetCRC()) : nullptr;
}

int32_t MetaStream::BeginObjectBlock(void*, MetaClassDescription* description, MetaMemberDescription* member) {
    // EndObjectBlock repeats this test; the two must agree, or a block is closed that was never
    // opened.
    const bool noBlock = (description && (description->mFlags & MetaFlag_NoBlock)) ||
                         (member && (member->mFlags & MemberFlag_NoBlock));
    if (!noBlock)
        BeginBlock();
    return 0;
}

void MetaStream::EndObjectBlock(void*, MetaClassDescription* description, MetaMemberDescription* member) {
    const bool noBlock = (description && (description->mFlags & MetaFlag_NoBlock)) ||
                         (member && (member->mFlags & MemberFlag_NoBlock));
    if (!noBlock)
        EndBlock();
}

bool MetaStream::PushMissingMemberHandler(MissingMemberCallback callback, void* userData) {
    // A caller whose push was refused must not pop, as that would remove an outer handler.
    if (mMissingMemberHandlerCount >= kMaxMissingMemberHandlers)
        return false;
    mMissingMemberHandlers[mMissingMemberHandlerCount++] = {callback, userData};
    return true;
}

void MetaStream::PopMissingMemberHandler() {
    if (mMissingMemberHandlerCount > 0)
        --mMissingMemberHandlerCount;
}

bool MetaStream::CallMissingMemberHandler(const MetaStoredMember& member) {
    if (mMissingMemberHandlerCount == 0)
        return false;
    // Only the innermost handler is asked; if it declines, the outer ones are not tried.
    const MissingMemberHandler& handler = mMissingMemberHandlers[mMissingMemberHandlerCount - 1];
    return handler.mpCallback && handler.mpCallback(this, member, handler.mpUserData);
}

int32_t MetaStream::RefuseRead(const char* what, const char* format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    // Text beyond 255 characters is cut off.
    vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    ConsolePrintf("ERROR: %s %s: %s\n", what, GetStreamNameText().c_str(), text);
    SetError();
    return eMetaOp_Fail;
}

bool MetaStream::RecordsFit(uint64_t count, uint64_t recordBytes) {
    if (GetStreamType() != 0)
        return CountFits(count);
    // A position past the end counts as nothing left instead of wrapping around.
    const uint64_t left = GetSize() > GetPos() ? GetSize() - GetPos() : 0;
    // Dividing avoids the overflow that count * recordBytes could cause: with 100 bytes left and
    // 12-byte records, 8 fit and 9 do not.
    return recordBytes == 0 || count <= left / recordBytes;
}
