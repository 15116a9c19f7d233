// The text and dialog modules in a whole engine: the default key sets of
// the three modules, what the store routine makes of a set the content
// already has, and the attach routines giving each agent the text objects
// its set inherits, once.

#include "SceneTestSupport.h"

#include "../app/EngineTestSupport.h"
#include "../script/ScriptTestSupport.h"
#include "../support/TempFolder.h"

#include "GameEngine/core/Color.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgManager.h"
#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/language/LanguageDB.h"
#include "GameEngine/dialog/legacy/DialogResource.h"
#include "GameEngine/dialog/legacy/DialogText.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/objects/RenderObjectKeyTypes.h"
#include "GameEngine/render/objects/RenderObject_Text.h"
#include "GameEngine/render/objects/RenderObject_Text2.h"
#include "GameEngine/render/resources/Font.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/TextModules.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

// The key's value as text, written here from the value's own fields.
std::string ValueText(PropertySet& set, const char* key) {
    const Symbol name(key);
    MetaClassDescription* const type = set.GetKeyType(name);
    void* const value = set.GetKeyValueAddress(name, false);
    // A key the set lacks reads as "missing", a text that no expected value uses, so the
    // comparison fails with a readable message instead of reading through a null address.
    if (!type || !value)
        return "missing";
    // The "?" is what comes back for a type that none of the branches below handles. No expected
    // value is "?", so a key of such a type fails its comparison rather than passing unnoticed.
    char text[128] = "?";
    // Types are told apart by the address of their class description, and the untyped value is
    // cast only once that address has matched. A new key type needs a branch of its own here
    // before its value can be compared.
    if (type == GetMetaClassDescription<float>()) {
        // %g keeps six significant digits and drops trailing zeros: 1.0f prints as "1" and
        // 0.2745098 as "0.27451". Expected values have to be written in that form, and differences
        // beyond the sixth digit go unseen.
        std::snprintf(text, sizeof(text), "%g", *static_cast<float*>(value));
    } else if (type == GetMetaClassDescription<bool>()) {
        std::snprintf(text, sizeof(text), "%s", *static_cast<bool*>(value) ? "true" : "false");
    } else if (type == GetMetaClassDescription<int32_t>()) {
        std::snprintf(text, sizeof(text), "%d", *static_cast<int32_t*>(value));
    } else if (type == GetMetaClassDescription<String>()) {
        // The quotes keep an empty string, shown as a pair of quotes, apart from words such as
        // "missing" or "empty". Returning here also bypasses the fixed buffer, so a long string is
        // not cut off.
        return "\"" + std::string(*static_cast<String*>(value)) + "\"";
    } else if (type == GetMetaClassDescription<Color>()) {
        const Color& c = *static_cast<Color*>(value);
        std::snprintf(text, sizeof(text), "(%g, %g, %g, %g)", c.r, c.g, c.b, c.a);
    } else if (type == GetMetaClassDescription<Vector2>()) {
        const Vector2& v = *static_cast<Vector2*>(value);
        std::snprintf(text, sizeof(text), "(%g, %g)", v.x, v.y);
    } else if (type == GetMetaClassDescription<Vector3>()) {
        const Vector3& v = *static_cast<Vector3*>(value);
        std::snprintf(text, sizeof(text), "(%g, %g, %g)", v.x, v.y, v.z);
    } else if (type == GetMetaClassDescription<EnumHTextAlignmentType>() ||
               type == GetMetaClassDescription<EnumVTextAlignmentType>() ||
               type == GetMetaClassDescription<EnumTextOrientationType>()) {
        // Each enumeration's value comes first.
        std::snprintf(text, sizeof(text), "%d", *static_cast<int32_t*>(value));
    } else if (type->mFlags & MetaFlag_Handle) {
        // The flag covers the font, dialog and dialog resource handles in one branch, reading each
        // through the common handle base. Only whether a name is set is reported, so two handles
        // naming different objects give the same text; the type of the handle has to be compared
        // separately.
        return static_cast<HandleBase*>(value)->GetObjectName().IsEmpty() ? "empty" : "named";
    }
    return text;
}

using TypeGetter = MetaClassDescription* (*)();

// One expected key: the module file it belongs to, its name, its type and its value in the form
// ValueText gives. The type is held as a function, so the description is asked for only when the
// row is checked.
struct Row {
    const char* mpModule;
    const char* mpKey;
    TypeGetter mpType;
    const char* mpValue;
};

