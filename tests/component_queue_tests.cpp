// A long list on the engine component: queued tasks hold no open file, so a list far longer
// than the descriptor limit converts; an input that vanished or changed between adding and
// running fails its own task only; a task's probe borrows the task's one opening of the input.
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>

#include "tests/component_support.h"
#include "tests/pipeline_support.h"

using testsupport::FileExists;

namespace {

int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

int FilesIn(const std::string& folder, const std::string& ext) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    n += e.path().extension() == ext;
  return n;
}

int EntriesIn(const std::string& folder) {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

// Lowers the soft limit of open files for the test's duration.
class TDescriptorLimit {
 public:
  explicit TDescriptorLimit(rlim_t soft) {
    getrlimit(RLIMIT_NOFILE, &FSaved);
    rlimit lowered = FSaved;
    lowered.rlim_cur = soft;
    FSet = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~TDescriptorLimit() { setrlimit(RLIMIT_NOFILE, &FSaved); }
  bool Set() const { return FSet; }

 private:
  rlimit FSaved{};
  bool FSet = false;
};

}  // namespace

class ComponentQueue : public Component {
 protected:
  static std::string ShortTone() {
    return Fixture("short.wav", [](const std::string& p) {
      return testsupport::MakeTone(p, 0.05, 8000, 1, "-c:a pcm_s16le");
    });
  }
};

TEST_F(ComponentQueue, ListLongerThanTheDescriptorLimitConverts) {
  constexpr int kTasks = 1100;
  std::string in = dir.File("in"), out = dir.File("out");
  std::filesystem::create_directory(in);
  std::filesystem::create_directory(out);
  for (int i = 0; i < kTasks; ++i)
    std::filesystem::create_hard_link(ShortTone(), in + "/t" + std::to_string(i) + ".wav");

  TDescriptorLimit limit(OpenDescriptors() + 160);
  ASSERT_TRUE(limit.Set());
  TFFmpegVCL vcl;
  TRecorder rec;
  rec.Attach(vcl);
  int before = OpenDescriptors();
  for (int i = 0; i < kTasks; ++i) {
    std::string name = "t" + std::to_string(i);
    int index = vcl.AddTask(in + "/" + name + ".wav");
    ASSERT_EQ(index, i) << vcl.LastErrMsg();
    ASSERT_TRUE(vcl.SetOutputFile(index, out + "/" + name + ".flac")) << vcl.LastErrMsg();
  }
  // Only the task being built keeps its input and its output open.
  EXPECT_LE(OpenDescriptors() - before, 2);
  EXPECT_EQ(EntriesIn(out), 1);  // one temporary output, not 1100

  vcl.Start(2);
  ASSERT_TRUE(ServeUntil([&] { return rec.Final.load(); }, 120s));
  int failed = 0;
  for (const TTerminateInfo& t : rec.Terminates) {
    if (t.TaskIndex >= 0 && (!t.Finished || t.Exception)) {
      if (failed++ < 3) ADD_FAILURE() << t.TaskIndex << ": " << t.ExceptionMsg;
    }
  }
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(FilesIn(out, ".flac"), kTasks);
  EXPECT_EQ(EntriesIn(out), kTasks);  // no temporary file left behind
  EXPECT_LE(OpenDescriptors() - before, 2);
}

TEST_F(ComponentQueue, InputGoneOrChangedBeforeTheRunFailsThatTaskAlone) {
  struct {
    const char* name;
    void (*change)(const std::string& path);
    const char* says;
  } cases[] = {
      {"deleted", [](const std::string& p) { std::filesystem::remove(p); }, "is gone"},
      {"rewritten",
       [](const std::string& p) { testsupport::MakeTone(p, 0.5, 22050, 2, "-c:a pcm_s16le"); },
       "has changed"},
      {"cut short", [](const std::string& p) { truncate(p.c_str(), 100); }, "has changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = dir.File(c.name);
    std::filesystem::create_directory(folder);
    std::vector<std::string> inputs, outputs;
    TFFmpegVCL vcl;
    TRecorder rec;
    rec.Attach(vcl);
    for (int i = 0; i < 3; ++i) {
      inputs.push_back(folder + "/in" + std::to_string(i) + ".wav");
      outputs.push_back(folder + "/out" + std::to_string(i) + ".flac");
      std::filesystem::copy_file(Tone(), inputs.back());
      ASSERT_EQ(vcl.AddTask(inputs.back()), i) << vcl.LastErrMsg();
      ASSERT_TRUE(vcl.SetOutputFile(i, outputs.back())) << vcl.LastErrMsg();
    }
    c.change(inputs[1]);
    vcl.Start(2);
    ASSERT_TRUE(ServeUntil([&] { return rec.Final.load(); }));
    ExpectOneEventPerTaskThenTheFinalOne(rec, 3);
    for (const TTerminateInfo& t : rec.Terminates) {
      if (t.TaskIndex == 1) {
        EXPECT_TRUE(t.Exception);
        EXPECT_NE(t.ExceptionMsg.find(inputs[1]), std::string::npos) << t.ExceptionMsg;
        EXPECT_NE(t.ExceptionMsg.find(c.says), std::string::npos) << t.ExceptionMsg;
      } else if (t.TaskIndex >= 0) {
        EXPECT_TRUE(t.Finished && !t.Exception) << t.TaskIndex << ": " << t.ExceptionMsg;
      }
    }
    EXPECT_TRUE(FileExists(outputs[0]));
    EXPECT_FALSE(FileExists(outputs[1]));
    EXPECT_TRUE(FileExists(outputs[2]));
    EXPECT_EQ(FilesIn(folder, ".flac"), 2);
  }
}

TEST_F(ComponentQueue, TaskProbeBorrowsTheTasksOpeningAgainAfterRelease) {
  TFFmpegVCL vcl;
  TRecorder rec;
  rec.Attach(vcl);
  ASSERT_EQ(vcl.AddTask(Tone()), 0) << vcl.LastErrMsg();
  ASSERT_TRUE(vcl.SetOutputFile(0, dir.File("a.flac"))) << vcl.LastErrMsg();
  ASSERT_EQ(vcl.AddTask(Clip25()), 1) << vcl.LastErrMsg();  // task 0 is released here
  int before = OpenDescriptors();

  // Asking for task 0's probe opens task 0 again and releases task 1: task 0's input and
  // output in place of task 1's input, and the probe opens nothing of its own.
  TAVProbe* probe = vcl.TaskProbe(0, 0);
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->FileName(), Tone());
  EXPECT_EQ(probe->AudioStreamCount(), 1);
  EXPECT_EQ(OpenDescriptors(), before + 1);
  // Task 1 gets its output after it was released; task 0's probe lets go of its input.
  ASSERT_TRUE(vcl.SetOutputFile(1, dir.File("b.flac"))) << vcl.LastErrMsg();
  EXPECT_EQ(probe->FileHandle(), nullptr);
  EXPECT_EQ(vcl.TaskProbe(1, 0)->FileName(), Clip25());

  vcl.Start(1);
  ASSERT_TRUE(ServeUntil([&] { return rec.Final.load(); }));
  ExpectOneEventPerTaskThenTheFinalOne(rec, 2);
  for (const TTerminateInfo& t : rec.Terminates)
    EXPECT_TRUE(t.Finished && !t.Exception) << t.TaskIndex << ": " << t.ExceptionMsg;
  EXPECT_EQ(Fact(testsupport::ProbeFacts(dir.File("a.flac")), "stream.0.codec_name"), "flac");
  EXPECT_EQ(Fact(testsupport::ProbeFacts(dir.File("b.flac")), "stream.0.codec_name"), "flac");
}
