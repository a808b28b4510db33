// Tags written into a finished audio file in place: the Vorbis comments of a FLAC file and the
// ID3v2 tag (TXXX frames) of an MP3 file. Used for what is known only after the last sample was
// encoded (ReplayGain), on the temporary output before it takes its final name and on finished
// files of an album. The audio data is never touched.
#pragma once

#include <string>
#include <utility>
#include <vector>

using TTagList = std::vector<std::pair<std::string, std::string>>;

// Sets the tags (replacing those of the same name, case-insensitive) in a FLAC or MP3 file,
// chosen by the file's content. Returns "" or the error; a file of another kind is left alone
// with an error.
std::string WriteAudioTags(const std::string& path, const TTagList& tags);
// True when WriteAudioTags can write into files of this container ("flac", "mp3").
bool AudioTagsWritable(const std::string& formatName);

// The tags of a FLAC file's Vorbis comment block (for checks); empty when there is none.
TTagList ReadFlacTags(const std::string& path);
// The MD5 of the samples stored in a FLAC file's STREAMINFO (hex; "" when unset or no FLAC)
// and its bits per sample.
std::string FlacStreamMd5(const std::string& path, int* bitsPerSample);