// These names serve both as the files to write and read and as the tag that picks a module's rows
// out of kRows, so a row and its file cannot drift apart.
constexpr const char* kText = "module_text.prop";
constexpr const char* kText2 = "module_text2.prop";
constexpr const char* kDialog = "module_dialog.prop";

// kRows copies these pointers when it is initialised, so they have to be declared above it.
TypeGetter kFloat = &GetMetaClassDescription<float>;
TypeGetter kBool = &GetMetaClassDescription<bool>;
TypeGetter kInt = &GetMetaClassDescription<int32_t>;
TypeGetter kString = &GetMetaClassDescription<String>;
TypeGetter kColor = &GetMetaClassDescription<Color>;
TypeGetter kVector2 = &GetMetaClassDescription<Vector2>;
TypeGetter kVector3 = &GetMetaClassDescription<Vector3>;
TypeGetter kHAlign = &GetMetaClassDescription<EnumHTextAlignmentType>;
TypeGetter kVAlign = &GetMetaClassDescription<EnumVTextAlignmentType>;
TypeGetter kOrientation = &GetMetaClassDescription<EnumTextOrientationType>;
// The three handle types share the value text "empty" in the table, so it is the type column that
// tells a font key from a dialog key, or the legacy dialog file from the 2.0 one.
TypeGetter kFont = &GetMetaClassDescription<Handle<Font>>;
TypeGetter kDlg = &GetMetaClassDescription<Handle<Dlg>>;
TypeGetter kDialogResource = &GetMetaClassDescription<Handle<DialogResource>>;

// Every key of the three modules, in the order they are made.
const Row kRows[] = {
    {kText, "Text Color", kColor, "(1, 1, 1, 1)"},
    {kText, "Text Font", kFont, "empty"},
    {kText, "Text Scale", kFloat, "1"},
    {kText, "Non-Proportional Text Scale", kVector3, "(1, 1, 1)"},
    {kText, "Text Kerning", kFloat, "1"},
    {kText, "Text Leading", kFloat, "1"},
    {kText, "Text Skew", kFloat, "0"},
    {kText, "Text String", kString, "\"\""},
    {kText, "Text Background", kBool, "false"},
    {kText, "Text Confine", kBool, "false"},
    {kText, "Text Alignment Horizontal", kHAlign, "2"},
    {kText, "Text Alignment Vertical", kVAlign, "0"},
    {kText, "Text Shadow Color", kColor, "(0, 0, 0, 1)"},
    {kText, "Text Shadow Height", kFloat, "1"},
    {kText, "Text Background Color", kColor, "(0.27451, 0.447059, 0.843137, 1)"},
    {kText, "Text Width", kFloat, "0"},
    {kText, "Text Min Width", kFloat, "0"},
    {kText, "Text Min Height", kFloat, "0"},
    {kText, "Text Extrude X", kFloat, "2"},
    {kText, "Text Extrude Y", kFloat, "2"},
    {kText, "Text Offset", kVector3, "(0, 0, 0)"},
    {kText, "Text Playback Speed", kFloat, "5"},
    {kText, "Text Percent To Display", kFloat, "1"},
    {kText, "Text Max Lines To Display", kInt, "0"},
    {kText, "Text Render Layer", kInt, "0"},
    {kText, "Text Dialog File", kDialogResource, "empty"},
    {kText, "Text Dialog Text Resource", kString, "\"\""},
    {kText, "Text Dialog 2.0 File", kDlg, "empty"},
    {kText, "Text Dialog 2.0 Node Name", kString, "\"\""},
    {kText, "Text Key Agent Name", kString, "\"\""},
    {kText, "Text Key Name", kString, "\"\""},
    {kText, "Text Key Format String", kString, "\"\""},
    {kText, "Text Reference Screen Size", kVector2, "(800, 600)"},
    {kText, "Text World Space Z", kBool, "false"},
    {kText, "Text Alpha Multiply", kFloat, "1"},
    {kText, "Text Background Alpha Multiply", kFloat, "1"},

    {kText2, "Text Color", kColor, "(1, 1, 1, 1)"},
    {kText2, "Text Image Color", kColor, "(1, 1, 1, 1)"},
    {kText2, "Text Font", kFont, "empty"},
    {kText2, "Text Glyph Scale", kFloat, "1"},
    {kText2, "Text Image Scale", kFloat, "1"},
    {kText2, "Text Scale", kFloat, "1"},
    {kText2, "Text Scale Non-Proportional", kVector3, "(1, 1, 1)"},
    {kText2, "Text Kerning", kFloat, "1"},
    {kText2, "Text Leading", kFloat, "1"},
    {kText2, "Text Skew", kFloat, "0"},
    {kText2, "Text String", kString, "\"\""},
    {kText2, "Text Background", kBool, "false"},
    {kText2, "Text Confine", kBool, "false"},
    {kText2, "Text Alignment Horizontal", kHAlign, "1"},
    {kText2, "Text Alignment Vertical", kVAlign, "2"},
    {kText2, "Text Orientation", kOrientation, "0"},
    {kText2, "Text Shadow Color", kColor, "(0, 0, 0, 1)"},
    {kText2, "Text Shadow Height", kFloat, "0"},
    {kText2, "Text Background Color", kColor, "(0.27451, 0.447059, 0.843137, 1)"},
    {kText2, "Text Width", kFloat, "0"},
    {kText2, "Text Min Width", kFloat, "0"},
    {kText2, "Text Min Height", kFloat, "0"},
    {kText2, "Text Extrude X", kFloat, "2"},
    {kText2, "Text Extrude Y", kFloat, "2"},
    {kText2, "Text Offset", kVector3, "(0, 0, 0)"},
    {kText2, "Text Playback Speed", kFloat, "1"},
    {kText2, "Text Percent To Display", kFloat, "1"},
    {kText2, "Text Max Lines To Display", kInt, "0"},
    {kText2, "Text Render Layer", kInt, "0"},
    {kText2, "Text Dialog 2.0 File", kDlg, "empty"},
    {kText2, "Text Dialog 2.0 Node Name", kString, "\"\""},
    {kText2, "Text Key Agent Name", kString, "\"\""},
    {kText2, "Text Key Name", kString, "\"\""},
    {kText2, "Text Key Format String", kString, "\"\""},
    {kText2, "Text Reference Screen Size", kVector2, "(800, 600)"},
    {kText2, "Text Alpha Multiply", kFloat, "1"},
    {kText2, "Text Background Alpha Multiply", kFloat, "1"},
    {kText2, "Text Distance Field Smoothness", kFloat, "0"},
    {kText2, "Text Pixels Per World Unit", kFloat, "100"},
    {kText2, "Text Depth Test", kBool, "false"},
    {kText2, "Text Double Sided", kBool, "true"},
    {kText2, "Text Render After Post-Effects", kBool, "false"},

    {kDialog, "Dialog Resource", kDialogResource, "empty"},
    {kDialog, "Dialog Name", kString, "\"default\""},
    {kDialog, "Dialog Branch", kString, "\"\""},
};

