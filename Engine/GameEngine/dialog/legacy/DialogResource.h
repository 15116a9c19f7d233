#pragma once

// A legacy dialog resource ("dlg"), at its least: the named display texts it
// lists at top level, each with the language text it shows. The resource
// owns its texts; a Ptr to one is an uncounted view that lives as long as
// the resource. Its dialogs, branches, items, exchanges and lines, and the
// stored form, are not built yet: a stored resource refuses to load.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/language/LanguageResourceProxy.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class DialogText {
public:
    String mName;
    LanguageResourceProxy mLangResProxy;

    LanguageResourceProxy& GetLangResProxy() { return mLangResProxy; }
};

// Texts belong to their resource: references do not count.
inline void PtrModifyRefCount(DialogText* text, int32_t delta) { IgnoreRefCountChange(text, delta); }

class DialogResource {
public:
    static constexpr const char* kExtension = "dlg";

    DialogResource() = default;
    DialogResource(const DialogResource&) = delete;
    DialogResource& operator=(const DialogResource&) = delete;

    // A new text named "text N" (the lowest N no listed text has), listed
    // after the others.
    Ptr<DialogText> AddNewText();
    // The text of that id, or null.
    Ptr<DialogText> GetResText(int32_t id) const;
    // The first listed text whose name equals the name, letter case aside; or null.
    Ptr<DialogText> FindTextByName(const String& name) const;

private:
    // An id no text has: the counter moves on from 1 and wraps to 1.
    int32_t NextTextID();

    int32_t miNextTextID = 1;
    // The listed texts' ids, in order.
    std::vector<int32_t> mTexts;
    std::map<int32_t, std::unique_ptr<DialogText>> mResTexts;
};

ENGINE_CLASS_TYPE_NAME(DialogResource);
ENGINE_CLASS_TYPE_NAME(DialogText);

// Extension "dlg", no members; reading one fails with a message.
template <>
struct MetaClassBuilder<DialogResource> {
    static void Build(MetaClassDescription& description);
};
