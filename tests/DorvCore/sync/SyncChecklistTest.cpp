/*
 * Tests how SyncChecklist turns facts about this computer (ChecklistLocal) and the master/slave
 * link (SyncStatus) into keyed ChecklistItem lines, each with a state and Portuguese text, and how
 * summary and mark condense those lines. The helpers build a baseline in which the output is on,
 * the monitor matches the canvas and an audio device is chosen. Each case changes one thing in
 * that baseline and looks up a single line by key. Where keys() is compared, the tests also fix
 * the order of the lines, so adding or moving a line in SyncChecklist breaks them.
 */
#include "DorvCore/sync/SyncChecklist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace dorv;

namespace {

// Returns a pointer into the caller's vector, so it is only valid while that vector lives. With
// duplicate keys the first match wins, and a missing key gives nullptr.
const ChecklistItem *find(const std::vector<ChecklistItem> &items, const std::string &key) {
    for (const auto &each : items)
        if (each.key == key)
            return &each;
    return nullptr;
}

// Keeps the items' order, so comparing its result checks both which lines appear and the sequence
// they come in.
std::vector<std::string> keys(const std::vector<ChecklistItem> &items) {
    std::vector<std::string> out;
    for (const auto &each : items)
        out.push_back(each.key);
    return out;
}

// The output is on, the canvas and monitor are both exactly 1920 × 1080, and an audio device is
// named, so local yields ok lines for output, fit and audio. The role is left at its default,
// which the last check of the first test shows adds no stream or record-along line.
ChecklistLocal ready() {
    ChecklistLocal facts;
    facts.outputActive = true;
    facts.canvasWidth = 1920;
    facts.canvasHeight = 1080;
    facts.monitorWidth = 1920;
    facts.monitorHeight = 1080;
    facts.audioDevice = "Alto-falantes";
    return facts;
}

// A connected partner with an RTT of 0.4 ms, below the 5 ms boundary tested further down, so
// link's first line comes out ok unless a test changes it.
SyncStatus linked(SyncRole role) {
    SyncStatus status;
    status.role = role;
    status.connected = true;
    status.partnerName = "Régie B";
    status.partnerApp = "1.0";
    status.rttMs = 0.4;
    status.clockQuality = "boa";
    return status;
}

// Only the input size and the output x, width and height are set; every other OutputSlice field
// keeps its default.
OutputSlice slice(std::int64_t inW, std::int64_t inH, std::int64_t outX, std::int64_t outW, std::int64_t outH) {
    OutputSlice s;
    s.inW = inW;
    s.inH = inH;
    s.outX = outX;
    s.outW = outW;
    s.outH = outH;
    return s;
}

} // namespace

