#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Support/Platform/TestEnvironment.h"

// The scripts a developer runs around the demo and the benchmarks (scripts/demo.sh, scripts/bench.sh).
namespace {

namespace fs = std::filesystem;

struct ScriptRun {
  int status = -1;  // the exit status, -1 when the script did not exit normally
  std::string output;
};

// Runs `command` with bash, its standard error joined to its output.
ScriptRun runShell(const std::string& command) {
  ScriptRun run;
  FILE* pipe = ::popen(("exec 2>&1; " + command).c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

class DemoScriptsTest : public ::testing::Test {
 protected:
  kavrel::test::TestEnvironment env_;
};

// The demo script answers help and usage errors before it installs or builds anything: run from a copy
// in a tree with nothing to install or build, any step past the options would fail.
TEST_F(DemoScriptsTest, DemoScriptAnswersHelpAndUsageErrorsBeforeBuilding) {
  const fs::path scripts = env_.dataRoot() / "tree" / "scripts";
  fs::create_directories(scripts);
  fs::copy_file(fs::path(KAVREL_SOURCE_DIR) / "scripts" / "demo.sh", scripts / "demo.sh");
  const std::string demo = "bash " + quoted(scripts / "demo.sh");

  ScriptRun help = runShell(demo + " --help");
  EXPECT_EQ(help.status, 0) << help.output;
  EXPECT_EQ(help.output.rfind("usage: scripts/demo.sh [--formats LIST]", 0), 0u) << help.output;

  struct Case {
    std::string args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"--bogus", "demo.sh: unknown option --bogus"},
      {"--formats reward,,splash", "demo.sh: --formats reward,,splash: entry 2 is empty"},
      {"--formats reward,", "demo.sh: --formats reward,: entry 2 is empty"},
      {"--formats reward,video", "demo.sh: unknown format video"},
      {"--formats", "demo.sh: --formats needs a value"},
      {"--server 8443 --ca /dev/null", "demo.sh: --server wants HOST:PORT"},
      {"--server 127.0.0.1:8443", "demo.sh: --server and --ca go together"},
      {"--server 127.0.0.1:8443 --ca " + quoted(env_.dataRoot() / "no-ca.pem"),
       "demo.sh: cannot read the CA file " + (env_.dataRoot() / "no-ca.pem").string()},
  };
  for (const auto& c : cases) {
    ScriptRun run = runShell(demo + " " + c.args);
    EXPECT_EQ(run.status, 2) << c.args << "\n" << run.output;
    EXPECT_EQ(run.output.rfind(c.message + "\n", 0), 0u) << c.args << "\n" << run.output;
  }
}

// The benchmark table finds each row's benchmarks by their base name, also those measured in real time
// (their run names end in "/real_time"), and fails naming a row whose benchmark did not report.
TEST_F(DemoScriptsTest, BenchScriptPrintsEveryRowOrNamesTheMissingOne) {
  const fs::path results = env_.dataRoot() / "results";
  fs::create_directories(results);
  // program -> run names, as Google Benchmark writes them.
  const std::vector<std::pair<std::string, std::vector<std::string>>> programs = {
      {"request_signing", {"BM_BuildAndSignAdLoadRequest", "BM_RawSerializeAndHmac"}},
      {"ad_response",
       {"BM_ParseConvertValidate/1", "BM_ParseConvertValidate/3", "BM_RawProtobufParse/1",
        "BM_RawProtobufParse/3"}},
      {"log_pipeline", {"BM_MonitorTrackToCommittedRows/real_time", "BM_RawSqliteInsertSameRows/real_time"}},
      {"ui_layout",
       {"BM_LayoutPass40Views120Constraints", "BM_BuildAndLayout40Views", "BM_RawSolverSameSize"}},
      {"ad_load",
       {"BM_LibraryAdLoadLoopbackHttps/real_time", "BM_RawCurlPostSameBodyLoopbackHttps/real_time"}},
      {"sdk_init",
       {"BM_InitWithConfigWarm/iterations:50", "BM_InitWithConfigNewInstallId", "BM_RawSqliteOpenWal"}},
  };
  auto write = [&](const std::string& program, const std::vector<std::string>& runNames) {
    nlohmann::json benchmarks = nlohmann::json::array();
    for (const auto& run : runNames) {
      for (const char* aggregate : {"mean", "median", "stddev"}) {
        benchmarks.push_back({{"name", run + "_" + aggregate},
                              {"run_name", run},
                              {"run_type", "aggregate"},
                              {"aggregate_name", aggregate},
                              {"real_time", 250.0},
                              {"cpu_time", 240.0},
                              {"time_unit", "us"}});
      }
    }
    std::ofstream(results / (program + ".json")) << nlohmann::json{{"benchmarks", benchmarks}}.dump();
  };
  for (const auto& [program, runs] : programs) write(program, runs);
  const std::string bench = "BENCH_RESULTS=" + quoted(results) + " bash " +
                            quoted(fs::path(KAVREL_SOURCE_DIR) / "scripts/bench.sh");

  ScriptRun all = runShell(bench);
  EXPECT_EQ(all.status, 0) << all.output;
  for (const char* row :
       {"build + sign one ad-load request", "read one ad (parse, convert, validate)", "read three native ads",
        "1000 monitor events -> committed rows (rate)", "layout pass after one constant vs raw solve",
        "build + layout from scratch vs raw solve", "one ad load, kept-alive loopback HTTPS vs curl",
        "initWithConfig, warm storage vs SQLite WAL open",
        "initWithConfig, new install id vs SQLite WAL open"}) {
    EXPECT_NE(all.output.find(std::string(row) + " "), std::string::npos) << row << "\n" << all.output;
  }

  // A renamed benchmark: the table still prints what it has, then names the row and what the program had.
  write("ad_load", {"BM_LibraryAdLoadLoopbackHttps/real_time", "BM_RawCurlPost/real_time"});
  ScriptRun renamed = runShell(bench + " ad_load");
  EXPECT_EQ(renamed.status, 1) << renamed.output;
  EXPECT_NE(renamed.output.find("bench.sh: missing row 'one ad load, kept-alive loopback HTTPS vs curl': "
                                "ad_load reported no benchmark BM_RawCurlPostSameBodyLoopbackHttps (it "
                                "reported: BM_LibraryAdLoadLoopbackHttps, BM_RawCurlPost)"),
            std::string::npos)
      << renamed.output;
  // A program that wrote nothing fails the whole table too.
  fs::remove(results / "ui_layout.json");
  ScriptRun absent = runShell(bench);
  EXPECT_EQ(absent.status, 1) << absent.output;
  EXPECT_NE(
      absent.output.find("bench.sh: missing row 'layout pass after one constant vs raw solve': no results "
                         "of the program ui_layout"),
      std::string::npos)
      << absent.output;
  EXPECT_NE(absent.output.find("read three native ads "), std::string::npos) << absent.output;
}

}  // namespace
