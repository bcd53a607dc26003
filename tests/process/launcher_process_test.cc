// What only the launcher as a whole process shows, against the recording engine; and the
// launcher run as quillon-browser, the way a script's framework runs its browser.
#include <algorithm>

#include "launcher_process.h"

namespace quillon::test {
namespace {

// The bundle's engine, installed WebGL profiles, a session of the engine's own with the
// launcher's descriptors and signal state; an engine on the profile (this test) stops hygiene.
TEST_F(LauncherProcess, EngineGetsTheArgumentsEnvironmentAndProcessState) {
  std::string app = std::filesystem::weakly_canonical(tmp.path()).string() + "/app/";
  std::string engine = app + "bin/Contents/Frameworks/Quillon Browser Engine.app/Contents/MacOS/";
  std::filesystem::create_directories(engine);
  std::filesystem::copy_file(QUILLON_LAUNCHER_PATH, app + "bin/quillon-launcher");
  std::filesystem::copy_file(QUILLON_RECORDING_ENGINE_PATH, engine += "Quillon Browser Engine");
  writeFile(app + "share/quillon/quillon-webgl-profiles.json", R"({"profiles":{"g":{"w":"A"}}})");
  std::string profile = tmp / "profile";
  writeFile(profile + "/command-line.json", R"({"webgl-profile":"g","start-page":"a"})");
  writeFile(profile + "/Default/Current Tabs", "tabs");
  char host[256] = "";
  gethostname(host, sizeof host - 1);
  symlink((host + ("-" + std::to_string(getpid()))).c_str(), (profile + "/SingletonLock").c_str());
  writeFile(tmp / "inherited", "x");
  int fd = fcntl(open((tmp / "inherited").c_str(), O_RDONLY | O_CLOEXEC), F_DUPFD_CLOEXEC, 10);
  // The user's --disable-features join the launcher's own, the last switch.
  const Args args = {"--user-data-dir=" + profile,
                     "",
                     "line\nbreak \xc3\xa9 \xff",
                     "--user-data-dir=" + tmp / "second",
                     "--disable-features=WebRtcHideLocalIpsWithMdns,A",
                     "--disable-features=B,,PasswordManagerOnboarding,A"};
  environment[3] = "QUILLON_ENGINE_BIN=";  // empty: the bundle's, not the current folder's
  environment.push_back("QUILLON_ODD= spaces =equals\nnewline \xff");
  environment.push_back("QUILLON_TEST_LINGER=60");
  Launch run = launch(args, {.program = app + "bin/quillon-launcher",
                             .inheritedFd = fd,
                             .blocked = SIGUSR1,
                             .ignored = SIGUSR2});
  expectStarted(run);
  Args expected = {engine};
  expected.insert(expected.end(), args.begin(), args.end());
  expected.insert(expected.end(),
                  {"--w=A", run["arg"].at(8),
                   "--hardware-concurrency=" + std::to_string(std::thread::hardware_concurrency()),
                   "--speech-voices-preset=stock-chrome-mac", "a", "--hide-crash-restore-bubble",
                   "--disable-features=WebRtcHideLocalIpsWithMdns,A,B,PasswordManagerOnboarding,"
                   "AutofillEnableAccountWalletStorage",
                   "--disable-save-password-bubble"});
  EXPECT_EQ(run["arg"], expected);
  EXPECT_EQ(expected[8].substr(0, 16), "--device-memory=");
  EXPECT_EQ(run["env"], environment);
  EXPECT_EQ(run["sid"], run["pid"]);
  EXPECT_EQ(run["fd"], (Args{"0 /dev/null", "1 " + tmp / "out", "2 " + tmp / "out",
                             "7 " + tmp / "inherited"}));
  auto mask = [&run](const char* key) {
    return std::stoull(run[key].at(0), nullptr, 16) & 0x7fffffffULL;
  };
  EXPECT_EQ(std::pair(mask("SigBlk:"), mask("SigIgn:")),
            std::pair(1ULL << (SIGUSR1 - 1), 1ULL << (SIGUSR2 - 1)));
  EXPECT_EQ(readFile(profile + "/Default/Current Tabs"), "tabs") << "hygiene under an engine";
  EXPECT_NE(readFile(profile + "/.quillon-launcher-result.json").find(R"("status":"passthrough")"),
            std::string::npos);
  EXPECT_FALSE(exists(tmp / "second"));
}

// The only output: one line and status 1 when the engine cannot start, after
// the profile is cleaned and the report written (on the discovery path too, when
// no thread can be created); refusals touch nothing.
TEST_F(LauncherProcess, UnusableEngineOrRefusalGivesOneLineAndStatusOne) {
  const std::string work = std::filesystem::weakly_canonical(tmp.path()).string() + "/work";
  writeFile(work + "/plain", "#!/bin/sh\n");
  writeFile(work + "/garbage", "\x01\x02 not a program\n");
  chmod((work + "/garbage").c_str(), 0755);
  const std::string notFound = "Engine binary not found:\n" + work;
  const std::string noHost =
      "\" does not name one host (a DNS name, an IPv4 address or a bracketed IPv6 address, and "
      "a port from 1 to 65535); not started, so that no traffic bypasses the proxy";
  // clang-format off
  const std::string cases[][5] = {  // engine kind, engine, configuration, another argument, line
      {"", "missing engine", "", "", notFound + "/missing engine"},
      {"", "plain", "", "", notFound + "/plain"},
      {"", work, "", "", notFound},
      {"", "garbage", "", "", "Engine spawn failed: posix_spawn failed (errno 8): Exec format error"},
      {"Chromium", "plain", "", "", "Unknown QUILLON_ENGINE_KIND (expected quillon or chromium); engine not started"},
      {"chromium", "plain", R"(,"proxy-server":"https://persona:s3cret@127.0.0.1:9")", "",
       "Chromium cannot log in to the proxy https://127.0.0.1:9 (the launcher's relay logs in only "
       "to socks5, socks5h and http proxies); not started, so that no traffic bypasses the proxy"},
      {"quillon", "plain", R"(,"proxy-server":"socks5://u:pw@a=b:1080","auto-lang":1)", "",
       "The proxy \"socks5://a=b:1080" + noHost},
      {"chromium", "plain", R"(,"proxy-server":"http=10.77.0.99:3128")", "", "The proxy \"http=10.77.0.99:3128" + noHost},
      {"chromium", "plain", "", "--user-data-dir=" + tmp / "second",
       "Chromium would run on another profile than the launch configuration's (a later or different "
       "--user-data-dir); not started, so that the persona's settings land where the browser runs"}};
  // clang-format on
  std::string profile = tmp / "profile";
  for (const auto& [kind, engine, config, another, line] : cases) {
    writeFile(profile + "/command-line.json", R"({"close-previous-tabs":1)" + config + "}");
    writeFile(profile + "/Default/Current Tabs", "tabs");
    std::filesystem::remove(profile + "/.quillon-launcher-result.json");
    setEnv("QUILLON_ENGINE_BIN", engine);
    setEnv("QUILLON_ENGINE_KIND", kind);
    Args args = {"--user-data-dir=" + profile};
    if (!another.empty()) args.push_back(another);
    Launch run = launch(args, {.cwd = work});
    const bool refused = !line.starts_with("Engine");
    EXPECT_EQ(std::tuple(run.status, run.out, run.children),
              std::tuple(1, "[quillon-launcher] " + line + "\n", 0));
    EXPECT_EQ(std::pair(exists(profile + "/Default/Current Tabs"),
                        exists(profile + "/.quillon-launcher-result.json")),
              std::pair(refused, !refused))
        << engine;
    EXPECT_FALSE(exists(profile + "/Default/Preferences") || exists(tmp / "second"));
    if (!refused || kind == "Chromium" || !another.empty()) continue;
    // quillon-persona shows the same refusal as the road.
    args.insert(args.begin(), "show");
    std::string shown = launch(args, {.program = QUILLON_PERSONA_PATH}).out;
    EXPECT_NE(shown.find("refused"), std::string::npos) << shown;
    EXPECT_NE(shown.find(line.substr(line.size() - 40)), std::string::npos) << shown;
  }
  int fds[2];  // standard error is a pipe that nobody reads any more
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  close(fds[0]);
  EXPECT_EQ(launch({}, {.standardError = fds[1]}).status, 1);
  close(fds[1]);
  // No thread for discovery under a process limit: discovery runs without one, and the
  // engine's spawn meets the same limit.
  chmod(tmp.path().c_str(), 0711);
  writeFile(tmp / "limited/command-line.json",
            R"({"proxy-server":"socks5://127.0.0.1:9","auto-lang":1,"on-proxy-fail":"fallback"})");
  ASSERT_EQ(chown((tmp / "limited").c_str(), 65534, 65534) == 0 || geteuid() != 0, true);
  setEnv("QUILLON_ENGINE_BIN", "/bin/true");
  setEnv("QUILLON_ENGINE_KIND", std::nullopt);
  Launch limited = launch({"--user-data-dir=" + tmp / "limited"}, {.oneProcess = true});
  EXPECT_EQ(std::pair(limited.status, limited.out),
            std::pair(1, std::string("[quillon-launcher] Engine spawn failed: posix_spawn failed "
                                     "(errno 11): Resource temporarily unavailable\n")));
  EXPECT_NE(readFile(tmp / "limited/.quillon-launcher-error.json").find("Process.run(curl) failed"),
            std::string::npos);
}

// The process the caller started becomes the engine: the same process, in the caller's
// session, with the DevTools pipe's descriptors, and its exit status is the engine's. The
// persona's start page only when the arguments name no page; a relay found from the link's
// target, watching that process; an engine that cannot run is the process's own failure.
TEST_F(LauncherProcess, DrivingRoadRunsTheEngineInTheProcessItself) {
  std::string browser = tmp / "quillon-browser", profile = tmp / "profile";
  ASSERT_EQ(symlink(QUILLON_LAUNCHER_PATH, browser.c_str()), 0);
  writeFile(profile + "/command-line.json", R"({"start-page":"a"})");
  int in[2], out[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC) | pipe2(out, O_CLOEXEC), 0);
  for (int* fd : {&in[0], &out[1]}) *fd = fcntl(*fd, F_DUPFD_CLOEXEC, 10);
  auto pipeAt = [](int fd) {
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)).string();
  };
  auto startPages = [](const Launch& run) { return std::ranges::count(run["arg"], "a"); };
  environment.push_back("QUILLON_TEST_STATUS=7");
  Launch run = launch({"--user-data-dir=" + profile, "--x", "about:blank"},
                      {.program = browser, .pipeIn = in[0], .pipeOut = out[1]});
  EXPECT_EQ(std::tuple(run.status, run.out, run.children), std::tuple(7, "", 0));
  EXPECT_NE(run["sid"], run["pid"]);
  EXPECT_EQ(run["fd"], (Args{"0 /dev/null", "1 " + tmp / "out", "2 " + tmp / "out",
                             "3 " + pipeAt(in[0]), "4 " + pipeAt(out[1])}));
  EXPECT_EQ(std::pair(startPages(run), run["arg"].at(3)),
            std::pair(0L, std::string("about:blank")));
  EXPECT_NE(readFile(profile + "/.quillon-launcher-result.json").find(R"("status":"passthrough")"),
            std::string::npos);
  EXPECT_EQ(startPages(launch({"--user-data-dir=" + profile, "--x"}, {.program = browser})), 1);