// Every case starts from ready(). A state of nullopt means the key must be absent, and the text is
// ignored.
TEST(SyncChecklistLocal, EveryCheckOfThisComputer) {
    const std::int64_t gib = std::int64_t(1) << 30;
    struct Case {
        const char *name;
        std::function<void(ChecklistLocal &)> set;
        std::string key;
        std::optional<ChecklistState> state; // none: no item with this key
        std::string text;
    };
    const Case cases[] = {
        {"output on", [](ChecklistLocal &) {}, "output", ChecklistState::ok, "Saída do LED ligada"},
        {"output off", [](ChecklistLocal &f) { f.outputActive = false; }, "output", ChecklistState::warning,
         "Saída do LED desligada"},
        {"no LED monitor", [](ChecklistLocal &f) { f.monitorWidth = 0; }, "fit", ChecklistState::warning,
         "Nenhum monitor de LED escolhido"},
        {"monitor at the project size", [](ChecklistLocal &) {}, "fit", ChecklistState::ok,
         "Monitor do LED na resolução do projeto (1920 × 1080)"},
        {"monitor of another size",
         [](ChecklistLocal &f) {
             // The monitor differs from the project in both width and height, so the text reports
             // letterboxing rather than an exact match.
             f.monitorWidth = 1280;
             f.monitorHeight = 1024;
         },
         "fit", ChecklistState::warning,
         "Monitor do LED 1280 × 1024 e projeto 1920 × 1080: imagem encaixada (faixas pretas)"},
        {"LED by NDI has no monitor check", [](ChecklistLocal &f) { f.ledNdi = true; }, "fit", std::nullopt, ""},
        {"LED slices reduced on the monitor",
         [](ChecklistLocal &f) {
             // Two 1920-wide slices at x 0 and x 1920 make a 3840 × 1080 layout. On the 1920-wide
             // monitor the scale is 1920 / 3840, which the text reports as 50%. The dereference
             // assumes from() accepts these slices.
             f.ledLayout = *ScreenLayout::from(
                 std::vector<OutputSlice>{slice(1920, 1080, 0, 1920, 1080), slice(1920, 1080, 1920, 1920, 1080)}, 3840,
                 1080);
         },
         "fit", ChecklistState::warning,
         "Monitor do LED: 2 fatias desenhadas para 3840 × 1080, monitor 1920 × 1080: reduzidas para 50% (não fica "
         "pixel a pixel)"},
        {"audio chosen, shown untrimmed", [](ChecklistLocal &f) { f.audioDevice = " HDMI\t"; }, "audio",
         ChecklistState::ok, "Saída de áudio:  HDMI\t"},
        {"audio blank", [](ChecklistLocal &f) { f.audioDevice = " \t"; }, "audio", ChecklistState::error,
         "Nenhuma saída de áudio selecionada"},
        {"audio missing", [](ChecklistLocal &f) { f.audioDevice.reset(); }, "audio", ChecklistState::error,
         "Nenhuma saída de áudio selecionada"},
        {"disk for many hours",
         [&](ChecklistLocal &f) {
             // 500 GiB is 536 870 912 000 bytes, or about 4.29e12 bits. At 20 000 kbps, counted as
             // 20 000 000 bit/s, that lasts about 214 748 s, i.e. 59 h 38.97 min, shown rounded as
             // "59 h 39 min". GiB is printed as "GB" with a decimal comma.
             f.freeDiskBytes = 500 * gib;
             f.recordKbps = 20000;
         },
         "disk", ChecklistState::ok, "Disco de gravação: 500,0 GB livres (~59 h 39 min de gravação)"},
        {"disk short",
         [&](ChecklistLocal &f) {
             // 10 GiB at the same rate lasts about 4 295 s, i.e. 1 h 11.6 min, shown as "1 h 12
             // min". This case expects a warning where 500 GiB gave ok.
             f.freeDiskBytes = 10 * gib;
             f.recordKbps = 20000;
         },
         "disk", ChecklistState::warning, "Disco de gravação: só 10,0 GB livres (~1 h 12 min de gravação)"},
        {"disk not measured", [](ChecklistLocal &f) { f.recordKbps = 20000; }, "disk", std::nullopt, ""},
        {"wide canvas at program size",
         [](ChecklistLocal &f) {
             // Both sides are halved, 7680 × 1080 to 3840 × 540, and the line is only info.
             f.encodeAtProgramSize = true;
             f.canvasWidth = 7680;
             f.canvasHeight = 1080;
         },
         "encoder", ChecklistState::info, "Gravação \"Igual ao programa\" sai em 3840 × 540"},
        {"tall canvas at program size",
         [](ChecklistLocal &f) {
             // A tall canvas is halved the same way: 3840 × 4320 becomes 1920 × 2160.
             f.encodeAtProgramSize = true;
             f.canvasWidth = 3840;
             f.canvasHeight = 4320;
         },
         "encoder", ChecklistState::info, "Gravação \"Igual ao programa\" sai em 1920 × 2160"},
        {"4096 × 2160 fits",
         [](ChecklistLocal &f) {
             // 4096 × 2160 produces no encoder line at all, so this size passes at program size
             // unchanged.
             f.encodeAtProgramSize = true;
             f.canvasWidth = 4096;
             f.canvasHeight = 2160;
         },
         "encoder", std::nullopt, ""},
        {"hardware encoder too wide",
         [](ChecklistLocal &f) {
             // The line depends on the explicit encode size being wider than 4096 px with the
             // hardware encoder on, not on the canvas.
             f.hardwareEncoder = true;
             f.encodeWidth = 5120;
             f.encodeHeight = 1440;
         },
         "encoder", ChecklistState::warning,
         "Gravação em 5120 × 1440: o encoder de hardware não aceita mais de 4096 px de largura, escolha outro "
         "tamanho"},
        {"master without streams", [](ChecklistLocal &f) { f.role = SyncRole::master; }, "stream", ChecklistState::info,
         "Nenhum stream configurado"},
        {"master with streams",
         [](ChecklistLocal &f) {
             f.role = SyncRole::master;
             // The destination count goes straight into the text as "2 destino(s)".
             f.streamsConfigured = 2;
         },
         "stream", ChecklistState::ok, "Stream configurado (2 destino(s)); o slave nunca transmite sozinho"},
        {"slave recording along",
         [](ChecklistLocal &f) {
             // The recordAlong line only appears for a slave. Its state follows recordWithMaster:
             // ok when set, warning when left off.
             f.role = SyncRole::slave;
             f.recordWithMaster = true;
         },
         "recordAlong", ChecklistState::ok, "Grava junto com o master (cópia de segurança)"},
        {"slave not recording along", [](ChecklistLocal &f) { f.role = SyncRole::slave; }, "recordAlong",
         ChecklistState::warning, "Gravação junto com o master desligada"},
        {"standalone has no role line", [](ChecklistLocal &) {}, "stream", std::nullopt, ""},
    };
    for (const auto &c : cases) {
        // A fresh baseline per case keeps one case's changes from leaking into the next.
        ChecklistLocal facts = ready();
        c.set(facts);
        const auto items = SyncChecklist::local(facts);
        const auto *found = find(items, c.key);
        if (!c.state) {
            EXPECT_FALSE(found) << c.name;
            continue;
        }
        // ASSERT ends the test here, so the next lines never dereference nullptr.
        ASSERT_TRUE(found) << c.name;
        EXPECT_EQ(found->state, *c.state) << c.name;
        EXPECT_EQ(found->text, c.text) << c.name;
    }
    // A standalone computer lists no stream or record-along line at all.
    EXPECT_EQ(keys(SyncChecklist::local(ready())), (std::vector<std::string>{"output", "fit", "audio"}));
}

