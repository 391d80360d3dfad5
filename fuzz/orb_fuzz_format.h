// The body shared by the per-format fuzz targets: the input is opened from
// memory (no disk), offered to one parser only, prepared, parsed to its end
// in duration mode, rewound, and rendered for a few buffers. The render is
// kept short so that each target runs thousands of inputs a second; the
// whole-pipeline target covers long renders. One engine instance serves
// every input (creating one costs more than most inputs do); after each
// input it must be back where it started, or the target aborts.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "engine/orb_engine.h"
#include "host/orb_hostmm.h"
#include "midi/orb_synth.h"
#include "parsers/orb_parsers.h"

namespace orb::fuzz {

inline constexpr int32_t kRenderedBuffers = 3;
inline constexpr int32_t kFramesPerBuffer = 256;

// A title buffer smaller than many titles, so that truncation is exercised.
inline char metadataText[16];
inline int32_t metadataItems = 0;

inline int32_t CountItem(int32_t, char* text, void*) {
    // Every item arrives terminated inside the buffer.
    bool terminated = false;
    for (int32_t i = 0; i < static_cast<int32_t>(sizeof(metadataText)); ++i) terminated |= text[i] == '\0';
    if (!terminated) std::abort();
    ++metadataItems;
    return 0;
}

// True when no file handle, stream slot, synth record or voice is in use.
inline bool EngineIsIdle(const EngineInstance* engine) {
    for (int32_t i = 0; i < HOST_FILE_COUNT; ++i) {
        if (engine->hostFiles[i].data != nullptr) return false;
    }
    for (const StreamSlot& slot : engine->streams) {
        if (slot.parserData != nullptr) return false;
    }
    const VoiceManager* vm = engine->voiceManager;
    for (const SynthRecord* synth : vm->synths) {
        if (synth != nullptr) return false;
    }
    return vm->activeVoices == 0;
}

inline EngineInstance* SharedEngine() {
    static EngineInstance* engine = [] {
        EngineInstance* created = nullptr;
        if (EngineInit(&created) != RESULT_OK) std::abort();
        return created;
    }();
    return engine;
}

// The command line's play-length pass: read the length the parser knows, or
// parse every event in duration mode and rewind.
inline ResultCode Measure(EngineInstance* engine, StreamSlot* slot) {
    const ParserInterface* parser = slot->parser;
    int32_t lengthMs = 0;
    if (parser->ReadMetadata != nullptr) return parser->ReadMetadata(engine, slot->parserData, &lengthMs);
    ResultCode result = parser->Reset(engine, slot->parserData);
    if (result != RESULT_OK) return result;
    slot->streamTime = 0;
    result = EngineParseTo(engine, slot, 0x7FFFFFFF, PARSE_MODE_DURATION);
    if (result != RESULT_OK) return result;
    slot->streamTime = 0;
    return parser->Reset(engine, slot->parserData);
}

// Runs one input through parser alone. Aborts when the input leaves
// anything of itself in the engine.
inline void RunFormat(const ParserInterface* parser, const uint8_t* data, size_t size) {
    const ParserInterface* const list[] = {parser, nullptr};
    EngineInstance* engine = SharedEngine();
    engine->parsers = list;
    StreamSlot* slot = nullptr;
    if (EngineOpenMemory(engine, data, size, &slot) == RESULT_OK) {
        MetadataCallback callback{};
        callback.function = CountItem;
        callback.text = metadataText;
        callback.bufferSize = sizeof(metadataText);
        // Every parser takes a metadata callback; its result has nothing to tell the fuzzer.
        (void)parser->SetParam(engine, slot->parserData, PARAM_METADATA_CALLBACK, reinterpret_cast<intptr_t>(&callback));
        if (EnginePrepare(engine, slot) == RESULT_OK && Measure(engine, slot) == RESULT_OK) {
            static int16_t output[kFramesPerBuffer * 2];
            for (int32_t i = 0; i < kRenderedBuffers; ++i) {
                int32_t frames = 0;
                if (EngineRender(engine, output, kFramesPerBuffer, &frames) != RESULT_OK) break;
            }
        }
        if (EngineCloseFile(engine, slot) != RESULT_OK) std::abort();
    }
    if (!EngineIsIdle(engine)) std::abort();
    engine->parsers = kParserList;
}

}  // namespace orb::fuzz