  // A proxy login for a stock Chromium: the relay (found beside the link's target) ends after
  // the process.
  setEnv("QUILLON_ENGINE_KIND", "chromium");
  writeFile(profile + "/command-line.json", R"({"proxy-server":"socks5://u:p@127.0.0.1:9"})");
  environment.push_back("QUILLON_TEST_LINGER=1");
  run = launch({"--user-data-dir=" + profile}, {.program = browser});
  EXPECT_EQ(std::pair(run.status, run.children), std::pair(7, 1)) << "the relay, reaped after it";
  EXPECT_EQ(run["fd"], (Args{"0 /dev/null", "1 " + tmp / "out", "2 " + tmp / "out"}))
      << "nothing of the relay's start left on 3 or 4";
  EXPECT_EQ(std::ranges::count_if(run["arg"],
                                  [](const std::string& arg) {
                                    return arg.starts_with("--proxy-server=socks5://127.0.0.1:");
                                  }),
            1);

  writeFile(tmp / "garbage", "\x01\x02 not a program\n");
  chmod((tmp / "garbage").c_str(), 0755);
  setEnv("QUILLON_ENGINE_BIN", tmp / "garbage");
  run = launch({"--user-data-dir=" + profile}, {.program = browser});
  EXPECT_EQ(std::pair(run.status, run.out),
            std::pair(1, std::string("[quillon-launcher] Engine spawn failed: execve failed "
                                     "(errno 8): Exec format error\n")));
}

}  // namespace
}  // namespace quillon::test
