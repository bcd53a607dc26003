// The launcher's only output: the one "[quillon-launcher] " line and exit
// status 1 when the engine is missing or cannot be spawned, and when the
// engine kind refuses the launch.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "launcher_fixture.h"

namespace quillon::test {
namespace {

using FatalLaunchTest = LauncherProcessTest;

void expectFatal(const Launch& run, const std::string& standardError) {
  EXPECT_FALSE(run.process.timedOut);
  EXPECT_EQ(run.process.termSignal, 0);
  EXPECT_EQ(run.process.exitStatus, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, standardError);
  EXPECT_EQ(run.childrenLeft, 0) << "an engine was started";
}

TEST_F(FatalLaunchTest, UnusableEngineGivesOneLineAndTheReportIsStillWritten) {
  std::filesystem::create_directories(path("engine-dir"));
  writeFile(path("not-executable"), "#!/bin/sh\nexit 0\n");
  writeFile(path("garbage"), "\x01\x02 not a program\n");
  chmod(path("garbage").c_str(), 0755);
  const std::string notFound = "[quillon-launcher] Engine binary not found:\n";
  const std::pair<std::string, std::string> cases[] = {
      {path("dir with space/\xc3\xa9ngine"),
       notFound + path("dir with space/\xc3\xa9ngine") + "\n"},
      {path("engine-dir"), notFound + path("engine-dir") + "\n"},
      {path("not-executable"), notFound + path("not-executable") + "\n"},
      {path("garbage"),
       "[quillon-launcher] Engine spawn failed: posix_spawn failed (errno 8): Exec format error\n"},
  };
  std::string report = path("profile/.quillon-launcher-result.json");
  for (const auto& [engine, line] : cases) {
    SCOPED_TRACE(engine);
    setEnv("QUILLON_ENGINE_BIN", engine);
    std::filesystem::remove(report);
    expectFatal(launch({"--user-data-dir=" + path("profile")}), line);
    EXPECT_TRUE(isPassthroughReport(readFile(report)));
  }
}

TEST_F(FatalLaunchTest, FatalLineThatCannotBeWrittenStillEndsWithStatusOne) {
  // Standard error is a pipe nobody reads any more: the write fails (and
  // would raise SIGPIPE), the status is still 1.
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  close(fds[0]);
  setEnv("QUILLON_ENGINE_BIN", path("missing"));
  Launch run = launch({}, {.standardError = fds[1]});
  close(fds[1]);
  expectFatal(run, "");
}

// Refused before the profile is touched: an unknown engine kind, and a stock
// Chromium with a SOCKS proxy that wants a login it cannot give.
TEST_F(FatalLaunchTest, ChromiumKindRefusesWhatItCannotCarry) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"chrome", R"({"start-page":"a"})", "Unknown QUILLON_ENGINE_KIND"},
      {"chromium", R"({"start-page":"a","proxy-server":"socks5://persona:s3cret@127.0.0.1:9"})",
       "socks5://127.0.0.1:9"},
  };
  std::string profile = path("profile");
  for (const auto& [kind, config, says] : cases) {
    SCOPED_TRACE(kind);
    setEnv("QUILLON_ENGINE_KIND", kind);
    writeFile(profile + "/Default/Current Tabs", "tabs");
    writeFile(profile + "/command-line.json", config);
    Launch run = launch({"--user-data-dir=" + profile});
    expectFatal(run, run.err);
    EXPECT_NE(run.err.find(says), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("s3cret"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line";
    EXPECT_EQ(readFile(profile + "/Default/Current Tabs"), "tabs");
    EXPECT_FALSE(exists(profile + "/.quillon-launcher-result.json"));
  }
}

}  // namespace
}  // namespace quillon::test
