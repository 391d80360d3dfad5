// The body shared by the per-format fuzz targets: the input is opened from
// memory (no disk), offered to one parser only, prepared, parsed to its end
// in duration mode, rewound, and rendered for a few buffers. The render is
// kept short so that each target runs thousands of inputs a second; the
// whole-pipeline target covers long renders.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "engine/orb_engine.h"
#include "host/orb_hostmm.h"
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

inline int32_t UsedHostFiles(const EngineInstance* engine) {
    int32_t used = 0;
    for (int32_t i = 0; i < kHostFileCount; ++i) used += engine->hostFiles[i].data != nullptr;
    return used;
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

// Runs one input through parser alone. Aborts on a leaked file handle.
inline void RunFormat(const ParserInterface* parser, const uint8_t* data, size_t size) {
    const ParserInterface* const list[] = {parser, nullptr};
    EngineSetParserListForTesting(list);
    EngineInstance* engine = nullptr;
    if (EngineInit(&engine) != RESULT_OK) std::abort();
    StreamSlot* slot = nullptr;
    if (EngineOpenMemory(engine, data, size, &slot) == RESULT_OK) {
        MetadataCallback callback{};
        callback.function = CountItem;
        callback.text = metadataText;
        callback.bufferSize = sizeof(metadataText);
        parser->SetParam(engine, slot->parserData, PARAM_METADATA_CALLBACK, reinterpret_cast<intptr_t>(&callback));
        if (EnginePrepare(engine, slot) == RESULT_OK && Measure(engine, slot) == RESULT_OK) {
            static int16_t output[kFramesPerBuffer * 2];
            for (int32_t i = 0; i < kRenderedBuffers; ++i) {
                int32_t frames = 0;
                if (EngineRender(engine, output, kFramesPerBuffer, &frames) != RESULT_OK) break;
            }
        }
        if (EngineCloseFile(engine, slot) != RESULT_OK) std::abort();
    }
    if (UsedHostFiles(engine) != 0) std::abort();
    EngineShutdown(engine);
    EngineSetParserListForTesting(nullptr);
}

}  // namespace orb::fuzz
