#include "cli/orb_main.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/orb_diagnostics.h"
#include "cli/orb_wavwriter.h"
#include "cli/orb_report.h"
#include "engine/orb_engine.h"

namespace orb {

namespace {

inline constexpr int32_t kRenderBufferBytes = 8192;  // eight buffers of 256 stereo frames
inline constexpr const char* kDefaultInput = "test.mid";
// -1 dBFS: 32768 * 10^(-1/20), the peak that --normalize aims at.
inline const double kNormalizedPeak = 32768.0 * std::pow(10.0, -1.0 / 20.0);

constexpr const char* kUsage =
    "Usage: orb [options] [input ...]\n"
    "Renders each Standard MIDI File, RTTTL or OTA ring tone and WAV file to a\n"
    "16-bit stereo 48000 Hz WAV file and prints its play length.\n"
    "\n"
    "Options (a letter's value follows it in the same argument, as in -oout.wav):\n"
    "  -oPATH, -o PATH   write every output to PATH; -o- writes the WAV to standard\n"
    "                    output (default: the input name ending in .wav)\n"
    "  -fPATH            write the play-length lines to the text file PATH\n"
    "  -dC               message level, the character code of C; a code above 127\n"
    "                    silences the play-length lines and the error messages\n"
    "  -pN               voice count, accepted for compatibility (always 64)\n"
    "  -k, --keep-going  render every input even after one fails\n"
    "  --gain=DB         raise (or with a negative DB lower) the level, saturating\n"
    "  --normalize       scale each output so that its peak is at -1 dBFS\n"
    "  -h, --help        print this text and exit\n"
    "  --version         print the version and exit\n"
    "\n"
    "Example:\n"
    "  orb song.mid                    # writes song.wav\n"
    "  orb --normalize -o- song.mid | aplay\n"
    "\n"
    "The exit status is 0, or the result code of the first failing input as its\n"
    "low eight bits (246: the input cannot be opened, 241: not a recognised\n"
    "format, 255: the output cannot be written); man orb lists them all.\n";

// -pn: a signed decimal voice count, kept within 1..64. It changes nothing:
// the engine always runs 64 voices.
int32_t ParseVoiceCount(const char* text) {
    int64_t value = 0;
    bool negative = false;
    if (*text == '-' || *text == '+') negative = *text++ == '-';
    while (*text >= '0' && *text <= '9' && value <= 64) value = value * 10 + (*text++ - '0');
    if (negative) value = -value;
    return static_cast<int32_t>(value < 1 ? 1 : value > 64 ? 64 : value);
}

struct Options {
    const char* output = nullptr;  // -o; null derives each output name
    FILE* log = nullptr;           // -f
    std::vector<const char*> inputs;
    bool noArguments = false;  // nothing at all after the program name
    bool help = false;
    bool version = false;
    bool keepGoing = false;
    bool normalize = false;
    double gain = 1.0;                // --gain, as a linear factor
    const char* badOption = nullptr;  // an option whose value cannot be used
};

bool ToStandardOutput(const Options& options) {
    return options.output != nullptr && std::strcmp(options.output, "-") == 0;
}

// --gain=DB: any finite number of decibels.
bool ParseGain(const char* text, double* outFactor) {
    char* end = nullptr;
    const double db = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(db)) return false;
    *outFactor = std::pow(10.0, db / 20.0);
    return true;
}

// The words of the long options. Any other word is ignored, like any other
// letter, so that a line written for an older renderer keeps working.
void ReadLongOption(const char* arg, Options* options) {
    if (std::strcmp(arg, "--help") == 0) options->help = true;
    else if (std::strcmp(arg, "--version") == 0) options->version = true;
    else if (std::strcmp(arg, "--keep-going") == 0) options->keepGoing = true;
    else if (std::strcmp(arg, "--normalize") == 0) options->normalize = true;
    else if (std::strncmp(arg, "--gain=", 7) == 0 && !ParseGain(arg + 7, &options->gain)) options->badOption = arg;
}

// Every argument starting with '-' is an option, wherever it stands; its
// value is the rest of the same argument. Only a bare -o takes the next
// argument as its value.
void ReadOptions(int argc, char** argv, Options* options) {
    options->noArguments = argc <= 1;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] != '-') {
            options->inputs.push_back(arg);
            continue;
        }
        const char* value = arg + 2;
        switch (arg[1]) {
            case 'd':
                // intended: the character code, not the digit: -d3 sets 51.
                ReportSetDebugLevel(static_cast<int8_t>(arg[2]));
                break;
            case 'f':
                if (FILE* file = std::fopen(value, "w")) {
                    if (options->log != nullptr) std::fclose(options->log);
                    options->log = file;
                    ReportSetLogFile(file, true);
                }
                break;
            case 'o':
                // A bare -o at the very end keeps its empty name, which fails to open.
                options->output = *value == '\0' && i + 1 < argc ? argv[++i] : value;
                break;
            case 'p':
                ParseVoiceCount(value);
                break;
            case 'h':
                options->help = true;
                break;
            case 'k':
                options->keepGoing = true;
                break;
            case '-':
                ReadLongOption(arg, options);
                break;
            default:
                break;  // ignored, and not an input either
        }
    }
}

