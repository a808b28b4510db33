/*
 * Keeps one process-wide failure sink behind a lock and turns errno values into short texts for
 * it.
 */
#include "platform/WriteFailure.h"

#include <cerrno>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

std::mutex gSinkLock;
TWriteFailureSink gSink;

struct TErrorText {
  int Error;
  const char* Text;
};

// clang-format off
constexpr TErrorText kErrorTexts[] = {
  {EACCES,       "没有写入权限"},
  {EPERM,        "操作不被允许"},
  {EROFS,        "文件系统为只读"},
  {ENOSPC,       "磁盘空间不足"},
  {EDQUOT,       "超出磁盘配额"},
  {ENOENT,       "路径不存在"},
  {ENOTDIR,      "路径中有一项不是文件夹"},
  {EEXIST,       "已有同名的文件"},
  {EISDIR,       "目标是一个文件夹"},
  {ENAMETOOLONG, "路径太长"},
  {EIO,          "输入输出错误"},
  {EMFILE,       "打开的文件太多"},
  {ENFILE,       "打开的文件太多"},
  {ELOOP,        "符号链接层数太多"},
  {ETXTBSY,      "文件正被使用"},
};
// clang-format on

}  // namespace

TWriteFailureSink SetWriteFailureSink(TWriteFailureSink sink) {
  std::lock_guard lock(gSinkLock);
  // The swap hands the replaced sink back to the caller through the parameter.
  std::swap(gSink, sink);
  return sink;
}

void ReportWriteFailure(const std::string& path, const std::string& reason) {
  TWriteFailureSink sink;
  {
    std::lock_guard lock(gSinkLock);
    // The sink is copied under the lock and called outside it, so a sink may install another sink
    // or report again without deadlocking on gSinkLock.
    sink = gSink;
  }
  if (sink) sink(path, reason);
}

void ReportWriteFailure(const std::string& path, int error) {
  ReportWriteFailure(path, WriteErrorText(error));
}

std::string WriteErrorText(int error) {
  // The first matching table entry wins; an errno value that is not listed gets a generic text
  // with its number and the strerror description.
  for (const auto& e : kErrorTexts)
    if (e.Error == error) return e.Text;
  return "系统错误 " + std::to_string(error) + "（" + std::strerror(error) + "）";
}

}  // namespace platform
