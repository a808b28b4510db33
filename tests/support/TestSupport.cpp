/*
 * Test helpers that give each test a temporary folder, run shell commands, and make and check
 * media with the FFmpeg tools. Run is the shared path: FFmpeg, ProbeFacts, DecodePicture and
 * DecodedSeconds build a command line with Quote-d paths, collect stdout through popen and turn
 * the exit status into their result. DecodePicture takes the size and codec from ProbeFacts'
 * flattened keys before decoding raw RGB and keeps the pixels only when their length matches that
 * size. Tool paths come from the BRENVO_FFMPEG_TOOL and BRENVO_FFPROBE_TOOL macros.
 */
#include "tests/support/TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

// mkdtemp fills in the XXXXXX in place and creates the folder; the constructor throws, so no test
// runs without its folder.
TTempDir::TTempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "brenvo-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  FPath = tmpl;
}

TTempDir::~TTempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing; anything left behind is ignored.
  std::filesystem::remove_all(FPath, ec);
}

// Wraps the text in single quotes and turns each embedded quote into '\'' (close, escaped quote,
// reopen), e.g. it's → 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Reads stdout in 4096-byte chunks until EOF; stderr is captured only if the command redirects it.
// Returns -1 when popen fails or the command did not exit normally, otherwise its exit code.
// output is filled even on a nonzero exit.
int Run(const std::string& command, std::string* output) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  std::array<char, 4096> buf;
  std::string out;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  int status = pclose(p);
  if (output) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A tool path containing "NOTFOUND" counts as missing.
bool HaveFFmpegTools() {
  return std::string(BRENVO_FFMPEG_TOOL).find("NOTFOUND") == std::string::npos &&
         std::string(BRENVO_FFPROBE_TOOL).find("NOTFOUND") == std::string::npos;
}

bool FFmpeg(const std::string& args) {
  // -nostdin keeps ffmpeg off the test's input and -y overwrites existing outputs; only the exit
  // code is used.
  return Run(std::string(BRENVO_FFMPEG_TOOL) + " -nostdin -hide_banner -loglevel error -y " + args +
             " 2>&1") == 0;
}

bool MakeTone(const std::string& path, double seconds, int rate, int channels,
              const std::string& codecArgs) {
  std::ostringstream a;
  // The lavfi filter string is in double quotes, while the output path is Quote-d separately.
  a << "-f lavfi -i \"sine=frequency=440:sample_rate=" << rate << ":duration=" << seconds
    << "\" -ac " << channels << " " << codecArgs << " " << Quote(path);
  return FFmpeg(a.str());
}

bool MakeClip(const std::string& path, double seconds, const std::string& codecArgs, int width,
              int height, int fps, bool withAudio) {
  std::ostringstream a;
  a << "-f lavfi -i \"testsrc=size=" << width << "x" << height << ":rate=" << fps
    << ":duration=" << seconds << "\" ";
  // The second input is added only when audio is wanted.
  if (withAudio)
    a << "-f lavfi -i \"sine=frequency=440:sample_rate=44100:duration=" << seconds << "\" ";
  a << codecArgs << " " << Quote(path);
  return FFmpeg(a.str());
}

std::map<std::string, std::string> ProbeFacts(const std::string& path) {
  std::map<std::string, std::string> facts;
  std::string out;
  // flat=s=. prints lines like streams.stream.0.width=320; stderr is discarded, and any failure
  // returns an empty map.
  if (Run(std::string(BRENVO_FFPROBE_TOOL) + " -v error -show_format -show_streams -of flat=s=. " +
              Quote(path) + " 2>/dev/null",
          &out) != 0)
    return facts;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    // String values come quoted, so their quotes are stripped and numbers then parse.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // "streams.stream.0.codec_name" → "stream.0.codec_name"
    if (key.compare(0, 8, "streams.") == 0) key.erase(0, 8);
    // A repeated key keeps the value of its last line.
    facts[key] = value;
  }
  return facts;
}

unsigned TDecodedPicture::Pixel(int x, int y) const {
  // Rows are packed with 3 bytes per pixel, e.g. width 320, (2,1) → (1*320+2)*3 = 966. An index
  // past the data gives 0xFFFFFFFF, which no 0xRRGGBB colour can equal.
  size_t at = (static_cast<size_t>(y) * Width + x) * 3;
  if (at + 2 >= Rgb.size()) return 0xFFFFFFFFu;
  // Going through unsigned char keeps bytes of 0x80 and above from sign-extending.
  auto byte = [&](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(Rgb[i])); };
  return byte(at) << 16 | byte(at + 1) << 8 | byte(at + 2);
}

TDecodedPicture DecodePicture(const std::string& path) {
  TDecodedPicture picture;
  auto facts = ProbeFacts(path);
  // When ffprobe fails, the size stays zero and Rgb stays empty.
  if (facts.empty()) return picture;
  picture.Width = std::atoi(facts["stream.0.width"].c_str());
  picture.Height = std::atoi(facts["stream.0.height"].c_str());
  picture.Codec = facts["stream.0.codec_name"];
  std::string rgb;
  if (Run(std::string(BRENVO_FFMPEG_TOOL) + " -nostdin -v error -i " + Quote(path) +
              " -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null",
          &rgb) != 0)
    return picture;
  // A decode of the wrong length is dropped, so Empty() also reports a short output.
  if (rgb.size() == static_cast<size_t>(picture.Width) * picture.Height * 3) picture.Rgb = rgb;
  return picture;
}

double DecodedSeconds(const std::string& path) {
  std::string out;
  if (Run(std::string(BRENVO_FFMPEG_TOOL) + " -nostdin -hide_banner -i " + Quote(path) +
              " -f null - 2>&1",
          &out) != 0)
    return -1;
  // The last "time=HH:MM:SS.xx" progress line is the final position, e.g. time=00:01:02.50 → 62.5.
  size_t at = out.rfind("time=");
  if (at == std::string::npos) return -1;
  int h = 0, m = 0;
  double sec = 0;
  if (sscanf(out.c_str() + at, "time=%d:%d:%lf", &h, &m, &sec) != 3) return -1;
  return h * 3600 + m * 60 + sec;
}

// Succeeds for folders as well as files.
bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

long long FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Binary mode writes the content byte for byte; open and write errors are not reported.
void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream f(path, std::ios::binary);
  f << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace testsupport
