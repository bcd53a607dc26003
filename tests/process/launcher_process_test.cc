// The built launcher as a whole process, against the recording engine: what
// only a whole process shows (arguments, environment, session, descriptors,
// signal state, exit status, standard error) and the launch end to end.
#include <regex>

#include "launcher_process.h"

namespace quillon::test {
namespace {

// Without an override the engine is the one in the launcher's own bundle and
// WebGL profiles come from the installed share directory; the arguments go
// first, then the extra and trailing switches.
TEST_F(LauncherProcess, ArgumentsFirstThenSwitchesWholeEnvironmentReportInTheProfile) {
  std::string app = std::filesystem::weakly_canonical(tmp.path()).string() + "/app/";
  std::string engine = app + "bin/Contents/Frameworks/Quillon Browser Engine.app/Contents/MacOS/";
  std::filesystem::create_directories(engine);
  std::filesystem::copy_file(QUILLON_LAUNCHER_PATH, app + "bin/quillon-launcher");
  std::filesystem::copy_file(QUILLON_RECORDING_ENGINE_PATH, engine += "Quillon Browser Engine");
  writeFile(app + "share/quillon/quillon-webgl-profiles.json", R"({"profiles":{"g":{"w":"A"}}})");
  std::string profile = tmp / "profile";
  writeFile(profile + "/command-line.json", R"({"webgl-profile":"g"})");
  const Args args = {"--user-data-dir=" + profile, "", "line\nbreak \xc3\xa9 \xff",
                     "--user-data-dir=" + tmp / "second"};
  environment[3] = "QUILLON_ODD= spaces =equals\nnewline \xff";  // and no QUILLON_ENGINE_BIN
  Launch run = launch(args, {.program = app + "bin/quillon-launcher"});
  expectStarted(run);
  Args argv = run["arg"], expected = {engine};
  expected.insert(expected.end(), args.begin(), args.end());
  ASSERT_EQ(argv.size(), 13u);
  EXPECT_TRUE(std::regex_match(argv[6], std::regex("--device-memory=(1|2|4|8|16|32)"))) << argv[6];
  expected.insert(
      expected.end(),
      {"--w=A", argv[6],
       "--hardware-concurrency=" + std::to_string(std::thread::hardware_concurrency()),
       "--speech-voices-preset=stock-chrome-mac", "chrome://version", "--hide-crash-restore-bubble",
       "--disable-features=PasswordManagerOnboarding,AutofillEnableAccountWalletStorage",
       "--disable-save-password-bubble"});
  EXPECT_EQ(argv, expected);
  EXPECT_EQ(run["env"], environment);
  EXPECT_TRUE(std::regex_match(
      readFile(profile + "/.quillon-launcher-result.json"),
      std::regex(R"(\{"schema":1,"ts":"[-0-9T:]{19}Z","status":"passthrough","ip":"",)"
                 R"("timezone":"","country_code":"","lat":"","lng":"","lang":"","accept_lang":"",)"
                 R"("elapsed_ms":0,"provider":"","error_code":"","message":"",)"
                 R"("launcher_version":"0\.28\.0-mac"\}
)")));
  EXPECT_FALSE(exists(tmp / "second"));
  // A user data directory far beyond the path limit still launches.
  std::string deep = "--user-data-dir=" + tmp.path();
  for (int i = 0; i < 40000; ++i) deep += "/d";
  expectStarted(launch({deep}, {.program = app + "bin/quillon-launcher"}));
}

// The engine leads a session of its own as the launcher's child, with the
// launcher's descriptors, signal mask and ignored signals, and the launcher
// does not wait for it.
TEST_F(LauncherProcess, EngineGetsItsOwnSessionAndTheLaunchersProcessState) {
  writeFile(tmp / "inherited", "x");
  int fd = fcntl(open((tmp / "inherited").c_str(), O_RDONLY | O_CLOEXEC), F_DUPFD_CLOEXEC, 10);
  std::string profile = tmp / "profile";
  writeFile(profile + "/command-line.json", R"({"start-page":"a"})");
  writeFile(profile + "/Default/Current Tabs", "tabs");
  // An engine that runs on the profile (this test) holds its lock.
  char host[256] = "";
  gethostname(host, sizeof host - 1);
  symlink((host + ("-" + std::to_string(getpid()))).c_str(), (profile + "/SingletonLock").c_str());
  environment.push_back("QUILLON_TEST_LINGER=60");
  Launch run = launch({"--user-data-dir=" + profile},
                      {.inheritedFd = fd, .blocked = SIGUSR1, .ignored = SIGUSR2});
  expectStarted(run);
  EXPECT_EQ(run["sid"], run["pid"]);
  EXPECT_EQ(run["ppid"], Args{std::to_string(run.pid)});
  EXPECT_EQ(run["fd"], (Args{"0 /dev/null", "1 " + tmp / "out", "2 " + tmp / "out",
                             "7 " + tmp / "inherited"}));
  auto mask = [](const Args& hex) { return std::stoull(hex.at(0), nullptr, 16) & 0x7fffffffULL; };
  EXPECT_EQ(mask(run["SigBlk:"]), 1ULL << (SIGUSR1 - 1));
  EXPECT_EQ(mask(run["SigIgn:"]), 1ULL << (SIGUSR2 - 1));
  EXPECT_EQ(readFile(profile + "/Default/Current Tabs"), "tabs") << "hygiene under an engine";
}

// The only output: one line and status 1 when the engine cannot start, after
// the profile is cleaned and the report written.
TEST_F(LauncherProcess, UnusableEngineGivesOneLineAfterHygieneAndReport) {
  const std::string work = std::filesystem::weakly_canonical(tmp.path()).string() + "/work";
  writeFile(work + "/plain", "#!/bin/sh\n");
  writeFile(work + "/garbage", "\x01\x02 not a program\n");
  chmod((work + "/garbage").c_str(), 0755);
  // A relative engine path is taken against the current directory.
  const std::string cases[][2] = {
      {"missing engine", "Engine binary not found:\n" + work + "/missing engine"},
      {"plain", "Engine binary not found:\n" + work + "/plain"},
      {work, "Engine binary not found:\n" + work},
      {"garbage", "Engine spawn failed: posix_spawn failed (errno 8): Exec format error"}};
  std::string profile = tmp / "profile";
  for (const auto& [engine, line] : cases) {
    writeFile(profile + "/command-line.json", R"({"close-previous-tabs":1})");
    writeFile(profile + "/Default/Current Tabs", "tabs");
    std::filesystem::remove(profile + "/.quillon-launcher-result.json");
    environment[3] = "QUILLON_ENGINE_BIN=" + engine;
    Launch run = launch({"--user-data-dir=" + profile}, {.cwd = work});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "[quillon-launcher] " + line + "\n");
    EXPECT_EQ(run.children, 0);
    EXPECT_FALSE(exists(profile + "/Default/Current Tabs")) << engine;
    EXPECT_TRUE(exists(profile + "/.quillon-launcher-result.json"));
  }
  // Standard error is a pipe that nobody reads any more: still status 1.
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  close(fds[0]);
  EXPECT_EQ(launch({}, {.standardError = fds[1]}).status, 1);
  close(fds[1]);
  // Refused before the profile is touched: an unknown engine kind, and a
  // stock Chromium with a SOCKS proxy that wants a login it cannot give.
  environment[3] = "QUILLON_ENGINE_BIN=" QUILLON_RECORDING_ENGINE_PATH;
  const std::string refusals[][3] = {
      {"chrome", R"({"start-page":"a"})", "Unknown QUILLON_ENGINE_KIND"},
      {"chromium", R"({"start-page":"a","proxy-server":"socks5://persona:s3cret@127.0.0.1:9"})",
       "socks5://127.0.0.1:9"}};
  for (const auto& [kind, config, says] : refusals) {
    setEnv("QUILLON_ENGINE_KIND", kind);
    writeFile(profile + "/Default/Current Tabs", "tabs");
    writeFile(profile + "/command-line.json", config);
    std::filesystem::remove(profile + "/.quillon-launcher-result.json");
    Launch run = launch({"--user-data-dir=" + profile});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.starts_with("[quillon-launcher] ") && run.out.find(says) != run.out.npos &&
                run.out.find("s3cret") == run.out.npos && run.out.find('\n') == run.out.size() - 1)
        << run.out;
    EXPECT_EQ(readFile(profile + "/Default/Current Tabs"), "tabs");
    EXPECT_FALSE(exists(profile + "/.quillon-launcher-result.json"));
  }
}

}  // namespace
}  // namespace quillon::test
