/*
 * Tests OscCodec, which parses OSC datagrams into a list of OscMessage values and encodes messages
 * and bundles back to bytes, along with the OscValue accessors and OscText formatting. Wire builds
 * expected datagrams byte by byte, and message, bundle and nested compose them. parse refuses a
 * whole datagram on any fault by returning an empty list, yet tolerates what the format leaves
 * loose. The interop tests at the end exchange datagrams with the oscsend and oscdump tools and
 * the Python liblo binding, each guarded by DORV_NEEDS_TOOL.
 */
#include "DorvCore/live/OscCodec.h"
#include "DorvCore/live/OscText.h"

#include "core/ProcessRun.h"
#include "core/RequiredTool.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <thread>

using namespace dorv;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Hand-made datagrams, so that the decoder is checked against bytes rather than against our encoder.
struct Wire {
    Bytes bytes;
    Wire &raw(std::string_view text) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    Wire &raw(const Bytes &more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    // The text, a NUL and fill up to a multiple of 4.
    Wire &str(std::string_view text) {
        raw(text);
        // Adds 4 - size % 4 zero bytes, which is 1 to 4. A 3-byte text gets just its NUL, and a
        // 4-byte text gets a NUL and three fill bytes, so there is always a terminating NUL.
        bytes.resize(bytes.size() + 4 - text.size() % 4, 0);
        return *this;
    }
    Wire &u32(std::uint32_t v) {
        // Most significant byte first, the big-endian order OSC uses.
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(std::uint8_t(v >> shift));
        return *this;
    }
    // The high 32 bits go first, then the low ones.
    Wire &u64(std::uint64_t v) { return u32(std::uint32_t(v >> 32)).u32(std::uint32_t(v)); }
};

// An empty tags argument leaves out the type tag string entirely, giving a message with only an
// address.
Bytes message(std::string_view address, std::string_view tags = {}, const Bytes &payload = {}) {
    Wire w;
    w.str(address);
    if (!tags.empty())
        w.str(tags);
    return w.raw(payload).bytes;
}

Bytes bundle(const std::vector<Bytes> &elements) {
    Wire w;
    // The 8-byte "#bundle" text with its NUL, then a 64-bit time tag of 1. Each element is then a
    // 32-bit size followed by that many bytes.
    w.raw(std::string_view("#bundle\0", 8)).u64(1);
    for (const auto &e : elements)
        w.u32(std::uint32_t(e.size())).raw(e);
    return w.bytes;
}

// Wraps inner in levels bundles, so nested(4, m) holds m four bundles deep.
Bytes nested(int levels, const Bytes &inner) {
    Bytes b = inner;
    for (int i = 0; i < levels; ++i)
        b = bundle({b});
    return b;
}

OscMessage msg(std::string address, std::vector<OscValue> args = {}) {
    return {std::move(address), std::move(args)};
}

} // namespace

TEST(OscCodec, DecodesEveryTypeTag) {
    Wire payload;
    // "olá" is four UTF-8 bytes, so str adds a NUL and three fill bytes. The blob is 5 bytes
    // padded to 8, and T, F and N take no payload at all.
    payload.u32(std::uint32_t(-7))
        .u32(std::bit_cast<std::uint32_t>(0.5f))
        .str("olá")
        .u32(5)
        .raw(Bytes{1, 2, 3, 4, 5, 0, 0, 0})
        .u64(std::uint64_t(-5000000000LL))
        .u64(std::bit_cast<std::uint64_t>(0.1));
    const auto parsed = OscCodec::parse(message("/a/b", ",ifsbTFhdN", payload.bytes));
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0], msg("/a/b", {OscValue::Int(-7), OscValue::Float(0.5f), OscValue::String("olá"),
                                      OscValue::Blob({1, 2, 3, 4, 5}), OscValue::Bool(true), OscValue::Bool(false),
                                      OscValue::Int64(-5000000000LL), OscValue::Double(0.1), OscValue::Null()}));
    // tags rebuilds the tag string from the argument kinds, comma first.
    EXPECT_EQ(parsed[0].tags(), ",ifsbTFhdN");
}

