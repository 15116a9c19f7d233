/*
 * Keeps the ordered element list of a dialog step in agreement with two stores: the resource's
 * line map for type 1 and mNotes for type 2. Adding a line or note fills the store first and then
 * the list; removing one reads its id, drops the element and then the stored object. Copies clone
 * lines under ids the resource hands out but keep the note ids. Building the chore turns lines
 * into records, which the DialogExchangeChore passes clear, place and bind in that order. The
 * metadata at the end describes the stored members and extends object collection to the lines.
 */
#include "GameEngine/dialog/legacy/DialogExchange.h"

#include "GameEngine/acting/ActorAgentService.h"
#include "GameEngine/acting/StyleGuide.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/dialog/legacy/DialogLine.h"
#include "GameEngine/dialog/legacy/DialogLineActing.h"
#include "GameEngine/dialog/legacy/DialogResource.h"
#include "GameEngine/dialog/legacy/DialogSystemReport.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/scene/Rule.h"
#include "GameEngine/script/ScriptInternal.h"

#include <cstddef>
#include <iterator>

// These match the extern template declarations in the header, which stop other units from
// instantiating the templates themselves; without these two lines they would fail to link.
template class DArray<DialogExchange::ExchangeElem>;
template struct DArrayMeta<DialogExchange::ExchangeElem>;

namespace {

// GetDisplayName returns a reference, so its empty result must be an object that outlives the
// call.
const String kNoName;

} // namespace

DialogExchange::DialogExchange() { mDialogElemType = eElemType_Exchange; }

DialogExchange::DialogExchange(DialogResource* resource) : DialogBase(resource) {
    mDialogElemType = eElemType_Exchange;
}

// The base gets the other's resource first because CopyFrom clones the lines into this exchange's
// own resource and drops them when there is none.
DialogExchange::DialogExchange(const DialogExchange& other) : DialogBase(other.GetResource()) {
    mDialogElemType = eElemType_Exchange;
    CopyFrom(other);
}

// Takes no line out of the resource itself; RemoveChildren is the call that does that.
DialogExchange::~DialogExchange() = default;

Handle<PropertySet> DialogExchange::GetDefaultProperties() {
    return GetDefaultDialogPropertySet("Default_Dialog_Exchange.prop");
}

// ---- Elements ------------------------------------------------------------------------------

int32_t DialogExchange::FindElemOfType(int32_t type, int32_t n) const {
    // Without this test a negative n would never meet zero on its way down and the whole list
    // would be walked for nothing.
    if (n < 0)
        return -1;
    for (int32_t i = 0; i < mElems.GetSize(); ++i) {
        // The count drops only on elements of the wanted type, since && skips n-- for the others.
        // With types 1, 2, 1 and n = 1 for type 1, index 0 lowers n to 0, index 1 is passed over
        // and index 2 is returned.
        if (mElems[i].mType == type && n-- == 0)
            return i;
    }
    return -1;
}

int32_t DialogExchange::FindLastElemOfType(int32_t type) const {
    for (int32_t i = mElems.GetSize() - 1; i >= 0; --i) {
        if (mElems[i].mType == type)
            return i;
    }
    return -1;
}

// Rebuilds the list without the element, so the others keep their order and later ones move down
// one place. Indices found earlier are stale afterwards. The line or note behind the element is
// left to the caller.
void DialogExchange::RemoveElemAt(int32_t index) {
    if (index < 0 || index >= mElems.GetSize())
        return;
    DArray<ExchangeElem> kept;
    for (int32_t i = 0; i < mElems.GetSize(); ++i) {
        if (i != index)
            kept.Append(mElems[i]);
    }
    mElems = kept;
}

// Null has two causes, an exchange without a resource and an id the resource does not hold, and
// callers treat both alike.
DialogLine* DialogExchange::LineOf(int32_t id) const {
    return GetResource() ? GetResource()->GetResLine(id).Get() : nullptr;
}

// Notes and ids without a line are passed over silently. The visitor gets a mutable line although
// the method is const, and it must not add or remove elements, because the loop is iterating over
// mElems.
template <class Visit>
void DialogExchange::ForEachLine(Visit&& visit) const {
    for (const ExchangeElem& elem : mElems) {
        DialogLine* const line = elem.mType == eElemType_Line ? LineOf(elem.mID) : nullptr;
        if (line)
            visit(*line);
    }
}

