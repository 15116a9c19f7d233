/*
 * Runs a Python web server as a child process on the loopback address and reads back what it was
 * asked. Certificates come from the openssl tool and must be in the folder before Start is called
 * with a TLS identity. Start hands the script a scenario file and a log file, then learns the port
 * from the child's standard output, and Url builds addresses from it. The log file is the only way
 * back for requests: ReadLog parses it afresh on each call, also after Stop.
 */
#include "WebFake.h"

#include <rapidjson/document.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The command goes through the shell with its output dropped, so on failure the command text
// itself becomes the error.
bool Run(const std::string& command, std::string& error) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) == 0)
        return true;
    error = command;
    return false;
}

bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    return bool(file);
}

// A key and a certificate for `subjectAlternativeName`, signed by the
// authority `ca` (both files under folder).
bool MakeLeaf(const std::string& folder, const std::string& name, const std::string& ca,
              const std::string& subjectAlternativeName, std::string& error) {
    // Folder and name are joined with nothing between them, so the folder must end in a slash.
    const std::string base = folder + name;
    if (!WriteFile(base + ".ext", "subjectAltName=" + subjectAlternativeName +
                                      "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"))
        return false;
    // The request must exist before it can be signed, hence the order. The serial is 1000 plus the
    // name's length, its digits read as hex: "trusted" gives 0x1007 and "other-host" 0x1010, so
    // the two leaves of "ca" differ. A new leaf under the same authority needs a name of another
    // length.
    return Run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout '" + base +
                   ".key' -out '" + base + ".csr' -subj '/CN=" + name + "'",
               error) &&
           Run("openssl x509 -req -in '" + base + ".csr' -CA '" + folder + ca + ".pem' -CAkey '" + folder + ca +
                   ".key' -set_serial 0x" + std::to_string(1000 + name.size()) + " -days 2 -out '" + base +
                   ".pem' -extfile '" + base + ".ext'",
               error);
}

// Self-signed, with the key left beside the certificate because MakeLeaf signs with it.
bool MakeAuthority(const std::string& folder, const std::string& name, std::string& error) {
    const std::string base = folder + name;
    return Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout '" + base +
                   ".key' -out '" + base + ".pem' -days 2 -subj '/CN=" + name +
                   "' -addext 'basicConstraints=critical,CA:TRUE' -addext 'keyUsage=critical,keyCertSign,cRLSign'",
               error);
}

} // namespace

// Authorities come first, as the leaves are signed with their files; the chain stops at the first
// failure. "trusted" matches the address Url uses, "other-host" has the right authority but
// another host, and "stray" has the right address but an authority apart from "ca".
bool WebFake::MakeCertificates(const std::string& folder, std::string& error) {
    return MakeAuthority(folder, "ca", error) && MakeAuthority(folder, "stray-ca", error) &&
           MakeLeaf(folder, "trusted", "ca", "IP:127.0.0.1", error) &&
           MakeLeaf(folder, "other-host", "ca", "DNS:other.invalid", error) &&
           MakeLeaf(folder, "stray", "stray-ca", "IP:127.0.0.1", error);
}