TEST(OscCodec, RefusesTheWholeDatagramForAnyFault) {
    // The blob claims 65528 bytes, and the datagram is then padded to 65537 bytes, one more than
    // the 65536 that the tolerance test accepts.
    Bytes oversized = message("/a", ",b", Wire().u32(65528).bytes);
    oversized.resize(65537, 0);
    Bytes sixtyFourAddresses;
    // 257 messages is one more than the 256 that the tolerance test accepts in one bundle.
    std::vector<Bytes> many(257, message("/a"));
    Wire blobTopBit;
    // A size with the top bit set would be negative as a signed 32-bit count.
    blobTopBit.u32(0x80000000u);
    struct Case {
        const char *name;
        Bytes datagram;
    };
    // Each case must give an empty list. One bad message inside a bundle discards the good ones
    // around it as well. Five levels of bundles are refused, while four pass in the tolerance
    // test.
    const Case cases[] = {
        {"empty", {}},
        {"65537 bytes", oversized},
        {"address without slash", message("a")},
        {"question mark alone", Bytes{'?'}},
        {"question mark then no slash", message("?a")},
        {"unterminated address", Wire().raw("/abc").bytes},
        {"tags without comma", message("/a", "i", Wire().u32(1).bytes)},
        {"empty tag string", Wire().str("/a").u32(0).bytes},
        {"unsupported tag", message("/a", ",c", Wire().u32('x').bytes)},
        {"non-ASCII tag", message("/a", ",\xC3\xA9", {})},
        {"int cut short", message("/a", ",i", Bytes{0, 0, 1})},
        {"int64 cut short", message("/a", ",h", Bytes{0, 0, 0, 0, 1})},
        {"double cut short", message("/a", ",d", Bytes{0, 0, 0, 0})},
        {"string at the end", message("/a", ",s", {})},
        {"unterminated string", message("/a", ",s", Wire().raw("abcd").bytes)},
        {"blob size with top bit", message("/a", ",b", blobTopBit.bytes)},
        {"blob larger than data", message("/a", ",b", Wire().u32(5).raw("abcd").bytes)},
        {"blob without size", message("/a", ",b", Bytes{0, 0})},
        {"one bad message in a bundle",
         bundle({message("/ok", ",i", Wire().u32(1).bytes), message("/a", ",c", Wire().u32(1).bytes), message("/b")})},
        {"bundle shorter than 16", Wire().raw(std::string_view("#bundle\0", 8)).u32(0).bytes},
        {"element size 0", Wire().raw(bundle({})).u32(0).bytes},
        {"negative element size", Wire().raw(bundle({})).u32(0xFFFFFFF0u).raw(message("/a")).bytes},
        {"element larger than rest", Wire().raw(bundle({})).u32(12).raw(message("/a")).bytes},
        {"trailing bytes in bundle", Wire().raw(bundle({message("/a")})).raw(Bytes{0, 0}).bytes},
        {"five nested bundles", nested(5, message("/a"))},
        {"257 messages", bundle(many)},
    };
    for (const auto &c : cases) {
        EXPECT_TRUE(OscCodec::parse(c.datagram).empty()) << c.name;
        // The same bytes go in again through the char overload, which must refuse them the same
        // way.
        const std::string_view chars(reinterpret_cast<const char *>(c.datagram.data()), c.datagram.size());
        EXPECT_TRUE(OscCodec::parse(chars).empty()) << c.name;
    }
}

