// Basic types shared by every module of the engine: result codes, stream
// states, parse modes, parameter ids, file types and metadata items.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/orb_result_codes.h"

namespace orb {

// Every engine operation returns one of these (listed in
// orb_result_codes.h): 0 is success, 3 reports the end of data, negative
// values are errors. A result is never dropped without a word: where one is
// ignored on purpose, the call is cast to void with a note why.
enum [[nodiscard]] ResultCode : int32_t {
#define ORB_RESULT_ENUMERATOR(name, value, text) name = (value),
    ORB_RESULT_CODES(ORB_RESULT_ENUMERATOR)
#undef ORB_RESULT_ENUMERATOR
};

// Stream states as reported by a parser's GetState.
inline constexpr int32_t STATE_READY = 0;
inline constexpr int32_t STATE_PLAY = 1;
inline constexpr int32_t STATE_STOPPING = 2;
inline constexpr int32_t STATE_PAUSING = 3;
inline constexpr int32_t STATE_STOPPED = 4;
inline constexpr int32_t STATE_PAUSED = 5;
inline constexpr int32_t STATE_OPEN = 6;
inline constexpr int32_t STATE_ERROR = 7;

// Parse modes handed to ParseEvents.
inline constexpr int32_t PARSE_MODE_PLAY = 0;
// Seeking: every event is delivered as in play (programs, controllers, pitch
// bends, tempo, system exclusive) except that no new note starts, so that the
// channels stand as a play up to the same time would have left them.
inline constexpr int32_t PARSE_MODE_CHASE = 1;
inline constexpr int32_t PARSE_MODE_DURATION = 3;

// Parameter ids for a parser's SetParam and GetParam.
inline constexpr int32_t PARAM_FILE_TYPE = 0;
inline constexpr int32_t PARAM_RATE = 1;
inline constexpr int32_t PARAM_GAIN = 3;
inline constexpr int32_t PARAM_SYNTH = 4;
inline constexpr int32_t PARAM_METADATA_CALLBACK = 5;
inline constexpr int32_t PARAM_VOLUME_OFFSET = 18;
// Ring-tone parsers (OTA, RTTTL), set and get: non-zero lets a loop value of
// 15 repeat without end while playing, for hosts that want a ringing phone.
// Off by default: such a loop then plays once through, exactly as the
// play-length pass measures it, so a renderer always reaches the end.
inline constexpr int32_t PARAM_ENDLESS_REPEAT = 19;
// Standard MIDI File, set: the times the section between the file's loop
// markers is played again (0 none, -1 without end). ERR_NOT_AVAILABLE when
// the file has no loop start marker; the whole input then repeats instead.
inline constexpr int32_t PARAM_LOOP_COUNT = 20;
// Standard MIDI File, get: the number of tracks played (at most 32).
inline constexpr int32_t PARAM_TRACK_COUNT = 21;

// File type codes reported through PARAM_FILE_TYPE.
inline constexpr int32_t FILE_TYPE_SMF_SINGLE = 1;
inline constexpr int32_t FILE_TYPE_SMF_MULTI = 2;
inline constexpr int32_t FILE_TYPE_OTA = 9;
inline constexpr int32_t FILE_TYPE_RTTTL = 11;
inline constexpr int32_t FILE_TYPE_WAV_PCM = 14;
inline constexpr int32_t FILE_TYPE_WAV_ADPCM = 15;
inline constexpr int32_t FILE_TYPE_IMELODY = 16;

// Metadata item types handed to a MetadataCallback.
inline constexpr int32_t METADATA_TITLE = 1;
inline constexpr int32_t METADATA_AUTHOR = 2;
inline constexpr int32_t METADATA_COPYRIGHT = 3;
inline constexpr int32_t METADATA_LYRIC = 4;
inline constexpr int32_t METADATA_TEXT = 5;

// Output format built into the render cycle: 256 stereo frames per buffer at
// 48000 Hz. Stream time runs in 1/256 ms; one buffer is 256/48 ms = 1365.33
// of those units, rounded down.
inline constexpr int32_t kFramesPerBuffer = 256;
inline constexpr int32_t kOutputChannels = 2;
inline constexpr int32_t kSampleRate = 48000;
inline constexpr uint32_t kTimeStepPerBuffer = 1365;

// Handles in an engine's host file table: every open file and every track
// handle a parser duplicates from one.
inline constexpr int32_t HOST_FILE_COUNT = 32;

struct EngineInstance;
struct HostFile;

}  // namespace orb
