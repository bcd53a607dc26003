// quillon-persona as a whole process, inside the network of with_test_network.sh: show agrees
// with what the recording engine receives from a real launch; probe through real microsocks;
// list over profiles with good, missing and malformed reports; the failures that are not success.
#include <fcntl.h>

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
      R"("webgl-profile":"none","start-page":"about:blank","close-previous-tabs":true,)"
      R"("hardware-concurrency":3)";
  const std::string discovery =
      R"("proxy-server":")" + proxyAt("QUILLON_TEST_PROXY_PORT") +
      R"(","auto-timezone":true,"auto-lang":1,"auto-geo":true,)"
      R"("webrtc-no-leak":true,"device-memory":4,"close-previous-tabs":1,"on-proxy-fail":"fallback")";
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
      const bool stated = members == discovery;
      // On a stock Chromium the persona agent carries the proxy's coordinates and a stated
      // processor count.
      const Args discoveryOnes = {"webrtc-fake-public-ip", "device-memory", "hardware-concurrency",
                                  "speech-voices"};
      const Args directOnes = {"webrtc-fake-public-ip", "device-memory", "speech-voices",
                               "webgl-profile"};
      if (std::string(kind) == "chromium") {
        EXPECT_EQ(view["not_carried"].get<Args>(), stated ? discoveryOnes : directOnes) << members;
      }
      EXPECT_EQ(view["agent"], std::string(kind) == "chromium") << members;
      EXPECT_EQ(view["values"]["on-proxy-fail"],
                nlohmann::json({{"source", stated ? "stated" : "default"},
                                {"value", stated ? "fallback" : "block"}}));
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
  writeFile(folder + "/caf\xe9/command-line.json", "{}");  // Latin-1, not UTF-8
  writeFile(folder + "/caf\xef\xbf\xbd/command-line.json", "{}");
  Launch run = persona({"list", "."}, folder);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(
      run.out,
      "PROFILE        CONFIG   PROXY               DISCOVERY  REPORT     IP           COUNTRY"
      "  ZONE           AGE\n"
      "./bad          missing  -                   no         malformed  -            -      "
      "  -              -\n"
      "./caf\\xe9      read     -                   no         missing    -            -      "
      "  -              -\n"
      "./caf\xef\xbf\xbd         read     -                   no         missing    -            - "
      "     "
      "  -              -\n"
      "./good         read     socks5://u:***@h:1  no         ok         203.0.113.7  de     "
      "  Europe/Berlin  -\n"
      "./no report\\n  read     -                   no         missing    -            -      "
      "  -              -\n")
      << run.out;
  // Two names that JSON shows alike: the one that is not UTF-8 has its escaped form beside it.
  run = persona({"--json", "list", "."}, folder);
  EXPECT_NE(run.out.find("{\"profile\":\"./caf\xef\xbf\xbd\",\"config\":\"./caf\xef\xbf\xbd/"
                         "command-line.json\",\"config_state\":\"read\""),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find(R"("profile_escaped":"./caf\\xe9","config_escaped":"./caf\\xe9/)"
                         R"(command-line.json"})"),
            std::string::npos)
      << run.out;
  size_t escaped = 0;
  for (size_t at = 0; (at = run.out.find("_escaped\":", at)) != std::string::npos; ++at) ++escaped;
  EXPECT_EQ(escaped, 2u) << "the profile and config of the one name that is not UTF-8";
  run = persona({"--json", "list", folder + "/good/command-line.json", folder + "/good"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find(R"("proxy":"socks5://u:***@h:1","discovery":false,"report":"read",)"
                         R"("status":"ok","ip":"203.0.113.7")"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("quillon-persona: not a folder: "), std::string::npos);
}

// A folder that is not there and output that cannot be written fail, with one line on standard
// error; a launch that would not start the engine (refused, or the engine missing, where the
// launcher ends at its fatal line) is not success either.
TEST_F(PersonaTool, FailuresAreNotSuccess) {
  writePersona(R"("proxy-server":")" + proxyAt("QUILLON_TEST_PROXY_PORT") + R"(","auto-geo":1)");
  const std::string notSocks = tmp / "not socks";
  writeFile(notSocks + "/command-line.json", R"({"proxy-server":"http://127.0.0.1:9"})");
  const std::string missing = tmp / "no such", engine = tmp / "no engine";
  const std::string full = "quillon-persona: cannot write the output: No space left on device\n";
  const int devFull = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(devFull, 0);
  struct Row {
    Args args;
    int status;
    std::string out;  // all it prints (standard output only when not /dev/full); "": not compared
    int standardOutput = -1;
    std::string engineKind = "quillon";
  };
  const std::vector<Row> rows = {
      {{"show", "--user-data-dir=" + missing},
       2,
       "quillon-persona: no such folder: " + missing + "\n"},
      {{"--json", "probe", "--user-data-dir=" + missing},
       2,
       "quillon-persona: no such folder: " + missing + "\n"},
      {{"list", profile}, 1, full, devFull},
      {{"--json", "list", profile}, 1, full, devFull},
      {{"show", "--user-data-dir=" + profile}, 1, full, devFull},
      {{"probe", "--user-data-dir=" + profile}, 1, full, devFull},
      {{"--json", "probe", "--user-data-dir=" + notSocks}, 1, full, devFull},
      {{"show", "--user-data-dir=" + profile}, 3, "", -1, "other"},  // refused
  };
  for (const Row& row : rows) {
    setEnv("QUILLON_ENGINE_KIND", row.engineKind);
    Launch run =
        launch(row.args, {.program = QUILLON_PERSONA_PATH, .standardOutput = row.standardOutput});
    EXPECT_EQ(run.status, row.status) << row.args[0] << " " << row.args[1] << "\n" << run.out;
    if (!row.out.empty()) {
      EXPECT_EQ(run.out, row.out) << row.args[0] << " " << row.args[1];
    }
  }
  close(devFull);

  setEnv("QUILLON_ENGINE_KIND", "quillon");
  setEnv("QUILLON_ENGINE_BIN", engine);
  Launch launched = launch({"--user-data-dir=" + profile});
  EXPECT_EQ(launched.status, 1);
  EXPECT_EQ(launched.out, "[quillon-launcher] Engine binary not found:\n" + engine + "\n");
  Launch shown = persona({"show", "--user-data-dir=" + profile});
  EXPECT_EQ(shown.status, 3);
  EXPECT_NE(
      shown.out.find("engine         " + engine +
                     " (missing: a launch ends with \"Engine binary not found\", status 1)\n"),
      std::string::npos)
      << shown.out;
  shown = persona({"--json", "show", "--user-data-dir=" + profile});
  EXPECT_EQ(shown.status, 3);
  EXPECT_EQ(nlohmann::json::parse(shown.out)["engine"],
            nlohmann::json({{"path", engine}, {"found", false}}));
}

}  // namespace
}  // namespace quillon::test