bool WebFake::Start(const std::string& folder, const std::string& name, const std::string& scenarioJson,
                    Identity identity, std::string& error) {
    // A server still running is ended first, or its process id would be overwritten and the child
    // never reaped.
    Stop();
    const std::string scenario = folder + name + ".json";
    mLogFile = folder + name + ".log";
    // Emptying the log keeps requests of an earlier run under the same name out of ReadLog.
    if (!WriteFile(scenario, scenarioJson) || !WriteFile(mLogFile, "")) {
        error = "cannot write " + scenario;
        return false;
    }
    std::vector<std::string> args = {"python3", WEB_FAKE_SCRIPT, "--scenario", scenario, "--log", mLogFile};
    const char* certificate = nullptr;
    switch (identity) {
    case Identity::ePlain: break;
    case Identity::eTrusted: certificate = "trusted"; break;
    case Identity::eOtherHost: certificate = "other-host"; break;
    case Identity::eStrayAuthority: certificate = "stray"; break;
    // Same certificate as eTrusted, so the capped protocol version is the only difference between
    // the two.
    case Identity::eOldTls:
        certificate = "trusted";
        args.insert(args.end(), {"--tls-max", "1.1"});
        break;
    }
    mbTls = certificate != nullptr;
    if (certificate)
        args.insert(args.end(), {"--cert", folder + certificate + ".pem", "--key", folder + certificate + ".key"});

    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        error = "no pipe";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    // These pointers lead into the strings of args, which must stay unchanged until the spawn call
    // returns.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawnp(&mPid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up its write end here; while it held one, the read below would never see
    // end of file if the child died.
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        // A failed spawn leaves the id unspecified, so it is reset to keep Stop from signalling
        // some other process.
        mPid = -1;
        error = "cannot start python3";
        return false;
    }
    // The first line names the port; end of file means the server died.
    std::string line;
    char c = 0;
    // Blocks until a newline, end of file or a read error; one byte at a time, so nothing past the
    // line is consumed.
    while (read(pipeEnds[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(pipeEnds[0]);
    if (line.rfind("PORT ", 0) != 0) {
        Stop();
        error = "the web fake did not start: '" + line + "'";
        return false;
    }
    // Skips the five characters of the prefix: "PORT 8080" gives 8080.
    mPort = std::atoi(line.c_str() + 5);
    return true;
}

void WebFake::Stop() {
    // Zero or a negative id would make kill signal a whole group of processes, so this also makes
    // repeated calls harmless.
    if (mPid <= 0)
        return;
    kill(mPid, SIGTERM);
    int status = 0;
    // Waiting reaps the child; a wait interrupted by a signal is begun again.
    while (waitpid(mPid, &status, 0) < 0 && errno == EINTR) {
    }
    mPid = -1;
    mPort = 0;
}

// The path is appended as it stands and so brings its own leading slash.
std::string WebFake::Url(const std::string& path) const {
    return std::string(mbTls ? "https" : "http") + "://127.0.0.1:" + std::to_string(mPort) + path;
}

std::vector<WebFakeRequest> WebFake::ReadLog() const {
    std::vector<WebFakeRequest> requests;
    std::ifstream file(mLogFile);
    for (std::string line; std::getline(file, line);) {
        rapidjson::Document entry;
        entry.Parse(line.c_str());
        // One JSON object per line; a blank or half-written line is passed over, and a log that
        // cannot be opened gives an empty list.
        if (entry.HasParseError() || !entry.IsObject())
            continue;
        WebFakeRequest request;
        // A missing key or a value of another type reads as empty text; the numbers below keep the
        // request's defaults in that case.
        const auto text = [&](const char* key) {
            return entry.HasMember(key) && entry[key].IsString() ? std::string(entry[key].GetString()) : "";
        };
        request.mTlsError = text("tls_error");
        request.mMethod = text("method");
        request.mPath = text("path");
        request.mBodyMd5 = text("body_md5");
        request.mBody = text("body");
        if (entry.HasMember("body_length") && entry["body_length"].IsUint64())
            request.mBodyLength = entry["body_length"].GetUint64();
        if (entry.HasMember("client_port") && entry["client_port"].IsInt())
            request.mClientPort = entry["client_port"].GetInt();
        if (entry.HasMember("headers") && entry["headers"].IsObject()) {
            const rapidjson::Value& headers = entry["headers"];
            for (auto header = headers.MemberBegin(); !(header == headers.MemberEnd()); ++header) {
                if (header->value.IsString())
                    request.mHeaders[header->name.GetString()] = header->value.GetString();
            }
        }
        requests.push_back(std::move(request));
    }
    return requests;
}

void WebFake::ClearLog() const {
    WriteFile(mLogFile, "");
}

// Lists the body's top-level keys in their stored order, marking those whose value is no object:
// {"a":{},"b":1} gives "a" and "b (no document)".
std::vector<std::string> WebFakeRequest::DocumentNames() const {
    rapidjson::Document body;
    body.Parse(mBody.data(), mBody.size());
    // Covers text that fails to parse too, since the document is then left null.
    if (!body.IsObject())
        return {"<not an object>"};
    std::vector<std::string> names;
    // By index: RapidJSON's iterators predate C++20's reversed comparisons.
    for (rapidjson::SizeType i = 0; i < body.MemberCount(); ++i) {
        const auto& member = *(body.MemberBegin() + i);
        names.push_back(std::string(member.name.GetString()) + (member.value.IsObject() ? "" : " (no document)"));
    }
    return names;
}
