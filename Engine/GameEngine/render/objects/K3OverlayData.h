#pragma once

// The overlay resource ("overlay"): what the engine shows over the game while
// it loads and while it saves: a background, sprite objects playing sprite
// sheets, text objects, a chore that animates the objects by name, and the
// timing. Every record here is a plain value stored member-wise; copies share
// the resources their handles name. The preferences "Loading Screen Overlay"
// and "Save Overlay" (file set 0) are followed for the whole run.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/render/resources/Font.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/render/resources/ParticleSprite.h"

class Chore;
class Dlg;

// Background, chore and timing of an overlay.
struct K3OverlayParams {
    Handle<K3Texture> mhBackgroundTexture;   // empty: no background, no screen fade
    Handle<Chore> mhChore;                   // animates the objects by name; empty: nothing
    float mMinDisplayTime = 0.0f;            // seconds on screen at least once shown
    float mFadeTime = 0.5f;                  // seconds of each fade phase
};

// The descriptions of Handle<Chore> and of AnimOrChore (the navigation
// camera's animation key): the chores, above this folder, install it at
// start-up, before K3OverlayParams is first described or a module's keys
// are made.
class ChoreHandleTypeService {
public:
    static constexpr const char* kServiceName = "ChoreHandleTypeService";
    virtual MetaClassDescription* GetChoreHandleType() = 0;
    virtual MetaClassDescription* GetAnimOrChoreType() = 0;

protected:
    ~ChoreHandleTypeService() = default;
};

// The descriptions of Handle<Dlg> and Handle<DialogResource>: the dialogs,
// above this folder, install it at start-up, before K3OverlayTextParams is
// first described or a text module's keys are made.
class DialogHandleTypeService {
public:
    static constexpr const char* kServiceName = "DialogHandleTypeService";
    virtual MetaClassDescription* GetDialogHandleType() = 0;
    virtual MetaClassDescription* GetDialogResourceHandleType() = 0;

protected:
    ~DialogHandleTypeService() = default;
};

ENGINE_STRUCT_TYPE_NAME(K3OverlayParams);

// mhBackgroundTexture, mhChore, mMinDisplayTime, mFadeTime. Without the
// chores' service mhChore is described as a plain handle.
template <>
struct MetaClassBuilder<K3OverlayParams> {
    static void Build(MetaClassDescription& description);
};

// What one sprite object plays and where.
struct K3OverlaySpriteParams {
    enum : uint32_t {
        eOverlaySprite_AnimationLoop = 1,   // without it the last frame holds
    };

    Handle<ParticleSprite> mhSprite;
    Vector2 mInitialPosition;                     // fractions of the window, until the chore moves it
    Vector2 mSize = Vector2(1.0f, 1.0f);          // times the sheet's cell size
    Symbol mAnimation;                            // a name the sheet lacks plays its first animation
    float mAnimationSpeed = 1.0f;                 // frames per second of overlay time
    Flags mFlags;
};

struct K3OverlayObjectData_Sprite {
    Symbol mName;   // the chore agent of this name animates the object
    K3OverlaySpriteParams mParams;
};

// What one text object shows: mText, or when it is empty the text of the
// dialog's node mDlgNodeName.
struct K3OverlayTextParams {
    Handle<Font> mhFont;
    Handle<Dlg> mhDlg;
    Symbol mDlgNodeName;
    String mText;
    Vector2 mInitialPosition;
};

struct K3OverlayObjectData_Text {
    Symbol mName;
    K3OverlayTextParams mParams;
};

ENGINE_STRUCT_TYPE_NAME(K3OverlaySpriteParams);
ENGINE_STRUCT_TYPE_NAME(K3OverlayObjectData_Sprite);
ENGINE_STRUCT_TYPE_NAME(K3OverlayTextParams);
ENGINE_STRUCT_TYPE_NAME(K3OverlayObjectData_Text);

// mhSprite, mInitialPosition, mSize, mAnimation, mAnimationSpeed, mFlags
// (a flag word naming "eOverlaySprite_AnimationLoop").
template <>
struct MetaClassBuilder<K3OverlaySpriteParams> {
    static void Build(MetaClassDescription& description);
};
// mName, mParams.
template <>
struct MetaClassBuilder<K3OverlayObjectData_Sprite> {
    static void Build(MetaClassDescription& description);
};
// mhFont, mhDlg, mDlgNodeName, mText, mInitialPosition. Without the
// dialogs' service mhDlg is described as a plain handle.
template <>
struct MetaClassBuilder<K3OverlayTextParams> {
    static void Build(MetaClassDescription& description);
};
// mName, mParams.
template <>
struct MetaClassBuilder<K3OverlayObjectData_Text> {
    static void Build(MetaClassDescription& description);
};

class K3OverlayData {
public:
    static constexpr const char* kExtension = "overlay";

    // The overlays the preferences name now; empty handles when unset.
    static const Handle<K3OverlayData>& GetLoadingScreenOverlay();
    static const Handle<K3OverlayData>& GetSaveOverlay();

    // Meta operation 22: the name given to a new overlay.
    static int32_t SetObjectName(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                 void* name);

    String mName;
    DCArray<K3OverlayObjectData_Sprite> mSpriteObjects;   // drawn in order
    DCArray<K3OverlayObjectData_Text> mTextObjects;       // drawn in order, after the sprites
    K3OverlayParams mParams;
};

ENGINE_CLASS_TYPE_NAME(K3OverlayData);

// Extension "overlay". mName (flag 0x20), mSpriteObjects, mTextObjects, mParams.
template <>
struct MetaClassBuilder<K3OverlayData> {
    static void Build(MetaClassDescription& description);
};

extern template class DCArray<K3OverlayObjectData_Sprite>;
extern template struct DCArrayMeta<K3OverlayObjectData_Sprite>;
extern template class DCArray<K3OverlayObjectData_Text>;
extern template struct DCArrayMeta<K3OverlayObjectData_Text>;