void CloseLog(Options* options) {
    if (options->log == nullptr) return;
    ReportSetLogFile(nullptr, false);
    std::fclose(options->log);
    options->log = nullptr;
}

// Failure messages go out at the level that still shows the play length
// (severity 0), so -d with a code above 127 silences both.
void Diagnose(const Console& console, const std::string& line) {
    if (ReportDebugLevel() < 0) return;
    std::fprintf(console.err, "%s\n", line.c_str());
    std::fflush(console.err);
}

class Renderer {
public:
    Renderer(EngineInstance* engine, const Options& options, const Console& console, int16_t* buffer)
        : engine_(engine), options_(options), console_(console), buffer_(buffer), stdoutSink_(StreamSink(console.out)) {
        base_.gain = options.gain;
        if (ToStandardOutput(options)) {
            base_.sink = &stdoutSink_;
            base_.streaming = true;
        }
    }

    ResultCode RenderInputs() {
        if (options_.noArguments) return RenderOne(kDefaultInput);
        ResultCode first = RESULT_OK;
        for (const char* input : options_.inputs) {
            const ResultCode result = RenderOne(input);
            if (result == RESULT_OK) continue;
            if (first == RESULT_OK) first = result;
            if (!options_.keepGoing) break;  // the first failing input ends the run
            CloseLeftStreams();
        }
        return first;
    }

private:
    // A failure before the stream was rewound leaves it open for the engine's
    // shutdown to close; a run that goes on must free the slot now.
    void CloseLeftStreams() {
        for (StreamSlot& slot : engine_->streams) {
            if (slot.parserData != nullptr) (void)EngineCloseFile(engine_, &slot);  // its failure is reported
        }
    }

    ResultCode Render(const char* input, const RenderOptions& render, RenderFailure* failure) {
        const char* output = base_.sink != nullptr ? nullptr : options_.output;
        return RenderFileWith(engine_, input, output, kEngineConfig, buffer_, kRenderBufferBytes, render, failure);
    }

    ResultCode RenderOne(const char* input) {
        RenderFailure failure;
        RenderOptions render = base_;
        ResultCode result = RESULT_OK;
        if (options_.normalize) {
            // The engine is deterministic: a first pass that writes nothing
            // finds the peak, and a second renders the same samples scaled.
            // This works for a pipe too, where nothing can be rewritten.
            int32_t peak = 0;
            RenderOptions measure = base_;
            measure.gain = 1.0;
            measure.measureOnly = true;
            measure.outPeak = &peak;
            result = Render(input, measure, &failure);
            if (peak > 0) render.gain *= kNormalizedPeak / peak;
            render.reportPlayLength = false;
        }
        if (result == RESULT_OK) result = Render(input, render, &failure);
        if (result != RESULT_OK) Diagnose(console_, FailureMessage(input, result, failure));
        return result;
    }

    EngineInstance* engine_;
    const Options& options_;
    const Console& console_;
    int16_t* buffer_;
    WavSink stdoutSink_;
    RenderOptions base_;
};

int32_t Run(const Console& console, Options* options, const ParserInterface* const* parsers) {
    if (options->badOption != nullptr) {
        Diagnose(console, std::string("orb: ") + options->badOption +
                              ": expected a number of decibels, as in --gain=6 or --gain=-3.5 (ERR_INVALID_PARAMETER)");
        return ERR_INVALID_PARAMETER;
    }
    if (options->help) {
        std::fputs(kUsage, console.out);
        return RESULT_OK;
    }
    if (options->version) {
        const uint32_t v = kEngineConfig.version;
        std::fprintf(console.out, "orb %u.%u.%u.%u\n", v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
        return RESULT_OK;
    }
    int16_t* buffer = static_cast<int16_t*>(std::malloc(kRenderBufferBytes));
    if (buffer == nullptr) {
        Diagnose(console, RunFailureMessage("cannot allocate the render buffer", ERR_FAILURE));
        return ERR_FAILURE;
    }
    EngineInstance* engine = nullptr;
    ResultCode result = EngineInit(&engine);
    if (result != RESULT_OK) {
        std::free(buffer);
        Diagnose(console, RunFailureMessage("cannot start the engine", result));
        return result;
    }
    if (parsers != nullptr) engine->parsers = parsers;
    Renderer renderer(engine, *options, console, buffer);
    result = renderer.RenderInputs();
    const ResultCode shutdownResult = EngineShutdown(engine);
    std::free(buffer);
    if (result == RESULT_OK && shutdownResult != RESULT_OK) {
        Diagnose(console, RunFailureMessage("closing the engine failed", shutdownResult));
    }
    return result != RESULT_OK ? result : shutdownResult;
}

}  // namespace

int32_t OrbRun(int argc, char** argv, const Console& console, const ParserInterface* const* parsers) {
    ReportSetDebugLevel(kDefaultDebugLevel);
    Options options;
    ReadOptions(argc, argv, &options);
    // With the WAV on standard output, every message moves to standard error.
    FILE* const messages = ReportStandardOutput();
    if (ToStandardOutput(options)) ReportSetStandardOutput(console.err);
    const int32_t status = Run(console, &options, parsers);
    ReportSetStandardOutput(messages);
    CloseLog(&options);
    return status;
}

int32_t OrbMain(int argc, char** argv) { return OrbRun(argc, argv, Console{stdout, stderr}); }

}  // namespace orb
