/*
 * Implements a dialog resource's named display text: construction, copying, reporting of its
 * language id, and the metadata through which it is streamed. Two free functions at the end work
 * on the current language database directly, by id and independently of any DialogText. They share
 * one lookup helper, which reports a missing database under the caller's name.
 */
#include "GameEngine/dialog/legacy/DialogText.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/dialog/legacy/DialogResource.h"
#include "GameEngine/dialog/legacy/DialogSystemReport.h"
#include "GameEngine/language/LanguageDatabase.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/properties/PropertySet.h"

#include <cstddef>
#include <iterator>

DialogText::DialogText() { mDialogElemType = eElemType_Text; }

DialogText::DialogText(DialogResource* resource, const String& name) : DialogBase(resource), mName(name) {
    mDialogElemType = eElemType_Text;
}

// The copy is built on the source's resource, so both name the same one; CopyFrom then brings over
// the rest.
DialogText::DialogText(const DialogText& other) : DialogBase(other.GetResource()) {
    mDialogElemType = eElemType_Text;
    CopyFrom(other);
}

DialogText::~DialogText() = default;

Handle<PropertySet> DialogText::GetDefaultProperties() { return Handle<PropertySet>(); }

void DialogText::CollectLanguageIDs(DArray<int32_t>& ids, bool displayTextsExcluded, bool) {
    // The id is taken only when the proxy finds its resource, so a stale id is not passed on. The
    // last flag has no effect here.
    if (!displayTextsExcluded && mLangResProxy.HasResource())
        ids.Append(mLangResProxy.mLangID);
}

void DialogText::CountLanguageIDs(DialogLanguageIDCounts& counts, bool displayTextsExcluded, bool) {
    // Tallies uses instead of listing ids: two texts that share id 7 raise counts[7] by two.
    if (!displayTextsExcluded && mLangResProxy.HasResource())
        ++counts[mLangResProxy.mLangID];
}

// The id is not stored here; the resource works it out from this object's address. Zero means the
// text has no resource.
int32_t DialogText::GetID() const { return GetResource() ? GetResource()->GetTextID(this) : 0; }

MetaClassDescription* DialogText::GetMetaClassDescription() const { return ::GetMetaClassDescription<DialogText>(); }

void DialogText::CopyFrom(const DialogText& other) {
    if (&other == this)
        return;
    DialogBase::CopyFrom(other);
    mName = other.mName;
    mLangResProxy = other.mLangResProxy;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<DialogText>::Build(MetaClassDescription& description) {
    // Static because the description is handed their addresses. Slot 0 holds the base class and
    // the layout fills slots 1 and 2, so another field needs a larger array as well as a layout
    // row.
    static MetaMemberDescription members[3];
    static MetaOperationDescription operations[3];
    SetDialogBaseMember(members[0]);
    description.AddMember(&members[0]);
    const ContainerMeta::MemberLayout layout[] = {
        {"mName", uint32_t(offsetof(DialogText, mName)), 0, GetMetaClassDescription<String>()},
        {"mLangResProxy", uint32_t(offsetof(DialogText, mLangResProxy)), 0,
         GetMetaClassDescription<LanguageResourceProxy>()},
    };
    ContainerMeta::AddMembers(description, members + 1, layout, uint32_t(std::size(layout)));
    ContainerMeta::Install(description, operations[0], eMetaOpFour, &MetaOpReturnSuccess);
    ContainerMeta::Install(description, operations[1], eMetaOpSerialize, &SerializeDialogElement<DialogText>);
    ContainerMeta::Install(description, operations[2], eMetaOpSerializeFinish,
                           &SerializeFinishDialogElement<DialogText>);
}
#pragma GCC diagnostic pop

namespace {

// An empty handle is tested before Get, and both ways of having no database end in the same report
// and null.
LanguageDatabase* DatabaseForTexts(const char* operation) {
    const Handle<LanguageDatabase> current = LanguageDatabase::GetCurrent();
    LanguageDatabase* const database = current.IsEmpty() ? nullptr : current.Get();
    if (!database)
        DialogSystemReport("%s: no language database is loaded", operation);
    return database;
}

} // namespace

int32_t SetLanguageResourceText(int32_t id, const String& text) {
    LanguageDatabase* const database = DatabaseForTexts("SetLanguageResourceText");
    if (!database)
        return -1;
    LanguageResource* const resource = database->FindResource(id).Get();
    if (!resource)
        return 0;
    resource->SetText(text);
    // Tests the stored text and not the argument, since SetText tidies what it is given and may
    // leave nothing.
    return resource->GetText().empty() ? -1 : id;
}

String GetLanguageResourceText(int32_t id) {
    LanguageDatabase* const database = DatabaseForTexts("GetLanguageResourceText");
    // A missing entry is silent here, while a missing database has already been reported by the
    // helper.
    const LanguageResource* const resource = database ? database->FindResource(id).Get() : nullptr;
    return resource ? resource->GetText() : String();
}