void DialogExchange::AppendLine(int32_t id, DialogLine* line) {
    // The element is appended even when the line is null, so the id keeps its place in the order.
    // The parent UID ties the line to this exchange and has to be set again through
    // UpdateChildParents if mUID changes.
    mElems.Append(ExchangeElem{id, eElemType_Line});
    if (line)
        line->mParentUID = int32_t(mUID);
}

void DialogExchange::GetElemIDsOfType(int32_t type, DArray<int32_t>& out) const {
    out = DArray<int32_t>();
    for (const ExchangeElem& elem : mElems) {
        if (elem.mType == type)
            out.Append(elem.mID);
    }
}

// Counts elements, not lines found in the resource, so GetLineAt can still give null for an n
// below this count.
int32_t DialogExchange::GetNumLines() const {
    int32_t count = 0;
    for (const ExchangeElem& elem : mElems)
        count += elem.mType == eElemType_Line ? 1 : 0;
    return count;
}

Ptr<DialogLine> DialogExchange::GetLineAt(int32_t n) const {
    const int32_t index = FindElemOfType(eElemType_Line, n);
    return Ptr<DialogLine>(index < 0 ? nullptr : LineOf(mElems[index].mID));
}

bool DialogExchange::ContainsLineID(int32_t id) const {
    for (const ExchangeElem& elem : mElems) {
        // The type has to be checked as well: line ids come from the resource and note ids from
        // mNotes, so a note may carry the same number as a line.
        if (elem.mType == eElemType_Line && elem.mID == id)
            return true;
    }
    return false;
}

void DialogExchange::RemoveLineAt(int32_t n) {
    const int32_t index = FindElemOfType(eElemType_Line, n);
    if (index < 0)
        return;
    // The id is read before the removal, because afterwards this index belongs to the next element
    // or lies past the end.
    const int32_t id = mElems[index].mID;
    RemoveElemAt(index);
    if (GetResource())
        GetResource()->RemoveResLine(id);
}

bool DialogExchange::RemoveLastLine() {
    const int32_t index = FindLastElemOfType(eElemType_Line);
    if (index < 0)
        return false;
    const int32_t id = mElems[index].mID;
    RemoveElemAt(index);
    if (GetResource())
        GetResource()->RemoveResLine(id);
    // True means an element was removed, even without a resource to take the line from.
    // RemoveChildren relies on this: each true result shortens the list, so its loop ends.
    return true;
}

bool DialogExchange::RemoveLastNote() {
    const int32_t index = FindLastElemOfType(eElemType_Note);
    if (index < 0)
        return false;
    const int32_t id = mElems[index].mID;
    RemoveElemAt(index);
    // Notes live in the exchange itself, so unlike a line this needs no resource.
    mNotes.RemoveNote(id);
    return true;
}

Ptr<DialogLine> DialogExchange::AddNewLine() {
    DialogResource* const resource = GetResource();
    if (!resource)
        return Ptr<DialogLine>();
    Ptr<DialogLine> line;
    const int32_t id = resource->AddResLine(&line);
    // The id comes from the resource, so the line exists there before the element that names it.
    AppendLine(id, line.Get());
    return line;
}

Ptr<DialogLine> DialogExchange::AddLineCopy(const DialogLine* source) {
    if (!source)
        return Ptr<DialogLine>();
    Ptr<DialogLine> line = AddNewLine();
    // The copy is made after the line has been appended, so CopyFrom works on a line that already
    // has its id and its parent UID.
    if (line)
        line->CopyFrom(*source);
    return line;
}

Ptr<Note> DialogExchange::AddNote() {
    Note* note = nullptr;
    const int32_t id = mNotes.AddNote(&note);
    // Leaving before the append keeps an element from naming a note that was never made.
    if (!note)
        return Ptr<Note>();
    note->mName = GetResourceName();
    mElems.Append(ExchangeElem{id, eElemType_Note});
    return Ptr<Note>(note);
}

// ---- Element operations --------------------------------------------------------------------

void DialogExchange::RemoveChildren() {
    // Lines go one at a time because each must also leave the resource; the body is empty since
    // the call in the condition does the work.
    while (RemoveLastLine()) {
    }
    // What is left now is mostly notes, whose elements and contents are dropped together so that
    // no id dangles.
    mElems = DArray<ExchangeElem>();
    mNotes.Clear();
}

