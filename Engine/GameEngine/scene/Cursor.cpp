/*
 * Keeps the process-wide cursor list and the look, position and rollover state of each cursor.
 * Positions come in from the game window through UpdateFromGameWindow, or go out to it through
 * SetPosition. UpdateRollover picks the agent under a cursor, then RollOff and RollOn either run a
 * script callback or switch the current properties, which ApplySettings turns into size, offset,
 * colour and texture. The default properties are what a cursor returns to. On the agent's side, a
 * Rollover follows one property key through a KeyFollower, so that RollOn finds the cursor
 * settings ready.
 */
#include "GameEngine/scene/Cursor.h"

#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/services/GameWindow.h"
#include "GameEngine/containers/StdAllocator.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/FunctionBase.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/script/ScriptManager.h"

#include <vector>

namespace {

using CursorList = std::vector<Cursor*, StdAllocator<Cursor*>>;

// Built on first use. Cursors are appended one by one and removed all together, which keeps a
// cursor's mIndex equal to its place in the list.
CursorList& Cursors() {
    static CursorList cursors;
    return cursors;
}

bool gbMultipleEnabled = false;

// These are the values for the settings file, not those of a new cursor: until a set is applied, a
// cursor has size 24 and offset 1.
constexpr float kDefaultFileSize = 32.0f;
constexpr float kDefaultFileOffset = 0.0f;

CursorPoint ViewportOffset() {
    const ViewportExtent offset = GetViewportOffset();
    return {offset.mX, offset.mY};
}

} // namespace

// Each key's Symbol is made on the first call and reused. WriteDefaultSettings and ApplySettings
// share these five functions, so the names written and read agree.
Symbol Cursor::SizeKey() {
    static const Symbol key("Cursor Size");
    return key;
}
Symbol Cursor::OffsetXKey() {
    static const Symbol key("Cursor Offset X");
    return key;
}
Symbol Cursor::OffsetYKey() {
    static const Symbol key("Cursor Offset Y");
    return key;
}
Symbol Cursor::ColorKey() {
    static const Symbol key("Cursor Color");
    return key;
}
Symbol Cursor::TextureKey() {
    static const Symbol key("Cursor Texture");
    return key;
}

// ---- The list ----------------------------------------------------------------------------

int32_t Cursor::GetCount() { return int32_t(Cursors().size()); }

Cursor* Cursor::GetByIndex(int32_t index) {
    const CursorList& cursors = Cursors();
    return index >= 0 && size_t(index) < cursors.size() ? cursors[size_t(index)] : nullptr;
}

CursorPoint Cursor::GetViewportPositionByIndex(int32_t index) {
    const Cursor* const cursor = GetByIndex(index);
    return cursor ? cursor->GetViewportPosition() : CursorPoint();
}

Vector2 Cursor::GetNormalizedPositionByIndex(int32_t index) {
    const Cursor* const cursor = GetByIndex(index);
    return cursor ? cursor->GetNormalizedPosition() : Vector2(0.0f, 0.0f);
}

void Cursor::SetPositionByIndex(int32_t index, int32_t x, int32_t y) {
    if (Cursor* const cursor = GetByIndex(index))
        cursor->SetPosition(x, y);
}

Cursor* Cursor::Create() {
    CursorList& cursors = Cursors();
    // The index is the size before the append: with 2 cursors in the list the new one gets index
    // 2. The class's operator new is noexcept, so a failed allocation gives null without running
    // the constructor, and the list must not take that null.
    Cursor* const cursor = new Cursor(int32_t(cursors.size()));
    if (cursor)
        cursors.push_back(cursor);
    return cursor;
}

void Cursor::EnsureDefault() {
    if (Cursors().empty())
        Create();
}

void Cursor::DestroyAll() {
    CursorList& cursors = Cursors();
    for (Cursor* cursor : cursors)
        delete cursor;
    cursors.clear();
    // The list is a static, so clear alone would keep its buffer; this asks for the memory back as
    // well.
    cursors.shrink_to_fit();
}

void Cursor::ClearAllHandles() {
    for (Cursor* cursor : Cursors())
        cursor->ClearHandles();
}

// Properties and look stay as they are, because RollOff does not run.
void Cursor::ReleaseAllRolloverAgents() {
    for (Cursor* cursor : Cursors())
        cursor->mRolloverAgent = nullptr;
}

void Cursor::ClearAllRolloverCallbacks() {
    for (Cursor* cursor : Cursors()) {
        cursor->mRolledOnCallback.clear();
        cursor->mRolledOffCallback.clear();
    }
}

void Cursor::SetMultipleEnabled(bool bEnabled) { gbMultipleEnabled = bEnabled; }

bool Cursor::IsMultipleEnabled() { return gbMultipleEnabled; }

