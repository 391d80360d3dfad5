// The engine instance and the operations a host calls on it: creation and
// shutdown, opening and controlling streams, and rendering buffers.
#pragma once

#include "engine/orb_parser.h"
#include "engine/orb_types.h"

namespace orb {

struct PCMStream;
struct VoiceManager;

inline constexpr int32_t kStreamSlotCount = 4;
inline constexpr int32_t kPCMStreamCount = 16;

// Constant description of the engine's fixed output format.
struct EngineConfig {
    uint32_t version;          // ORB_VERSION: 0x03060A0E is 3.6.10.14, one byte per component
    uint32_t reserved1;        // not read
    uint32_t maxVoices;        // 64
    uint32_t numChannels;      // 2
    uint32_t sampleRate;       // 48000
    uint32_t framesPerBuffer;  // 256
    uint32_t reserved2;        // 1, not read
    uint32_t buildTime;        // seconds since 1970
    const char* buildId;       // a GUID in text form
};

extern const EngineConfig kEngineConfig;

// The engine's root record. It owns every piece of working storage apart from
// per-file parser data; everything is allocated by EngineInit.
struct EngineInstance {
    HostFile* hostFiles;         // owned table of HOST_FILE_COUNT handles
    int32_t* mixBuffer;          // owned, kFramesPerBuffer * 2 sums, L/R interleaved
    StreamSlot streams[kStreamSlotCount];
    PCMStream* pcmStreams;       // owned array of kPCMStreamCount
    VoiceManager* voiceManager;  // owned
    uint16_t masterGain;         // Q15, from masterVolume through the volume curve
    uint8_t masterVolume;        // 0..100
    // The parsers a file is offered to, in order, ending with null: kParserList
    // unless a test installs its own.
    const ParserInterface* const* parsers;
};

ResultCode EngineInit(EngineInstance** outInstance);
ResultCode EngineShutdown(EngineInstance* instance);

ResultCode EngineOpenFile(EngineInstance* instance, const char* path, StreamSlot** outSlot);
// Opens size bytes held in memory as EngineOpenFile opens a file. The bytes
// are copied: the caller may release them as soon as this returns.
ResultCode EngineOpenMemory(EngineInstance* instance, const void* data, size_t size, StreamSlot** outSlot);
// Opens a live MIDI stream (midi/orb_live.h): no file, bytes posted by the host.
ResultCode EngineOpenLive(EngineInstance* instance, StreamSlot** outSlot);
ResultCode EnginePrepare(EngineInstance* instance, StreamSlot* slot);
// target is in 1/256 ms; mode is PARSE_MODE_PLAY or PARSE_MODE_DURATION.
ResultCode EngineParseTo(EngineInstance* instance, StreamSlot* slot, uint32_t target, int32_t mode);
// Moves a prepared stream to ms. A stream with a Locate (WAV) moves through
// it; a timed stream is rewound and parsed up to ms in PARSE_MODE_CHASE, so
// that its channels stand as a play up to ms leaves them, without notes. A
// paused stream stays paused, a stopped one plays again from ms. The next
// render delivers the events from ms on. ERR_NOT_AVAILABLE for a stream that
// has neither (live input); ERR_PARAMETER_RANGE for a negative ms.
ResultCode EngineSeek(EngineInstance* instance, StreamSlot* slot, int32_t ms);
// How often the stream plays again after its first time: 0 once, n more
// times, -1 without end. A Standard MIDI File with loop markers repeats their
// section (PARAM_LOOP_COUNT); any other stream repeats whole (repeatCount).
ResultCode EngineSetLoopCount(EngineInstance* instance, StreamSlot* slot, int32_t count);
// The speed of a timed stream in percent of its own: its time step per
// buffer. The pitch stays. ERR_NOT_AVAILABLE for an untimed stream (WAV, live).
inline constexpr int32_t kMinTempoPercent = 10;
inline constexpr int32_t kMaxTempoPercent = 1000;
ResultCode EngineSetTempo(EngineInstance* instance, StreamSlot* slot, int32_t percent);
ResultCode EngineGetLocation(EngineInstance* instance, StreamSlot* slot, uint32_t* outMs);
// Measures a prepared stream's play length in ms and rewinds it. A stream
// with a parser-reported length (WAV) is asked for it; any other is parsed to
// its end without sounding. This leaves SLOT_PARSED set, so the first render
// after it delivers no events. ERR_INVALID_STATE for a stream not prepared.
ResultCode EngineMeasurePlayLength(EngineInstance* instance, StreamSlot* slot, int32_t* outMs);
// What every player of a whole input does after opening it: prepares the
// stream, then measures its play length into *outMs, leaving the first
// buffer of a timed stream silent. The measurement runs even when preparing
// fails, so that a renderer can still report the length; it then fails in
// the preparation's wake. Returns the measurement's result and puts the
// preparation's into *outPrepared.
ResultCode EnginePrepareAndMeasure(EngineInstance* instance, StreamSlot* slot, int32_t* outMs,
                                   ResultCode* outPrepared);
// The state of the stream in slot, as its parser reports it.
ResultCode EngineStreamState(EngineInstance* instance, StreamSlot* slot, int32_t* outState);
// Whether the input in slot has ended for good: its stream failed, or it
// stopped and will not repeat (a stream that repeats is rewound by the next
// render). Asked after each render.
ResultCode EngineStreamEnded(EngineInstance* instance, StreamSlot* slot, bool* outEnded);
// slot null sets the master volume.
ResultCode EngineSetVolume(EngineInstance* instance, StreamSlot* slot, int32_t volume);
ResultCode EngineSetStreamGain(EngineInstance* instance, StreamSlot* slot, int16_t gain);
ResultCode EngineCloseFile(EngineInstance* instance, StreamSlot* slot);

// Renders one buffer of kFramesPerBuffer stereo frames into output.
ResultCode EngineRender(EngineInstance* instance, int16_t* output, int32_t frameCount, int32_t* outFrames);

// 32768 * 2^(cents/1200) in fixed point; 0 below -18000 cents.
int32_t CentsToLinear(int32_t cents);

// Volume 0..110 (stream volume plus a parser's offset) to a Q15 gain.
uint16_t VolumeToGain(int32_t volume);

}  // namespace orb
