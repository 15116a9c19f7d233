// The services the layers below ask of the scene layer.

#include "GameEngine/scene/SceneServices.h"

#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/content/ContentServices.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/objects/RenderObjectServices.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Cursor.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/script/ScriptServices.h"
#include "GameEngine/services/ViewSizeService.h"

namespace {

class SceneLayerServices final : public ScriptAgentService,
                                 public ScriptCursorService,
                                 public PreferencesSceneService,
                                 public CurrentSaveService,
                                 public ViewSizeService,
                                 public RenderObjectSceneService {
public:
    MetaClassDescription* GetAgentDescription() override { return GetMetaClassDescription<Agent>(); }
    Agent* FindAgent(Symbol name) override { return Agent::FindAgent(name).Get(); }
    HandleBase GetAgentProperties(Agent* agent) override {
        if (!agent)
            return HandleBase();
        return agent->GetAgentPropertiesHandle();
    }
    String GetAgentName(Agent* agent) override { return agent ? agent->GetName() : String(); }
    MetaClassDescription* GetSceneDescription() override { return GetMetaClassDescription<Scene>(); }
    Scene* GetAgentScene(Agent* agent) override { return agent ? agent->GetScene() : nullptr; }

    void ClearRolloverCallbacks() override { Cursor::ClearAllRolloverCallbacks(); }

    bool GetTopSceneFloat(Symbol key, float& out) override {
        const Ptr<Scene> top = Scene::GetTopScene();
        const Ptr<Agent> agent = top ? top->GetSceneAgent() : Ptr<Agent>();
        PropertySet* const properties = agent ? agent->GetAgentProperties() : nullptr;
        return properties && properties->GetKeyValue<float>(key, out, 1);
    }

    // The save/load manager keeps no save bundle yet.
    ResourceBundle* GetCurrentSave() override { return nullptr; }

    void OnViewSizeChanged() override { Camera::InvalidateAllProjections(); }
    void AddRenderObject(Scene* scene, RenderObjectInterface* object, int32_t placement) override {
        scene->AddRenderObject(object, placement);
    }
    void RemoveRenderObject(Scene* scene, RenderObjectInterface* object) override {
        scene->RemoveRenderObject(object);
    }
    void AddLight(Scene* scene, LightInstance* light) override { scene->AddLight(light); }
    void RemoveLight(Scene* scene, LightInstance* light) override { scene->RemoveLight(light); }
    LightGroup* GetLightGroup(Scene* scene, Symbol name, bool bCreate) override {
        return scene->GetLightGroup(name, bCreate);
    }
    void InvalidateLighting(Scene* scene) override { scene->InvalidateLighting(); }
};

SceneLayerServices gSceneLayerServices;

}  // namespace

void InstallSceneServices() {
    Service<ScriptAgentService>::Install(gSceneLayerServices);
    Service<ScriptCursorService>::Install(gSceneLayerServices);
    Service<PreferencesSceneService>::Install(gSceneLayerServices);
    Service<CurrentSaveService>::Install(gSceneLayerServices);
    Service<ViewSizeService>::Install(gSceneLayerServices);
    Service<RenderObjectSceneService>::Install(gSceneLayerServices);
}

void RemoveSceneServices() {
    Service<ScriptAgentService>::Remove(gSceneLayerServices);
    Service<ScriptCursorService>::Remove(gSceneLayerServices);
    Service<PreferencesSceneService>::Remove(gSceneLayerServices);
    Service<CurrentSaveService>::Remove(gSceneLayerServices);
    Service<ViewSizeService>::Remove(gSceneLayerServices);
    Service<RenderObjectSceneService>::Remove(gSceneLayerServices);
}