// Each test gets a started engine and a temporary folder with a directory location over it. The
// store tests build module files through mLocation and read them back with ReadStored; the scene
// tests write to the game folder instead and open a scene from there.
class TextModules : public EngineTest::EngineFixture {
protected:
    // The engine has to be running before the location is created, since the location comes from
    // its pools. A failed assertion here leaves SetUp early and the test body is not run.
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_TRUE(StartEngine());
        ASSERT_FALSE(mFolder.Create("text_modules").empty());
        // The location comes back through the first argument, so a failed creation shows as a null
        // pointer in the check that follows.
        ResourceConcreteLocation_Directory::Create(mLocation, Symbol("<TextModules>/"),
                                                   String(mFolder.Path().c_str()), false);
        ASSERT_TRUE(mLocation);
    }
    // This runs even when SetUp stopped halfway, so mLocation may still be null here; clearing it
    // again does no harm.
    void TearDown() override {
        // Locations belong to the engine's pools: gone before it stops.
        mLocation = nullptr;
        EngineFixture::TearDown();
    }

    // The set as the file holds it, read through a location of its own.
    std::unique_ptr<PropertySet> ReadStored(const char* name) const {
        Ptr<ResourceConcreteLocation> reader;
        // The reader has a name of its own but covers the same folder as mLocation, so what it
        // finds is what the builders left on disk.
        ResourceConcreteLocation_Directory::Create(reader, Symbol("<TextModulesReader>/"),
                                                   String(mFolder.Path().c_str()), false);
        void* object = nullptr;
        // The null check comes first, so a reader that could not be made is not used. On either
        // failure the object, still null if nothing was read, goes back through its class
        // description and the caller gets null.
        if (!reader || !ReadResourceObject(reader.Get(), Symbol(name), GetMetaClassDescription<PropertySet>(), object)) {
            GetMetaClassDescription<PropertySet>()->Delete(object);
            return nullptr;
        }
        // The cast from void matches the type the read was asked for. Ownership passes to the
        // caller, whose pointer frees the set when it leaves scope.
        return std::unique_ptr<PropertySet>(static_cast<PropertySet*>(object));
    }

    // Declared before the location, so the folder is destroyed after it.
    TempFolder mFolder;
    Ptr<ResourceConcreteLocation> mLocation;
};

