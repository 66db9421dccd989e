// The control API's server on loopback with a scripted show: HTTP routing and refusals, the limits on
// slow and crowding clients, the TCP line protocol with its pushes, and the settings model.
#include "RemoteTestSupport.h"

#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/Log.h"
#include "SarvondelStudio/foundation/widgets/DVTextField.h"
#include "SarvondelStudio/remote/ApiViewModel.h"
#include "SarvondelStudio/remote/LocalNet.h"
#include "SarvondelStudio/remote/VmixApiHost.h"
#include "SarvondelStudio/remote/views/ApiSection.h"
#include "core/CoreWait.h"
#include "core/RequiredTool.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>

using namespace dorv;
using namespace dorv::test;

namespace {

// A show with three inputs whose tally and one activator the test changes.
struct ScriptedShow {
    std::string tally = "120";
    int recording = 0;
    std::vector<std::pair<std::string, ApiQuery>> calls;
    std::string xml = "<vmix>\r\n  <version>27.0.0.1</version>\r\n  <inputs>\r\n    <input number=\"1\" "
                      "title=\"Abertura\">Abertura</input>\r\n  </inputs>\r\n</vmix>";

    VmixShow show() {
        VmixShow s;
        s.xml = [this] { return xml; };
        s.tally = [this] { return tally; };
        s.run = [this](const std::string &name, const ApiQuery &params) -> std::optional<std::string> {
            calls.emplace_back(name, params);
            if (name == "Cut") {
                tally = "210";
                return std::nullopt;
            }
            return "Function not supported: " + name;
        };
        s.pushState = [this] {
            return std::make_pair(tally, std::vector<std::pair<std::string, int>>{{"Input 1", tally[0] == '1'},
                                                                                  {"Recording", recording}});
        };
        return s;
    }
};

class Host : public ::testing::Test {
protected:
    void SetUp() override {
        httpPort = freePort();
        tcpPort = freePort();
        host = std::make_unique<VmixApiHost>(script.show(), limits());
        host->start(httpPort, tcpPort, false);
        ASSERT_FALSE(host->error()) << *host->error();
    }
    virtual VmixApiLimits limits() { return {}; }

    ScriptedShow script;
    std::unique_ptr<VmixApiHost> host;
    int httpPort = 0, tcpPort = 0;
};

} // namespace

TEST_F(Host, HttpRoutesAndAnswers) {
    struct Case {
        std::string request, status, type, body;
    };
    const std::vector<Case> cases = {
        {"GET /api HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n", "HTTP/1.1 200 OK", "text/xml; charset=utf-8", script.xml},
        {"GET /API/?Function=Cut&Input=2 HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "text/plain; charset=utf-8",
         "Function completed successfully."},
        {"GET /api?function=Nonsense HTTP/1.1\r\n\r\n", "HTTP/1.1 500 Internal Server Error",
         "text/plain; charset=utf-8", "Function not supported: Nonsense"},
        {"GET /Tally?x=1 HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "text/plain; charset=utf-8", "210"},
        {"OPTIONS /api HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "text/plain", ""},
        {"GET /favicon.ico HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", "text/plain", "Not found"},
        {"\r\n\r\n", "HTTP/1.1 400 Bad Request", "text/plain", "Bad request"},
        {"GET /api HTTP/1.1\r\nX-Big: " + std::string(9000, 'x') + "\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large", "text/plain", "Request header too large"},
    };
    for (const auto &c : cases) {
        const std::string answer = http(httpPort, c.request);
        EXPECT_EQ(statusLine(answer), c.status) << c.request.substr(0, 60);
        EXPECT_EQ(headerOf(answer, "Content-Type"), c.type) << c.request.substr(0, 60);
        EXPECT_EQ(bodyOf(answer), c.body) << c.request.substr(0, 60);
        EXPECT_EQ(headerOf(answer, "Content-Length"), std::to_string(c.body.size()));
        EXPECT_EQ(answer.find("Access-Control"), std::string::npos) << "no CORS header";
    }
    ASSERT_EQ(script.calls.size(), 2u);
    EXPECT_EQ(script.calls[0].first, "Cut");
    EXPECT_EQ(script.calls[0].second, (ApiQuery{{"function", "Cut"}, {"input", "2"}}));

    const std::string page = get(httpPort, "/");
    EXPECT_NE(page.find("TCP " + std::to_string(tcpPort) + ": TALLY"), std::string::npos);
}

TEST_F(Host, BrowserAndRebindingRequestsAreRefusedAndRunNothing) {
    for (const std::string extra :
         {"Origin: http://example.org\r\n", "Sec-Fetch-Site: cross-site\r\n", "Sec-Fetch-Site: same-site\r\n"}) {
        const std::string answer = get(httpPort, "/api/?Function=Cut", extra);
        EXPECT_EQ(statusLine(answer), "HTTP/1.1 403 Forbidden") << extra;
    }
    const std::string rebound = http(httpPort, "GET /api/?Function=Cut HTTP/1.1\r\nHost: evil.example.org\r\n\r\n");
    EXPECT_EQ(statusLine(rebound), "HTTP/1.1 403 Forbidden");
    // Two Host headers are refused whichever comes first, and so is one that the reader might not take for
    // a Host header.
    for (const std::string hosts :
         {"Host: 127.0.0.1\r\nHost: evil.example.org\r\n", "Host: evil.example.org\r\nHost: 127.0.0.1\r\n",
          "Host: 127.0.0.1\r\nhost: 127.0.0.1\r\n", "Host: 127.0.0.1\r\nHost : evil.example.org\r\n"}) {
        const std::string answer = http(httpPort, "GET /api/?Function=Cut HTTP/1.1\r\n" + hosts + "\r\n");
        EXPECT_EQ(statusLine(answer), "HTTP/1.1 400 Bad Request") << hosts;
    }
    EXPECT_TRUE(script.calls.empty());
    EXPECT_EQ(script.tally, "120");

    // A browser's own address-bar visit is fine; HEAD looks without running the function.
    EXPECT_EQ(statusLine(get(httpPort, "/tally", "Sec-Fetch-Site: none\r\n")), "HTTP/1.1 200 OK");
    const std::string head = http(httpPort, "HEAD /api/?Function=Cut HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(bodyOf(head).empty());
    EXPECT_TRUE(script.calls.empty());
}

TEST_F(Host, HeadOfTallyHasItsLengthAndNoBody) {
    const std::string answer = http(httpPort, "HEAD /tally HTTP/1.1\r\n\r\n");
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
    EXPECT_EQ(headerOf(answer, "Content-Length"), "3");
    EXPECT_EQ(bodyOf(answer), "");
}

TEST_F(Host, CurlReadsTheStateDocument) {
    DORV_NEEDS_TOOL(haveProgram("curl"), "curl");
    const std::string url = "http://127.0.0.1:" + std::to_string(httpPort);
    const auto result = offMain([&] { return runProcess({"curl", "-s", "-i", url + "/api"}); });
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(statusLine(result.out), "HTTP/1.1 200 OK");
    EXPECT_EQ(bodyOf(result.out), script.xml);
    const auto cut = offMain([&] { return runProcess({"curl", "-s", url + "/API/?Function=Cut&Input=2"}); });
    EXPECT_EQ(cut.out, "Function completed successfully.");
}

namespace {
class CrowdedHost : public Host {
protected:
    VmixApiLimits limits() override {
        VmixApiLimits l;
        l.httpConnections = 4; // two from one address
        l.headSeconds = 1.5;
        l.tcpSessions = 2; // one from one address
        l.idleSeconds = 1;
        l.quietSeconds = 1;
        return l;
    }
};
} // namespace

TEST_F(CrowdedHost, TricklingClientsHoldTheCapUntilTheHeadDeadline) {
    const int slow1 = connectTo(httpPort), slow2 = connectTo(httpPort);
    ASSERT_GE(slow1, 0);
    ASSERT_GE(slow2, 0);
    sendText(slow1, "G");
    sendText(slow2, "G");
    // Wait until both are counted, then a third from the same address is turned away.
    std::string third;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return statusLine(third = get(httpPort, "/tally")) == "HTTP/1.1 503 Service Unavailable"; }, 10000))
        << third;
    // Trickling on does not buy time: both are closed without an answer at the deadline.
    const auto closedIn = offMain([&] {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 20; ++i) {
            sendText(slow1, "E");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            pollfd pfd{slow1, POLLIN, 0};
            if (::poll(&pfd, 1, 0) > 0)
                break;
        }
        const std::string rest = readAll(slow1, 10) + readAll(slow2, 10);
        return std::make_pair(rest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    });
    EXPECT_EQ(closedIn.first, "");
    EXPECT_LT(closedIn.second, 12.0);
    ::close(slow1);
    ::close(slow2);
    std::string after;
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return statusLine(after = get(httpPort, "/tally")) == "HTTP/1.1 200 OK"; }, 10000))
        << after;
}