void DialogExchange::CollectLanguageIDs(DArray<int32_t>& ids, bool displayTextsExcluded, bool recursive) {
    // Only the exchange's own display text is subject to the flag here; the lines receive the same
    // flag and decide for themselves.
    if (!displayTextsExcluded && mDispTextProxy.HasResource())
        ids.Append(mDispTextProxy.mLangID);
    if (recursive)
        ForEachLine([&](DialogLine& line) { line.CollectLanguageIDs(ids, displayTextsExcluded, recursive); });
}

void DialogExchange::CountLanguageIDs(DialogLanguageIDCounts& counts, bool displayTextsExcluded, bool recursive) {
    // Counts uses of an id instead of listing them, with the same choice of texts as
    // CollectLanguageIDs.
    if (!displayTextsExcluded && mDispTextProxy.HasResource())
        ++counts[mDispTextProxy.mLangID];
    if (recursive)
        ForEachLine([&](DialogLine& line) { line.CountLanguageIDs(counts, displayTextsExcluded, recursive); });
}

const String& DialogExchange::GetDisplayName(bool refresh) {
    const String& display = mDispTextProxy.GetText(refresh);
    if (!display.empty())
        return display;
    // The first line element decides alone. If the resource lacks its line, the search stops with
    // the empty name instead of moving on to a later line, and a line found with an empty text
    // also gives an empty name.
    for (const ExchangeElem& elem : mElems) {
        if (elem.mType != eElemType_Line)
            continue;
        if (DialogLine* const line = LineOf(elem.mID))
            return line->mLangResProxy.GetText(refresh);
        break;
    }
    return kNoName;
}

bool DialogExchange::IsVisible() {
    Rule* const rule = HasRule() ? FindRule() : nullptr;
    // A rule that is owned but cannot be found counts as no rule, so the exchange stays visible.
    return rule ? rule->TestConditions() : true;
}

bool DialogExchange::HasValidUIDs() {
    bool valid = HasOwnValidUID();
    // The line is asked before `valid` is tested, so the && cannot skip the call: each line held
    // by the resource is checked even after an earlier one failed.
    ForEachLine([&valid](DialogLine& line) { valid = line.HasValidUIDs() && valid; });
    return valid;
}

// 0 stands for an exchange without a resource, while mCachedID starts at -1 until it is first set.
int32_t DialogExchange::GetID() const { return GetResource() ? GetResource()->GetExchangeID(this) : 0; }

void DialogExchange::UpdateChildParents() {
    ForEachLine([this](DialogLine& line) { line.mParentUID = int32_t(mUID); });
}

MetaClassDescription* DialogExchange::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DialogExchange>();
}

// ---- Copies ----------------------------------------------------------------------------------

void DialogExchange::CopyFrom(const DialogExchange& other) {
    // Copying onto itself must stop here, since RemoveChildren would empty the source before it is
    // read.
    if (&other == this)
        return;
    // The old lines have to leave the resource while mElems still names them.
    RemoveChildren();
    DialogBase::CopyFrom(other);
    // Computed for this exchange and not copied, because the id depends on its own place in its
    // resource.
    mCachedID = GetID();
    mBranchLink = other.mBranchLink;
    mEnterScript = other.mEnterScript;
    mExitScript = other.mExitScript;
    mDispTextProxy = other.mDispTextProxy;
    // The notes keep their ids in the copy, which is why note elements can be appended unchanged
    // below. Neither mhTexture nor mStyleGuidesByActor is carried over.
    mNotes = other.mNotes;
    mExitTrigger = other.mExitTrigger;
    mhChore = other.mhChore;
    DialogResource* const resource = GetResource();
    for (const ExchangeElem& elem : other.mElems) {
        if (elem.mType == eElemType_Note) {
            mElems.Append(elem);
            continue;
        }
        const DialogLine* const source = elem.mType == eElemType_Line ? other.LineOf(elem.mID) : nullptr;
        // An element whose line is missing is dropped, so the copy can have fewer elements than
        // the source; the rest keep their order.
        if (!source || !resource)
            continue;
        Ptr<DialogLine> clone;
        // The clone gets an id of its own. Reusing the source's id would make two exchanges own
        // one line, and removing it from either would take it from both.
        const int32_t id = resource->AddResLineCopy(source, &clone);
        AppendLine(id, clone.Get());
    }
}

