// quillon-persona as a whole process in the network of with_test_network.sh: show against real
// launches, probe through real microsocks, list, and the failures that are not success.
#include <fcntl.h>

#include <regex>

#include <nlohmann/json.hpp>

#include "test_network_process.h"

namespace quillon::test {
namespace {

class PersonaTool : public TestNetworkProcess {
 protected:
  Launch persona(Args args, std::string cwd = "/", int standardOutput = -1) {
    return launch(args,
                  {.program = QUILLON_PERSONA_PATH, .cwd = cwd, .standardOutput = standardOutput});
  }

  void writePersona(const std::string& members) {
    writeFile(profile + "/command-line.json", "{" + members + "}");
  }

  std::string profile = tmp / "profile";
};

// Direct and discovery personas on both engine kinds: show's command line and environment are
// what a real launch gives the engine (the discovery one after a launch, from its report).
TEST_F(PersonaTool, ShowIsWhatALaunchDoes) {
  const std::string direct =
      R"("proxy-server":"http://u:pw@127.0.0.1:3128","timezone-override":"Europe/Paris",)"
      R"("accept-language":"fr-FR,fr;q=0.9","webrtc-no-leak":true,"webrtc-fake-public-ip":"1",)"
      R"("webgl-profile":"none","start-page":"about:blank","close-previous-tabs":true,)"
      R"("hardware-concurrency":3)";
  const std::string discovery =
      R"("proxy-server":")" + proxyAt("QUILLON_TEST_PROXY_PORT") +
      R"(","auto-timezone":true,"auto-lang":1,"auto-geo":true,"webrtc-no-leak":true,)"
      R"("device-memory":4,"close-previous-tabs":1,"on-proxy-fail":"fallback")";
  for (const std::string kind : {"quillon", "chromium"}) {
    for (const std::string& members : {direct, discovery}) {
      setEnv("QUILLON_ENGINE_KIND", kind);
      writePersona(members);
      Launch run = launch({"--user-data-dir=" + profile});
      EXPECT_EQ(run.status, 0) << run.out;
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
      EXPECT_EQ(view["environment"].empty(), kind == "quillon");
      EXPECT_EQ(view["hygiene"]["delete"], nlohmann::json::array()) << "all gone at the launch";
      EXPECT_EQ(shown.out.find("pw@"), std::string::npos);
      const bool stated = members == discovery;
      // Stock Chromium: the agent carries the proxy's coordinates and a stated processor count.
      if (kind == "chromium") {
        EXPECT_EQ(view["not_carried"].get<Args>(),
                  (Args{"webrtc-fake-public-ip", "device-memory",
                        stated ? "hardware-concurrency" : "speech-voices",
                        stated ? "speech-voices" : "webgl-profile"}));
      }
      EXPECT_EQ(view["agent"], kind == "chromium") << members;
      EXPECT_EQ(view["values"]["on-proxy-fail"],
                nlohmann::json({{"source", stated ? "stated" : "default"},
                                {"value", stated ? "fallback" : "block"}}));
    }
  }
}

