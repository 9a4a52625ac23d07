#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "temp_file.h"

namespace zemblo {
namespace {

constexpr std::array<int, 3> SIGNALS = {SIGINT, SIGTERM, SIGHUP};

// Read by the handler: a fixed buffer, never reallocated while armed.
char g_path[4096];
volatile sig_atomic_t g_armed = 0;
struct sigaction g_previous[SIGNALS.size()];

void on_interrupt(int sig) {
  if (g_armed) unlink(g_path);
  // Let the signal do what it would have done without us (normally: end
  // the process with the signal's status).
  for (std::size_t i = 0; i < SIGNALS.size(); ++i) {
    if (SIGNALS[i] == sig) sigaction(sig, &g_previous[i], nullptr);
  }
  raise(sig);
}

}  // namespace

std::string temp_file_name(unsigned serial) {
  return ".zemblo-" + std::to_string(static_cast<long>(getpid())) + "-" +
         std::to_string(serial) + ".tmp";
}

void guard_temp_file(const std::filesystem::path& path) {
  const std::string& text = path.native();
  // A path too long for the buffer is not guarded; its name still says
  // what it is.
  if (text.size() >= sizeof g_path) return;
  std::memcpy(g_path, text.c_str(), text.size() + 1);
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  for (int sig : SIGNALS) sigaddset(&action.sa_mask, sig);
  for (std::size_t i = 0; i < SIGNALS.size(); ++i) {
    sigaction(SIGNALS[i], &action, &g_previous[i]);
  }
  g_armed = 1;
}

void release_temp_file() {
  if (!g_armed) return;
  g_armed = 0;
  for (std::size_t i = 0; i < SIGNALS.size(); ++i) {
    sigaction(SIGNALS[i], &g_previous[i], nullptr);
  }
}

}  // namespace zemblo