// The folder starts empty, so the stored sets hold the defaults alone. The key count and the rows
// work together: 36 rows found in a set of 36 keys means that no key is missing and none is extra.
TEST_F(TextModules, TheBuildersStoreEveryModuleKeyWithItsTypeAndDefault) {
    BuildModuleTextProps(mLocation);
    BuildModuleText2Props(mLocation);
    BuildModuleDialogProps(mLocation);
    // The counts must equal the number of rows each module has in kRows. Adding a default key to a
    // module means changing both, or the count check fails.
    const struct {
        const char* mpModule;
        int32_t mKeyCount;
    } counts[] = {{kText, 36}, {kText2, 42}, {kDialog, 3}};
    for (const auto& count : counts) {
        SCOPED_TRACE(count.mpModule);
        const std::unique_ptr<PropertySet> stored = ReadStored(count.mpModule);
        // A file that cannot be read ends the whole test here, because the checks below use the
        // set. The later checks only record a failure, so one run lists each wrong key.
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(count.mKeyCount, stored->GetNumKeys(false));
        // Keys are looked up by name, so the order of the rows is not itself checked.
        for (const Row& row : kRows) {
            // One side is made a std::string so that the characters are compared; two plain char
            // pointers would compare addresses.
            if (std::string(row.mpModule) != count.mpModule)
                continue;
            SCOPED_TRACE(row.mpKey);
            // The text alone cannot settle the type: an alignment of 2 and a float of 2 both print
            // as "2". A missing key has no type and fails here as well.
            EXPECT_EQ(row.mpType(), stored->GetKeyType(Symbol(row.mpKey)));
            EXPECT_EQ(std::string(row.mpValue), ValueText(*stored, row.mpKey));
        }
    }
}

// A set the content brings keeps its values; a key of another type takes
// the default's type with its value; a missing key comes with its default.
TEST_F(TextModules, AStoredSetGainsMissingKeysAndTheDefaultsTypes) {
    // The file has to be in place before the builder runs, as the builder is to find a set already
    // there and complete it.
    ASSERT_TRUE(SceneTest::WritePropFile(mFolder.Path() + "/", kText, [](PropertySet& set) {
        // The module's default for this key is a float, so the stored integer 3 has to become
        // 3.0f. Both print as "3", which leaves the type check below to prove the change.
        set.SetKeyValue<int32_t>(Symbol("Text Width"), 3);
        set.SetKeyValue(Symbol("Text String"), String("LIGHTHOUSE"));
        // This value differs from the default of 5, so reading 2.5 back shows that the default did
        // not overwrite it.
        set.SetKeyValue(Symbol("Text Playback Speed"), 2.5f);
        // This key is not one of the module's, and it has to survive the merge untouched.
        set.SetKeyValue(Symbol("Text Sign Board"), String("kept"));
    }));
    BuildModuleTextProps(mLocation);
    const std::unique_ptr<PropertySet> stored = ReadStored(kText);
    ASSERT_NE(stored, nullptr);
    const struct {
        const char* mpKey;
        TypeGetter mpType;
        const char* mpValue;
    } cases[] = {
        {"Text Width", kFloat, "3"},
        {"Text String", kString, "\"LIGHTHOUSE\""},
        {"Text Playback Speed", kFloat, "2.5"},
        {"Text World Space Z", kBool, "false"},
        {"Text Sign Board", kString, "\"kept\""},
    };
    // "Text World Space Z" was not in the written file, so finding it false with a bool type shows
    // that missing keys are filled in.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpKey);
        EXPECT_EQ(c.mpType(), stored->GetKeyType(Symbol(c.mpKey)));
        EXPECT_EQ(std::string(c.mpValue), ValueText(*stored, c.mpKey));
    }
    // The 36 module keys plus "Text Sign Board" make 37. The other three written keys are module
    // keys and must not be counted twice: 4 written and 33 added.
    EXPECT_EQ(37, stored->GetNumKeys(false));
}

