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
