#include "GameEngine/scene/Scene.h"

namespace {
uint32_t gSceneUpdates = 0;
uint32_t gSceneCloseAlls = 0;
}

void Scene::UpdateAll() { ++gSceneUpdates; }

void Scene::CloseAll() { ++gSceneCloseAlls; }

uint32_t Scene::GetOpenCount() { return 0; }

Scene* Scene::GetTopScene() { return nullptr; }

uint32_t Scene::GetUpdateCount() { return gSceneUpdates; }

uint32_t Scene::GetCloseAllCount() { return gSceneCloseAlls; }
