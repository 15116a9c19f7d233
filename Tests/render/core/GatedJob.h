#pragma once

// A job that ends with a chosen result once its gate opens (at once without
// a gate), for tests of what waits for jobs.

#include "GameEngine/core/Event.h"
#include "GameEngine/core/Job.h"
#include "GameEngine/core/JobScheduler.h"

#include <atomic>

class GatedJob : public Job {
public:
    GatedJob(int32_t result, Event* gate) : Job(1, 0, 0.0f, 0, 0), mEndResult(result), mpGate(gate) {}
    Job* Run(JobWorker*) override {
        mbEntered = true;
        if (mpGate)
            mpGate->Wait();
        mResult = mEndResult;
        return nullptr;
    }
    std::atomic<bool> mbEntered{false};

private:
    int32_t mEndResult;
    Event* mpGate;
};

// Submitted to the engine's scheduler; the handle holds the only reference.
inline JobHandleBase SubmitGatedJob(int32_t result, Event* gate) {
    GatedJob* const job = new GatedJob(result, gate);
    GetJobScheduler()->Submit(job);
    return JobHandleBase(job);
}
