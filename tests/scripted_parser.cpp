/*
 * Implements the scripted parsers as free functions over a heap ScriptedData that recognition
 * creates and Close deletes, plus small file and report helpers for tests. Recognition copies the
 * file-level script, so a test fills NextScript() before opening a file, and later edits reach
 * only later streams. Each ParseEvents hands out one scripted time and, after the last one, moves
 * the stream to STOPPING; GetState then counts the stopping calls down to STOPPED. Every stream
 * writes into the one shared log, which only ResetScript clears.
 */
#include "tests/scripted_parser.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/orb_report.h"
#include "host/orb_hostmm.h"

namespace orb::test {

namespace {

// Copied into each stream at recognition; changing it afterwards does not reach streams already
// open.
ParserScript nextScript;
ParserLog parserLog;

struct ScriptedData {
    HostFile* file;
    ParserScript script;
    // Only Prepare leaves STATE_OPEN; ParseEvents delivers nothing before that.
    int32_t state = STATE_OPEN;
    // Index of the next event to deliver; GetTime reads it and Reset sets it back to 0.
    size_t next = 0;
    // Loaded from stoppingStates when the last event goes out, then counted down by GetState.
    int32_t stoppingLeft = 0;
    int32_t getStateCalls = 0;
    int32_t parseCalls = 0;
};

ScriptedData* Data(void* data) { return static_cast<ScriptedData*>(data); }

// Answers RESULT_OK with no data for a file it does not claim, so the engine can offer the file to
// the next parser; a scripted recognizeResult is returned before any byte is read. Because the
// script's timed flag must match, at most one of the two scripted parsers claims a given file.
ResultCode RecognizeIf(bool timed, EngineInstance*, HostFile* file, void** outData, int32_t offset) {
    parserLog.calls.push_back("Recognize");
    if (nextScript.recognizeResult != RESULT_OK) return nextScript.recognizeResult;
    if (nextScript.timed != timed) return RESULT_OK;
    char magic[4] = {};
    int32_t count = 0;
    (void)HostFileReadBlock(file, magic, 4, &count);
    // A file at a non-zero offset or shorter than four bytes is never claimed.
    if (offset != 0 || count != 4 || std::memcmp(magic, "SCRP", 4) != 0) return RESULT_OK;
    ScriptedData* data = new ScriptedData{file, nextScript};
    // Event times written after the magic ("SCRP 0 6 12") replace the script's.
    std::string rest(static_cast<size_t>(file->size - HostFileTell(file)), '\0');
    (void)HostFileReadBlock(file, rest.data(), static_cast<int32_t>(rest.size()), &count);
    // Reading stops at the first token that is not a number, so "SCRP 0 6 12" gives {0, 6, 12},
    // and a remainder without numbers keeps the script's own times.
    std::istringstream times(rest);
    std::vector<int32_t> fromFile;
    for (int32_t t = 0; times >> t;) fromFile.push_back(t);
    if (!fromFile.empty()) data->script.eventTimesMs = fromFile;
    *outData = data;
    return RESULT_OK;
}

ResultCode RecognizeTimed(EngineInstance* e, HostFile* f, void** out, int32_t offset) {
    return RecognizeIf(true, e, f, out, offset);
}

ResultCode RecognizeUntimed(EngineInstance* e, HostFile* f, void** out, int32_t offset) {
    return RecognizeIf(false, e, f, out, offset);
}

// A second Prepare is refused; a failing one moves to stateAfterFailedPrepare, so a test can leave
// the stream open or put it in error.
ResultCode Prepare(EngineInstance*, void* data) {
    ScriptedData* d = Data(data);
    parserLog.calls.push_back("Prepare");
    if (d->state != STATE_OPEN) return ERR_INVALID_STATE;
    if (d->script.prepareResult != RESULT_OK) {
        d->state = d->script.stateAfterFailedPrepare;
        return d->script.prepareResult;
    }
    d->state = STATE_READY;
    return RESULT_OK;
}

// Reports the time of the event to deliver next, and after the last one that last time: with {0,
// 6, 12} it reads 0, then 6 and 12 after one and two deliveries, and stays 12.
ResultCode GetTime(EngineInstance*, void* data, int32_t* outMs) {
    ScriptedData* d = Data(data);
    const std::vector<int32_t>& times = d->script.eventTimesMs;
    if (times.empty()) {
        *outMs = 0;
    } else {
        *outMs = d->next < times.size() ? times[d->next] : times.back();
    }
    return RESULT_OK;
}

// The marker for event n, e.g. 3 << 16 = 196608 for the third, goes into the first mix value;
// mixOnDelivery values are then added one per mix value and must not outnumber them.
void AddToMix(EngineInstance* engine, ScriptedData* d) {
    if (d->script.markEvents) engine->mixBuffer[0] += static_cast<int32_t>(d->next + 1) << 16;
    for (size_t i = 0; i < d->script.mixOnDelivery.size(); ++i) engine->mixBuffer[i] += d->script.mixOnDelivery[i];
}

// The failing call is counted before any delivery, so it consumes no event and leaves the state
// alone. With no times at all the first call already moves to STOPPING. Duration mode logs the
// event but adds nothing to the mix.
ResultCode ParseEvents(EngineInstance* engine, void* data, int32_t mode) {
    ScriptedData* d = Data(data);
    if (d->state == STATE_OPEN || d->state == STATE_ERROR) return RESULT_OK;
    if (++d->parseCalls == d->script.failParseEventsAt) return d->script.failResult;
    const std::vector<int32_t>& times = d->script.eventTimesMs;
    if (d->next < times.size()) {
        parserLog.events.push_back({times[d->next], mode});
        if (mode == PARSE_MODE_PLAY) AddToMix(engine, d);
        ++d->next;
    }
    if (d->next >= times.size()) {
        d->state = STATE_STOPPING;
        d->stoppingLeft = d->script.stoppingStates;
    } else {
        d->state = STATE_PLAY;
    }
    return RESULT_OK;
}

// The scripted failure is checked before forcing, and forcing repeats on every later call. With
// stoppingStates 2 the stream answers STOPPING twice after the end and STOPPED from the third call
// on; -1 skips the countdown.
ResultCode GetState(EngineInstance*, void* data, int32_t* outState) {
    ScriptedData* d = Data(data);
    ++d->getStateCalls;
    if (d->getStateCalls == d->script.failGetStateAt) return d->script.failResult;
    if (d->script.forceStateAt != 0 && d->getStateCalls >= d->script.forceStateAt) d->state = d->script.forcedState;
    if (d->state == STATE_STOPPING && d->script.stoppingStates >= 0) {
        if (d->stoppingLeft > 0) {
            --d->stoppingLeft;
        } else {
            d->state = STATE_STOPPED;
        }
    }
    *outState = d->state;
    return RESULT_OK;
}

// The host file and the data are released before the scripted result is returned, so even a
// failing Close leaves nothing open.
ResultCode Close(EngineInstance* engine, void* data) {
    ScriptedData* d = Data(data);
    parserLog.calls.push_back("Close");
    ++parserLog.closes;
    (void)HostFileClose(engine->hostFiles, d->file);
    const ResultCode result = d->script.closeResult;
    delete d;
    return result;
}

// A scripted failure leaves state and position as they were; success rewinds to the first event
// without clearing the call counters.
ResultCode Reset(EngineInstance*, void* data) {
    ScriptedData* d = Data(data);
    parserLog.calls.push_back("Reset");
    if (d->script.resetResult != RESULT_OK) return d->script.resetResult;
    d->state = STATE_READY;
    d->next = 0;
    return RESULT_OK;
}

ResultCode Pause(EngineInstance*, void* data) {
    parserLog.calls.push_back("Pause");
    Data(data)->state = STATE_PAUSED;
    return RESULT_OK;
}

ResultCode Resume(EngineInstance*, void* data) {
    parserLog.calls.push_back("Resume");
    Data(data)->state = STATE_PLAY;
    return RESULT_OK;
}

ResultCode SetParam(EngineInstance*, void* data, int32_t id, intptr_t value) {
    if (id == PARAM_GAIN && Data(data)->script.takesGainParam) {
        parserLog.gainParam = static_cast<int32_t>(value);
        return RESULT_OK;
    }
    return ERR_INVALID_PARAMETER;
}

ResultCode GetParam(EngineInstance*, void* data, int32_t id, intptr_t* outValue) {
    const ParserScript& script = Data(data)->script;
    if (id == PARAM_VOLUME_OFFSET && script.volumeOffset >= 0) {
        *outValue = script.volumeOffset;
        return RESULT_OK;
    }
    // Every stream offers the same record in the log, so tests inspect the synth through
    // Log().synth.
    if (id == PARAM_SYNTH && !script.takesGainParam) {
        *outValue = reinterpret_cast<intptr_t>(&parserLog.synth);
        return RESULT_OK;
    }
    return ERR_INVALID_PARAMETER;
}

ResultCode ReadMetadata(EngineInstance*, void* data, int32_t* outLengthMs) {
    parserLog.calls.push_back("ReadMetadata");
    *outLengthMs = Data(data)->script.metadataLengthMs;
    return RESULT_OK;
}

}  // namespace

// Entries follow the order of ParserInterface; null entries are operations this parser leaves out.
const ParserInterface kScriptedParser = {
    RecognizeTimed, Prepare, GetTime, ParseEvents, GetState, Close, Reset, Pause, Resume, nullptr,
    SetParam, GetParam, nullptr,
};

const ParserInterface kUntimedScriptedParser = {
    RecognizeUntimed, Prepare, nullptr, nullptr, GetState, Close, Reset, Pause, Resume, nullptr,
    SetParam, GetParam, ReadMetadata,
};

ParserScript& NextScript() { return nextScript; }
ParserLog& Log() { return parserLog; }

// Null-terminated; the timed parser is offered a file first.
const ParserInterface* const kScriptedList[] = {&kScriptedParser, &kUntimedScriptedParser, nullptr};

void ResetScript() {
    nextScript = ParserScript{};
    parserLog = ParserLog{};
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

CapturedReports::CapturedReports() : file_(std::tmpfile()) { ReportSetStandardOutput(file_); }

CapturedReports::~CapturedReports() {
    ReportSetStandardOutput(nullptr);
    if (file_ != nullptr) std::fclose(file_);
}

// Flushes and rewinds to read everything written so far, then seeks back to the end so later
// reports are appended after it.
std::string CapturedReports::Text() const {
    if (file_ == nullptr) return {};
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
    std::fseek(file_, 0, SEEK_END);
    return text;
}

// mkdtemp rewrites the XXXXXX in place, so the pattern is copied into a writable, terminated
// buffer; if it fails, path_ stays empty and the destructor removes nothing.
TempDir::TempDir(const std::string& name) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/orb_" + name + "_XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const char* dir = mkdtemp(buffer.data());
    if (dir != nullptr) path_ = dir;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

}  // namespace orb::test
