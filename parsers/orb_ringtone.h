// Pieces shared by the two ring-tone parsers (OTA and RTTTL): both play one
// melody on channel 0 of their own synth record, keep time in 1/256 ms and
// answer the same state, pause, parameter and metadata requests.
#pragma once

#include "engine/orb_parser.h"
#include "engine/orb_types.h"

namespace orb {

struct SynthRecord;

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
ResultCode RingtoneGetState(SynthRecord* synth, uint8_t* state, int32_t* outState);
ResultCode RingtonePause(EngineInstance* engine, SynthRecord* synth, uint8_t* state);
ResultCode RingtoneResume(uint8_t* state);

// Close: the file first (its error keeps the record), then the synth and the
// record itself.
ResultCode RingtoneClose(EngineInstance* engine, HostFile* file, SynthRecord* synth, void* record);

// SetParam and GetParam shared by both parsers.
ResultCode RingtoneSetParam(MetadataCallback* metadata, uint8_t* endlessRepeat, int32_t id, intptr_t value);
ResultCode RingtoneGetParam(SynthRecord* synth, uint8_t endlessRepeat, int32_t fileType, int32_t id,
                            intptr_t* outValue);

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
