// brenvoflac-cli as a user runs it: what it reports must match what it leaves in the output
// folder, whatever the input, the options, an interrupt or a kill.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "engine/OutputFiles.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

struct TCliResult {
  int Status = -1;  // exit status; 128 + N when ended by signal N
  std::string Out, Err;
};

// A child brenvoflac-cli with its output in files, started in `folder`.
class TCliChild {
 public:
  TCliChild(const std::vector<std::string>& args, const std::string& folder) : FLogs() {
    FPid = fork();
    if (FPid == 0) {
      if (chdir(folder.c_str()) != 0) _exit(127);
      int out = open(FLogs.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = open(FLogs.File("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      std::vector<char*> argv{const_cast<char*>(BRENVO_CLI)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(BRENVO_CLI, argv.data());
      _exit(127);
    }
  }
  void Signal(int signal) const { kill(FPid, signal); }
  // The child's main thread waits in an open() (of a pipe nobody writes).
  bool BlockedInOpen() const {
    std::ifstream f("/proc/" + std::to_string(FPid) + "/syscall");
    std::string nr;
    return f >> nr && (nr == std::to_string(SYS_openat) || nr == std::to_string(SYS_open));
  }
  bool Exited() {
    if (!FEnded) FEnded = waitpid(FPid, &FStatus, WNOHANG) == FPid;
    return FEnded;
  }
  TCliResult Wait() {
    if (!FEnded) waitpid(FPid, &FStatus, 0);
    FEnded = true;
    TCliResult r;
    r.Status = WIFEXITED(FStatus) ? WEXITSTATUS(FStatus) : 128 + WTERMSIG(FStatus);
    r.Out = ReadFile(FLogs.File("out"));
    r.Err = ReadFile(FLogs.File("err"));
    return r;
  }

 private:
  TTempDir FLogs;
  pid_t FPid = -1;
  int FStatus = 0;
  bool FEnded = false;
};

TCliResult RunCli(const std::vector<std::string>& args, const std::string& folder = ".") {
  return TCliChild(args, folder).Wait();
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

int TempOutputs(const std::string& folder) {
  int n = 0;
  for (const auto& name : Entries(folder)) n += IsTempOutputName(name);
  return n;
}

// Waits (serving nothing: the child is another process) until the condition holds.
template <typename F>
bool WaitFor(F cond, std::chrono::seconds limit = std::chrono::seconds(60)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The header of a PCM WAV of `samples` 16-bit mono samples at `rate`.
std::string WavHeader(int rate, uint32_t samples) {
  auto le = [](std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  std::string h = "RIFF";
  le(h, 36 + samples * 2, 4);
  h += "WAVEfmt ";
  le(h, 16, 4);
  le(h, 1, 2);  // PCM
  le(h, 1, 2);  // mono
  le(h, rate, 4);
  le(h, rate * 2, 4);
  le(h, 2, 2);
  le(h, 16, 2);
  h += "data";
  le(h, samples * 2, 4);
  return h;
}

// A PCM WAV written by hand: the tools refuse the damaged ones.
void WriteWav(const std::string& path, int rate, uint32_t samples) {
  std::string data(samples * 2, '\0');
  for (uint32_t i = 0; i < samples; ++i) data[2 * i + 1] = static_cast<char>(i % 64);
  WriteFile(path, WavHeader(rate, samples) + data);
}

// Noise: its FLAC grows fast, so a run at the input's pace ("re") soon writes to its file.
bool MakeNoise(const std::string& path, int seconds) {
  return FFmpeg("-f lavfi -i anoisesrc=d=" + std::to_string(seconds) + " -ac 2 -c:a pcm_s16le " +
                Quote(path));
}

// A finished output must be one the FFmpeg tool decodes.
bool Decodable(const std::string& path) {
  return DecodedSeconds(path) >= 0;
}

class CliRun : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(HaveFFmpegTools()); }
  TTempDir dir;
  std::string out = dir.File("out");
  void SetUp() override { fs::create_directory(out); }
};

}  // namespace

// Every option line the user gives either takes effect, is said to be overridden or ignored,
// or is a usage error (exit 2) before anything is added; a line that only fails with a file is
// that file's error; a value the dispatcher cannot read never crashes the program.
TEST_F(CliRun, OptionLinesAreAppliedWarnedAboutOrRefused) {
  ASSERT_TRUE(MakeTone(dir.File("a.wav"), 0.5, 44100, 2, "-c:a pcm_s16le"));
  struct {
    const char* option;
    int status;
    const char* says;  // in stdout or stderr
    bool output;
  } cases[] = {
      {"loglevel=abc", 2, "Invalid value 'abc' for option 'loglevel'", false},
      {"loglevel=", 2, "需要 NAME=VALUE 的形式", false},
      {"loglevel=quiet", 0, "完成", true},
      {"nosuchoption=1", 2, "未知的选项“nosuchoption”", false},
      {"sample_fmt=nonexistent", 2, "Unknown sample format requested: nonexistent", false},
      {"acodec=nosuchcodec", 2, "Unknown encoder 'nosuchcodec'", false},
      {"vcodec=nosuchcodec", 2, "Unknown encoder 'nosuchcodec'", false},
      // Formats whose muxer writes no single file of its own.
      {"f=null", 2, "输出格式“null”不写单个输出文件", false},
      {"f=image2", 2, "输出格式“image2”不写单个输出文件", false},
      {"f=segment", 2, "输出格式“segment”不写单个输出文件", false},
      {"f=nosuchformat", 2, "'nosuchformat' is not a suitable output format", false},
      {"timelimit=10", 0, "选项“timelimit”在此不限制转换的 CPU 时间", true},
      {"ar=22050", 0, "选项“ar=22050”未生效：输出格式的设置为“48000”", true},
      {"ac=1", 0, "选项“ac=1”未生效：输出格式的设置为“2”", true},
      {"acodec=mp2", 0, "选项“acodec=mp2”未生效：输出格式的设置为“flac”", true},
      {"threads=2", 0, "完成", true},
      {"threads=-1", 2, "选项“threads”的值“-1”无效", false},
      {"t=0", 1, "没有可写入的数据", false},
      {"ss=99999", 1, "没有可写入的数据", false},
      {"fs=10", 1, "没有可写入的数据", false},
      {"t=0.2", 0, "完成", true},
  };
  for (const auto& k : cases) {
    TTempDir target;
    // 48 kHz asked for: the format's rate, against which the rate and channel lines are told.
    TCliResult r =
        RunCli({"--sample-rate", "48000", "-o", target.Path(), "-x", k.option, dir.File("a.wav")});
    EXPECT_EQ(r.Status, k.status) << k.option << "\n" << r.Out << r.Err;
    if (k.status == 2) {
      EXPECT_EQ(r.Out, "") << k.option;  // nothing was added or run
    }
    EXPECT_NE((r.Out + r.Err).find(k.says), std::string::npos) << k.option << "\n"
                                                               << r.Out << r.Err;
    std::vector<std::string> expected;
    if (k.output) expected = {"a.flac"};
    EXPECT_EQ(Entries(target.Path()), expected) << k.option;
    if (k.output) {
      EXPECT_TRUE(Decodable(target.File("a.flac"))) << k.option;
    }
  }
}

// Damaged and degenerate inputs: each either converts to a file the FFmpeg tool decodes, or
// fails with a message. Never "完成" without its file, never a crash, never a leftover.
TEST_F(CliRun, HostileInputsConvertOrFailWithAMessage) {
  TTempDir seeds, inputs;
  // Stems differ, so that each input's output name is its stem + ".flac".
  ASSERT_TRUE(MakeTone(seeds.File("wav.wav"), 0.5, 44100, 2, "-c:a pcm_s16le"));
  ASSERT_TRUE(MakeTone(seeds.File("flac.flac"), 0.5, 44100, 2, "-c:a flac"));
  ASSERT_TRUE(MakeTone(seeds.File("mp3.mp3"), 0.5, 44100, 2, "-c:a libmp3lame"));
  ASSERT_TRUE(MakeClip(seeds.File("avi.avi"), 0.5, "-c:v mpeg4 -c:a mp2", 64, 48));
  ASSERT_TRUE(MakeClip(seeds.File("flv.flv"), 0.5, "-c:v flv1 -c:a libmp3lame -ar 22050", 64, 48));

  // Truncations at fixed fractions and byte flips at places chosen by a fixed sequence.
  std::vector<std::string> names;
  uint32_t lcg = 12345;
  for (const auto& seed : Entries(seeds.Path())) {
    const std::string bytes = ReadFile(seeds.File(seed));
    for (double fraction : {0.0, 0.02, 0.3, 0.7}) {
      std::string name = "cut" + std::to_string(static_cast<int>(fraction * 100)) + "_" + seed;
      WriteFile(inputs.File(name), bytes.substr(0, static_cast<size_t>(bytes.size() * fraction)));
      names.push_back(name);
    }
    for (int variant = 0; variant < 3; ++variant) {
      std::string damaged = bytes;
      for (int flip = 0; flip < 8 << variant; ++flip) {
        lcg = lcg * 1103515245u + 12345u;
        damaged[(lcg >> 8) % damaged.size()] ^= static_cast<char>(1 + (lcg >> 24) % 255);
      }
      std::string name = "flip" + std::to_string(variant) + "_" + seed;
      WriteFile(inputs.File(name), damaged);
      names.push_back(name);
    }
  }
  // Degenerate but valid: no sample, one sample (none left at 48 kHz), a declared 1 Hz rate.
  WriteWav(inputs.File("samples0.wav"), 44100, 0);
  WriteWav(inputs.File("samples1.wav"), 44100, 1);
  WriteWav(inputs.File("rate1.wav"), 1, 20000);
  for (const char* n : {"samples0.wav", "samples1.wav", "rate1.wav"}) names.push_back(n);
  ASSERT_GE(names.size(), 30u);

  // Resampled to 48 kHz, as the degenerate inputs' messages expect.
  TCliResult r = RunCli({"--sample-rate", "48000", "-j", "2", "-o", out, inputs.Path()});
  EXPECT_TRUE(r.Status == 0 || r.Status == 1) << r.Status << r.Err;
  int converted = 0, failed = 0;
  for (const auto& name : names) {
    std::string input = inputs.File(name);
    std::string base = fs::path(name).stem();
    size_t done = r.Out.find("完成：" + input + " → ");
    if (done != std::string::npos) {
      size_t start = done + ("完成：" + input + " → ").size();
      std::string output = r.Out.substr(start, r.Out.find('\n', start) - start);
      // A lossless output's line ends with its check.
      const std::string checked = "（校验通过）";
      if (output.ends_with(checked)) output.resize(output.size() - checked.size());
      EXPECT_TRUE(FileExists(output) && FileSize(output) > 0) << name;
      EXPECT_TRUE(Decodable(output)) << name;
      ++converted;
      continue;
    }
    // Not converted: a line names the input and says why.
    bool said = false;
    for (const std::string* text : {&r.Out, &r.Err}) {
      size_t at = text->find(input + "：");
      if (at == std::string::npos) continue;
      size_t start = at + input.size() + std::string("：").size();
      said = text->find('\n', start) > start;  // a reason follows
    }
    EXPECT_TRUE(said) << name << "\n" << r.Out << r.Err;
    EXPECT_FALSE(FileExists(out + "/" + base + ".flac")) << name;
    ++failed;
  }
  EXPECT_NE(r.Out.find("samples1.wav：没有可写入的数据"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("rate1.wav：输入的采样率 1 Hz 过低"), std::string::npos) << r.Out;
  EXPECT_GT(converted, 5);
  EXPECT_GT(failed, 5);
  EXPECT_EQ(TempOutputs(out), 0);
  EXPECT_EQ(static_cast<int>(Entries(out).size()), converted);
}

// Timestamps that jump by hours must not make the run write hours of repeated pictures.
TEST_F(CliRun, BrokenTimestampsDoNotRunAway) {
  ASSERT_TRUE(MakeClip(dir.File("clip.flv"), 2, "-c:v flv1 -an", 64, 48));
  std::string bytes = ReadFile(dir.File("clip.flv"));
  // FLV tags: 11-byte header (type, size, 24-bit time, extended time byte), data, 4-byte size.
  size_t pos = 13;
  for (int video = 0; pos + 11 <= bytes.size();) {
    size_t size = (static_cast<uint8_t>(bytes[pos + 1]) << 16) |
                  (static_cast<uint8_t>(bytes[pos + 2]) << 8) |
                  static_cast<uint8_t>(bytes[pos + 3]);
    if (bytes[pos] == 9 && ++video == 20) bytes.replace(pos + 4, 4, "\xff\xff\xff\x00", 4);
    pos += 11 + size + 4;
  }
  WriteFile(dir.File("broken.flv"), bytes);
  TCliResult r = RunCli({"-f", "500", "-o", out, dir.File("broken.flv")});
  EXPECT_EQ(r.Status, 1) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("远超输入的时长"), std::string::npos) << r.Out;
  EXPECT_EQ(Entries(out), std::vector<std::string>{});
}

// A run killed outright leaves its locked temporary outputs behind; the next run into that
// folder removes them, does not take them for inputs and converts everything.
TEST_F(CliRun, ANextRunCleansUpAfterAKill) {
  std::vector<std::string> inputs;
  for (const char* n : {"a.wav", "b.wav", "c.wav"}) {
    ASSERT_TRUE(MakeNoise(dir.File(n), 3));
    inputs.push_back(dir.File(n));
  }
  // "re": read at the input's own pace, so the run is surely under way when it is killed.
  std::vector<std::string> args = {"-j", "2", "-x", "re=1", "-o", out};
  args.insert(args.end(), inputs.begin(), inputs.end());
  TCliChild child(args, dir.Path());
  ASSERT_TRUE(WaitFor([&] {
    int written = 0;
    for (const auto& n : Entries(out))
      written += IsTempOutputName(n) && FileSize(out + "/" + n) > 0;
    return written >= 2;
  }));
  child.Signal(SIGKILL);
  EXPECT_EQ(child.Wait().Status, 128 + SIGKILL);
  ASSERT_GE(TempOutputs(out), 2);

  // The output folder itself as an input gives no inputs: neither its temporary files nor
  // anything else in it.
  fs::copy_file(inputs[0], out + "/d.wav");
  TCliResult r = RunCli({"-o", out, inputs[0], inputs[1], inputs[2], out});
  EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("完成：3 个成功，0 个失败"), std::string::npos) << r.Out;
  EXPECT_EQ(Entries(out), (std::vector<std::string>{"a.flac", "b.flac", "c.flac", "d.wav"}));
}

// A TCP server on the loopback that gives every client (the add's opening and the run's
// reopening each connect) the same bytes and then nothing; with `resetAfter`, it then breaks the
// connection off with a reset.
class TStalledServer {
 public:
  explicit TStalledServer(std::string payload = {},
                          std::chrono::milliseconds resetAfter = std::chrono::milliseconds(-1))
      : FPayload(std::move(payload)), FResetAfter(resetAfter) {
    FListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(FListen, 4);
    socklen_t len = sizeof a;
    getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
    FPort = ntohs(a.sin_port);
    FThread = std::thread([this] { Serve(); });
  }
  ~TStalledServer() {
    FEnd = true;
    FThread.join();
    for (int fd : FClients) close(fd);
    close(FListen);
  }
  std::string Address() const { return "tcp://127.0.0.1:" + std::to_string(FPort); }
  int Accepted() const { return FAccepted; }

 private:
  void Serve() {
    while (!FEnd) {
      pollfd p{FListen, POLLIN, 0};
      if (poll(&p, 1, 20) != 1) continue;
      int fd = accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      if (!FPayload.empty()) (void)!write(fd, FPayload.data(), FPayload.size());
      ++FAccepted;
      if (FResetAfter.count() < 0) {
        FClients.push_back(fd);
        continue;
      }
      std::this_thread::sleep_for(FResetAfter);
      linger l{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      close(fd);
    }
  }

  std::string FPayload;
  std::chrono::milliseconds FResetAfter;
  int FListen = -1, FPort = 0;
  std::vector<int> FClients;
  std::atomic<int> FAccepted{0};
  std::atomic<bool> FEnd{false};
  std::thread FThread;
};

// Ctrl-C or SIGTERM while files are being added: adding stops, also an add that waits for an
// input that sends nothing, nothing runs, the added files' temporary outputs are gone, and the
// status says "interrupted".
TEST_F(CliRun, AnInterruptWhileAddingLeavesNothing) {
  ASSERT_TRUE(MakeTone(dir.File("a.wav"), 0.5, 44100, 2, "-c:a pcm_s16le"));
  ASSERT_TRUE(MakeTone(dir.File("b.wav"), 0.5, 44100, 2, "-c:a pcm_s16le"));
  for (int signal : {SIGINT, SIGTERM}) {
    TStalledServer server;
    TCliChild child(
        {"-o", out, dir.File("a.wav"), dir.File("b.wav"), server.Address(), dir.File("a.wav")},
        dir.Path());
    ASSERT_TRUE(WaitFor([&] { return server.Accepted() > 0; }));
    child.Signal(signal);
    ASSERT_TRUE(WaitFor([&] { return child.Exited(); }));
    TCliResult r = child.Wait();
    EXPECT_EQ(r.Status, 130) << r.Out << r.Err;
    EXPECT_NE(r.Err.find("已中断"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out.find("完成"), std::string::npos) << r.Out;
    EXPECT_EQ(Entries(out), std::vector<std::string>{});
  }
}

// Files convert while later ones are still being added: the first file's output is complete
// while the add still waits for an input that sends nothing. The results wait for the add, so
// an interrupt then still converts nothing: the finished output is taken back.
TEST_F(CliRun, FilesConvertWhileLaterOnesAreAdded) {
  ASSERT_TRUE(MakeNoise(dir.File("a.wav"), 1));
  ASSERT_TRUE(MakeTone(dir.File("b.wav"), 0.5, 44100, 2, "-c:a pcm_s16le"));
  TStalledServer server;
  TCliChild child({"-o", out, dir.File("a.wav"), server.Address(), dir.File("b.wav")}, dir.Path());
  ASSERT_TRUE(WaitFor(
      [&] { return server.Accepted() > 0 && Entries(out) == std::vector<std::string>{"a.flac"}; }));
  child.Signal(SIGINT);
  TCliResult r = child.Wait();
  EXPECT_EQ(r.Status, 130) << r.Out << r.Err;
  EXPECT_NE(r.Err.find("已中断：没有转换任何文件。"), std::string::npos) << r.Err;
  EXPECT_EQ(r.Out.find("完成"), std::string::npos) << r.Out;
  EXPECT_EQ(Entries(out), std::vector<std::string>{});
}

// A network input that sends part of a file and then nothing: the first interrupt's stop ends
// its wait, and a second interrupt of either kind ends the program at once; both exit 130 and
// leave nothing.
TEST_F(CliRun, AStalledInputCannotHoldAStopOrASecondSignal) {
  for (int second : {0, SIGINT, SIGTERM}) {
    // A WAV header that promises ten minutes, and more than a minute of it (more than the
    // opening's probing reads).
    TStalledServer server(WavHeader(8000, 8000 * 600) + std::string(1200000, '\x10'));
    TTempDir target;
    TCliChild child({"-o", target.Path(), server.Address()}, dir.Path());
    // Added (its temporary output exists), and the run's own opening connected.
    ASSERT_TRUE(WaitFor([&] {
      for (const auto& n : Entries(target.Path()))
        if (IsTempOutputName(n)) return server.Accepted() >= 2;
      return false;
    }));
    child.Signal(SIGINT);
    if (second) child.Signal(second);
    ASSERT_TRUE(WaitFor([&] { return child.Exited(); }));
    TCliResult r = child.Wait();
    EXPECT_EQ(r.Status, 130) << second << r.Out << r.Err;
    // A second signal leaves no time to clean up: a temporary output may stay (the next run
    // into the folder removes it), but nothing takes a final name.
    for (const auto& n : Entries(target.Path()))
      EXPECT_TRUE(second && IsTempOutputName(n)) << second << " " << n;
  }
}

// A read error is no end of file: the task fails with the library's words instead of passing a
// cut output off as complete. An output whose input is damaged where the output does not need
// it is complete; one that falls short of its input's duration carries a warning.
TEST_F(CliRun, ReadErrorsFailAndShortOutputsAreWarned) {
  // A network input that breaks off (connection reset) after four of its promised ten seconds.
  {
    TStalledServer server(WavHeader(8000, 80000) + std::string(64000, '\x10'),
                          std::chrono::milliseconds(500));
    TCliResult r = RunCli({"-o", out, server.Address()}, dir.Path());
    EXPECT_EQ(r.Status, 1) << r.Out << r.Err;
    EXPECT_NE(r.Out.find("读取输入文件时出错，文件可能已损坏（Error while reading input #0: "),
              std::string::npos)
        << r.Out;
    EXPECT_EQ(Entries(out), std::vector<std::string>{});
  }
  // An MP4 whose video index points one chunk past the end of the file; its audio is intact.
  std::string clip = dir.File("clip.mp4");
  ASSERT_TRUE(
      FFmpeg("-f lavfi -i testsrc=d=3:s=64x48:r=25 -f lavfi -i sine=d=3 -c:v mpeg4 "
             "-c:a aac -shortest " +
             Quote(clip)));
  std::string bytes = ReadFile(clip);
  size_t stco = bytes.find("stco");  // the first track's chunk offsets: the video's
  ASSERT_NE(stco, std::string::npos);
  uint32_t beyond = static_cast<uint32_t>(bytes.size() + 1000000);
  for (int i = 0; i < 4; ++i)
    bytes[stco + 12 + 4 * 10 + i] = static_cast<char>(beyond >> (24 - 8 * i));
  WriteFile(dir.File("damaged.mp4"), bytes);
  TCliResult flac = RunCli({"-o", out, dir.File("damaged.mp4")});
  EXPECT_EQ(flac.Status, 0) << flac.Out << flac.Err;
  EXPECT_NEAR(DecodedSeconds(out + "/damaged.flac"), 3.0, 0.1);  // the audio needs no video
  EXPECT_NE(flac.Out.find("damaged.flac（校验通过）\n"), std::string::npos)
      << flac.Out;  // no warning
  TCliResult avi = RunCli({"-f", "500", "-o", out, dir.File("damaged.mp4")});
  EXPECT_EQ(avi.Status, 0) << avi.Out << avi.Err;
  EXPECT_NE(avi.Out.find("damaged.avi（警告：输出时长 "), std::string::npos) << avi.Out;
  EXPECT_NE(avi.Out.find("短于输入 00:00:03."), std::string::npos) << avi.Out;
  EXPECT_LT(DecodedSeconds(out + "/damaged.avi"), 2.0);
}

// Inputs that are no regular files (a FIFO, a device) would block the add or never end: they
// are refused at once with the reason, and the other files convert.
TEST_F(CliRun, NonRegularInputsAreRefusedAtOnce) {
  ASSERT_TRUE(MakeTone(dir.File("a.wav"), 0.3, 44100, 2, "-c:a pcm_s16le"));
  std::string fifo = dir.File("pipe.wav");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  TCliChild child({"-o", out, fifo, "/dev/zero", dir.File("a.wav")}, dir.Path());
  // No writer ever opens the FIFO: a program that opened it would wait here forever.
  ASSERT_TRUE(WaitFor([&] { return child.Exited(); }));
  TCliResult r = child.Wait();
  EXPECT_EQ(r.Status, 1) << r.Out << r.Err;
  EXPECT_NE(r.Err.find(fifo + ": 不是普通文件（命名管道）"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("/dev/zero: 不是普通文件（字符设备）"), std::string::npos) << r.Err;
  EXPECT_EQ(Entries(out), std::vector<std::string>{"a.flac"});
}

// Two runs writing the same names into one folder at the same time, without overwriting: both
// outputs survive, and each run reports the name its output really has.
TEST_F(CliRun, RacingRunsKeepBothOutputsUnderTheirRealNames) {
  fs::create_directories(dir.File("a"));
  fs::create_directories(dir.File("b"));
  ASSERT_TRUE(MakeTone(dir.File("a/song.wav"), 1, 44100, 2, "-c:a pcm_s16le"));
  ASSERT_TRUE(MakeTone(dir.File("b/song.wav"), 2, 44100, 2, "-c:a pcm_s16le"));
  // "re": at the input's pace, so both runs chose "song.flac" before either one has it.
  TCliChild first({"-x", "re=1", "-o", out, dir.File("a/song.wav")}, dir.Path());
  TCliChild second({"-x", "re=1", "-o", out, dir.File("b/song.wav")}, dir.Path());
  TCliResult r1 = first.Wait(), r2 = second.Wait();
  ASSERT_EQ(r1.Status, 0) << r1.Out << r1.Err;
  ASSERT_EQ(r2.Status, 0) << r2.Out << r2.Err;
  EXPECT_EQ(Entries(out), (std::vector<std::string>{"song.flac", "song_1.flac"}));
  for (const auto& [r, seconds] : {std::pair{&r1, 1.0}, std::pair{&r2, 2.0}}) {
    size_t at = r->Out.find(" → ");
    ASSERT_NE(at, std::string::npos) << r->Out;
    // The line ends with the name, then the lossless check.
    std::string written = r->Out.substr(at + 5, r->Out.find("（校验通过）", at) - at - 5);
    EXPECT_NEAR(DecodedSeconds(written), seconds, 0.05) << written;
  }
}

// A file the user saves at the chosen output name while the run goes is kept; the output takes
// the next free name and the run says which.
TEST_F(CliRun, AUserFileAppearingAtTheOutputNameIsKept) {
  ASSERT_TRUE(MakeNoise(dir.File("a.wav"), 5));
  // A user's file named like a temporary output is no temporary output: it stays.
  WriteFile(out + "/.notes.abcdef.part", "user data");
  TCliChild child({"-x", "re=1", "-o", out, dir.File("a.wav")}, dir.Path());
  ASSERT_TRUE(WaitFor([&] {
    for (const auto& n : Entries(out))
      if (IsTempOutputName(n) && FileSize(out + "/" + n) > 0) return true;
    return false;
  }));
  WriteFile(out + "/a.flac", "SAVED BY THE USER");
  TCliResult r = child.Wait();
  EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
  EXPECT_EQ(ReadFile(out + "/a.flac"), "SAVED BY THE USER");
  EXPECT_NE(r.Out.find("→ " + out + "/a_1.flac"), std::string::npos) << r.Out;
  EXPECT_TRUE(Decodable(out + "/a_1.flac"));
  EXPECT_EQ(ReadFile(out + "/.notes.abcdef.part"), "user data");
}

// Output folders named like protocol addresses are local folders: nothing is written to the
// standard output or sent over the network.
TEST_F(CliRun, OutputFoldersNamedLikeAddressesAreLocal) {
  ASSERT_TRUE(MakeTone(dir.File("a.wav"), 0.3, 44100, 2, "-c:a pcm_s16le"));
  int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(udp, reinterpret_cast<sockaddr*>(&a), &len);
  std::string udpFolder = "udp://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  TTempDir scratch;
  struct {
    std::string folder, local;  // as given, where the file is
  } cases[] = {
      {"pipe:", "pipe:/a.flac"},
      {udpFolder, "udp:/127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/a.flac"},
      {"http:", "http:/a.flac"},
  };
  for (const auto& k : cases) {
    TCliResult r = RunCli({"-o", k.folder, dir.File("a.wav")}, scratch.Path());
    EXPECT_EQ(r.Status, 0) << k.folder << r.Out << r.Err;
    EXPECT_EQ(r.Out.find("fLaC"), std::string::npos) << k.folder;  // no FLAC bytes on stdout
    EXPECT_TRUE(Decodable(scratch.File(k.local))) << k.folder;
  }
  char buf[64];
  EXPECT_LT(recv(udp, buf, sizeof buf, MSG_DONTWAIT), 0);  // nothing was sent
  close(udp);
}

// An interrupted run stops its tasks and exits with 130 saying "已停止"; neither the running
// outputs nor their temporary files stay: nothing incomplete takes a final name.
TEST_F(CliRun, AnInterruptedRunExitsWith130) {
  ASSERT_TRUE(MakeNoise(dir.File("a.wav"), 5));
  ASSERT_TRUE(MakeNoise(dir.File("b.wav"), 5));
  for (int signal : {SIGINT, SIGTERM}) {
    TTempDir target;
    TCliChild child(
        {"-j", "2", "-x", "re=1", "-o", target.Path(), dir.File("a.wav"), dir.File("b.wav")},
        dir.Path());
    ASSERT_TRUE(WaitFor([&] {
      int written = 0;
      for (const auto& n : Entries(target.Path()))
        written += IsTempOutputName(n) && FileSize(target.File(n)) > 0;
      return written == 2;
    }));
    child.Signal(signal);
    TCliResult r = child.Wait();
    EXPECT_EQ(r.Status, 130) << r.Out << r.Err;
    EXPECT_NE(r.Out.find("已停止：0 个成功"), std::string::npos) << r.Out;
    EXPECT_EQ(Entries(target.Path()), std::vector<std::string>{});
  }
}

// Local files whose names begin like protocol addresses are read as the files they are.
TEST_F(CliRun, LocalFilesNamedLikeAddressesConvert) {
  const std::vector<std::string> names = {"http:x.wav",   "pipe:x.wav",   "tcp:x.wav",
                                          "udp:x.wav",    "rtp:x.wav",    "gopher:x.wav",
                                          "stream:x.wav", "unicode:x.wav"};
  ASSERT_TRUE(MakeTone(dir.File("tone.wav"), 0.3, 44100, 2, "-c:a pcm_s16le"));
  for (const auto& n : names) fs::copy_file(dir.File("tone.wav"), dir.File(n));
  std::vector<std::string> args = {"-o", out};
  args.insert(args.end(), names.begin(), names.end());  // relative to the current folder
  TCliResult r = RunCli(args, dir.Path());
  EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
  for (const auto& n : names) {
    std::string output = out + "/" + fs::path(n).stem().string() + ".flac";
    EXPECT_TRUE(Decodable(output)) << n;
  }
}

// A name longer than the file system allows is refused when the file is added, not after a run
// that leaves only its temporary file.
TEST_F(CliRun, AnOverlongOutputNameIsRefusedAtAdd) {
  std::string name = std::string(251, 'n') + ".wav";  // 255 bytes; its ".flac" name is 256
  ASSERT_TRUE(MakeTone(dir.File("tone.wav"), 0.3, 44100, 2, "-c:a pcm_s16le"));
  fs::copy_file(dir.File("tone.wav"), dir.File(name));
  TCliResult r = RunCli({"-o", out, dir.File(name)});
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("File name too long"), std::string::npos) << r.Err;
  EXPECT_EQ(Entries(out), std::vector<std::string>{});
}

// A full disk fails the task with the system's words and leaves neither the output nor its
// temporary file. Needs a small tmpfs, which only a privileged test can mount.
TEST_F(CliRun, AFullDiskFailsTheTaskAndLeavesNothing) {
  std::string small = dir.File("small");
  fs::create_directory(small);
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs privileges): " << strerror(errno);
  ASSERT_TRUE(MakeNoise(dir.File("noise.wav"), 30));  // its FLAC is larger than the tmpfs
  TCliResult r = RunCli({"-o", small, dir.File("noise.wav")});
  std::vector<std::string> left = Entries(small);
  umount2(small.c_str(), MNT_DETACH);
  EXPECT_EQ(r.Status, 1) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("No space left on device"), std::string::npos) << r.Out;
  EXPECT_EQ(left, std::vector<std::string>{});
}
