#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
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
      {"--server 127.0.0.1:8443 --ca " + quoted(env_.dataRoot() / "tree"),
       "demo.sh: cannot read the CA file " + (env_.dataRoot() / "tree").string() + ": Is a directory"},
  };
  for (const auto& c : cases) {
    ScriptRun run = runShell(demo + " " + c.args);
    EXPECT_EQ(run.status, 2) << c.args << "\n" << run.output;
    EXPECT_EQ(run.output.rfind(c.message + "\n", 0), 0u) << c.args << "\n" << run.output;
  }
}

// The benchmark table finds each row's benchmarks by their base name, also those measured in real time
// (their run names end in "/real_time"), and fails naming a row whose benchmark did not report. The rows
// are read from the script itself, so a row added there is covered without touching this test.
TEST_F(DemoScriptsTest, BenchScriptPrintsEveryRowOrNamesTheMissingOne) {
  const fs::path script = fs::path(KAVREL_SOURCE_DIR) / "scripts" / "bench.sh";
  std::ifstream in(script);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t begin = text.find("<<'ROWS'\n");
  ASSERT_NE(begin, std::string::npos);
  struct Row {
    std::string program, text, ours, raw;
  };
  std::vector<Row> rows;
  std::map<std::string, std::set<std::string>> runNames;  // program -> run names, as Google Benchmark writes
  std::istringstream table(text.substr(begin + 9, text.find("\nROWS\n", begin) - begin - 9 + 1));
  for (std::string line; std::getline(table, line);) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '|');) fields.push_back(cell);
    ASSERT_EQ(fields.size(), 5u) << line;
    rows.push_back({fields[0], fields[1], fields[2], fields[3]});
    // Ours measured in real time, with a fixed iteration count; raw plain.
    runNames[fields[0]].insert(fields[2] + "/iterations:50/real_time");
    runNames[fields[0]].insert(fields[3]);
  }
  ASSERT_GE(rows.size(), 2u);

  const fs::path results = env_.dataRoot() / "results";
  fs::create_directories(results);
  auto write = [&](const std::string& program, const std::set<std::string>& names) {
    nlohmann::json benchmarks = nlohmann::json::array();
    for (const auto& run : names) {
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
  for (const auto& [program, names] : runNames) write(program, names);
  const std::string bench = "BENCH_RESULTS=" + quoted(results) + " bash " + quoted(script);

  ScriptRun all = runShell(bench);
  EXPECT_EQ(all.status, 0) << all.output;
  for (const auto& row : rows) {
    EXPECT_NE(all.output.find("\n" + row.text + " "), std::string::npos) << row.text << "\n" << all.output;
  }

  // A renamed benchmark: the table still prints what it has, then names the row and what was reported.
  const Row& last = rows.back();
  auto renamed = runNames[last.program];
  renamed.erase(last.raw);
  renamed.insert(last.raw + "Renamed");
  write(last.program, renamed);
  ScriptRun one = runShell(bench + " " + last.program);
  EXPECT_EQ(one.status, 1) << one.output;
  EXPECT_NE(one.output.find("bench.sh: missing row '" + last.text + "': " + last.program +
                            " reported no benchmark " + last.raw + " (it reported: "),
            std::string::npos)
      << one.output;
  // A program that wrote nothing fails the whole table too, after the rows that could print.
  const Row& first = rows.front();
  write(last.program, runNames[last.program]);
  fs::remove(results / (first.program + ".json"));
  ScriptRun absent = runShell(bench);
  EXPECT_EQ(absent.status, 1) << absent.output;
  EXPECT_NE(absent.output.find("bench.sh: missing row '" + first.text + "': no results of the program " +
                               first.program),
            std::string::npos)
      << absent.output;
  EXPECT_NE(absent.output.find("\n" + last.text + " "), std::string::npos) << absent.output;
}

}  // namespace
