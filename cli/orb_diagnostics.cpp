#include "cli/orb_diagnostics.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/orb_result.h"
#include "parsers/orb_parsers.h"

namespace orb {

namespace {

// A code's text for the renderer's messages. ERR_FAILURE, which the engine
// keeps for a missing argument or an output that cannot be written, only
// ever means the output here, so the message says just that.
const char* CodeText(ResultCode code) {
    return code == ERR_FAILURE ? "the output could not be written" : ResultText(code);
}

std::string KindOf(const ParserInterface* parser) {
    if (parser == &kSmfParser || parser == &kRmidParser) return "MIDI file";
    if (parser == &kWavParser) return "WAV file";
    if (parser == &kOtaParser) return "OTA ring tone";
    if (parser == &kRtttlParser) return "RTTTL ring tone";
    if (parser == &kImelodyParser) return "iMelody ring tone";
    return "file";
}

std::string OutputOf(const RenderFailure& failure) {
    return failure.output.empty() ? "standard output" : "the output \"" + failure.output + "\"";
}

// The operating system's reason, or the code's text when there is none.
std::string Reason(int systemError, ResultCode code) {
    return systemError != 0 ? std::strerror(systemError) : CodeText(code);
}

// The engine only says that an input could not be opened or read; a second
// look at the path tells the user which of the usual reasons it was.
std::string OpenProblem(const char* input, ResultCode cause) {
    struct stat info;
    if (stat(input, &info) != 0) return std::string("cannot open the file: ") + std::strerror(errno);
    if (S_ISDIR(info.st_mode)) return "is a directory, not a file";
    if (!S_ISREG(info.st_mode)) return "is not a regular file";
    if (cause == ERR_FILE_READ && info.st_size == 0) return "the file is empty";
    errno = 0;
    if (FILE* file = std::fopen(input, "rb")) {
        std::fclose(file);
    } else if (errno != 0) {
        return std::string("cannot open the file: ") + std::strerror(errno);
    }
    return CodeText(cause);
}

// The codes with which a parser meets data that end early or do not add up.
bool Malformed(ResultCode code) {
    return code == ERR_FILE_FORMAT || code == ERR_FILE_POSITION || code == RESULT_END_OF_DATA;
}

// Where a render stopped part-way, what is left of its output.
std::string Kept(const RenderFailure& f) {
    return f.outputKept ? "; " + OutputOf(f) + " holds what was rendered" : "";
}

std::string What(const char* input, const RenderFailure& f) {
    const std::string kind = KindOf(f.parser);
    switch (f.step) {
    case RenderStep::kOutputName:
        return "the output name made from the input name is longer than 255 characters; name the output with -o";
    case RenderStep::kSameFile:
        return OutputOf(f) + " is the input itself; name another output with -o";
    case RenderStep::kOpenInput:
        if (f.cause == ERR_FILE_OPEN || f.cause == ERR_FILE_READ) return OpenProblem(input, f.cause);
        if (f.cause == RESULT_END_OF_DATA) return "the file is too short to be a MIDI, RTTTL, OTA or WAV file";
        return CodeText(f.cause);
    case RenderStep::kPrepare:
        if (f.parser == &kWavParser && f.cause == ERR_SAMPLE_FORMAT) {
            return "a WAV file of 64-bit floating-point samples, which cannot be played; 32-bit floating point can";
        }
        if (f.parser == &kWavParser && (f.cause == ERR_UNRECOGNIZED_FORMAT || f.cause == ERR_NOT_AVAILABLE)) {
            return "a WAV file in a format that cannot be played; only linear PCM of 8, 16, 24 or 32 bits, "
                   "32-bit floating point and IMA ADPCM can";
        }
        if (Malformed(f.cause)) return "the " + kind + " is cut short or its header is malformed";
        return "the " + kind + " cannot be prepared: " + CodeText(f.cause);
    case RenderStep::kMeasure:
        if (Malformed(f.cause)) return "the " + kind + " is malformed or cut short";
        return "the " + kind + " cannot be measured: " + CodeText(f.cause);
    case RenderStep::kControl:
        if (f.cause == ERR_NOT_AVAILABLE) return "the " + kind + " cannot change its tempo: only MIDI files and ring tones can";
        if (f.cause == ERR_PARAMETER_RANGE) return "the start lies beyond the end of the " + kind;
        return "the " + kind + " cannot be steered as asked: " + CodeText(f.cause);
    case RenderStep::kCreateOutput:
        return "cannot create " + OutputOf(f) + ": " + Reason(f.systemError, f.cause);
    case RenderStep::kRender:
        if (Malformed(f.cause)) {
            return "the " + kind + " is malformed or cut short part-way" + Kept(f);
        }
        return "rendering stopped part-way, " + std::string(CodeText(f.cause)) + Kept(f);
    case RenderStep::kDataLimit:
        return "the output reached the 4 GiB that a WAV file can describe" + Kept(f);
    case RenderStep::kWrite:
        return "writing " + OutputOf(f) + " failed: " + Reason(f.systemError, f.cause);
    case RenderStep::kFinish:
        return "finishing " + OutputOf(f) + " failed: " + Reason(f.systemError, f.cause);
    case RenderStep::kNone:
        break;
    }
    return CodeText(f.cause);
}

}  // namespace

std::string FailureMessage(const char* input, ResultCode status, const RenderFailure& failure) {
    RenderFailure f = failure;
    if (f.step == RenderStep::kNone || f.cause == RESULT_OK) f.cause = status;
    std::string line = std::string("orb: ") + input + ": " + What(input, f) + " (" + ResultName(f.cause);
    if (f.cause != status) line += std::string(", exit status ") + ResultName(status);
    return line + ")";
}

std::string RunFailureMessage(const char* what, ResultCode status) {
    return std::string("orb: ") + what + ": " + CodeText(status) + " (" + ResultName(status) + ")";
}

}  // namespace orb