// Unlike CopyFrom this leaves scripts, chore, display text and exit trigger alone. The lines are
// looked up in the other's resource and created in this one, so the two resources may differ.
void DialogExchange::TakeElementsFrom(DialogExchange& other) {
    if (&other == this)
        return;
    RemoveChildren();
    for (const ExchangeElem& elem : other.mElems) {
        if (elem.mType == eElemType_Note) {
            mElems.Append(elem);
            continue;
        }
        const DialogLine* const source = elem.mType == eElemType_Line ? other.LineOf(elem.mID) : nullptr;
        if (source)
            AddLineCopy(source);
    }
    mNotes = other.mNotes;
    // Has to come last, because the loop reads the other's lines and the assignment above reads
    // its notes.
    other.RemoveChildren();
}

// ---- The chore from the lines --------------------------------------------------------------

void DialogExchange::BuildChoreFromLines(const StyleGuidesByActor* styleGuides) {
    // An empty handle is never asked for its object; a chore that is not set and one that does not
    // load end in the same report.
    Chore* const chore = mhChore.IsEmpty() ? nullptr : mhChore.Get();
    if (!chore) {
        DialogSystemReport("%s: exchange %d has no chore to build from its lines", GetResourceName().c_str(),
                           GetID());
        return;
    }
    chore->Clear();
    // False means that no record could be made from the lines, and then nothing is saved.
    if (!PlaceLinesOnChore(*chore, styleGuides))
        return;
    if (!mhChore.Save())
        DialogSystemReport("%s: the chore built from exchange %d's lines was not saved", GetResourceName().c_str(),
                           GetID());
}

bool DialogExchange::PlaceLinesOnChore(Chore& chore, const StyleGuidesByActor* styleGuides) {
    DCArray<LineInfo> lines;
    for (const ExchangeElem& elem : mElems) {
        DialogLine* const line = elem.mType == eElemType_Line ? LineOf(elem.mID) : nullptr;
        if (!line)
            continue;
        const String speaker = LineSpeakerOf(line->mLangResProxy);
        // Lines of an action actor get no record, so they take no time on the chore.
        if (IsActionActorName(speaker))
            continue;
        String agent = TranslateActorToAgent(speaker);
        if (agent.empty()) {
            DialogSystemReport("%s: no agent plays actor %s; the actor's name stands for it",
                               GetResourceName().c_str(), speaker.c_str());
            // Using the actor's name keeps the line on the chore; PlaceLines makes an agent of
            // that name if there is none.
            agent = speaker;
        }
        // Guides are looked up by speaker, not by agent: first in the caller's map, then in the
        // exchange's own, and last by loading one by name.
        const StyleGuideRef* guide = nullptr;
        if (styleGuides) {
            const auto given = styleGuides->find(speaker);
            guide = given == styleGuides->end() ? nullptr : &given->second;
        }
        if (!guide) {
            const auto kept = mStyleGuidesByActor.find(speaker);
            guide = kept == mStyleGuidesByActor.end() ? nullptr : &kept->second;
        }
        if (!guide) {
            // The resource name is the speaker, a dot and the style guide extension. The entry is
            // stored under the speaker, so later lines and later builds find it in the map.
            String name = speaker;
            name += ".";
            name += StyleGuide::kExtension;
            const Handle<StyleGuide> found{Symbol(name)};
            StyleGuideRef& made = mStyleGuidesByActor[speaker];
            made.SetStyleGuide(found);
            guide = &made;
            if (!found.Get()) {
                DialogSystemReport("%s: style guide %s does not load", GetResourceReportName().c_str(), name.c_str());
                guide = nullptr;
            }
        }
        LineInfo* const record = lines.AddElement();
        // A failed allocation ends the gathering, but the records made so far are still placed.
        if (!record)
            break;
        record->mAgentName = agent;
        record->mpStyleGuide = guide;
        // Points into the line itself, so the line must stay in the resource until the passes
        // below are done. The records go away with this call.
        record->mpLangResProxy = &line->mLangResProxy;
    }
    if (lines.GetSize() == 0)
        return false;
    // Clearing must come before placing, or it would remove the voice lines just added. Binding
    // comes last because placing may create the agents it looks up.
    DialogExchangeChore::ClearSpeakerTracks(chore, lines);
    DialogExchangeChore::PlaceLines(chore, lines, ScriptInternal::GetRandom());
    DialogExchangeChore::BindSpeakers(chore, lines);
    return true;
}

// ---- Descriptions --------------------------------------------------------------------------

