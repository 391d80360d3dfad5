// Pieces shared by the two ring-tone parsers (OTA and RTTTL): both play one
// melody on channel 0 of their own synth record, keep time in 1/256 ms and
// answer the same state, pause, parameter and metadata requests.
#pragma once

#include "engine/orb_engine.h"
#include "engine/orb_memory.h"
#include "engine/orb_parser.h"
#include "engine/orb_types.h"
#include "midi/orb_synth.h"

namespace orb {

// Highest parser time a ring tone reaches, in 1/256 ms. Time saturates here
// instead of overflowing its signed 32 bits. intended: it is one ms below
// 0x7FFFFFFF / 256 (8388607 ms), the target of the play-length pass, so that
// pass still sees a tune of any length end; a repeat that starts at this
// time takes no time and so ends (see RingtoneRepeatTakesTime).
inline constexpr int32_t kRingtoneTimeLimit = ((0x7FFFFFFF >> 8) - 1) << 8 | 0xFF;

// The melody program and the synth channel every ring tone plays on.
inline constexpr uint8_t kRingtoneProgram = 80;
inline constexpr uint8_t kRingtoneChannel = 0;
// Volume steps both ring-tone parsers add before the volume curve.
inline constexpr int32_t kRingtoneVolumeOffset = 8;

// time + delta, saturated at kRingtoneTimeLimit; delta is never negative.
int32_t RingtoneAdvanceTime(int32_t time, int64_t delta);

// Program 80 and full channel volume (controller 7) on channel 0.
void RingtoneStartMelody(EngineInstance* engine, SynthRecord* synth);

// A loop value of 15 repeats without end only while playing with
// PARAM_ENDLESS_REPEAT set; otherwise it is played once through.
bool RingtoneRepeatsEndlessly(int32_t mode, uint8_t endlessRepeat);

// GetState of a MIDI-like stream: STOPPING and PAUSING become STOPPED and
// PAUSED once the synth has no active voice left.
ResultCode RingtoneStateOf(SynthRecord* synth, uint8_t* state, int32_t* outState);
ResultCode RingtonePauseSynth(EngineInstance* engine, SynthRecord* synth, uint8_t* state);
ResultCode RingtoneResumeState(uint8_t* state);
// Close: the file first (its error keeps the record), then the synth and the
// record itself.
ResultCode RingtoneRelease(EngineInstance* engine, HostFile* file, SynthRecord* synth, void* record);
ResultCode RingtoneSetParamOf(MetadataCallback* metadata, uint8_t* endlessRepeat, int32_t id, intptr_t value);
ResultCode RingtoneGetParamOf(SynthRecord* synth, uint8_t endlessRepeat, int32_t fileType, int32_t id,
                              intptr_t* outValue);

// The parser operations both ring-tone parsers share, over their own record
// type: one with file, fileOffset, synth, time, state, metadata and
// endlessRepeat.

// A zeroed record for a recognised file, open and waiting for Prepare.
template <class Stream>
ResultCode RingtoneNewStream(HostFile* file, int32_t offset, void** outData) {
    auto* s = static_cast<Stream*>(OrbCalloc(sizeof(Stream)));
    if (s == nullptr) return ERR_OUT_OF_MEMORY;
    s->file = file;
    s->fileOffset = offset;
    s->state = STATE_OPEN;
    *outData = s;
    return RESULT_OK;
}

// Ends the sounding note, if any. True when the note's rest follows: the rest
// then takes this call, and time moves on by it.
template <class Stream>
bool RingtoneEndNote(VoiceManager* vm, Stream* s) {
    if (s->note == 0) return false;
    SynthNoteOff(vm, s->synth, kRingtoneChannel, s->note);
    s->note = 0;
    if (s->restTime == 0) return false;
    s->time = RingtoneAdvanceTime(s->time, s->restTime);
    s->restTime = 0;
    return true;
}

// ParseHeader restores the defaults, seeks to fileOffset and parses the
// header, reporting the title to an installed metadata callback.
template <class Stream, ResultCode (*ParseHeader)(Stream*)>
ResultCode RingtonePrepare(EngineInstance* engine, void* data) {
    auto* s = static_cast<Stream*>(data);
    if (s->state != STATE_OPEN) return ERR_INVALID_STATE;
    ResultCode result = SynthCreate(engine, &s->synth);
    if (result != RESULT_OK) return result;
    s->state = STATE_ERROR;  // while the header is parsed, and after it fails
    result = ParseHeader(s);
    if (result != RESULT_OK) return result;
    s->state = STATE_READY;
    return RESULT_OK;
}

// Reset: every voice of the synth is freed at once and its channels get their
// reset values; the header is parsed again, restoring every default.
template <class Stream, ResultCode (*ParseHeader)(Stream*)>
ResultCode RingtoneReset(EngineInstance* engine, void* data) {
    auto* s = static_cast<Stream*>(data);
    if (s->synth != nullptr) SynthReset(engine->voiceManager, s->synth, true);
    s->time = 0;
    s->note = 0;
    s->state = STATE_ERROR;
    const ResultCode result = ParseHeader(s);
    if (result != RESULT_OK) return result;
    s->state = STATE_READY;
    return RESULT_OK;
}

template <class Stream>
ResultCode RingtoneGetTime(EngineInstance*, void* data, int32_t* outMs) {
    *outMs = static_cast<Stream*>(data)->time >> 8;
    return RESULT_OK;
}

template <class Stream>
ResultCode RingtoneGetState(EngineInstance*, void* data, int32_t* outState) {
    auto* s = static_cast<Stream*>(data);
    return RingtoneStateOf(s->synth, &s->state, outState);
}

template <class Stream>
ResultCode RingtoneClose(EngineInstance* engine, void* data) {
    auto* s = static_cast<Stream*>(data);
    return RingtoneRelease(engine, s->file, s->synth, s);
}

template <class Stream>
ResultCode RingtonePause(EngineInstance* engine, void* data) {
    auto* s = static_cast<Stream*>(data);
    return RingtonePauseSynth(engine, s->synth, &s->state);
}

template <class Stream>
ResultCode RingtoneResume(EngineInstance*, void* data) {
    return RingtoneResumeState(&static_cast<Stream*>(data)->state);
}

template <class Stream>
ResultCode RingtoneSetParam(EngineInstance*, void* data, int32_t id, intptr_t value) {
    auto* s = static_cast<Stream*>(data);
    return RingtoneSetParamOf(&s->metadata, &s->endlessRepeat, id, value);
}

template <class Stream, int32_t kFileType>
ResultCode RingtoneGetParam(EngineInstance*, void* data, int32_t id, intptr_t* outValue) {
    auto* s = static_cast<Stream*>(data);
    return RingtoneGetParamOf(s->synth, s->endlessRepeat, kFileType, id, outValue);
}

// Metadata reporting for a title read byte by byte. Reporting needs both a
// callback and a buffer (of at least one byte).
bool MetadataCanReport(const MetadataCallback& metadata);
// Fills the whole buffer with zero bytes, when there is one.
void MetadataClear(const MetadataCallback& metadata);
// Stores byte i of an item while i < bufferSize - 1, so the zero byte at the
// end of the buffer stays.
void MetadataStore(const MetadataCallback& metadata, int32_t i, uint8_t byte);
void MetadataReportTitle(const MetadataCallback& metadata);

}  // namespace orb