void Cursor::UpdateFromGameWindow() {
    const GameWindow* const window = GameWindow::Get();
    if (!window)
        return;
    for (int32_t mouse = 0; mouse < window->GetMouseCount(); ++mouse) {
        Cursor* const cursor = GetByIndex(window->GetMouseCursorIndex(mouse));
        if (!cursor || !cursor->mbEnabled)
            continue;
        // The window answers in client pixels: the viewport position plus
        // the viewport's offset, which is what a cursor stores.
        const GameWindow::MousePoint point = window->GetMousePosition(mouse);
        // Stored directly rather than through SetPosition, which would send the position back to
        // the window as a mouse move.
        cursor->mPosition = {point.mX, point.mY};
    }
}

void Cursor::WriteDefaultSettings(const Ptr<ResourceConcreteLocation>& location) {
    if (!location)
        return;
    PropertySet settings;
    // The value types are spelled out because ApplySettings asks for these same types and does not
    // take a key of another type.
    settings.SetKeyValue<float>(SizeKey(), kDefaultFileSize);
    settings.SetKeyValue<float>(OffsetXKey(), kDefaultFileOffset);
    settings.SetKeyValue<float>(OffsetYKey(), kDefaultFileOffset);
    settings.SetKeyValue<Color>(ColorKey(), Color(1.0f, 1.0f, 1.0f, 1.0f));
    settings.SetKeyValue<Handle<K3Texture>>(TextureKey(), Handle<K3Texture>());
    LoadPropertySetFromLocation(*location, String(kSettingsFileName), settings, 0);
}

// ---- One cursor ----------------------------------------------------------------------------

Cursor::Cursor(int32_t index) : mIndex(index) {}

Cursor::~Cursor() { ClearHandles(); }

void* Cursor::operator new(size_t size) noexcept { return EngineHeap::AllocTagged(eInputMapperAlloc, uint32_t(size)); }

void Cursor::operator delete(void* block) noexcept { EngineHeap::Free(block); }

// Both handles change together, so a set given during a rollover replaces the rollover look at
// once. With a set that does not resolve, ApplySettings leaves the old look in place.
void Cursor::SetProperties(const Handle<PropertySet>& properties) {
    mhDefaultProperties = properties;
    mhCurrentProperties = mhDefaultProperties;
    ApplySettings();
}

void Cursor::ApplySettings() {
    PropertySet* const settings = mhCurrentProperties.Get();
    if (!settings)
        return;
    // A key of another type leaves its field as it is.
    settings->GetKeyValue<float>(SizeKey(), mSize);
    settings->GetKeyValue<float>(OffsetXKey(), mOffsetX);
    settings->GetKeyValue<float>(OffsetYKey(), mOffsetY);
    settings->GetKeyValue<Color>(ColorKey(), mColor);
    // Unlike the other fields, the texture does not survive a missing or differently typed key: it
    // is emptied, so the texture of the previous set is not carried over.
    const Handle<K3Texture>* const texture = settings->FindKeyValueAs<Handle<K3Texture>>(TextureKey());
    mhTexture = texture ? *texture : Handle<K3Texture>();
}

void Cursor::ClearHandles() {
    mhDefaultProperties.Clear();
    mhCurrentProperties.Clear();
    mhTexture.Clear();
}

void Cursor::SetPosition(int32_t x, int32_t y) {
    const CursorPoint position{x, y};
    // Stops a repeated position from moving the window's mouse again. A new position is stored
    // even when there is no game window to tell.
    if (position == mPosition)
        return;
    mPosition = position;
    if (GameWindow* const window = GameWindow::Get())
        window->SetMousePosition(mIndex, position.mX, position.mY);
}

CursorPoint Cursor::GetViewportPosition() const {
    const CursorPoint offset = ViewportOffset();
    // With the cursor at (200, 150) and a viewport offset of (0, 60), the result is (200, 90). It
    // is not clamped, so a cursor over the letterbox bars can give negative values.
    return {mPosition.mX - offset.mX, mPosition.mY - offset.mY};
}

Vector2 Cursor::GetNormalizedPosition() const {
    if (!GameWindow::Get())
        return Vector2(0.0f, 0.0f);
    return GameWindow::ToNormalized(float(mPosition.mX), float(mPosition.mY));
}

// ---- Rollover -----------------------------------------------------------------------------

Agent* Cursor::GetRolloverAgent() const { return mRolloverAgent.Get(); }

void Cursor::CallRolloverScript(const String& function, Agent* agent) const {
    ScriptManager::CallGlobalInThread(function, agent, GetMetaClassDescription<Agent>());
}

// An agent without a Rollover is not recorded, so GetRolloverAgent stays null over it and
// UpdateRollover tries again on its next call.
void Cursor::RollOn(Agent* agent) {
    const Node* const node = agent ? agent->GetNode() : nullptr;
    const Rollover* const rollover = node ? node->GetObjData<Rollover>() : nullptr;
    if (!rollover)
        return;
    mRolloverAgent = agent;
    // A callback takes the place of the property switch: the script runs and the cursor's look is
    // not touched here.
    if (!mRolledOnCallback.empty()) {
        CallRolloverScript(mRolledOnCallback, agent);
        return;
    }
    // The set is tried first and kept only if it resolves. Otherwise the default handle goes back
    // without being applied, and the fields keep their present values.
    mhCurrentProperties = rollover->GetCursorProperties();
    if (mhCurrentProperties.Get())
        ApplySettings();
    else
        mhCurrentProperties = mhDefaultProperties;
}

