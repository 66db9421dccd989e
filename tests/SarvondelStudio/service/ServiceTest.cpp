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

#include "core/ProcessRun.h"
#include "core/TempDir.h"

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
#include <fstream>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

using namespace dorv;

namespace {

using Versions = std::vector<std::int64_t>;

TEST(UpdateVersions, ParsingAndOrder) {
    const std::pair<const char *, std::optional<Versions>> parsed[] = {
        {"1.4.2", Versions{1, 4, 2}}, {" v2.0 \t", Versions{2, 0}}, {"V1..2", Versions{1, 2}},
        {"vv3v", Versions{3}},        {"+1.-2", Versions{1, -2}},   {"1.a", std::nullopt},
        {"", std::nullopt},           {"...", std::nullopt},        {"1.99999999999999999999", std::nullopt},
        {"1 .2", std::nullopt},       {"\n1.2", std::nullopt},
    };
    for (const auto &[text, expected] : parsed)
        EXPECT_EQ(UpdateService::parseVersion(text), expected) << "\"" << text << "\"";

    struct Order {
        Versions a, b;
        bool newer;
    };
    const Order orders[] = {
        {{1, 5}, {1, 4, 9}, true}, {{1, 4}, {1, 4, 0}, false}, {{1, 4, 0, 1}, {1, 4}, true},
        {{2}, {10}, false},        {{1, 0}, {1, 0}, false},    {{0, 0, 1}, {}, true},
    };
    for (const auto &o : orders)
        EXPECT_EQ(UpdateService::isNewer(o.a, o.b), o.newer) << o.a.size() << " vs " << o.b.size();
}

std::string offer(const std::string &version, const std::string &fileName, const std::string &url) {
    nlohmann::json j{{"version", version},     {"fileName", fileName}, {"sizeBytes", 10},
                     {"publishedAt", nullptr}, {"notes", "n"},         {"url", url}};
    return j.dump();
}

TEST(UpdateVersions, AnOfferCountsOnlyWhenNewerUsableAndSafe) {
    const std::string pkg = "https://h/SarvondelStudio-linux-2.0.tar.gz";
    struct Case {
        int status;
        std::string body;
        bool offered;
    };
    const Case cases[] = {
        {200, offer("2.0", "", pkg), true},
        {201, offer("2.0", "SarvondelStudio-2.0.ZIP", "https://h/get?id=7"), true},
        {200, offer("1.0", "", pkg), false},                                         // not newer
        {200, offer("1.0.0.1", "", pkg), true},                                      // newer by a fourth part
        {404, offer("2.0", "", pkg), false},                                         // no offer
        {200, offer("2.0", "", ""), false},                                          // nowhere to get it
        {200, offer("latest", "", pkg), false},                                      // no version
        {200, offer("2.0", "SarvondelStudio-2.0.dmg", pkg), false},                  // another platform's
        {200, offer("2.0", "", "http://h/SarvondelStudio-linux-2.0.tar.gz"), false}, // not over https
    };
    for (const auto &c : cases)
        EXPECT_EQ(UpdateService::judge(c.status, c.body, "1.0").has_value(), c.offered) << c.status << " " << c.body;
    // The running version unreadable counts as 0.0.0.
    EXPECT_TRUE(UpdateService::judge(200, offer("0.1", "", pkg), "dev").has_value());
    for (const char *bad : {"", "[]", "{\"version\":\"2.0\"}",
                            "{\"version\":2,\"fileName\":\"\",\"sizeBytes\":1,"
                            "\"notes\":\"\",\"url\":\"u\"}"})
        EXPECT_THROW(UpdateService::judge(200, bad, "1.0"), std::exception) << bad;
}

// The service on loopback: answers the version request and feedback records, and writes every
// request it gets as one JSON line into a log.
constexpr const char *service = R"(import http.server, json, ssl, sys
cert, key, log = sys.argv[1], sys.argv[2], sys.argv[3]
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
        if not self.headers.get("Host", "").startswith("127.0.0.1"):
            self.send_header("X-Sarvondel-Studio", "1")
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    def do_GET(self):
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
print(server.server_address[1], flush=True)
server.serve_forever()
)";

