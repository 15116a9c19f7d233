/*
 * Keeps a single observer, so setting another replaces it, and Note calls it on the caller's own
 * thread before returning.
 */
#include "GameEngine/app/EngineSteps.h"

#include "GameEngine/app/GameEngine.h"

namespace {
GameEngine::StepObserver gObserver = nullptr;
void* gObserverData = nullptr;
} // namespace

void GameEngine::SetStepObserver(StepObserver observer, void* userData) {
    gObserver = observer;
    gObserverData = userData;
}

void EngineSteps::Note(const char* step) {
    if (gObserver)
        gObserver(step, gObserverData);
}