void Cursor::RollOff() {
    Agent* const agent = GetRolloverAgent();
    if (!agent)
        return;
    // Chosen by the roll-off name alone: a cursor with just a roll-on callback still gets its
    // default properties applied again here.
    if (!mRolledOffCallback.empty()) {
        CallRolloverScript(mRolledOffCallback, agent);
    } else {
        mhCurrentProperties = mhDefaultProperties;
        ApplySettings();
    }
    // Cleared last, so the agent is still on record while the callback is started or the look
    // restored.
    mRolloverAgent = nullptr;
}

void Cursor::UpdateRollover() {
    Agent* const found = GameWindow::Get() ? GameWindow::PickAgentAtPixel(mPosition.mX, mPosition.mY, true) : nullptr;
    // The null test matters when nothing is under the cursor: that case must go on to RollOff, to
    // leave the agent recorded before.
    if (found && found == GetRolloverAgent())
        return;
    // The roll-off script may destroy the agent found.
    const WeakPtr<Agent> next(found);
    // Leaving comes before entering: RollOff clears mRolloverAgent and restores the default look,
    // and would undo a RollOn made earlier.
    RollOff();
    if (Agent* const agent = next.Get())
        RollOn(agent);
}

// ---- The agent's Rollover -----------------------------------------------------------------

// Copies each delivered value of "Rollover Cursor Props" into the Rollover;
// a value of another type empties it.
class Rollover::KeyFollower final : public FunctionBase {
public:
    explicit KeyFollower(Rollover* rollover) : mpRollover(rollover) {}

    // Two followers are equal when they serve the same Rollover; null or another kind of function
    // fails the cast and compares unequal.
    bool Equals(const FunctionBase* other) const override {
        const auto* const same = dynamic_cast<const KeyFollower*>(other);
        return same && same->mpRollover == mpRollover;
    }
    // The same pointer that the Rollover's destructor hands to RemoveCallbacksOf.
    void* GetTarget() const override { return mpRollover; }
    MetaClassDescription* GetArgType1() const override { return GetMetaClassDescription<Handle<PropertySet>>(); }

    using FunctionBase::Call;
    void Call(void* value, MetaClassDescription* type) override {
        const bool bHandle = value && type == GetMetaClassDescription<Handle<PropertySet>>();
        // The value arrives untyped, so its type is checked before the cast. The cast goes
        // straight from void to HandleBase, which needs that base to lie at the start of
        // Handle<PropertySet>.
        mpRollover->SetCursorProperties(bHandle ? *static_cast<const HandleBase*>(value) : HandleBase());
    }

private:
    Rollover* mpRollover;
};

Symbol Rollover::CursorPropsKey() {
    static const Symbol key("Rollover Cursor Props");
    return key;
}

Symbol Rollover::TextKey() {
    static const Symbol key("Rollover Text");
    return key;
}

Symbol Rollover::TextColorKey() {
    static const Symbol key("Rollover Text Color");
    return key;
}

Symbol Rollover::TextBackgroundColorKey() {
    static const Symbol key("Rollover Text Background Color");
    return key;
}

Symbol Rollover::MeshKey() {
    static const Symbol key("Rollover Mesh");
    return key;
}

// The follower holds a plain pointer to this object and must be off the key before the object
// goes. mpAgent is a plain pointer too, so the agent has to be still alive here. A copy passes its
// own address, for which no follower was added.
Rollover::~Rollover() {
    PropertySet* const props = mpAgent ? mpAgent->GetAgentProperties() : nullptr;
    if (props)
        props->RemoveCallbacksOf(this, CursorPropsKey());
}

void Rollover::Attach(Agent* agent) {
    mpAgent = agent;
    PropertySet* const props = agent ? agent->GetAgentProperties() : nullptr;
    if (!props)
        return;
    if (FunctionBase* const follower = new KeyFollower(this))
        props->AddKeyCallback(CursorPropsKey(), follower);
    // Takes over the value the key has now, so the handle is right before any later change is
    // delivered. A missing key or one of another type empties it.
    const Handle<PropertySet>* const current = props->FindKeyValueAs<Handle<PropertySet>>(CursorPropsKey());
    SetCursorProperties(current ? static_cast<const HandleBase&>(*current) : HandleBase());
}

void Rollover::SetCursorProperties(const HandleBase& properties) { mhCursorProperties = properties; }

void Rollover::AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    // The object is created without an agent; Attach then binds it. When no object comes back,
    // nothing is attached.
    void* const object = AgentModules::CreateModuleObject(agent, module, GetMetaClassDescription<Rollover>());
    if (object)
        static_cast<Rollover*>(object)->Attach(agent.Get());
}