// Each extra output adds its own lines in the order of facts.outputs, placed after output and fit
// and before audio. The keys are suffixed with the output's key.
TEST(SyncChecklistLocal, OtherOutputsByNdiOrMonitor) {
    ChecklistLocal facts = ready();
    ChecklistOutput ndi;
    ndi.key = "2";
    ndi.title = "Saída 2";
    ndi.ndi = true;
    ndi.active = true;
    ndi.ndiName = "Palco";
    ndi.width = 7680;
    ndi.height = 2160;
    ndi.fps = 30;
    ndi.connections = 1;
    ndi.ndiError = ""; // empty counts as none
    // The copies keep every field of ndi and override only what is set next, so broken differs
    // from ndi only by key, title and error text.
    ChecklistOutput broken = ndi;
    broken.key = "3";
    broken.title = "Saída 3";
    broken.ndiError = "nome em uso";
    ChecklistOutput idle = ndi;
    idle.key = "4";
    idle.title = "Saída 4";
    idle.active = false;
    // idle has no error at all, unlike ndi's empty string, and its line reports "(desligada)" as
    // info.
    idle.ndiError.reset();
    ChecklistOutput screen;
    screen.key = "5";
    screen.title = "Saída 5";
    screen.layout = *ScreenLayout::from(std::vector<OutputSlice>{slice(640, 360, 0, 640, 360)}, 640, 360);
    screen.monitorWidth = 1920;
    screen.monitorHeight = 1080;
    ChecklistOutput noMonitor = screen;
    noMonitor.key = "6";
    // With no monitor chosen, output 6 yields no fit.6 line; the expected key list confirms this.
    noMonitor.monitorWidth = 0;
    facts.outputs = std::vector<ChecklistOutput>{ndi, broken, idle, screen, noMonitor};

    const auto items = SyncChecklist::local(facts);
    // Output 2 gets a second line, ndiLoad.2, for its 7680 × 2160 at 30 fps. Output 3, which has
    // an error, and output 4, which is off, get only one line each.
    EXPECT_EQ(keys(items),
              (std::vector<std::string>{"output", "fit", "ndi.2", "ndiLoad.2", "ndi.3", "ndi.4", "fit.5", "audio"}));
    EXPECT_EQ(find(items, "ndi.2")->text, "Saída 2 por NDI 'Palco' · 7680 × 2160 · 1 conexão");
    EXPECT_EQ(find(items, "ndiLoad.2")->state, ChecklistState::warning);
    // rfind(prefix, 0) == 0 is a starts-with check; the rest of the load text is not fixed here.
    EXPECT_EQ(find(items, "ndiLoad.2")->text.rfind("Saída 2: ", 0), 0u);
    EXPECT_EQ(find(items, "ndi.3")->state, ChecklistState::error);
    EXPECT_EQ(find(items, "ndi.3")->text, "Saída 3 por NDI: nome em uso");
    EXPECT_EQ(find(items, "ndi.4")->state, ChecklistState::info);
    EXPECT_EQ(find(items, "ndi.4")->text, "Saída 4 por NDI 'Palco' (desligada)");
    EXPECT_EQ(find(items, "fit.5")->state, ChecklistState::warning);
    EXPECT_EQ(find(items, "fit.5")->text.rfind("Monitor da Saída 5: ", 0), 0u);
}

