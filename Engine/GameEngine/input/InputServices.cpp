#include "GameEngine/input/InputServices.h"

#include "GameEngine/core/Service.h"
#include "GameEngine/input/InputMapper.h"
#include "GameEngine/script/ScriptServices.h"

namespace {

class InputLayerServices final : public ScriptInputService {
public:
    void ReleaseInputHandlers() override { InputMapper::ReleaseAllHandlerReferences(); }
};

InputLayerServices gInputLayerServices;

} // namespace

void InstallInputServices() { Service<ScriptInputService>::Install(gInputLayerServices); }

void RemoveInputServices() { Service<ScriptInputService>::Remove(gInputLayerServices); }