TEST_F(TextModules, EachAgentGetsTheTextObjectsOfTheModulesItInheritsOnce) {
    const std::string folder = GameFolder();
    // The module files go into the game folder before the scene opens, because the agents' sets
    // name them as parents.
    ASSERT_TRUE(SceneTest::WritePropFile(folder, kText, &AddModuleTextKeys));
    ASSERT_TRUE(SceneTest::WritePropFile(folder, kText2, &AddModuleText2Keys));
    ASSERT_TRUE(SceneTest::WritePropFile(folder, kDialog, &AddModuleDialogKeys));
    // A class between the agent and the module: found at any depth.
    ASSERT_TRUE(SceneTest::WritePropFile(folder, "sign_kind.prop", [](PropertySet& set) {
        // This set has no keys of its own, only the parent. The agent "sign" therefore reaches the
        // text module in two steps, through sign_kind.prop to module_text.prop.
        set.AddParent(Handle<PropertySet>(Symbol(kText)));
    }));
    SceneTest::SceneLayout layout;
    layout.mName = "quay.scene";
    layout.mbSceneAgent = false;
    // The agents cover no module, a module reached through another set, one named directly, all
    // three together, and the dialog module alone, which is expected to bring no text object.
    layout.mAgents = {
        {"bollard", {}, {}, {}, {}},
        {"sign", {"sign_kind.prop"}, {}, {}, {}},
        {"banner", {kText2}, {}, {}, {}},
        {"harbour_master", {kText, kText2, kDialog}, {}, {}, {}},
        {"clerk", {kDialog}, {}, {}, {}},
    };
    ASSERT_TRUE(SceneTest::WriteSceneFile(folder, layout));
    // The scene name given to SceneOpen has to agree with the layout's "quay.scene", or the agents
    // looked up below will not exist.
    ASSERT_TRUE(ScriptTest::RunLua("function quay() end SceneOpen('quay')", "text_modules_test.lua"));
    RunFrames(2);

    const struct {
        const char* mpAgent;
        bool mbText;
        bool mbText2;
    } cases[] = {
        {"bollard", false, false}, {"sign", true, false}, {"banner", false, true},
        {"harbour_master", true, true}, {"clerk", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpAgent);
        const Ptr<Agent> agent = Agent::FindAgent(Symbol(c.mpAgent));
        ASSERT_TRUE(agent);
        Node* const node = agent->GetNode();
        ASSERT_NE(node, nullptr);
        RenderObject_Text* const text = node->GetObjData<RenderObject_Text>();
        RenderObject_Text2* const text2 = node->GetObjData<RenderObject_Text2>();
        EXPECT_EQ(c.mbText, text != nullptr);
        EXPECT_EQ(c.mbText2, text2 != nullptr);
        // The back pointer is checked only where an object exists; the two checks above have
        // already recorded an object that is wrongly absent or present.
        if (text)
            EXPECT_EQ(agent.Get(), text->GetAgent());
        if (text2)
            EXPECT_EQ(agent.Get(), text2->GetAgent());

        // The module setup running again attaches nothing more.
        const uint32_t objects = node->GetObjDataCount();
        // The three routines run for each agent, including those without the module. For "bollard"
        // they must attach nothing at all, and for "harbour_master" they must notice the objects
        // already there.
        ModuleText(agent, AgentModules::GetHandle(AgentModules::eText));
        ModuleText2(agent, AgentModules::GetHandle(AgentModules::eText2));
        ModuleDialog(agent, AgentModules::GetHandle(AgentModules::eDialog));
        // The count catches an added object of whatever kind. The two pointer checks after it
        // catch an object that was swapped for a new one while the count stayed the same.
        EXPECT_EQ(objects, node->GetObjDataCount());
        EXPECT_EQ(text, node->GetObjData<RenderObject_Text>());
        EXPECT_EQ(text2, node->GetObjData<RenderObject_Text2>());
    }
}

