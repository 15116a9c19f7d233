/*
 * Keeps one process-wide record of the audio calls made and of the results set up in advance for
 * them. EnterCall logs an entry and takes a result waiting under the entry's first word, while
 * TakeInjection takes one and logs nothing. CallLog and CallsOf hand out copies, and the record's
 * one mutex guards each access.
 */
#include "Platform/audio/Calls.h"

#include <map>
#include <mutex>

namespace AudioStandIn {
namespace {

// The log keeps the newest entries only, so a long run stays bounded.
constexpr size_t kMostLogEntries = 1 << 16;

struct Injection {
    FMOD_RESULT result = FMOD_OK;
    int timesLeft = 0; // kAlways: never runs out
};

struct CallRecord {
    std::mutex lock;
    std::vector<std::string> log;
    std::map<std::string, Injection> injections;
};

// Never destroyed: the audio thread may still call in while the process
// ends.
CallRecord& Record()
{
    static CallRecord* const record = new CallRecord;
    return *record;
}

// An entry without arguments has no space: find gives npos and the whole entry is the name.
std::string CallName(const std::string& entry)
{
    return entry.substr(0, entry.find(' '));
}

// The caller holds record.lock. A count of 2 answers twice: the first take leaves 1, the second
// reaches 0 and erases the entry.
bool TakeLocked(CallRecord& record, const std::string& call, FMOD_RESULT& result)
{
    const auto found = record.injections.find(call);
    if (found == record.injections.end())
        return false;
    result = found->second.result;
    if (found->second.timesLeft != kAlways && --found->second.timesLeft <= 0)
        record.injections.erase(found);
    return true;
}

} // namespace

std::vector<std::string> CallLog()
{
    CallRecord& record = Record();
    std::lock_guard<std::mutex> guard(record.lock);
    return record.log;
}

void ClearCallLog()
{
    CallRecord& record = Record();
    std::lock_guard<std::mutex> guard(record.lock);
    record.log.clear();
}

std::vector<std::string> CallsOf(const std::string& call)
{
    std::vector<std::string> calls;
    for (const std::string& entry : CallLog())
        if (CallName(entry) == call)
            calls.push_back(entry);
    return calls;
}

// Zero times withdraws the injection, a negative count means kAlways, and a second call for the
// same name replaces the first.
void InjectResult(const std::string& call, FMOD_RESULT result, int times)
{
    CallRecord& record = Record();
    std::lock_guard<std::mutex> guard(record.lock);
    if (times == 0)
        record.injections.erase(call);
    else
        record.injections[call] = Injection{result, times < 0 ? kAlways : times};
}

void ClearInjections()
{
    CallRecord& record = Record();
    std::lock_guard<std::mutex> guard(record.lock);
    record.injections.clear();
}

bool TakeInjection(const std::string& call, FMOD_RESULT& result)
{
    CallRecord& record = Record();
    std::lock_guard<std::mutex> guard(record.lock);
    return TakeLocked(record, call, result);
}

FMOD_RESULT EnterCall(std::string entry)
{
    CallRecord& record = Record();
    std::lock_guard<std::mutex> guard(record.lock);
    // A full log drops its older half: at 65536 entries the first 32768 go.
    if (record.log.size() >= kMostLogEntries)
        record.log.erase(record.log.begin(), record.log.begin() + kMostLogEntries / 2);
    FMOD_RESULT result = FMOD_OK;
    if (!record.injections.empty())
        TakeLocked(record, CallName(entry), result);
    // Moved only here, as CallName above still reads the text.
    record.log.push_back(std::move(entry));
    return result;
}

} // namespace AudioStandIn
