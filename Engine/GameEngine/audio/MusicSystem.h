#pragma once

// The music of each scene, one entry per scene by the scene's name, kept by
// the sound system's main-thread side. Built so far: the entries and the
// drift request, by which a scene's music carries on across the coming
// scene change instead of stopping with it. The music agent module that
// gives a scene its music and the per-frame update that starts, pauses and
// hands channels over between entries are still to come: until then an
// entry plays nothing. Main thread only.

#include "GameEngine/meta/Symbol.h"

#include <vector>

class MusicSystem {
public:
    struct Entry {
        Symbol mScene;
        // Set by StartDrift; the update makes the entry ownerless once its
        // scene is no longer on top.
        bool mbDriftRequested = false;
    };

    // The scene's entry, made (in entry order) when missing.
    Entry& GetOrAddEntry(Symbol scene);
    const Entry* FindEntry(Symbol scene) const;
    // Marks the scene's entry for drift; no effect when the scene has none.
    void StartDrift(Symbol scene);

private:
    std::vector<Entry> mEntries;
};
