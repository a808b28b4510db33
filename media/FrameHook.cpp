/*
 * Loads frame hook modules by path and keeps a linked chain of their entry points, each configured
 * once with its own argument list. Modules are cached process-wide under a lock, so adding one
 * path twice reuses one handle. Add appends at the tail, Process runs the entries in insertion
 * order, and Release calls each entry's Release before unlinking the chain.
 */
#include "media/FrameHook.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <new>

#include "base/AVLibs.h"

namespace {

// Path → module, process-wide; modules are never unloaded (a running hook may still be in
// another converter's chain).
std::mutex gModulesLock;
// Heap-allocated and never deleted, so the map is never destroyed at exit.
std::map<std::string, void*>& Modules() {
  static auto* modules = new std::map<std::string, void*>;
  return *modules;
}

void LogError(const char* fmt, const std::string& arg) {
  if (ff::av_log) ff::av_log(nullptr, AV_LOG_ERROR, fmt, arg.c_str());
}

void* LoadModule(const std::string& path) {
  std::lock_guard lock(gModulesLock);
  auto it = Modules().find(path);
  if (it != Modules().end()) return it->second;
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = dlerror();
    // dlerror can return null; the path is logged then.
    LogError("%s\n", why ? why : path);
    return nullptr;
  }
  Modules()[path] = module;
  return module;
}

template <typename F>
F Symbol(void* module, const char* name) {
  return reinterpret_cast<F>(dlsym(module, name));
}

}  // namespace

// Returns 0 on success, -1 when the module does not load, -2 for empty args or a missing entry
// point, -12 when allocation fails and -22 when Configure returns nonzero.
int TFrameHookChain::Add(const std::vector<std::string>& args) {
  if (args.empty()) return -2;
  void* module = LoadModule(args[0]);
  if (!module) return -1;

  std::unique_ptr<TFrameHookEntry> entry(new (std::nothrow) TFrameHookEntry);
  if (!entry) return -12;
  entry->Configure = Symbol<TFrameHookConfigureFn>(module, "Configure");
  entry->Process = Symbol<TFrameHookProcessFn>(module, "Process");
  entry->Release = Symbol<TFrameHookReleaseFn>(module, "Release");
  if (!entry->Process) {
    LogError("Failed to find Process entrypoint in %s\n", args[0]);
    return -2;
  }
  // A module without Configure is accepted only when no arguments follow its path.
  if (!entry->Configure && args.size() > 1) {
    LogError("Failed to find Configure entrypoint in %s\n", args[0]);
    return -2;
  }
  if (entry->Configure) {
    // argv points into the entry's own copy, with the path as argv[0]; argc leaves out the null
    // end, so {"hook.so", "-x"} gives argc 2.
    entry->Args = args;
    std::vector<char*> argv;
    for (std::string& w : entry->Args) argv.push_back(w.data());
    argv.push_back(nullptr);
    if (entry->Configure(&entry->ctx, static_cast<int>(argv.size() - 1), argv.data()) != 0) {
      LogError("Failed to Configure %s\n", args[0]);
      return -22;
    }
  }
  std::unique_ptr<TFrameHookEntry>* tail = &FHead;
  while (*tail) tail = &(*tail)->next;
  *tail = std::move(entry);
  return 0;
}

void TFrameHookChain::Process(TFrameHookPicture* picture, int pixFmt, int width, int height,
                              int64_t pts) {
  // Every linked entry has Process, since Add rejects modules without it.
  for (TFrameHookEntry* e = FHead.get(); e; e = e->next.get())
    e->Process(e->ctx, picture, pixFmt, width, height, pts);
}

void TFrameHookChain::Release() {
  for (TFrameHookEntry* e = FHead.get(); e; e = e->next.get())
    if (e->Release) e->Release(e->ctx);
  // Unlink iteratively: a long chain must not recurse in the destructors.
  while (FHead) FHead = std::move(FHead->next);
}
