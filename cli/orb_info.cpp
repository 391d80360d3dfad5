// --info: the input is opened, prepared and measured as for a render, and
// described as one JSON object per line.
#include "cli/orb_info.h"

#include <cstdio>

#include "engine/orb_result.h"

namespace orb {

namespace {

constexpr int32_t kItemBytes = 256;

struct Items {
    std::string title, author, copyright;
    char text[kItemBytes];
};

// The first of each item; lyrics and texts are events, not descriptions.
int32_t KeepItem(int32_t item, char* text, void* userData) {
    Items* items = static_cast<Items*>(userData);
    std::string* kept = item == METADATA_TITLE ? &items->title
                        : item == METADATA_AUTHOR ? &items->author
                        : item == METADATA_COPYRIGHT ? &items->copyright
                                                     : nullptr;
    if (kept != nullptr && kept->empty()) *kept = text;
    return 0;
}

// A JSON string. Bytes from 0x80 up are taken as Latin-1, as old files
// write them, so the line is always valid UTF-8.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

const char* FormatName(intptr_t fileType) {
    switch (fileType) {
        case FILE_TYPE_SMF_SINGLE:
        case FILE_TYPE_SMF_MULTI: return "midi";
        case FILE_TYPE_OTA: return "ota";
        case FILE_TYPE_RTTTL: return "rtttl";
        default: return "wav";
    }
}

}  // namespace

ResultCode InfoLine(EngineInstance* instance, const char* input, std::string* outLine) {
    *outLine = "{\"input\":" + Quoted(input);
    StreamSlot* slot = nullptr;
    ResultCode result = EngineOpenFile(instance, input, &slot);
    if (result != RESULT_OK) {
        *outLine += ",\"error\":" + Quoted(ResultName(result)) + "}";
        return result;
    }
    Items items;
    MetadataCallback callback{KeepItem, items.text, &items, kItemBytes};
    const ParserInterface* parser = slot->parser;
    if (parser->SetParam != nullptr) {
        // A parser without metadata leaves the items empty.
        (void)parser->SetParam(instance, slot->parserData, PARAM_METADATA_CALLBACK, reinterpret_cast<intptr_t>(&callback));
    }
    ResultCode prepared = RESULT_OK;
    int32_t lengthMs = 0;
    result = EnginePrepareAndMeasure(instance, slot, &lengthMs, &prepared);
    if (prepared != RESULT_OK) result = prepared;
    intptr_t fileType = 0;
    intptr_t tracks = 1;  // a ring tone's melody, a WAV file's sound
    if (result == RESULT_OK && parser->GetParam != nullptr) {
        // Unanswered parameters keep their defaults.
        (void)parser->GetParam(instance, slot->parserData, PARAM_FILE_TYPE, &fileType);
        (void)parser->GetParam(instance, slot->parserData, PARAM_TRACK_COUNT, &tracks);
    }
    // Nothing more can come of the stream: its close result changes nothing.
    (void)EngineCloseFile(instance, slot);
    if (result != RESULT_OK) {
        *outLine += ",\"error\":" + Quoted(ResultName(result)) + "}";
        return result;
    }
    *outLine += ",\"format\":" + Quoted(FormatName(fileType)) + ",\"play_length_ms\":" + std::to_string(lengthMs) +
                ",\"tracks\":" + std::to_string(tracks) + ",\"title\":" + Quoted(items.title) +
                ",\"author\":" + Quoted(items.author) + ",\"copyright\":" + Quoted(items.copyright) + "}";
    return RESULT_OK;
}

}  // namespace orb
