#pragma once

// One spoken line of a legacy dialog exchange: a language resource whose
// text may carry acting commands between "{" and "}". Lines are saved
// without rules (the resource empties them before it writes).

#include "GameEngine/dialog/legacy/DialogBase.h"
#include "GameEngine/language/LanguageResourceProxy.h"

struct DialogLineExportOptions;

class DialogLine : public DialogBase {
public:
    // Empty, for reading.
    DialogLine();
    explicit DialogLine(DialogResource* resource);
    // The other's resource, its common part and its proxy.
    DialogLine(const DialogLine& other);
    ~DialogLine() override;

    Handle<PropertySet> GetDefaultProperties() override;
    // The line's own id whenever the database holds it, whatever the flags.
    void CollectLanguageIDs(DArray<int32_t>& ids, bool displayTextsExcluded, bool recursive) override;
    void CountLanguageIDs(DialogLanguageIDCounts& counts, bool displayTextsExcluded, bool recursive) override;
    int32_t GetID() const override;
    MetaClassDescription* GetMetaClassDescription() const override;
    // The proxy's id becomes newID when it was oldID; answers the id it had.
    virtual int32_t ReplaceLanguageID(int32_t oldID, int32_t newID);

    void CopyFrom(const DialogLine& other);

    // True with an empty report when every acting command of the text
    // parses for the speaker; otherwise false and the report lists the
    // failures (DialogLineActing.h).
    bool CheckActingCommands(String& report);
    // The line's row of an export table (DialogLineExport.h): empty when the
    // options want mapped speakers only and the speaker has no mapping.
    void ExportRow(String& row, int32_t number, int32_t width, const DialogLineExportOptions* options);

    LanguageResourceProxy mLangResProxy;
};

ENGINE_CLASS_TYPE_NAME(DialogLine);

// "Baseclass_DialogBase", mLangResProxy; the element's stream operations.
template <>
struct MetaClassBuilder<DialogLine> {
    static void Build(MetaClassDescription& description);
};