TEST_F(CrowdedHost, TcpSessionsAreCappedAndIdleOnesClosed) {
    LineClient first(tcpPort);
    EXPECT_EQ(first.line(), "VERSION OK 27.0.0.1");
    LineClient second(tcpPort);
    EXPECT_EQ(second.line(), "(closed)") << "over the per-address cap";
    // Without a subscription and without a complete line the session ends; a subscriber stays.
    EXPECT_EQ(first.line(5000), "(closed)");
    LineClient subscriber(tcpPort);
    EXPECT_EQ(subscriber.line(), "VERSION OK 27.0.0.1");
    subscriber.send("SUBSCRIBE TALLY\r\n");
    EXPECT_EQ(subscriber.line(), "SUBSCRIBE OK TALLY");
    EXPECT_EQ(subscriber.line(), "TALLY OK 120");
    EXPECT_EQ(subscriber.line(2500), "(timeout)");
    subscriber.send("TALLY\r\n");
    EXPECT_EQ(subscriber.line(), "TALLY OK 120");
}

TEST_F(Host, TcpLineProtocol) {
    LineClient client(tcpPort);
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.line(), "VERSION OK 27.0.0.1");
    client.send("  tally \r\n");
    EXPECT_EQ(client.line(), "TALLY OK 120");
    client.send("FOO\nversion\rsubscribe foo\r\n");
    EXPECT_EQ(client.line(), "FOO ER Unknown command");
    EXPECT_EQ(client.line(), "VERSION ER Unknown command");
    EXPECT_EQ(client.line(), "SUBSCRIBE ER Unknown subscription");
    // A CR LF split across two packets is one line break; an empty line is not answered.
    client.send("ACTS Recording\r");
    QTest::qWait(50);
    client.send("\n\r\nACTS\r\nACTS Nothing\r\n");
    EXPECT_EQ(client.line(), "ACTS OK Recording 0");
    EXPECT_EQ(client.line(), "ACTS OK");
    EXPECT_EQ(client.line(), "ACTS OK");

    client.send("XML\r\n");
    const std::string head = client.line();
    ASSERT_EQ(head, "XML " + std::to_string(script.xml.size()));
    EXPECT_EQ(client.bytes(script.xml.size() + 2), script.xml + "\r\n");

    client.send("XMLTEXT vmix/inputs/input[1]/@title\r\nXMLTEXT count(//input)\r\nXMLTEXT count(//input)=1\r\n"
                "XMLTEXT vmix/nothing\r\nXMLTEXT ][\r\nXMLTEXT " +
                std::string(5000, 'a') + "\r\n");
    EXPECT_EQ(client.line(), "XMLTEXT OK Abertura");
    EXPECT_EQ(client.line(), "XMLTEXT OK 1");
    EXPECT_EQ(client.line(), "XMLTEXT OK True");
    EXPECT_EQ(client.line(), "XMLTEXT OK ");
    EXPECT_EQ(client.line().rfind("XMLTEXT ER ", 0), 0u);
    EXPECT_EQ(client.line(), "XMLTEXT ER Expression too long");

    client.send("QUIT\r\nTALLY\r\n");
    EXPECT_EQ(client.line(), "QUIT OK Bye");
    EXPECT_EQ(client.line(), "(closed)");
}

TEST_F(Host, PushesReachOnlySubscribedSessions) {
    LineClient watcher(tcpPort), quiet(tcpPort), acts(tcpPort);
    EXPECT_EQ(watcher.line(), "VERSION OK 27.0.0.1");
    EXPECT_EQ(quiet.line(), "VERSION OK 27.0.0.1");
    EXPECT_EQ(acts.line(), "VERSION OK 27.0.0.1");
    watcher.send("SUBSCRIBE TALLY\r\n");
    EXPECT_EQ(watcher.line(), "SUBSCRIBE OK TALLY");
    EXPECT_EQ(watcher.line(), "TALLY OK 120");
    // A late subscriber to activators gets every current one at once.
    acts.send("subscribe acts\r\n");
    EXPECT_EQ(acts.line(), "SUBSCRIBE OK ACTS");
    EXPECT_EQ(acts.line(), "ACTS OK Input 1 1");
    EXPECT_EQ(acts.line(), "ACTS OK Recording 0");

    quiet.send("FUNCTION Cut Input=2\r\n");
    EXPECT_EQ(quiet.line(), "FUNCTION OK Cut");
    // The first push after a start repeats the state as new; on a slow machine it may come after the
    // subscriptions, so lines that only restate it are passed over.
    const auto nextChange = [](LineClient &client, const std::set<std::string> &known) {
        std::string line;
        do
            line = client.line(2000);
        while (known.count(line));
        return line;
    };
    EXPECT_EQ(nextChange(watcher, {"TALLY OK 120"}), "TALLY OK 210");
    EXPECT_EQ(nextChange(acts, {"ACTS OK Input 1 1", "ACTS OK Recording 0"}), "ACTS OK Input 1 0");
    EXPECT_EQ(quiet.drain(400), "") << "no push without a subscription";
    EXPECT_EQ(watcher.drain(300), "") << "one push per change";
    quiet.send("FUNCTION Nope\r\n");
    EXPECT_EQ(quiet.line(), "FUNCTION ER Function not supported: Nope");
}

