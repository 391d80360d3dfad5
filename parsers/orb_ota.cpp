// OTA ring-tone parser. The command bytes, song type, title and song
// sequence length are parsed when the stream is prepared and reset; pattern
// headers and instructions are read from the bit stream one at a time as
// they fall due. Each defined pattern keeps its reader position so that it
// can be repeated and replayed by reference.
#include "parsers/orb_ota.h"

#include "engine/orb_engine.h"
#include "host/orb_hostmm.h"
#include "midi/orb_synth.h"
#include "parsers/orb_parsers.h"
#include "parsers/orb_ringtone.h"

namespace orb {

const int32_t kOtaTempoBpm[32] = {
    25,  28,  31,  35,  40,  45,  50,  56,  63,  70,  80,  90,  100, 112, 125, 140,
    160, 180, 200, 225, 250, 285, 320, 355, 400, 450, 500, 565, 635, 715, 800, 900,
};

const int32_t kOtaTempoTable[32] = {
    76800, 68571, 61935, 54857, 48000, 42667, 38400, 34286, 30476, 27429, 24000,
    21333, 19200, 17143, 15360, 13714, 12000, 10667, 9600,  8533,  7680,  6737,
    6000,  5408,  4800,  4267,  3840,  3398,  3024,  2685,  2400,  2133,
};

namespace {

// Command codes: the top seven bits of a command byte.
constexpr uint8_t kCommandRingingTone = 37;
constexpr uint8_t kCommandUnicode = 34;
constexpr uint8_t kCommandSound = 29;

constexpr uint8_t kSongBasic = 1;      // with a title
constexpr uint8_t kSongTemporary = 2;  // without

constexpr uint8_t kInstructionNote = 1;
constexpr uint8_t kInstructionScale = 2;
constexpr uint8_t kInstructionStyle = 3;
constexpr uint8_t kInstructionTempo = 4;

constexpr uint8_t kStyleNatural = 0;
constexpr uint8_t kStyleStaccato = 2;

constexpr uint8_t kBaseOctave = 59;  // scale 0 puts note value 10 on note 69 (a, 440 Hz)
constexpr uint8_t kDefaultVelocity = 95;

// Reads n (1..8) bits, most significant first, from the current reader.
ResultCode ReadBits(OtaStream* s, int32_t n, uint8_t* out) {
    OtaReaderState& r = s->current;
    if (r.bitsLeft >= n) {
        r.bitsLeft = static_cast<uint8_t>(r.bitsLeft - n);
        *out = static_cast<uint8_t>(r.bitBuffer >> r.bitsLeft);
        r.bitBuffer = static_cast<uint8_t>(r.bitBuffer & ((1u << r.bitsLeft) - 1));
        return RESULT_OK;
    }
    const int32_t need = n - r.bitsLeft;
    const uint32_t high = r.bitBuffer;
    uint8_t byte = 0;
    const ResultCode result = HostFileReadByte(s->file, &byte);
    if (result != RESULT_OK) {
        r.bitBuffer = 0;
        r.bitsLeft = 0;
        return result;
    }
    r.bitsLeft = static_cast<uint8_t>(8 - need);
    *out = static_cast<uint8_t>(high << need | byte >> r.bitsLeft);
    r.bitBuffer = static_cast<uint8_t>(byte & ((1u << r.bitsLeft) - 1));
    return RESULT_OK;
}

// Every command starts on a byte boundary.
void DropBits(OtaStream* s) {
    s->current.bitsLeft = 0;
    s->current.bitBuffer = 0;
}

// The reader as it stands, with the file's position.
OtaReaderState SaveReader(const OtaStream* s) {
    OtaReaderState saved = s->current;
    saved.position = HostFileTell(s->file);
    return saved;
}

ResultCode RestoreReader(OtaStream* s, const OtaReaderState& saved) {
    s->current = saved;
    return HostFileSeek(s->file, saved.position);
}

ResultCode ReadTitle(OtaStream* s) {
    uint8_t length = 0;
    ResultCode result = ReadBits(s, 4, &length);
    if (result != RESULT_OK) return result;
    // Unicode titles arrive as their raw bytes, high byte first.
    const int32_t bytes = (s->flags & OTA_FLAG_UNICODE) != 0 ? 2 * length : length;
    MetadataClear(s->metadata);
    const bool report = MetadataCanReport(s->metadata);
    for (int32_t i = 0; i < bytes; ++i) {
        uint8_t value = 0;
        result = ReadBits(s, 8, &value);
        if (result != RESULT_OK) return result;
        if (report) MetadataStore(s->metadata, i, value);
    }
    if (report) MetadataReportTitle(s->metadata);
    return RESULT_OK;
}

// Commands, song type, title and song sequence length. Restores every
// default first, so it serves both Prepare and Reset (and reports the title
// again at each Reset).
ResultCode PrepareHeader(OtaStream* s) {
    s->flags = 0;
    s->time = 0;
    s->unitTime = kOtaDefaultUnitTime;
    for (OtaReaderState& pattern : s->patterns) pattern = OtaReaderState{-1, 0, 0, 0};
    s->current = OtaReaderState{};
    s->loopCount = 0;
    s->returnPoint = OtaReaderState{-1, 0, 0, 0};
    s->note = 0;
    s->octave = kBaseOctave;
    s->style = kStyleNatural;
    s->velocity = kDefaultVelocity;
    s->restTime = 0;
    s->patternStartTime = 0;
    ResultCode result = HostFileSeek(s->file, s->fileOffset);
    if (result != RESULT_OK) return result;

    uint8_t count = 0;
    result = ReadBits(s, 8, &count);
    if (result != RESULT_OK) return result;
    // A count that runs out without the sound command is let pass.
    for (int32_t i = 0; i < count; ++i) {
        DropBits(s);
        uint8_t code = 0;
        result = ReadBits(s, 7, &code);
        if (result != RESULT_OK) return result;
        if (i == 0) {
            if (code != kCommandRingingTone) return ERR_FILE_FORMAT;
        } else if (code == kCommandSound) {
            break;
        } else if (code == kCommandUnicode) {
            s->flags |= OTA_FLAG_UNICODE;
        } else {
            return ERR_FILE_FORMAT;
        }
    }

    // The song type follows the sound command's seven bits directly.
    uint8_t songType = 0;
    result = ReadBits(s, 3, &songType);
    if (result != RESULT_OK) return result;
    if (songType == kSongBasic) {
        result = ReadTitle(s);
        if (result != RESULT_OK) return result;
    } else if (songType != kSongTemporary) {
        return ERR_FILE_FORMAT;
    }
    result = ReadBits(s, 8, &s->patternsLeft);
    if (result != RESULT_OK) return result;
    return s->patternsLeft == 0 ? ERR_FILE_FORMAT : RESULT_OK;
}

// A pattern header: id 0, pattern id, loop value, instruction count. A count
// above 0 defines the pattern; 0 replays the one defined under that id,
// with the loop value of this header, and then goes on after this header.
ResultCode ReadPatternHeader(OtaStream* s) {
    uint8_t headerId = 0;
    uint8_t patternId = 0;
    uint8_t loop = 0;
    uint8_t count = 0;
    ResultCode result = ReadBits(s, 3, &headerId);
    if (result != RESULT_OK) return result;
    if (headerId != 0) return ERR_FILE_FORMAT;
    result = ReadBits(s, 2, &patternId);
    if (result == RESULT_OK) result = ReadBits(s, 4, &loop);
    if (result == RESULT_OK) result = ReadBits(s, 8, &count);
    if (result != RESULT_OK) return result;
    s->patternId = patternId;
    s->loopCount = loop;
    s->current.instructionsLeft = count;
    --s->patternsLeft;
    s->patternStartTime = s->time;
    if (count > 0) {
        s->patterns[patternId] = SaveReader(s);
        return RESULT_OK;
    }
    if (s->patterns[patternId].position < 0) return ERR_FILE_FORMAT;
    s->returnPoint = SaveReader(s);
    return RestoreReader(s, s->patterns[patternId]);
}

// Called while the current pattern has no instruction left: repeats it,
// returns from a replay, ends the song or reads the next pattern header.
ResultCode NextPattern(OtaStream* s, int32_t mode, bool* songOver) {
    // A play of the pattern that took no time (no note, or notes of length
    // 0) is not repeated, whatever its loop value, so that a render cannot
    // be kept busy for ever; it ends as if its loop count were used up.
    if (s->time == s->patternStartTime) s->loopCount = 0;
    if (s->loopCount != 0 &&
        (s->loopCount != kOtaEndlessLoop || RingtoneRepeatsEndlessly(mode, s->endlessRepeat))) {
        if (s->loopCount != kOtaEndlessLoop) --s->loopCount;
        s->patternStartTime = s->time;
        return RestoreReader(s, s->patterns[s->patternId]);
    }
    if (s->returnPoint.position >= 0) {
        const OtaReaderState back = s->returnPoint;
        s->returnPoint.position = -1;
        return RestoreReader(s, back);
    }
    if (s->patternsLeft == 0) {
        *songOver = true;
        return RESULT_OK;
    }
    return ReadPatternHeader(s);
}

// Length of a note instruction in 1/256 ms: 32 >> duration 1/32 notes
// (codes 6 and 7 give 0), then the specifier: dotted, double dotted or
// two-thirds (a triplet).
int32_t NoteLength(int32_t unitTime, uint8_t duration, uint8_t specifier) {
    const int32_t length = (32 >> duration) * unitTime;
    switch (specifier) {
    case 1: return length + length / 2;
    case 2: return length + length / 2 + length / 4;
    case 3: return static_cast<int32_t>(int64_t{length} * 683 / 1024);
    default: return length;
    }
}

ResultCode PlayNote(EngineInstance* engine, OtaStream* s, int32_t mode) {
    uint8_t value = 0;
    uint8_t duration = 0;
    uint8_t specifier = 0;
    ResultCode result = ReadBits(s, 4, &value);
    if (result == RESULT_OK) result = ReadBits(s, 3, &duration);
    if (result == RESULT_OK) result = ReadBits(s, 2, &specifier);
    if (result != RESULT_OK) return result;
    const int32_t length = NoteLength(s->unitTime, duration, specifier);
    if (value == 0) {  // a pause
        s->time = RingtoneAdvanceTime(s->time, length);
        return RESULT_OK;
    }
    if (s->style == kStyleNatural) {
        s->restTime = length >> 4;
    } else if (s->style == kStyleStaccato) {
        s->restTime = length >> 1;
    } else {
        s->restTime = 0;  // continuous, and the undefined style 3
    }
    s->note = static_cast<uint8_t>(value + s->octave);
    if (mode == PARSE_MODE_PLAY) SynthNoteOn(engine->voiceManager, s->synth, kRingtoneChannel, s->note, s->velocity);
    s->time = RingtoneAdvanceTime(s->time, length - s->restTime);
    return RESULT_OK;
}

// Operand width of each instruction id; 0 marks the ids 0, 6 and 7, which
// are format errors.
constexpr uint8_t kOperandBits[8] = {0, 9, 2, 2, 5, 4, 0, 0};

// One instruction. Scale, style, tempo and volume take no time.
ResultCode ReadInstruction(EngineInstance* engine, OtaStream* s, int32_t mode) {
    uint8_t id = 0;
    ResultCode result = ReadBits(s, 3, &id);
    if (result != RESULT_OK) return result;
    if (kOperandBits[id & 7] == 0) return ERR_FILE_FORMAT;
    if (id == kInstructionNote) {
        --s->current.instructionsLeft;
        return PlayNote(engine, s, mode);
    }
    uint8_t operand = 0;
    result = ReadBits(s, kOperandBits[id & 7], &operand);
    if (result != RESULT_OK) return result;
    --s->current.instructionsLeft;
    switch (id) {
    case kInstructionScale: s->octave = static_cast<uint8_t>(kBaseOctave + 12 * operand); break;
    case kInstructionStyle: s->style = operand; break;
    case kInstructionTempo: s->unitTime = kOtaTempoTable[operand & 31]; break;
    default: s->velocity = operand == 0 ? 0 : static_cast<uint8_t>(4 * operand + 67); break;  // 71..127
    }
    return RESULT_OK;
}

ResultCode OtaRecognize(EngineInstance*, HostFile* file, void** outData, int32_t offset) {
    *outData = nullptr;
    uint8_t count = 0;
    ResultCode result = HostFileReadByte(file, &count);
    if (result != RESULT_OK) return result;
    bool recognised = false;
    for (int32_t i = 0; i < count && !recognised; ++i) {
        uint8_t byte = 0;
        result = HostFileReadByte(file, &byte);
        if (result != RESULT_OK) return result;  // the end of the file ends the search
        const uint8_t code = byte >> 1;
        if (i == 0) {
            if (code != kCommandRingingTone) return RESULT_OK;
        } else if (code == kCommandSound) {
            recognised = true;
        } else if (code != kCommandUnicode) {
            return RESULT_OK;
        }
    }
    if (!recognised) return RESULT_OK;
    return RingtoneNewStream<OtaStream>(file, offset, outData);
}

// One instruction per call, or one note-off with the rest after it. The
// state stays as it is while playing: STATE_READY until the song is over.
ResultCode OtaParseEvents(EngineInstance* engine, void* data, int32_t mode) {
    auto* s = static_cast<OtaStream*>(data);
    if (s->state == STATE_OPEN || s->state == STATE_ERROR || s->synth == nullptr) return RESULT_OK;
    VoiceManager* vm = engine->voiceManager;
    if (s->time == 0 && mode != PARSE_MODE_DURATION) RingtoneStartMelody(engine, s->synth);
    if (RingtoneEndNote(vm, s)) return RESULT_OK;
    while (s->current.instructionsLeft == 0) {
        bool songOver = false;
        const ResultCode result = NextPattern(s, mode, &songOver);
        if (result != RESULT_OK) return result;
        if (songOver) {
            s->state = STATE_STOPPING;
            SynthReleaseAll(vm, s->synth);
            return RESULT_OK;
        }
    }
    return ReadInstruction(engine, s, mode);
}

}  // namespace

const ParserInterface kOtaParser = {
    OtaRecognize,
    RingtonePrepare<OtaStream, PrepareHeader>,
    RingtoneGetTime<OtaStream>,
    OtaParseEvents,
    RingtoneGetState<OtaStream>,
    RingtoneClose<OtaStream>,
    RingtoneReset<OtaStream, PrepareHeader>,
    RingtonePause<OtaStream>,
    RingtoneResume<OtaStream>,
    nullptr,  // Locate
    RingtoneSetParam<OtaStream>,
    RingtoneGetParam<OtaStream, FILE_TYPE_OTA>,
    nullptr,  // ReadMetadata
};

}  // namespace orb
