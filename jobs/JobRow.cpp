/*
 * Supplies the job list's column headers and the helpers that fill and read a row's cells: the row
 * number, the setting columns 11 to 24 copied by offset from presets::kFirstSettingColumn, the
 * duration and size texts, and the input file's stamp.
 */
#include "jobs/JobRow.h"

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdio>

namespace jobs {

// clang-format off
static constexpr TJobColumnInfo kJobColumns[kJobColumnCount] = {
  {"输入文件",   80}, {"视频时间",   70}, {"文件大小",   70}, {"输出文件",   80},
  {"转换进度",   70}, {"",            0}, {"当前时间",   80}, {"转换大小",   80},
  {"视频序号",    0}, {"视频类别",    0}, {"视频选项",    0}, {"视频编码",    0},
  {"音频编码",    0}, {"声音频道",    0}, {"VideoTag",    0}, {"FileExt",     0},
  {"视频分辨率",  0}, {"视频比特率",  0}, {"视频帧率",    0}, {"音频比特率",  0},
  {"音频采样率",  0}, {"视频缩放",    0}, {"视频能否",    0}, {"TargetType",  0},
  {"NormType",    0},
};
// clang-format on

std::span<const TJobColumnInfo> JobColumns() {
  return kJobColumns;
}

int TJobRow::RowNumber() const {
  const std::string& text = Columns[jcRowNumber];
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must parse: "", "12a" or a number that overflows give 0, while "-3" parses as
  // −3.
  return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

presets::TSettingColumns TJobRow::SettingColumns() const {
  presets::TSettingColumns columns;
  for (int i = 0; i < presets::kSettingColumnCount; ++i)
    columns[i] = Columns[presets::kFirstSettingColumn + i];
  return columns;
}

void TJobRow::SetSettingColumns(const presets::TSettingColumns& columns) {
  for (int i = 0; i < presets::kSettingColumnCount; ++i)
    Columns[presets::kFirstSettingColumn + i] = columns[i];
}

std::string SecToDate(int64_t seconds) {
  int64_t s = seconds % 60;
  int64_t m = (seconds - s) / 60 % 60;
  // Each unit subtracts the smaller ones first. 3725 gives s = 5, m = 62 % 60 = 2 and h = 3600 /
  // 3600 = 1, so "01:02:05".
  int64_t h = (seconds - s - 60 * m) / 3600 % 24;
  char text[48];
  // A precision of 2 on an integer pads it with zeros to at least two digits.
  snprintf(text, sizeof text, "%.2lld:%.2lld:%.2lld", static_cast<long long>(h),
           static_cast<long long>(m), static_cast<long long>(s));
  return text;
}

std::string DurationText(int64_t microseconds) {
  // Only whole seconds are shown; the remaining microseconds are truncated.
  return microseconds > 0 ? SecToDate(microseconds / 1000000) : "N/A";
}

std::string SizeText(int64_t bytes) {
  // Hundredths of a MB, halves to the even neighbour (the default rounding mode).
  double hundredths = std::nearbyint(static_cast<double>(bytes) / 1024.0 / 1024.0 * 100.0);
  auto whole = static_cast<long long>(hundredths);
  std::string text = std::to_string(whole / 100);
  long long fraction = std::llabs(whole % 100);
  // 1572864 bytes give 150 hundredths, that is "1" with fraction "50", whose trailing zero is
  // dropped: "1.5MB". A whole number of MB gets no decimal point.
  if (fraction != 0) {
    char digits[4];
    snprintf(digits, sizeof digits, "%02lld", fraction);
    std::string f = digits;
    if (f.back() == '0') f.pop_back();
    // std::to_string(0) loses the sign of a size between −1 and 0 MB, so the sign is written back
    // as "-0".
    if (whole < 0 && whole / 100 == 0) text = "-0";
    text += "." + f;
  }
  return text + "MB";
}

std::optional<std::pair<int64_t, int64_t>> FileStamp(const std::string& path) {
  struct stat st;
  // A directory or any other file that is not regular gives no stamp, just like a failed stat.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return std::pair<int64_t, int64_t>{st.st_size,
                                     int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
}

}  // namespace jobs
