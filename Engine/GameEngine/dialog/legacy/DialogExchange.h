#pragma once

// One step of a legacy dialog item: an ordered sequence of spoken lines
// (element type 1, a line id in the resource's line map) and authoring
// notes (type 2, a note id in mNotes), with the chore that plays it, an
// optional display text, a picture, scripts and an exit trigger. The
// exchange owns its lines through the resource: removing an element takes
// its line out of the resource too.

#include "GameEngine/acting/StyleGuideRef.h"
#include "GameEngine/containers/DArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/dialog/legacy/DialogBase.h"
#include "GameEngine/dialog/legacy/DialogExchangeChore.h"
#include "GameEngine/dialog/legacy/Note.h"
#include "GameEngine/language/LanguageResourceProxy.h"
#include "GameEngine/meta/MetaClassDescription.h"

#include <cstdint>

class DialogLine;
class K3Texture;

class DialogExchange : public DialogBase {
public:
    enum ElemType : int32_t { eElemType_Line = 1, eElemType_Note = 2 };
    // mExitTrigger: the exchange ends the dialog.
    static constexpr int32_t kExitTriggerEndsDialog = 2;

    struct ExchangeElem {
        int32_t mID = 0;
        int32_t mType = 0;
    };
    using LineInfo = DialogExchangeLineInfo;
    using StyleGuidesByActor = Map<String, StyleGuideRef>;

    // Empty, for reading.
    DialogExchange();
    explicit DialogExchange(DialogResource* resource);
    // The other's resource, then CopyFrom.
    DialogExchange(const DialogExchange& other);
    ~DialogExchange() override;

    Handle<PropertySet> GetDefaultProperties() override;
    // Every line leaves the resource, last first; then the notes go.
    void RemoveChildren() override;
    void CollectLanguageIDs(DArray<int32_t>& ids, bool displayTextsExcluded, bool recursive) override;
    void CountLanguageIDs(DialogLanguageIDCounts& counts, bool displayTextsExcluded, bool recursive) override;
    // The display text, else the first line's text, else empty.
    const String& GetDisplayName(bool refresh) override;
    // The rule's conditions when the exchange owns one; otherwise true.
    bool IsVisible() override;
    bool HasValidUIDs() override;
    int32_t GetID() const override;
    void UpdateChildParents() override;
    MetaClassDescription* GetMetaClassDescription() const override;

    // Empties `out`, then appends the ids of the elements of that type.
    void GetElemIDsOfType(int32_t type, DArray<int32_t>& out) const;
    int32_t GetNumLines() const;
    // The line of the n-th line element (line elements counted alone);
    // null outside them or when the resource has no such line.
    Ptr<DialogLine> GetLineAt(int32_t n) const;
    bool ContainsLineID(int32_t id) const;
    // Removes the n-th line element and its line; nothing outside them.
    void RemoveLineAt(int32_t n);
    // The last element of the type and its line or note; false when none.
    bool RemoveLastLine();
    bool RemoveLastNote();
    // A new line of the resource, appended; null without a resource.
    Ptr<DialogLine> AddNewLine();
    // The same, filled from the source; a null source does nothing.
    Ptr<DialogLine> AddLineCopy(const DialogLine* source);
    // A new note under the next id, named after the resource, appended;
    // null when memory ran out.
    Ptr<Note> AddNote();
    void UpdateCachedID() { mCachedID = GetID(); }

    // Becomes a copy of the other: its lines cloned into this resource, its
    // notes deep-copied under their ids; the picture stays.
    void CopyFrom(const DialogExchange& other);
    // Takes the other's elements and notes (its lines copied into new lines
    // here), then empties the other.
    void TakeElementsFrom(DialogExchange& other);
    // Rebuilds the chore from the lines for automatic acting and saves it:
    // the style guides by actor come from `styleGuides` when given, else
    // from (and into) mStyleGuidesByActor. Reported and left alone when the
    // chore is not set or does not load.
    void BuildChoreFromLines(const StyleGuidesByActor* styleGuides = nullptr);
    // The passes of BuildChoreFromLines on a chore of the caller's: the
    // speakers' voice-line tracks cleared, the lines placed one after
    // another, the agents bound to their speakers. False, with the chore
    // untouched, when no line has a speaker to place.
    bool PlaceLinesOnChore(Chore& chore, const StyleGuidesByActor* styleGuides = nullptr);

    DArray<ExchangeElem> mElems;
    String mBranchLink;
    String mEnterScript;
    String mExitScript;
    int32_t mExitTrigger = 0;
    Handle<Chore> mhChore;
    Handle<K3Texture> mhTexture;
    StyleGuidesByActor mStyleGuidesByActor;   // not stored
    LanguageResourceProxy mDispTextProxy;
    NoteCollection mNotes;
    int32_t mCachedID = -1;                   // not stored

private:
    // The index in mElems of the n-th element of the type; -1 when none.
    int32_t FindElemOfType(int32_t type, int32_t n) const;
    int32_t FindLastElemOfType(int32_t type) const;
    void RemoveElemAt(int32_t index);
    // The line of a line element's id; null when the resource has none.
    DialogLine* LineOf(int32_t id) const;
    void AppendLine(int32_t id, DialogLine* line);
    // Every line element's line that the resource holds, in order.
    template <class Visit>
    void ForEachLine(Visit&& visit) const;
};

ENGINE_CLASS_TYPE_NAME(DialogExchange);
ENGINE_TYPE_NAME(DialogExchange::ExchangeElem, "struct DialogExchange::ExchangeElem");

// Members: mID, mType (a named-value integer).
template <>
struct MetaClassBuilder<DialogExchange::ExchangeElem> {
    static void Build(MetaClassDescription& description);
};

// "Baseclass_DialogBase", mElems, mBranchLink, mEnterScript, mExitScript,
// mDispTextProxy, mExitTrigger, mhChore, mhTexture, mNotes; operation 4
// answers 1; the element's stream operations; collecting objects of a type
// walks the members, then every line.
template <>
struct MetaClassBuilder<DialogExchange> {
    static void Build(MetaClassDescription& description);
};

extern template class DArray<DialogExchange::ExchangeElem>;
extern template struct DArrayMeta<DialogExchange::ExchangeElem>;