TEST_F(Host, StopClosesSessionsAndRestartFreesThePorts) {
    LineClient client(tcpPort);
    EXPECT_EQ(client.line(), "VERSION OK 27.0.0.1");
    host->stop();
    EXPECT_EQ(client.line(), "(closed)");
    EXPECT_LT(connectTo(httpPort), 0);
    host->start(httpPort, tcpPort, false);
    EXPECT_FALSE(host->error());
    EXPECT_EQ(statusLine(get(httpPort, "/tally")), "HTTP/1.1 200 OK");
}

TEST(VmixApiHostStart, PortFailuresAreReported) {
    ScriptedShow script;
    VmixApiHost host(script.show());
    const int taken = freePort();
    VmixApiHost holder(script.show());
    holder.start(taken, freePort(), false);
    ASSERT_FALSE(holder.error());
    struct Case {
        int http, tcp;
        std::string error;
    };
    const std::vector<Case> cases = {
        {0, 8099, "Porta inválida: 0"},
        {70000, 8099, "Porta inválida: 70000"},
        {taken, freePort(), "A porta " + std::to_string(taken) + " já está em uso por outro programa."},
        {freePort(), taken, "A porta " + std::to_string(taken) + " já está em uso por outro programa."},
    };
    for (const auto &c : cases) {
        host.start(c.http, c.tcp, false);
        EXPECT_EQ(host.error().value_or(""), c.error);
        EXPECT_FALSE(host.isListening());
    }
    holder.stop();
    host.start(taken, freePort(), false);
    EXPECT_FALSE(host.error());
}

TEST(ApiSettings, ApplyClampsPortsAndReportsTheState) {
    ScriptedShow script;
    AppSettings settings;
    settings.apiHttpPort = freePort();
    settings.apiTcpPort = freePort();
    int saves = 0;
    ApiViewModel model(script.show(), settings, [&](const AppSettings &) { ++saves; });
    EXPECT_EQ(model.statusText(), "API desligada.");
    model.start();
    EXPECT_EQ(model.statusText(), "Ouvindo em HTTP " + std::to_string(settings.apiHttpPort) + " e TCP " +
                                      std::to_string(settings.apiTcpPort) + " · só neste computador");
    EXPECT_EQ(saves, 0);

    model.setEnabled(false);
    EXPECT_EQ(model.statusText(), "API desligada.");
    EXPECT_FALSE(settings.apiEnabled);
    EXPECT_EQ(saves, 1);
    EXPECT_LT(connectTo(int(settings.apiHttpPort)), 0);

    model.setHttpPort(0);
    EXPECT_EQ(settings.apiHttpPort != 0, true) << "a port is only stored on apply";
    model.setHttpPort(70000);
    model.setTcpPort(0);
    model.apply();
    EXPECT_EQ(model.httpPort(), 65535);
    EXPECT_EQ(model.tcpPort(), 1);
    EXPECT_EQ(settings.apiHttpPort, 65535);
    EXPECT_EQ(settings.apiTcpPort, 1);

    model.setHttpPort(freePort());
    model.setTcpPort(freePort());
    model.setListenOnNetwork(true);
    model.setEnabled(true);
    EXPECT_EQ(model.statusText().rfind("Ouvindo em HTTP ", 0), 0u) << model.statusText();
    EXPECT_NE(model.statusText().find(" · IPs deste computador: "), std::string::npos) << model.statusText();
    EXPECT_TRUE(settings.apiListenOnNetwork);
    EXPECT_EQ(statusLine(get(model.httpPort(), "/tally")), "HTTP/1.1 200 OK");
}

namespace {
// The API card over a started model with free ports.
class ApiCard : public ::testing::Test {
protected:
    void SetUp() override {
        settings.apiHttpPort = freePort();
        settings.apiTcpPort = freePort();
        model = std::make_unique<ApiViewModel>(script.show(), settings, nullptr);
        model->start();
        card = std::make_unique<ApiSection>(*model);
        card->show();
    }
    ScriptedShow script;
    AppSettings settings;
    std::unique_ptr<ApiViewModel> model;
    std::unique_ptr<ApiSection> card;
};
} // namespace

TEST_F(ApiCard, FieldsApplyOnlyOnTheButtonAndTheSwitchesApplyAtOnce) {
    EXPECT_TRUE(card->enabledBox()->isChecked());
    EXPECT_FALSE(card->networkBox()->isChecked());
    EXPECT_EQ(card->statusLabel()->text().toStdString(), model->statusText());

    const int newPort = freePort();
    card->httpField()->selectAll();
    QTest::keyClicks(card->httpField(), QString::number(newPort));
    EXPECT_EQ(settings.apiHttpPort != newPort, true) << "typing alone changes nothing";
    QTest::mouseClick(static_cast<QAbstractButton *>(card->applyButton()), Qt::LeftButton);
    EXPECT_EQ(settings.apiHttpPort, newPort);
    EXPECT_EQ(statusLine(get(newPort, "/tally")), "HTTP/1.1 200 OK");

    card->enabledBox()->click();
    EXPECT_FALSE(model->enabled());
    EXPECT_EQ(card->statusLabel()->text(), "API desligada.");
    card->networkBox()->click();
    EXPECT_TRUE(settings.apiListenOnNetwork);
    EXPECT_EQ(card->statusLabel()->text(), "API desligada.") << "the switch stays off";
}

