#pragma once

// Jobs that encipher or decipher their predecessor's output in place with the
// shared cipher. The output is the input's record; only whole 8-byte blocks
// of the bytes it completed change, the last 0 to 7 stay as they were. The
// job keeps its input handle, so the buffer lives as long as the job.

#include "GameEngine/core/Job.h"
#include "GameEngine/resources/DataStream.h"

class JobWorker;

struct CipherJobRecord {
    int32_t mPriority = 1;
    float mSubPriority = 0.0f;
};

class CipherJob : public Job {
public:
    void* GetOutput() override { return &mOutput; }

    DataStreamOp mOutput;

protected:
    explicit CipherJob(const CipherJobRecord& record);
    // A failed or missing input passes its result on with an empty output;
    // so does a shared cipher that is absent or not keyed (result 2).
    Job* RunCipher(bool encipher);
};

class EncryptJob final : public CipherJob {
public:
    explicit EncryptJob(const CipherJobRecord& record) : CipherJob(record) {}
    Job* Run(JobWorker*) override { return RunCipher(true); }
};

class DecryptJob final : public CipherJob {
public:
    explicit DecryptJob(const CipherJobRecord& record) : CipherJob(record) {}
    Job* Run(JobWorker*) override { return RunCipher(false); }
};

// Enciphers or deciphers the whole 8-byte blocks of the buffer's first
// length bytes in place with the shared cipher, as the jobs do; false, with
// nothing changed, when the shared cipher is absent or not keyed.
bool RunSharedCipher(void* buffer, uint32_t length, bool encipher);

// Each makes the job, submits it to run after `after` and answers its handle
// (empty when the heap cannot supply it or there is no scheduler).
JobHandle<DataStreamOp> StartEncrypt(const JobHandleBase& after, const CipherJobRecord& record);
JobHandle<DataStreamOp> StartDecrypt(const JobHandleBase& after, const CipherJobRecord& record);
