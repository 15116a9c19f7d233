// Start-up builds the descriptions of stored records and their containers,
// so data naming them finds them before anything else asked for them.

#include "EngineTestSupport.h"

#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"

namespace {

class StartupMetaDescriptions : public EngineTest::EngineFixture {};

TEST_F(StartupMetaDescriptions, StoredNamesFindTheirDescriptionsAfterStartup) {
    ASSERT_TRUE(StartEngine());
    // Spelled as the Windows compiler names them; the registry normalises.
    const char* const names[] = {
        "class Color",
        "class NoteCategory",
        "class Map<class String,class NoteCategory,struct std::less<class String> >",
        "struct DialogExchange::ExchangeElem",
        "class DArray<struct DialogExchange::ExchangeElem>",
        "struct LanguageResourceProxy::ModRes",
        "class Map<int,struct LanguageResourceProxy::ModRes,struct std::less<int> >",
        "class LuaCallback *",
        "class ScriptObject *",
        "void *",
        "class List<class LuaCallback *>",
        "class Map<void *,class ScriptObject *,struct std::less<void *> >",
        "class DCArray<class DlgObjID>",
        "struct InputMapper::RawEvent",
        "class DArray<class InputMapper *>",
        "class AudioData",
        "class StyleGuideRef",
        "class Map<int,class DCArray<struct FontConfig>,struct std::less<int> >",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const MetaClassDescription* const found = FindMetaClassDescriptionByStoredName(String(name));
        ASSERT_NE(found, nullptr);
        EXPECT_TRUE(found->IsInitialized());
    }
}

} // namespace