TEST_F(Host, TcpSessionsThatSpeakHttpAreClosedBeforeAnythingRuns) {
    const std::string origin = "127.0.0.1:" + std::to_string(tcpPort);
    struct Case {
        std::string bytes;
        std::vector<std::string> answered; // lines before the session closes
    };
    const std::vector<Case> cases = {
        // What a page's fetch(..., {method: "POST", mode: "no-cors", body: "\nFUNCTION Cut\n"}) sends.
        {"POST / HTTP/1.1\r\nHost: " + origin +
             "\r\nOrigin: http://example.org\r\nContent-Type: text/plain\r\n"
             "Content-Length: 14\r\n\r\n\nFUNCTION Cut\n",
         {}},
        {"GET /?x HTTP/1.0\r\n\r\nFUNCTION Cut\r\n", {}},
        {"PUT /api HTTP/2\nFUNCTION Cut\n", {}},
        // A header line later in a session ends it too; what came before it was answered.
        {"TALLY\r\nHost: " + origin + "\r\nFUNCTION Cut\r\n", {"TALLY OK 120"}},
        {"TALLY\r\nsec-fetch-mode:no-cors\r\nFUNCTION Cut\r\n", {"TALLY OK 120"}},
    };
    for (const auto &c : cases) {
        LineClient client(tcpPort);
        ASSERT_EQ(client.line(), "VERSION OK 27.0.0.1");
        client.send(c.bytes);
        for (const auto &line : c.answered)
            EXPECT_EQ(client.line(), line) << c.bytes;
        EXPECT_EQ(client.line(), "(closed)") << c.bytes;
    }
    EXPECT_TRUE(script.calls.empty());
    EXPECT_EQ(script.tally, "120");

    // A colon inside a real command's value is no header.
    LineClient client(tcpPort);
    EXPECT_EQ(client.line(), "VERSION OK 27.0.0.1");
    client.send("FUNCTION Cut Value=Hora: 10:00\r\n");
    EXPECT_EQ(client.line(), "FUNCTION OK Cut");
}

TEST_F(Host, TcpAnswersCarryNoLineBreakFromData) {
    script.xml = "<vmix>\r\n  <inputs>\r\n    <input number=\"1\" title=\"a&#xD;&#xA;TALLY OK 111\">b\r\n"
                 "TALLY OK 222</input>\r\n  </inputs>\r\n</vmix>";
    LineClient client(tcpPort);
    EXPECT_EQ(client.line(), "VERSION OK 27.0.0.1");
    client.send("XMLTEXT vmix/inputs/input/@title\r\nXMLTEXT vmix/inputs/input\r\nTALLY\r\n");
    EXPECT_EQ(client.line(), "XMLTEXT OK aTALLY OK 111");
    EXPECT_EQ(client.line(), "XMLTEXT OK bTALLY OK 222");
    EXPECT_EQ(client.line(), "TALLY OK 120");
    // The state document keeps its own line breaks: it travels with its length.
    client.send("XML\r\n");
    EXPECT_EQ(client.line(), "XML " + std::to_string(script.xml.size()));
    EXPECT_EQ(client.bytes(script.xml.size() + 2), script.xml + "\r\n");
}

TEST_F(Host, NestedXPathAnswersAnErrorWithinASecond) {
    std::string xml = "<vmix>\r\n  <inputs>\r\n";
    for (int i = 1; i <= 1000; ++i)
        xml += "    <input number=\"" + std::to_string(i) + "\" title=\"Entrada " + std::to_string(i) + "\" />\r\n";
    xml += "  </inputs>\r\n</vmix>";
    script.xml = xml;
    LineClient client(tcpPort);
    EXPECT_EQ(client.line(), "VERSION OK 27.0.0.1");
    // Questions of one pass over the document are answered as before.
    client.send("XMLTEXT count(//input)\r\nXMLTEXT vmix/inputs/input[@number='1000']/@title\r\n");
    EXPECT_EQ(client.line(), "XMLTEXT OK 1000");
    EXPECT_EQ(client.line(), "XMLTEXT OK Entrada 1000");
    struct Case {
        std::string expression;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"count(//*[count(//*[count(//*)>1])>1])", "XMLTEXT ER "}, // a search in a search in a search
        {"//*[//*[//*[//*[//*]]]]/@title", "XMLTEXT ER "},
        {std::string(40, '(') + "1" + std::string(40, ')'), "XMLTEXT ER Expression nested too deeply"},
    };
    for (const auto &c : cases) {
        std::string answer;
        const double seconds = test::secondsLessCoreWait([&] {
            client.send("XMLTEXT " + c.expression + "\r\n");
            answer = client.line(30000);
        });
        EXPECT_EQ(answer.rfind(c.answer, 0), 0u) << c.expression << " -> " << answer;
        EXPECT_LT(seconds, 1.0) << c.expression;
    }
    client.send("TALLY\r\n");
    EXPECT_EQ(client.line(), "TALLY OK 120") << "the session goes on";
}

TEST_F(Host, StringWorkOverLongTitlesAnswersWithinASecond) {
    // Two titles of 64 KiB among twenty inputs: the whole document's text is over 128 KiB.
    std::string xml = "<vmix>\r\n  <inputs>\r\n";
    for (int i = 1; i <= 20; ++i)
        xml += "    <input number=\"" + std::to_string(i) + "\">" + (i <= 2 ? std::string(64 * 1024, 'a') : "Entrada") +
               "</input>\r\n";
    xml += "  </inputs>\r\n</vmix>";
    script.xml = xml;
    LineClient client(tcpPort);
    EXPECT_EQ(client.line(), "VERSION OK 27.0.0.1");
    const std::string needle = std::string(4000, 'a') + "b";
    std::string map;
    for (int i = 0; i < 4000; ++i)
        map += char('c' + i % 20);
    std::string wholeText400Times = "string-length(concat(/";
    for (int i = 1; i < 400; ++i)
        wholeText400Times += ",/";
    wholeText400Times += "))";
    struct Case {
        std::string expression;
        std::string answer;
        bool whole = true; // the whole answer, else its start
    };
    const std::vector<Case> cases = {
        // A search of the whole text for a long literal in each node: answered.
        {"count(//input[contains(string(/),'" + needle + "')])", "XMLTEXT OK 0"},
        {"string-length(substring-after(string(/),'" + std::string(3000, 'a') + "'))", "XMLTEXT OK ", false},
        // A long map over the whole text is more work than an answer may take: refused.
        {"string-length(translate(string(/),'" + map + "',''))", "XMLTEXT ER ", false},
        // So is joining the whole text 400 times: 51 MB.
        {wholeText400Times, "XMLTEXT ER ", false},
        // The string functions answer as before.
        {"contains(vmix/inputs/input[3],'trad')", "XMLTEXT OK True"},
        {"substring-before('abcabc','ca')", "XMLTEXT OK ab"},
        {"substring-after('abcabc','ca')", "XMLTEXT OK bc"},
        {"substring-after('abc','')", "XMLTEXT OK abc"},
        {"substring-before('abc','x')", "XMLTEXT OK "},
        {"translate('abc','ab','AB')", "XMLTEXT OK ABc"},
        {"concat(vmix/inputs/input[3],'-',string-length(vmix/inputs/input[1]))", "XMLTEXT OK Entrada-65536"},
        {"concat(vmix/inputs/input[4]/@number,' ',2.5,1=1,/nothing,'!')", "XMLTEXT OK 4 2.5true!"},
        {"concat(vmix/inputs/input[position()>2],'|',-1 div 0)", "XMLTEXT OK Entrada|-Infinity"},
        {"concat('a')", "XMLTEXT ER ", false},
    };
    for (const auto &c : cases) {
        std::string answer;
        const double seconds = test::secondsLessCoreWait([&] {
            client.send("XMLTEXT " + c.expression + "\r\n");
            answer = client.line(60000);
        });
        if (c.whole)
            EXPECT_EQ(answer, c.answer) << c.expression.substr(0, 60);
        else
            EXPECT_EQ(answer.rfind(c.answer, 0), 0u) << c.expression.substr(0, 60) << " -> " << answer.substr(0, 60);
        // Within a second on a quiet machine; the bound leaves room for a loaded one and still catches
        // the quadratic search, which takes tens of seconds here.
        EXPECT_LT(seconds, 5.0) << c.expression.substr(0, 60);
    }
}

