// quillon-persona as a whole process, inside the network of with_test_network.sh: show agrees
// with what the recording engine receives from a real launch; probe through real microsocks;
// list over profiles with good, missing and malformed reports.
#include <nlohmann/json.hpp>

#include "test_network_process.h"

namespace quillon::test {
namespace {

class PersonaTool : public TestNetworkProcess {
 protected:
  Launch persona(Args args, std::string cwd = "/") {
    return launch(args, {.program = QUILLON_PERSONA_PATH, .cwd = cwd});
  }

  void writePersona(const std::string& members) {
    writeFile(profile + "/command-line.json", "{" + members + "}");
  }

  std::string profile = tmp / "profile";
};

// Direct and discovery personas on both engine kinds: show's command line is the engine's,
// and its environment changes reach the engine (a discovery persona after one launch, whose
// report gives the proxy's values).
TEST_F(PersonaTool, ShowIsWhatALaunchDoes) {
  const std::string direct =
      R"("proxy-server":"http://u:pw@127.0.0.1:3128","timezone-override":"Europe/Paris",)"
      R"("accept-language":"fr-FR,fr;q=0.9","webrtc-no-leak":true,"webrtc-fake-public-ip":"1",)"
      R"("webgl-profile":"none","start-page":"about:blank","close-previous-tabs":true)";
  const std::string discovery =
      R"("proxy-server":")" + proxyAt("QUILLON_TEST_PROXY_PORT") +
      R"(","auto-timezone":true,"auto-lang":1,"auto-geo":true,)"
      R"("webrtc-no-leak":true,"device-memory":4,"close-previous-tabs":1)";
  for (const char* kind : {"quillon", "chromium"}) {
    for (const std::string& members : {direct, discovery}) {
      setEnv("QUILLON_ENGINE_KIND", kind);
      writePersona(members);
      Launch run = launch({"--user-data-dir=" + profile});
      EXPECT_EQ(run.status, 0) << run.out;
      EXPECT_TRUE(std::string(kind) == "chromium" || !exists(profile + "/Default/Preferences"));
      Launch shown = persona({"show", "--json", "--user-data-dir=" + profile});
      ASSERT_EQ(shown.status, 0) << shown.out;
      auto view = nlohmann::json::parse(shown.out);
      Args engineArgs = run["arg"], shownArgs = view["command_line"];
      // The relay's port is the system's choice at each launch; show marks it.
      for (size_t i = 0; i < std::min(engineArgs.size(), shownArgs.size()); ++i)
        if (shownArgs[i] == "--proxy-server=socks5://127.0.0.1:<relay port>" &&
            engineArgs[i].starts_with("--proxy-server=socks5://127.0.0.1:"))
          engineArgs[i] = shownArgs[i];
      EXPECT_EQ(shownArgs, engineArgs) << kind << members;
      const Args engineEnvironment = run["env"];
      for (const std::string& entry : view["environment"].get<Args>())
        EXPECT_EQ(std::count(engineEnvironment.begin(), engineEnvironment.end(), entry), 1)
            << entry;
      EXPECT_EQ(view["environment"].empty(), std::string(kind) == "quillon");
      EXPECT_EQ(view["hygiene"]["delete"], nlohmann::json::array()) << "all gone at the launch";
      EXPECT_EQ(shown.out.find("pw@"), std::string::npos);
    }
  }
}

