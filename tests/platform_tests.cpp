/*
 * Tests the platform layer: reading and writing settings files, reporting failed writes, running
 * worker calls on the main thread, and the padded bitmap with its BMP output. Each test builds its
 * files in its own temporary directory, then checks both what the API returns and the bytes left
 * on disk. The write tests check that a write that cannot be done is refused, that the file is
 * left as it was, and that the sink hears exactly one reason.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/IniFile.h"
#include "platform/MainThread.h"
#include "platform/WriteFailure.h"
#include "tests/support/TestSupport.h"

using platform::TIniFile;
using testsupport::ReadFile;
using testsupport::TTempDir;
using testsupport::WriteFile;

// One read case: the file's content, the section and key asked for, and the value expected back; a
// null content means no file is written at all.
struct TIniReadCase {
  const char* name;
  const char* content;  // nullptr: no file
  const char* section;
  const char* key;
  const char* expected;
};

class IniRead : public testing::TestWithParam<TIniReadCase> {};

TEST_P(IniRead, ReadsValueOrDefault) {
  const auto& c = GetParam();
  TTempDir dir;
  std::string path = dir.File("option.ini");
  if (c.content) WriteFile(path, c.content);
  // "Error" is passed as the default, so an expected "Error" means the lookup found nothing.
  EXPECT_EQ(TIniFile(path).ReadString(c.section, c.key, "Error"), c.expected);
}

// The last argument names each instance after its case. The cases pin down these rules: section
// and key match in any case, and spaces around the value are trimmed ("/x/输出 " gives "/x/输出"); a
// byte-order mark and CRLF are stripped; only the first '=' splits, so "k=a=b" gives "a=b"; a line
// starting with ';' is never a key.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniRead,
    testing::Values(TIniReadCase{"missing_file", nullptr, "OutPath", "Path", "Error"},
                    TIniReadCase{"missing_key", "[OutPath]\nOther=1\n", "OutPath", "Path", "Error"},
                    TIniReadCase{"missing_section", "[Skin]\nPath=1\n", "OutPath", "Path", "Error"},
                    TIniReadCase{"empty_value", "[OutPath]\nPath=\n", "OutPath", "Path", ""},
                    TIniReadCase{"case_insensitive", "[outpath]\npATH = /x/输出 \n", "OutPath",
                                 "Path", "/x/输出"},
                    TIniReadCase{"crlf_and_bom", "\xEF\xBB\xBF[OutPath]\r\nPath=/a\r\n", "OutPath",
                                 "Path", "/a"},
                    TIniReadCase{"key_in_other_section", "[A]\nPath=1\n[OutPath]\nX=2\n", "OutPath",
                                 "Path", "Error"},
                    TIniReadCase{"value_with_equals", "[S]\nk=a=b\n", "S", "k", "a=b"},
                    TIniReadCase{"garbage_lines", "\x01\x02garbage\n[[[\n=\n[S]\nnoequals\nk=v\n",
                                 "S", "k", "v"},
                    TIniReadCase{"comment_not_key", "[S]\n;k=x\n", "S", ";k", "Error"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IniWrite, CreatesFileSectionAndKey) {
  TTempDir dir;
  TIniFile ini(dir.File("option.ini"));
  ASSERT_TRUE(ini.WriteString("OutPath", "Path", "/home/u/输出"));
  ASSERT_TRUE(ini.WriteString("Options", "Thread_Count", "2"));
  EXPECT_EQ(ini.ReadString("OutPath", "Path", "Error"), "/home/u/输出");
  // Reading back with lower-case names shows that the written entries are also found in any case.
  EXPECT_EQ(ini.ReadString("options", "thread_count", "Error"), "2");
}

TEST(IniWrite, KeepsOtherContentAndReplacesInPlace) {
  TTempDir dir;
  std::string path = dir.File("option.ini");
  WriteFile(path,
            "; my notes\n[Skin]\nSetSkin=2\n\n[Options]\nThread_Count=1\nAfter_Done=0\n"
            "junk line\n");
  TIniFile ini(path);
  ASSERT_TRUE(ini.WriteString("OPTIONS", "thread_count", "4"));
  ASSERT_TRUE(ini.WriteString("Skin", "Extra", "x"));
  // The new key goes at the end of its section, before the blank line. The existing key keeps its
  // stored spelling "Thread_Count" and only its value changes. Notes and junk lines stay where
  // they were.
  EXPECT_EQ(ReadFile(path),
            "; my notes\n[Skin]\nSetSkin=2\nExtra=x\n\n[Options]\nThread_Count=4\nAfter_Done=0\n"
            "junk line\n");
}

TEST(IniWrite, KeepsCrlfLineEnds) {
  TTempDir dir;
  std::string path = dir.File("option.ini");
  WriteFile(path, "[S]\r\na=1\r\n");
  ASSERT_TRUE(TIniFile(path).WriteString("S", "b", "2"));
  // The added line takes the file's CRLF ending.
  EXPECT_EQ(ReadFile(path), "[S]\r\na=1\r\nb=2\r\n");
}

TEST(IniWrite, RefusesWhatItCannotWriteSafely) {
  TTempDir dir;
  // A directory where the file should be: reads give defaults, writes fail, nothing crashes.
  std::string asDir = dir.File("dir.ini");
  mkdir(asDir.c_str(), 0755);
  EXPECT_EQ(TIniFile(asDir).ReadString("S", "k", "Error"), "Error");
  EXPECT_FALSE(TIniFile(asDir).WriteString("S", "k", "v"));
  // A value with a line break would corrupt the file.
  EXPECT_FALSE(TIniFile(dir.File("a.ini")).WriteString("S", "k", "a\nb"));
  // A folder that does not exist.
  EXPECT_FALSE(TIniFile(dir.File("none/a.ini")).WriteString("S", "k", "v"));
  // A file too large to be a settings file is neither read nor replaced.
  std::string huge = dir.File("huge.ini");
  // The content is kMaxFileSize plus the 8 bytes of "[S]\nk=v\n", so it is just over the limit.
  WriteFile(huge, "[S]\nk=v\n" + std::string(TIniFile::kMaxFileSize, 'x'));
  EXPECT_EQ(TIniFile(huge).ReadString("S", "k", "Error"), "Error");
  EXPECT_FALSE(TIniFile(huge).WriteString("S", "k", "w"));
  // The oversized file is still whole, not truncated or replaced.
  EXPECT_GT(testsupport::FileSize(huge), static_cast<long long>(TIniFile::kMaxFileSize));
}

TEST(IniWrite, EveryFailedWriteIsToldWithItsReason) {
  TTempDir dir;
  std::vector<std::string> told;
  // The previous sink is returned so it can be put back before `told` goes out of scope.
  auto previous =
      platform::SetWriteFailureSink([&](const std::string& path, const std::string& reason) {
        told.push_back(path + ": " + reason);
      });
  std::string asDir = dir.File("dir.ini");
  mkdir(asDir.c_str(), 0755);
  // clang-format off
  const struct { std::string file; const char* value; std::string expected; } cases[] = {
    {dir.File("none/a.ini"), "v",    dir.File("none/a.ini") + ": 路径不存在"},
    {asDir,                  "v",    asDir + ": 文件无法读取，为免丢失其内容未写入"},
    {dir.File("a.ini"),      "a\nb", dir.File("a.ini") + ": 设置项的名称或值无效"},
    {"/proc/option.ini",     "v",    "/proc/option.ini: 路径不存在"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // Cleared for each case, so every failed write must report exactly one line.
    told.clear();
    EXPECT_FALSE(TIniFile(c.file).WriteString("S", "k", c.value));
    EXPECT_EQ(told, std::vector<std::string>{c.expected});
  }
  // A write that succeeds tells nothing.
  told.clear();
  EXPECT_TRUE(TIniFile(dir.File("a.ini")).WriteString("S", "k", "v"));
  EXPECT_TRUE(told.empty());
  platform::SetWriteFailureSink(previous);
  EXPECT_EQ(platform::WriteErrorText(EACCES), "没有写入权限");
  // rfind from position 0 is a starts-with test: an unknown error number is named in the text.
  EXPECT_EQ(platform::WriteErrorText(12345).rfind("系统错误 12345（", 0), 0u);
}

TEST(IniWrite, ReadOnlyFolderLeavesFileIntact) {
  // Root ignores the 0555 mode, so the write would succeed and the test would prove nothing.
  if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  TTempDir dir;
  std::string path = dir.File("option.ini");
  WriteFile(path, "[S]\nk=1\n");
  chmod(dir.Path().c_str(), 0555);
  EXPECT_FALSE(TIniFile(path).WriteString("S", "k", "2"));
  // Write access is given back before the file is read for the final check.
  chmod(dir.Path().c_str(), 0755);
  EXPECT_EQ(ReadFile(path), "[S]\nk=1\n");
}

TEST(MainThreadCalls, WorkerCallRunsOnMainThreadAndWaits) {
  platform::TQueuedMainThreadCalls calls;
  std::atomic<bool> ranOnMain{false}, returned{false};
  std::thread worker([&] {
    // Synchronize blocks the worker until the main thread serves the call, so `returned` is set
    // only after it has run.
    calls.Synchronize([&] { ranOnMain = calls.IsMainThread(); });
    returned = true;
  });
  // Without this serving loop the worker would wait forever.
  while (!returned) {
    calls.ServePending();
    std::this_thread::yield();
  }
  worker.join();
  EXPECT_TRUE(ranOnMain);
}

TEST(MainThreadCalls, ExceptionReachesTheCaller) {
  platform::TQueuedMainThreadCalls calls;
  std::atomic<bool> caught{false}, done{false};
  std::thread worker([&] {
    try {
      // The exception is thrown on the main thread inside ServePending and is raised again in the
      // worker.
      calls.Synchronize([] { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error&) {
      caught = true;
    }
    done = true;
  });
  while (!done) calls.ServePending();
  worker.join();
  EXPECT_TRUE(caught);
}

TEST(MainThreadCalls, MainThreadCallRunsDirectly) {
  platform::TQueuedMainThreadCalls calls;
  int n = 0;
  calls.Synchronize([&] { ++n; });
  EXPECT_EQ(n, 1);
  // A call made on the main thread runs at once, so nothing is left to serve.
  EXPECT_EQ(calls.ServePending(), 0);
}

TEST(Bitmap, RowsArePaddedAndBmpIsWritten) {
  platform::TBitmap bmp(5, 3);
  // 5 pixels at 3 bytes each is 15 bytes, padded to a multiple of 4.
  EXPECT_EQ(bmp.Stride(), 16);  // 15 bytes padded to 16
  bmp.Fill(10, 20, 30);
  bmp.SetPixel(4, 0, 255, 0, 0);
  // Pixels are stored as blue, green, red: pixel 4 starts at byte 12, so its red value is at byte
  // 14.
  EXPECT_EQ(bmp.ScanLine(0)[12], 0);    // blue
  EXPECT_EQ(bmp.ScanLine(0)[14], 255);  // red
  TTempDir dir;
  std::string path = dir.File("a.bmp");
  ASSERT_TRUE(bmp.SaveToBmpFile(path.c_str()));
  std::string data = ReadFile(path);
  // A 54-byte header, then three rows of 16 bytes.
  ASSERT_EQ(data.size(), 54u + 16 * 3);
  // Bottom-up: the top row (with the red pixel) is written last.
  EXPECT_EQ(static_cast<uint8_t>(data[54 + 2 * 16 + 14]), 255);
}
