// main() for the tests that need a real X server: starts Xvfb on a free display of its own, runs
// the tests on Qt's xcb platform and stops the server again. Without Xvfb the tests run on the
// offscreen platform and skip themselves (XServerReason tells why).
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QApplication>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/XvfbTest.h"

namespace {

std::string gReason = "not started";
pid_t gServer = -1;

bool DisplayFree(int n) {
  return !std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) &&
         !std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock");
}

std::string FindXvfb() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    std::string path = std::string(dir) + "/Xvfb";
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

bool StartXvfb() {
  std::string xvfb = FindXvfb();
  if (xvfb.empty()) {
    gReason = "Xvfb is not installed";
    return false;
  }
  for (int n = 120 + getpid() % 200, tries = 0; tries < 50; ++n, ++tries) {
    if (!DisplayFree(n)) continue;
    std::string display = ":" + std::to_string(n);
    const char* argv[] = {xvfb.c_str(),  display.c_str(), "-screen", "0",
                          "1024x768x24", "-nolisten",     "tcp",     nullptr};
    pid_t pid = fork();
    if (pid < 0) {
      gReason = "Xvfb could not be started";
      return false;
    }
    if (pid == 0) {
      // The server goes with the test, however the test ends.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execv(xvfb.c_str(), const_cast<char**>(argv));
      _exit(127);
    }
    // Ready when its socket appears; a server that exits lost the race for the display.
    for (int i = 0; i < 100; ++i) {
      if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
        gServer = pid;
        setenv("DISPLAY", display.c_str(), 1);
        gReason.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return true;
      }
      int status;
      if (waitpid(pid, &status, WNOHANG) == pid) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  gReason = "no free X display for Xvfb";
  return false;
}

}  // namespace

namespace testsupport {
const std::string& XServerReason() {
  return gReason;
}
}  // namespace testsupport

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests needs no server.
  bool listing = ::testing::GTEST_FLAG(list_tests);
  if (!listing && StartXvfb())
    qputenv("QT_QPA_PLATFORM", "xcb");
  else
    qputenv("QT_QPA_PLATFORM", "offscreen");
  int rc;
  {
    QApplication app(argc, argv);
    rc = RUN_ALL_TESTS();
  }
  if (gServer > 0) {
    kill(gServer, SIGTERM);
    waitpid(gServer, nullptr, 0);
  }
  return rc;
}