// Consistent through a proxy with a login (never printed); a zone of another country and a
// drifted egress are inconsistent (3); a dead or non-SOCKS5 proxy fails (4); no report written.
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

  const std::string report = R"({"schema":1,"ts":"2026-12-01T00:00:00Z","status":"ok",)"
                             R"("ip":"192.0.2.1","timezone":"Europe/Paris","country_code":"FR"})";
  writeFile(profile + "/.quillon-launcher-result.json", report);
  writePersona(R"("proxy-server":")" + proxyAt("QUILLON_TEST_PROXY_PORT") +
               R"(","timezone-override":"America/New_York")");
  run = persona({"probe", "--user-data-dir=" + profile});
  EXPECT_EQ(run.status, 3) << run.out;
  EXPECT_TRUE(run.out.ends_with(
      "\ninconsistent\n  the stated time zone America/New_York is of US, not of the egress "
      "country DE\n  the egress country changed since the last launch: FR -> DE\n  the egress "
      "time zone changed since the last launch: Europe/Paris -> Europe/Berlin\n"))
      << run.out;
  run = persona({"--json", "probe", "--user-data-dir=" + profile});
  EXPECT_EQ(nlohmann::json::parse(run.out)["reasons"].size(), 3u) << run.out;
  EXPECT_EQ(readFile(profile + "/.quillon-launcher-result.json"), report);

  for (const std::string& proxy :
       {proxyAt("QUILLON_TEST_CLOSED_PORT", login), "http://" + login + "127.0.0.1:9"}) {
    writePersona(R"("proxy-server":")" + proxy + "\"");
    Args args = {"probe", "--user-data-dir=" + profile};
    if (proxy.starts_with("http")) args.insert(args.begin(), "--json");
    run = persona(args);
    EXPECT_EQ(run.status, 4) << run.out;
    EXPECT_EQ(run.out.find(password), std::string::npos) << run.out;
  }
  EXPECT_NE(run.out.find(R"("proxy":"http://persona:***@127.0.0.1:9")"), std::string::npos);
}

// A row per profile below the folder in name order, reports good, missing and malformed shown as
// such; a folder that is not one is an error (2) after the rows of the others.
TEST_F(PersonaTool, ListShowsEveryProfile) {
  const std::string folder = tmp / "profiles";
  writeFile(folder + "/good/command-line.json", R"({"proxy-server":"socks5://u:pw@h:1"})");
  writeFile(folder + "/good/.quillon-launcher-result.json",
            R"({"status":"ok","ip":"203.0.113.7","country_code":"de","timezone":"Europe/Berlin"})");
  writeFile(folder + "/bad/.quillon-launcher-result.json", R"({"status":)");
  writeFile(folder + "/not a profile/x", "");
  writeFile(folder + "/caf\xe9/command-line.json", "{}");  // Latin-1, not UTF-8
  Launch run = persona({"list", "."}, folder);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(std::regex_replace(run.out, std::regex(" +"), " "),
            "PROFILE CONFIG PROXY DISCOVERY REPORT IP COUNTRY ZONE AGE\n"
            "./bad missing - no malformed - - - -\n./caf\\xe9 read - no missing - - - -\n"
            "./good read socks5://u:***@h:1 no ok 203.0.113.7 de Europe/Berlin -\n")
      << run.out;
  run = persona({"--json", "list", folder + "/good/command-line.json", folder + "/good"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find(R"("proxy":"socks5://u:***@h:1","discovery":false,"report":"read",)"
                         R"("status":"ok","ip":"203.0.113.7")"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("quillon-persona: not a folder: "), std::string::npos);
}

// A missing folder, output that cannot be written and a persona that would not start the engine
// (refused, or the engine missing) are not success; one line on standard error.
TEST_F(PersonaTool, FailuresAreNotSuccess) {
  writePersona(R"("proxy-server":")" + proxyAt("QUILLON_TEST_PROXY_PORT") + R"(","auto-geo":1)");
  const std::string notSocks = tmp / "not socks", missing = tmp / "no such";
  writeFile(notSocks + "/command-line.json", R"({"proxy-server":"http://127.0.0.1:9"})");
  const std::string full = "quillon-persona: cannot write the output: No space left on device\n";
  const int devFull = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(devFull, 0);
  const std::tuple<Args, int, std::string> rows[] = {
      // "" output: not compared
      {{"--json", "probe", "--user-data-dir=" + missing},
       2,
       "quillon-persona: no such folder: " + missing + "\n"},
      {{"list", profile}, 1, full},
      {{"show", "--user-data-dir=" + profile}, 1, full},
      {{"probe", "--user-data-dir=" + profile}, 1, full},
      {{"--json", "probe", "--user-data-dir=" + notSocks}, 1, full},
      {{"show", "--user-data-dir=" + profile}, 3, ""}};  // refused by the engine kind
  for (const auto& [args, status, out] : rows) {
    setEnv("QUILLON_ENGINE_KIND", status == 3 ? "other" : "quillon");
    Launch run = persona(args, "/", out == full ? devFull : -1);
    EXPECT_EQ(run.status, status) << args[0] << " " << args[1] << "\n" << run.out;
    EXPECT_EQ(run.out, out.empty() ? run.out : out) << args[0] << " " << args[1];
  }
  close(devFull);

  setEnv("QUILLON_ENGINE_KIND", "quillon");
  setEnv("QUILLON_ENGINE_BIN", tmp / "no engine");
  Launch shown = persona({"show", "--user-data-dir=" + profile});
  EXPECT_EQ(shown.status, 3);
  EXPECT_NE(
      shown.out.find("engine         " + tmp / "no engine" +
                     " (missing: a launch ends with \"Engine binary not found\", status 1)\n"),
      std::string::npos)
      << shown.out;
  shown = persona({"--json", "show", "--user-data-dir=" + profile});
  EXPECT_EQ(nlohmann::json::parse(shown.out)["engine"]["found"], false) << shown.out;
}

}  // namespace
}  // namespace quillon::test
