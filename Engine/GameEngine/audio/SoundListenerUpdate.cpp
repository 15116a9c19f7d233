// The frame's listener and reverb-snapshot passes of the main-thread sound
// update.

#include "GameEngine/audio/AudioThreadMessages.h"
#include "GameEngine/audio/AudioThreadQueues.h"
#include "GameEngine/audio/PlaybackScheduler.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/SoundSceneService.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/core/Service.h"

#include <algorithm>
#include <cmath>

namespace {

// Moves smaller than this (squared) and turns within this per component
// are not worth a message.
constexpr float kMinMoveSquared = 0.0001f;
// Compared with each quaternion component, so it is not an angle.
constexpr float kMinTurn = 0.001f;

bool HasTurned(const Quaternion& a, const Quaternion& b) {
    return std::fabs(a.x - b.x) > kMinTurn || std::fabs(a.y - b.y) > kMinTurn || std::fabs(a.z - b.z) > kMinTurn ||
           std::fabs(a.w - b.w) > kMinTurn;
}

Vector3 Blend(const Vector3& from, const Vector3& to, float t) { return from + (to - from) * t; }

} // namespace

// Takes the scene's listener and player origin as the target, moves the current state there at
// once or over a glide, and posts the current state when something changed. Without a scene or
// service the target stays, but a running glide and an owed post still go on.
void SoundSystem::Implementation::UpdateListener(const Scene* scene, AudioCommandQueue& queue) {
    SoundSceneService* const service = Service<SoundSceneService>::Get();
    bool bChanged = false;
    if (scene && service) {
        // Zero turns gliding off. With a threshold of 2, a move of 3 units glides (9 > 4) and one
        // of 1.5 jumps (2.25 < 4).
        float threshold = 0.0f;
        if (!service->GetListenerLerpDistance(scene, threshold))
            threshold = 0.0f;
        // Whether a move of this squared length glides rather than jumps.
        const auto glides = [threshold](float squared) { return threshold > 0.0f && squared > threshold * threshold; };
        bool bGlide = false;

        const WeakPtr<Agent> origin = service->GetPlayerOriginAgent(scene);
        if (origin.GetObject() != mpPlayerOriginAgent.GetObject()) {
            mpPlayerOriginAgent = origin;
            bChanged = true;
        }
        const bool bHasOrigin = origin.GetObject() != nullptr;
        // Set in the current state too, because the message is filled from that and a flag cannot
        // glide.
        if (bHasOrigin != mListenerTarget.mbHasPlayerOrigin) {
            mListenerTarget.mbHasPlayerOrigin = bHasOrigin;
            mListenerCurrent.mbHasPlayerOrigin = bHasOrigin;
            bChanged = true;
        }
        Vector3 position;
        if (bHasOrigin && service->GetAgentWorldPosition(origin, position)) {
            const float squared = (position - mListenerTarget.mPlayerOriginPosition).LengthSquared();
            // Measured from the last accepted target, not the last frame, so slow drift adds up:
            // at 0.004 a frame the third frame reaches 0.012, squared 0.000144, and is taken.
            if (squared > kMinMoveSquared) {
                mListenerTarget.mPlayerOriginPosition = position;
                bChanged = true;
                if (glides(squared)) {
                    bGlide = true;
                } else {
                    mListenerFrom.mPlayerOriginPosition = position;
                    mListenerCurrent.mPlayerOriginPosition = position;
                }
            }
        }

        const WeakPtr<Agent> listener = service->GetListenerAgent(scene);
        Quaternion orientation;
        // Both lookups must succeed; otherwise the listener keeps its last target.
        if (service->GetAgentWorldPosition(listener, position) &&
            service->GetAgentWorldRotation(listener, orientation)) {
            const float squared = (position - mListenerTarget.mPosition).LengthSquared();
            if (squared > kMinMoveSquared || HasTurned(orientation, mListenerTarget.mOrientation)) {
                mListenerTarget.mPosition = position;
                mListenerTarget.mOrientation = orientation;
                bChanged = true;
                // Only distance counts here, so a turn on the spot is applied at once.
                if (glides(squared)) {
                    bGlide = true;
                } else {
                    mListenerFrom.mPosition = position;
                    mListenerFrom.mOrientation = orientation;
                    mListenerCurrent.mPosition = position;
                    mListenerCurrent.mOrientation = orientation;
                }
            }
        }
        // Done after both checks so that listener and origin share one start and one clock.
        // Starting from the current state lets a new glide take over from an unfinished one
        // without a jump back.
        if (bGlide) {
            mListenerFrom = mListenerCurrent;
            mListenerTimeLeft = kListenerGlideSeconds;
        }
    }

    bool bPost = bChanged || mbListenerPostOwed;
    if (mListenerTimeLeft > 0.0f) {
        // The timer is lapped only during a glide, so the first lap may cover a long idle time;
        // the cap limits that step.
        const float lap = std::min(float(mListenerLapTimer.Lap()), kListenerMaxLapSeconds);
        mListenerTimeLeft = std::max(mListenerTimeLeft - lap, 0.0f);
        // Runs from 0 to 1 as the time left falls: with a quarter left, t is 0.75.
        const float t = 1.0f - mListenerTimeLeft / kListenerGlideSeconds;
        mListenerCurrent.mPosition = Blend(mListenerFrom.mPosition, mListenerTarget.mPosition, t);
        mListenerCurrent.mPlayerOriginPosition =
            Blend(mListenerFrom.mPlayerOriginPosition, mListenerTarget.mPlayerOriginPosition, t);
        Quaternion::Slerp(mListenerCurrent.mOrientation, mListenerFrom.mOrientation, mListenerTarget.mOrientation, t);
        bPost = true;
    }
    if (!bPost)
        return;
    AudioThreadMessages::ListenerPayload payload;
    payload.mPosition = mListenerCurrent.mPosition;
    payload.mOrientation = mListenerCurrent.mOrientation;
    payload.mUsePlayerOrigin = mListenerCurrent.mbHasPlayerOrigin ? 1 : 0;
    payload.mPlayerPosition = mListenerCurrent.mPlayerOriginPosition;
    // A record the queue did not take is owed, and the next frame posts the state current by then.
    mbListenerPostOwed = !queue.AppendRecord(SoundKeys::kUpdateListener, payload);
}

