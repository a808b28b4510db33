/*
 * Loads the media libraries and SDL at run time with dlopen and binds each function they are used
 * through into its ff:: pointer. Every library has a table of entry names and slots, a file name,
 * a runtime-version call and its header major version. Load opens a library once, binds it and
 * checks that the majors agree. The set forms load in dependency order and undo the whole set on
 * any failure, and Unload clears the slots before closing the library. One shared loader, from
 * FFLoader, keeps each library's status.
 */
#include "base/FFmpegLoader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cassert>
#include <vector>

#include "base/AVLibs.h"
#include "base/FFmpegException.h"
#include "base/FFmpegLogger.h"

namespace {

struct TEntry {
  const char* name;
  void** slot;
};

// Each name in a library's function list becomes its symbol name as a string, paired with the
// address of the ff:: pointer it fills.
#define BRENVO_ENTRY(name) {#name, reinterpret_cast<void**>(&ff::name)},
const std::vector<TEntry> kAvUtil = {BRENVO_AVUTIL_FUNCS(BRENVO_ENTRY)};
const std::vector<TEntry> kSwResample = {BRENVO_SWRESAMPLE_FUNCS(BRENVO_ENTRY)};
const std::vector<TEntry> kSwScale = {BRENVO_SWSCALE_FUNCS(BRENVO_ENTRY)};
const std::vector<TEntry> kAvCodec = {BRENVO_AVCODEC_FUNCS(BRENVO_ENTRY)};
const std::vector<TEntry> kAvFormat = {BRENVO_AVFORMAT_FUNCS(BRENVO_ENTRY)};
const std::vector<TEntry> kAvFilter = {BRENVO_AVFILTER_FUNCS(BRENVO_ENTRY)};
const std::vector<TEntry> kAvDevice = {BRENVO_AVDEVICE_FUNCS(BRENVO_ENTRY)};
const std::vector<TEntry> kSdl = {BRENVO_SDL_FUNCS(BRENVO_ENTRY)};
#undef BRENVO_ENTRY

unsigned SdlVersion() {
  SDL_version v{};
  ff::SDL_GetVersion(&v);
  // SDL reports its version in parts, which are packed into the same layout as the other
  // libraries' versions so that Bind reads the major from the top bits.
  return AV_VERSION_INT(v.major, v.minor, v.patch);
}

struct TLibraryItem {
  TLibrary lib;
  const char* fileName;
  const std::vector<TEntry>* entries;
  unsigned (*runtimeVersion)();  // bound entry point, called after binding
  int headerMajor;
};

// clang-format off
const TLibraryItem kLibraries[kLibraryCount] = {
  {avCodec,    "libavcodec.so.59",    &kAvCodec,    [] { return ff::avcodec_version(); },    LIBAVCODEC_VERSION_MAJOR},
  {avDevice,   "libavdevice.so.59",   &kAvDevice,   [] { return ff::avdevice_version(); },   LIBAVDEVICE_VERSION_MAJOR},
  {avFilter,   "libavfilter.so.8",    &kAvFilter,   [] { return ff::avfilter_version(); },   LIBAVFILTER_VERSION_MAJOR},
  {avFormat,   "libavformat.so.59",   &kAvFormat,   [] { return ff::avformat_version(); },   LIBAVFORMAT_VERSION_MAJOR},
  {avUtil,     "libavutil.so.57",     &kAvUtil,     [] { return ff::avutil_version(); },     LIBAVUTIL_VERSION_MAJOR},
  {swScale,    "libswscale.so.6",     &kSwScale,    [] { return ff::swscale_version(); },    LIBSWSCALE_VERSION_MAJOR},
  {swResample, "libswresample.so.4",  &kSwResample, [] { return ff::swresample_version(); }, LIBSWRESAMPLE_VERSION_MAJOR},
  {lbSDL,      "libSDL2-2.0.so.0",    &kSdl,        SdlVersion,                              SDL_MAJOR_VERSION},
};
// clang-format on

// Dependencies first, so that libraries in the same folder satisfy each other.
constexpr TLibrary kLoadOrder[] = {avUtil,   swResample, swScale,  avCodec,
                                   avFormat, avFilter,   avDevice, lbSDL};

// Resets every bound pointer of a library, so a library that failed or was unloaded leaves no slot
// pointing into it.
void ClearEntries(TLibrary lib) {
  for (const TEntry& e : *kLibraries[lib].entries) *e.slot = nullptr;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// dlerror's text without the file name it starts with.
std::string SystemText(const std::string& fileName) {
  const char* err = dlerror();
  std::string text = err ? err : "unknown error";
  // Only a prefix of exactly the file name followed by ": " is dropped; any other text is kept
  // whole.
  if (text.compare(0, fileName.size() + 2, fileName + ": ") == 0)
    text.erase(0, fileName.size() + 2);
  return text;
}

std::string FolderOf(const std::string& name) {
  size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

std::string WithDelimiter(const std::string& folder) {
  return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

}  // namespace

TFFmpegLoader::TFFmpegLoader() {
  for (int i = 0; i < kLibraryCount; ++i) FStatus[i].Lib = static_cast<TLibrary>(i);
}

// Libraries stay mapped at process exit: unmapping them then would race with their own exit
// handlers for nothing gained.
TFFmpegLoader::~TFFmpegLoader() = default;

std::string TFFmpegLoader::LibraryFileName(TLibrary lib) {
  return kLibraries[lib].fileName;
}

bool TFFmpegLoader::Load(TLibrary lib) {
  TLibraryStatus& st = FStatus[lib];
  // A non-empty Name in the status is used instead of the table's file name.
  std::string fileName = st.Name.empty() ? kLibraries[lib].fileName : st.Name;
  if (!st.Handle) {
    // A name with a folder is opened as given. A bare name is taken from the library path when
    // that file exists there, and is otherwise left to the dynamic loader's own search.
    std::string folder = FolderOf(fileName);
    std::string path;
    if (!folder.empty()) {
      path = fileName;  // an explicit file is taken as it is, never looked for elsewhere
    } else {
      folder = WithDelimiter(FLibraryPath);
      path = !folder.empty() && FileExists(folder + fileName) ? folder + fileName : fileName;
    }
    // Clears any earlier error, so that SystemText reads the one left by this dlopen.
    dlerror();
    // Released handles keep their code mapped: the libraries and theirs register exit
    // handlers and thread-local destructors that must still find their code at exit.
    st.Handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!st.Handle) {
      // With a bare name the message shows the library-path folder even when the search fell back,
      // e.g. path /opt/x and libavutil.so.57 give /opt/x/libavutil.so.57.
      std::string shown = fileName.find('/') == std::string::npos ? folder + fileName : fileName;
      FLastErrMsg = StrFmt("Load library %s error: %s", shown.c_str(), SystemText(path).c_str());
      return false;
    }
  }
  // A library that is opened but not bound is bound now. When binding fails the handle is closed
  // too, so a later Load starts again from dlopen.
  if (!st.Fixuped) {
    if (!Bind(lib, fileName)) {
      Unload(lib);
      return false;
    }
  }
  if (lib == avUtil && FInstallLogger) FFLogger().InstallAVLogCallback();
  return true;
}

bool TFFmpegLoader::Bind(TLibrary lib, const std::string& fileName) {
  TLibraryStatus& st = FStatus[lib];
  const TLibraryItem& item = kLibraries[lib];
  for (const TEntry& e : *item.entries) {
    dlerror();
    void* p = dlsym(st.Handle, e.name);
    if (!p) {
      FLastErrMsg = StrFmt("Load function %s@%s error: %s", e.name, fileName.c_str(),
                           SystemText(fileName).c_str());
      ClearEntries(lib);
      return false;
    }
    *e.slot = p;
  }
  unsigned v = item.runtimeVersion();
  // The runtime major is the top bits of the packed version; e.g. 0x390A64 (57.10.100) has major
  // 57 and passes only against a header major of 57.
  if (static_cast<int>(v >> 16) != item.headerMajor) {
    FLastErrMsg = StrFmt("Load library %s error: version %u.%u.%u found, version %d.x is needed",
                         fileName.c_str(), v >> 16, (v >> 8) & 0xff, v & 0xff, item.headerMajor);
    ClearEntries(lib);
    return false;
  }
  // Devices are registered once, when avdevice is first bound.
  if (lib == avDevice) ff::avdevice_register_all();
  st.Fixuped = true;
  return true;
}

bool TFFmpegLoader::Load(TLibraries libs) {
  assert(!libs.Empty());
  for (TLibrary lib : kLoadOrder) {
    if (libs.Contains(lib) && !Load(lib)) {
      // The first failure's message is kept across the unload of the whole set, which also closes
      // the set's libraries that were loaded before it.
      std::string msg = FLastErrMsg;
      Unload(libs);
      FLastErrMsg = msg;
      return false;
    }
  }
  return true;
}

bool TFFmpegLoader::Loaded(TLibrary lib) const {
  return FStatus[lib].Handle && FStatus[lib].Fixuped;
}

bool TFFmpegLoader::Loaded(TLibraries libs) const {
  assert(!libs.Empty());
  for (int i = 0; i < kLibraryCount; ++i)
    if (libs.Contains(static_cast<TLibrary>(i)) && !Loaded(static_cast<TLibrary>(i))) return false;
  return true;
}

void TFFmpegLoader::Unload(TLibrary lib) {
  TLibraryStatus& st = FStatus[lib];
  if (lib == avUtil && st.Fixuped) UninstallAVLogCallback();
  if (st.Fixuped) {
    ClearEntries(lib);
    st.Fixuped = false;
  }
  if (st.Handle) {
    dlclose(st.Handle);
    st.Handle = nullptr;
  }
}

void TFFmpegLoader::Unload(TLibraries libs) {
  assert(!libs.Empty());
  // Runs in reverse load order, so a library is closed before the libraries it depends on.
  for (int i = kLibraryCount - 1; i >= 0; --i) {
    TLibrary lib = kLoadOrder[i];
    if (libs.Contains(lib)) Unload(lib);
  }
}

TFFmpegLoader& FFLoader() {
  static TFFmpegLoader loader;
  return loader;
}

bool LoadAVLibs(const std::string& path, TLibraries libs, std::string& errMsg) {
  TFFmpegLoader& loader = FFLoader();
  // The path stays set on the shared loader for later loads. errMsg is written only on failure.
  loader.SetLibraryPath(path);
  if (loader.Load(libs)) return true;
  errMsg = loader.LastErrMsg();
  return false;
}
