/*
 * Gives agents their text render objects and builds the default property sets of the two text
 * modules and the dialog module. The attach side is one template, instantiated for each text
 * class, that makes the object, hands it to the agent's node and then binds it to the agent. The
 * defaults side is driven by constant tables: AddKeys walks a table, and AddKey turns each row
 * into a typed value chosen by its KeyKind. The Build functions hand the matching key function to
 * SaveDefaultPropertySet together with the module's file name.
 */
#include "GameEngine/scene/TextModules.h"

#include "GameEngine/core/Color.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/objects/K3OverlayData.h"
#include "GameEngine/render/objects/RenderObjectKeyTypes.h"
#include "GameEngine/render/objects/RenderObject_Text.h"
#include "GameEngine/render/objects/RenderObject_Text2.h"
#include "GameEngine/render/resources/Font.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/services/EnginePreferences.h"

#include <span>

namespace {

// Both text classes are bound through an AgentBinding of the same fields.
template <class TextObject>
void AttachTextObject(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    // A null agent gives a null node, so the test below returns before HasModule dereferences the
    // agent.
    Node* const node = agent ? agent->GetNode() : nullptr;
    PropertySet* const properties = agent ? agent->GetAgentProperties() : nullptr;
    if (!node || !properties || !AgentModules::HasModule(*agent, module))
        return;
    // A repeated attach stops here instead of adding a second object. The look-up is by class, so
    // an older text does not keep a newer one from being added to the same node.
    if (node->GetObjData<TextObject>())
        return;
    // A heap without a block leaves the agent without its text.
    TextObject* const text = new TextObject(agent->GetScene());
    if (!text)
        return;
    // The node's objects own it from here.
    node->AddObjData(text, Symbol(), GetMetaClassDescription<TextObject>());
    typename TextObject::AgentBinding binding;
    binding.mpAgent = agent.Get();
    binding.mName = agent->GetNameSymbol();
    binding.mpProperties = properties;
    binding.mpNode = node;
    text->SetAgent(binding);
}

// The kind settles both the type the key is stored with and which DefaultKey field supplies its
// value. A new kind needs its own case in AddKey, since the switch there has no default and would
// add nothing for it.
enum class KeyKind {
    eColor,
    eFont,
    eFloat,
    eVector2,
    eVector3,
    eString,
    eBool,
    eInt32,
    eHorizontalAlignment,
    eVerticalAlignment,
    eOrientation,
    eDialogResource,
    eDlg,
};

// One default key: its value is read from the fields its kind uses (a
// colour or vector from mValue, a number or flag from mValue[0], an
// enumeration or int32 from mInteger, a text from mpText).
struct DefaultKey {
    // The helpers below fill these fields by position, so reordering them changes what every row
    // means. Text, for instance, passes {} and 0 for the numbers only to reach mpText.
    const char* mpName;
    KeyKind mKind;
    float mValue[4] = {};
    int32_t mInteger = 0;
    const char* mpText = "";
};

constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
// The background's blue: (70, 114, 215) / 255.
constexpr float kBackgroundBlue[4] = {70.0f / 255.0f, 114.0f / 255.0f, 215.0f / 255.0f, 1.0f};

// The one value fills all four components, so a vector kind with 1.0f becomes (1, 1, 1) and a flag
// with 1.0f reads as true. Left out, it gives 0, false or a zero vector; the font and dialog
// handle kinds ignore it.
constexpr DefaultKey Key(const char* name, KeyKind kind, float value = 0.0f) {
    return {name, kind, {value, value, value, value}};
}
// Taking the array by reference to exactly four floats makes a shorter colour fail to compile.
constexpr DefaultKey Colour(const char* name, const float (&rgba)[4]) {
    return {name, KeyKind::eColor, {rgba[0], rgba[1], rgba[2], rgba[3]}};
}
constexpr DefaultKey Shadow(const char* name) { return {name, KeyKind::eColor, {0.0f, 0.0f, 0.0f, 1.0f}}; }
// The value goes to mInteger and mValue stays zero, so this suits only the int32 and enumeration
// kinds; a float or flag kind made here would read 0.
constexpr DefaultKey Whole(const char* name, KeyKind kind, int32_t value) { return {name, kind, {}, value}; }
constexpr DefaultKey Text(const char* name, const char* text = "") { return {name, KeyKind::eString, {}, 0, text}; }
constexpr DefaultKey ScreenSize(const char* name) { return {name, KeyKind::eVector2, {800.0f, 600.0f}}; }

// The script functions spell several of these names again in their TextKeys, so a renamed key must
// change there too or scripts will write a key the defaults lack. The alignments use the scripts'
// numbers: horizontal 2 is centred and vertical 0 is none.
constexpr DefaultKey kTextKeys[] = {
    Colour("Text Color", kWhite),
    Key("Text Font", KeyKind::eFont),
    Key("Text Scale", KeyKind::eFloat, 1.0f),
    Key("Non-Proportional Text Scale", KeyKind::eVector3, 1.0f),
    Key("Text Kerning", KeyKind::eFloat, 1.0f),
    Key("Text Leading", KeyKind::eFloat, 1.0f),
    Key("Text Skew", KeyKind::eFloat),
    Text("Text String"),
    Key("Text Background", KeyKind::eBool),
    Key("Text Confine", KeyKind::eBool),
    Whole("Text Alignment Horizontal", KeyKind::eHorizontalAlignment, 2),
    Whole("Text Alignment Vertical", KeyKind::eVerticalAlignment, 0),
    Shadow("Text Shadow Color"),
    Key("Text Shadow Height", KeyKind::eFloat, 1.0f),
    Colour("Text Background Color", kBackgroundBlue),
    Key("Text Width", KeyKind::eFloat),
    Key("Text Min Width", KeyKind::eFloat),
    Key("Text Min Height", KeyKind::eFloat),
    Key("Text Extrude X", KeyKind::eFloat, 2.0f),
    Key("Text Extrude Y", KeyKind::eFloat, 2.0f),
    Key("Text Offset", KeyKind::eVector3),
    Key("Text Playback Speed", KeyKind::eFloat, 5.0f),
    Key("Text Percent To Display", KeyKind::eFloat, 1.0f),
    Whole("Text Max Lines To Display", KeyKind::eInt32, 0),
    Whole("Text Render Layer", KeyKind::eInt32, 0),
    Key("Text Dialog File", KeyKind::eDialogResource),
    Text("Text Dialog Text Resource"),
    Key("Text Dialog 2.0 File", KeyKind::eDlg),
    Text("Text Dialog 2.0 Node Name"),
    Text("Text Key Agent Name"),
    Text("Text Key Name"),
    Text("Text Key Format String"),
    ScreenSize("Text Reference Screen Size"),
    Key("Text World Space Z", KeyKind::eBool),
    Key("Text Alpha Multiply", KeyKind::eFloat, 1.0f),
    Key("Text Background Alpha Multiply", KeyKind::eFloat, 1.0f),
};

// Not a superset of the older table: defaults differ under the same name, such as playback speed 1
// against 5, shadow height 0 against 1, and alignment left and middle (1, 2) against centred and
// none (2, 0). The non-proportional scale is also spelled differently, so a value stored under one
// name is not found under the other.
constexpr DefaultKey kText2Keys[] = {
    Colour("Text Color", kWhite),
    Colour("Text Image Color", kWhite),
    Key("Text Font", KeyKind::eFont),
    Key("Text Glyph Scale", KeyKind::eFloat, 1.0f),
    Key("Text Image Scale", KeyKind::eFloat, 1.0f),
    Key("Text Scale", KeyKind::eFloat, 1.0f),
    Key("Text Scale Non-Proportional", KeyKind::eVector3, 1.0f),
    Key("Text Kerning", KeyKind::eFloat, 1.0f),
    Key("Text Leading", KeyKind::eFloat, 1.0f),
    Key("Text Skew", KeyKind::eFloat),
    Text("Text String"),
    Key("Text Background", KeyKind::eBool),
    Key("Text Confine", KeyKind::eBool),
    Whole("Text Alignment Horizontal", KeyKind::eHorizontalAlignment, 1),
    Whole("Text Alignment Vertical", KeyKind::eVerticalAlignment, 2),
    Whole("Text Orientation", KeyKind::eOrientation, 0),
    Shadow("Text Shadow Color"),
    Key("Text Shadow Height", KeyKind::eFloat),
    Colour("Text Background Color", kBackgroundBlue),
    Key("Text Width", KeyKind::eFloat),
    Key("Text Min Width", KeyKind::eFloat),
    Key("Text Min Height", KeyKind::eFloat),
    Key("Text Extrude X", KeyKind::eFloat, 2.0f),
    Key("Text Extrude Y", KeyKind::eFloat, 2.0f),
    Key("Text Offset", KeyKind::eVector3),
    Key("Text Playback Speed", KeyKind::eFloat, 1.0f),
    Key("Text Percent To Display", KeyKind::eFloat, 1.0f),
    Whole("Text Max Lines To Display", KeyKind::eInt32, 0),
    Whole("Text Render Layer", KeyKind::eInt32, 0),
    Key("Text Dialog 2.0 File", KeyKind::eDlg),
    Text("Text Dialog 2.0 Node Name"),
    Text("Text Key Agent Name"),
    Text("Text Key Name"),
    Text("Text Key Format String"),
    ScreenSize("Text Reference Screen Size"),
    Key("Text Alpha Multiply", KeyKind::eFloat, 1.0f),
    Key("Text Background Alpha Multiply", KeyKind::eFloat, 1.0f),
    Key("Text Distance Field Smoothness", KeyKind::eFloat),
    Key("Text Pixels Per World Unit", KeyKind::eFloat, 100.0f),
    Key("Text Depth Test", KeyKind::eBool),
    Key("Text Double Sided", KeyKind::eBool, 1.0f),
    Key("Text Render After Post-Effects", KeyKind::eBool),
};

constexpr DefaultKey kDialogKeys[] = {
    Key("Dialog Resource", KeyKind::eDialogResource),
    Text("Dialog Name", "default"),
    Text("Dialog Branch"),
};

// The handle types of the dialogs, which stand above the scenes.
MetaClassDescription* DialogHandleType(KeyKind kind) {
    DialogHandleTypeService* const dialogs = Service<DialogHandleTypeService>::Get();
    if (!dialogs)
        return nullptr;
    // Anything but eDlg gets the dialog resource type, so callers must pass one of the two dialog
    // kinds.
    return kind == KeyKind::eDlg ? dialogs->GetDialogHandleType() : dialogs->GetDialogResourceHandleType();
}

// Wraps the number in its enumeration class so the key is stored with that type and not as a plain
// int32. The value is not range-checked; the tables must hold valid ones.
template <class Enumeration>
void SetEnumeration(PropertySet& set, Symbol name, int32_t value) {
    Enumeration enumeration;
    enumeration.mVal = value;
    set.SetKeyValue(name, enumeration);
}

void AddKey(PropertySet& set, const DefaultKey& key) {
    const Symbol name(key.mpName);
    const float* const v = key.mValue;
    switch (key.mKind) {
    case KeyKind::eColor:
        set.SetKeyValue(name, Color(v[0], v[1], v[2], v[3]));
        break;
    case KeyKind::eFont:
        set.SetKeyValue(name, Handle<Font>());
        break;
    case KeyKind::eFloat:
        set.SetKeyValue(name, v[0]);
        break;
    case KeyKind::eVector2:
        set.SetKeyValue(name, Vector2(v[0], v[1]));
        break;
    case KeyKind::eVector3:
        set.SetKeyValue(name, Vector3(v[0], v[1], v[2]));
        break;
    case KeyKind::eString:
        set.SetKeyValue(name, String(key.mpText));
        break;
    case KeyKind::eBool:
        set.SetKeyBool(name, v[0] != 0.0f);
        break;
    case KeyKind::eInt32:
        // The explicit type argument pins the stored type to int32_t, whatever type the field has.
        set.SetKeyValue<int32_t>(name, key.mInteger);
        break;
    case KeyKind::eHorizontalAlignment:
        SetEnumeration<EnumHTextAlignmentType>(set, name, key.mInteger);
        break;
    case KeyKind::eVerticalAlignment:
        SetEnumeration<EnumVTextAlignmentType>(set, name, key.mInteger);
        break;
    case KeyKind::eOrientation:
        SetEnumeration<EnumTextOrientationType>(set, name, key.mInteger);
        break;
    case KeyKind::eDialogResource:
    case KeyKind::eDlg:
        // Without the service or its type this one key is skipped and the rest of the table is
        // still added.
        if (MetaClassDescription* const type = DialogHandleType(key.mKind)) {
            // The concrete handle type is known only at run time, so the value goes in as the
            // address of an empty HandleBase along with the type description, where the other
            // cases let the C++ type decide.
            const HandleBase empty;
            set.SetKeyValue(name, &empty, type, true);
        }
        break;
    }
}

// A span lets one loop serve tables of different lengths; keys are added in table order.
void AddKeys(PropertySet& set, std::span<const DefaultKey> keys) {
    for (const DefaultKey& key : keys)
        AddKey(set, key);
}

// The callback is a plain function pointer that receives only the set, which is why each table has
// its own capture-free Add function below.
void StoreDefaults(const Ptr<ResourceConcreteLocation>& location, AgentModules::Row row,
                   void (*addKeys)(PropertySet&)) {
    SaveDefaultPropertySet(location, AgentModules::GetFileName(row), addKeys);
}

} // namespace