namespace {

// Resident memory of this process, now and at its peak, in KiB.
struct Resident {
    long now = 0, peak = 0;
};
Resident residentMemory() {
    Resident memory;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            memory.now = std::stol(line.substr(6));
        else if (line.rfind("VmHWM:", 0) == 0)
            memory.peak = std::stol(line.substr(6));
    }
    return memory;
}
// Starts the peak over from what is resident now; false where the kernel does not offer it.
bool restartPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

} // namespace

TEST_F(Host, ConcatOverTheDocumentIsCountedBeforeItsWorkEvenEightAtOnce) {
    // The state document of three inputs renamed to 1,000 × U+1242B, the longest name the API allows.
    std::string name;
    for (int i = 0; i < 1000; ++i)
        name += "\xF0\x92\x90\xAB";
    std::string xml = "<vmix>\r\n  <inputs>\r\n";
    for (int i = 1; i <= 3; ++i)
        xml += "    <input number=\"" + std::to_string(i) + "\" title=\"" + name + "\">" + name + "</input>\r\n";
    script.xml = xml + "  </inputs>\r\n</vmix>";
    // The whole text of the document 2,000 times: 24 MB to be joined, in a 4 KB question.
    std::string expression = "string-length(concat(/";
    for (int i = 1; i < 2000; ++i)
        expression += ",/";
    expression += "))";
    ASSERT_LE(expression.size(), VmixApiLimits{}.xpathBytes);
    std::vector<std::unique_ptr<LineClient>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(std::make_unique<LineClient>(tcpPort));
        ASSERT_EQ(clients.back()->line(), "VERSION OK 27.0.0.1");
    }
    const Resident before = residentMemory();
    const bool peakRestarted = restartPeak();
    std::vector<std::string> answers;
    const double seconds = test::secondsLessCoreWait([&] {
        for (const auto &client : clients)
            client->send("XMLTEXT " + expression + "\r\n");
        for (const auto &client : clients)
            answers.push_back(client->line(600000));
    });
    const Resident after = residentMemory();
    for (const auto &answer : answers)
        EXPECT_EQ(answer.rfind("XMLTEXT ER ", 0), 0u) << answer.substr(0, 80);
    // Each within a second on a quiet machine; the bound leaves room for a loaded one and still catches
    // joining piece by piece, which takes minutes here.
    EXPECT_LT(seconds, 5.0);
    if (peakRestarted) {
        EXPECT_LT(after.peak - before.now, 64 * 1024) << "KiB resident at the peak beyond those before";
    }
    EXPECT_LT(after.now - before.now, 32 * 1024) << "KiB resident after beyond those before";

    // Fewer copies of the same text are joined as before.
    clients[0]->send("XMLTEXT string-length(/)\r\nXMLTEXT string-length(concat(/,'-',/))\r\n");
    const std::string single = clients[0]->line();
    ASSERT_EQ(single.rfind("XMLTEXT OK ", 0), 0u) << single;
    const long length = std::stol(single.substr(11));
    EXPECT_GE(length, 3000);
    EXPECT_EQ(clients[0]->line(), "XMLTEXT OK " + std::to_string(2 * length + 1));
}

TEST_F(Host, TheRestOfAnOverlongTcpLineDoesNotRun) {
    LineClient client(tcpPort);
    EXPECT_EQ(client.line(), "VERSION OK 27.0.0.1");
    const std::string overlong(1048577, 'X');
    client.send(overlong + " FUNCTION SetInputName Input=1&Value=Tomado\r\nTALLY\r\n");
    EXPECT_EQ(client.line(), "TALLY OK 120") << "the next line is the first answered";
    // Sent in pieces, with the line end in a piece of its own.
    client.send(overlong);
    client.send("FUNCTION Cut");
    client.send("\n");
    client.send("TALLY\r\n");
    EXPECT_EQ(client.line(), "TALLY OK 120");
    EXPECT_TRUE(script.calls.empty());
}

TEST_F(Host, OnlyNamesOfThisComputerMayBeTheHost) {
    char name[256] = {};
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    const std::string machine = name;
    const std::string port = ":" + std::to_string(httpPort);
    struct Case {
        std::string host;
        bool allowed;
    };
    std::vector<Case> cases = {
        {"127.0.0.1" + port, true},
        {"localhost" + port, true},
        {"[::1]" + port, true},
        {machine, true},
        {machine + ".local" + port, true},
        {"0.0.0.0" + port, false},
        {"198.51.100.7" + port, false}, // an address of no computer here
        {"other-" + machine + ".local", false},
        {machine + ".example.org", false},
        {"[fe80::1]" + port, false},
    };
    for (const std::uint32_t address : LocalNet::read().addresses)
        if ((address >> 24) != 127) {
            const std::string text = std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) +
                                     "." + std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
            cases.push_back({text + port, true});
        }
    std::size_t allowed = 0;
    for (const auto &c : cases) {
        const std::string answer =
            http(httpPort, "GET /api/?Function=Nonsense HTTP/1.1\r\nHost: " + c.host + "\r\n\r\n");
        EXPECT_EQ(statusLine(answer), c.allowed ? "HTTP/1.1 500 Internal Server Error" : "HTTP/1.1 403 Forbidden")
            << c.host;
        allowed += c.allowed;
    }
    EXPECT_EQ(script.calls.size(), allowed) << "a refused request runs nothing";
}

namespace {

// The first line a connection receives, with its CR LF; empty when the server closes it first.
std::string greetingOf(int fd) {
    return offMain([fd] {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (text.find("\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd pfd{fd, POLLIN, 0};
            char buffer[256];
            if (::poll(&pfd, 1, 100) > 0) {
                const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                text.append(buffer, std::size_t(got));
            }
        }
        return text;
    });
}

// A connection to this computer's first address that is not a loopback one; -1 when it has none.
int connectToLan(int port) {
    for (const std::uint32_t address : LocalNet::read().addresses) {
        if ((address >> 24) == 127)
            continue;
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(std::uint16_t(port));
        to.sin_addr.s_addr = htonl(address);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0)
            return fd;
        ::close(fd);
    }
    return -1;
}

} // namespace

