// Cost of the FM voices: one buffer with 64 voices sounding, a mix of the
// built-in bank's instruments and algorithms. Reports the time per voice per
// buffer and the real-time factor (seconds of audio per second of CPU).
// BM_FM64VoicesBatched takes the path ORB_SIMD or the machine chooses;
// BM_FMVoicesOnPath sets each vector path this machine has against voice by
// voice for fewer voices, which is where a group of lanes starts to pay.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "fm/orb_bank.h"
#include "fm/orb_fm.h"
#include "fm/orb_fmrender.h"
#include "midi/orb_synth.h"

namespace orb {
namespace {

struct Scene {
    std::unique_ptr<VoiceManager> vm = std::make_unique<VoiceManager>();
    SynthRecord synth{};
    int32_t mix[2 * kFramesPerBuffer] = {};
    uint16_t regions[kMaxVoices];
    int32_t voices;

    explicit Scene(int32_t voiceCount = kMaxVoices) : voices(voiceCount) {
        synth.soundBank = &kBuiltInSoundBank;
        synth.gain = 10351;  // a Standard MIDI File stream at volume 100
        for (int32_t c = 0; c < kMidiChannels; ++c) {
            SynthChannel& ch = synth.channels[c];
            ch.pitchBend = 8192;
            ch.pitchBendRange = 200;
            ch.volume = 100;
            ch.expression = 127;
            ch.pan = static_cast<uint8_t>(16 + 6 * c);
            ch.modulation = static_cast<uint8_t>(c * 5);
            ch.flags = CHANNEL_CHANGED;
        }
        synth.channels[9].flags |= CHANNEL_RHYTHM;
        // Steps through the bank so every algorithm, noise operators and
        // drums take part in their usual proportions.
        for (int32_t v = 0; v < voices; ++v) {
            regions[v] = static_cast<uint16_t>((v * 37 + 11) % kBuiltInSoundBank.regionCount);
            Start(v);
        }
    }

    void Start(int32_t v) {
        SynthVoice* voice = &vm->voices[v];
        const bool drum = regions[v] >= 128;
        voice->channel = static_cast<uint8_t>(drum ? 9 : v % 9);
        voice->note = static_cast<uint8_t>(drum ? 35 + regions[v] - 128 : 40 + (v * 7) % 44);
        voice->velocity = static_cast<uint8_t>(64 + (v * 13) % 64);
        voice->state = VOICE_START;
        (void)kFMSynthInterface.start(vm.get(), &synth, voice, v, regions[v]);
    }

    // One buffer; a voice that has finished starts again, so all sound.
    void Render(bool batched) {
        std::memset(mix, 0, sizeof mix);
        if (batched) FMRenderPassBegin(&vm->fm);
        for (int32_t v = 0; v < voices; ++v) {
            if (kFMSynthInterface.render(vm.get(), &synth, &vm->voices[v], v, mix, kFramesPerBuffer) != 0) Start(v);
        }
        if (batched) FMRenderPassEnd(&vm->fm);
    }
};

void Report(benchmark::State& state, int32_t voices = kMaxVoices) {
    const double buffers = static_cast<double>(state.iterations());
    state.counters["ns_per_voice_buffer"] =
        benchmark::Counter(buffers * voices * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter(buffers * kFramesPerBuffer / 48000.0, benchmark::Counter::kIsRate);
}

void BM_FM64VoicesBatched(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        scene.Render(true);
        benchmark::DoNotOptimize(scene.mix);
    }
    Report(state);
}
BENCHMARK(BM_FM64VoicesBatched);

void BM_FM64VoicesOneByOne(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        scene.Render(false);
        benchmark::DoNotOptimize(scene.mix);
    }
    Report(state);
}
BENCHMARK(BM_FM64VoicesOneByOne);

// Path 0 is voice by voice; the others are the FMLanePath values.
void BM_FMVoicesOnPath(benchmark::State& state) {
    const FMLanePath path = static_cast<FMLanePath>(state.range(0));
    const int32_t voices = static_cast<int32_t>(state.range(1));
    if (path != kFMLanesScalar && !FMLanePathUsable(path)) {
        state.SkipWithError("this machine has no such path");
        return;
    }
    Scene scene(voices);
    FMSetLanePath(&scene.vm->fm, path);
    for (auto _ : state) {
        scene.Render(true);
        benchmark::DoNotOptimize(scene.mix);
    }
    Report(state, voices);
}
BENCHMARK(BM_FMVoicesOnPath)
    ->ArgNames({"path", "voices"})
    ->ArgsProduct({{kFMLanesScalar, kFMLanesAVX2, kFMLanesAVX512, kFMLanesNEON}, {4, 8, 12, 16, 24, 32, 64}});

}  // namespace
}  // namespace orb