// Consistent through a proxy with a login (never printed, nor in a failure's message), by
// tzdata's table of zones shared by countries; a stated time zone of another country and a
// drifted egress are inconsistent (3); a dead proxy and one that is not SOCKS5 fail (4). No
// report is written or changed.
TEST_F(PersonaTool, ProbeVerdicts) {
  const std::string password = env("QUILLON_TEST_PROXY_PASSWORD");
  const std::string login = env("QUILLON_TEST_PROXY_USER") + ":" + password + "@";
  writePersona(R"("proxy-server":")" + proxyAt("QUILLON_TEST_AUTH_PROXY_PORT", login) +
               R"(","timezone-override":"Europe/Zurich","lang":"de-DE")");
  Launch run = persona({"probe", "--user-data-dir=" + profile});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("203.0.113.7"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nconsistent\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find(password), std::string::npos) << run.out;
  EXPECT_FALSE(exists(profile + "/.quillon-launcher-result.json"));

  writePersona(R"("proxy-server":")" + proxyAt("QUILLON_TEST_PROXY_PORT") +
               R"(","timezone-override":"America/New_York")");
  run = persona({"probe", "--user-data-dir=" + profile});
  EXPECT_EQ(run.status, 3) << run.out;
  EXPECT_NE(run.out.find("inconsistent\n  the stated time zone America/New_York is of US, not of "
                         "the egress country DE\nnote:"),
            std::string::npos)
      << run.out;

  const std::string report = R"({"schema":1,"ts":"2026-12-01T00:00:00Z","status":"ok",)"
                             R"("ip":"192.0.2.1","timezone":"Europe/Paris","country_code":"FR"})";
  writeFile(profile + "/.quillon-launcher-result.json", report);
  writePersona(R"("proxy-server":")" + proxyAt("QUILLON_TEST_PROXY_PORT") + R"(","auto-geo":1)");
  run = persona({"--json", "probe", "--user-data-dir=" + profile});
  EXPECT_EQ(run.status, 3) << run.out;
  EXPECT_EQ(nlohmann::json::parse(run.out)["reasons"],
            nlohmann::json({"the egress country changed since the last launch: FR -> DE",
                            "the egress time zone changed since the last launch: Europe/Paris "
                            "-> Europe/Berlin"}));
  EXPECT_EQ(readFile(profile + "/.quillon-launcher-result.json"), report);

  for (const std::string& proxy :
       {proxyAt("QUILLON_TEST_CLOSED_PORT", login), "http://" + login + "127.0.0.1:9"}) {
    writePersona(R"("proxy-server":")" + proxy + "\"");
    for (Args args : {Args{"probe"}, Args{"--json", "probe"}}) {
      args.push_back("--user-data-dir=" + profile);
      run = persona(args);
      EXPECT_EQ(run.status, 4) << run.out;
      EXPECT_EQ(run.out.find(password), std::string::npos) << run.out;
    }
  }
  EXPECT_NE(run.out.find(R"("proxy":"http://persona:***@127.0.0.1:9")"), std::string::npos);
}

// A row per profile below the folder, reports good, missing and malformed shown as such; a
// folder that is not one is an error (2) after the rows of the others.
TEST_F(PersonaTool, ListShowsEveryProfile) {
  const std::string folder = tmp / "profiles";
  writeFile(folder + "/good/command-line.json", R"({"proxy-server":"socks5://u:pw@h:1"})");
  writeFile(folder + "/good/.quillon-launcher-result.json",
            R"({"status":"ok","ip":"203.0.113.7","country_code":"de","timezone":"Europe/Berlin"})");
  writeFile(folder + "/no report\n/command-line.json", "{}");
  writeFile(folder + "/bad/.quillon-launcher-result.json", R"({"status":)");
  writeFile(folder + "/not a profile/x", "");
  Launch run = persona({"list", "."}, folder);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(
      run.out,
      "PROFILE        CONFIG   PROXY               DISCOVERY  REPORT     IP           COUNTRY"
      "  ZONE           AGE\n"
      "./bad          missing  -                   no         malformed  -            -      "
      "  -              -\n"
      "./good         read     socks5://u:***@h:1  no         ok         203.0.113.7  de     "
      "  Europe/Berlin  -\n"
      "./no report\\n  read     -                   no         missing    -            -      "
      "  -              -\n")
      << run.out;
  run = persona({"--json", "list", folder + "/good/command-line.json", folder + "/good"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find(R"("proxy":"socks5://u:***@h:1","discovery":false,"report":"read",)"
                         R"("status":"ok","ip":"203.0.113.7")"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("quillon-persona: not a folder: "), std::string::npos);
}

}  // namespace
}  // namespace quillon::test
