// quillon-persona's verdict rules, tzdata's zone table reader and rendering.
#include <gtest/gtest.h>

#include "persona/last_report.h"
#include "persona/render.h"
#include "persona/verdict.h"

namespace quillon {
namespace {

const ZoneTable kZones = {"zone1970.tab",
                          "# comment\tx\tEurope/Paris\n"
                          "DE,DK,NO,SE,SJ\t+5230+01322\tEurope/Berlin\tmost of Germany\n"
                          "FR,MC\t+4852+00220\tEurope/Paris\r\n"
                          "US\t+404251-0740023\tAmerica/New_York\tEastern\n"
                          "broken line\n"};

TEST(Verdict, TimeZoneLanguageAndDrift) {
  using Lines = std::vector<std::string>;
  const std::string noLast = "no earlier egress in the result report to compare with";
  const std::tuple<VerdictInputs, Lines, Lines> rows[] = {
      // inputs, reasons, notes
      {{"Europe/Berlin", "de-DE", "de", "Europe/Berlin", "DE", "Europe/Berlin", &kZones}, {}, {}},
      {{"Europe/Paris", "", "de", "Europe/Berlin", "", "", &kZones},
       {"the stated time zone Europe/Paris is of FR,MC, not of the egress country DE"},
       {noLast}},
      {{"Europe/Berlin", "", "NO", "Europe/Oslo", "", "", &kZones}, {}, {noLast}},
      {{"Etc/UTC", "fr-FR", "de", "Europe/Berlin", "de", "Europe/Berlin", &kZones},
       {},
       {"the stated time zone Etc/UTC is not in zone1970.tab: its country is unknown",
        "the stated language fr-FR is not one of DE's (de)"}},
      {{"Europe/Paris", "", "", "", "", "", &kZones},
       {},
       {"the endpoint gave no country: the stated time zone Europe/Paris cannot be checked",
        noLast}},
      {{"", "EN_us", "US", "America/New_York", "de", "Europe/Berlin", nullptr},
       {"the egress country changed since the last launch: DE -> US",
        "the egress time zone changed since the last launch: Europe/Berlin -> America/New_York"},
       {}},
      {{"", "fr", "ZZ", "", "", "Europe/Berlin", nullptr},
       {"the egress time zone changed since the last launch: Europe/Berlin -> none"},
       {"no languages known for ZZ: the stated language fr is not checked"}},
  };
  for (const auto& [in, reasons, notes] : rows) {
    Verdict v = judgePersona(in);
    EXPECT_EQ(v.reasons, reasons) << in.statedTimezone << " " << in.egressCountry;
    EXPECT_EQ(v.notes, notes) << in.statedTimezone << " " << in.egressCountry;
  }
  EXPECT_EQ(zoneCountries(kZones.text, "America/New_York"), std::vector<std::string>{"US"});
  EXPECT_EQ(loadZoneTable({"/nonexistent", "/dev/zero", "/etc/hostname"}).path, "/etc/hostname");
}

TEST(Render, EscapedMaskedAlignedAndAged) {
  EXPECT_EQ(escapeText("a b\nc\t\\d\xff\x01\x7f\xc2\x9f\xc3\xa9"),
            "a b\\nc\\t\\\\d\\xff\\x01\\x7f\\xc2\\x9f\xc3\xa9");
  // Bidirectional controls reorder what the terminal shows: U+202A-202E and
  // U+2066-2069 escaped, their neighbours U+2029 and U+206A not.
  EXPECT_EQ(escapeText("a\u202ab\u202ec\u2066d\u2069e\u2029\u206a"),
            "a\\xe2\\x80\\xaab\\xe2\\x80\\xaec\\xe2\\x81\\xa6d\\xe2\\x81\\xa9e\u2029\u206a");
  EXPECT_EQ(maskedProxy("socks5://user:p@ss:w@host:1080"), "socks5://user:***@host:1080");
  for (const char* bare : {"http://user@host:8080", "socks5://host:1080"})
    EXPECT_EQ(maskedProxy(bare), bare);
  EXPECT_EQ(withProxyMasked("via socks5://u:pw@h:1 and socks5://u:pw@h:1", "socks5://u:pw@h:1"),
            "via socks5://u:***@h:1 and socks5://u:***@h:1");
  EXPECT_EQ(
      renderTable({{{"\xc3\xa9t\xc3\xa9"}, {"ok", "32"}, {"x"}}, {{"long name"}, {"-"}, {"y"}}},
                  true),
      "\xc3\xa9t\xc3\xa9        \x1b[32mok\x1b[0m  x\nlong name  -   y\n");
  // Text that is not UTF-8 shows U+FFFD, and its escaped form beside it gives the bytes back.
  EXPECT_EQ(jsonLine(Json{{"name", "a\xff"}, {"ok", "\\"}}),
            "{\"name\":\"a\xef\xbf\xbd\",\"ok\":\"\\\\\",\"name_escaped\":\"a\\\\xff\"}\n");
  EXPECT_EQ(jsonLine(Json{{"hygiene", {{"delete", {"ok", "b\\\xfe"}}}}}),
            "{\"hygiene\":{\"delete\":[\"ok\",\"b\\\\\xef\xbf\xbd\"],"
            "\"delete_escaped\":[\"ok\",\"b\\\\\\\\\\\\xfe\"]}}\n");
  for (auto [seconds, text] : std::vector<std::pair<long long, std::string>>{
           {-1, "-"}, {119, "119s"}, {120, "2m"}, {7199, "119m"}, {7200, "2h"}, {172800, "2d"}})
    EXPECT_EQ(ageText(seconds), text);
  EXPECT_EQ(secondsSince("2026-12-06T14:01:21Z", 1796565681 + 60), 60);
  for (const char* bad : {"2026-12-06T14:01:21", "2026-12-06T14:01:21+", "2026-13-06T14:01:21Z",
                          "2026-12-06 14:01:21Z", "2026-12-06T14:01:21Zx"})
    EXPECT_FALSE(secondsSince(bad, 0)) << bad;
}

}  // namespace
}  // namespace quillon