// A text module whose dialog keys name a text of a legacy dialog resource or
// a text node of a dialog tree shows that text, without its directions; a
// name the dialog lacks leaves the plain "Text String".
TEST_F(TextModules, DialogKeysShowTheDialogsTextThroughTheDialogServices) {
    // The dialog objects live on this function's stack and are never written to a file.
    // Registering them by address below lets handles made from the same names find them.
    DialogResource resource;
    const Ptr<DialogText> line = resource.AddNewText();
    // The name is in lower case while the agent "greeter" asks for "Welcome", so that case also
    // expects the lookup to ignore case.
    line->mName = String("welcome");
    line->GetLangResProxy().SetText(String("[warmly] Welcome to the harbour"));
    LanguageDB database;
    // The ID 3 links this entry to the dialog node below, whose mLangID is 3. The node holds no
    // text of its own.
    database.AddLanguageRes(3).MakeResolved().mText = String("Mind the tide {points}");
    database.Register();
    Dlg dialog;
    auto node = std::make_unique<DlgNodeText>();
    node->mName = Symbol("warning");
    node->mLangResProxy.mLangID = 3;
    // The dialog takes the node over and the local pointer is empty afterwards, so the name and
    // the language ID have to be set before this line.
    dialog.AddNode(std::move(node));
    HandleBase resourceHandle;
    HandleBase dialogHandle;
    HandleObjectInfoRegistry::Get()->SetObject(resourceHandle, ResourceAddress::ConstructFromString(String("quay.dlg")),
                                               &resource, GetMetaClassDescription<DialogResource>());
    HandleObjectInfoRegistry::Get()->SetObject(dialogHandle, ResourceAddress::ConstructFromString(String("quay.dlog")),
                                               &dialog, GetMetaClassDescription<Dlg>());
    // Remembered so that the end of the test shuts the manager down only if it was this test that
    // brought it up.
    const bool bHadManager = DlgManager::Get() != nullptr;
    ASSERT_TRUE(DlgManager::Initialize());

    const std::string folder = GameFolder();
    ASSERT_TRUE(SceneTest::WritePropFile(folder, kText, &AddModuleTextKeys));
    // Makes the key writer for one agent. The inner lambda keeps just the pointer to the name,
    // which is sound because the callers pass string literals. The "plain" text is there to show
    // through when the dialog has no text of that name.
    const auto legacy = [](const char* name) {
        return [name](PropertySet& set) {
            set.SetKeyValue(Symbol("Text String"), String("plain"));
            set.SetKeyValue(Symbol("Text Dialog File"), Handle<DialogResource>(Symbol("quay.dlg")));
            set.SetKeyValue(Symbol("Text Dialog Text Resource"), String(name));
        };
    };
    // The same for the dialog tree, through the separate 2.0 keys: the file key holds a handle to
    // another type, and the name is that of a node rather than of a text.
    const auto tree = [](const char* name) {
        return [name](PropertySet& set) {
            set.SetKeyValue(Symbol("Text String"), String("plain"));
            set.SetKeyValue(Symbol("Text Dialog 2.0 File"), Handle<Dlg>(Symbol("quay.dlog")));
            set.SetKeyValue(Symbol("Text Dialog 2.0 Node Name"), String(name));
        };
    };
    SceneTest::SceneLayout layout;
    layout.mName = "quay.scene";
    layout.mbSceneAgent = false;
    layout.mAgents = {
        {"greeter", {kText}, {}, {}, legacy("Welcome")},
        {"stranger", {kText}, {}, {}, legacy("farewell")},
        {"warden", {kText}, {}, {}, tree("warning")},
        {"lost_warden", {kText}, {}, {}, tree("missing")},
    };
    // The registered dialogs, the language database and the dialog manager are all set up before
    // this point, since the text is resolved once the scene is running.
    ASSERT_TRUE(SceneTest::WriteSceneFile(folder, layout));
    ASSERT_TRUE(ScriptTest::RunLua("function quay() end SceneOpen('quay')", "text_modules_test.lua"));
    RunFrames(2);

    const struct {
        const char* mpAgent;
        const char* mpShown;
    } cases[] = {
        {"greeter", "Welcome to the harbour"},
        {"stranger", "plain"},
        {"warden", "Mind the tide"},
        {"lost_warden", "plain"},
    };
    // For "warden" the path is node "warning", language ID 3, then "Mind the tide {points}"; the
    // braces and the space before them are gone from the shown text. "lost_warden" names a node
    // the tree lacks and keeps "plain".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpAgent);
        const Ptr<Agent> agent = Agent::FindAgent(Symbol(c.mpAgent));
        ASSERT_TRUE(agent);
        RenderObject_Text* const text = agent->GetNode()->GetObjData<RenderObject_Text>();
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(c.mpShown), std::string(text->GetDisplayText()));
    }

    // The objects are the test's: the records let go of them.
    resourceHandle.GetHandleObjectInfo()->SetHandleObjectPointer(nullptr);
    // Both objects are locals, so a record still holding its pointer after the test returns would
    // point into a dead stack frame.
    dialogHandle.GetHandleObjectInfo()->SetHandleObjectPointer(nullptr);
    if (!bHadManager)
        DlgManager::Shutdown();
}

}  // namespace