TEST(OscCodec, ToleratesWhatTheWireFormatLeavesOpen) {
    // Address /ab and tags ,b take 4 bytes each, plus 4 for the size, so 65524 blob bytes bring
    // the datagram to exactly 65536.
    Bytes exact = message("/ab", ",b", Wire().u32(65524).bytes);
    exact.resize(65536, 7);
    std::vector<Bytes> many(256, message("/a"));
    struct Case {
        const char *name;
        Bytes datagram;
        std::vector<OscMessage> expected;
    };
    // Each datagram here must parse to the listed messages. A bare comma tag string and a ? before
    // the address are accepted. So are string or blob fill cut off by the end, non-zero fill
    // bytes, bytes after the last argument, and element sizes that are not multiples of 4. Invalid
    // UTF-8 in the address or a string is repaired rather than refused. Nested bundles come out
    // depth first.
    const Case cases[] = {
        {"address only", message("/a/b"), {msg("/a/b")}},
        {"comma only", message("/a/b", ","), {msg("/a/b")}},
        {"query address", message("?/composition/master"), {msg("?/composition/master")}},
        {"empty bundle", bundle({}), {}},
        {"four nested bundles", nested(4, message("/deep")), {msg("/deep")}},
        {"string NUL is the last byte",
         Wire().str("/a").str(",s").raw(std::string_view("abc\0", 4)).bytes,
         {msg("/a", {OscValue::String("abc")})}},
        {"string fill cut short by the end",
         Wire().str("/a").str(",s").raw(std::string_view("ab\0", 3)).bytes,
         {msg("/a", {OscValue::String("ab")})}},
        {"blob size 0",
         message("/a", ",bi", Wire().u32(0).u32(9).bytes),
         {msg("/a", {OscValue::Blob({}), OscValue::Int(9)})}},
        {"blob fill cut short",
         message("/a", ",b", Wire().u32(5).raw("abcde").bytes),
         {msg("/a", {OscValue::Blob({'a', 'b', 'c', 'd', 'e'})})}},
        {"non-zero fill bytes",
         Wire().raw(std::string_view("/ab\0", 4)).raw(std::string_view(",i\0X", 4)).u32(3).bytes,
         {msg("/ab", {OscValue::Int(3)})}},
        {"bytes after the last argument", message("/a", ",T", Bytes{1, 2, 3}), {msg("/a", {OscValue::Bool(true)})}},
        {"invalid UTF-8 repaired",
         message("/a\xFF", ",s", Wire().str("x\xC3(y").bytes),
         {msg("/a\xEF\xBF\xBD", {OscValue::String("x\xEF\xBF\xBD(y")})}},
        {"element size not a multiple of 4",
         bundle({Wire().str("/a").str(",s").raw(std::string_view("q\0", 2)).bytes}),
         {msg("/a", {OscValue::String("q")})}},
        {"bundle order is depth first",
         bundle({message("/1"), bundle({message("/2"), bundle({message("/3")})}), message("/4")}),
         {msg("/1"), msg("/2"), msg("/3"), msg("/4")}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(OscCodec::parse(c.datagram), c.expected) << c.name;
    EXPECT_EQ(OscCodec::parse(exact).size(), 1u);
    EXPECT_EQ(OscCodec::parse(exact)[0].args[0].asBlob()->size(), 65524u);
    EXPECT_EQ(OscCodec::parse(bundle(many)).size(), 256u);
}

TEST(OscCodec, EncodesPaddingAndBundles) {
    // A 3-byte address needs one NUL, and a 4-byte address a NUL and three fill bytes. With no
    // arguments the tag string is still written, as a comma padded to 4 bytes.
    EXPECT_EQ(OscCodec::encode(msg("/ab")), (Wire().raw(std::string_view("/ab\0,\0\0\0", 8)).bytes));
    EXPECT_EQ(OscCodec::encode(msg("/abc")), (Wire().raw(std::string_view("/abc\0\0\0\0,\0\0\0", 12)).bytes));
    const auto blob = OscCodec::encode(msg("/ab", {OscValue::Blob({1, 2, 3, 4, 5})}));
    // The blob is written as its 32-bit size, then its 5 bytes padded to 8.
    EXPECT_EQ(blob, (Wire().raw(std::string_view("/ab\0,b\0\0", 8)).u32(5).raw(Bytes{1, 2, 3, 4, 5, 0, 0, 0}).bytes));
    EXPECT_EQ(OscCodec::encode(msg("/x", {OscValue::Int(-2), OscValue::Double(1.5), OscValue::Bool(false)})),
              message("/x", ",idF", Wire().u32(0xFFFFFFFEu).u64(std::bit_cast<std::uint64_t>(1.5)).bytes));

    // An empty bundle is only the 16-byte header: #bundle, its NUL and the time tag 1.
    EXPECT_EQ(OscCodec::encodeBundle({}), (Bytes{'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    const std::vector<OscMessage> messages{
        msg("/composition/master", {OscValue::Float(0.25f)}),
        msg("/s", {OscValue::String("abc"), OscValue::Int64(-1), OscValue::Null(), OscValue::Blob({})}),
    };
    // The round trips cover strings, Int64, null and an empty blob, both inside a bundle and one
    // message at a time.
    EXPECT_EQ(OscCodec::parse(OscCodec::encodeBundle(messages)), messages);
    for (const auto &m : messages)
        EXPECT_EQ(OscCodec::parse(OscCodec::encode(m)), std::vector<OscMessage>{m});
}

TEST(OscValue, AccessorsByKind) {
    struct Case {
        OscValue value;
        char tag;
        bool number;
        double asDouble;
        bool asBool;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // isNumber holds for the four numeric kinds only. Booleans still convert to 1 and 0 in
    // asDouble, strings give 0 even when they hold digits, and asBool is false for zero and for
    // NaN.
    const Case cases[] = {
        {OscValue::Int(-3), 'i', true, -3, true},
        {OscValue::Int(0), 'i', true, 0, false},
        {OscValue::Float(0.5f), 'f', true, 0.5, true},
        {OscValue::Double(nan), 'd', true, nan, false},
        {OscValue::Int64(1LL << 40), 'h', true, double(1LL << 40), true},
        {OscValue::Bool(true), 'T', false, 1, true},
        {OscValue::Bool(false), 'F', false, 0, false},
        {OscValue::String("1"), 's', false, 0, false},
        {OscValue::Blob({1}), 'b', false, 0, false},
        {OscValue::Null(), 'N', false, 0, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.value.tag(), c.tag);
        EXPECT_EQ(c.value.isNumber(), c.number) << c.tag;
        if (std::isnan(c.asDouble))
            EXPECT_TRUE(std::isnan(c.value.asDouble()));
        else
            EXPECT_EQ(c.value.asDouble(), c.asDouble) << c.tag;
        EXPECT_EQ(c.value.asBool(), c.asBool) << c.tag;
    }
    EXPECT_EQ(OscValue::String("x").asString(), "x");
    EXPECT_EQ(OscValue::Int(1).asString(), std::nullopt);
    EXPECT_EQ(OscValue::Blob({9}).asBlob(), OscBlob{9});
    EXPECT_EQ(OscValue::String("x").asBlob(), std::nullopt);
    // isQuery holds for the one-character string "?", not for longer strings or for a blob holding
    // that byte.
    EXPECT_TRUE(OscValue::String("?").isQuery());
    EXPECT_FALSE(OscValue::String("??").isQuery());
    EXPECT_FALSE(OscValue::Blob({'?'}).isQuery());

    // Within one kind, values compare like doubles, so NaN differs from itself and 0.0 equals
    // -0.0. Values of different kinds, such as Int and Int64, differ even when they hold the same
    // number.
    EXPECT_NE(OscValue::Double(nan), OscValue::Double(nan));
    EXPECT_EQ(OscValue::Double(0.0), OscValue::Double(-0.0));
    EXPECT_NE(OscValue::Int(1), OscValue::Int64(1));
    EXPECT_NE(OscValue::Float(1), OscValue::Double(1));
    EXPECT_EQ(OscValue::Null(), OscValue::Null());
}

TEST(OscText, LinesAndNumbers) {
    // A line is the address, the tag string and the argument texts. T, F and N print as nothing,
    // so only -4 follows the tags here.
    EXPECT_EQ(OscText::line(msg("/composition/master", {OscValue::Float(0.5f)})), "/composition/master ,f 0.500000");
    EXPECT_EQ(OscText::line(msg("/a", {OscValue::Bool(true), OscValue::Null(), OscValue::Int(-4)})), "/a ,TNi -4");
    struct Case {
        OscValue value;
        const char *text;
    };
    const Case cases[] = {
        {OscValue::Float(0.1f), "0.100000"},
        {OscValue::Double(-1.25), "-1.250000"},
        {OscValue::Double(-0.0000004), "0.000000"},
        {OscValue::Double(-0.0000006), "-0.000001"},
        {OscValue::Double(999999999.9), "999999999.900000"},
        {OscValue::Float(1e9f), "0x4E6E6B28"},
        {OscValue::Double(1e9), "0x41CDCD6500000000"},
        {OscValue::Double(-std::numeric_limits<double>::infinity()), "0xFFF0000000000000"},
        {OscValue::Float(std::numeric_limits<float>::quiet_NaN()), "0x7FC00000"},
        {OscValue::Int64(-9223372036854775807LL - 1), "-9223372036854775808"},
        {OscValue::String("\""), "\"\\\"\""},
        {OscValue::String("a\\b"), "\"a\\\\b\""},
        {OscValue::Blob({0x0A, 0xFF}), "0x0AFF"},
        {OscValue::Blob({}), "0x"},
        {OscValue::Bool(false), ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(OscText::value(c.value), c.text) << c.text;
    // Streaming a message writes the same text as OscText::line.
    std::ostringstream printed;
    printed << msg("/x", {OscValue::Int(1)});
    EXPECT_EQ(printed.str(), "/x ,i 1");
}

// --- Checks against an independent OSC implementation (Debian's liblo) over loopback. ---

namespace {

// A UDP socket bound to an ephemeral loopback port.
class LoopbackUdp {
public:
    // sin_port stays 0 from the zero-initialisation, so the system picks a free port, which
    // getsockname then reads back.
    LoopbackUdp() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackUdp() { ::close(fd_); }
    int port() const { return port_; }
    // The next datagram, or nothing after `timeoutMs`.
    std::optional<Bytes> receive(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        // poll returns 1 only when the socket is readable. A timeout gives 0 and an error gives
        // -1, and both lead to nothing.
        if (::poll(&p, 1, timeoutMs) != 1)
            return std::nullopt;
        // 70000 bytes exceeds any UDP datagram, so a received datagram is never cut short.
        Bytes buffer(70000);
        const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (got < 0)
            return std::nullopt;
        buffer.resize(std::size_t(got));
        return buffer;
    }
    void sendTo(int port, const Bytes &datagram) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(std::uint16_t(port));
        ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&address), sizeof address);
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Absolute path of the interpreter that runs the liblo script.
const char *const python = "/usr/bin/python3";

} // namespace

TEST(OscCodecInterop, DecodesMessagesWrittenByOscsend) {
    DORV_NEEDS_TOOL(test::haveProgram("oscsend"), "oscsend");
    struct Case {
        std::vector<std::string> args;
        OscMessage expected;
    };
    const Case cases[] = {
        {{"/composition/layers/2/clips/3/connect", "i", "1"},
         msg("/composition/layers/2/clips/3/connect", {OscValue::Int(1)})},
        {{"/a/b", "ihfdsTFN", "-7", "-5000000000", "0.25", "0.1", "camada \"1\""},
         msg("/a/b",
             {OscValue::Int(-7), OscValue::Int64(-5000000000LL), OscValue::Float(0.25f), OscValue::Double(0.1),
              OscValue::String("camada \"1\""), OscValue::Bool(true), OscValue::Bool(false), OscValue::Null()})},
        {{"/composition/master", "s", "?"}, msg("/composition/master", {OscValue::String("?")})},
        {{"/x", "s", "Vídeo"}, msg("/x", {OscValue::String("Vídeo")})},
    };
    // Each case is the address, the type string, and one value for each tag that takes a value.
    // The datagram is read back from the tool's standard output.
    for (const auto &c : cases) {
        std::vector<std::string> argv{"oscsend", "-"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto run = test::runProcess(argv);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto parsed = OscCodec::parse(std::string_view(run.out));
        ASSERT_EQ(parsed.size(), 1u) << c.args[0];
        EXPECT_EQ(parsed[0], c.expected);
    }
}

TEST(OscCodecInterop, DecodesBundlesBlobsAndQueriesSentByLiblo) {
    DORV_NEEDS_TOOL(test::havePythonModule("liblo"), "python3-liblo");
    LoopbackUdp socket;
    // The script sends one bundle of three messages, then a lone query message, to the port given
    // as its first argument.
    const std::string script = R"(
import liblo, sys
to = liblo.Address('127.0.0.1', int(sys.argv[1]))
outer = liblo.Bundle(liblo.Message('/composition/master', ('d', 0.75)),
                     liblo.Message('/composition/layers/1/video/opacity', ('f', 0.5)),
                     liblo.Message('/b', ('b', [1, 2, 3, 4, 5]), ('h', 5), ('s', 'x'), True, False, None))
liblo.send(to, outer)
liblo.send(to, liblo.Message('?/composition/master'))
)";
    const auto run = test::runProcess({python, "-c", script, std::to_string(socket.port())});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Each receive waits at most 3 s, so a datagram that never arrives fails the test instead of
    // hanging it.
    const auto first = socket.receive(3000);
    const auto second = socket.receive(3000);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(OscCodec::parse(*first),
              (std::vector<OscMessage>{
                  msg("/composition/master", {OscValue::Double(0.75)}),
                  msg("/composition/layers/1/video/opacity", {OscValue::Float(0.5f)}),
                  msg("/b", {OscValue::Blob({1, 2, 3, 4, 5}), OscValue::Int64(5), OscValue::String("x"),
                             OscValue::Bool(true), OscValue::Bool(false), OscValue::Null()}),
              }));
    EXPECT_EQ(OscCodec::parse(*second), std::vector<OscMessage>{msg("?/composition/master")});
}

TEST(OscCodecInterop, OscdumpReadsWhatWeEncode) {
    DORV_NEEDS_TOOL(test::haveProgram("oscdump") && test::haveProgram("timeout"), "oscdump");
    int port;
    {
        // The port is freed when probe leaves this scope, which lets oscdump bind it.
        LoopbackUdp probe; // a free port for oscdump; released right away
        port = probe.port();
    }
    const OscMessage single = msg("/composition/layers/1/clips/3/connected", {OscValue::Int(3)});
    const std::vector<OscMessage> grouped{
        msg("/composition/master", {OscValue::Float(0.5f)}),
        msg("/t", {OscValue::String("Câmera \"A\""), OscValue::Int64(-5000000000LL), OscValue::Double(0.125),
                   OscValue::Bool(true), OscValue::Bool(false), OscValue::Null(), OscValue::Blob({1, 2, 3, 4, 5})}),
    };
    test::ProcessResult dump;
    // timeout stops oscdump after 2 s so that join can return. Its output is collected on the
    // listener thread.
    std::thread listener([&] { dump = test::runProcess({"timeout", "2", "oscdump", "-L", std::to_string(port)}); });
    LoopbackUdp sender;
    // oscdump takes a port only (a host in its address means a multicast group); we send to loopback.
    // It may not be listening yet: repeat a bounded number of times until it has had time to start.
    for (int round = 0; round < 12; ++round) {
        // Twelve rounds of 100 ms span about 1.2 s, inside oscdump's 2 s window, so later rounds
        // arrive once it listens. Repeats only add duplicate lines, which the find checks
        // tolerate.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sender.sendTo(port, OscCodec::encode(single));
        sender.sendTo(port, OscCodec::encodeBundle(grouped));
    }
    listener.join();
    // The bundle members are matched from a blank before the address rather than from the start of
    // a line. oscdump shows T, F and N as #T, #F and Nil, and a blob as its size and its bytes.
    ASSERT_NE(dump.out.find("/composition/layers/1/clips/3/connected i 3\n"), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find(" /composition/master f 0.500000\n"), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find(" /t shdTFNb \"Câmera \"A\"\" -5000000000 0.125000 #T #F Nil "
                            "[5b 0x1 0x2 0x3 0x4 0x5]\n"),
              std::string::npos)
        << dump.out;
}
