/*
 * Turns a library or engine failure message into text a user can read. FailureReason looks for
 * known English phrases in the message and returns the first matching entry's Chinese reason, or
 * the generic sentence. FailureText puts that reason before the message itself in full-width
 * parentheses. Both return the message unchanged when its text starts with a Chinese character,
 * judged after any leading "<name>: ".
 */
#include "jobs/FailureText.h"

#include <algorithm>
#include <cctype>

namespace jobs {

namespace {

// One table entry: a phrase to look for and the reason it yields.
struct TReason {
  const char* Says;  // part of the message, compared without case
  const char* Reason;
};

// The first entry whose text the message holds gives the reason.
// clang-format off
const TReason kReasons[] = {
  {"Could not write header",                  "无法写入输出文件头（编码参数不正确）"},
  {"does not contain any stream",             "文件中没有可转换的音视频流"},
  {"could not find codec parameters",         "无法识别文件中的音视频参数"},
  {"Error while reading input",               "读取输入文件时出错，文件可能已损坏"},
  {"Error while decoding",                    "解码时出错，文件可能已损坏"},
  {"Error while opening encoder",             "无法打开编码器（编码参数不正确）"},
  {"Error while opening decoder",             "无法打开解码器，不支持文件中的编码"},
  {"Unknown encoder",                         "找不到指定的编码器"},
  {"Unknown decoder",                         "找不到指定的解码器"},
  {"Invalid data found when processing input", "文件已损坏或格式无法识别"},
  {"No such file or directory",               "文件或文件夹不存在"},
  {"Permission denied",                       "没有访问权限"},
  {"Read-only file system",                   "输出位置只读，无法写入"},
  {"No space left on device",                 "磁盘空间不足"},
  {"File too large",                          "文件超出了文件系统允许的大小"},
  {"File name too long",                      "文件名过长"},
  {"Is a directory",                          "该名称已被文件夹占用"},
  {"Not enough memory",                       "内存不足，或文件已损坏"},
  {"Cannot allocate memory",                  "内存不足，或文件已损坏"},
  {"timed out",                               "读取网络输入超时"},
  {"Connection refused",                      "无法连接到网络输入"},
  {"Connection reset",                        "网络输入的连接被中断"},
  {"is gone since it was added",              "输入文件在添加后已被移走或删除"},
  {"has changed since it was added",          "输入文件在添加后已被修改"},
  {"Unable to find a suitable output format", "无法确定输出格式"},
  {"is not a suitable output format",         "不支持所指定的输出格式"},
  {"Invalid encoding parameters",             "编码参数不正确"},
  {"Unsupported codec",                       "不支持文件中的编码"},
  {"av_write_trailer",                        "无法写完输出文件"},
  {"I/O error",                               "读写文件时出错"},
  {"End of file",                             "文件意外结束，可能不完整"},
};
// clang-format on

constexpr const char* kGenericReason = "转换时出错";

bool Contains(const std::string& text, const char* part) {
  std::string p(part);
  auto lower = [](unsigned char c) { return static_cast<char>(std::tolower(c)); };
  // A substring search without case: each byte on either side is folded with std::tolower before
  // the two are compared.
  auto it = std::search(text.begin(), text.end(), p.begin(), p.end(),
                        [&](char a, char b) { return lower(a) == lower(b); });
  return it != text.end();
}

// A message that begins with Chinese (the engine's own texts) needs no translation; one that
// names a file first ("<name>: <text>") is judged by what follows the name.
bool IsChinese(const std::string& message) {
  size_t colon = message.find(": ");
  size_t fullColon = message.find("：");
  std::string text = message;
  // The ASCII ": " marks a leading file name only when no full-width colon comes before it.
  // "clip.mp4: Invalid data" is judged by "Invalid data", which is not Chinese.
  if (colon != std::string::npos && (fullColon == std::string::npos || colon < fullColon))
    text = message.substr(colon + 2);
  // A UTF-8 lead byte of 0xE3 or above starts a character at U+3000 or higher, where the CJK
  // ranges lie. An empty text is never Chinese.
  return !text.empty() && static_cast<unsigned char>(text[0]) >= 0xE3;
}

}  // namespace

std::string FailureReason(const std::string& message) {
  if (IsChinese(message)) return message;
  // Table order decides. A message that holds both "Permission denied" and "I/O error" gets the
  // first one's reason.
  for (const TReason& r : kReasons)
    if (Contains(message, r.Says)) return r.Reason;
  return kGenericReason;
}

std::string FailureText(const std::string& message) {
  if (IsChinese(message)) return message;
  // "Permission denied" becomes the table's reason followed by "（Permission denied）", so the user
  // also sees the library's own words.
  return FailureReason(message) + "（" + message + "）";
}

}  // namespace jobs
