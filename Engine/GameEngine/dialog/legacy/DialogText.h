#pragma once

// A named display text that a legacy dialog resource lists at top level:
// its name and the language text it shows. Texts have no default property
// set.

#include "GameEngine/dialog/legacy/DialogBase.h"
#include "GameEngine/language/LanguageResourceProxy.h"

class DialogText : public DialogBase {
public:
    // Empty, for reading.
    DialogText();
    explicit DialogText(DialogResource* resource, const String& name = String());
    DialogText(const DialogText& other);
    ~DialogText() override;

    // Empty: texts have no default set.
    Handle<PropertySet> GetDefaultProperties() override;
    // The text's own id when the database holds it, unless display texts
    // are left out.
    void CollectLanguageIDs(DArray<int32_t>& ids, bool displayTextsExcluded, bool recursive) override;
    void CountLanguageIDs(DialogLanguageIDCounts& counts, bool displayTextsExcluded, bool recursive) override;
    const String& GetDisplayName(bool) override { return mName; }
    int32_t GetID() const override;
    MetaClassDescription* GetMetaClassDescription() const override;

    // The common part, the name and the proxy.
    void CopyFrom(const DialogText& other);
    LanguageResourceProxy& GetLangResProxy() { return mLangResProxy; }

    String mName;
    LanguageResourceProxy mLangResProxy;
};

ENGINE_CLASS_TYPE_NAME(DialogText);

// "Baseclass_DialogBase", mName, mLangResProxy; operation 4 answers 1, and
// the element's stream operations.
template <>
struct MetaClassBuilder<DialogText> {
    static void Build(MetaClassDescription& description);
};

// The texts of the current language database's entries, by id. Setting
// gives the entry the text (tidied and marked changed, LanguageResource::
// SetText) and answers the id, or -1 when the text it now holds is empty;
// 0 when the database has no such entry; -1, reported, without a database.
int32_t SetLanguageResourceText(int32_t id, const String& text);
// A copy of the entry's text; empty without the entry, or without a
// database (reported).
String GetLanguageResourceText(int32_t id);