void ModuleText(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    AttachTextObject<RenderObject_Text>(agent, module);
}

void ModuleText2(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    AttachTextObject<RenderObject_Text2>(agent, module);
}

// Takes the same parameters as the two text attach steps and leaves them unnamed, as there is no
// object to make.
void ModuleDialog(const Ptr<Agent>&, const Handle<PropertySet>&) {}

void AddModuleTextKeys(PropertySet& set) { AddKeys(set, kTextKeys); }
void AddModuleText2Keys(PropertySet& set) { AddKeys(set, kText2Keys); }
void AddModuleDialogKeys(PropertySet& set) { AddKeys(set, kDialogKeys); }

// The row picks the file name and the function picks the keys, and nothing checks that they agree.
// A mismatched pair would store one module's defaults under another module's file, so the two must
// be changed together in each of these builders.
void BuildModuleTextProps(const Ptr<ResourceConcreteLocation>& location) {
    StoreDefaults(location, AgentModules::eText, &AddModuleTextKeys);
}

void BuildModuleText2Props(const Ptr<ResourceConcreteLocation>& location) {
    StoreDefaults(location, AgentModules::eText2, &AddModuleText2Keys);
}

void BuildModuleDialogProps(const Ptr<ResourceConcreteLocation>& location) {
    StoreDefaults(location, AgentModules::eDialog, &AddModuleDialogKeys);
}
