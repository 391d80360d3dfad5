// Pieces shared by the OTA and RTTTL parsers.
#include "parsers/orb_ringtone.h"

#include "engine/orb_engine.h"
#include "engine/orb_memory.h"
#include "host/orb_hostmm.h"
#include "midi/orb_synth.h"

namespace orb {

// The millisecond part of the limit (time >> 8, which GetTime reports) must be 8388606, one below
// 0x7FFFFFFF >> 8 = 8388607; the limit itself is 8388606 * 256 + 255 = 2147483391.
static_assert(kRingtoneTimeLimit >> 8 == (0x7FFFFFFF >> 8) - 1, "one ms below the measuring target");

int32_t RingtoneAdvanceTime(int32_t time, int64_t delta) {
    // The sum is taken in 64 bits, so it cannot overflow before the clamp: at the limit, adding a
    // 1/32 note of 30476 still returns 2147483391.
    const int64_t next = int64_t{time} + delta;
    return next > kRingtoneTimeLimit ? kRingtoneTimeLimit : static_cast<int32_t>(next);
}

void RingtoneStartMelody(EngineInstance* engine, SynthRecord* synth) {
    // The OTA parser calls this at each ParseEvents while time is 0 outside the duration pass, so
    // every play and every Reset starts on program 80 at full volume.
    SynthProgramChange(synth, kRingtoneChannel, kRingtoneProgram);
    SynthControlChange(engine->voiceManager, synth, kRingtoneChannel, 7, 127);
}

bool RingtoneRepeatsEndlessly(int32_t mode, uint8_t endlessRepeat) {
    // The duration pass never repeats endlessly, so it measures a loop value of 15 as a single
    // play-through.
    return mode != PARSE_MODE_DURATION && endlessRepeat != 0;
}

ResultCode RingtoneStateOf(SynthRecord* synth, uint8_t* state, int32_t* outState) {
    // With no synth, or no active voice, a stream counts as silent; every state other than
    // STOPPING and PAUSING passes through unchanged.
    const bool silent = synth == nullptr || synth->activeVoices == 0;
    if (*state == STATE_STOPPING && silent) *state = STATE_STOPPED;
    if (*state == STATE_PAUSING && silent) *state = STATE_PAUSED;
    *outState = *state;
    return RESULT_OK;
}

ResultCode RingtonePauseSynth(EngineInstance* engine, SynthRecord* synth, uint8_t* state) {
    // Pausing mutes the voices and leaves the stream in PAUSING until GetState sees them silent.
    if (*state == STATE_STOPPED) return ERR_STREAM_STOPPED;
    if (synth != nullptr) SynthMuteAll(engine->voiceManager, synth);
    *state = STATE_PAUSING;
    return RESULT_OK;
}

ResultCode RingtoneResumeState(uint8_t* state) {
    if (*state == STATE_STOPPED) return ERR_STREAM_STOPPED;
    *state = STATE_PLAY;
    return RESULT_OK;
}

ResultCode RingtoneRelease(EngineInstance* engine, HostFile* file, SynthRecord* synth, void* record) {
    const ResultCode result = HostFileClose(engine->hostFiles, file);
    // On a close error the synth and record are kept, so Close can be called again.
    if (result != RESULT_OK) return result;
    if (synth != nullptr) SynthRelease(engine, synth);
    OrbFree(record);
    return RESULT_OK;
}

ResultCode RingtoneSetParamOf(MetadataCallback* metadata, uint8_t* endlessRepeat, int32_t id, intptr_t value) {
    switch (id) {
    case PARAM_METADATA_CALLBACK: {
        // The value is the record's address; the record is copied whole. A
        // null address removes the callback.
        const auto* source = reinterpret_cast<const MetadataCallback*>(value);
        *metadata = source != nullptr ? *source : MetadataCallback{};
        return RESULT_OK;
    }
    case PARAM_ENDLESS_REPEAT:
        *endlessRepeat = value != 0 ? 1 : 0;
        return RESULT_OK;
    default:
        return ERR_INVALID_PARAMETER;
    }
}

ResultCode RingtoneGetParamOf(SynthRecord* synth, uint8_t endlessRepeat, int32_t fileType, int32_t id,
                              intptr_t* outValue) {
    switch (id) {
    case PARAM_FILE_TYPE: *outValue = fileType; return RESULT_OK;
    case PARAM_SYNTH: *outValue = reinterpret_cast<intptr_t>(synth); return RESULT_OK;
    case PARAM_VOLUME_OFFSET: *outValue = kRingtoneVolumeOffset; return RESULT_OK;
    case PARAM_ENDLESS_REPEAT: *outValue = endlessRepeat; return RESULT_OK;
    default: return ERR_INVALID_PARAMETER;
    }
}

bool MetadataCanReport(const MetadataCallback& metadata) {
    // A buffer of at least one byte is needed because MetadataStore keeps its last byte as the
    // terminating zero.
    return metadata.function != nullptr && metadata.text != nullptr && metadata.bufferSize >= 1;
}

void MetadataClear(const MetadataCallback& metadata) {
    if (metadata.text == nullptr) return;
    for (int32_t i = 0; i < metadata.bufferSize; ++i) metadata.text[i] = 0;
}

void MetadataStore(const MetadataCallback& metadata, int32_t i, uint8_t byte) {
    // With bufferSize 8, bytes 0 to 6 are stored and byte 7 keeps the zero MetadataClear wrote;
    // text is not checked here, so callers store only after MetadataCanReport.
    if (i < metadata.bufferSize - 1) metadata.text[i] = static_cast<char>(byte);
}

void MetadataReportTitle(const MetadataCallback& metadata) {
    metadata.function(METADATA_TITLE, metadata.text, metadata.userData);
}

}  // namespace orb
