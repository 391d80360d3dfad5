// Cost of one PCM stream buffer: 256 output frames resampled from sample
// data in memory, for the layouts and rates the WAV parser hands over.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "engine/orb_engine.h"
#include "host/orb_hostmm.h"
#include "pcm/orb_pcm.h"

namespace {

using namespace orb;

// Builds an engine with only a mix buffer and a stream table, opens a linear PCM stream over a
// file held in memory, and times one buffer render per iteration.
void RenderStream(benchmark::State& state, uint32_t rate, uint32_t flags) {
    std::array<int32_t, kFramesPerBuffer * 2> mix{};
    std::array<PCMStream, kPCMStreamCount> streams{};
    EngineInstance engine{};
    engine.mixBuffer = mix.data();
    engine.pcmStreams = streams.data();
    std::vector<uint8_t> bytes(1 << 20);
    // Bytes that change with the index give the resampler sample data that is not constant.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7919 >> 3);
    HostFile file{static_cast<int32_t>(bytes.size()), 0, 0, bytes.data()};

    PCMOpenParams params{};
    params.file = &file;
    params.decoderType = DECODER_LINEAR_PCM;
    params.sampleRate = rate;
    // The file has no header, so every byte of it counts as sample data.
    params.dataBytes = params.totalBytes = file.size;
    params.loop = 1;  // never runs out, whatever the iteration count
    params.flags = flags;
    params.gain = 0x7FFF;
    PCMStream* stream = nullptr;
    // An open failure skips the benchmark before any timed iteration runs.
    if (PCMStreamOpen(&engine, &params, &stream) != RESULT_OK) {
        state.SkipWithError("open failed");
        return;
    }
    for (auto _ : state) {
        // After SkipWithError the library stops the loop at its next check.
        if (PCMStreamRender(&engine, stream, kFramesPerBuffer) != RESULT_OK) state.SkipWithError("render failed");
        benchmark::DoNotOptimize(mix.data());
    }
    // Items are output frames, 256 per buffer whatever the source rate, so the 8000 Hz and 96000
    // Hz cases compare as frames produced per second.
    state.SetItemsProcessed(state.iterations() * kFramesPerBuffer);
}

void BM_PcmMono16At48000(benchmark::State& state) { RenderStream(state, 48000, 0); }
void BM_PcmStereo16At44100(benchmark::State& state) { RenderStream(state, 44100, PCM_FLAG_STEREO); }
void BM_PcmStereo16At96000(benchmark::State& state) { RenderStream(state, 96000, PCM_FLAG_STEREO); }
void BM_PcmMono8At8000(benchmark::State& state) { RenderStream(state, 8000, PCM_FLAG_8BIT | PCM_FLAG_UNSIGNED); }

BENCHMARK(BM_PcmMono16At48000);
BENCHMARK(BM_PcmStereo16At44100);
BENCHMARK(BM_PcmStereo16At96000);
BENCHMARK(BM_PcmMono8At8000);

}  // namespace
