// Command-line front end: the options of brenvoflac-cli and their checks. No Qt: the command
// line runs where no desktop is.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "presets/Catalogue.h"
#include "presets/PresetLists.h"

namespace cli {

struct TCliOptions {
  presets::TFormatChoice Format{0, 10};  // code 110: FLAC
  std::string OutputFolder;              // empty: the window's folder from "option.ini"
  int Threads = 1;                       // ParseCommandLine starts from DefaultThreadCount()
  bool Recursive = false;  // folders with their subfolders, mirrored in the output folder
  // Entry texts by selector; empty: the format's default entry.
  std::array<std::string, presets::kPresetSelectorCount> Parameters;
  bool Overwrite = false;
  // Lossless formats keep the source's sample rate and channels unless --sample-rate or
  // --channels says otherwise; "--keep-source-audio" is still accepted and changes nothing.
  int Channels = -1;                      // --channels: 1 to 8, −1 for the choice's own
  int FlacLevel = 5;                      // --flac-level: 0 to 8
  bool ReplayGain = false;                // "--replaygain"
  bool VerifyLossless = true;             // off with "--no-verify"
  std::vector<std::string> ExtraOptions;  // "NAME=VALUE" lines
  bool ListFormats = false;
  bool ShowHelp = false;
  bool ShowInfo = false;
  std::string InfoFile;
  std::vector<std::string> Inputs;  // files and folders
};

// What parsing gives: options, or an error message for the user (exit status 2).
struct TCliParse {
  std::optional<TCliOptions> Options;
  std::string Error;
};

TCliParse ParseCommandLine(int argc, char** argv);

// The processors of this machine, kept within 1..19.
int DefaultThreadCount();

// The entry texts a run uses: the given ones, the format's defaults elsewhere (a lossless
// format's sample rate the source's own, "原始"). Empty string and an error message when a given
// text is not in its selector's list.
std::array<std::string, presets::kPresetSelectorCount> ResolveParameters(const TCliOptions& options,
                                                                         std::string* error);

std::string HelpText();
// Every format: code, title, extension and its parameter lists with the defaults marked.
std::string FormatListText();

// Files of a folder, not recursing, in name order; a file argument is taken as it is.
std::vector<std::string> ExpandInputs(const std::vector<std::string>& inputs, std::string* error);

// One file to convert and the subfolder (relative to the folder argument it was found in, ""
// for files given themselves or lying directly in it) its output goes to.
struct TInputFile {
  std::string File;
  std::string SubFolder;
  bool InFolder = false;  // found in a folder argument: the folder's files are one album
};
// As ExpandInputs; with `recursive` a folder's subfolders are searched too, each folder's files
// in name order before its subfolders.
// Folders that are `outputFolder` or lie inside it are skipped, with everything below them.
std::vector<TInputFile> CollectInputs(const std::vector<std::string>& inputs, bool recursive,
                                      std::string* error, const std::string& outputFolder = "");

// A name as the terminal may show it: control characters (C0, DEL, C1) written as escapes
// ("\n", "\r", "\t", "\x1b", "\u009b"), so a file name cannot move the cursor or rewrite
// the screen.
std::string EscapeForTerminal(std::string_view text);

}  // namespace cli
