#pragma once

// The render thread: a thread named "RenderThread" that receives one command
// list per frame. The main thread builds a frame's list and hands it over
// with EndFrame; the thread takes each submitted list in order and executes
// it, then deletes the resources waiting for deletion (K3GFXResource). No
// passes exist yet, so every list is empty. Start, Stop, Flush and
// EndFrame are main-thread calls; the counts may be read from any thread.

#include <cstdint>

class String;

class RenderThread {
public:
    static constexpr uint32_t kStackSize = 65536;

    // Starts the thread unless it runs; returns once it runs.
    static void Start();
    // Finishes every submitted frame, then joins the thread and frees its
    // state. Nothing when it does not run.
    static void Stop();
    // Blocks until every submitted frame is done. Nothing when not running.
    static void Flush();
    // Submits the frame being built and starts a new one. Nothing when not
    // running: there is no one to draw it.
    static void EndFrame();

    static bool IsRunning();
    // Frames submitted and completed since the last Start.
    static uint32_t GetSubmittedCount();
    static uint32_t GetCompletedCount();
    // The name the running thread reported when it started (the engine
    // name, not the one cut for the OS); empty when not running.
    static String GetThreadName();
    // Frames executed on a thread that is not the main thread.
    static uint32_t GetCompletedOffMainThreadCount();
};

// True while a render thread runs; safe from any thread.
bool RenderThreadExists();
// True on the thread that issues device calls: the render thread while one
// runs, otherwise the main thread.
bool IsRenderingThread();
