// The WAV file parser's record and its rate conversion.
#pragma once

#include "engine/orb_parser.h"
#include "engine/orb_types.h"

namespace orb {

struct PCMStream;

// One open WAV stream, from Recognize to Close. Zeroed when allocated.
struct WavStream {
    HostFile* file;
    PCMStream* pcmStream;      // opened by Prepare; null before and after a failed Prepare
    MetadataCallback metadata;  // installed through PARAM_METADATA_CALLBACK
    int32_t fileOffset;        // where the RIFF header starts
    int32_t dataPosition;      // first byte of the "data" chunk's body
    int32_t playLength;        // ms; -1 when unknown
    uint32_t flags;            // PCM_FLAG_* handed to the PCM stream
    int16_t fileType;          // FILE_TYPE_WAV_PCM or FILE_TYPE_WAV_ADPCM; 0 before Prepare
    int32_t infoPosition;      // first item of the LIST/INFO chunk; -1 without one
    int32_t infoSize;          // bytes of items in the INFO list; -1 without one
};

// Reports the items of a RIFF LIST/INFO list (size bytes of items from
// position) to the callback, in file order: INAM as METADATA_TITLE, IART as
// METADATA_AUTHOR, ICOP as METADATA_COPYRIGHT; other items are passed over,
// and so is every item without a callback. The file position is left after
// the last item read.
ResultCode RiffReportInfoItems(HostFile* file, int32_t position, int32_t size, const MetadataCallback& callback);

// PARAM_RATE values are playback-rate ratios with this many fraction bits.
inline constexpr int32_t kWavRateFractionBits = 28;

// The pitch in cents of a playback-rate ratio: 1200 * log2(rate / 2^28),
// truncated toward zero. Ratios of 1 (2^-28) or below have no pitch that a
// stream can hold: ERR_PARAMETER_RANGE.
ResultCode WavRateToCents(int32_t rate, int16_t* outCents);

}  // namespace orb
