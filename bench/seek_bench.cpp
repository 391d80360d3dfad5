// Cost of a seek into the middle of the longest MIDI file of the corpus
// (planetblupi_music003.mid, 20 minutes): the stream is rewound and its
// events up to the target are chased without sound.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "engine/orb.h"

namespace {

void SeekIntoTheMiddle(benchmark::State& state) {
    std::ifstream in(std::string(ORB_CORPUS_DIR) + "/midi/planetblupi_music003.mid", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    orb_engine* engine = orb_engine_new(nullptr);
    orb_stream* stream = nullptr;
    if (engine == nullptr || orb_stream_open_memory(engine, bytes.data(), bytes.size(), &stream) != ORB_RESULT_OK) {
        state.SkipWithError("the corpus file cannot be opened");
        orb_engine_free(engine);
        return;
    }
    const long middle = orb_stream_length_ms(stream) / 2;
    for (auto _ : state) {
        if (orb_stream_seek(stream, middle) != ORB_RESULT_OK) state.SkipWithError("seek failed");
    }
    orb_engine_free(engine);
}
BENCHMARK(SeekIntoTheMiddle)->Unit(benchmark::kMillisecond);

}  // namespace
