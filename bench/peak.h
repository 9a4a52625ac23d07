// A whole program run for the benchmarks: its peak memory and times.
//
// A process's peak (ru_maxrss) counts what its parent held at the fork,
// and an exec keeps it; so runs are started by a launcher forked when the
// benchmark begins, before it builds its inputs:
//
//   const bench::PeakLauncher launcher = bench::start_peak_launcher();
//   ... build a 100 MB input ...
//   long kb = bench::peak_kb(launcher, {"/usr/bin/quenlo", "in.html"}, "out.md");

#ifndef BENCH_PEAK_H_
#define BENCH_PEAK_H_

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

struct PeakLauncher {
  FILE* to = nullptr;
  FILE* from = nullptr;
};

// What one run of a program took: its peak resident set in KiB (-1 when
// it could not start or failed), its processor time and its wall time.
struct ProcessRun {
  long peak_kb = -1;
  double cpu_ms = 0;
  double wall_ms = 0;
};

// Runs argv, standard output to `output` (or left alone when empty).
inline ProcessRun run_process(const std::vector<std::string>& args,
                              const std::string& output = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!output.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  }
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int status = -1;
  rusage usage{};
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    wait4(pid, &status, 0, &usage);
  }
  posix_spawn_file_actions_destroy(&actions);
  ProcessRun run;
  run.wall_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  run.cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  if (status == 0) run.peak_kb = usage.ru_maxrss;
  return run;
}

// The launcher reads one run a line: output, then the arguments, each
// ended by a tab; it answers with the peak.
inline PeakLauncher start_peak_launcher() {
  int ask[2], answer[2];
  if (pipe(ask) != 0 || pipe(answer) != 0) return {};
  if (fork() == 0) {
    close(ask[1]);  // so that the benchmark's end is this one's too
    close(answer[0]);
    FILE* in = fdopen(ask[0], "r");
    FILE* out = fdopen(answer[1], "w");
    std::string line;
    for (int c; (c = std::fgetc(in)) != EOF;) {
      if (c != '\n') {
        line += static_cast<char>(c);
        continue;
      }
      std::vector<std::string> fields;
      for (std::size_t at = 0, tab; (tab = line.find('\t', at)) != std::string::npos;
           at = tab + 1) {
        fields.push_back(line.substr(at, tab - at));
      }
      line.clear();
      long kb = -1;
      if (fields.size() >= 2) {
        const std::string output = fields.front();
        fields.erase(fields.begin());
        kb = run_process(fields, output).peak_kb;
      }
      std::fprintf(out, "%ld\n", kb);
      std::fflush(out);
    }
    std::_Exit(0);
  }
  close(ask[0]);
  close(answer[1]);
  return {fdopen(ask[1], "w"), fdopen(answer[0], "r")};
}

inline long peak_kb(const PeakLauncher& launcher, const std::vector<std::string>& args,
                    const std::string& output = {}) {
  if (launcher.to == nullptr) return -1;
  std::fprintf(launcher.to, "%s\t", output.c_str());
  for (const std::string& a : args) std::fprintf(launcher.to, "%s\t", a.c_str());
  std::fprintf(launcher.to, "\n");
  std::fflush(launcher.to);
  long kb = -1;
  return std::fscanf(launcher.from, "%ld", &kb) == 1 ? kb : -1;
}

}  // namespace bench

#endif  // BENCH_PEAK_H_