TEST(SyncChecklistLink, TheLinkFromEitherSide) {
    // A default SyncStatus has no role and no connection, and link returns just this one info
    // line.
    EXPECT_EQ(SyncChecklist::link(SyncStatus(), "1.0", 0),
              (std::vector<ChecklistItem>{{"link", ChecklistState::info, "Sem ligação master/slave"}}));
    SyncStatus down = linked(SyncRole::slave);
    down.connected = false;
    EXPECT_EQ(SyncChecklist::link(down, "1.0", 0),
              (std::vector<ChecklistItem>{{"link", ChecklistState::error, "Sem ligação com Régie B"}}));
    down.partnerName.clear();
    // An empty partner name falls back to a generic wording; the state stays as in the previous
    // case.
    EXPECT_EQ(SyncChecklist::link(down, "1.0", 0).front().text, "Sem ligação com o outro computador");

    struct Rtt {
        double ms;
        ChecklistState state;
        std::string text;
    };
    // 5 ms is still ok and 5.01 ms is a warning, so the boundary is inclusive at 5. 5.01 is
    // printed with one decimal as "5,0". A NaN RTT is shown as "0,0" and counted ok.
    for (const auto &r :
         {Rtt{5, ChecklistState::ok, "Ligado a Régie B · latência 5,0 ms · relógio boa"},
          Rtt{5.01, ChecklistState::warning, "Latência alta (5,0 ms): use cabo de rede direto entre os dois"},
          Rtt{std::numeric_limits<double>::quiet_NaN(), ChecklistState::ok,
              "Ligado a Régie B · latência 0,0 ms · relógio boa"}}) {
        SyncStatus status = linked(SyncRole::master);
        status.rttMs = r.ms;
        const auto first = SyncChecklist::link(status, "1.0", 0).front();
        EXPECT_EQ(first.state, r.state) << r.ms;
        EXPECT_EQ(first.text, r.text) << r.ms;
    }

    // A master whose slave has not reported: all counters 0.
    auto fresh = SyncChecklist::link(linked(SyncRole::master), "1.0", 0);
    EXPECT_EQ(keys(fresh), (std::vector<std::string>{"link", "version", "media", "conflicts"}));
    EXPECT_EQ(find(fresh, "version")->text, "Mesma versão nos dois (1.0)");
    EXPECT_EQ(find(fresh, "media")->text, "Mídia toda copiada no slave");
    EXPECT_EQ(find(fresh, "conflicts")->text, "Nenhum conflito de entrada");

    // The slave's report on the master: copies, conflicts and its own lines, info kept as info.
    SyncStatus master = linked(SyncRole::master);
    master.partnerApp = "1.1";
    SlaveStatusBody slave;
    slave.filesPending = 3;
    slave.bytesPending = 100 * 1024 * 1024;
    slave.bytesPerSec = 10 * 1024 * 1024;
    slave.conflicts = 2;
    slave.compositionFilesPending = 4;
    slave.checklist = std::vector<ChecklistItem>{{"audio", ChecklistState::info, "Saída de áudio: HDMI"}};
    master.slave = slave;
    // The 99 passed here does not show in the media text; the grid count there, 4, comes from the
    // slave's report.
    const auto items = SyncChecklist::link(master, "1.0", 99);
    EXPECT_EQ(find(items, "version")->state, ChecklistState::warning);
    EXPECT_EQ(find(items, "version")->text, "Versões diferentes: este 1.0, o outro 1.1 (atualize os dois)");
    EXPECT_EQ(find(items, "media")->state, ChecklistState::error);
    // 100 MiB at 10 MiB/s gives the "~10 s" estimate. The size is printed as "100 MB" from binary
    // units, and the speed text comes from SyncText::speed.
    EXPECT_EQ(find(items, "media")->text, "Faltam 3 arquivo(s) no slave (100 MB a " +
                                              SyncText::speed(10 * 1024 * 1024) +
                                              ", ~10 s): 4 clipe(s) da grade do Modo Glimora ainda sem mídia no slave");
    EXPECT_EQ(find(items, "conflicts")->text, "2 entrada(s) sem equivalente no slave (SEM INPUT DEFINIDO)");
    // Each line of the slave's own checklist is re-keyed with "slave.", prefixed "Slave: " and
    // keeps its state.
    ASSERT_TRUE(find(items, "slave.audio"));
    EXPECT_EQ(find(items, "slave.audio")->state, ChecklistState::info);
    EXPECT_EQ(find(items, "slave.audio")->text, "Slave: Saída de áudio: HDMI");

    // On a slave its own counters and the grid count given by the caller; without a rate, no speed.
    SyncStatus own = linked(SyncRole::slave);
    own.filesPending = 1;
    // 800 × 1024 bytes prints as "800 KB". With bytesPerSec unset, no speed or time estimate
    // follows, and this case is a warning rather than error.
    own.bytesPending = 800 * 1024;
    auto mine = SyncChecklist::link(own, "1.0", 0);
    EXPECT_EQ(find(mine, "media")->state, ChecklistState::warning);
    EXPECT_EQ(find(mine, "media")->text, "Faltam 1 arquivo(s) no slave (800 KB)");

    // A partner without a feature the project needs.
    SyncStatus lacking = linked(SyncRole::master);
    // An empty partnerFeatures list counts as lacking "Composition", which the text calls "Modo
    // Glimora".
    lacking.requiredFeatures = {"Composition"};
    lacking.partnerFeatures = std::vector<std::string>{};
    const auto lackingItems = SyncChecklist::link(lacking, "1.0", 0);
    const auto *features = find(lackingItems, "features");
    ASSERT_TRUE(features);
    EXPECT_EQ(features->state, ChecklistState::error);
    EXPECT_EQ(features->text.rfind("Régie B (1.0) não tem Modo Glimora: atualize os dois para ", 0), 0u)
        << features->text;
}

TEST(SyncChecklist, SummaryCountsWarningsAndErrorsOnly) {
    using S = ChecklistState;
    // Only warning and error lines are counted. ok and info lead to the ready text, and in the
    // second call two of the three lines count.
    EXPECT_EQ(SyncChecklist::summary({{"a", S::ok, ""}, {"b", S::info, ""}}), "PRONTO PARA O EVENTO ✓");
    EXPECT_EQ(SyncChecklist::summary({{"a", S::warning, ""}, {"b", S::error, ""}, {"c", S::info, ""}}),
              "2 ponto(s) para conferir");
    EXPECT_EQ(SyncChecklist::mark(S::ok), "✓");
    EXPECT_EQ(SyncChecklist::mark(S::warning), "⚠");
    EXPECT_EQ(SyncChecklist::mark(S::error), "✗");
    EXPECT_EQ(SyncChecklist::mark(S::info), "ℹ");
}