namespace {

// Collecting objects of a type: the members, then every line element's
// line through the line's description.
int32_t CollectExchangeObjects(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                               void* record) {
    const int32_t members = MetaOperation_CollectObjects(object, description, member, record);
    auto* const exchange = static_cast<DialogExchange*>(object);
    bool lines = true;
    // Goes through GetLineAt by line number, which skips notes; a line the resource lacks is
    // passed over without failing. One failed line does not stop the walk but makes the whole
    // result a failure.
    for (int32_t n = 0; n < exchange->GetNumLines(); ++n) {
        const Ptr<DialogLine> line = exchange->GetLineAt(n);
        if (line && PerformMetaOperation(line.Get(), GetMetaClassDescription<DialogLine>(), nullptr,
                                         eMetaOpCollectObjects, MetaOperation_CollectObjects,
                                         record) != eMetaOp_Succeed)
            lines = false;
    }
    return members == eMetaOp_Succeed && lines ? eMetaOp_Succeed : eMetaOp_Fail;
}

} // namespace

void MetaClassBuilder<DialogExchange::ExchangeElem>::Build(MetaClassDescription& description) {
    using ExchangeElem = DialogExchange::ExchangeElem;
    // Static because the description is handed the addresses of these entries, which must stay
    // valid after Build returns.
    static MetaMemberDescription members[2];
    const ContainerMeta::MemberLayout layout[] = {
        {"mID", uint32_t(offsetof(ExchangeElem, mID)), 0, GetMetaClassDescription<int32_t>()},
        {"mType", uint32_t(offsetof(ExchangeElem, mType)), MemberFlag_EnumIntType, GetMetaClassDescription<int32_t>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The members are the base entry plus the nine of the layout table, ten in all. offsetof is used
// on a class with virtual functions, hence the silenced warning around this function.
void MetaClassBuilder<DialogExchange>::Build(MetaClassDescription& description) {
    static MetaMemberDescription members[10];
    static MetaOperationDescription operations[4];
    SetDialogBaseMember(members[0]);
    description.AddMember(&members[0]);
    const ContainerMeta::MemberLayout layout[] = {
        {"mElems", uint32_t(offsetof(DialogExchange, mElems)), 0,
         GetMetaClassDescription<DArray<DialogExchange::ExchangeElem>>()},
        {"mBranchLink", uint32_t(offsetof(DialogExchange, mBranchLink)), 0, GetMetaClassDescription<String>()},
        {"mEnterScript", uint32_t(offsetof(DialogExchange, mEnterScript)), 0, GetMetaClassDescription<String>()},
        {"mExitScript", uint32_t(offsetof(DialogExchange, mExitScript)), 0, GetMetaClassDescription<String>()},
        {"mDispTextProxy", uint32_t(offsetof(DialogExchange, mDispTextProxy)), 0,
         GetMetaClassDescription<LanguageResourceProxy>()},
        {"mExitTrigger", uint32_t(offsetof(DialogExchange, mExitTrigger)), 0, GetMetaClassDescription<int32_t>()},
        {"mhChore", uint32_t(offsetof(DialogExchange, mhChore)), 0, GetMetaClassDescription<Handle<Chore>>()},
        {"mhTexture", uint32_t(offsetof(DialogExchange, mhTexture)), 0, GetMetaClassDescription<Handle<K3Texture>>()},
        {"mNotes", uint32_t(offsetof(DialogExchange, mNotes)), 0, GetMetaClassDescription<NoteCollection>()},
    };
    // A member added to the table without enlarging the array fails to compile here; the + 1 is
    // the base entry in slot 0.
    static_assert(std::size(layout) + 1 == std::size(members));
    ContainerMeta::AddMembers(description, members + 1, layout, uint32_t(std::size(layout)));
    ContainerMeta::Install(description, operations[0], eMetaOpFour, &MetaOpReturnSuccess);
    ContainerMeta::Install(description, operations[1], eMetaOpSerialize, &SerializeDialogElement<DialogExchange>);
    ContainerMeta::Install(description, operations[2], eMetaOpSerializeFinish,
                           &SerializeFinishDialogElement<DialogExchange>);
    // Replaces plain member collection, which would see only the line ids in mElems and not the
    // lines held by the resource.
    ContainerMeta::Install(description, operations[3], eMetaOpCollectObjects, &CollectExchangeObjects);
}
#pragma GCC diagnostic pop