TEST(VmixApiHostPassword, EveryHttpRequestMustCarryItAndNothingRunsWithout) {
    ScriptedShow script;
    VmixApiHost host(script.show());
    const int httpPort = freePort(), tcpPort = freePort();
    host.start(httpPort, tcpPort, true, "s3nha:x");
    ASSERT_FALSE(host.error());
    const std::string right = "Authorization: Basic b3BlcmFkb3I6czNuaGE6eA==\r\n"; // operador:s3nha:x
    struct Case {
        std::string request, status;
    };
    const std::vector<Case> cases = {
        {"GET /api/?Function=Cut HTTP/1.1\r\n\r\n", "HTTP/1.1 401 Unauthorized"},
        {"GET /api/?Function=Cut HTTP/1.1\r\nAuthorization: Basic b3BlcmFkb3I6czNuaGE=\r\n\r\n",
         "HTTP/1.1 401 Unauthorized"},
        {"GET /api/?Function=Cut HTTP/1.1\r\nAuthorization: Bearer s3nha:x\r\n\r\n", "HTTP/1.1 401 Unauthorized"},
        {"GET /tally HTTP/1.1\r\n\r\n", "HTTP/1.1 401 Unauthorized"},
        {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 401 Unauthorized"},
        {"GET /api HTTP/1.1\r\n" + right + "\r\n", "HTTP/1.1 200 OK"},
        {"GET /tally HTTP/1.1\r\nauthorization:  basic b3BlcmFkb3I6czNuaGE6eA==\r\n\r\n", "HTTP/1.1 200 OK"},
    };
    for (const auto &c : cases) {
        const std::string answer = http(httpPort, c.request);
        EXPECT_EQ(statusLine(answer), c.status) << c.request;
        if (c.status == "HTTP/1.1 401 Unauthorized") {
            EXPECT_EQ(headerOf(answer, "WWW-Authenticate").rfind("Basic realm=", 0), 0u) << answer;
        }
    }
    EXPECT_TRUE(script.calls.empty());
    EXPECT_EQ(statusLine(http(httpPort, "GET /api/?Function=Cut HTTP/1.1\r\n" + right + "\r\n")), "HTTP/1.1 200 OK");
    EXPECT_EQ(script.calls.size(), 1u);

    // The line protocol cannot carry the password: it serves this computer only.
    LineClient local(tcpPort);
    EXPECT_EQ(local.line(), "VERSION OK 27.0.0.1");
    const int lan = connectToLan(tcpPort);
    if (lan >= 0) {
        const std::string greeting = greetingOf(lan);
        EXPECT_EQ(greeting, "") << "a connection from the network is closed at once";
        ::close(lan);
    }
    // Without a password the network may use both ports.
    host.start(httpPort, tcpPort, true);
    const int open = connectToLan(tcpPort);
    if (open >= 0) {
        const std::string greeting = greetingOf(open);
        EXPECT_EQ(greeting, "VERSION OK 27.0.0.1\r\n");
        ::close(open);
    }
    EXPECT_EQ(statusLine(get(httpPort, "/tally")), "HTTP/1.1 200 OK");
}

TEST(VmixApiHostPassword, GuessingSlowsDownThatAddressOnlyAndIsLoggedOnce) {
    ScriptedShow script;
    VmixApiLimits limits;
    limits.freeGuesses = 3;
    limits.guessDelaySeconds = 0.5;
    limits.longestGuessDelaySeconds = 4;
    VmixApiHost host(script.show(), limits);
    const int httpPort = freePort(), tcpPort = freePort();
    host.start(httpPort, tcpPort, false, "s3nha:x");
    ASSERT_FALSE(host.error());
    const std::string wrong = "GET /tally HTTP/1.1\r\nAuthorization: Basic b3BlcmFkb3I6czNuaGE=\r\n\r\n";
    const std::string right = "GET /tally HTTP/1.1\r\nAuthorization: Basic b3BlcmFkb3I6czNuaGE6eA==\r\n\r\n";
    const auto timed = [&](const std::string &request, const char *source) {
        const auto start = std::chrono::steady_clock::now();
        const std::string answer = http(httpPort, request, source);
        return std::make_pair(statusLine(answer),
                              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    };
    // Each guess after the free ones waits twice as long as the one before: 0.5 s, 1 s, 2 s.
    std::vector<double> waits;
    while (waits.size() < 10 && (waits.empty() || waits.back() < 2.0)) {
        const auto [status, seconds] = timed(wrong, "127.0.0.2");
        ASSERT_EQ(status, "HTTP/1.1 401 Unauthorized");
        waits.push_back(seconds);
    }
    EXPECT_GE(waits.back(), 2.0) << "guesses from one address are slowed down";
    EXPECT_GE(waits.size(), 6u) << "not before the free ones and the doubling steps";

    // While the guesser's next answer waits, another address is answered at once, with or without the
    // right password.
    auto guess = std::async(std::launch::async, [&] { return statusLine(http(httpPort, wrong, "127.0.0.2")); });
    EXPECT_EQ(timed(right, "127.0.0.3").first, "HTTP/1.1 200 OK");
    EXPECT_EQ(timed(wrong, "127.0.0.4").first, "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(guess.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the other addresses were answered before the guesser";
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return guess.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000));
    EXPECT_EQ(guess.get(), "HTTP/1.1 401 Unauthorized");

    Log::flush();
    std::ifstream log(AppPaths::dataDir() + "/logs/api.log");
    std::size_t lines = 0;
    for (std::string line; std::getline(log, line);)
        lines += line.find("senhas erradas demais de 127.0.0.2") != std::string::npos;
    EXPECT_EQ(lines, 1u);
}

namespace {
class LongIdleHost : public Host {
protected:
    VmixApiLimits limits() override {
        VmixApiLimits l;
        l.tcpSessions = 2; // one from one address
        return l;
    }
};
} // namespace

namespace {
// Connects again and again until a session is greeted, for at most 15 s; none when none was.
std::unique_ptr<LineClient> greetedNewcomer(int port) {
    std::unique_ptr<LineClient> newcomer;
    const bool greeted = QTest::qWaitFor(
        [&] {
            newcomer = std::make_unique<LineClient>(port);
            return newcomer->line() == "VERSION OK 27.0.0.1";
        },
        15000);
    return greeted ? std::move(newcomer) : nullptr;
}
} // namespace

TEST_F(CrowdedHost, AQuietSubscriberGivesItsPlaceToANewSessionAtTheCap) {
    LineClient subscriber(tcpPort);
    EXPECT_EQ(subscriber.line(), "VERSION OK 27.0.0.1");
    subscriber.send("SUBSCRIBE TALLY\r\n");
    EXPECT_EQ(subscriber.line(), "SUBSCRIBE OK TALLY");
    EXPECT_EQ(subscriber.line(), "TALLY OK 120");
    // Once it has been quiet for the quiet time, a newcomer over the cap takes its place.
    const auto newcomer = greetedNewcomer(tcpPort);
    ASSERT_TRUE(newcomer);
    // Pushes that were on their way before may come first.
    std::string last;
    do
        last = subscriber.line();
    while (last == "TALLY OK 120");
    EXPECT_EQ(last, "(closed)");
    newcomer->send("TALLY\r\n");
    EXPECT_EQ(newcomer->line(), "TALLY OK 120");
}

namespace {
class QuietHost : public Host {
protected:
    VmixApiLimits limits() override {
        VmixApiLimits l;
        l.quietSeconds = 1;
        return l;
    }
};
} // namespace

TEST_F(QuietHost, QuietSessionsGiveTheirPlacesToNewOnesWhenThePlacesAreFull) {
    // Eight sessions fill the places of one address; they never say anything.
    std::vector<std::unique_ptr<LineClient>> idle;
    for (int i = 0; i < 8; ++i) {
        idle.push_back(std::make_unique<LineClient>(tcpPort));
        EXPECT_EQ(idle.back()->line(), "VERSION OK 27.0.0.1");
    }
    // The same address gets a place again once one of them has been quiet for the quiet time.
    const auto newcomer = greetedNewcomer(tcpPort);
    ASSERT_TRUE(newcomer);
    newcomer->send("TALLY\r\n");
    EXPECT_EQ(newcomer->line(), "TALLY OK 120");
    EXPECT_EQ(idle.front()->line(), "(closed)") << "the session quiet longest gave its place";
}

TEST_F(LongIdleHost, ASubscriberThatSpokeLatelyKeepsItsPlace) {
    LineClient subscriber(tcpPort);
    EXPECT_EQ(subscriber.line(), "VERSION OK 27.0.0.1");
    subscriber.send("SUBSCRIBE TALLY\r\n");
    EXPECT_EQ(subscriber.line(), "SUBSCRIBE OK TALLY");
    EXPECT_EQ(subscriber.line(), "TALLY OK 120");
    LineClient newcomer(tcpPort);
    EXPECT_EQ(newcomer.line(), "(closed)");
    subscriber.send("TALLY\r\n");
    EXPECT_EQ(subscriber.line(), "TALLY OK 120");
}

namespace {

// The thread of this process whose kernel name is `name`; 0 when there is none.
pid_t threadNamed(const std::string &name) {
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string text;
        std::getline(comm, text);
        if (text == name)
            return pid_t(std::stol(entry.path().filename().string()));
    }
    return 0;
}

// User and system time of a thread in clock ticks, read through a stat file kept open.
long cpuTicks(int statFd) {
    char buffer[1024] = {};
    const ssize_t got = ::pread(statFd, buffer, sizeof buffer - 1, 0);
    if (got <= 0)
        return -1;
    std::string text(buffer, std::size_t(got));
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index)
        if (index >= 14)
            ticks += std::stol(field);
    return ticks;
}

} // namespace

