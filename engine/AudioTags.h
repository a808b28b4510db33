// Tags written into a finished audio file: the Vorbis comments of FLAC, Ogg Vorbis and Ogg Opus,
// the ID3v2 tag (TXXX frames) of MP3, iTunes-style freeform atoms ("----", mean
// "com.apple.iTunes") in an MP4/M4A file's moov/udta/meta/ilst. Used for what is known only
// after the last sample was encoded (ReplayGain), on the temporary output before it takes its
// final name and on finished files of an album. The audio data is never touched.
#pragma once

#include <string>
#include <utility>
#include <vector>

using TTagList = std::vector<std::pair<std::string, std::string>>;

// What a file takes tags as, by its content. An Ogg file counts only with one stream of Vorbis
// or Opus; an MPEG audio file only with an ID3v2 tag already there.
enum class TTagFile { None, Flac, Id3, OggVorbis, OggOpus, Mp4 };
TTagFile TagFileOf(const std::string& path);

// Sets the tags (replacing those of the same name, case-insensitive) in the file in place. For
// a file nobody else uses yet (the temporary output). MP4 names are written in lower case, as
// other taggers write them there. Returns "" or the error; a file of another kind is left alone
// with an error.
std::string WriteAudioTags(const std::string& path, const TTagList& tags);
// The same for a finished file this program wrote. FLAC and MP3 are written in place: the
// padding left by the first write takes the new tags. Ogg and MP4 files are rewritten into a
// marked temporary file beside it, which then replaces it by a rename, so the file is whole at
// every moment.
std::string ReplaceAudioTags(const std::string& path, const TTagList& tags);

// The ReplayGain tags of a file of this kind: REPLAYGAIN_TRACK_GAIN/PEAK (or ALBUM; reference
// −18 LUFS), for Opus R128_TRACK_GAIN (or ALBUM) alone, Q7.8 relative to −23 LUFS, with the
// header's output gain left at 0.
TTagList ReplayGainTags(TTagFile kind, bool album, double lufs, double truePeak);

// The tags of a FLAC file's Vorbis comment block (for checks); empty when there is none.
TTagList ReadFlacTags(const std::string& path);
// The MD5 of the samples stored in a FLAC file's STREAMINFO (hex; "" when unset or no FLAC)
// and its bits per sample.
std::string FlacStreamMd5(const std::string& path, int* bitsPerSample);
