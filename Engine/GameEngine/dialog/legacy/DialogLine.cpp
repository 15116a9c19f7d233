/*
 * Implements a dialog line as a thin layer over its language proxy: ids, text, speaker and the
 * shared flag are taken from there, and the common part is left to DialogBase. The acting check
 * and the export row are worked out by free functions that see plain values, so the methods here
 * only gather what those need. The end of the code describes the class to the meta system for
 * serialization.
 */
#include "GameEngine/dialog/legacy/DialogLine.h"

#include "GameEngine/acting/ActorAgentService.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/dialog/legacy/DialogLineActing.h"
#include "GameEngine/dialog/legacy/DialogLineExport.h"
#include "GameEngine/dialog/legacy/DialogResource.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"

#include <cstddef>
#include <iterator>

namespace {

// Whether a location below the master one holds the line's voice file,
// "<id>.wav".
bool VoiceFileExists(int32_t langID) {
    // The search starts at the master location; without one the answer is false. Id 1234 is looked
    // up as "1234.wav".
    const Ptr<ResourceLogicalLocation> master = GetMasterLocation();
    if (!master)
        return false;
    String name = String::FromInt(langID);
    name += ".wav";
    Ptr<ResourceConcreteLocation> holder;
    master->LocateResource(holder, Symbol(name));
    return holder != nullptr;
}

} // namespace

DialogLine::DialogLine() { mDialogElemType = eElemType_Line; }

DialogLine::DialogLine(DialogResource* resource) : DialogBase(resource) { mDialogElemType = eElemType_Line; }

// The base is built with the other line's resource only; CopyFrom then brings over the rest.
DialogLine::DialogLine(const DialogLine& other) : DialogBase(other.GetResource()) {
    mDialogElemType = eElemType_Line;
    CopyFrom(other);
}

DialogLine::~DialogLine() = default;

Handle<PropertySet> DialogLine::GetDefaultProperties() {
    return GetDefaultDialogPropertySet("Default_Dialog_Line.prop");
}

// Both flags are ignored, as a line has neither display texts nor children to go through here.
void DialogLine::CollectLanguageIDs(DArray<int32_t>& ids, bool, bool) {
    if (mLangResProxy.HasResource())
        ids.Append(mLangResProxy.mLangID);
}

void DialogLine::CountLanguageIDs(DialogLanguageIDCounts& counts, bool, bool) {
    if (mLangResProxy.HasResource())
        ++counts[mLangResProxy.mLangID];
}

// The id comes from the resource's own lookup of this line, so a line without a resource answers
// 0.
int32_t DialogLine::GetID() const { return GetResource() ? GetResource()->GetLineID(this) : 0; }

MetaClassDescription* DialogLine::GetMetaClassDescription() const { return ::GetMetaClassDescription<DialogLine>(); }

int32_t DialogLine::ReplaceLanguageID(int32_t oldID, int32_t newID) {
    const int32_t had = mLangResProxy.mLangID;
    if (had == oldID)
        mLangResProxy.mLangID = newID;
    // The caller can tell a replacement from a miss by comparing this with oldID.
    return had;
}

void DialogLine::CopyFrom(const DialogLine& other) {
    if (&other == this)
        return;
    DialogBase::CopyFrom(other);
    mLangResProxy = other.mLangResProxy;
}

bool DialogLine::CheckActingCommands(String& report) {
    // Held as a copy, since fetching the speaker may make the proxy read again while the text is
    // still needed.
    const String text = LineTextOf(mLangResProxy);
    return CheckLineActingCommands(text, LineSpeakerOf(mLangResProxy), report);
}

void DialogLine::ExportRow(String& row, int32_t number, int32_t width, const DialogLineExportOptions* options) {
    DialogLineRowSource source;
    source.mLangID = mLangResProxy.mLangID;
    source.mResourceName = GetResourceName();
    // The text is fetched first, with a fresh read; the speaker and the shared flag after it use
    // what the cache then holds.
    source.mText = mLangResProxy.GetText(true);
    source.mSpeaker = mLangResProxy.GetPrefix(false);
    source.mbShared = mLangResProxy.GetCache().mShared;
    if (options && options->IsSet(DialogLineExportOptions::eMappedSpeakersOnly))
        source.mbSpeakerMapped = IsMappedActor(source.mSpeaker);
    if (options && options->IsSet(DialogLineExportOptions::eVoiceColumn))
        source.mbVoiceExists = VoiceFileExists(source.mLangID);
    row = BuildLineExportRow(source, number, width, options);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<DialogLine>::Build(MetaClassDescription& description) {
    // Static because the description is handed their addresses. Slot 0 of the members is the base
    // class and the layout fills the rest, so a new field needs a larger array as well as a layout
    // entry.
    static MetaMemberDescription members[2];
    static MetaOperationDescription operations[2];
    SetDialogBaseMember(members[0]);
    description.AddMember(&members[0]);
    const ContainerMeta::MemberLayout layout[] = {
        {"mLangResProxy", uint32_t(offsetof(DialogLine, mLangResProxy)), 0,
         GetMetaClassDescription<LanguageResourceProxy>()},
    };
    ContainerMeta::AddMembers(description, members + 1, layout, uint32_t(std::size(layout)));
    ContainerMeta::Install(description, operations[0], eMetaOpSerialize, &SerializeDialogElement<DialogLine>);
    ContainerMeta::Install(description, operations[1], eMetaOpSerializeFinish,
                           &SerializeFinishDialogElement<DialogLine>);
}
#pragma GCC diagnostic pop
