#include "GameEngine/app/StartupMetaDescriptions.h"

#include "GameEngine/acting/StyleGuideRef.h"
#include "GameEngine/app/input/InputMapperRawEvent.h"
#include "GameEngine/audio/AudioData.h"
#include "GameEngine/containers/AgentMap.h"
#include "GameEngine/containers/DFA.h"
#include "GameEngine/dialog/DlgObjID.h"
#include "GameEngine/dialog/NoteCategory.h"
#include "GameEngine/dialog/legacy/DialogExchange.h"
#include "GameEngine/language/LanguageResourceProxy.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/UID.h"
#include "GameEngine/render/resources/FontConfig.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/script/ScriptPointerContainers.h"

namespace {

using DescriptionGetter = MetaClassDescription* (*)();

// Records first, then the containers that hold them.
constexpr DescriptionGetter kStartupBatch[] = {
    &GetMetaClassDescription<Color>,
    &GetMetaClassDescription<UID::Generator>,
    &GetMetaClassDescription<UID::Owner>,
    &GetMetaClassDescription<InputMapper::RawEvent>,
    &GetMetaClassDescription<Scene::AddSceneInfo>,
    &GetMetaClassDescription<ResourceAddress>,
    &GetMetaClassDescription<DlgObjID>,
    &GetMetaClassDescription<NoteCategory>,
    &GetMetaClassDescription<DialogExchange::ExchangeElem>,
    &GetMetaClassDescription<LanguageResourceProxy::ModRes>,
    &GetMetaClassDescription<AudioData>,
    &GetMetaClassDescription<FontConfig>,
    &GetMetaClassDescription<StyleGuideRef>,
    &GetMetaClassDescription<DFA<String>::State<String>>,
    &GetMetaClassDescription<AgentMap::AgentMapEntry>,
    &GetMetaClassDescription<LuaCallback*>,
    &GetMetaClassDescription<ScriptObject*>,
    &GetMetaClassDescription<void*>,
    &GetMetaClassDescription<DArray<int32_t>>,
    &GetMetaClassDescription<DArray<bool>>,
    &GetMetaClassDescription<DArray<InputMapper*>>,
    &GetMetaClassDescription<DArray<DialogExchange::ExchangeElem>>,
    &GetMetaClassDescription<DCArray<DlgObjID>>,
    &GetMetaClassDescription<DCArray<FontConfig>>,
    &GetMetaClassDescription<List<LuaCallback*>>,
    &GetMetaClassDescription<Map<String, NoteCategory>>,
    &GetMetaClassDescription<Map<int32_t, LanguageResourceProxy::ModRes>>,
    &GetMetaClassDescription<Map<int32_t, DCArray<FontConfig>>>,
    &GetMetaClassDescription<Map<String, DFA<String>::State<String>>>,
    &GetMetaClassDescription<Map<String, AgentMap::AgentMapEntry>>,
    &GetMetaClassDescription<Map<void*, ScriptObject*>>,
};

} // namespace

void RegisterStartupMetaClassDescriptions() {
    RegisterAgentTypeDescriptions();
    for (const DescriptionGetter get : kStartupBatch)
        get();
}
