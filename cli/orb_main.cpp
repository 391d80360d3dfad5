#include "cli/orb_main.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/orb_diagnostics.h"
#include "cli/orb_info.h"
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
    "Renders each Standard MIDI File (also RIFF MIDI), RTTTL, OTA or iMelody ring\n"
    "tone and WAV file (linear PCM of 8 to 32 bits, 32-bit float, IMA ADPCM) to a\n"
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
    "  --loop=N          play each input N more times (a MIDI file with loop\n"
    "                    markers repeats their section)\n"
    "  --tempo=PERCENT   play MIDI files and ring tones at PERCENT speed, 10 to\n"
    "                    1000, at the same pitch\n"
    "  --start=SECONDS   render each input from that position on\n"
    "  --mix             mix all inputs, up to four, into one output\n"
    "  --info            print one JSON line per input (format, play length in ms,\n"
    "                    tracks, title, author, copyright) and render nothing\n"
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
    int32_t loopCount = 0;            // --loop
    int32_t tempoPercent = 100;       // --tempo
    int32_t startMs = 0;              // --start
    bool mix = false;
    bool info = false;
    const char* badOption = nullptr;  // an option whose value cannot be used
    const char* expected = nullptr;   // what its value should have been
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

// A decimal whole number from low to high, nothing else.
bool ParseWhole(const char* text, int32_t low, int32_t high, int32_t* outValue) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < low || value > high) return false;
    *outValue = static_cast<int32_t>(value);
    return true;
}

// Seconds as a decimal number, 0 up to the 2^23 ms a stream's time holds.
bool ParseStart(const char* text, int32_t* outMs) {
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(seconds >= 0.0 && seconds <= 8388.0)) return false;
    *outMs = static_cast<int32_t>(std::lround(seconds * 1000.0));
    return true;
}

void Refuse(Options* options, const char* arg, const char* expected) {
    options->badOption = arg;
    options->expected = expected;
}

// The words of the long options. Any other word is ignored, like any other
// letter, so that a line written for an older renderer keeps working.
void ReadLongOption(const char* arg, Options* options) {
    if (std::strcmp(arg, "--help") == 0) options->help = true;
    else if (std::strcmp(arg, "--version") == 0) options->version = true;
    else if (std::strcmp(arg, "--keep-going") == 0) options->keepGoing = true;
    else if (std::strcmp(arg, "--normalize") == 0) options->normalize = true;
    else if (std::strcmp(arg, "--mix") == 0) options->mix = true;
    else if (std::strcmp(arg, "--info") == 0) options->info = true;
    else if (std::strncmp(arg, "--gain=", 7) == 0 && !ParseGain(arg + 7, &options->gain)) {
        Refuse(options, arg, "a number of decibels, as in --gain=6 or --gain=-3.5");
    } else if (std::strncmp(arg, "--loop=", 7) == 0 && !ParseWhole(arg + 7, 0, 1000000, &options->loopCount)) {
        Refuse(options, arg, "a count of repeats from 0 to 1000000, as in --loop=2");
    } else if (std::strncmp(arg, "--tempo=", 8) == 0 &&
               !ParseWhole(arg + 8, kMinTempoPercent, kMaxTempoPercent, &options->tempoPercent)) {
        Refuse(options, arg, "a speed in percent from 10 to 1000, as in --tempo=150");
    } else if (std::strncmp(arg, "--start=", 8) == 0 && !ParseStart(arg + 8, &options->startMs)) {
        Refuse(options, arg, "a position in seconds from 0, as in --start=30 or --start=1.5");
    }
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
        base_.loopCount = options.loopCount;
        base_.tempoPercent = options.tempoPercent;
        base_.startMs = options.startMs;
        if (ToStandardOutput(options)) {
            base_.sink = &stdoutSink_;
            base_.streaming = true;
        }
    }

    ResultCode RenderInputs() {
        if (options_.noArguments) return RenderOne(kDefaultInput);
        if (options_.mix && !options_.inputs.empty()) {
            // One output of every input: named after the first, or by -o.
            base_.mixWith.assign(options_.inputs.begin() + 1, options_.inputs.end());
            return RenderOne(options_.inputs.front());
        }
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

// --info: a line for every input, the failing ones too; the first failure is
// the exit status.
ResultCode Describe(EngineInstance* engine, const Options& options, const Console& console) {
    ResultCode first = RESULT_OK;
    std::vector<const char*> inputs = options.inputs;
    if (options.noArguments) inputs.push_back(kDefaultInput);
    for (const char* input : inputs) {
        std::string line;
        const ResultCode result = InfoLine(engine, input, &line);
        std::fprintf(console.out, "%s\n", line.c_str());
        if (first == RESULT_OK) first = result;
    }
    std::fflush(console.out);
    return first;
}

int32_t Run(const Console& console, Options* options, const ParserInterface* const* parsers) {
    if (options->badOption != nullptr) {
        Diagnose(console, std::string("orb: ") + options->badOption + ": expected " + options->expected +
                              " (ERR_INVALID_PARAMETER)");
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
    if (options->info) {
        result = Describe(engine, *options, console);
    } else {
        Renderer renderer(engine, *options, console, buffer);
        result = renderer.RenderInputs();
    }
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
