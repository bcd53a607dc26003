// The relay's exchanges over bytes: SOCKS5 toward the browser and toward the
// proxy, HTTP CONNECT, and the settings taken from the proxy URL.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/socket_owner.h"
#include "relay/http_connect.h"
#include "relay/relay_settings.h"
#include "relay/socks5.h"

namespace quillon {
namespace {

using namespace std::string_literals;
using socks5::Parse;
using socks5::Read;

struct Row {
  std::string bytes;
  Parse parse;
  size_t used;
  socks5::Reply reply;
};

void expectRows(Read (*read)(std::string_view), const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    Read got = read(row.bytes);
    EXPECT_EQ(got.parse, row.parse) << testing::PrintToString(row.bytes);
    if (row.parse != Parse::done) continue;
    EXPECT_EQ(got.used, row.used) << testing::PrintToString(row.bytes);
    EXPECT_EQ(got.reply, row.reply) << testing::PrintToString(row.bytes);
  }
}

const std::string kDomainTarget = "\x03\013example.com\x01\xbb"s;
const std::string kV4Target = "\x01\x7f\x00\x00\x01\x00\x50"s;
const std::string kV6Target = "\x04\x20\x01\x0d\xb8"s + std::string(11, '\0') + "\x01\x01\xbb"s;

TEST(Socks5, BrowserSideGreetingAndRequest) {
  expectRows(socks5::readGreeting, {{"\x05\x01\x00"s, Parse::done, 3, socks5::kSucceeded},
                                    {"\x05\x02\x02\x00"s, Parse::done, 4, socks5::kSucceeded},
                                    {"\x05\x01\x02"s, Parse::done, 3, socks5::kNotAllowed},
                                    {"\x05\x02\x00"s, Parse::incomplete, 0, {}},
                                    {"\x04\x01\x00"s, Parse::malformed, 0, {}}});
  const std::string connect = "\x05\x01\x00"s;
  expectRows(socks5::readRequest,
             {{connect + kDomainTarget + "GET", Parse::done, 3 + kDomainTarget.size(), {}},
              {connect + kV4Target, Parse::done, 10, {}},
              {connect + kV6Target, Parse::done, 22, {}},
              {connect + kDomainTarget.substr(0, 8), Parse::incomplete, 0, {}},
              {"\x05\x02\x00"s + kV4Target, Parse::done, 10, socks5::kCommandNotSupported},
              {connect + "\x09\x01"s, Parse::done, 4, socks5::kAddressTypeNotSupported},
              {connect + "\x03\x00\x00\x50"s, Parse::malformed, 0, {}},
              {"\x05\x01\x01"s + kV4Target, Parse::malformed, 0, {}}});
  // A name that is no host name never reaches a proxy (an HTTP one would read
  // it as more of its request); every kind of refused byte, for both commands.
  auto named = [](const std::string& name) {
    return "\x03"s + static_cast<char>(name.size()) + name + "\x00\x50"s;
  };
  std::vector<Row> names = {
      {connect + named("xn--bcher-kva.Example_1-2.test."), Parse::done, 38, socks5::kSucceeded}};
  for (std::string bad : {"h\r\nX-Forwarded-For: 1"s, "h\0"s, "h\x7f"s, "h h"s, "u@h"s, "h/p"s,
                          "h:80"s, "[::1]"s, "h\xc3\xa9"s})
    for (char command : {'\x01', '\x02'})
      names.push_back({"\x05"s + command + '\0' + named(bad), Parse::done, 7 + bad.size(),
                       socks5::kHostUnreachable});
  expectRows(socks5::readRequest, names);
  // Names stay names; literals stay as sent.
  EXPECT_EQ(socks5::targetAuthority(kDomainTarget), "example.com:443");
  EXPECT_EQ(socks5::targetAuthority(kV4Target), "127.0.0.1:80");
  EXPECT_EQ(socks5::targetAuthority(kV6Target), "[2001:db8:0:0:0:0:0:1]:443");
}

TEST(Socks5, ProxySideLoginAndConnect) {
  expectRows(socks5::readMethodChoice, {{"\x05\x02"s, Parse::done, 2, socks5::kSucceeded},
                                        {"\x05\xff"s, Parse::done, 2, socks5::kNotAllowed},
                                        {"\x05\x00"s, Parse::done, 2, socks5::kGeneralFailure},
                                        {"\x05"s, Parse::incomplete, 0, {}}});
  EXPECT_EQ(socks5::loginRequest("persona", "pw"), "\x01\x07persona\x02pw"s);
  const std::string longest(255, 'x');
  EXPECT_EQ(socks5::loginRequest(longest, longest), "\x01\xff"s + longest + "\xff"s + longest);
  expectRows(socks5::readLoginAnswer, {{"\x01\x00"s, Parse::done, 2, socks5::kSucceeded},
                                       {"\x05\x00"s, Parse::done, 2, socks5::kSucceeded},
                                       {"\x01\x01"s, Parse::done, 2, socks5::kNotAllowed},
                                       {"\x02\x00"s, Parse::malformed, 0, {}}});
  // The bound address's length decides where the tunnel begins.
  expectRows(socks5::readConnectReply,
             {{"\x05\x00\x00"s + kDomainTarget + "data", Parse::done, 3 + kDomainTarget.size(), {}},
              {"\x05\x04\x00"s + kV6Target, Parse::done, 22, socks5::kHostUnreachable},
              {"\x05\x00\x00"s + kV4Target.substr(0, 6), Parse::incomplete, 0, {}},
              {"\x05\x00\x00\x07"s + kV4Target.substr(1), Parse::malformed, 0, {}}});
}

TEST(HttpConnect, RequestAndAnswers) {
  EXPECT_EQ(http::connectRequest("[::1]:443", "persona", "s3cret-pw"),
            "CONNECT [::1]:443 HTTP/1.1\r\nHost: [::1]:443\r\n"
            "Proxy-Authorization: Basic cGVyc29uYTpzM2NyZXQtcHc=\r\n\r\n");
  for (auto [plain, coded] : {std::pair{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}})
    EXPECT_EQ(http::base64(plain), coded);
  const std::string head = "HTTP/1.1 200 Connection established\r\nVia: x\r\n\r\n";
  auto headOf = [](size_t size) {  // a 200 head of exactly size bytes
    std::string start = "HTTP/1.1 200 OK\r\nX: ";
    return start + std::string(size - start.size() - 4, 'y') + "\r\n\r\n";
  };
  expectRows(
      http::readConnectAnswer,
      {{head + "tunnel", Parse::done, head.size(), socks5::kSucceeded},
       {"HTTP/1.0 299 Fine\r\n\r\n", Parse::done, 21, socks5::kSucceeded},
       {"HTTP/1.1 300 Choices\r\n\r\n", Parse::done, 24, socks5::kGeneralFailure},
       {"HTTP/1.1 199 Early\r\n\r\n", Parse::done, 22, socks5::kGeneralFailure},
       {"HTTP/1.0 407 Proxy Authentication Required\r\n\r\n", Parse::done, 46, socks5::kNotAllowed},
       {"HTTP/1.1 502 Bad Gateway\r\n\r\n", Parse::done, 28, socks5::kHostUnreachable},
       {"HTTP/1.1 403 Forbidden\r\n\r\n", Parse::done, 26, socks5::kNotAllowed},
       {"HTTP/1.1 500 Oops\r\n\r\n", Parse::done, 21, socks5::kGeneralFailure},
       {head.substr(0, 40), Parse::incomplete, 0, {}},
       {"SSH-2.0-OpenSSH\r\n\r\n", Parse::malformed, 0, {}},
       {std::string(http::kMaxAnswerHead, 'x'), Parse::malformed, 0, {}},
       {headOf(http::kMaxAnswerHead), Parse::done, http::kMaxAnswerHead, socks5::kSucceeded},
       {headOf(http::kMaxAnswerHead + 1), Parse::malformed, 0, {}}});
}

// The settings a proxy URL gives, or none (no login, or none the relay can carry); the same after
// the hand-over's encoding, which refuses a message cut short anywhere or with bytes after it.
TEST(RelaySettings, FromProxyUrlAndThroughTheHandOver) {
  auto shown = [](const RelaySettings& s) {
    return (s.kind == UpstreamKind::socks5 ? "socks5 " : "http ") + s.host + " " + s.port + " " +
           s.user + " " + s.password;
  };
  const std::string x255(255, 'x'), p256(256, 'p');
  std::string at255;  // 255 bytes once decoded: the limit is on what is sent
  for (int i = 0; i < 255; ++i) at255 += "%40";
  const std::pair<std::string, std::string> cases[] = {
      {"socks5://persona:s3cret-pw@127.0.0.1:1081", "socks5 127.0.0.1 1081 persona s3cret-pw"},
      {"SOCKS5h://u:p/w@d@proxy.test", "socks5 proxy.test 1080 u p/w@d"},
      {"http://u:p%40ss%40@[::1]:3128/", "http ::1 3128 u p@ss@"},
      {"u@h", "http h 80 u "},
      {"http://u:" + p256 + "@h:1", "http h 1 u " + p256},  // only SOCKS5 caps a login
      {"socks5://" + x255 + ":" + x255 + "@h:1", "socks5 h 1 " + x255 + " " + x255},
      {"socks5://" + at255 + ":p@h:1", "socks5 h 1 " + std::string(255, '@') + " p"}};
  for (std::string refused :
       {"socks5://" + x255 + "x:p@h:1", "socks5://u:" + p256 + "@h:1", "https://u:p@h:443"s,
        "socks4://u@h:1080"s, "socks5://h:1080"s, "socks5://@h:1080"s, "socks5://u:p@h:0"s,
        "socks5://u:p@h:1x"s, "socks5://u:p@::1:80"s})
    EXPECT_FALSE(relaySettingsFor(refused)) << refused;
  for (const auto& [url, expected] : cases) {
    std::optional<RelaySettings> got = relaySettingsFor(url);
    ASSERT_TRUE(got) << url;
    EXPECT_EQ(shown(*got), expected) << url;
    std::string message = encodeRelaySettings(*got);
    EXPECT_EQ(shown(decodeRelaySettings(message).value()), expected) << url;
    for (size_t cut = 0; cut < message.size(); ++cut)
      EXPECT_FALSE(decodeRelaySettings(message.substr(0, cut))) << url << " cut at " << cut;
    EXPECT_FALSE(decodeRelaySettings(message + 'x')) << url;
  }
}

// The owner of a loopback peer, through sock_diag and through the fallback's
// table rows, for an IPv4 client and for an IPv6 one on 127.0.0.1's mapped address.
TEST(SocketOwner, BothLookupsNameThisUser) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 2), 0);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  sockaddr_in6 mapped{};
  mapped.sin6_family = AF_INET6;
  mapped.sin6_port = address.sin_port;
  mapped.sin6_addr.s6_addr[10] = mapped.sin6_addr.s6_addr[11] = 0xff;
  memcpy(&mapped.sin6_addr.s6_addr[12], &address.sin_addr, 4);
  for (const sockaddr* to :
       {reinterpret_cast<sockaddr*>(&address), reinterpret_cast<sockaddr*>(&mapped)}) {
    bool v6 = to->sa_family == AF_INET6;
    int client = socket(to->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(client, to, v6 ? sizeof mapped : sizeof address), 0) << strerror(errno);
    int accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    EXPECT_EQ(loopbackPeerOwner(accepted), geteuid()) << (v6 ? "IPv6 client" : "IPv4 client");
    EXPECT_EQ(loopbackPeerOwnerFromProcTable(accepted), geteuid())
        << (v6 ? "IPv6 client" : "IPv4 client");
    for (int fd : {accepted, client}) close(fd);
  }
  close(listener);
}

}  // namespace
}  // namespace quillon
