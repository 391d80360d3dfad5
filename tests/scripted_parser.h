// A parser for tests: it recognises files that start with "SCRP" and plays a
// script of event times and states set by the test (event times may also
// follow the magic in the file as decimal text), logging every call. It
// lets the engine core and the renderer be checked without a real format.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/orb_engine.h"
#include "midi/orb_synth.h"

namespace orb::test {

struct ParserScript {
    std::vector<int32_t> eventTimesMs;  // ascending; one event delivered per ParseEvents
    // GetState calls that still report STATE_STOPPING after the end of the
    // data, standing in for voices that die away; -1 never stops.
    int32_t stoppingStates = 0;
    ResultCode recognizeResult = RESULT_OK;
    ResultCode prepareResult = RESULT_OK;
    int32_t stateAfterFailedPrepare = STATE_OPEN;
    ResultCode closeResult = RESULT_OK;
    ResultCode resetResult = RESULT_OK;
    // The n-th (from 1) ParseEvents or GetState call fails with failResult; 0 never.
    int32_t failParseEventsAt = 0;
    int32_t failGetStateAt = 0;
    ResultCode failResult = ERR_FILE_FORMAT;
    // From the n-th GetState call on, report forcedState; 0 never.
    int32_t forceStateAt = 0;
    int32_t forcedState = STATE_ERROR;
    // Untimed parsers have no GetTime/ParseEvents and report their length
    // through ReadMetadata, like a sample stream.
    bool timed = true;
    int32_t metadataLengthMs = 0;
    // PARAM_VOLUME_OFFSET answer; none when negative.
    int32_t volumeOffset = -1;
    // Takes its gain through SetParam(PARAM_GAIN); else offers a SynthRecord.
    bool takesGainParam = false;
    // What a delivery in PARSE_MODE_PLAY adds into the engine's mix, so that
    // events can be found in the output: event n (from 0) adds (n + 1) << 16
    // to the first left value, which the default master gain turns into the
    // sample 204 * (n + 1). mixOnDelivery, when set, is added instead,
    // value i to mix value i.
    bool markEvents = true;
    std::vector<int32_t> mixOnDelivery;
};

struct DeliveredEvent {
    int32_t timeMs;
    int32_t mode;
};

// What the parser of the most recent open saw.
struct ParserLog {
    std::vector<DeliveredEvent> events;
    std::vector<std::string> calls;  // operation names in call order
    int32_t gainParam = -1;          // last SetParam(PARAM_GAIN) value
    SynthRecord synth{};             // the record offered through PARAM_SYNTH
    int32_t closes = 0;
};

// The script that the next recognised file plays, and the log it writes.
ParserScript& NextScript();
ParserLog& Log();

extern const ParserInterface kScriptedParser;
extern const ParserInterface kUntimedScriptedParser;

// The scripted parsers in the order an engine offers them a file; a test
// installs them as the engine's parser list.
extern const ParserInterface* const kScriptedList[];

// Resets the script and the log for a new test.
void ResetScript();

// Collects what ReportMessage writes to standard output while it lives.
class CapturedReports {
public:
    CapturedReports();
    ~CapturedReports();
    CapturedReports(const CapturedReports&) = delete;
    CapturedReports& operator=(const CapturedReports&) = delete;
    std::string Text() const;

private:
    FILE* file_;
};

// Writes bytes to a file, replacing it.
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
// A fresh empty directory, removed with its content at the end of its life.
class TempDir {
public:
    explicit TempDir(const std::string& name);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace orb::test
