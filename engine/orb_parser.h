// The contract between the engine and the file parsers: the thirteen-slot
// ParserInterface table, the stream slot that holds an open stream and the
// metadata callback record.
#pragma once

#include "engine/orb_types.h"

namespace orb {

// Called by a parser for each metadata item it meets; the result is ignored.
using MetadataFunction = int32_t (*)(int32_t itemType, char* text, void* userData);

// Installed through PARAM_METADATA_CALLBACK (the value is the record's
// address) and copied whole by the parser. A parser copies at most
// bufferSize - 1 bytes of an item into text and adds a zero byte.
struct MetadataCallback {
    MetadataFunction function;
    char* text;
    void* userData;
    int32_t bufferSize;
};

// One table of operations per file format. Every operation takes the engine
// first and, from Prepare on, the parser's own data second. Slots marked
// optional may be null; the engine tests them before calling.
struct ParserInterface {
    ResultCode (*Recognize)(EngineInstance* engine, HostFile* file, void** outData, int32_t offset);
    ResultCode (*Prepare)(EngineInstance* engine, void* data);
    ResultCode (*GetTime)(EngineInstance* engine, void* data, int32_t* outMs);    // optional
    ResultCode (*ParseEvents)(EngineInstance* engine, void* data, int32_t mode);  // optional
    ResultCode (*GetState)(EngineInstance* engine, void* data, int32_t* outState);
    ResultCode (*Close)(EngineInstance* engine, void* data);
    ResultCode (*Reset)(EngineInstance* engine, void* data);
    ResultCode (*Pause)(EngineInstance* engine, void* data);                       // optional
    ResultCode (*Resume)(EngineInstance* engine, void* data);                      // optional
    ResultCode (*Locate)(EngineInstance* engine, void* data, int32_t ms);          // optional
    // Parameter values are 32-bit numbers, or addresses for PARAM_SYNTH and
    // PARAM_METADATA_CALLBACK, hence pointer width.
    ResultCode (*SetParam)(EngineInstance* engine, void* data, int32_t id, intptr_t value);     // optional
    ResultCode (*GetParam)(EngineInstance* engine, void* data, int32_t id, intptr_t* outValue); // optional
    ResultCode (*ReadMetadata)(EngineInstance* engine, void* data, int32_t* outLengthMs);       // optional
};

// Stream slot flags.
inline constexpr uint8_t SLOT_PARSED = 0x01;          // events of the current buffer delivered
inline constexpr uint8_t SLOT_PAUSE_PENDING = 0x02;   // next render calls the parser's Pause
inline constexpr uint8_t SLOT_RESUME_PENDING = 0x08;  // next render calls the parser's Resume

// One open stream. A slot is free while parserData is null.
struct StreamSlot {
    const ParserInterface* parser;
    uint32_t streamTime;   // play position in 1/256 ms
    uint32_t timeStep;     // advance per rendered buffer: kTimeStepPerBuffer
    int32_t repeatCount;   // 0 plays once, > 0 repeats that often, < 0 without end
    void* parserData;
    uint8_t volume;        // 0..100, default 100
    uint8_t flags;
};

// The parsers the engine offers a file to, in order; ends with a null entry.
// Each parser module adds its table to this list (parsers/orb_parserlist.cpp).
extern const ParserInterface* const kParserList[];

}  // namespace orb
