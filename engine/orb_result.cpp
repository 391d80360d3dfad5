#include "engine/orb_result.h"

namespace orb {

namespace {

struct ResultEntry {
    ResultCode code;
    const char* name;
    const char* text;
};

// Every code in orb_types.h, in value order. The texts speak of the file and
// the engine a person handed the input to, not of the functions behind them.
constexpr ResultEntry kResultTable[] = {
    {RESULT_OK, "RESULT_OK", "success"},
    {RESULT_END_OF_DATA, "RESULT_END_OF_DATA", "the data ended too early"},
    {ERR_FAILURE, "ERR_FAILURE", "the output could not be written"},
    {ERR_OUT_OF_MEMORY, "ERR_OUT_OF_MEMORY", "out of memory"},
    {ERR_FILE_POSITION, "ERR_FILE_POSITION", "a position outside the file's data was asked for"},
    {ERR_FILE_SEEK, "ERR_FILE_SEEK", "the file's size cannot be measured, or it is 2 GiB or larger"},
    {ERR_FILE_OPEN, "ERR_FILE_OPEN", "the file cannot be opened"},
    {ERR_INVALID_HANDLE, "ERR_INVALID_HANDLE", "a file handle without data was used"},
    {ERR_PARAMETER_RANGE, "ERR_PARAMETER_RANGE", "a value is outside its allowed range"},
    {ERR_TOO_MANY_FILES, "ERR_TOO_MANY_FILES", "too many files are open at once"},
    {ERR_UNRECOGNIZED_FORMAT, "ERR_UNRECOGNIZED_FORMAT", "not a recognised MIDI, RTTTL, OTA or WAV file"},
    {ERR_BUFFER_SIZE, "ERR_BUFFER_SIZE", "a buffer of an unsupported size was asked for"},
    {ERR_FILE_FORMAT, "ERR_FILE_FORMAT", "the file's content is malformed"},
    {ERR_LOCATE_BEYOND_END, "ERR_LOCATE_BEYOND_END", "a position beyond the end of the sound was asked for"},
    {ERR_SAMPLE_FORMAT, "ERR_SAMPLE_FORMAT", "the sample data are in a form that cannot be decoded"},
    {ERR_NO_FREE_PCM_STREAM, "ERR_NO_FREE_PCM_STREAM", "too many sampled sounds are playing at once"},
    {ERR_STREAM_STOPPED, "ERR_STREAM_STOPPED", "the stream has already stopped"},
    {ERR_FILE_READ, "ERR_FILE_READ", "the file cannot be read, or it is empty"},
    {ERR_HANDLE_NOT_FOUND, "ERR_HANDLE_NOT_FOUND", "a shared file handle lost its partner"},
    {ERR_TOO_MANY_STREAMS, "ERR_TOO_MANY_STREAMS", "too many streams are open at once"},
    {ERR_INVALID_PARAMETER, "ERR_INVALID_PARAMETER", "a parameter is not supported for this kind of file"},
    {ERR_NOT_AVAILABLE, "ERR_NOT_AVAILABLE", "the operation is not available for this stream"},
    {ERR_SOUND_BANK_MISMATCH, "ERR_SOUND_BANK_MISMATCH", "the sound bank does not match the engine"},
    {ERR_INVALID_STATE, "ERR_INVALID_STATE", "the stream is not in a state that allows the operation"},
    {ERR_NO_FREE_SYNTH, "ERR_NO_FREE_SYNTH", "too many synthesizer streams are open at once"},
    {ERR_QUEUE_FULL, "ERR_QUEUE_FULL", "the live input's queue is full"},
};

constexpr const char* kUnknownResult = "unknown result code";

const ResultEntry* Find(ResultCode code) {
    for (const ResultEntry& entry : kResultTable) {
        if (entry.code == code) return &entry;
    }
    return nullptr;
}

}  // namespace

const char* ResultName(ResultCode code) {
    const ResultEntry* entry = Find(code);
    return entry != nullptr ? entry->name : kUnknownResult;
}

const char* ResultText(ResultCode code) {
    const ResultEntry* entry = Find(code);
    return entry != nullptr ? entry->text : kUnknownResult;
}

}  // namespace orb
