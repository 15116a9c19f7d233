// Start-up builds the descriptions of stored records and their containers,
// so data naming them finds them before anything else asked for them.

#include "EngineTestSupport.h"

#include "GameEngine/chores/Chore.h"
#include "GameEngine/core/String.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/render/objects/K3OverlayData.h"

namespace {

// Checks that a started engine can answer lookups by stored type name and by file extension, and
// that overlay records describe their handles with the exact typed form. Each test starts the
// engine first and then only queries the registry. The name and extension tests work purely from
// strings, so no typed request in their own code can build a description and hide one that
// start-up left out. The last test goes through the C++ types instead, because it compares the
// identity of descriptions.
class StartupMetaDescriptions : public EngineTest::EngineFixture {};

// Each name is looked up by itself, so a record and its containers are separate entries:
// Note::Entry is listed, and so is the DCArray of Ptr to it. Pointer types such as void * and
// keyed maps have to be found in the same way. A newly stored type needs an entry for itself and
// one for each container that data may name.
TEST_F(StartupMetaDescriptions, StoredNamesFindTheirDescriptionsAfterStartup) {
    ASSERT_TRUE(StartEngine());
    // Spelled as the Windows compiler names them; the registry normalises.
    const char* const names[] = {
        "class Color",
        "class NoteCategory",
        "class NoteCollection",
        "class Note",
        "class Note::Entry",
        "class DlgLine",
        "class DlgLineCollection",
        "class Map<int,class DlgLine,struct std::less<int> >",
        "class Map<int,class Ptr<class Note>,struct std::less<int> >",
        "class DCArray<class Ptr<class Note::Entry> >",
        "class Map<class String,class NoteCategory,struct std::less<class String> >",
        "struct DialogExchange::ExchangeElem",
        "class DialogBase",
        "class DialogDialog",
        "class DialogBranch",
        "class DialogItem",
        "class DArray<struct DialogExchange::ExchangeElem>",
        "struct LanguageResourceProxy::ModRes",
        "class Map<int,struct LanguageResourceProxy::ModRes,struct std::less<int> >",
        "class LuaCallback *",
        "class ScriptObject *",
        "void *",
        "class List<class LuaCallback *>",
        "class Map<void *,class ScriptObject *,struct std::less<void *> >",
        "class DCArray<class DlgObjID>",
        "class Map<class DlgObjID,int,struct DlgObjIDLess>",
        "class DCArray<struct PreloadPackage::ResourceKey>",
        "struct InputMapper::RawEvent",
        "class DArray<class InputMapper *>",
        "class AudioData",
        "class StyleGuideRef",
        "class Map<int,class DCArray<struct FontConfig>,struct std::less<int> >",
        "struct K3SamplerStateBlock",
        "struct K3RenderStateBlock",
        "class BlendMode",
        "class EnumRenderTextureResolution",
        "struct RenderSwizzleParams",
        "class DCArray<struct K3ToonGradientRegion>",
        "class EnumPlatformType",
        "class ToolProps",
        "struct K3OverlayParams",
        "struct K3OverlaySpriteParams",
        "class DCArray<struct K3OverlayObjectData_Text>",
        "class Handle<class ParticleSprite>",
        "class DCArray<class String>",
        "class DCArray<class Handle<class SoundData> >",
        ("class Map<class SoundFootsteps::EnumMaterial,class DCArray<class Handle<class SoundData> >,"
         "struct std::less<class SoundFootsteps::EnumMaterial> >"),
        "class Map<class Symbol,class FootSteps::FootstepBank,struct std::less<class Symbol> >",
        "class Handle<class Dlg>",
        "class WalkPath",
        "class PathSegment",
        "class HermiteCurvePathSegment",
        "class KeyframedValue<float>",
        "class KeyframedValue<class Transform>",
        "class DCArray<struct KeyframedValue<class Quaternion>::Sample>",
        "class CompressedPathBlockingValue",
        "class KeyframedValue<struct CompressedPathBlockingValue::CompressedPathInfoKey>",
        "struct PhonemeKey",
        "class CompressedPhonemeKeys",
        "class CompressedVertexPositionKeys",
        "class CompressedVertexNormalKeys",
        "class K3VertexBufferSample<class K3PositionSampleData,class K3HeapAllocator>",
        "class K3VertexBufferSample<class K3NormalSampleData>",   // the older name
        "class AnimationMixer<class K3VertexBufferSample<class K3NormalSampleData,class K3HeapAllocator> >",
        "class PathMover",
        "class WalkBoxes",
        "class Handle<class WalkBoxes>",
        "class DCArray<struct WalkBoxes::Tri>",
        "class DCArray<struct WalkBoxes::Vert>",
        "class DCArray<struct WalkBoxes::Quad>",
        "class SoundFootsteps::EnumMaterial",
        "class FootSteps::FootstepBank",
        "class Footsteps2::FootstepBank",
        "struct K3MaterialSwizzleParams",
        "class LanguageLookupMap",
        "class K3MaterialData",
        "class EnumK3MaterialLightModelType",
        "class EnumK3MaterialNormalSpaceType",
        "class Vector4",
        "class EventLoggerEvent",
        "class DCArray<struct EventStorage::PageEntry>",
        "class Handle<class EventStoragePage>",
        "class Map<unsigned int,class LanguageRes,struct std::less<unsigned int> >",
        "class DCArray<class LanguageResLocal>",
        "class DCArray<class ProjectDatabaseIDPair>",
        "class RecordingUtils::EnumRecordingStatus",
        "class Handle<class SoundData>",
        // The music, emitter and voice speaker modules' keys.
        "class SoundEventName<0>",
        "class SoundEventName<2>",
        "class Set<class FileName<class SoundEventBankDummy>,struct std::less<class FileName<class SoundEventBankDummy> > >",
    };
    // The spellings keep the class and struct keywords, the std::less argument and the space
    // between closing brackets, and are passed on unchanged, so the lookup has to cope with them.
    // The normal sample appears both with one template argument and, inside AnimationMixer, with
    // two.
    for (const char* name : names) {
        // The trace puts the name into the failure message, which would otherwise show only a null
        // pointer.
        SCOPED_TRACE(name);
        const MetaClassDescription* const found = FindMetaClassDescriptionByStoredName(String(name));
        // A missing name ends the whole test here, since the next check dereferences the result;
        // names further down the list are then not tried in that run.
        ASSERT_NE(found, nullptr);
        // Being found is not enough: the description must also report itself initialised. This
        // check does not stop the loop, so several uninitialised types can show up in one run.
        EXPECT_TRUE(found->IsInitialized());
    }
}

// A game makes or copies resources by extension from its first frame.
TEST_F(StartupMetaDescriptions, EveryResourceExtensionNamesItsTypeAfterStartup) {
    ASSERT_TRUE(StartEngine());
    // Extensions are written without a dot, and types with their class keyword. Several extensions
    // are close to each other but name different types: dlg gives DialogResource and dlog gives
    // Dlg, while lang, langres and langdb give LanguageRes, LanguageResource and LanguageDatabase.
    // A lookup that matched only the beginning of an extension would mix these up.
    const struct {
        const char* extension;
        const char* type;
    } cases[] = {
        {"d3dtx", "class K3Texture"},
        {"font", "class Font"},
        {"anm", "class Animation"},
        {"chore", "class Chore"},
        {"ptable", "class PhonemeTable"},
        {"style", "class StyleGuide"},
        {"scene", "class Scene"},
        {"preloadpackagerts", "class PreloadPackage::RuntimeDataScene"},
        {"wbox", "class WalkBoxes"},
        {"rules", "class Rules"},
        {"ldb", "class LocomotionDB"},
        {"amap", "class AgentMap"},
        {"aam", "class ActorAgentMapper"},
        {"dss", "class DlgSystemSettings"},
        {"overlay", "class K3OverlayData"},
        {"sprite", "class ParticleSprite"},
        {"look", "class Procedural_LookAt"},
        {"dlog", "class Dlg"},
        {"dlg", "class DialogResource"},
        {"prop", "class PropertySet"},
        {"estore", "class EventStorage"},
        {"epage", "class EventStoragePage"},
        {"landb", "class LanguageDB"},
        {"lang", "class LanguageRes"},
        {"langres", "class LanguageResource"},
        {"langdb", "class LanguageDatabase"},
        {"lanreg", "class LanguageRegister"},
        {"locreg", "class LocalizationRegistry"},
        {"wav", "class SoundData"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        // The lookup takes the bare extension, with no file name around it.
        const MetaClassDescription* const found = FindMetaClassDescriptionByExtension(c.extension);
        // Guards the dereference below; an unknown extension ends the test at this entry.
        ASSERT_NE(found, nullptr);
        // Compares the characters, not the pointers, because the table's literal and the
        // registered name are separate strings. The name must match in full, including the leading
        // class keyword. A wrong type is reported and the remaining extensions are still checked.
        EXPECT_STREQ(found->mpTypeInfoName, c.type);
    }
}

// Overlay records hold handles to chores and dialogs, which are described
// above them: stored as typed handles, never as plain ones.
TEST_F(StartupMetaDescriptions, OverlayRecordsHoldTypedChoreAndDialogHandles) {
    ASSERT_TRUE(StartEngine());
    // The member is found by its registered name, so renaming mhChore in the description makes the
    // next check fail before anything is dereferenced.
    const MetaMemberDescription* const chore = GetMetaClassDescription<K3OverlayParams>()->FindMember("mhChore");
    ASSERT_NE(chore, nullptr);
    // Comparing addresses relies on a type having one description that everybody shares. A member
    // described as an untyped handle would point to a different description and fail, even if its
    // stored data looked alike.
    EXPECT_EQ(chore->mpMemberDesc, GetMetaClassDescription<Handle<Chore>>());
    // The dialog handle sits in the text parameters, a type the name list above does not contain,
    // so it is reached here through its C++ type.
    const MetaMemberDescription* const dialog = GetMetaClassDescription<K3OverlayTextParams>()->FindMember("mhDlg");
    ASSERT_NE(dialog, nullptr);
    // The same identity check as for the chore handle, this time against the handle to Dlg, the
    // type that the extension table pairs with dlog.
    EXPECT_EQ(dialog->mpMemberDesc, GetMetaClassDescription<Handle<Dlg>>());
}

} // namespace
