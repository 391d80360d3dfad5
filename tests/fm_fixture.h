// A hand-built synth record, voice manager and tiny sound bank for driving the
// FM voice operations directly.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "fm/orb_bank.h"
#include "fm/orb_fm.h"
#include "midi/orb_synth.h"

namespace orb::test {

// A region from its 40 stored bytes (the bank's byte rows are little-endian).
inline FMRegion RegionFromBytes(const uint8_t (&bytes)[40]) {
    FMRegion region;
    std::memcpy(&region, bytes, sizeof region);
    return region;
}

// Four rows as the bank stores them: program 0, program 56, drum keys 35 and 37.
inline constexpr uint8_t kRegionRows[4][40] = {
    {0x05, 0x80, 0x00, 0x7F, 0x00, 0xFF, 0x08, 0x00, 0x02, 0x02, 0xEF, 0x2F, 0x61, 0x00, 0xB8, 0x03,
     0x01, 0x00, 0xF4, 0x59, 0x72, 0x00, 0xF8, 0x02, 0x2A, 0x0D, 0xF4, 0x31, 0x4C, 0x28, 0xC0, 0x02,
     0xFF, 0xFF, 0xE3, 0x61, 0x33, 0xA0, 0xD4, 0x02},
    {0x05, 0x80, 0x00, 0x7F, 0x00, 0x84, 0xE9, 0x00, 0x00, 0x00, 0xC3, 0x5F, 0x40, 0xF0, 0xD0, 0x00,
     0x00, 0x00, 0xE1, 0x5E, 0x40, 0xF8, 0xF0, 0x00, 0x00, 0x00, 0xFE, 0x7F, 0x00, 0x04, 0xC4, 0x04,
     0x6E, 0x07, 0xE4, 0x5F, 0x01, 0xF8, 0xC8, 0x00},
    {0x05, 0x00, 0x23, 0x23, 0x00, 0xFF, 0x67, 0x00, 0x03, 0x00, 0xD7, 0x44, 0x41, 0x00, 0xCC, 0x02,
     0x5C, 0xF9, 0xF9, 0x5F, 0xB1, 0x00, 0xFC, 0x02, 0xFE, 0x14, 0xEC, 0x90, 0xCC, 0x00, 0xB0, 0x03,
     0x72, 0x00, 0xFD, 0x90, 0xB3, 0x00, 0xC8, 0x03},
    {0x1A, 0x00, 0x25, 0x25, 0xF0, 0x80, 0xD8, 0x00, 0xDC, 0x0A, 0xFF, 0x10, 0x00, 0x70, 0xC8, 0x03,
     0xD8, 0x0E, 0xFF, 0x20, 0x00, 0x00, 0xF0, 0x03, 0xC5, 0x09, 0xFB, 0x30, 0x00, 0x30, 0xF0, 0x03,
     0xBF, 0x0A, 0xFE, 0x30, 0x00, 0x00, 0xF4, 0x03},
};

// A plain region: algorithm 0, every operator a full-level sine at the note's
// pitch with instant attack, no decay, no key scaling and no LFO.
inline FMRegion PlainRegion(uint16_t flags = 0) {
    FMRegion region{};
    region.flags = static_cast<uint16_t>(flags | FM_LAST_REGION);
    region.highKey = 127;
    for (FMOperatorParams& op : region.ops) {
        op.rates = 0xF0;         // attack 15, decay rate 0
        op.velRelease = 0x0F;    // no velocity sensitivity, fastest release
        op.sustain = 0xFC;       // sustain at the top
        op.outputLevel = 0xFC;   // full output
    }
    return region;
}

struct FMFixture {
    std::vector<FMRegion> regions;
    SoundBank bank{};
    SynthRecord synth{};
    std::unique_ptr<VoiceManager> vm = std::make_unique<VoiceManager>();
    std::vector<int32_t> mix = std::vector<int32_t>(2 * kFramesPerBuffer);

    explicit FMFixture(std::vector<FMRegion> regionList) : regions(std::move(regionList)) {
        bank.regions = regions.data();
        bank.regionCount = static_cast<uint16_t>(regions.size());
        synth.soundBank = &bank;
        synth.gain = 32767;
        for (SynthChannel& ch : synth.channels) {
            ch.pitchBend = 8192;
            ch.pitchBendRange = 200;
            ch.volume = 127;
            ch.expression = 127;
            ch.pan = 64;
            ch.flags = CHANNEL_CHANGED;
        }
    }

    SynthVoice* Start(int32_t index, uint16_t region, uint8_t note, uint8_t velocity = 127, uint8_t channel = 0) {
        SynthVoice* voice = &vm->voices[index];
        voice->channel = channel;
        voice->note = note;
        voice->velocity = velocity;
        voice->state = VOICE_START;
        (void)kFMSynthInterface.start(vm.get(), &synth, voice, index, region);
        return voice;
    }

    // Renders one buffer of a voice into a cleared mix buffer.
    int32_t Render(int32_t index) {
        std::fill(mix.begin(), mix.end(), 0);
        return kFMSynthInterface.render(vm.get(), &synth, &vm->voices[index], index, mix.data(), kFramesPerBuffer);
    }

    FMVoiceState& State(int32_t index) { return vm->fm.voices[index]; }
    FMVoiceOutput& Output(int32_t index) { return vm->fm.outputs[index]; }

    bool MixIsSilent() const {
        for (int32_t v : mix) if (v != 0) return false;
        return true;
    }
};

}  // namespace orb::test
