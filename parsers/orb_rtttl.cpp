// RTTTL ring-tone parser. The header (name, defaults) is parsed when the file
// is recognised, prepared and reset; the notes are read one at a time from
// the file as they fall due, so nothing but the header is kept in memory.
#include "parsers/orb_rtttl.h"

#include "engine/orb_engine.h"
#include "host/orb_hostmm.h"
#include "midi/orb_synth.h"
#include "parsers/orb_parsers.h"
#include "parsers/orb_ringtone.h"

namespace orb {

namespace {

// Numbers are kept below this while their digits are read, so a long run of
// digits cannot overflow; the value is then outside every accepted range
// (the largest is the tempo, 900) and gives the format error it deserves.
constexpr int32_t kNumberCap = 99999;

constexpr int32_t kMinTempo = 25;
constexpr int32_t kMaxTempo = 900;
constexpr int32_t kMinOctave = 4;
constexpr int32_t kMaxOctave = 7;
// 1920000 / bpm is one 1/32 note in 1/256 ms: a beat (a quarter, 8/32) lasts
// 60000 ms / bpm = 15360000 / bpm units of 1/256 ms.
constexpr uint32_t kUnitTimeNumerator = 1920000;

// Note values are semitones above C plus 12, so that 0 can mean "no note" and
// 1 a pause. 'h' is the German name of b.
constexpr uint8_t kNoValue = 0;
constexpr uint8_t kPauseValue = 1;
constexpr int32_t kNoteB = 23;
constexpr uint8_t kLetterValues[8] = {21, 23, 12, 14, 16, 17, 19, 23};  // a..h

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsWhiteSpace(uint8_t b) { return (b >= 9 && b <= 13) || b == ' '; }

// The next character: the pushed-back one, or the next byte that is not
// white space, with letters folded to lower case.
ResultCode ReadChar(RtttlStream* s, char* out) {
    if (s->pushback != 0) {
        *out = s->pushback;
        s->pushback = 0;
        return RESULT_OK;
    }
    for (;;) {
        uint8_t b = 0;
        const ResultCode result = HostFileReadByte(s->file, &b);
        if (result != RESULT_OK) return result;
        if (IsWhiteSpace(b)) continue;
        if (b >= 'A' && b <= 'Z') b = static_cast<uint8_t>(b - 'A' + 'a');
        *out = static_cast<char>(b);
        return RESULT_OK;
    }
}

// As ReadChar, but the next read returns the same character again.
ResultCode PeekChar(RtttlStream* s, char* out) {
    const ResultCode result = ReadChar(s, out);
    if (result == RESULT_OK) s->pushback = *out;
    return result;
}

// A decimal number; white space between its digits is skipped (intended:
// "1 6" reads as 16). A non-digit before any digit gives -1, which fails
// every range check, and stays unread.
ResultCode ReadNumber(RtttlStream* s, int32_t* out) {
    char c = 0;
    ResultCode result = PeekChar(s, &c);
    if (result != RESULT_OK) return result;
    if (!IsDigit(c)) {
        *out = -1;
        return RESULT_OK;
    }
    int32_t value = 0;
    while (result == RESULT_OK && IsDigit(c)) {
        s->pushback = 0;
        value = value * 10 + (c - '0');
        if (value > kNumberCap) value = kNumberCap;
        result = PeekChar(s, &c);
    }
    if (result != RESULT_OK && result != RESULT_END_OF_DATA) return result;
    *out = value;
    return RESULT_OK;
}

// A duration number 1, 2, 4, 8, 16 or 32 as 1/32 notes; 0 for any other.
int32_t DurationUnits(int32_t n) {
    switch (n) {
    case 1: case 2: case 4: case 8: case 16: case 32: return 32 / n;
    default: return 0;
    }
}

bool IsOctave(int32_t n) { return n >= kMinOctave && n <= kMaxOctave; }
bool IsTempo(int32_t n) { return n >= kMinTempo && n <= kMaxTempo; }
int32_t UnitTimeOf(int32_t bpm) { return static_cast<int32_t>(kUnitTimeNumerator / static_cast<uint32_t>(bpm)); }
bool IsStyle(char c) { return c == 'n' || c == 's' || c == 'c'; }

ResultCode ReadStyle(RtttlStream* s) {
    char c = 0;
    const ResultCode result = ReadChar(s, &c);
    if (result != RESULT_OK) return result;
    if (!IsStyle(c)) return ERR_FILE_FORMAT;
    s->style = c;
    return RESULT_OK;
}

ResultCode ReadDefaultOctave(RtttlStream* s) {
    int32_t n = 0;
    const ResultCode result = ReadNumber(s, &n);
    if (result != RESULT_OK) return result;
    if (!IsOctave(n)) return ERR_FILE_FORMAT;
    s->octave = static_cast<uint8_t>(12 * n);
    return RESULT_OK;
}

// One "key=value" of the defaults section.
ResultCode ReadDefault(RtttlStream* s) {
    char key = 0;
    char c = 0;
    ResultCode result = ReadChar(s, &key);
    if (result == RESULT_OK) result = ReadChar(s, &c);
    if (result != RESULT_OK) return result;
    if (c != '=') return ERR_FILE_FORMAT;
    if (key == 'o') return ReadDefaultOctave(s);
    if (key == 's') return ReadStyle(s);
    int32_t n = 0;
    if (key != 'b' && key != 'd' && key != 'l') return ERR_FILE_FORMAT;
    result = ReadNumber(s, &n);
    if (result != RESULT_OK) return result;
    if (key == 'b') {
        if (!IsTempo(n)) return ERR_FILE_FORMAT;
        s->unitTime = UnitTimeOf(n);
    } else if (key == 'd') {
        if (DurationUnits(n) == 0) return ERR_FILE_FORMAT;
        s->duration = static_cast<int8_t>(DurationUnits(n));
    } else {
        if (n < 0 || n > kRtttlEndlessLoop) return ERR_FILE_FORMAT;
        s->loopCount = static_cast<uint8_t>(n);
    }
    return RESULT_OK;
}

// Name, defaults and the second ':'. Restores every default first, so it
// also serves Prepare and Reset. The title is reported when asked for and a
// callback with a buffer is installed.
ResultCode ParseHeader(RtttlStream* s, bool reportMetadata) {
    s->time = 0;
    s->unitTime = kRtttlDefaultUnitTime;
    s->note = 0;
    s->octave = 60;
    s->duration = 4;  // intended: without d= a note is an eighth, not a quarter
    s->restTime = 0;
    s->notesStart = -1;
    s->passStartTime = 0;
    s->loopCount = 0;
    s->pushback = 0;
    s->style = 'n';
    ResultCode result = HostFileSeek(s->file, s->fileOffset);
    if (result != RESULT_OK) return result;
    const bool report = reportMetadata && MetadataCanReport(s->metadata);
    if (report) MetadataClear(s->metadata);

    // The name is taken raw: no white space skipped, no case folded.
    for (int32_t i = 0;; ++i) {
        uint8_t b = 0;
        result = HostFileReadByte(s->file, &b);
        if (result != RESULT_OK) return result;
        if (b == ':') break;
        if (i >= kRtttlMaxNameLength) return ERR_FILE_FORMAT;
        if (report) MetadataStore(s->metadata, i, b);
    }
    if (report) MetadataReportTitle(s->metadata);

    // At least one key: "name::" takes the second ':' as a key.
    for (;;) {
        result = ReadDefault(s);
        if (result != RESULT_OK) return result;
        char c = 0;
        result = ReadChar(s, &c);
        if (result != RESULT_OK) return result;
        if (c == ':') break;
        if (c != ',') return ERR_FILE_FORMAT;
    }
    s->notesStart = HostFileTell(s->file);
    return RESULT_OK;
}

// The note being read: its value (0 none, 1 pause, else a note), octave base
// and length in 1/256 ms (held wide and saturated: dots may repeat).
struct NoteRead {
    int32_t value;
    int32_t base;
    int64_t length;
};

// 'b' is the note b, a "b<octave>" or a tempo change "b<bpm>". intended: the
// tempo change keeps the length already computed; durations read after it
// use the new tempo.
ResultCode ReadB(RtttlStream* s, NoteRead* n) {
    char c = 0;
    ResultCode result = PeekChar(s, &c);
    if (result == RESULT_END_OF_DATA || (result == RESULT_OK && !IsDigit(c))) {
        n->value = kNoteB;
        return result;
    }
    if (result != RESULT_OK) return result;
    int32_t number = 0;
    result = ReadNumber(s, &number);
    if (result != RESULT_OK) return result;
    if (IsOctave(number)) {
        n->value = kNoteB;
        n->base = 12 * number;
    } else if (IsTempo(number)) {
        s->unitTime = UnitTimeOf(number);
    } else {
        return ERR_FILE_FORMAT;
    }
    return RESULT_OK;
}

// A number before the note letter is a duration, after it an octave.
// intended: a duration replaces the length, so dots before it are lost.
ResultCode ReadDurationOrOctave(RtttlStream* s, NoteRead* n) {
    int32_t number = 0;
    const ResultCode result = ReadNumber(s, &number);
    if (result != RESULT_OK) return result;
    if (n->value == kNoValue) {
        const int32_t units = DurationUnits(number);
        if (units == 0) return ERR_FILE_FORMAT;
        n->length = int64_t{units} * s->unitTime;
    } else {
        if (!IsOctave(number)) return ERR_FILE_FORMAT;
        n->base = 12 * number;
    }
    return RESULT_OK;
}

ResultCode ReadNoteChar(RtttlStream* s, char c, NoteRead* n) {
    switch (c) {
    case 'b': return ReadB(s, n);
    case 'o': return ReadDefaultOctave(s);  // for later notes; this one keeps its base
    case 's': return ReadStyle(s);
    case 'p': n->value = kPauseValue; return RESULT_OK;
    case '.':
        n->length += n->length >> 1;
        if (n->length > kRingtoneTimeLimit) n->length = kRingtoneTimeLimit;
        return RESULT_OK;
    case '#':
    case '_':  // many converters write a sharp as '_' (8f_ is F sharp)
        if (n->value != kNoValue) ++n->value;  // a sharp before the letter does nothing
        return RESULT_OK;
    default:
        if (IsDigit(c)) {
            s->pushback = c;
            return ReadDurationOrOctave(s, n);
        }
        if (c >= 'a' && c <= 'h') n->value = kLetterValues[c - 'a'];  // a later letter replaces
        return RESULT_OK;  // any other character is ignored
    }
}

// Reads up to the end of the next note or pause. RESULT_END_OF_DATA when the
// text ends before one was read.
ResultCode ReadNote(RtttlStream* s, NoteRead* n) {
    n->value = kNoValue;
    n->base = s->octave;
    n->length = int64_t{s->duration} * s->unitTime;
    for (;;) {
        char c = 0;
        ResultCode result = ReadChar(s, &c);
        if (result == RESULT_OK && c == ',') {
            if (n->value != kNoValue) return RESULT_OK;
            continue;  // an empty note
        }
        if (result == RESULT_OK) result = ReadNoteChar(s, c, n);
        if (result == RESULT_END_OF_DATA) return n->value != kNoValue ? RESULT_OK : RESULT_END_OF_DATA;
        if (result != RESULT_OK) return result;
    }
}

// At the end of the notes: whether to play them again. A pass that took no
// time (no note or pause in it) is not repeated, whatever its loop count, so
// an empty tune with l=15 cannot keep one render busy for ever.
bool RepeatTune(RtttlStream* s, int32_t mode) {
    if (s->loopCount == 0 || s->time == s->passStartTime) return false;
    if (s->loopCount == kRtttlEndlessLoop) return RingtoneRepeatsEndlessly(mode, s->endlessRepeat);
    --s->loopCount;
    return true;
}

ResultCode PrepareHeader(RtttlStream* s) { return ParseHeader(s, true); }

ResultCode RtttlRecognize(EngineInstance*, HostFile* file, void** outData, int32_t offset) {
    *outData = nullptr;
    RtttlStream scratch{};
    scratch.file = file;
    scratch.fileOffset = offset;
    if (ParseHeader(&scratch, false) != RESULT_OK) return RESULT_OK;  // not an RTTTL file
    return RingtoneNewStream<RtttlStream>(file, offset, outData);
}

ResultCode RtttlParseEvents(EngineInstance* engine, void* data, int32_t mode) {
    auto* s = static_cast<RtttlStream*>(data);
    if (s->state == STATE_OPEN || s->state == STATE_ERROR || s->synth == nullptr) return RESULT_OK;
    VoiceManager* vm = engine->voiceManager;
    if (s->time == 0) RingtoneStartMelody(engine, s->synth);  // in both modes
    if (RingtoneEndNote(vm, s)) return RESULT_OK;

    NoteRead n{};
    for (;;) {
        ResultCode result = ReadNote(s, &n);
        if (result == RESULT_OK) break;
        if (result != RESULT_END_OF_DATA) return result;
        if (!RepeatTune(s, mode)) {
            s->state = STATE_STOPPING;
            SynthReleaseAll(vm, s->synth);
            return RESULT_OK;
        }
        s->passStartTime = s->time;
        s->pushback = 0;
        result = HostFileSeek(s->file, s->notesStart);
        if (result != RESULT_OK) return result;
    }

    s->state = STATE_PLAY;
    if (n.value == kPauseValue) {
        s->time = RingtoneAdvanceTime(s->time, n.length);
        return RESULT_OK;
    }
    // intended: the byte keeps only the low 8 bits of a note raised by many sharps
    s->note = static_cast<uint8_t>(n.value + n.base);
    if (mode == PARSE_MODE_PLAY) SynthNoteOn(vm, s->synth, kRingtoneChannel, s->note, 127);
    const int32_t length = static_cast<int32_t>(n.length);  // saturated, fits
    if (s->style == 'n') {
        s->restTime = length >> 4;
    } else if (s->style == 's') {
        s->restTime = length >> 1;
    } else {
        s->restTime = 0;
    }
    s->time = RingtoneAdvanceTime(s->time, length - s->restTime);
    return RESULT_OK;
}

}  // namespace

const ParserInterface kRtttlParser = {
    RtttlRecognize,
    RingtonePrepare<RtttlStream, PrepareHeader>,
    RingtoneGetTime<RtttlStream>,
    RtttlParseEvents,
    RingtoneGetState<RtttlStream>,
    RingtoneClose<RtttlStream>,
    RingtoneReset<RtttlStream, PrepareHeader>,
    RingtonePause<RtttlStream>,
    RingtoneResume<RtttlStream>,
    nullptr,  // Locate
    RingtoneSetParam<RtttlStream>,
    RingtoneGetParam<RtttlStream, FILE_TYPE_RTTTL>,
    nullptr,  // ReadMetadata
};

}  // namespace orb