// Keeps at most one play request for the scene's reverb snapshot, with -1 as the id when there is
// none. Without a scene or service the snapshot name stays empty, which ends a request for a named
// one.
void SoundSystem::Implementation::UpdateReverbSnapshot(const Scene* scene, SoundSystem& sounds) {
    SoundSceneService* const service = Service<SoundSceneService>::Get();
    float intensity = 1.0f;
    SoundEventName<1> snapshot;
    if (scene && service) {
        float value = 1.0f;
        if (service->GetReverbIntensity(scene, value))
            intensity = value;
        snapshot = service->GetReverbSnapshotName(scene);
    }

    PlaybackScheduler* request = mReverbRequestId >= 0 ? sounds.FindPlayRequest(mReverbRequestId) : nullptr;
    // A request the play-request pass has removed is no longer ours.
    if (!request)
        mReverbRequestId = -1;
    const PlaybackChannelRequest* const data = request ? request->GetRequest() : nullptr;
    // A live request is kept while it plays the same event; with no request, there is nothing to
    // do only if no snapshot is wanted.
    const bool bKeep = request ? data && data->mTarget.IsEventByName() &&
                                     data->mTarget.GetEventName().mEventGuid == snapshot.mEventGuid
                               : snapshot.IsEmpty();
    if (!bKeep) {
        if (request) {
            request->StopWithCoda();
            mReverbRequestId = -1;
        }
        if (!snapshot.IsEmpty()) {
            PlaybackChannelRequest reverb;
            reverb.mTarget = SoundReference(snapshot);
            reverb.mbControllerFree = true;
            reverb.mVolume = intensity;
            mReverbRequestId = sounds.PlayChannelRequest(reverb);
        }
    }
    // Looked up again because the id may now be a new request's. Setting the volume every frame
    // lets the intensity change without restarting the snapshot.
    if (PlaybackScheduler* const current = mReverbRequestId >= 0 ? sounds.FindPlayRequest(mReverbRequestId) : nullptr)
        current->SetChannelVolume(intensity);
}