struct LoopbackService {
    LoopbackService() {
        cert = dir.file("cert.pem").string();
        std::string key = dir.file("key.pem").string();
        auto made = test::runProcess({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                                      "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                                      "subjectAltName=IP:127.0.0.1,DNS:localhost"});
        EXPECT_EQ(made.exitCode, 0) << made.err;
        log = dir.file("requests.log").string();
        std::string script = dir.file("service.py").string();
        std::ofstream(script) << service;
        int out[2];
        EXPECT_EQ(::pipe(out), 0);
        pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::execl("/usr/bin/python3", "python3", script.c_str(), cert.c_str(), key.c_str(), log.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(out[0]);
        port = line.empty() ? 0 : std::stoi(line);
    }
    ~LoopbackService() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    std::string base() const { return "https://127.0.0.1:" + std::to_string(port); }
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
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificates(QSslCertificate::fromPath(QString::fromStdString(cert)));
        QSslConfiguration::setDefaultConfiguration(config);
    }
    test::TempDir dir;
    std::string cert, log;
    pid_t pid = -1;
    int port = 0;
};

// The service this process trusts, from before its first request: a connection refused once for its
// certificate is not tried again with the same address.
LoopbackService &loopback() {
    static LoopbackService shared;
    static const bool trusted = (shared.trust(), true);
    (void)trusted;
    return shared;
}

TEST(UpdateCheck, TheControllerReportsWhatTheServiceSaysOrWhyItCouldNotAsk) {
    test::freshDataFolder();
    AppSettings settings;
    UpdateController updates(settings);
    LoopbackService &service = loopback();
    ASSERT_GT(service.port, 0);
    auto checked = [&](const std::string &base) {
        updates.serviceBase = base;
        updates.updateStatusText.set("");
        updates.checkForUpdate(true);
        EXPECT_EQ(updates.updateStatusText(), "Verificando atualização…");
        EXPECT_TRUE(test::waitFor([&] { return updates.updateStatusText() != "Verificando atualização…"; }, 30000));
        return updates.updateStatusText();
    };

    // No service configured in this build: a failure, never "you have the latest version".
    EXPECT_EQ(checked(""),
              "Não foi possível verificar agora: o endereço do serviço de atualização não está configurado");
    // Plain http is never used.
    EXPECT_EQ(
        checked("http://127.0.0.1:" + std::to_string(service.port)).rfind("Não foi possível verificar agora: ", 0), 0u);
    // A certificate nobody vouches for is refused.
    LoopbackService stranger;
    ASSERT_GT(stranger.port, 0);
    EXPECT_EQ(checked(stranger.base()).rfind("Não foi possível verificar agora: ", 0), 0u);
    EXPECT_TRUE(stranger.requests().empty());
    EXPECT_FALSE(updates.updateAvailable());

    EXPECT_EQ(checked(service.base() + "/"), "Nova versão 99.1 disponível.");
    EXPECT_TRUE(updates.updateAvailable());
    EXPECT_EQ(updates.updateText(), "Nova versão 99.1 disponível (você está na " + AppPaths::appVersion() + ").");
    EXPECT_EQ(updates.updateNotes(), "Novidades");
    ASSERT_NE(updates.update, nullptr);
    EXPECT_EQ(updates.update->fileName, "SarvondelStudio-linux-99.1.tar.gz");

    auto requests = service.requests();
    ASSERT_FALSE(requests.empty());
    const auto &last = requests.back();
    EXPECT_EQ(last["method"], "GET");
    EXPECT_EQ(last["path"], "/api/version?platform=linux");
    EXPECT_EQ(last["agent"], "SarvondelStudio-Linux/" + AppPaths::appVersion());
}

TEST(ServerConnectionTest, AnUnmarkedAnswerOfThePrimaryHostIsAskedAgainOnTheLegacyHost) {
    LoopbackService &service = loopback();
    ASSERT_GT(service.port, 0);
    std::size_t before = service.requests().size();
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
    ServerInfo::setHosts(std::nullopt, std::nullopt);
    ASSERT_TRUE(retried) << retriedError;
    EXPECT_TRUE(retried->marked);
    EXPECT_EQ(retried->status, 200);
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), before + 3);
    EXPECT_EQ(requests[before + 1]["host"], "127.0.0.1:" + std::to_string(service.port));
    EXPECT_EQ(requests[before + 2]["host"], "localhost:" + std::to_string(service.port));
    EXPECT_EQ(requests[before + 2]["path"], "/api/version?platform=linux");
}

} // namespace

namespace dorv::test {

std::string loopbackServiceBase() {
    LoopbackService &service = loopback();
    return service.port > 0 ? service.base() : std::string();
}

std::vector<nlohmann::json> loopbackServiceRequests() {
    return loopback().requests();
}

} // namespace dorv::test
