// Sound banks that do not load, in a whole engine with the demo's places:
// each is refused on the console by its name with its reason, a script's
// SoundLoadEventBank of it answers false, and the frames go on. The banks
// are written here from the stand-in's bank layout (a header of "BANK",
// version, flags and four record counts, then the records), one bus record
// long, and then damaged; every one that found a fault is kept among the
// bank fuzz target's inputs.

#include "DemoContent.h"
#include "EngineTestSupport.h"

#include "../script/ScriptTestSupport.h"

#include "GameEngine/core/Console.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

void PutWord(std::string& bytes, uint32_t value, int size) {
    for (int i = 0; i < size; ++i)
        bytes += char((value >> (8 * i)) & 0xff);
}

void PutText(std::string& bytes, const std::string& text) {
    PutWord(bytes, uint32_t(text.size()), 2);
    bytes += text;
}

// A bank of one bus ("bus:/", no parent): 28 bytes of header, 39 of bus.
std::string OneBusBank(uint32_t flags) {
    std::string bytes = "BANK";
    PutWord(bytes, 1, 4);      // version
    PutWord(bytes, flags, 4);  // bit 0: strings bank
    for (uint32_t count : {0u, 1u, 0u, 0u})  // events, buses, audio table, paths
        PutWord(bytes, count, 4);
    PutWord(bytes, 0x0b5e55ed, 4);
    PutWord(bytes, 0xc0de, 2);
    PutWord(bytes, 0x0001, 2);
    bytes += std::string(8, '\x01');
    PutText(bytes, "bus:/");
    bytes += std::string(16, '\0');
    return bytes;
}

std::string WithWord(std::string bytes, size_t at, uint32_t value) {
    std::string word;
    PutWord(word, value, 4);
    bytes.replace(at, 4, word);
    return bytes;
}

struct DamagedBank {
    const char* mCase;
    bool mbPresent;
    std::string mBytes;
    // What the console line gives as the reason.
    const char* mReason;
};

std::vector<DamagedBank> DamagedBanks() {
    const std::string whole = OneBusBank(0);
    return {
        {"cut_in_the_magic", true, whole.substr(0, 3), "damaged"},
        {"cut_in_the_counts", true, whole.substr(0, 20), "damaged"},
        {"cut_after_the_header", true, whole.substr(0, 28), "damaged"},
        {"cut_in_the_bus", true, whole.substr(0, 50), "damaged"},
        {"huge_event_count", true, WithWord(whole, 12, 0x80000000u), "damaged"},
        {"huge_path_count", true, WithWord(whole, 24, 0x80000000u), "damaged"},
        {"empty", true, std::string(), "empty"},
        {"missing", false, std::string(), "no resource location holds it"},
    };
}

class BankReports {
public:
    BankReports() {
        ConsoleBase::Initialize();
        ConsoleBase::GetConsole()->AddListener(&Listen, this);
    }
    ~BankReports() { Detach(); }
    void Detach() {
        if (ConsoleBase* const console = ConsoleBase::GetConsole())
            console->RemoveListener(&Listen, this);
    }
    // The lines that name the bank.
    std::vector<std::string> About(const std::string& bank) const {
        std::vector<std::string> found;
        for (const std::string& line : mLines)
            if (line.find("\"" + bank + "\"") != std::string::npos)
                found.push_back(line);
        return found;
    }

private:
    static void Listen(const TextBuffer::Line& line, void* user) {
        static_cast<BankReports*>(user)->mLines.push_back(line.GetText());
    }
    std::vector<std::string> mLines;
};

class DamagedSoundBank : public EngineTest::EngineFixture {
protected:
    // The demo's places and banks, the case's bank written over `name`.
    void WriteGame(const DamagedBank& bank, const std::string& name) {
        EngineTest::CopyDemoPlaces(GameFolder());
        EngineTest::CopyDemoSoundBanks(GameFolder());
        std::filesystem::remove(GameFolder() + name);
        if (bank.mbPresent)
            WriteFile(name, bank.mBytes);
    }
    void ExpectRefused(const BankReports& reports, const DamagedBank& bank, const std::string& name) {
        const std::vector<std::string> lines = reports.About(name);
        ASSERT_EQ(lines.size(), 1u) << "one report of the bank";
        EXPECT_NE(lines[0].find(bank.mReason), std::string::npos) << lines[0];
    }
};

// The master bank damaged: the start goes on without Studio banks, says
// why, and the harbour's frames (its music asks the audio side for its
// event's length) run on.
TEST_F(DamagedSoundBank, AMasterBankThatDoesNotLoadIsReportedAndTheFramesGoOn) {
    for (const DamagedBank& bank : DamagedBanks()) {
        if (!bank.mbPresent)
            continue;   // a game without Studio banks: nothing to report
        SCOPED_TRACE(bank.mCase);
        WriteGame(bank, "Master Bank.bank");
        BankReports reports;
        ASSERT_TRUE(StartEngine());
        ASSERT_NE(OpenScene("harbour", 30), nullptr);
        RunFrames(30);
        ExpectRefused(reports, {bank.mCase, true, {}, "damaged"}, "Master Bank.bank");
        reports.Detach();
        StopEngine();
    }
}

// A script's bank: false at once when no location holds it or it is empty;
// a damaged one is refused by the audio side, reported, and answers false
// from then on.
TEST_F(DamagedSoundBank, AScriptBankThatDoesNotLoadIsRefusedByName) {
    const std::string name = "harbour_extra.bank";
    for (const DamagedBank& bank : DamagedBanks()) {
        SCOPED_TRACE(bank.mCase);
        WriteGame(bank, name);
        BankReports reports;
        ASSERT_TRUE(StartEngine());
        ASSERT_NE(OpenScene("harbour", 4), nullptr);
        const bool bAtOnce = !bank.mbPresent || bank.mBytes.empty();
        ASSERT_TRUE(ScriptTest::RunLua("first_answer = SoundLoadEventBank('" + name + "')"));
        RunFrames(10);
        ASSERT_TRUE(ScriptTest::RunLua(std::string("assert(first_answer == ") + (bAtOnce ? "false" : "true") +
                                       ", 'the first answer') "
                                       "assert(SoundLoadEventBank('" + name + "') == false, 'asked again')"));
        RunFrames(10);
        ExpectRefused(reports, bank, name);
        reports.Detach();
        StopEngine();
    }
}

} // namespace
