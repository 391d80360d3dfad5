// The MIDI message parser: one byte at a time, with running status, into the
// synth record of the stream that produced the bytes. Channel messages go to
// the synth and voice operations; a handful of system exclusive messages
// (GM and GM2 System On, Master Volume, SP-MIDI polyphony) are recognised by a
// small state machine and everything else is ignored.
#include "midi/orb_midi.h"

#include "engine/orb_engine.h"
#include "midi/orb_synth.h"

namespace orb {

namespace {

// States of the system exclusive recogniser (MIDIParserState::sysexState).
// A message stays on the recognised path only while every byte matches; any
// other byte sends it to SYSEX_IGNORE until the next 0xF0.
enum SysexState : uint8_t {
    SYSEX_IGNORE = 0,
    SYSEX_START,
    SYSEX_NON_REAL_TIME,
    SYSEX_NON_REAL_TIME_ALL,
    SYSEX_GENERAL_MIDI,
    SYSEX_REAL_TIME,
    SYSEX_REAL_TIME_ALL,
    SYSEX_DEVICE_CONTROL,
    SYSEX_MASTER_VOLUME_LSB,
    SYSEX_MASTER_VOLUME_MSB,
    SYSEX_MIP,
    SYSEX_MIP_CHANNEL,
    SYSEX_MIP_VALUE,
    SYSEX_DONE,
};

constexpr uint8_t kSysexNonRealTime = 0x7E;
constexpr uint8_t kSysexRealTime = 0x7F;
constexpr uint8_t kSysexDeviceAll = 0x7F;  // the only device id answered
constexpr uint8_t kSysexGeneralMidi = 0x09;
constexpr uint8_t kSysexGmOn = 0x01;
constexpr uint8_t kSysexGm2On = 0x03;
constexpr uint8_t kSysexDeviceControl = 0x04;
constexpr uint8_t kSysexMasterVolume = 0x01;
constexpr uint8_t kSysexSpMidi = 0x0B;
constexpr uint8_t kSysexMipMessage = 0x01;
constexpr uint8_t kMipPairs = 16;

// One data byte of a system exclusive message.
void SysexData(VoiceManager* vm, SynthRecord* synth, MIDIParserState* state, uint8_t byte) {
    uint8_t next = SYSEX_IGNORE;
    switch (state->sysexState) {
        case SYSEX_START:
            if (byte == kSysexNonRealTime) next = SYSEX_NON_REAL_TIME;
            else if (byte == kSysexRealTime) next = SYSEX_REAL_TIME;
            break;
        case SYSEX_NON_REAL_TIME:
            if (byte == kSysexDeviceAll) next = SYSEX_NON_REAL_TIME_ALL;
            break;
        case SYSEX_NON_REAL_TIME_ALL:
            if (byte == kSysexGeneralMidi) next = SYSEX_GENERAL_MIDI;
            break;
        case SYSEX_GENERAL_MIDI:
            if (byte == kSysexGmOn || byte == kSysexGm2On) {
                state->flags |= PARSER_GM_ON;
                SynthReset(vm, synth, false);
                SynthClearMIP(synth);
                next = SYSEX_DONE;
            }
            break;
        case SYSEX_REAL_TIME:
            if (byte == kSysexDeviceAll) next = SYSEX_REAL_TIME_ALL;
            break;
        case SYSEX_REAL_TIME_ALL:
            if (byte == kSysexDeviceControl) next = SYSEX_DEVICE_CONTROL;
            else if (byte == kSysexSpMidi) next = SYSEX_MIP;
            break;
        case SYSEX_DEVICE_CONTROL:
            if (byte == kSysexMasterVolume) next = SYSEX_MASTER_VOLUME_LSB;
            break;
        case SYSEX_MASTER_VOLUME_LSB:
            state->data1 = byte;
            next = SYSEX_MASTER_VOLUME_MSB;
            break;
        case SYSEX_MASTER_VOLUME_MSB: {
            // Square law of the 14-bit volume: 0x2000 gives 8192, 0x3FFF gives 32764.
            uint32_t twice = 2u * ((uint32_t(byte) << 7) | state->data1);
            synth->gain = uint16_t((twice * twice) >> 15);
            synth->flags |= SYNTH_CHANGED;
            next = SYSEX_DONE;
            break;
        }
        case SYSEX_MIP:
            if (byte == kSysexMipMessage) {
                SynthClearMIP(synth);
                state->data1 = 0;  // pairs received so far
                next = SYSEX_MIP_CHANNEL;
            }
            break;
        case SYSEX_MIP_CHANNEL:
            if (byte < kMidiChannels) {
                state->data2 = byte;
                next = SYSEX_MIP_VALUE;
            } else {
                SynthClearMIP(synth);
            }
            break;
        case SYSEX_MIP_VALUE: {
            // Until SynthApplyMIP, mipGroup holds the channel's position in the message.
            SynthChannel* channel = &synth->channels[state->data2 & 0x0F];
            channel->mipGroup = state->data1;
            channel->mipValue = byte;
            state->data1++;
            if (state->data1 == kMipPairs) {
                SynthApplyMIP(vm, synth);
                next = SYSEX_DONE;
            } else {
                next = SYSEX_MIP_CHANNEL;
            }
            break;
        }
        default:  // SYSEX_DONE, SYSEX_IGNORE and anything unknown
            break;
    }
    state->sysexState = next;
}

// 0xF0 starts a message; 0xF7 ends one, applying an SP-MIDI message that
// named fewer than 16 channels.
void SysexStatus(VoiceManager* vm, SynthRecord* synth, MIDIParserState* state, uint8_t byte) {
    if (byte == 0xF0) {
        state->sysexState = SYSEX_START;
        return;
    }
    if (state->sysexState == SYSEX_MIP_CHANNEL) SynthApplyMIP(vm, synth);
    state->sysexState = SYSEX_IGNORE;
}

void Dispatch(VoiceManager* vm, SynthRecord* synth, MIDIParserState* state, int32_t mode) {
    const uint8_t channel = state->status & 0x0F;
    const uint8_t data1 = state->data1;
    const uint8_t data2 = state->data2;
    switch (state->status & 0xF0) {
        case 0x80:
            SynthNoteOff(vm, synth, channel, data1);  // release velocity ignored
            break;
        case 0x90:
            if (data2 == 0) {
                SynthNoteOff(vm, synth, channel, data1);
            } else {
                state->flags |= PARSER_NOTE_ON;
                if (mode != PARSE_MODE_CHASE) SynthNoteOn(vm, synth, channel, data1, data2);
            }
            break;
        case 0xB0:
            SynthControlChange(vm, synth, channel, data1, data2);
            break;
        case 0xC0:
            SynthProgramChange(synth, channel, data1);
            break;
        case 0xD0:
            synth->channels[channel].channelPressure = data1;
            synth->channels[channel].flags |= CHANNEL_CHANGED;
            break;
        case 0xE0:
            synth->channels[channel].pitchBend = uint16_t((data2 << 7) | data1);
            synth->channels[channel].flags |= CHANNEL_CHANGED;
            break;
        default:  // polyphonic key pressure and song position
            break;
    }
}

}  // namespace

ResultCode MIDIStreamByte(EngineInstance* engine, SynthRecord* synth, MIDIParserState* state, uint8_t byte,
                          int32_t mode) {
    const bool act = mode != PARSE_MODE_DURATION;
    VoiceManager* vm = engine->voiceManager;

    // System real-time bytes may fall anywhere, even inside a message.
    if (byte >= 0xF8) return RESULT_OK;

    if (byte & 0x80) {
        state->runningStatus = byte;
        state->expectSecondByte = 0;
        if (byte == 0xF0 || byte == 0xF7) {
            if (act) SysexStatus(vm, synth, state, byte);
        } else if (byte < 0xF4) {
            state->messageInProgress = 1;
        }
        // 0xF4 to 0xF6 carry nothing and leave messageInProgress alone.
        return RESULT_OK;
    }

    if (state->expectSecondByte) {
        state->data2 = byte;
        state->expectSecondByte = 0;
        state->messageInProgress = 0;
        if (act) Dispatch(vm, synth, state, mode);
        return RESULT_OK;
    }

    if (state->runningStatus == 0) {
        state->messageInProgress = 0;  // a data byte with nothing to belong to
        return RESULT_OK;
    }

    state->status = state->runningStatus;
    const uint8_t status = state->status;
    if (status < 0xC0 || (status >= 0xE0 && status < 0xF0)) {
        state->data1 = byte;
        state->expectSecondByte = 1;
        state->messageInProgress = 1;
    } else if (status < 0xE0) {
        state->data1 = byte;
        state->messageInProgress = 0;
        if (act) Dispatch(vm, synth, state, mode);
    } else if (status == 0xF0) {
        // Every data byte up to the next status byte belongs to the message.
        if (act) SysexData(vm, synth, state, byte);
    } else {
        // Running status never survives a system common message. Song
        // position takes a second byte, which dispatch then ignores.
        state->runningStatus = 0;
        if (status == 0xF2) state->expectSecondByte = 1;
        else state->messageInProgress = 0;
    }
    return RESULT_OK;
}

}  // namespace orb
