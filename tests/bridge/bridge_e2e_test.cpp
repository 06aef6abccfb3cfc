// orvix-bridge against the recorder simulator, as separate programs on free
// loopback ports, read by FFmpeg's own tools and GStreamer over RTSP: the
// codec and size each recorder kind gives, the channel's pictures, clean
// starts of re-opened channels and late joiners, authentication and its
// throttle, the connection's life, two channels over one connection,
// publishing, a recorder that goes away and comes back (with health and
// metrics), oversized requests and the listening sockets, a configuration
// file and its reload, the recorders of a device list.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "core/device_list.h"
#include "store/device_store.h"
#include "tests/bridge/bridge_process.h"
#include "tests/e2e/e2e_process.h"

using namespace orvix::bridge::test;
using orvix::e2e::binaryPath;
using orvix::e2e::Finished;
using orvix::e2e::runProgram;
using orvix::e2e::scratchPath;

namespace {

const std::string kFfmpeg = "/usr/bin/ffmpeg";
const std::string kFfprobe = "/usr/bin/ffprobe";

std::unique_ptr<Background> startSimulator(std::vector<std::string> arguments, const std::string& log = {}) {
    arguments.insert(arguments.begin(), {"--port", "0", "--echo-interval", "0"});
    if (!log.empty()) arguments.insert(arguments.end(), {"--log", log});
    return std::make_unique<Background>(binaryPath("orvix-recorder-sim"), arguments, "listening on ");
}

std::string passwordFile(const std::string& name, const std::string& password) {
    const std::string path = scratchPath(name);
    std::ofstream(path) << password << "\n";
    return path;
}

std::unique_ptr<Background> startBridge(int recorderPort, std::vector<std::string> arguments) {
    std::vector<std::string> all = {"--host", "127.0.0.1", "--port", std::to_string(recorderPort), "--user", "admin",
                                    "--password-file", passwordFile("recorder.pw", "1234"), "--name", "demo",
                                    "--listen", "127.0.0.1:0"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return std::make_unique<Background>(binaryPath("orvix-bridge"), all, "listening on rtsp://");
}

std::string url(const Background& bridge, int channel, const std::string& credentials = {}) {
    return "rtsp://" + credentials + "127.0.0.1:" + std::to_string(bridge.port()) + "/demo/" + std::to_string(channel);
}

Finished probe(const std::string& address, const std::string& transport = "tcp") {
    // The socket timeout is longer than the bridge's wait for a recorder.
    return runProgram(kFfprobe, {"-v", "error", "-timeout", "15000000", "-rtsp_transport", transport,
                                 "-show_entries", "stream=codec_name,width,height", "-of",
                                 "default=noprint_wrappers=1", address},
                      60);
}

// The flags and times of the first `count` packets a new client gets.
std::vector<std::pair<std::string, std::string>> firstPackets(const std::string& address, int count) {
    const Finished probed = runProgram(kFfprobe, {"-v", "error", "-rtsp_transport", "tcp", "-show_entries",
                                                  "packet=pts,flags", "-of", "csv=p=0", "-read_intervals",
                                                  "%+#" + std::to_string(count), address},
                                       60);
    std::vector<std::pair<std::string, std::string>> packets;
    std::istringstream lines(probed.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t comma = line.find(',');
        if (comma != std::string::npos) packets.emplace_back(line.substr(0, comma), line.substr(comma + 1));
    }
    return packets;
}

// Runs Python 3 of Debian (which has python3-prometheus-client) on `script`
// with `input` on its standard input.
Finished python(const std::string& script, const std::string& input) {
    const std::string in = scratchPath("python-input.txt");
    std::ofstream(in) << input;
    const std::string program = scratchPath("python-script.py");
    std::ofstream(program) << "import sys\nsys.stdin = open(sys.argv[1])\n" << script;
    Finished done = runProgram("/usr/bin/python3", {program, in}, 60);
    std::remove(in.c_str());
    std::remove(program.c_str());
    return done;
}

// The metric families /metrics gives, read by Prometheus' own parser, as
// "NAME{LABELS} VALUE" lines.
std::string parsedMetrics(int statusPort) {
    const Finished parsed = python(
        "from prometheus_client.parser import text_string_to_metric_families\n"
        "for family in text_string_to_metric_families(sys.stdin.read()):\n"
        "    for s in family.samples:\n"
        "        labels = ','.join(k + '=' + v for k, v in sorted(s.labels.items()))\n"
        "        print(family.type, s.name + '{' + labels + '}', int(s.value))\n",
        httpGet(statusPort, "/metrics"));
    EXPECT_EQ(parsed.exitCode, 0) << parsed.err;
    return parsed.out;
}

// Decodes `frames` pictures of `address` to rgb24 in `file`.
Finished decode(const std::string& address, int frames, const std::string& file) {
    // The stream's own times, as they are (no frame rate is forced on them).
    return runProgram(kFfmpeg, {"-v", "error", "-rtsp_transport", "tcp", "-i", address, "-frames:v",
                                std::to_string(frames), "-fps_mode", "passthrough", "-enc_time_base", "-1", "-f",
                                "rawvideo", "-pix_fmt",
                                "rgb24", "-y", file},
                      60);
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

bool waitFor(const std::function<bool()>& done, int guardSeconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(guardSeconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The status page's port, from the bridge's "status on http://127.0.0.1:N/".
int statusPortOf(const Background& bridge) {
    const std::string prefix = "status on http://127.0.0.1:";
    std::string out;
    if (!waitFor([&] { return (out = bridge.out()).find(prefix) != std::string::npos; })) return 0;
    return std::atoi(out.c_str() + out.find(prefix) + prefix.size());
}

struct Kind {
    std::string name;
    std::vector<std::string> simulator;
    std::vector<std::string> bridge;
    std::string codec;
    int width;
    int height;
};

class EachRecorderKind : public ::testing::TestWithParam<Kind> {};

}  // namespace

TEST_P(EachRecorderKind, ServesItsCodecSizeAndTheChannelsPictures) {
    const Kind& kind = GetParam();
    auto simulator = startSimulator(kind.simulator);
    ASSERT_TRUE(simulator->ready()) << simulator->err();
    auto bridge = startBridge(simulator->port(), kind.bridge);
    ASSERT_TRUE(bridge->ready()) << bridge->err();

    const Finished probed = probe(url(*bridge, 2));
    ASSERT_EQ(probed.exitCode, 0) << probed.err << bridge->err();
    EXPECT_EQ(probed.out, "codec_name=" + kind.codec + "\nwidth=" + std::to_string(kind.width) +
                              "\nheight=" + std::to_string(kind.height) + "\n");

    const std::string pictures = scratchPath(kind.name + ".rgb");
    const Finished decoded = decode(url(*bridge, 2), 30, pictures);
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err << bridge->err();
    EXPECT_TRUE(decoded.err.empty()) << decoded.err;
    int count = 0;
    EXPECT_EQ(dominantChannel(pictures, kind.width, kind.height, &count), 1);
    EXPECT_EQ(count, 30);
    std::remove(pictures.c_str());
    EXPECT_TRUE(std::regex_search(bridge->err(), std::regex("client 127\\.0\\.0\\.1:[0-9]+ joins /demo/2\n")))
        << bridge->err();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, EachRecorderKind,
    ::testing::Values(Kind{"mpeg4", {"--model-code", "11"}, {}, "mpeg4", 352, 288},
                      Kind{"h264", {"--model-code", "51"}, {"--stream", "h264"}, "h264", 352, 288},
                      Kind{"raw_h264", {"--model-code", "61", "--size", "704x576"}, {"--stream", "h264"}, "h264",
                           704, 576}),
    [](const ::testing::TestParamInfo<Kind>& param) { return param.param.name; });

TEST(Bridge, WrongRtspPasswordsNeverTouchTheRecorderAndGetTheirAddressThrottled) {
    const std::string log = scratchPath("auth.log");
    auto simulator = startSimulator({}, log);
    ASSERT_TRUE(simulator->ready());
    // Two failures cost nothing, the next ones 100 ms and more, the fifth
    // gets the address refused.
    ::setenv("ORVIX_TEST_THROTTLE_MS", "2,5,100,60000", 1);
    auto bridge = startBridge(simulator->port(), {"--rtsp-user", "viewer", "--rtsp-password-file",
                                                  passwordFile("viewer.pw", "watch")});
    ::unsetenv("ORVIX_TEST_THROTTLE_MS");
    ASSERT_TRUE(bridge->ready()) << bridge->err();

    for (const std::string& credentials : {std::string("viewer:wrong@"), std::string()}) {
        const Finished refused = probe(url(*bridge, 1, credentials));
        EXPECT_NE(refused.exitCode, 0);
        EXPECT_NE(refused.err.find("401 Unauthorized"), std::string::npos) << refused.err;
    }
    EXPECT_EQ(fileText(log).find("CLIENT connected"), std::string::npos) << fileText(log);

    // The right password goes in, and the join names the user.
    const Finished allowed = probe(url(*bridge, 1, "viewer:watch@"));
    EXPECT_EQ(allowed.exitCode, 0) << allowed.err;
    EXPECT_NE(allowed.out.find("codec_name=mpeg4"), std::string::npos);
    EXPECT_NE(fileText(log).find("CLIENT connected"), std::string::npos);
    EXPECT_TRUE(std::regex_search(bridge->err(), std::regex("client 127\\.0\\.0\\.1:[0-9]+ \\(user viewer\\) joins /demo/1")))
        << bridge->err();

    // Five more failures get the address refused, the right password too:
    // its connections are closed at once.
    for (int i = 0; i < 5; ++i) EXPECT_NE(probe(url(*bridge, 1, "viewer:guess" + std::to_string(i) + "@")).exitCode, 0);
    EXPECT_NE(probe(url(*bridge, 1, "viewer:watch@")).exitCode, 0);
    EXPECT_EQ(rtspExchange(bridge->port(), "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n"), "");
    const std::string err = bridge->err();
    EXPECT_NE(err.find("client 127.0.0.1: 1 failed RTSP login in the last minute"), std::string::npos) << err;
    for (const char* secret : {"wrong", "guess", "watch"}) EXPECT_EQ(err.find(secret), std::string::npos) << err;
    std::remove(log.c_str());
}

TEST(Bridge, TheConnectionOpensOnDemandAndClosesAfterTheLastClientLeft) {
    const std::string log = scratchPath("linger.log");
    auto simulator = startSimulator({}, log);
    ASSERT_TRUE(simulator->ready());
    auto bridge = startBridge(simulator->port(), {"--close-after", "1", "--status-port", "0"});
    ASSERT_TRUE(bridge->ready()) << bridge->err();
    EXPECT_EQ(fileText(log).find("CLIENT connected"), std::string::npos);

    const int statusPort = statusPortOf(*bridge);
    ASSERT_GT(statusPort, 0) << bridge->out();
    auto status = [&] { return httpGet(statusPort); };
    EXPECT_NE(status().find("recorder demo idle bytes 0 reconnects 0: idle\n"), std::string::npos) << status();

    ASSERT_EQ(probe(url(*bridge, 3)).exitCode, 0);
    ASSERT_TRUE(waitFor([&] { return fileText(log).find("CLIENT closed") != std::string::npos; }));
    EXPECT_NE(bridge->err().find("recorder demo closed: no client for 1 s"), std::string::npos) << bridge->err();
    std::string after;
    EXPECT_TRUE(waitFor([&] { return (after = status()).find("recorder demo idle cameras 4 bytes ") != std::string::npos; }))
        << after;
    EXPECT_NE(after.find("channel demo/3 clients 0 watchers 0 pictures "), std::string::npos) << after;

    // The next client brings it back.
    ASSERT_EQ(probe(url(*bridge, 3)).exitCode, 0);
    EXPECT_EQ(countOf(fileText(log), "CLIENT connected"), 2u);
    std::remove(log.c_str());
}

TEST(Bridge, TwoClientsOnTwoChannelsShareOneRecorderConnection) {
    const std::string log = scratchPath("shared.log");
    auto simulator = startSimulator({}, log);
    ASSERT_TRUE(simulator->ready());
    auto bridge = startBridge(simulator->port(), {"--status-port", "0"});
    ASSERT_TRUE(bridge->ready()) << bridge->err();
    const int statusPort = statusPortOf(*bridge);
    ASSERT_GT(statusPort, 0) << bridge->out();

    // The first client watches long enough to see the second come and go.
    const std::string first = scratchPath("shared-2.rgb");
    const std::string second = scratchPath("shared-3.rgb");
    Background longer(kFfmpeg, {"-v", "error", "-rtsp_transport", "tcp", "-i", url(*bridge, 2), "-frames:v", "150",
                                "-f", "rawvideo", "-pix_fmt", "rgb24", "-y", first});
    ASSERT_TRUE(waitFor([&] { return bridge->err().find("joins /demo/2") != std::string::npos; })) << bridge->err();
    Background shorter(kFfmpeg, {"-v", "error", "-rtsp_transport", "tcp", "-i", url(*bridge, 3), "-frames:v", "25",
                                 "-f", "rawvideo", "-pix_fmt", "rgb24", "-y", second});
    ASSERT_TRUE(waitFor([&] { return bridge->err().find("joins /demo/3") != std::string::npos; })) << bridge->err();
    const std::string page = httpGet(statusPort);
    EXPECT_NE(page.find("recorder demo streaming channels 2,3 cameras 4"), std::string::npos) << page;
    EXPECT_NE(page.find("channel demo/2 clients 1 watchers 1"), std::string::npos) << page;
    EXPECT_NE(page.find("channel demo/3 clients 1 watchers 1"), std::string::npos) << page;

    EXPECT_EQ(shorter.wait(60), 0) << shorter.err();
    // The second channel left: one request for the first alone.
    EXPECT_TRUE(waitFor([&] { return countOf(fileText(log), "DATA_SEND_REQ") == 3; })) << fileText(log);
    EXPECT_EQ(longer.wait(60), 0) << longer.err();

    const std::string commands = fileText(log);
    EXPECT_EQ(countOf(commands, "CLIENT connected"), 1u) << commands;
    EXPECT_EQ(countOf(commands, "LOGIN"), 1u) << commands;
    const size_t one = commands.find("DATA_SEND_REQ flag=0 channels=1\n");
    const size_t both = commands.find("DATA_SEND_REQ flag=0 channels=1,2\n");
    const size_t oneAgain = commands.find("DATA_SEND_REQ flag=0 channels=1\n", both);
    EXPECT_TRUE(one < both && both != std::string::npos && oneAgain != std::string::npos) << commands;
    EXPECT_EQ(countOf(commands, "DATA_SEND_REQ"), 3u) << commands;

    int count = 0;
    EXPECT_EQ(dominantChannel(first, 352, 288, &count), 1);
    EXPECT_EQ(count, 150);
    EXPECT_EQ(dominantChannel(second, 352, 288, &count), 2);
    EXPECT_EQ(count, 25);
    std::remove(first.c_str());
    std::remove(second.c_str());
    std::remove(log.c_str());
}

TEST(Bridge, PublishingDeliversDecodablePicturesAndKeepsThePasswordOutOfTheLog) {
    auto simulator = startSimulator({"--model-code", "51"});
    ASSERT_TRUE(simulator->ready());
    const int receiverPort = freePort();
    const std::string pictures = scratchPath("published.rgb");
    Background receiver(kFfmpeg, {"-v", "error", "-rtsp_flags", "listen", "-rtsp_transport", "tcp", "-i",
                                  "rtsp://127.0.0.1:" + std::to_string(receiverPort) + "/live/demo/2", "-frames:v",
                                  "30", "-f", "rawvideo", "-pix_fmt", "rgb24", "-y", pictures});
    ASSERT_TRUE(waitListening(receiverPort));
    auto bridge = startBridge(simulator->port(),
                              {"--stream", "h264", "--channel", "2", "--publish",
                               "rtsp://pub:s3cret@127.0.0.1:" + std::to_string(receiverPort) + "/live/{name}/{ch}"});
    ASSERT_TRUE(bridge->ready()) << bridge->err();
    EXPECT_EQ(receiver.wait(60), 0) << receiver.err() << bridge->err();
    int count = 0;
    EXPECT_EQ(dominantChannel(pictures, 352, 288, &count), 1);
    EXPECT_EQ(count, 30);
    const std::string err = bridge->err();
    EXPECT_NE(err.find("publishing demo/2 to rtsp://pub:***@127.0.0.1:"), std::string::npos) << err;
    EXPECT_NE(err.find("use --publish-password-file"), std::string::npos) << err;
    EXPECT_EQ(err.find("s3cret"), std::string::npos) << err;
    std::remove(pictures.c_str());
}

TEST(Bridge, AClientWatchingARecorderThatGoesAwayGetsPicturesAgainAndHealthAndMetricsSaySo) {
    const std::string log = scratchPath("outage.log");
    // Up for 3 s, away for 2 s, over and over.
    auto simulator = startSimulator({"--fault-down-after", "3", "--fault-down-for", "2"}, log);
    ASSERT_TRUE(simulator->ready());
    // Short reconnect timings for the bridge: first delay, longest delay, stall.
    ::setenv("ORVIX_TEST_RECONNECT_MS", "200,500,3000", 1);
    auto bridge = startBridge(simulator->port(), {"--status-listen", "127.0.0.1:0"});
    ::unsetenv("ORVIX_TEST_RECONNECT_MS");
    ASSERT_TRUE(bridge->ready()) << bridge->err();
    const int statusPort = statusPortOf(*bridge);
    ASSERT_GT(statusPort, 0) << bridge->out();
    EXPECT_EQ(httpStatus(statusPort, "/healthz"), 200);  // idle by design

    // 100 pictures at 25 a second do not fit in one up time: some come
    // after the recorder returned. Meanwhile the health check sees the
    // outage and the return.
    const std::string pictures = scratchPath("outage.rgb");
    std::atomic<bool> decoding{true};
    std::set<int> healthSeen;
    std::thread health([&] {
        while (decoding.load()) {
            healthSeen.insert(httpStatus(statusPort, "/healthz"));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    const Finished decoded = decode(url(*bridge, 1), 100, pictures);
    decoding.store(false);
    health.join();
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err << bridge->err();
    int count = 0;
    EXPECT_EQ(dominantChannel(pictures, 352, 288, &count), 0);
    EXPECT_EQ(count, 100);
    EXPECT_GE(countOf(fileText(log), "CLIENT connected"), 2u) << fileText(log);
    EXPECT_NE(bridge->err().find("recorder demo reconnects in "), std::string::npos) << bridge->err();
    EXPECT_NE(bridge->err().find("recorder demo reconnected: streams channel 1 (MPEG-4)"), std::string::npos)
        << bridge->err();
    EXPECT_EQ(bridge->err().find("recorder demo failed"), std::string::npos) << bridge->err();
    EXPECT_EQ(healthSeen, (std::set<int>{200, 503}));
    EXPECT_EQ(httpStatus(statusPort, "/nowhere"), 404);

    // Prometheus' own parser reads the metrics.
    const std::string metrics = parsedMetrics(statusPort);
    EXPECT_NE(metrics.find("gauge orvix_recorder_up{recorder=demo} "), std::string::npos) << metrics;
    EXPECT_TRUE(std::regex_search(metrics, std::regex("counter orvix_recorder_reconnects_total\\{recorder=demo\\} [1-9]")))
        << metrics;
    EXPECT_TRUE(std::regex_search(metrics, std::regex("counter orvix_channel_pictures_total\\{channel=1,recorder=demo\\} [1-9]")))
        << metrics;
    EXPECT_NE(metrics.find("gauge orvix_path_clients{path=/demo/16} 0"), std::string::npos) << metrics;
    std::remove(pictures.c_str());
    std::remove(log.c_str());
}

TEST(Bridge, ARecorderThatIsNotThereOrSaysNothingIsA503WithinTheJoinWait) {
    auto bridge = startBridge(freePort(), {"--join-wait", "5"});
    ASSERT_TRUE(bridge->ready()) << bridge->err();
    const Finished refused = probe(url(*bridge, 1));
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_NE(refused.err.find("503"), std::string::npos) << refused.err;
    EXPECT_NE(bridge->err().find("refused for /demo/1: the recorder cannot be reached"), std::string::npos)
        << bridge->err();

    // A recorder that takes the connection and says nothing: the answer
    // comes within the default 10 s, before the client's 15 s run out.
    auto silent = startSimulator({"--fault-mute-before", "connect-ok"});
    ASSERT_TRUE(silent->ready());
    auto waiting = startBridge(silent->port(), {});
    ASSERT_TRUE(waiting->ready()) << waiting->err();
    const Finished stalled = probe(url(*waiting, 2));
    EXPECT_NE(stalled.exitCode, 0);
    EXPECT_NE(stalled.err.find("503"), std::string::npos) << stalled.err;
}

TEST(Bridge, ARecorderPasswordBeyondAsciiFromAFileLogsInWithoutALocale) {
    const std::string password = "p\u00e4ss \u2713";
    const std::string log = scratchPath("bridge-locale.log");
    auto simulator = startSimulator({"--password", password}, log);
    ASSERT_TRUE(simulator->ready()) << simulator->err();
    // As under systemd: no locale in the environment.
    Background bridge("/usr/bin/env",
                      {"-u", "LANG", "-u", "LC_ALL", "-u", "LC_CTYPE", binaryPath("orvix-bridge"), "--host",
                       "127.0.0.1", "--port", std::to_string(simulator->port()), "--user", "admin", "--password-file",
                       passwordFile("locale.pw", password), "--name", "demo", "--listen", "127.0.0.1:0"},
                      "listening on rtsp://");
    ASSERT_TRUE(bridge.ready()) << bridge.err();
    const Finished probed = probe(url(bridge, 1));
    EXPECT_EQ(probed.exitCode, 0) << probed.err << bridge.err();
    EXPECT_NE(fileText(log).find("LOGIN account=admin ok=1"), std::string::npos) << fileText(log);
}

TEST(Bridge, ServesTheRecordersOfTheDeviceList) {
    auto simulator = startSimulator({"--model-code", "51"});
    ASSERT_TRUE(simulator->ready()) << simulator->err();
    // A device list of its own: one recorder at the simulator, one that has
    // no address; no keyring, so the passwords stay in the file.
    const std::string config = scratchPath("bridge-config");
    std::filesystem::create_directories(config + "/orvix");
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvix-tests-no-bus", 1);
    {
        orvix::DeviceList list;
        auto add = [&](uint32_t id, std::u16string_view name, std::u16string_view address, uint16_t port) {
            orvix::DeviceRecord* r = orvix::createRecord();
            r->id = id;
            orvix::setText(r->name, name);
            orvix::setText(r->account, u"admin");
            orvix::setText(r->password, u"1234");
            r->framingKind = 1;  // H.264
            r->useStatic = 1;
            orvix::setText(r->address, address);
            r->port = port;
            list.append(r);
        };
        add(1, u"Demo Hall", u"127.0.0.1", static_cast<uint16_t>(simulator->port()));
        add(2, u"Unset", u"", 0);
        orvix::DeviceStore store(config + "/orvix/devices.db");
        ASSERT_TRUE(store.save(list));
    }

    const Finished unknown = runProgram(binaryPath("orvix-bridge"), {"--device", "Nowhere"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("no recorder named \"Nowhere\""), std::string::npos) << unknown.err;

    Background bridge(binaryPath("orvix-bridge"), {"--all-devices", "--listen", "127.0.0.1:0"}, "listening on rtsp://");
    ASSERT_TRUE(bridge.ready()) << bridge.err();
    EXPECT_NE(bridge.err().find("left out: --device: \"Unset\" has no recorder address"), std::string::npos)
        << bridge.err();
    const std::string address = "rtsp://127.0.0.1:" + std::to_string(bridge.port()) + "/Demo-Hall/3";
    const Finished probed = probe(address);
    ASSERT_EQ(probed.exitCode, 0) << probed.err << bridge.err();
    EXPECT_EQ(probed.out, "codec_name=h264\nwidth=352\nheight=288\n");
    const std::string pictures = scratchPath("device-list.rgb");
    const Finished decoded = decode(address, 10, pictures);
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err << bridge.err();
    EXPECT_EQ(dominantChannel(pictures, 352, 288), 2);
    std::remove(pictures.c_str());
    std::filesystem::remove_all(config);
}

TEST(Bridge, ReopenedChannelsAndLateJoinersStartCleanAtAKeyPictureWithTheirParameterSets) {
    // The recorder sends a channel's parameter sets once per connection: a
    // channel opened again has only those the bridge kept.
    auto simulator = startSimulator({"--model-code", "51", "--fault-headers-once"});
    ASSERT_TRUE(simulator->ready()) << simulator->err();
    auto bridge = startBridge(simulator->port(), {"--stream", "h264"});
    ASSERT_TRUE(bridge->ready()) << bridge->err();
    // Channel 1 keeps the connection up throughout.
    Background watcher(kFfmpeg, {"-v", "error", "-rtsp_transport", "tcp", "-i", url(*bridge, 1), "-t", "60", "-c",
                                 "copy", "-f", "null", "-"});
    ASSERT_TRUE(waitFor([&] { return bridge->err().find("joins /demo/1") != std::string::npos; })) << bridge->err();

    const std::string describe = "DESCRIBE " + url(*bridge, 2) + " RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n\r\n";
    for (int reopen = 0; reopen < 5; ++reopen) {
        const std::string sdp = rtspExchange(bridge->port(), describe);
        EXPECT_NE(sdp.find("a=fmtp:96 packetization-mode=1;sprop-parameter-sets="), std::string::npos) << sdp;
        // A new client's first picture is a key picture, its times grow.
        const auto packets = firstPackets(url(*bridge, 2), 8);
        ASSERT_EQ(packets.size(), 8u) << reopen;
        EXPECT_EQ(packets[0].second, "K_") << reopen;
        for (size_t i = 2; i < packets.size(); ++i) {
            EXPECT_GT(std::atoll(packets[i].first.c_str()), std::atoll(packets[i - 1].first.c_str())) << reopen;
        }
        // And it decodes from there without an error.
        const std::string pictures = scratchPath("reopened.rgb");
        const Finished decoded = decode(url(*bridge, 2), 10, pictures);
        EXPECT_EQ(decoded.exitCode, 0) << decoded.err;
        EXPECT_TRUE(decoded.err.empty()) << reopen << ": " << decoded.err;
        int count = 0;
        EXPECT_EQ(dominantChannel(pictures, 352, 288, &count), 1);
        EXPECT_EQ(count, 10);
        std::remove(pictures.c_str());
        // The channel leaves the connection a second after its last client.
        const size_t requests = countOf(bridge->err(), "streams channel 1 (was 1,2)");
        EXPECT_TRUE(waitFor([&] { return countOf(bridge->err(), "streams channel 1 (was 1,2)") > requests; }))
            << bridge->err();
    }
    // GStreamer's client takes the stream over UDP as well as TCP.
    for (const std::string protocol : {"udp", "tcp"}) {
        const Finished gst = runProgram("/usr/bin/gst-launch-1.0",
                                        {"-q", "rtspsrc", "location=" + url(*bridge, 2), "protocols=" + protocol, "!",
                                         "rtph264depay", "!", "fakesink", "num-buffers=20"},
                                        60);
        EXPECT_EQ(gst.exitCode, 0) << protocol << ": " << gst.err;
    }
}

TEST(Bridge, OversizedRequestsAreRefusedWithoutMemoryAndTheListenersTakeBurstsOnBothFamilies) {
    auto simulator = startSimulator({});
    ASSERT_TRUE(simulator->ready());
    const bool ipv6 = std::filesystem::exists("/proc/net/tcp6");
    // Beside the 127.0.0.1:0 of every bridge of these tests.
    std::vector<std::string> listen;
    if (ipv6) listen = {"--listen", "[::1]:0"};
    auto bridge = startBridge(simulator->port(), listen);
    ASSERT_TRUE(bridge->ready()) << bridge->err();
    const long before = residentKb(bridge->pid());

    // A request announcing a 1 GB body is answered at once and its body
    // thrown away as it comes.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(bridge->port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string head = "SET_PARAMETER " + url(*bridge, 1) + " RTSP/1.0\r\nCSeq: 3\r\nContent-Length: 1000000000\r\n\r\n";
    ASSERT_EQ(send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    const std::string chunk(1 << 20, 'x');
    size_t sent = 0;
    while (sent < (300u << 20)) {
        const ssize_t n = send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    char answer[128] = {};
    recv(fd, answer, sizeof answer - 1, 0);
    close(fd);
    EXPECT_EQ(std::string(answer).rfind("RTSP/1.0 413 Request Entity Too Large\r\nCSeq: 3\r\n", 0), 0u) << answer;
    EXPECT_LT(residentKb(bridge->pid()) - before, 64 * 1024) << sent << " bytes sent";
    EXPECT_NE(bridge->err().find("refused: a request body over "), std::string::npos) << bridge->err();

    // Both families are served, each with a backlog for a burst of 200
    // connects (the kernel shows it as the listening socket's send queue).
    EXPECT_EQ(rtspExchange(bridge->port(), "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n").rfind("RTSP/1.0 200 OK", 0), 0u);
    // "listening on rtsp://ADDR:PORT/" lines; ss shows each listening
    // socket's backlog as its send queue.
    std::istringstream out(bridge->out());
    int listeners = 0;
    for (std::string line; std::getline(out, line);) {
        const size_t colon = line.rfind(':');
        if (line.rfind("listening on rtsp://", 0) != 0 || colon == std::string::npos) continue;
        ++listeners;
        const std::string port = std::to_string(std::atoi(line.c_str() + colon + 1));
        const Finished shown = runProgram("/usr/bin/ss", {"-ltnH", "sport = :" + port}, 30);
        std::istringstream fields(shown.out);
        std::string state, received;
        long backlog = 0;
        fields >> state >> received >> backlog;
        EXPECT_GE(backlog, 200) << shown.out;
        if (line.find('[') == std::string::npos) continue;
        const Finished overIpv6 = probe("rtsp://[::1]:" + port + "/demo/1");
        EXPECT_EQ(overIpv6.out, "codec_name=mpeg4\nwidth=352\nheight=288\n") << overIpv6.err;
    }
    EXPECT_EQ(listeners, ipv6 ? 2 : 1) << bridge->out();

    // The same address again: said why it cannot; beyond loopback without
    // a login: a warning.
    const Finished taken = runProgram(binaryPath("orvix-bridge"),
                                      {"--host", "127.0.0.1", "--port", "1", "--user", "a", "--listen",
                                       "127.0.0.1:" + std::to_string(bridge->port())},
                                      30);
    EXPECT_EQ(taken.exitCode, 1);
    EXPECT_NE(taken.err.find("cannot listen on 127.0.0.1:" + std::to_string(bridge->port()) + ": Address already in use"),
              std::string::npos)
        << taken.err;
    Background open(binaryPath("orvix-bridge"), {"--host", "127.0.0.1", "--port", "1", "--user", "a", "--listen",
                                                 "0.0.0.0:0"},
                    "listening on rtsp://");
    ASSERT_TRUE(open.ready()) << open.err();
    EXPECT_NE(open.err().find("warning: RTSP on 0.0.0.0:"), std::string::npos) << open.err();
}

TEST(Bridge, OneConfigurationFileServesSeveralRecordersAndAReloadLeavesTheUnchangedOnesAlone) {
    auto first = startSimulator({});
    auto second = startSimulator({"--model-code", "51"});
    auto third = startSimulator({});
    ASSERT_TRUE(first->ready() && second->ready() && third->ready());
    const std::string password = passwordFile("recorders.pw", "1234");
    auto recorder = [&](const std::string& name, int port, const std::string& extra) {
        return "[recorder " + name + "]\nhost=127.0.0.1\nport=" + std::to_string(port) +
               "\nuser=admin\npassword-file=" + password + "\nchannels=1-2\n" + extra;
    };
    const std::string bridgeGroup = "[bridge]\nlisten=127.0.0.1:0\nstatus-listen=127.0.0.1:0\n"
                                    "[user viewer]\npassword-file=" + passwordFile("viewer.pw", "watch") + "\n";
    const std::string config = scratchPath("bridge.conf");
    std::ofstream(config) << bridgeGroup << recorder("hall", first->port(), "") << recorder("yard", second->port(), "stream=h264\n");
    Background bridge(binaryPath("orvix-bridge"), {"--config", config}, "listening on rtsp://");
    ASSERT_TRUE(bridge.ready()) << bridge.err();
    const int statusPort = statusPortOf(bridge);
    auto at = [&](const std::string& path) {
        return "rtsp://viewer:watch@127.0.0.1:" + std::to_string(bridge.port()) + path;
    };
    EXPECT_EQ(probe(at("/hall/1")).out, "codec_name=mpeg4\nwidth=352\nheight=288\n");
    EXPECT_EQ(probe(at("/yard/2")).out, "codec_name=h264\nwidth=352\nheight=288\n");
    EXPECT_NE(probe(at("/yard/3")).exitCode, 0);  // not served
    EXPECT_NE(probe("rtsp://127.0.0.1:" + std::to_string(bridge.port()) + "/hall/1").err.find("401"), std::string::npos);

    // A client of hall watches through the reload.
    const std::string pictures = scratchPath("reload.rgb");
    Background watching(kFfmpeg, {"-v", "error", "-rtsp_transport", "tcp", "-i", at("/hall/1"), "-frames:v", "150",
                                  "-f", "rawvideo", "-pix_fmt", "rgb24", "-y", pictures});
    ASSERT_TRUE(waitFor([&] { return bridge.err().find("joins /hall/1") != std::string::npos; })) << bridge.err();
    std::ofstream(config) << bridgeGroup << recorder("hall", first->port(), "")
                          << recorder("yard", second->port(), "stream=h264\nchannels=1\n")
                          << recorder("gate", third->port(), "");
    bridge.signal(SIGHUP);
    EXPECT_TRUE(waitFor([&] { return bridge.err().find("configuration read again") != std::string::npos; }));
    EXPECT_NE(bridge.err().find("configuration read again: 1 recorders kept, 1 added, 1 changed, 0 removed"),
              std::string::npos)
        << bridge.err();
    EXPECT_EQ(probe(at("/gate/2")).out, "codec_name=mpeg4\nwidth=352\nheight=288\n");
    EXPECT_EQ(watching.wait(60), 0) << watching.err();
    int count = 0;
    EXPECT_EQ(dominantChannel(pictures, 352, 288, &count), 0);
    EXPECT_EQ(count, 150);
    EXPECT_EQ(bridge.err().find("recorder hall closed"), std::string::npos) << bridge.err();

    // Every served path is in /paths, with its recorder's state.
    const Finished paths = python("import json\nfor p in json.load(sys.stdin)['paths']:\n"
                                  "    print(p['path'], p['state'], p['clients'])\n",
                                  httpGet(statusPort, "/paths"));
    EXPECT_EQ(paths.exitCode, 0) << paths.err;
    for (const char* line : {"/gate/1 ", "/gate/2 streaming 0", "/hall/1 ", "/hall/2 ", "/yard/1 "}) {
        EXPECT_NE(paths.out.find(line), std::string::npos) << paths.out;
    }
    EXPECT_EQ(paths.out.find("/yard/2"), std::string::npos) << paths.out;
    std::remove(pictures.c_str());
    std::remove(config.c_str());
}
