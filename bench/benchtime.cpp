// benchtime: runs a command and reports its wall time, its peak resident set
// (wait4's rusage) and, with --mark, the time at which a line starting with
// the marker first appeared on its standard output.
//
//   benchtime [--mark TEXT] --out FILE -- COMMAND [ARGS...]
//
// Prints one line: wall=SECONDS mark=SECONDS|- maxrss_kb=KB status=N
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunkSize = 1 << 16;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Copies the child's output to out, noting when a line starting with mark first comes.
double CopyWatching(int from, int out, const std::string& mark, Clock::time_point start) {
  double markTime = -1;
  std::string pending;  // the current line so far (only its start is kept)
  std::vector<char> chunk(kChunkSize);
  for (;;) {
    const ssize_t n = read(from, chunk.data(), chunk.size());
    if (n <= 0) break;
    if (write(out, chunk.data(), static_cast<std::size_t>(n)) != n) break;
    if (markTime >= 0) continue;
    for (ssize_t i = 0; i < n && markTime < 0; ++i) {
      if (chunk[i] == '\n') {
        pending.clear();
        continue;
      }
      if (pending.size() < mark.size()) {
        pending += chunk[i];
        if (pending == mark) markTime = Since(start);
      }
    }
  }
  return markTime;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mark;
  std::string outPath;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--mark" && i + 1 < argc) {
      mark = argv[++i];
    } else if (arg == "--out" && i + 1 < argc) {
      outPath = argv[++i];
    } else if (arg == "--") {
      ++i;
      break;
    } else {
      break;
    }
  }
  if (i >= argc || outPath.empty()) {
    std::fputs("usage: benchtime [--mark TEXT] --out FILE -- COMMAND [ARGS...]\n", stderr);
    return 2;
  }
  const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) {
    std::perror(outPath.c_str());
    return 1;
  }
  int pipeFds[2] = {-1, -1};
  if (!mark.empty() && pipe(pipeFds) != 0) {
    std::perror("pipe");
    return 1;
  }
  const Clock::time_point start = Clock::now();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    return 1;
  }
  if (child == 0) {
    dup2(mark.empty() ? out : pipeFds[1], STDOUT_FILENO);
    if (!mark.empty()) {
      close(pipeFds[0]);
      close(pipeFds[1]);
    }
    close(out);
    execvp(argv[i], argv + i);
    std::perror(argv[i]);
    _exit(127);
  }
  double markTime = -1;
  if (!mark.empty()) {
    close(pipeFds[1]);
    markTime = CopyWatching(pipeFds[0], out, mark, start);
    close(pipeFds[0]);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(child, &status, 0, &usage) != child) {
    std::perror("wait4");
    return 1;
  }
  const double wall = Since(start);
  close(out);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (markTime >= 0) {
    std::printf("wall=%.6f mark=%.6f maxrss_kb=%ld status=%d\n", wall, markTime, usage.ru_maxrss,
                code);
  } else {
    std::printf("wall=%.6f mark=- maxrss_kb=%ld status=%d\n", wall, usage.ru_maxrss, code);
  }
  return 0;
}
