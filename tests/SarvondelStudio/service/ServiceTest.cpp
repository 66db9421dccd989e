// The maker's service as the application meets it: the version rules, and a real HTTPS service on
// loopback (python's http.server behind TLS with a certificate made at test time) for the update check
// and the feedback form.
#include "../app/WaitFor.h"
#include "../main/ControllerTestSupport.h"
#include "LoopbackService.h"

#include "DorvCore/util/ServerInfo.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/service/ServerConnection.h"
#include "SarvondelStudio/service/UpdateController.h"
#include "SarvondelStudio/service/UpdateService.h"
#include "SarvondelStudio/service/views/FeedbackView.h"

#include "SarvondelStudio/app/UIRouter.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/service/views/UpdateBanner.h"
#include "UpdatePackages.h"

#include "core/ProcessRun.h"
#include "core/TempDir.h"

#include <QDesktopServices>
#include <QProgressBar>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

using namespace dorv;

namespace {

using Versions = std::vector<std::int64_t>;

// The table fixes what parseVersion accepts. Spaces and tabs around the text are dropped. Every
// 'v' or 'V' and every empty part between dots vanish, so "V1..2" gives 1,2 and "vv3v" gives 3. A
// part keeps its sign, so "+1.-2" gives 1,-2. Any other letter, a space inside, a leading newline,
// a text of dots alone, or an empty text gives nullopt.
TEST(UpdateVersions, ParsingAndOrder) {
    // "99999999999999999999" has twenty digits, above the int64 maximum of about 9.22e18 (nineteen
    // digits), so a part that cannot be held yields nullopt rather than a wrapped number.
    const std::pair<const char *, std::optional<Versions>> parsed[] = {
        {"1.4.2", Versions{1, 4, 2}}, {" v2.0 \t", Versions{2, 0}}, {"V1..2", Versions{1, 2}},
        {"vv3v", Versions{3}},        {"+1.-2", Versions{1, -2}},   {"1.a", std::nullopt},
        {"", std::nullopt},           {"...", std::nullopt},        {"1.99999999999999999999", std::nullopt},
        {"1 .2", std::nullopt},       {"\n1.2", std::nullopt},
    };
    // The input goes into the failure message between quotes, so an empty or whitespace-only case
    // can still be told apart in the output.
    for (const auto &[text, expected] : parsed)
        EXPECT_EQ(UpdateService::parseVersion(text), expected) << "\"" << text << "\"";

    // One comparison: isNewer(a, b) is expected to return `newer`.
    struct Order {
        Versions a, b;
        bool newer;
    };
    // These cases agree with comparing part by part, with a missing part counting as zero. {1,4}
    // against {1,4,0} is not newer, while {1,4,0,1} against {1,4} is. {2} against {10} is not
    // newer, so parts compare as numbers and not as text. {0,0,1} is newer than an empty list.
    const Order orders[] = {
        {{1, 5}, {1, 4, 9}, true}, {{1, 4}, {1, 4, 0}, false}, {{1, 4, 0, 1}, {1, 4}, true},
        {{2}, {10}, false},        {{1, 0}, {1, 0}, false},    {{0, 0, 1}, {}, true},
    };
    // Only the lengths of the two lists go into the failure message; the index of the failing case
    // follows from the table order.
    for (const auto &o : orders)
        EXPECT_EQ(UpdateService::isNewer(o.a, o.b), o.newer) << o.a.size() << " vs " << o.b.size();
}

// Builds a version answer body. Only version, fileName and url vary; sizeBytes is fixed at 10 and
// notes at "n". publishedAt is null, and the cases expected to offer show that a null there is
// accepted.
std::string offer(const std::string &version, const std::string &fileName, const std::string &url) {
    nlohmann::json j{{"version", version},     {"fileName", fileName}, {"sizeBytes", 10},
                     {"publishedAt", nullptr}, {"notes", "n"},         {"url", url}};
    return j.dump();
}

// judge(status, body, running version) returns an offer or nothing. A well-formed but unusable
// answer gives nullopt, and a body that cannot be read as an offer throws.
TEST(UpdateVersions, AnOfferCountsOnlyWhenNewerUsableAndSafe) {
    // A package address whose last part ends in ".tar.gz". With an empty fileName, the cases that
    // pass rely on this address alone.
    const std::string pkg = "https://h/SarvondelStudio-linux-2.0.tar.gz";
    // One answer of the service and whether judge should turn it into an offer.
    struct Case {
        int status;
        std::string body;
        bool offered;
    };
    const Case cases[] = {
        {200, offer("2.0", "", pkg), true},
        {201, offer("2.0", "SarvondelStudio-2.0.TAR.GZ", "https://h/get?id=7"), true},
        {200, offer("2.0", "SarvondelStudio-2.0.zip", pkg), false},                  // not this platform's
        {200, offer("1.0", "", pkg), false},                                         // not newer
        {200, offer("1.0.0.1", "", pkg), true},                                      // newer by a fourth part
        {404, offer("2.0", "", pkg), false},                                         // no offer
        {200, offer("2.0", "", ""), false},                                          // nowhere to get it
        {200, offer("latest", "", pkg), false},                                      // no version
        {200, offer("2.0", "SarvondelStudio-2.0.dmg", pkg), false},                  // another platform's
        {200, offer("2.0", "", "http://h/SarvondelStudio-linux-2.0.tar.gz"), false}, // not over https
    };
    // Only whether an offer came out is checked here; its contents are covered by the controller
    // test.
    for (const auto &c : cases)
        EXPECT_EQ(UpdateService::judge(c.status, c.body, "1.0").has_value(), c.offered) << c.status << " " << c.body;
    // The running version unreadable counts as 0.0.0.
    EXPECT_TRUE(UpdateService::judge(200, offer("0.1", "", pkg), "dev").has_value());
    // These bodies throw instead of returning nullopt: an empty text, a JSON array, an object
    // missing fields, and an object whose version is a number instead of text. A caller must
    // therefore catch, not just test the optional.
    for (const char *bad : {"", "[]", "{\"version\":\"2.0\"}",
                            "{\"version\":2,\"fileName\":\"\",\"sizeBytes\":1,"
                            "\"notes\":\"\",\"url\":\"u\"}"})
        EXPECT_THROW(UpdateService::judge(200, bad, "1.0"), std::exception) << bad;
}

// packageName keeps only the last path part of fileName, so "../../etc/Pacote.tar.gz" cannot lead
// outside the updates folder. When that last part is empty, "." or "..", the name falls back to
// "SarvondelStudio-linux-<version>.tar.gz", here with version 2.1.
TEST(UpdateVersions, ThePackageNameIsTheLastPartOfTheOfferedNameOrTheDefault) {
    const std::pair<const char *, const char *> names[] = {
        {"Pacote.tar.gz", "Pacote.tar.gz"},
        {"a/b/Pacote.tar.gz", "Pacote.tar.gz"},
        {"../../etc/Pacote.tar.gz", "Pacote.tar.gz"},
        {"", "SarvondelStudio-linux-2.1.tar.gz"},
        {"a/..", "SarvondelStudio-linux-2.1.tar.gz"},
        {".", "SarvondelStudio-linux-2.1.tar.gz"},
        {"pasta/", "SarvondelStudio-linux-2.1.tar.gz"},
    };
    // Each case starts from a fresh UpdateInfo with version "2.1", so the fallback name in the
    // table is fixed.
    for (const auto &[fileName, expected] : names) {
        UpdateInfo info;
        info.version = "2.1";
        info.fileName = fileName;
        EXPECT_EQ(UpdateService::packageName(info), expected) << fileName;
    }
}

// The service on loopback: answers the version request and feedback records, and writes every
// request it gets as one JSON line into a log.
constexpr const char *service = R"(import http.server, json, os, ssl, sys, threading
cert, key, log = sys.argv[1], sys.argv[2], sys.argv[3]
folder = os.path.dirname(log)

# Updates: the hosts named in the file "unmarked" answer without the marker (absent: 127.0.0.1 alone);
# "/files/<name>" serves the file "files/<name>" (GET and HEAD), "/health" answers {}, and the file
# "version.json" ({"status": s, "body": text, "location": where}) replaces the version answer.
# "/flood/<n>" sends n bytes, declaring their length only with "?declared". "/held/<name>" serves
# "files/<name>" and keeps the connection open afterwards. "/cut/<name>" declares the length of
# "files/<name>", sends its first half and closes the connection; "/stall/<name>" sends the same half and
# then nothing, until the client leaves. "/plain/<name>" sends on to "/files/<name>" over plain http.
def update_marked(handler):
    try:
        with open(os.path.join(folder, "unmarked")) as f:
            unmarked = f.read().split()
    except OSError:
        unmarked = ["127.0.0.1"]
    return handler.headers.get("Host", "").rsplit(":", 1)[0] not in unmarked

def update_send(handler, status, data, head=False, location=None):
    handler.send_response(status)
    if update_marked(handler):
        handler.send_header("X-Sarvondel-Studio", "1")
    if location:
        handler.send_header("Location", location)
    handler.send_header("Content-Length", str(len(data)))
    handler.end_headers()
    if not head:
        handler.wfile.write(data)

def update_flood(handler, head):
    handler.note("")
    count = int(handler.path[len("/flood/"):].split("?")[0].split(".")[0])
    handler.send_response(200)
    if update_marked(handler):
        handler.send_header("X-Sarvondel-Studio", "1")
    if "?declared" in handler.path:
        handler.send_header("Content-Length", str(count))
    handler.end_headers()
    handler.close_connection = True
    if head:
        return
    chunk = b"f" * 65536
    try:
        while count > 0:
            handler.wfile.write(chunk[:count])
            count -= len(chunk)
    except OSError:
        pass

def update_held(handler, head):
    handler.note("")
    with open(os.path.join(folder, "files", os.path.basename(handler.path)), "rb") as f:
        data = f.read()
    # HTTP/1.1: the connection stays open after the answer, for the next request.
    handler.protocol_version = "HTTP/1.1"
    handler.close_connection = False
    update_send(handler, 200, data, head)

def update_half(handler, head, hold):
    handler.note("")
    with open(os.path.join(folder, "files", os.path.basename(handler.path)), "rb") as f:
        data = f.read()
    handler.send_response(200)
    if update_marked(handler):
        handler.send_header("X-Sarvondel-Studio", "1")
    handler.send_header("Content-Length", str(len(data)))
    handler.end_headers()
    handler.close_connection = True
    if head:
        return
    handler.wfile.write(data[:len(data) // 2])
    handler.wfile.flush()
    if hold:
        try:
            handler.rfile.read(1)
        except OSError:
            pass

def update_get(handler, head=False):
    if handler.path.startswith("/cut/") or handler.path.startswith("/stall/"):
        update_half(handler, head, handler.path.startswith("/stall/"))
        return True
    if handler.path.startswith("/plain/"):
        handler.note("")
        where = "http://" + handler.headers.get("Host", "") + "/files/" + os.path.basename(handler.path)
        update_send(handler, 302, b"", head, where)
        return True
    if handler.path.startswith("/flood/"):
        update_flood(handler, head)
        return True
    if handler.path.startswith("/held/"):
        update_held(handler, head)
        return True
    if handler.path.startswith("/files/"):
        handler.note("")
        try:
            with open(os.path.join(folder, "files", os.path.basename(handler.path)), "rb") as f:
                data = f.read()
            update_send(handler, 200, data, head)
        except OSError:
            update_send(handler, 404, b"nada", head)
        return True
    if handler.path == "/health":
        handler.note("")
        update_send(handler, 200, b"{}", head)
        return True
    if handler.path.startswith("/api/version") and os.path.exists(os.path.join(folder, "version.json")):
        handler.note("")
        with open(os.path.join(folder, "version.json")) as f:
            version = json.load(f)
        update_send(handler, version["status"], version["body"].encode(), head, version.get("location"))
        return True
    return False

class Handler(http.server.BaseHTTPRequestHandler):
    def note(self, body):
        with open(log, "a") as f:
            f.write(json.dumps({"method": self.command, "path": self.path, "host": self.headers.get("Host", ""),
                                "agent": self.headers.get("User-Agent", ""),
                                "type": self.headers.get("Content-Type", ""),
                                "body": body}) + "\n")
    def answer(self, status, body):
        data = body.encode()
        self.send_response(status)
        # Asked by its address the service does not mark its answers; by name it does.
        if update_marked(self):
            self.send_header("X-Sarvondel-Studio", "1")
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    def do_HEAD(self):
        update_get(self, head=True)
    def do_GET(self):
        if update_get(self):
            return
        self.note("")
        self.answer(200, json.dumps({"version": "99.1", "fileName": "SarvondelStudio-linux-99.1.tar.gz",
                                     "sizeBytes": 5, "notes": "  Novidades\n", "url": "https://127.0.0.1/p.tar.gz"}))
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.path.endswith("/attachments"):
            return self.feedback_attachment(body)
        body = body.decode()
        self.note(body)
        message = json.loads(body).get("message", "")
        if "falhe" in message:
            self.answer(500, "{}")
        elif "numero" in message:
            self.answer(200, json.dumps({"id": 5}))
        else:
            self.answer(201, json.dumps({"id": self.feedback_id(message)}))
    # An attachment of a feedback report: the body is kept whole in a file named in the log; a file
    # whose name holds "grande" is refused as too large.
    def feedback_attachment(self, body):
        import re, uuid
        saved = "%s.%s.part" % (log, uuid.uuid4())
        with open(saved, "wb") as f:
            f.write(body)
        self.note("")
        with open(log, "a") as f:
            f.write(json.dumps({"method": "PART", "path": self.path, "saved": saved, "length": len(body),
                                "type": self.headers.get("Content-Type", "")}) + "\n")
        named = re.search(rb'filename="([^"]*)["]', body[:2000])
        self.answer(413 if named and b"grande" in named.group(1) else 201, "{}")
    # The id a feedback record gets: "r1", or the text of "[id:...]" in its message.
    def feedback_id(self, message):
        import re
        named = re.search(r"\[id:([^\]]*)\]", message)
        return named.group(1) if named else "r1"
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
server.socket = ctx.wrap_socket(server.socket, server_side=True)
# The legacy host: the same service on 127.0.0.2 and the same port.
legacy = http.server.ThreadingHTTPServer(("127.0.0.2", server.server_address[1]), Handler)
legacy.socket = ctx.wrap_socket(legacy.socket, server_side=True)
threading.Thread(target=legacy.serve_forever, daemon=True).start()
print(server.server_address[1], flush=True)
server.serve_forever()
)";

// Runs the python script of `service` in a child process, inside its own temporary folder. The
// folder holds a certificate made for this run, the script and the request log. The child's first
// line on stdout gives the port, and the destructor kills the child. Each instance has its own
// certificate, port and log, which lets a second instance serve as a host whose certificate is not
// trusted.
struct LoopbackService {
    // cert is kept as a member because trust() reads it later; the key file is only needed by the
    // child.
    LoopbackService() {
        cert = dir.file("cert.pem").string();
        std::string key = dir.file("key.pem").string();
        auto made = test::runProcess({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                                      "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                                      "subjectAltName=IP:127.0.0.1,IP:127.0.0.2,DNS:localhost"});
        // A constructor cannot ASSERT. A failure here leaves the child unable to load the
        // certificate, so port stays 0, which every test checks with ASSERT_GT before use.
        EXPECT_EQ(made.exitCode, 0) << made.err;
        // The log path is the script's third argument; the script also saves attachment bodies as
        // "<log>.<uuid>.part" beside it.
        log = dir.file("requests.log").string();
        std::string script = dir.file("service.py").string();
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before the child runs it.
        std::ofstream(script) << service;
        // The pipe carries the child's stdout to this process, which reads only the first line,
        // the port.
        int out[2];
        EXPECT_EQ(::pipe(out), 0);
        // After fork the child points its stdout at the pipe and replaces itself with python3
        // through execl. _exit(127) runs only if exec fails, so the child never returns into the
        // test code or runs this process's exit handlers.
        pid = ::fork();
        // The child closes its copy of the read end; the write end stays on as stdout.
        if (pid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::execl("/usr/bin/python3", "python3", script.c_str(), cert.c_str(), key.c_str(), log.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        // The parent closed its own write end just before, so if python dies before printing, read
        // returns 0 at end of file instead of blocking forever.
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(out[0]);
        // An empty line, meaning the child ended without printing, gives port 0, the value tests
        // treat as not started.
        port = line.empty() ? 0 : std::stoi(line);
    }
    // SIGKILL cannot be ignored. waitpid reaps the child so no zombie stays behind, and the legacy
    // server's daemon thread ends with the process.
    ~LoopbackService() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    std::string base() const { return "https://127.0.0.1:" + std::to_string(port); }
    // Re-reads the whole log on each call. Comparing sizes before and after an action therefore
    // gives exactly the requests that action caused. PART lines from attachment uploads are
    // included.
    std::vector<nlohmann::json> requests() const {
        std::vector<nlohmann::json> out;
        std::ifstream in(log);
        std::string line;
        while (std::getline(in, line))
            out.push_back(nlohmann::json::parse(line));
        return out;
    }
    // Makes this process trust the service's certificate from now on.
    void trust() const {
        // Taking the current default and adding to it keeps the system CAs and any earlier
        // additions. Connections set up afterwards use the new default, which is why loopback()
        // trusts before the first request.
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificates(QSslCertificate::fromPath(QString::fromStdString(cert)));
        QSslConfiguration::setDefaultConfiguration(config);
    }
    // Declared first, so the folder exists before the constructor body writes into it, and it is
    // removed only after the destructor has killed the child that writes the log.
    test::TempDir dir;
    std::string cert, log;
    // -1 until fork; the destructor uses it unchecked.
    pid_t pid = -1;
    // 0 means the service did not start.
    int port = 0;
};

// The service this process trusts, from before its first request: a connection refused once for its
// certificate is not tried again with the same address.
LoopbackService &loopback() {
    // One service for the whole test binary, started on first use; function-local statics are
    // initialised once even across threads.
    static LoopbackService shared;
    // The comma expression runs trust() exactly once, right after the service starts and before
    // any caller can send a request. A host refused once for its certificate would otherwise not
    // be tried again.
    static const bool trusted = (shared.trust(), true);
    (void)trusted;
    return shared;
}

// Drives UpdateController::checkForUpdate against the shared service. Each failure must end in a
// status text that says why, and an offer must fill the controller's update fields.
TEST(UpdateCheck, TheControllerReportsWhatTheServiceSaysOrWhyItCouldNotAsk) {
    test::freshDataFolder();
    AppSettings settings;
    UpdateController updates(settings);
    // Any non-empty key; the scheduled-checks test shows a check with no key never reaches the
    // service.
    updates.publicKey = std::string(64, 'a');
    LoopbackService &service = loopback();
    ASSERT_GT(service.port, 0);
    // Sets the base, clears the status and starts a check. The checking text must already be set
    // when checkForUpdate returns, before any answer; the lambda then waits up to 30 s for the
    // final text and returns it.
    auto checked = [&](const std::string &base) {
        updates.serviceBase = base;
        updates.updateStatusText.set("");
        updates.checkForUpdate(true);
        EXPECT_EQ(updates.updateStatusText(), "Verificando atualização…");
        EXPECT_TRUE(test::waitFor([&] { return updates.updateStatusText() != "Verificando atualização…"; }, 30000));
        return updates.updateStatusText();
    };

    // No service configured in this build: this copy gets no updates, never "you have the latest version".
    EXPECT_EQ(checked(""), UpdateController::notReceivingText);
    // An answer sent on to plain http, and a failing service, are no answer.
    const std::string plainVersion = "http://127.0.0.1:" + std::to_string(service.port) + "/api/version?platform=linux";
    // version.json replaces the script's version answer with the given status, body and Location
    // header, here a 302 to plain http.
    service.dir.write("version.json", nlohmann::json{{"status", 302}, {"body", ""}, {"location", plainVersion}}.dump());
    // A redirect to a non-https address is refused, and the message carries the redirect status,
    // 302.
    EXPECT_EQ(checked(service.base()),
              "Não foi possível verificar agora: o serviço desviou a pergunta para um endereço que não é https (302)");
    // A 503 is a failure of the service and not "no update".
    service.dir.write("version.json", R"({"status": 503, "body": "{}"})");
    EXPECT_EQ(checked(service.base()), "Não foi possível verificar agora: o serviço falhou (503)");
    // Asked from the menu, the answer comes in a dialog too.
    std::vector<std::string> informed;
    // Dialogs go to this list instead of a real window.
    updates.asker.inform = [&](const std::string &, const std::string &text) { informed.push_back(text); };
    // 404 from the version request means the running version is the latest one.
    service.dir.write("version.json", R"({"status": 404, "body": "{}"})");
    // The second argument marks the check as asked from the menu, which also sends the result to
    // asker.inform.
    updates.checkForUpdate(true, true);
    ASSERT_TRUE(test::waitFor([&] { return !informed.empty(); }, 30000));
    EXPECT_EQ(informed, std::vector<std::string>{"Você está na versão mais recente (" + AppPaths::appVersion() + ")."});
    // Without version.json the script answers with its built-in offer of version 99.1.
    std::filesystem::remove(service.dir.file("version.json"));
    // Plain http is never used.
    EXPECT_EQ(
        checked("http://127.0.0.1:" + std::to_string(service.port)).rfind("Não foi possível verificar agora: ", 0), 0u);
    // A certificate nobody vouches for is refused.
    LoopbackService stranger;
    ASSERT_GT(stranger.port, 0);
    EXPECT_EQ(checked(stranger.base()).rfind("Não foi possível verificar agora: ", 0), 0u);
    EXPECT_TRUE(stranger.requests().empty());
    // None of the failed or refused checks may leave an offer behind.
    EXPECT_FALSE(updates.updateAvailable());

    // An offer shows in the banner, not in a dialog.
    updates.serviceBase = service.base();
    updates.updateStatusText.set("");
    // Asked from the menu again, but this time an offer arrives.
    updates.checkForUpdate(true, true);
    ASSERT_TRUE(test::waitFor([&] { return updates.updateAvailable(); }, 30000));
    // Still one dialog, the earlier 404 one: an offer goes to the banner and not to asker.inform.
    EXPECT_EQ(informed.size(), 1u);
    // A base ending in "/" still yields the path "/api/version?platform=linux" checked below, so
    // the slash is not doubled.
    EXPECT_EQ(checked(service.base() + "/"), "Nova versão 99.1 disponível.");
    EXPECT_TRUE(updates.updateAvailable());
    EXPECT_EQ(updates.updateText(), "Nova versão 99.1 disponível (você está na " + AppPaths::appVersion() + ").");
    // The script sends "  Novidades\n"; the notes arrive with the surrounding spaces and the
    // newline removed.
    EXPECT_EQ(updates.updateNotes(), "Novidades");
    ASSERT_NE(updates.update, nullptr);
    EXPECT_EQ(updates.update->fileName, "SarvondelStudio-linux-99.1.tar.gz");

    // The last logged request is the one made by the check with the trailing slash.
    auto requests = service.requests();
    ASSERT_FALSE(requests.empty());
    const auto &last = requests.back();
    EXPECT_EQ(last["method"], "GET");
    EXPECT_EQ(last["path"], "/api/version?platform=linux");
    // The User-Agent names the platform and the running version.
    EXPECT_EQ(last["agent"], "SarvondelStudio-Linux/" + AppPaths::appVersion());
}

TEST(ServerConnectionTest, AnUnmarkedAnswerOfThePrimaryHostIsAskedAgainOnTheLegacyHost) {
    LoopbackService &service = loopback();
    ASSERT_GT(service.port, 0);
    // Counts taken before each step isolate the requests that step made on the shared log.
    std::size_t before = service.requests().size();
    // Sends one request and waits up to 30 s for its callback, returning the answer (or nullopt)
    // and the error text.
    auto ask = [](const std::string &url) {
        std::optional<ServerConnection::Answer> got;
        std::string error;
        bool done = false;
        ServerConnection::Request request;
        request.url = QUrl(QString::fromStdString(url));
        ServerConnection::send(request, [&](std::optional<ServerConnection::Answer> answer, std::string why) {
            got = answer;
            error = why;
            done = true;
        });
        EXPECT_TRUE(test::waitFor([&] { return done; }, 30000));
        return std::make_pair(got, error);
    };
    const std::string path = ":" + std::to_string(service.port) + "/api/version?platform=linux";

    // Another host is asked once, its unmarked answer taken as it is.
    auto [plain, plainError] = ask("https://127.0.0.1" + path);
    ASSERT_TRUE(plain) << plainError;
    EXPECT_FALSE(plain->marked);
    EXPECT_EQ(service.requests().size(), before + 1);

    ServerInfo::setHosts("127.0.0.1", "localhost");
    auto [retried, retriedError] = ask("https://127.0.0.1" + path);
    // Reset before the assertions, so a failing ASSERT cannot leave hosts set for later tests.
    ServerInfo::setHosts(std::nullopt, std::nullopt);
    ASSERT_TRUE(retried) << retriedError;
    EXPECT_TRUE(retried->marked);
    EXPECT_EQ(retried->status, 200);
    auto requests = service.requests();
    // One request from the first step, then the primary and the legacy one from the second.
    ASSERT_EQ(requests.size(), before + 3);
    EXPECT_EQ(requests[before + 1]["host"], "127.0.0.1:" + std::to_string(service.port));
    // The retry keeps the port and the path with its query and changes only the host.
    EXPECT_EQ(requests[before + 2]["host"], "localhost:" + std::to_string(service.port));
    EXPECT_EQ(requests[before + 2]["path"], "/api/version?platform=linux");
}

// ---- Updates over the service: the primary and legacy hosts, downloads, the install flow ----

// The service's hosts for one test: 127.0.0.1 primary, 127.0.0.2 legacy, both on the service's port;
// `unmarked` lists the hosts that answer without the marker.
struct UpdateHosts {
    UpdateHosts(LoopbackService &service, const std::string &unmarked) : service(service) {
        ServerInfo::setHosts("127.0.0.1", "127.0.0.2");
        mark(unmarked);
    }
    ~UpdateHosts() {
        ServerInfo::setHosts(std::nullopt, std::nullopt);
        std::filesystem::remove(service.dir.file("unmarked"));
        std::filesystem::remove(service.dir.file("version.json"));
    }
    void mark(const std::string &unmarked) { service.dir.write("unmarked", unmarked); }
    // Always the primary host, so any move to the legacy host must come from ServerConnection.
    std::string primary(const std::string &path) const {
        return "https://127.0.0.1:" + std::to_string(service.port) + path;
    }
    // Serves `bytes` at "/files/<name>".
    void serve(const std::string &name, const std::string &bytes) const {
        std::filesystem::create_directories(service.dir.file("files"));
        service.dir.write("files/" + name, bytes);
    }
    // The requests logged since `from`, as "METHOD host path".
    std::vector<std::string> since(std::size_t from) const {
        std::vector<std::string> out;
        auto all = service.requests();
        for (std::size_t i = from; i < all.size(); ++i)
            out.push_back(all[i].value("method", "") + " " + all[i].value("host", "") + " " + all[i].value("path", ""));
        return out;
    }
    // host(1) is the primary and host(2) the legacy host, both with the port as sent in the Host
    // header.
    std::string host(int which) const {
        return "127.0.0." + std::to_string(which) + ":" + std::to_string(service.port);
    }
    // A reference, so the LoopbackService must outlive this object; the shared one from loopback()
    // does.
    LoopbackService &service;
};

// Like the ask lambda above, but it keeps the handle and, when asked, cancels right after sending
// and before waiting.
std::pair<std::optional<ServerConnection::Answer>, std::string> exchange(const std::string &url, bool cancel = false) {
    std::optional<ServerConnection::Answer> got;
    std::string error;
    bool done = false;
    ServerConnection::Request request;
    request.url = QUrl(QString::fromStdString(url));
    // The callback runs on cancel as well, which is what lets the wait end in that case.
    auto handle = ServerConnection::send(request, [&](std::optional<ServerConnection::Answer> answer, std::string why) {
        got = answer;
        error = why;
        done = true;
    });
    if (cancel)
        handle->cancel();
    EXPECT_TRUE(test::waitFor([&] { return done; }, 30000));
    return {got, error};
}

// With the primary unmarked, every exchange goes to both hosts and the legacy host is remembered.
// A cancelled exchange must not reach either host.
TEST(ServerConnectionTest, TheLegacyHostAnswersWhenThePrimaryOneDoesNotMarkItsAnswer) {
    LoopbackService &service = loopback();
    ASSERT_GT(service.port, 0);
    UpdateHosts hosts(service, "127.0.0.1");

    std::size_t before = service.requests().size();
    // The primary's unmarked answer is discarded and the legacy host's marked one returned.
    auto [answer, error] = exchange(hosts.primary("/health"));
    ASSERT_TRUE(answer) << error;
    EXPECT_TRUE(answer->marked);
    EXPECT_EQ(hosts.since(before),
              (std::vector<std::string>{"GET " + hosts.host(1) + " /health", "GET " + hosts.host(2) + " /health"}));
    // The legacy origin, without port or path.
    EXPECT_EQ(ServerConnection::state(), "https://127.0.0.2");

    // Marked on the primary host: asked once.
    hosts.mark("");
    // After hosts.mark("") every host marks.
    before = service.requests().size();
    ASSERT_TRUE(exchange(hosts.primary("/health")).first);
    EXPECT_EQ(hosts.since(before), std::vector<std::string>{"GET " + hosts.host(1) + " /health"});
    // The remembered host follows the last marked answer, back to the primary.
    EXPECT_EQ(ServerConnection::state(), "https://127.0.0.1");

    // A cancelled request is not asked again on the legacy host.
    hosts.mark("127.0.0.1");
    // Back to an unmarked primary for the cancellation case.
    before = service.requests().size();
    // A "/health?cancelado" request would fall through to the script's default GET and be logged,
    // so an empty match below means no host received it.
    auto [cancelled, why] = exchange(hosts.primary("/health?cancelado"), true);
    EXPECT_FALSE(cancelled);
    // The error text of a cancelled exchange is exactly "cancelado".
    EXPECT_EQ(why, "cancelado");
    // A later request that does answer (a 404 still counts) gives any late retry of the cancelled
    // one time to reach the log before it is checked.
    ASSERT_TRUE(exchange(hosts.primary("/files/none")).first);
    for (const auto &request : hosts.since(before))
        EXPECT_EQ(request.find("cancelado"), std::string::npos) << request;

    // The download page: the base of the host that answered, with its port.
    std::string resolved;
    // The primary does not mark, so the base becomes the legacy host with the port and without a
    // path.
    ServerConnection::resolveBaseUrl(hosts.primary("/"), [&](std::string base) { resolved = base; });
    ASSERT_TRUE(test::waitFor([&] { return !resolved.empty(); }, 30000));
    EXPECT_EQ(resolved, "https://" + hosts.host(2));
}

// Receives the addresses the application hands to the browser.
class BrowserCatcher : public QObject {
    Q_OBJECT
public:
    // Sends every https URL given to QDesktopServices to the slot named "open" instead of a
    // browser; the slot exists through Q_OBJECT and the moc file included at the end.
    BrowserCatcher() { QDesktopServices::setUrlHandler("https", this, "open"); }
    // Unset here so later tests do not call into a destroyed object.
    ~BrowserCatcher() override { QDesktopServices::unsetUrlHandler("https"); }
    std::vector<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.push_back(url); }
};

// UIRouter::openDownloadPage must resolve the host before opening it, and open the legacy base
// when the primary does not mark.
TEST(ServerConnectionTest, TheDownloadPageOpensTheBaseOfTheHostThatAnswers) {
    test::freshDataFolder();
    LoopbackService &service = loopback();
    ASSERT_GT(service.port, 0);
    UpdateHosts hosts(service, "127.0.0.1");
    AppSettings settings;
    MainViewModel vm(settings);
    // The primary base with no path.
    vm.updates().serviceBase = hosts.primary("");
    BrowserCatcher browser;
    UIRouter::openDownloadPage(vm);
    ASSERT_TRUE(test::waitFor([&] { return !browser.opened.empty(); }, 30000));
    EXPECT_EQ(browser.opened.front(), QUrl("https://" + QString::fromStdString(hosts.host(2))));
    // Shuts the view model down before its settings and the catcher go out of scope.
    vm.shutdown(nullptr);
}

// status is set only for a finished download; otherwise error says why.
struct Fetched {
    std::optional<int> status;
    std::string error;
    std::vector<double> progress;
};

// The default bound is 1 << 30, 1073741824 bytes, far above any file here. The stall limit is the
// connection's own default unless a case shortens it.
Fetched fetch(const std::string &url, const std::string &destination, std::int64_t maxBytes = 1 << 30,
              double stallSeconds = ServerConnection::downloadStallSeconds) {
    Fetched out;
    bool done = false;
    // Each progress fraction is recorded, so the tests can check order and the final value.
    ServerConnection::download(
        QUrl(QString::fromStdString(url)), destination, maxBytes, [&](double f) { out.progress.push_back(f); },
        [&](std::optional<int> status, std::string error) {
            out.status = status;
            out.error = error;
            done = true;
        },
        stallSeconds);
    EXPECT_TRUE(test::waitFor([&] { return done; }, 30000));
    return out;
}

// The probe is a HEAD on the primary host, and the body moves once, from the host the probe chose.
TEST(ServerConnectionTest, ADownloadIsProbedOnThePrimaryHostAndFailsOnAnErrorStatus) {
    LoopbackService &service = loopback();
    ASSERT_GT(service.port, 0);
    UpdateHosts hosts(service, "127.0.0.1");
    test::TempDir dir;
    // 300 KiB, 307200 bytes.
    const std::string body(300 * 1024, 'p');
    hosts.serve("body.bin", body);

    std::size_t before = service.requests().size();
    Fetched got = fetch(hosts.primary("/files/body.bin"), dir.file("body.bin").string());
    EXPECT_EQ(got.status, 200) << got.error;
    EXPECT_EQ(test::readFile(dir.file("body.bin")), body);
    ASSERT_FALSE(got.progress.empty());
    // Progress must end at exactly 1.0 and never go back.
    EXPECT_EQ(got.progress.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(got.progress.begin(), got.progress.end()));
    // The unmarked probe sends the transfer to the legacy host.
    EXPECT_EQ(hosts.since(before), (std::vector<std::string>{"HEAD " + hosts.host(1) + " /files/body.bin",
                                                             "GET " + hosts.host(2) + " /files/body.bin"}));

    // The script answers a missing file with 404 and the body "nada".
    Fetched missing = fetch(hosts.primary("/files/missing.bin"), dir.file("missing.bin").string());
    EXPECT_FALSE(missing.status);
    // An error status fails the download even though a body arrived.
    EXPECT_EQ(missing.error, "resposta inválida do servidor (404)");
    EXPECT_TRUE(missing.progress.empty() || missing.progress.back() < 1.0);
    // The 404 body is still found at the destination.
    EXPECT_EQ(test::readFile(dir.file("missing.bin")), "nada");
}

// A server that keeps the probe's connection open, its declared body never coming: the probe ends with
// the headers, and the transfer goes to the host that marked them.
TEST(ServerConnectionTest, TheProbeEndsWithItsHeadersWhenTheServerKeepsTheConnectionOpen) {
    // The script's "/held/" answer keeps the HTTP/1.1 connection open after a complete answer. The
    // probe must end on the headers instead of waiting for the connection to close.
    LoopbackService &service = loopback();
    ASSERT_GT(service.port, 0);
    // Every host marks, so a timely probe keeps the transfer on the primary host.
    UpdateHosts hosts(service, "");
    test::TempDir dir;
    const std::string body(8192, 'h');
    hosts.serve("held.bin", body);
    std::size_t before = service.requests().size();
    Fetched got = fetch(hosts.primary("/held/held.bin"), dir.file("held.bin").string());
    EXPECT_EQ(got.status, 200) << got.error;
    EXPECT_EQ(test::readFile(dir.file("held.bin")), body);
    // The probe's answer was read in time: the transfer went to the host that marked it.
    EXPECT_EQ(hosts.since(before), (std::vector<std::string>{"HEAD " + hosts.host(1) + " /held/held.bin",
                                                             "GET " + hosts.host(1) + " /held/held.bin"}));
}

// A server that breaks the connection halfway through the declared body, or that stops sending: the
// failure says which, never that the answer (a 200) was invalid.
TEST(ServerConnectionTest, ADownloadCutOrStalledHalfwaySaysWhatHappened) {
    // "/cut/" declares 262144 bytes, sends half (131072) and closes; "/stall/" sends the same half
    // and then waits for the client to leave.
    LoopbackService &service = loopback();
    ASSERT_GT(service.port, 0);
    UpdateHosts hosts(service, "");
    test::TempDir dir;
    hosts.serve("half.bin", std::string(256 * 1024, 'h'));
    struct Case {
        const char *path;
        // Two seconds for the stall case keeps the test from waiting out the default limit.
        double stallSeconds;
        std::string error;
    };
    const Case cases[] = {
        {"/cut/half.bin", ServerConnection::downloadStallSeconds,
         "o download foi cortado: a conexão com o servidor caiu antes do fim"},
        {"/stall/half.bin", 2, "o servidor parou de responder; o download foi interrompido"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // The same destination serves both cases; each failure is checked on its own message.
        Fetched got = fetch(hosts.primary(c.path), dir.file("half.bin").string(), 1 << 30, c.stallSeconds);
        EXPECT_FALSE(got.status);
        EXPECT_EQ(got.error, c.error);
        EXPECT_TRUE(got.progress.empty() || got.progress.back() < 1.0);
    }
}

// Version 99.2 with an empty fileName, so the package takes the default name, as the good download
// shows.
nlohmann::json offerOf(const std::string &url, std::int64_t size) {
    return {{"version", "99.2"}, {"fileName", ""}, {"sizeBytes", size}, {"notes", ""}, {"url", url}};
}

// Either path or error is expected to be set once the callback runs.
struct Downloaded {
    std::optional<std::string> path;
    std::optional<UpdateError> error;
    std::vector<double> progress;
};

// The offer goes through UpdateInfo::decode, the same way the service's answer is read.
Downloaded downloadOffer(const nlohmann::json &offer) {
    Downloaded out;
    bool done = false;
    UpdateService::download(
        UpdateInfo::decode(offer.dump()), [&](double f) { out.progress.push_back(f); },
        [&](std::optional<std::string> path, std::optional<UpdateError> error) {
            out.path = path;
            out.error = error;
            done = true;
        });
    EXPECT_TRUE(test::waitFor([&] { return done; }, 30000));
    return out;
}

// The error_code overloads make a missing folder give an empty list instead of throwing; the sort
// gives a fixed order to compare.
std::vector<std::string> updatesListing() {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(UpdateService::updatesFolder(), error), end; !error && it != end;
         it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// UpdateService::download fetches the package and its ".sig" beside it. A wrong scheme or size
// leaves nothing, and a finished download is reused without asking again.
TEST(UpdateDownload, ThePackageAndItsSignatureArriveWholeOverHttpsOrNotAtAll) {
    LoopbackService &service = loopback();
    ASSERT_GT(service.port, 0);
    UpdateHosts hosts(service, "");
    const std::string package(4096, 'k');
    hosts.serve("p.tar.gz", package);
    hosts.serve("p.tar.gz.sig", std::string(64, 's'));
    // Starts the folder from nothing, so the listings below only show what this test made.
    std::filesystem::remove_all(UpdateService::updatesFolder());

    // Plain http: nothing asked, nothing written or removed.
    std::filesystem::create_directories(UpdateService::updatesFolder());
    // A file placed beforehand to show that a refused http address touches nothing in the folder.
    std::ofstream(UpdateService::updatesFolder() + "/kept") << "x";
    std::size_t before = service.requests().size();
    Downloaded plain =
        downloadOffer(offerOf("http://127.0.0.1:" + std::to_string(service.port) + "/files/p.tar.gz", 4096));
    ASSERT_TRUE(plain.error);
    EXPECT_EQ(plain.error->message, "endereço inválido (só https)");
    EXPECT_EQ(updatesListing(), std::vector<std::string>{"kept"});

    // A size other than the offered one: code 1 and nothing left.
    Downloaded shorter = downloadOffer(offerOf(hosts.primary("/files/p.tar.gz"), 4097));
    ASSERT_TRUE(shorter.error);
    EXPECT_EQ(shorter.error->code, 1);
    EXPECT_EQ(shorter.error->message, "Download incompleto (tamanho diferente do esperado).");
    EXPECT_TRUE(updatesListing().empty());

    Downloaded good = downloadOffer(offerOf(hosts.primary("/files/p.tar.gz"), 4096));
    ASSERT_TRUE(good.path) << good.error->message;
    // The default name "SarvondelStudio-linux-99.2.tar.gz" comes from the empty fileName and
    // version 99.2.
    EXPECT_EQ(*good.path, UpdateService::updatesFolder() + "/SarvondelStudio-linux-99.2.tar.gz");
    EXPECT_EQ(test::readFile(*good.path), package);
    EXPECT_EQ(test::readFile(*good.path + ".sig"), std::string(64, 's'));
    EXPECT_EQ(good.progress.back(), 1.0);
    // The same offer again is taken from the folder.
    std::size_t afterGood = service.requests().size();
    // A complete package already in the folder is returned at once, with a single progress of 1.0
    // and no new request.
    Downloaded again = downloadOffer(offerOf(hosts.primary("/files/p.tar.gz"), 4096));
    EXPECT_EQ(again.path, good.path);
    EXPECT_EQ(again.progress, std::vector<double>{1.0});
    EXPECT_EQ(service.requests().size(), afterGood);
    for (const auto &request : hosts.since(before))
        EXPECT_EQ(request.find(" /files/p.tar.gz"), request.find(' ') + hosts.host(1).size() + 1) << request;
}

// A server that declares or sends far more than offered: the transfer stops at its bound, and nothing of
// it stays.
TEST(UpdateDownload, APackageOrSignatureLargerThanOfferedIsCutOffAndRemoved) {
    // Three sources go over an offer of 4096 bytes: 300000000 declared, 300000000 sent without a
    // declared length, and a correct package whose signature is 1 MiB (1048576 bytes). Each must
    // be cut with the same message and leave nothing.
    LoopbackService &service = loopback();
    ASSERT_GT(service.port, 0);
    UpdateHosts hosts(service, "");
    hosts.serve("s.tar.gz", std::string(4096, 'k'));
    hosts.serve("s.tar.gz.sig", std::string(1 << 20, 's'));
    const std::string cut = "o servidor enviou mais do que o esperado; o download foi interrompido";
    // The script drops a ".sig" after the byte count, so the signature request of a flood path
    // floods too.
    for (const char *path : {"/flood/300000000?declared", "/flood/300000000", "/files/s.tar.gz"}) {
        SCOPED_TRACE(path);
        // Cleared every round, so an empty listing can only mean this round removed what it wrote.
        std::filesystem::remove_all(UpdateService::updatesFolder());
        Downloaded got = downloadOffer(offerOf(hosts.primary(path), 4096));
        ASSERT_TRUE(got.error);
        EXPECT_EQ(got.error->message, cut);
        EXPECT_TRUE(updatesListing().empty()) << updatesListing().size();
    }
}

// The controller's install flow, with the dialogs answered as the operator would.
struct InstallFlow {
    // hosts is the first member and marks every host. The data folder is reset before the view
    // model is built. The installer is replaced to record the package path, installRequested
    // counts quit requests, and the offer matches the 2048-byte package.
    explicit InstallFlow(LoopbackService &service) : hosts(service, "") {
        test::freshDataFolder();
        vm = std::make_unique<MainViewModel>(settings);
        vm->updates().publicKey = std::string(64, 'a');
        vm->updates().installer = [this](const std::string &package, const UpdateInfo &) -> std::optional<UpdateError> {
            installed.push_back(package);
            return std::nullopt;
        };
        vm->updates().installRequested.add([this] { ++requested; });
        hosts.serve("q.tar.gz", std::string(2048, 'q'));
        hosts.serve("q.tar.gz.sig", std::string(64, 's'));
        std::filesystem::remove_all(UpdateService::updatesFolder());
        offer(2048);
    }
    // The view model is shut down before members are destroyed; settings is declared before vm, so
    // it outlives it.
    ~InstallFlow() { vm->shutdown(nullptr); }
    // Sets the offer directly, with no version request.
    void offer(std::int64_t size) {
        vm->updates().update =
            std::make_shared<UpdateInfo>(UpdateInfo::decode(offerOf(hosts.primary("/files/q.tar.gz"), size).dump()));
    }
    // Waits up to 30 s for updateBusy to clear, the end of a download and its questions.
    bool settled() {
        return test::waitFor([&] { return !vm->updates().updateBusy(); }, 30000);
    }
    UpdateHosts hosts;
    AppSettings settings;
    std::unique_ptr<MainViewModel> vm;
    std::vector<std::string> installed;
    int requested = 0;
};

// Press Install: one download for two presses, then the question. "Não" postpones; "Sim" with a
// cancelled save question cancels. "Sim" with nothing unsaved hands over the package and asks the
// window to quit, and a download failure explains itself.
TEST(UpdateFlow, InstallDownloadsOnceAsksAndHandsOverOnlyWhenTheOperatorAgrees) {
    LoopbackService &service = loopback();
    ASSERT_GT(service.port, 0);
    InstallFlow flow(service);
    UpdateController &updates = flow.vm->updates();

    // Two quick presses: one download; "Não" postpones.
    std::size_t before = service.requests().size();
    {
        test::AlertAnswer no("Não");
        // The second press comes while the first download runs and must not start another.
        updates.installUpdate();
        updates.installUpdate();
        EXPECT_TRUE(updates.updateBusy());
        EXPECT_EQ(updates.updateStatusText(), "Baixando…");
        ASSERT_TRUE(flow.settled());
        EXPECT_TRUE(no.shown);
        EXPECT_EQ(no.informative,
                  "Sarvondel Studio 99.2 foi baixado.\n\nO Sarvondel Studio vai fechar, instalar a nova "
                  "versão e abrir de novo. Instalar agora?");
    }
    EXPECT_EQ(updates.updateStatusText(), "Instalação adiada. Clique em Instalar quando quiser.");
    auto requests = flow.hosts.since(before);
    // Exactly one GET of the package on the primary host.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "GET " + flow.hosts.host(1) + " /files/q.tar.gz"), 1);
    EXPECT_TRUE(flow.installed.empty());
    // After "Não" the offer stays, so a later press can install it.
    ASSERT_NE(updates.update, nullptr);

    // "Sim" with unsaved changes, then the save question cancelled: nothing installed.
    flow.vm->isDirty.set(true);
    // The operator cancels the unsaved-changes question, which must stop the install before the
    // installer runs.
    flow.vm->document().asker.unsavedChanges = [] { return UnsavedAnswer::cancel; };
    {
        test::AlertAnswer yes("Sim");
        updates.installUpdate();
        ASSERT_TRUE(flow.settled());
        EXPECT_TRUE(yes.shown);
    }
    EXPECT_EQ(updates.updateStatusText(), "Instalação cancelada.");
    EXPECT_TRUE(flow.installed.empty());
    EXPECT_EQ(flow.requested, 0);

    // Saved changes: the installer gets the package and the window is asked to quit.
    flow.vm->isDirty.set(false);
    {
        test::AlertAnswer yes("Sim");
        updates.installUpdate();
        ASSERT_TRUE(flow.settled());
    }
    // The installer gets the package already downloaded into the updates folder.
    EXPECT_EQ(flow.installed,
              std::vector<std::string>{UpdateService::updatesFolder() + "/SarvondelStudio-linux-99.2.tar.gz"});
    EXPECT_EQ(flow.requested, 1);

    // A failed download says why and where to get the version by hand.
    flow.offer(2049);
    {
        test::AlertAnswer ok("OK");
        updates.installUpdate();
        ASSERT_TRUE(flow.settled());
        // The hand-download address is the origin without port, the same form
        // ServerConnection::state() gave earlier.
        EXPECT_EQ(ok.informative, "Não foi possível baixar a atualização:\nDownload incompleto (tamanho diferente do "
                                  "esperado).\n\nVocê também pode baixar em https://127.0.0.1");
    }
    EXPECT_EQ(updates.updateStatusText(), "Falha ao baixar: Download incompleto (tamanho diferente do esperado).");
    // The offer survives a failed download, so Install can be pressed again.
    EXPECT_NE(updates.update, nullptr);
}

// A downloaded package the installer refuses is said under the installing heading, not the download's;
// the version can still be fetched by hand, and the window is not asked to quit.
TEST(UpdateFlow, AnInstallerRefusalSaysTheUpdateCouldNotBeInstalled) {
    // An installer error is shown under the install heading, and installRequested never fires.
    LoopbackService &service = loopback();
    ASSERT_GT(service.port, 0);
    InstallFlow flow(service);
    UpdateController &updates = flow.vm->updates();
    const std::string why = "O pacote de atualização não contém o aplicativo.";
    // Returns code 2 with a message instead of installing.
    updates.installer = [&](const std::string &, const UpdateInfo &) { return std::optional(UpdateError{2, why}); };
    {
        // The first answer is for the install question and the second for the failure message that
        // follows.
        test::AlertAnswer yes("Sim");
        test::AlertAnswer ok("OK");
        updates.installUpdate();
        ASSERT_TRUE(flow.settled());
        EXPECT_TRUE(yes.shown);
        EXPECT_EQ(ok.informative, "Não foi possível instalar a atualização:\n" + why +
                                      "\n\nVocê também pode baixar em https://127.0.0.1");
    }
    EXPECT_EQ(updates.updateStatusText(), "Falha ao instalar: " + why);
    EXPECT_EQ(flow.requested, 0);
}

// A package cut halfway or sent on to plain http: the operator learns why, and the address offered for
// a download by hand is the service's https one, never the refused redirect's.
TEST(UpdateFlow, AFailedDownloadSaysWhyAndOffersOnlyAnHttpsAddress) {
    // Each failure names its cause and offers the primary's https origin, never the http target of
    // a redirect.
    LoopbackService &service = loopback();
    ASSERT_GT(service.port, 0);
    InstallFlow flow(service);
    UpdateController &updates = flow.vm->updates();
    struct Case {
        const char *path;
        std::string why;
    };
    const Case cases[] = {
        {"/cut/q.tar.gz", "o download foi cortado: a conexão com o servidor caiu antes do fim"},
        {"/plain/q.tar.gz", "o servidor desviou o download para um endereço que não é https (302)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // The primary host answered last.
        ASSERT_TRUE(exchange(flow.hosts.primary("/health")).first);
        updates.update =
            std::make_shared<UpdateInfo>(UpdateInfo::decode(offerOf(flow.hosts.primary(c.path), 2048).dump()));
        test::AlertAnswer ok("OK");
        // "/cut/" stops halfway, and "/plain/" answers 302 to the same file over http.
        updates.installUpdate();
        ASSERT_TRUE(flow.settled());
        EXPECT_EQ(ok.informative, "Não foi possível baixar a atualização:\n" + c.why +
                                      "\n\nVocê também pode baixar em https://127.0.0.1");
        EXPECT_EQ(updates.updateStatusText(), "Falha ao baixar: " + c.why);
        // Neither failure may leave a partial package in the folder.
        EXPECT_TRUE(updatesListing().empty()) << updatesListing().size();
        EXPECT_TRUE(flow.installed.empty());
    }
    // The download page is not sent on to plain http either: the base asked stays.
    std::string page;
    // The script redirects "/plain/..." paths to http; the expected result is the base asked,
    // unchanged.
    ServerConnection::resolveBaseUrl(flow.hosts.primary("/plain"), [&](std::string base) { page = base; });
    ASSERT_TRUE(test::waitFor([&] { return !page.empty(); }, 30000));
    EXPECT_EQ(page, flow.hosts.primary("/plain"));
}

// The timer obeys the setting, a manual check ignores it, and with no key nothing is asked. The
// manual check says so, and the timer stays silent.
TEST(UpdateFlow, ScheduledChecksFollowTheSettingAndNeedAHostAndAKey) {
    LoopbackService &service = loopback();
    ASSERT_GT(service.port, 0);
    UpdateHosts hosts(service, "");
    test::freshDataFolder();
    AppSettings settings;
    // Scheduled checks are off, so the timer below must neither ask nor change the status.
    settings.checkForUpdates = false;
    UpdateController updates(settings);
    updates.serviceBase = hosts.primary("");
    updates.publicKey = std::string(64, 'a');
    std::size_t before = service.requests().size();
    updates.onUpdateTimer();
    EXPECT_EQ(updates.updateStatusText(), "");
    // A manual check still asks; 404 means no update.
    service.dir.write("version.json", R"({"status": 404, "body": "{}"})");
    updates.checkForUpdate(true);
    ASSERT_TRUE(test::waitFor([&] { return updates.updateStatusText() != "Verificando atualização…"; }, 30000));
    EXPECT_EQ(updates.updateStatusText(), "Você está na versão mais recente (" + AppPaths::appVersion() + ").");
    // Only the manual check's request was logged, so the timer asked nothing.
    EXPECT_EQ(hosts.since(before), std::vector<std::string>{"GET " + hosts.host(1) + " /api/version?platform=linux"});

    // Without a key nothing is asked; a manual check says so, a scheduled one stays silent.
    updates.publicKey.clear();
    settings.checkForUpdates = true;
    before = service.requests().size();
    updates.updateStatusText.set("");
    updates.onUpdateTimer();
    EXPECT_EQ(updates.updateStatusText(), "");
    // The manual check still shows the checking text first and then the not-receiving text.
    updates.checkForUpdate(true);
    EXPECT_EQ(updates.updateStatusText(), "Verificando atualização…");
    ASSERT_TRUE(test::waitFor([&] { return updates.updateStatusText() != "Verificando atualização…"; }, 30000));
    EXPECT_EQ(updates.updateStatusText(), UpdateController::notReceivingText);
    // A request made now would be logged before this marked one answers.
    ASSERT_TRUE(exchange(hosts.primary("/health")).first);
    // Only the /health line in the log shows that neither the timer nor the keyless check reached
    // the service.
    EXPECT_EQ(hosts.since(before), std::vector<std::string>{"GET " + hosts.host(1) + " /health"});
}

// The banner follows the controller's properties. It appears with an offer, shows notes as plain
// text, and during a download shows progress with Install disabled. Dismissing it hides it without
// stopping the download.
TEST(UpdateBannerView, ShowsTheOfferFollowsTheDownloadAndHidesWhenDismissed) {
    test::freshDataFolder();
    AppSettings settings;
    UpdateController updates(settings);
    std::function<void(double)> report;
    std::function<void(std::optional<std::string>, std::optional<UpdateError>)> finish;
    int downloads = 0;
    // A downloader that only keeps the callbacks, so the test decides when progress and the end
    // arrive; no network is used.
    updates.downloader = [&](const UpdateInfo &, auto progress, auto done) {
        ++downloads;
        report = progress;
        finish = done;
    };
    updates.update = std::make_shared<UpdateInfo>();
    updates.update->version = "99.3";
    QWidget window;
    // The window owns the banner as its Qt parent and deletes it.
    auto *banner = new UpdateBanner(updates, &window);
    window.show();
    // Without updateAvailable the banner stays hidden even in a shown window.
    EXPECT_FALSE(banner->isVisible());

    updates.updateText.set("Nova versão 99.3 disponível (você está na 1.0).");
    updates.updateAvailable.set(true);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->installButton()->text(), "⬇ Baixar e instalar");
    EXPECT_FALSE(banner->progressBar()->isVisible());
    // With no notes the tooltip is empty, and the button opens a dialog that says there are none.
    EXPECT_TRUE(banner->notesButton()->toolTip().isEmpty());
    {
        test::AlertAnswer ok("OK");
        // The click is queued with a zero timer, so it runs from the event loop that waitFor
        // drives, while the alert answer waits for its dialog.
        QTimer::singleShot(0, banner->notesButton(), [&] { banner->notesButton()->click(); });
        ASSERT_TRUE(test::waitFor([&] { return ok.shown; }, 10000));
        EXPECT_EQ(ok.informative, "Sem notas para esta versão.");
    }

    // Notes from the service are shown as written, never as markup.
    updates.updateNotes.set("<b>Novo</b>");
    // The tooltip holds "<b>" escaped as "&lt;b&gt;", so the notes are shown as text.
    EXPECT_NE(banner->notesButton()->toolTip().indexOf("&lt;b&gt;Novo"), -1)
        << banner->notesButton()->toolTip().toStdString();

    QTest::mouseClick(banner->installButton(), Qt::LeftButton);
    QTest::mouseClick(banner->installButton(), Qt::LeftButton);
    // Two clicks start one download, as the downloads count checks below.
    ASSERT_TRUE(test::waitFor([&] { return updates.updateBusy(); }, 10000));
    ASSERT_TRUE(report);
    // 0.456 shows as 46% (45.6 rounded) in the status and on the button, and as 456 on the
    // progress bar, whose scale is thousandths.
    report(0.456);
    EXPECT_EQ(updates.updateStatusText(), "Baixando… 46%");
    EXPECT_EQ(banner->installButton()->text(), "Baixando… 46%");
    EXPECT_FALSE(banner->installButton()->isEnabled());
    EXPECT_TRUE(banner->progressBar()->isVisible());
    EXPECT_EQ(banner->progressBar()->value(), 456);
    // Notes stay open to reading during the download.
    EXPECT_TRUE(banner->notesButton()->isEnabled());
    EXPECT_EQ(downloads, 1);

    // Dismissed while downloading: hidden; the flow goes on and ends.
    QTest::mouseClick(banner->dismissButton(), Qt::LeftButton);
    EXPECT_FALSE(updates.updateAvailable());
    EXPECT_FALSE(banner->isVisible());
    // Finishing with an error after the dismissal still clears updateBusy and sets the failure
    // status.
    finish(std::nullopt, UpdateError{0, "falhou"});
    EXPECT_FALSE(updates.updateBusy());
    EXPECT_EQ(updates.updateStatusText(), "Falha ao baixar: falhou");
}

} // namespace

namespace dorv::test {

// Starts and trusts the shared service on first use; returns "" when it did not start, as the
// header promises.
std::string loopbackServiceBase() {
    LoopbackService &service = loopback();
    return service.port > 0 ? service.base() : std::string();
}

// The whole log of the shared service, attachment PART lines included.
std::vector<nlohmann::json> loopbackServiceRequests() {
    return loopback().requests();
}

} // namespace dorv::test

#include "ServiceTest.moc"
