// Audio files through libsndfile (WAV, AIFF, FLAC and whatever else it reads), in blocks
// of de-interleaved 32-bit float channels.
#pragma once

#include <sndfile.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hostkit/AudioChannels.h"

namespace hostkit {

class AudioReader {
public:
    // Throws HostError "cannot read audio file '<path>': <reason>".
    explicit AudioReader(const std::filesystem::path& path);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    int channels() const { return info_.channels; }
    int sampleRate() const { return info_.samplerate; }
    sf_count_t frames() const { return info_.frames; }
    int format() const { return info_.format; }
    const std::filesystem::path& path() const { return path_; }

    // Reads up to `frames` frames into the channel buffers; returns the frames read,
    // 0 at the end of the file.
    sf_count_t read(float* const* channels, sf_count_t frames);

private:
    std::filesystem::path path_;
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
    std::vector<float> interleaved_;
};

// Writes into "<path>.partial" and renames it to the path on commit(), so an error or an
// interrupted render never leaves a truncated file under the requested name.
class AudioWriter {
public:
    // format: a libsndfile format word (container | sample encoding).
    AudioWriter(const std::filesystem::path& path, int format, int channels, int sampleRate);
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    void write(const float* const* channels, sf_count_t frames);
    void commit();

private:
    std::filesystem::path path_;
    std::filesystem::path partialPath_;
    int channels_;
    SNDFILE* file_ = nullptr;
    std::vector<float> interleaved_;
};

// Whole-file helpers for short files (tests, the demo).
AudioChannels readAudioFile(const std::filesystem::path& path, int* sampleRate = nullptr);
void writeAudioFile(const std::filesystem::path& path, int format, int sampleRate, const AudioChannels& channels);

// The container a file name asks for through its extension (.wav, .aiff, .flac, ...),
// as a libsndfile major format; 0 when the extension names none.
int containerForExtension(const std::filesystem::path& path);
// False when the name's extension asks for another container than the format word has.
bool extensionFitsContainer(const std::filesystem::path& path, int format);
std::string containerName(int format);

}  // namespace hostkit
