// Egress discovery without the network: answers, endpoints, country languages, the error
// report, and the decisions without threads or time.

#include <algorithm>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "discovery/country_lang.h"
#include "discovery/egress_answer.h"
#include "discovery/endpoints.h"
#include "discovery/run_discovery.h"
#include "support/test_files.h"

namespace quillon {
namespace {
using namespace std::string_literals;

std::string noIp(size_t bytes, const std::string& head) {
  return "curl exit 0 but no usable IP in response \u2014 got " + std::to_string(bytes) +
         " bytes, head: \"" + head + "\"";
}

std::string repeat(const std::string& piece, size_t times) {
  std::string out;
  while (times--) out += piece;
  return out;
}

// Answers without geo data: the whole record (each shorter than the head);
// 'u' usable, 'n' no usable IP, 'x' not UTF-8.
TEST(EgressAnswer, PlainAndRejectedAnswersGiveTheExactRecord) {
  const std::string longest = "0000:0000:0000:0000:0000:ffff:255.255.255.255";
  // clang-format off
  std::vector<std::tuple<std::string, std::string, char>> rows = {
      {"\r\n \t \r\n198.51.100.4\r\nsecond line\r\n", "198.51.100.4", 'u'},
      {" 1.2 .3.4 ", "1.2 .3.4", 'u'}, {"1.2.3.4\0"s, "1.2.3.4\0"s, 'u'},  // inner spaces, NUL stay
      {"\u200b1.2.3.4", "\u200b1.2.3.4", 'u'},           // zero width space is no separator
      {"1.2.3.", "1.2.3.", 'n'}, {longest, longest, 'u'}, {longest + "0", longest + "0", 'n'},
      {repeat("\u00e9", 45), repeat("\u00e9", 45), 'u'}, {" \r\n\t\u2028\u3000\n", "", 'n'},
      {"[\"1.2.3.4\"]", "[\"1.2.3.4\"]", 'u'},           // only a brace selects JSON
      {"{\"ip\":\"203.0.113.7\"}\n{}", "", 'n'},         // a brace never falls back to plain
      {"\u0085{\"ip\":\"203.0.113.7\"}", "", 'n'},       // NEL is white space, not JSON's
      {"\xc0\x80 1.2.3.4"s, "", 'x'}, {"\xed\xa0\x80"s, "", 'x'}, {"\xed\xbf\xbf"s, "", 'x'},
      {"\xf4\x90\x80\x80 1.2.3.4"s, "", 'x'}, {"1.2.3.4\xe2\x82"s, "", 'x'}};
  // clang-format on
  for (std::string br : {"\n", "\x0b", "\x0c", "\r", "\r\n", "\u0085", "\u2028", "\u2029"})
    rows.push_back({br + br + "1.2.3.4" + br + "5.6.7.8", "1.2.3.4", 'u'});
  for (std::string sp :
       {"\t", "\u00a0", "\u1680", "\u2000", "\u200a", "\u202f", "\u205f", "\u3000"})
    rows.push_back({sp + sp + "1.2.3.4" + sp + "\n", "1.2.3.4", 'u'});
  for (const auto& [answer, ip, verdict] : rows) {
    DiscoverResult r = classifyAnswer(answer, 17);
    std::string message = verdict == 'x'   ? "curl exit 0 but response not UTF-8"
                          : verdict == 'n' ? noIp(answer.size(), answer)
                                           : "";
    EXPECT_EQ(
        r.errorCode + "|" + r.message + "|" + r.ip + "|" + std::to_string(r.curlExitCode),
        std::string(verdict == 'u' ? "" : "DISCOVERY_HTTP_ERROR") + "|" + message + "|" + ip + "|0")
        << testing::PrintToString(answer);
  }
}

// Strings verbatim, coordinates as decimal text; a rejected IP keeps the geo data read with it.
TEST(EgressAnswer, JsonFieldsAreTakenByType) {
  const std::pair<std::string, std::string> cases[] = {
      {" \r\n{\"ip\":\" 1.2.3.4 \",\"country_code\":\"De\",\"timezone\":\"Europe/Berlin\","
       "\"latitude\":48.85,\"longitude\":\" 2,35 \",\"org\":{\"asn\":[1,null]}}",
       " 1.2.3.4 |De|Europe/Berlin|48.85| 2,35 "},
      {"{\"ip\":\"1.2.3\",\"latitude\":true,\"longitude\":-9223372036854775808}",
       "1.2.3|||1|-9223372036854775808"},
      {"{\"ip\":3405803783,\"country_code\":49,\"latitude\":1e21,\"longitude\":1.5e-7}",
       "|||1000000000000000000000|0.00000015"},
      {"{\"ip\":null,\"timezone\":[\"UTC\"],\"latitude\":2.0,\"longitude\":[1]}", "|||2|"}};
  for (const auto& [json, fields] : cases) {
    DiscoverResult r = classifyAnswer(json, 9);
    EXPECT_EQ(r.ip + "|" + r.countryCode + "|" + r.timezone + "|" + r.latitude + "|" + r.longitude,
              fields);
  }
}

// The real size and the kept head, whose last character the cut may split.
TEST(EgressAnswer, OversizedAnswerIsRefused) {
  DiscoverResult r = classifyOversizedAnswer("203.0.113.7\n" + repeat("x", 1000), 70000000, 8);
  EXPECT_EQ(r.errorCode + r.ip + std::to_string(r.elapsedMs), "DISCOVERY_HTTP_ERROR8");
  EXPECT_EQ(r.message, noIp(70000000, "203.0.113.7\n" + repeat("x", 68)));
  std::string cut = repeat("\U0001F600", 99) + "\xf0\x9f\x98";
  EXPECT_EQ(classifyOversizedAnswer(cut, 90000000, 0).message,
            noIp(90000000, repeat("\U0001F600", 80)));
  EXPECT_EQ(classifyAnswer(repeat("\u2014", 99), 0).message, noIp(297, repeat("\u2014", 80)));
  EXPECT_EQ(classifyOversizedAnswer(std::string("ab\xff") + "cccccccc", 90000000, 0).message,
            "curl exit 0 but response not UTF-8");
}

TEST(Endpoints, ProviderLabelOfAHost) {
  EXPECT_EQ(providerLabel("Geo.Quillon.TEST."), "quillon");
  EXPECT_EQ(providerLabel("a.b.example.org") + providerLabel("IPapi.co"), "b.exampleipapi");
}

// 38 rows of a country's own language, and Accept-Language with it first, then the further
// languages of the country; exact lookups.
TEST(CountryLang, ThirtyEightWellFormedRowsExactLookup) {
  const std::vector<CountryLang>& rows = countryLanguages();
  ASSERT_EQ(rows.size(), 38u);
  for (const CountryLang& row : rows) {
    std::regex form("([a-z]{2})-" + row.cc + " \\1-" + row.cc +
                    ",\\1;q=0\\.9(,[a-z]{2};q=0\\.8(,[a-z]{2};q=0\\.7)?)?");
    EXPECT_TRUE(std::regex_match(row.primary + " " + row.accept, form)) << row.accept;
    EXPECT_EQ(lookupCountryLang(row.cc)->accept, row.accept);
  }
  for (const char* cc : {"de", " DE", "DEU", ""}) EXPECT_FALSE(lookupCountryLang(cc)) << cc;
}

const std::string kGeo = "https://geo.quillon.test/geoip?format=json";

DiscoverResult answer(std::string ip, std::string cc = "", std::string tz = "",
                      std::string lat = "", std::string lng = "") {
  return {ip, 0, 5, "", "", cc, tz, lat, lng};
}

DiscoverResult failed(const char* code, int64_t status, int64_t ms, std::string message = "") {
  return {"", status, ms, code, message, "", "", "", ""};
}

OverlayKeys persona(const char* onProxyFail, bool autoTimezone = true, bool autoLang = false) {
  OverlayKeys o;
  o.proxyServer = "socks5://u:p@127.0.0.1:1080";
  o.webrtcNoLeak = true;
  o.onProxyFail = onProxyFail;
  o.autoTimezone = autoTimezone;
  o.autoLang = autoLang;
  return o;
}

// Runs discovery against answers by endpoint, cancelled at the given pause, and tells what was
// seen, "|" after each (step changes as "index:status", pauses, endpoints), then each step's
// done and failed flags, the outcome, the provider, the time and the overrides.
std::string discover(const OverlayKeys& o, const std::string& dir, DiscoverResult primary,
                     DiscoverResult fallback, int cancelAt) {
  std::vector<SplashStep> steps = defaultSplashSteps();
  std::ostringstream seen;
  int pauses = 0;
  std::atomic<bool> cancelled{false};
  DiscoverySeams seams;
  seams.probe = [&](const std::string& proxy, const std::string& url) {
    seen << (url == kGeo ? "geo" : url == "https://ip.quillon.test/myip" ? "myip" : url);
    seen << (proxy == o.proxyServer ? "|" : "?|");
    return url == kGeo ? primary : fallback;
  };
  seams.pause = [&](double seconds) {
    seen << seconds << "|";
    cancelled = ++pauses == cancelAt;
  };
  seams.postStep = [&](size_t index, StepChange change) {
    applyStepChange(steps, index, change);
    seen << index << ":" << steps.at(index).status << "|";
  };
  DiscoveryOutcome out = runDiscovery(o, dir, seams, cancelled);
  for (const SplashStep& s : steps) seen << (s.done ? "d" : "-") << (s.failed ? "f" : "-");
  seen << (out.cancelled ? " cancelled " : out.blockEngine ? " blocked " : " go ");
  seen << out.capture.provider << " " << out.capture.elapsedMs << " ";
  seen << overrideSummary(out.resolved);
  return seen.str();
}

// The three outcomes; only a persona that wants just the IP falls back; cancellation stops. A
// stale error report goes; a failure writes one, of the last endpoint tried, its strings escaped.
TEST(RunDiscovery, StepsPausesProvidersAndErrorReports) {
  test::TempDir dir;
  const std::string error = dir / ".quillon-launcher-error.json";
  const std::string overlay = "0:socks5://u:\u2022\u2022\u2022\u2022@127.0.0.1:1080|0.12|";
  const std::string start = overlay + "1:contacting geo.quillon.test via SOCKS5\u2026|geo|";
  const std::string blocked =
      "|2.5|2:skipped \u2014 engine launch blocked|0.12|3:aborted (exit 42)"
      "|0.08|d-dfdfdf blocked ";
  const std::string trying = start + "1:primary failed \u2014 trying ip.quillon.test\u2026|myip|";
  using Case =
      std::tuple<OverlayKeys, DiscoverResult, DiscoverResult, int, std::string, std::string>;
  // clang-format off
  const Case cases[] = {
      {persona("block"), answer("203.0.113.7", "", "Asia/Tokyo"), {}, 0, start + "1:203.0.113.7|"
       "0.18|2:ip=203.0.113.7 tz=Asia/Tokyo|0.12|3:|0.08|d-d-d-d- go quillon 5 ip=203.0.113.7 "
       "tz=Asia/Tokyo", ""},
      {persona("fallback"), failed("PROXY_TIMEOUT", 28, 10000), {}, 0, start + "1:WARN: "
       "PROXY_TIMEOUT \u2014 chrome will fall back|0.18|2:none (passthrough)|0.12|3:|0.08|d-dfd-d- "
       "go quillon 10000 ", R"("error_code":"PROXY_TIMEOUT")"},
      {persona("block", false, true), failed("DISCOVERY_HTTP_ERROR", 0, 3, "a\"\\\n"), {}, 0,
       start + "1:BLOCKED: DISCOVERY_HTTP_ERROR" + blocked + "quillon 3 ", R"("message":"a\"\\\n",)"
       R"("proxy":"socks5://u:p@127.0.0.1:1080","discovery_url":")" + kGeo +
       R"(","curl_exit_code":0,)"},
      {persona("block", false), failed("PROXY_TIMEOUT", 28, 10000), answer("198.51.100.23"), 0,
       trying + "1:198.51.100.23|0.18|2:ip=198.51.100.23|0.12|3:|0.08|d-d-d-d- go ip.quillon.test "
       "10005 ip=198.51.100.23", ""},
      {persona("block", false), failed("PROXY_TIMEOUT", 28, 10000), failed("INTERNAL", -1, 0), 0,
       trying + "1:BLOCKED: INTERNAL" + blocked + "ip.quillon.test 10000 ",
       R"(myip","elapsed_ms":10000,)"},  // a tool that never ran has no exit code
      {persona("block"), answer("203.0.113.7"), {}, 1, overlay + "d------- cancelled  0 ", ""},
      {persona("block"), answer("203.0.113.7"), {}, 2, start + "1:203.0.113.7|0.18|d-d----- "
       "cancelled quillon 5 ip=203.0.113.7", ""}};
  // clang-format on
  for (const auto& [overlayKeys, primary, fallback, cancelAt, seen, report] : cases) {
    test::writeFile(error, "stale");
    EXPECT_EQ(discover(overlayKeys, dir.path(), primary, fallback, cancelAt), seen);
    const std::string written = test::exists(error) ? test::readFile(error) : "";
    EXPECT_TRUE(report.empty() ? written.empty() : written.find(report) != std::string::npos)
        << seen << "\n"
        << written;
  }
}

TEST(ResolvePersona, StatedValuesWinAndOnlyWholeAnswersResolve) {
  OverlayKeys all;
  all.webrtcNoLeak = all.autoGeo = all.autoLang = all.autoTimezone = true;
  OverlayKeys stated = all;
  stated.langSet = stated.geoLngSet = stated.webrtcFakePublicIpSet = stated.timezoneOverrideSet =
      true;
  // clang-format off
  const std::tuple<OverlayKeys, DiscoverResult, std::string> cases[] = {  // ip|lat|lng|lang|...|tz
      {stated, answer("203.0.113.7", "BE", "Europe/Brussels", "50.8", "4.3"),
       "|50.8|||fr-BE,fr;q=0.9,nl;q=0.8,en;q=0.7|"},
      {all, answer("203.0.113.7", "ZZ", "", "48.85", ""), "203.0.113.7|||en-US|en-US,en;q=0.9|"},
      {all, answer("203.0.113.7", "\u0131l"), "203.0.113.7|||he-IL|he-IL,he;q=0.9,en;q=0.8|"},
      {all, answer("203.0.113.7", "nz"), "203.0.113.7|||en-NZ|en-NZ,en;q=0.9|"},
      {all, answer("203.0.113.7", "", "", "", "2.35"), "203.0.113.7|||||"}};
  // clang-format on
  for (const auto& [overlay, result, resolved] : cases) {
    ResolvedPersona p = resolvePersona(overlay, result);
    EXPECT_EQ(
        p.fakeIP + "|" + p.geoLat + "|" + p.geoLng + "|" + p.lang + "|" + p.acceptLang + "|" + p.tz,
        resolved);
  }
}

}  // namespace
}  // namespace quillon
