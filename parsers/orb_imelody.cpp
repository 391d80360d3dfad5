// iMelody ring-tone parser. The header lines are parsed when the file is
// prepared and reset; the melody is read one event at a time from the file
// as the events fall due, so nothing but the header is kept in memory.
#include "parsers/orb_imelody.h"

#include <cstring>

#include "engine/orb_engine.h"
#include "host/orb_hostmm.h"
#include "midi/orb_synth.h"
#include "parsers/orb_parsers.h"
#include "parsers/orb_ringtone.h"

namespace orb {

namespace {

constexpr int32_t kMinBeat = 25;
constexpr int32_t kMaxBeat = 900;
constexpr int32_t kMaxOctave = 8;
constexpr int32_t kMaxDuration = 5;     // 0 a whole note .. 5 a 1/32 note
constexpr int32_t kMaxRepeatCount = 99;
constexpr int32_t kHighestNote = 127;
// 1920000 / bpm is one 1/32 note in 1/256 ms (a beat is a quarter note).
constexpr uint32_t kUnitTimeNumerator = 1920000;
constexpr int32_t kKeyLength = 16;      // longer header keys are none the parser knows

// Semitones above C plus 12, as the RTTTL parser counts them: octave n's
// note is value + 12 * (n + 1), so that *4a (the default octave) is the
// RTTTL a5, note 81.
constexpr uint8_t kLetterValues[7] = {21, 23, 12, 14, 16, 17, 19};  // a..g

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLineEnd(uint8_t b) { return b == '\r' || b == '\n'; }
char Lower(uint8_t b) { return static_cast<char>(b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); }

// The next character of the melody, folded to lower case. Spaces and tabs
// are skipped; a line end ends the melody (RESULT_END_OF_DATA) unless the
// next line starts with a space or tab, which continues it (a folded line).
ResultCode ReadChar(ImelodyStream* s, char* out) {
    if (s->pushback != 0) {
        *out = s->pushback;
        s->pushback = 0;
        return RESULT_OK;
    }
    if (s->melodyEnded) return RESULT_END_OF_DATA;
    for (;;) {
        uint8_t b = 0;
        ResultCode result = HostFileReadByte(s->file, &b);
        if (result != RESULT_OK) return result;
        if (b == ' ' || b == '\t') continue;
        if (!IsLineEnd(b)) {
            *out = Lower(b);
            return RESULT_OK;
        }
        // CR LF, LF or CR; then a folded line goes on after its white space.
        while (IsLineEnd(b)) {
            result = HostFileReadByte(s->file, &b);
            if (result != RESULT_OK) return result;
        }
        if (b != ' ' && b != '\t') {
            // The melody's last line has ended; the lines after it are not read.
            s->melodyEnded = 1;
            return RESULT_END_OF_DATA;
        }
    }
}

ResultCode PeekChar(ImelodyStream* s, char* out) {
    const ResultCode result = ReadChar(s, out);
    if (result == RESULT_OK) s->pushback = *out;
    return result;
}

// A decimal number of at most two digits. A non-digit first is a format
// error; the end of the melody too, inside an event.
ResultCode ReadNumber(ImelodyStream* s, int32_t* out) {
    char c = 0;
    ResultCode result = ReadChar(s, &c);
    if (result == RESULT_END_OF_DATA) return ERR_FILE_FORMAT;
    if (result != RESULT_OK) return result;
    if (!IsDigit(c)) return ERR_FILE_FORMAT;
    *out = c - '0';
    result = PeekChar(s, &c);
    if (result == RESULT_END_OF_DATA) return RESULT_OK;
    if (result != RESULT_OK) return result;
    if (IsDigit(c)) {
        s->pushback = 0;
        *out = *out * 10 + (c - '0');
    }
    return RESULT_OK;
}

// The rest of a command word whose first letter has been read: "edon",
// "edoff", "ibeon", "ibeoff", "ackon", "ackoff". The command is ignored.
ResultCode SkipCommand(ImelodyStream* s, const char* rest) {
    for (const char* want = rest; *want != '\0'; ++want) {
        char c = 0;
        const ResultCode result = ReadChar(s, &c);
        if (result == RESULT_END_OF_DATA) return ERR_FILE_FORMAT;
        if (result != RESULT_OK) return result;
        if (c != *want) return ERR_FILE_FORMAT;
    }
    char c = 0;  // "on" or "off"
    ResultCode result = ReadChar(s, &c);
    if (result == RESULT_OK && c != 'n' && c != 'f') result = ERR_FILE_FORMAT;
    if (result == RESULT_OK && c == 'f') {
        result = ReadChar(s, &c);
        if (result == RESULT_OK && c != 'f') result = ERR_FILE_FORMAT;
    }
    return result == RESULT_END_OF_DATA ? ERR_FILE_FORMAT : result;
}

void SendVolume(EngineInstance* engine, ImelodyStream* s) {
    SynthControlChange(engine->voiceManager, s->synth, kRingtoneChannel, 7, kImelodyVolumeLevels[s->volume]);
}

void StepVolume(ImelodyStream* s, char sign) {
    if (sign == '+' && s->volume < kImelodyMaxVolume) ++s->volume;
    if (sign == '-' && s->volume > 0) --s->volume;
}

// 'v' has been read: "V0".."V15", "V+" or "V-" (sent at once, in either
// mode), or "vibeon"/"vibeoff".
ResultCode ReadVolume(EngineInstance* engine, ImelodyStream* s) {
    char c = 0;
    ResultCode result = PeekChar(s, &c);
    if (result == RESULT_END_OF_DATA) return ERR_FILE_FORMAT;
    if (result != RESULT_OK) return result;
    if (c == 'i') {
        s->pushback = 0;
        return SkipCommand(s, "beo");
    }
    if (c == '+' || c == '-') {
        s->pushback = 0;
        StepVolume(s, c);
    } else {
        int32_t level = 0;
        result = ReadNumber(s, &level);
        if (result != RESULT_OK) return result;
        if (level > kImelodyMaxVolume) return ERR_FILE_FORMAT;
        s->volume = static_cast<uint8_t>(level);
    }
    SendVolume(engine, s);
    return RESULT_OK;
}

// A duration digit and its optional specifier: '.' dotted (3/2), ':' double
// dotted (7/4), ';' triplet (2/3, rounded down).
ResultCode ReadLength(ImelodyStream* s, int64_t* length) {
    int32_t duration = 0;
    char c = 0;
    ResultCode result = ReadChar(s, &c);
    if (result == RESULT_END_OF_DATA || (result == RESULT_OK && !IsDigit(c))) return ERR_FILE_FORMAT;
    if (result != RESULT_OK) return result;
    duration = c - '0';
    if (duration > kMaxDuration) return ERR_FILE_FORMAT;
    *length = int64_t{32 >> duration} * s->unitTime;
    result = PeekChar(s, &c);
    if (result == RESULT_END_OF_DATA) return RESULT_OK;
    if (result != RESULT_OK) return result;
    if (c == '.') {
        *length += *length >> 1;
    } else if (c == ':') {
        *length += (*length >> 1) + (*length >> 2);
    } else if (c == ';') {
        *length = *length * 2 / 3;
    } else {
        return RESULT_OK;
    }
    s->pushback = 0;
    return RESULT_OK;
}

// The next note or rest of the melody. value is the note number, or 0 for
// a rest (also for a note above MIDI's range, which sounds as a rest).
struct Event {
    int32_t value;
    int64_t length;
};

// '@' has been read inside a repeat block: the count, an optional volume
// step and ')'. Moves back to the block's start while passes are left.
ResultCode EndRepeat(EngineInstance* engine, ImelodyStream* s, int32_t mode, bool* again) {
    int32_t count = 0;
    ResultCode result = ReadNumber(s, &count);
    if (result != RESULT_OK) return result;
    if (count > kMaxRepeatCount) return ERR_FILE_FORMAT;
    char c = 0;
    char step = 0;
    result = ReadChar(s, &c);
    if (result == RESULT_OK && c == 'v') {
        result = ReadChar(s, &step);
        if (result == RESULT_OK && step != '+' && step != '-') result = ERR_FILE_FORMAT;
        if (result == RESULT_OK) result = ReadChar(s, &c);
    }
    if (result == RESULT_OK && c != ')') result = ERR_FILE_FORMAT;
    if (result == RESULT_END_OF_DATA) return ERR_FILE_FORMAT;
    if (result != RESULT_OK) return result;

    // intended: a count of n plays the block n times in all; 0 repeats it
    // without end, which plays once unless endless repeats are asked for.
    if (s->repeatsLeft < 0) s->repeatsLeft = static_cast<int16_t>(count == 0 ? 1 : count - 1);
    bool repeat = s->repeatsLeft > 0;
    if (count == 0 && !RingtoneRepeatsEndlessly(mode, s->endlessRepeat)) repeat = false;
    // A pass that took no time is not repeated, so an empty block cannot
    // keep one call busy for ever.
    if (s->time == s->passStartTime) repeat = false;
    *again = repeat;
    if (!repeat) {
        s->repeatStart = -1;
        return RESULT_OK;
    }
    if (count != 0) --s->repeatsLeft;
    if (step != 0) {
        StepVolume(s, step);
        SendVolume(engine, s);
    }
    s->passStartTime = s->time;
    return HostFileSeek(s->file, s->repeatStart);
}

// Reads up to the next note or rest. RESULT_END_OF_DATA at the melody's end.
ResultCode ReadEvent(EngineInstance* engine, ImelodyStream* s, int32_t mode, Event* e) {
    int32_t octave = kImelodyDefaultOctave;
    int32_t accidental = 0;
    bool prefixed = false;  // an octave or accidental waits for its letter
    for (;;) {
        char c = 0;
        ResultCode result = ReadChar(s, &c);
        if (result == RESULT_END_OF_DATA) {
            // A block left open, or a prefix without its note, is malformed.
            return (s->repeatStart >= 0 || prefixed) ? ERR_FILE_FORMAT : RESULT_END_OF_DATA;
        }
        if (result != RESULT_OK) return result;
        if (c == '*') {
            char digit = 0;
            result = ReadChar(s, &digit);
            if (result == RESULT_END_OF_DATA || (result == RESULT_OK && (!IsDigit(digit) || digit - '0' > kMaxOctave))) {
                return ERR_FILE_FORMAT;
            }
            if (result != RESULT_OK) return result;
            octave = digit - '0';
            prefixed = true;
        } else if (c == '#' || c == '&') {
            if (accidental != 0) return ERR_FILE_FORMAT;
            accidental = c == '#' ? 1 : -1;
            prefixed = true;
        } else if (c >= 'a' && c <= 'g') {
            if (c == 'b' && !prefixed) {
                char next = 0;
                result = PeekChar(s, &next);
                if (result == RESULT_OK && next == 'a') {
                    s->pushback = 0;
                    result = SkipCommand(s, "cko");  // "backon", "backoff"
                    if (result != RESULT_OK) return result;
                    continue;
                }
                if (result != RESULT_OK && result != RESULT_END_OF_DATA) return result;
            }
            const int32_t value = kLetterValues[c - 'a'] + accidental + 12 * (octave + 1);
            result = ReadLength(s, &e->length);
            if (result != RESULT_OK) return result;
            e->value = value > kHighestNote ? 0 : value;
            return RESULT_OK;
        } else if (prefixed) {
            return ERR_FILE_FORMAT;  // an octave or accidental must be followed by its letter
        } else if (c == 'r') {
            e->value = 0;
            return ReadLength(s, &e->length);
        } else if (c == 'v') {
            result = ReadVolume(engine, s);
            if (result != RESULT_OK) return result;
        } else if (c == 'l') {
            result = SkipCommand(s, "edo");  // "ledon", "ledoff"
            if (result != RESULT_OK) return result;
        } else if (c == '(') {
            if (s->repeatStart >= 0) return ERR_FILE_FORMAT;  // blocks do not nest
            s->repeatStart = HostFileTell(s->file);
            s->repeatsLeft = -1;
            s->passStartTime = s->time;
        } else if (c == '@') {
            if (s->repeatStart < 0) return ERR_FILE_FORMAT;
            bool again = false;
            result = EndRepeat(engine, s, mode, &again);
            if (result != RESULT_OK) return result;
        } else {
            return ERR_FILE_FORMAT;
        }
    }
}

// Header lines.

// Reads one line into key (up to ':', upper-cased, at most kKeyLength - 1
// characters kept) and leaves the file after the ':'. RESULT_END_OF_DATA at
// the end of the file; ERR_FILE_FORMAT for a line without ':'.
ResultCode ReadKey(ImelodyStream* s, char (&key)[kKeyLength]) {
    int32_t length = 0;
    std::memset(key, 0, sizeof(key));
    for (;;) {
        uint8_t b = 0;
        const ResultCode result = HostFileReadByte(s->file, &b);
        if (result != RESULT_OK) return result;
        if (IsLineEnd(b)) {
            if (length == 0) continue;  // a blank line
            return ERR_FILE_FORMAT;
        }
        if (b == ':') return RESULT_OK;
        if (length < kKeyLength - 1) key[length] = static_cast<char>(b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b);
        ++length;
    }
}

// The value of a header line, up to its end: at most size - 1 bytes kept,
// trailing spaces dropped when asked. The file is left at the start of the
// next line.
ResultCode ReadValue(ImelodyStream* s, char* value, int32_t size, bool trim, int32_t* outLength) {
    int32_t length = 0;
    for (;;) {
        uint8_t b = 0;
        const ResultCode result = HostFileReadByte(s->file, &b);
        if (result == RESULT_END_OF_DATA) break;
        if (result != RESULT_OK) return result;
        if (IsLineEnd(b)) break;
        if (length < size - 1) value[length++] = static_cast<char>(b);
    }
    while (trim && length > 0 && (value[length - 1] == ' ' || value[length - 1] == '\t')) --length;
    value[length] = '\0';
    *outLength = length;
    return RESULT_OK;
}

// A number made of the value's digits only; -1 for anything else.
int32_t NumberOf(const char* text, int32_t length) {
    if (length == 0 || length > 4) return -1;
    int32_t n = 0;
    for (int32_t i = 0; i < length; ++i) {
        if (!IsDigit(text[i])) return -1;
        n = n * 10 + (text[i] - '0');
    }
    return n;
}

// NAME and COMPOSER go to the callback as they stand, cut to its buffer.
ResultCode ReportValue(ImelodyStream* s, int32_t itemType) {
    const MetadataCallback& metadata = s->metadata;
    int32_t length = 0;
    const ResultCode result = ReadValue(s, metadata.text, metadata.bufferSize, false, &length);
    if (result != RESULT_OK) return result;
    metadata.function(itemType, metadata.text, metadata.userData);
    return RESULT_OK;
}

// One known header line's value; the others are read and passed over.
ResultCode ReadHeaderValue(ImelodyStream* s, const char* key, bool report) {
    const bool isName = std::strcmp(key, "NAME") == 0;
    if ((isName || std::strcmp(key, "COMPOSER") == 0) && report) {
        return ReportValue(s, isName ? METADATA_TITLE : METADATA_AUTHOR);
    }
    char value[8];
    int32_t length = 0;
    const ResultCode result = ReadValue(s, value, sizeof(value), true, &length);
    if (result != RESULT_OK) return result;
    if (std::strcmp(key, "BEAT") == 0) {
        const int32_t beat = NumberOf(value, length);
        if (beat < kMinBeat || beat > kMaxBeat) return ERR_FILE_FORMAT;
        s->unitTime = static_cast<int32_t>(kUnitTimeNumerator / static_cast<uint32_t>(beat));
    } else if (std::strcmp(key, "STYLE") == 0) {
        if (length != 2 || Lower(static_cast<uint8_t>(value[0])) != 's' || value[1] < '0' || value[1] > '2') {
            return ERR_FILE_FORMAT;
        }
        s->style = "ncs"[value[1] - '0'];
    } else if (std::strcmp(key, "VOLUME") == 0) {
        const int32_t level = length >= 2 && Lower(static_cast<uint8_t>(value[0])) == 'v' ? NumberOf(value + 1, length - 1) : -1;
        if (level < 0 || level > kImelodyMaxVolume) return ERR_FILE_FORMAT;
        s->volume = static_cast<uint8_t>(level);
    }
    return RESULT_OK;
}

// Skips a byte-order mark and blank lines, then checks for "BEGIN:IMELODY"
// (letters in either case) ending its line.
ResultCode ReadBegin(ImelodyStream* s) {
    uint8_t b = 0;
    ResultCode result = HostFileReadByte(s->file, &b);
    if (result == RESULT_OK && b == 0xEF) {
        uint8_t mark[2] = {};
        result = HostFileReadByte(s->file, &mark[0]);
        if (result == RESULT_OK) result = HostFileReadByte(s->file, &mark[1]);
        if (result == RESULT_OK && (mark[0] != 0xBB || mark[1] != 0xBF)) return ERR_FILE_FORMAT;
        if (result == RESULT_OK) result = HostFileReadByte(s->file, &b);
    }
    while (result == RESULT_OK && (IsLineEnd(b) || b == ' ' || b == '\t')) result = HostFileReadByte(s->file, &b);
    for (const char* want = "BEGIN:IMELODY"; result == RESULT_OK && *want != '\0'; ++want) {
        if (b >= 'a' && b <= 'z') b = static_cast<uint8_t>(b - 'a' + 'A');
        if (b != static_cast<uint8_t>(*want)) return ERR_FILE_FORMAT;
        result = HostFileReadByte(s->file, &b);
    }
    while (result == RESULT_OK && (b == ' ' || b == '\t')) result = HostFileReadByte(s->file, &b);
    if (result != RESULT_OK) return result;  // the end of the file too: no melody can follow
    return IsLineEnd(b) ? RESULT_OK : ERR_FILE_FORMAT;
}

// The header: every default restored, then the lines up to "MELODY:".
// Reports NAME and COMPOSER when asked and a callback with a buffer is
// installed. Any failure to find a well-formed header is ERR_FILE_FORMAT.
ResultCode ParseHeader(ImelodyStream* s, bool reportMetadata) {
    s->time = 0;
    s->unitTime = static_cast<int32_t>(kUnitTimeNumerator / kImelodyDefaultBeat);
    s->restTime = 0;
    s->note = 0;
    s->melodyStart = -1;
    s->repeatStart = -1;
    s->repeatsLeft = -1;
    s->passStartTime = 0;
    s->pushback = 0;
    s->melodyEnded = 0;
    s->style = 'n';
    s->volume = kImelodyDefaultVolume;
    ResultCode result = HostFileSeek(s->file, s->fileOffset);
    if (result != RESULT_OK) return result;
    const bool report = reportMetadata && MetadataCanReport(s->metadata);
    result = ReadBegin(s);
    if (result == RESULT_END_OF_DATA) return ERR_FILE_FORMAT;
    if (result != RESULT_OK) return result;
    for (;;) {
        char key[kKeyLength];
        result = ReadKey(s, key);
        if (result == RESULT_END_OF_DATA) return ERR_FILE_FORMAT;  // no melody
        if (result != RESULT_OK) return result;
        if (std::strcmp(key, "MELODY") == 0) break;
        if (std::strcmp(key, "END") == 0) return ERR_FILE_FORMAT;  // ended before its melody
        result = ReadHeaderValue(s, key, report);
        if (result != RESULT_OK) return result;
    }
    s->melodyStart = HostFileTell(s->file);
    return RESULT_OK;
}

ResultCode PrepareHeader(ImelodyStream* s) { return ParseHeader(s, true); }

ResultCode ImelodyRecognize(EngineInstance*, HostFile* file, void** outData, int32_t offset) {
    *outData = nullptr;
    ImelodyStream scratch{};
    scratch.file = file;
    scratch.fileOffset = offset;
    // Recognised by its first line alone: a header that fails later is an
    // iMelody file with a format error, not an unknown file.
    if (HostFileSeek(file, offset) != RESULT_OK || ReadBegin(&scratch) != RESULT_OK) return RESULT_OK;
    return RingtoneNewStream<ImelodyStream>(file, offset, outData);
}

ResultCode ImelodyParseEvents(EngineInstance* engine, void* data, int32_t mode) {
    auto* s = static_cast<ImelodyStream*>(data);
    if (s->state == STATE_OPEN || s->state == STATE_ERROR || s->synth == nullptr) return RESULT_OK;
    VoiceManager* vm = engine->voiceManager;
    if (s->time == 0) {  // in both modes
        SynthProgramChange(s->synth, kRingtoneChannel, kRingtoneProgram);
        SendVolume(engine, s);
    }
    if (RingtoneEndNote(vm, s)) return RESULT_OK;

    Event e{};
    const ResultCode result = ReadEvent(engine, s, mode, &e);
    if (result == RESULT_END_OF_DATA) {
        s->state = STATE_STOPPING;
        SynthReleaseAll(vm, s->synth);
        return RESULT_OK;
    }
    if (result != RESULT_OK) return result;

    s->state = STATE_PLAY;
    if (e.value == 0) {
        s->time = RingtoneAdvanceTime(s->time, e.length);
        return RESULT_OK;
    }
    s->note = static_cast<uint8_t>(e.value);
    if (mode == PARSE_MODE_PLAY) SynthNoteOn(vm, s->synth, kRingtoneChannel, s->note, 127);
    const int64_t length = e.length > kRingtoneTimeLimit ? kRingtoneTimeLimit : e.length;
    // The note-off timing of RTTTL's styles: natural silences the last
    // 1/16 of the note, staccato its second half, continuous nothing.
    if (s->style == 'n') {
        s->restTime = static_cast<int32_t>(length >> 4);
    } else if (s->style == 's') {
        s->restTime = static_cast<int32_t>(length >> 1);
    } else {
        s->restTime = 0;
    }
    s->time = RingtoneAdvanceTime(s->time, length - s->restTime);
    return RESULT_OK;
}

}  // namespace

const ParserInterface kImelodyParser = {
    ImelodyRecognize,
    RingtonePrepare<ImelodyStream, PrepareHeader>,
    RingtoneGetTime<ImelodyStream>,
    ImelodyParseEvents,
    RingtoneGetState<ImelodyStream>,
    RingtoneClose<ImelodyStream>,
    RingtoneReset<ImelodyStream, PrepareHeader>,
    RingtonePause<ImelodyStream>,
    RingtoneResume<ImelodyStream>,
    nullptr,  // Locate
    RingtoneSetParam<ImelodyStream>,
    RingtoneGetParam<ImelodyStream, FILE_TYPE_IMELODY>,
    nullptr,  // ReadMetadata
};

}  // namespace orb