TEST_F(Host, OutOfDescriptorsTheAcceptLoopWaitsInsteadOfSpinning) {
    // The thread names itself once it runs.
    pid_t accepter = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (accepter = threadNamed("Dorv API accept")) != 0; }, 10000));
    const int stat = ::open(("/proc/self/task/" + std::to_string(accepter) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(stat, 0);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Every descriptor taken but one, which the client's socket takes: the server cannot accept it.
    int highest = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
        highest = std::max(highest, std::stoi(entry.path().filename().string()));
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(highest + 8);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> filler;
    for (int fd; (fd = ::dup(stat)) >= 0;)
        filler.push_back(fd);
    ::close(filler.back());
    filler.pop_back();
    const int client = connectTo(tcpPort);
    const long before = cpuTicks(stat);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long spent = cpuTicks(stat) - before;
    for (int fd : filler)
        ::close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    ::close(stat);
    ASSERT_GE(client, 0);
    ASSERT_GE(before, 0);
    EXPECT_LT(spent, sysconf(_SC_CLK_TCK) / 5) << "clock ticks of the accept thread in one second";
    // With descriptors free again the waiting client is served.
    LineClient later(tcpPort);
    EXPECT_EQ(later.line(), "VERSION OK 27.0.0.1");
    const std::string greeting = greetingOf(client);
    EXPECT_EQ(greeting, "VERSION OK 27.0.0.1\r\n");
    ::close(client);
}

TEST_F(ApiCard, ThePasswordIsMaskedStoredOnApplyAndAskedOfRequests) {
    EXPECT_EQ(card->passwordField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(card->passwordField()->text(), "");
    EXPECT_EQ(settings.apiPassword, std::nullopt) << "off by default";
    QTest::keyClicks(card->passwordField(), "s3nha");
    EXPECT_EQ(settings.apiPassword, std::nullopt) << "typing alone changes nothing";
    EXPECT_EQ(statusLine(get(model->httpPort(), "/tally")), "HTTP/1.1 200 OK");
    QTest::mouseClick(static_cast<QAbstractButton *>(card->applyButton()), Qt::LeftButton);
    EXPECT_EQ(settings.apiPassword, "s3nha");
    EXPECT_EQ(statusLine(get(model->httpPort(), "/tally")), "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(statusLine(get(model->httpPort(), "/tally", "Authorization: Basic OnMzbmhh\r\n")), "HTTP/1.1 200 OK");

    // Read back from the settings; cleared, it is off again.
    ApiViewModel reread(script.show(), settings, nullptr);
    EXPECT_EQ(reread.password(), "s3nha");
    card->passwordField()->selectAll();
    QTest::keyClick(card->passwordField(), Qt::Key_Delete);
    QTest::mouseClick(static_cast<QAbstractButton *>(card->applyButton()), Qt::LeftButton);
    EXPECT_EQ(settings.apiPassword, std::nullopt);
    EXPECT_EQ(statusLine(get(model->httpPort(), "/tally")), "HTTP/1.1 200 OK");
}

TEST_F(QuietHost, BytesWithoutAWholeCommandDoNotKeepASessionFromBeingQuiet) {
    // Sixteen sessions from two addresses take every place and keep sending, a byte at a time or blank
    // lines, but never a command.
    std::vector<int> senders;
    for (const char *source : {"127.0.0.2", "127.0.0.3"})
        for (int i = 0; i < 8; ++i) {
            senders.push_back(connectTo(tcpPort, source));
            ASSERT_GE(senders.back(), 0);
            ASSERT_EQ(greetingOf(senders.back()), "VERSION OK 27.0.0.1\r\n");
        }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        while (!done.load()) {
            for (std::size_t i = 0; i < senders.size(); ++i)
                sendText(senders[i], i % 2 ? "\r\n" : "T");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    // A newcomer takes the place of one that has sent no command for the quiet time.
    const auto newcomer = greetedNewcomer(tcpPort);
    done = true;
    trickle.join();
    ASSERT_TRUE(newcomer);
    newcomer->send("TALLY\r\n");
    EXPECT_EQ(newcomer->line(), "TALLY OK 120");
    for (int fd : senders)
        ::close(fd);
}

TEST(VmixApiHostPassword, OneAddressesGuessesAreAnsweredOneAfterTheOther) {
    ScriptedShow script;
    VmixApiLimits limits;
    limits.freeGuesses = 0;
    limits.guessDelaySeconds = 0.4;
    limits.longestGuessDelaySeconds = 0.4;
    VmixApiHost host(script.show(), limits);
    const int httpPort = freePort(), tcpPort = freePort();
    host.start(httpPort, tcpPort, false, "s3nha:x");
    ASSERT_FALSE(host.error());
    const std::string wrong = "GET /tally HTTP/1.1\r\nAuthorization: Basic b3BlcmFkb3I6czNuaGE=\r\n\r\n";
    // Sixteen connections from one address guess at once.
    const auto answered = offMain(
        [&] {
            const auto start = std::chrono::steady_clock::now();
            std::vector<std::future<std::pair<std::string, double>>> guesses;
            for (int i = 0; i < 16; ++i)
                guesses.push_back(std::async(std::launch::async, [&] {
                    const int fd = connectTo(httpPort, "127.0.0.2");
                    sendText(fd, wrong);
                    const std::string answer = readAll(fd, 60);
                    ::close(fd);
                    return std::make_pair(
                        statusLine(answer),
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
                }));
            std::vector<std::pair<std::string, double>> all;
            for (auto &guess : guesses)
                all.push_back(guess.get());
            return all;
        },
        120000);
    std::vector<double> times;
    for (const auto &[status, seconds] : answered) {
        EXPECT_EQ(status, "HTTP/1.1 401 Unauthorized");
        times.push_back(seconds);
    }
    std::sort(times.begin(), times.end());
    ASSERT_EQ(times.size(), 16u);
    // The first is answered at once, each further one a wait after the one before it.
    EXPECT_GE(times.back() - times.front(), 15 * 0.4) << "16 guesses took this many seconds";
}

namespace {

// The calling thread, and the threads it starts from then on, in a network of their own until destroyed:
// its loopback device holds 10.77.0.1/8 besides 127.0.0.1, so that connections can come from addresses
// that are not loopback ones (10.77.0.2, 10.77.0.3, ...) and reach 10.77.0.1. Needs the right to make
// one (CAP_SYS_ADMIN).
class PrivateNetwork {
public:
    PrivateNetwork() : former_(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
        if (former_ < 0 || ::unshare(CLONE_NEWNET) != 0)
            return;
        entered_ = true;
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq device{};
        std::strcpy(device.ifr_name, "lo");
        bool ready = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &device) == 0;
        device.ifr_flags = short(device.ifr_flags | IFF_UP);
        ready = ready && ::ioctl(fd, SIOCSIFFLAGS, &device) == 0;
        ifreq alias{};
        std::strcpy(alias.ifr_name, "lo:1");
        auto *address = reinterpret_cast<sockaddr_in *>(&alias.ifr_addr);
        address->sin_family = AF_INET;
        ::inet_pton(AF_INET, "10.77.0.1", &address->sin_addr);
        ready_ = ready && ::ioctl(fd, SIOCSIFADDR, &alias) == 0;
        if (fd >= 0)
            ::close(fd);
    }
    ~PrivateNetwork() {
        if (entered_)
            ::setns(former_, CLONE_NEWNET);
        if (former_ >= 0)
            ::close(former_);
    }
    bool ready() const { return ready_; }

private:
    int former_;
    bool entered_ = false, ready_ = false;
};

// A connection from `source` to 10.77.0.1 in a PrivateNetwork; -1 when there is none.
int connectFrom(const char *source, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{}, to{};
    from.sin_family = to.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    ::inet_pton(AF_INET, "10.77.0.1", &to.sin_addr);
    to.sin_port = htons(std::uint16_t(port));
    if (::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

TEST(VmixApiHostPlaces, ThisComputerIsAnsweredWhileTwoNetworkAddressesHoldEveryPlace) {
    const PrivateNetwork network;
    DORV_NEEDS_TOOL(network.ready(), "a network namespace of the test's own (CAP_SYS_ADMIN)");
    ScriptedShow script;
    VmixApiLimits limits;
    limits.headSeconds = 60; // half-sent heads hold their places throughout
    limits.freeGuesses = 0;
    limits.guessDelaySeconds = 2;
    limits.longestGuessDelaySeconds = 2;
    VmixApiHost host(script.show(), limits);
    const int httpPort = freePort(), tcpPort = freePort();
    host.start(httpPort, tcpPort, true, "s3nha:x");
    ASSERT_FALSE(host.error());
    const std::string wrong = "GET /tally HTTP/1.1\r\nAuthorization: Basic b3BlcmFkb3I6czNuaGE=\r\n\r\n";
    const std::string right = "GET /tally HTTP/1.1\r\nAuthorization: Basic b3BlcmFkb3I6czNuaGE6eA==\r\n\r\n";
    struct Case {
        const char *how;
        std::string bytes; // what each holder sends; a guesser sends it again once answered
        bool again;
    };
    const std::vector<Case> cases = {
        {"half-sent heads", "GET /tally HTTP/1.1\r\nAuthorization: Basic b3Bl", false},
        {"guesses", wrong, true},
    };
    for (const auto &c : cases) {
        std::atomic<bool> done{false};
        std::vector<std::thread> holders;
        for (const char *source : {"10.77.0.2", "10.77.0.3"})
            for (int i = 0; i < 16; ++i)
                holders.emplace_back([&, source] {
                    do {
                        const int fd = connectFrom(source, httpPort);
                        sendText(fd, c.bytes);
                        while (!done.load() && readAll(fd, 0.2).empty()) {
                        }
                        ::close(fd);
                    } while (c.again && !done.load());
                });
        // Once a third address is turned away, the network holds every place it may take.
        std::string probe;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                probe = offMain([&] {
                    const int fd = connectFrom("10.77.0.4", httpPort);
                    sendText(fd, right);
                    const std::string answer = readAll(fd, 30);
                    ::close(fd);
                    return answer;
                });
                return statusLine(probe) == "HTTP/1.1 503 Service Unavailable";
            },
            20000))
            << c.how << ": " << probe;
        int answered = 0;
        for (int i = 0; i < 10; ++i)
            answered += statusLine(http(httpPort, right)) == "HTTP/1.1 200 OK";
        EXPECT_EQ(answered, 10) << c.how << ": answers to this computer out of 10";
        done = true;
        for (auto &holder : holders)
            holder.join();
    }
}
