// brenvoflac-cli as a user runs it: what it reports must match what it leaves in the output
// folder, whatever the input, the options, an interrupt or a kill.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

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

// A PCM WAV of `samples` 16-bit mono samples at `rate`, written by hand: the tools refuse the
// damaged ones.
void WriteWav(const std::string& path, int rate, uint32_t samples) {
  auto le = [](std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  std::string data(samples * 2, '\0');
  for (uint32_t i = 0; i < samples; ++i) data[2 * i + 1] = static_cast<char>(i % 64);
  std::string h = "RIFF";
  le(h, 36 + static_cast<uint32_t>(data.size()), 4);
  h += "WAVEfmt ";
  le(h, 16, 4);
  le(h, 1, 2);  // PCM
  le(h, 1, 2);  // mono
  le(h, rate, 4);
  le(h, rate * 2, 4);
  le(h, 2, 2);
  le(h, 16, 2);
  h += "data";
  le(h, static_cast<uint32_t>(data.size()), 4);
  WriteFile(path, h + data);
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
// or is an error for that file; a value the dispatcher cannot read never crashes the program.
TEST_F(CliRun, OptionLinesAreAppliedWarnedAboutOrRefused) {
  ASSERT_TRUE(MakeTone(dir.File("a.wav"), 0.5, 44100, 2, "-c:a pcm_s16le"));
  struct {
    const char* option;
    int status;
    const char* says;  // in stdout or stderr
    bool output;
  } cases[] = {
      {"loglevel=abc", 1, "Invalid value 'abc' for option 'loglevel'", false},
      {"loglevel=", 1, "Invalid value '' for option 'loglevel'", false},
      {"loglevel=quiet", 0, "完成", true},
      {"nosuchoption=1", 1, "未知的选项“nosuchoption”", false},
      {"sample_fmt=nonexistent", 1, "Unknown sample format requested: nonexistent", false},
      {"acodec=nosuchcodec", 1, "Unknown encoder 'nosuchcodec'", false},
      {"vcodec=nosuchcodec", 1, "Unknown encoder 'nosuchcodec'", false},
      {"ar=22050", 0, "选项“ar=22050”未生效：输出格式的设置为“48000”", true},
      {"ac=1", 0, "选项“ac=1”未生效：输出格式的设置为“2”", true},
      {"acodec=mp2", 0, "选项“acodec=mp2”未生效：输出格式的设置为“flac”", true},
      {"threads=2", 0, "选项“threads”不受支持，已忽略", true},
      {"t=0", 1, "没有可写入的数据", false},
      {"ss=99999", 1, "没有可写入的数据", false},
      {"fs=10", 1, "没有可写入的数据", false},
      {"t=0.2", 0, "完成", true},
  };
  for (const auto& k : cases) {
    TTempDir target;
    TCliResult r = RunCli({"-o", target.Path(), "-x", k.option, dir.File("a.wav")});
    EXPECT_EQ(r.Status, k.status) << k.option << "\n" << r.Out << r.Err;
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

  TCliResult r = RunCli({"-j", "2", "-o", out, inputs.Path()});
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

  // The folder itself as an input: its temporary files are no inputs.
  fs::copy_file(inputs[0], out + "/d.wav");
  TCliResult r = RunCli({"-o", out, inputs[0], inputs[1], inputs[2], out});
  EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("成功 4 个，失败 0 个"), std::string::npos) << r.Out;
  EXPECT_EQ(Entries(out),
            (std::vector<std::string>{"a.flac", "b.flac", "c.flac", "d.flac", "d.wav"}));
}

// Ctrl-C or SIGTERM while files are being added: adding stops, nothing runs, the added
// files' temporary outputs are gone, and the status says "interrupted".
TEST_F(CliRun, AnInterruptWhileAddingLeavesNothing) {
  ASSERT_TRUE(MakeTone(dir.File("a.wav"), 0.5, 44100, 2, "-c:a pcm_s16le"));
  ASSERT_TRUE(MakeTone(dir.File("b.wav"), 0.5, 44100, 2, "-c:a pcm_s16le"));
  // Reading a pipe with no writer blocks the add of that file until the interrupt.
  for (int signal : {SIGINT, SIGTERM}) {
    std::string fifo = dir.File("waiting" + std::to_string(signal) + ".wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    TCliChild child({"-o", out, dir.File("a.wav"), dir.File("b.wav"), fifo, dir.File("a.wav")},
                    dir.Path());
    // Queued files hold no temporary output, so the add's progress shows in the child itself.
    ASSERT_TRUE(WaitFor([&] { return child.BlockedInOpen(); }));
    child.Signal(signal);
    // Should the open be resumed after the interrupt, a writer that closes at once ends it.
    ASSERT_TRUE(WaitFor([&] {
      int w = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (w >= 0) close(w);
      return child.Exited();
    }));
    TCliResult r = child.Wait();
    EXPECT_EQ(r.Status, 130) << r.Out << r.Err;
    EXPECT_NE(r.Err.find("已中断"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out.find("完成"), std::string::npos) << r.Out;
    EXPECT_EQ(Entries(out), std::vector<std::string>{});
  }
}

// An interrupted run stops its tasks and exits with 130, leaving no temporary output.
TEST_F(CliRun, AnInterruptedRunExitsWith130) {
  ASSERT_TRUE(MakeNoise(dir.File("a.wav"), 5));
  for (int signal : {SIGINT, SIGTERM}) {
    TTempDir target;
    TCliChild child({"-x", "re=1", "-o", target.Path(), dir.File("a.wav")}, dir.Path());
    ASSERT_TRUE(WaitFor([&] {
      for (const auto& n : Entries(target.Path()))
        if (IsTempOutputName(n) && FileSize(target.File(n)) > 0) return true;
      return false;
    }));
    child.Signal(signal);
    TCliResult r = child.Wait();
    EXPECT_EQ(r.Status, 130) << r.Out << r.Err;
    EXPECT_EQ(TempOutputs(target.Path()), 0);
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
