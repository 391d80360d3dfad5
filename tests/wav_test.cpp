// The WAV parser: recognition, the chunk walk, accepted and refused formats,
// the play length, LIST/INFO metadata, control of the PCM stream, the rate
// parameter, and the real files of the corpus played through the engine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/orb_engine.h"
#include "host/orb_hostmm.h"
#include "parsers/orb_parsers.h"
#include "parsers/orb_wav.h"
#include "pcm/orb_pcm.h"

namespace orb {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low byte first, the order of every RIFF field; only the low 16 bits of value are
// kept.
void Put16(Bytes* out, uint32_t value) {
    out->push_back(static_cast<uint8_t>(value));
    out->push_back(static_cast<uint8_t>(value >> 8));
}

// Writes the low half first, so 0x12345678 becomes 78 56 34 12.
void Put32(Bytes* out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// Copies exactly four characters and no terminator, so id must hold at least four.
void PutId(Bytes* out, const char* id) { out->insert(out->end(), id, id + 4); }

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A string literal's bytes, zero bytes included, without its terminator.
template <size_t N>
Bytes Lit(const char (&text)[N]) {
    // The length comes from the array size, so embedded zero bytes stay and only the final
    // terminator is dropped.
    return Bytes(text, text + N - 1);
}

// Builds the bytes of a RIFF/WAVE file chunk by chunk.
class WavBuilder {
public:
    // A chunk with its size field and body; odd bodies get their pad byte
    // unless told otherwise.
    WavBuilder& Chunk(const char* id, const Bytes& body, bool pad = true) {
        return RawChunk(id, static_cast<uint32_t>(body.size()), body, pad);
    }

    // A chunk whose size field says something else than its body holds.
    WavBuilder& RawChunk(const char* id, uint32_t size, const Bytes& body, bool pad = true) {
        PutId(&chunks_, id);
        Put32(&chunks_, size);
        chunks_.insert(chunks_.end(), body.begin(), body.end());
        // The pad byte is not counted in the size field, and it keeps the next chunk on an even
        // offset. With pad = false the file is written without it.
        if (pad && (body.size() & 1)) chunks_.push_back(0);
        return *this;
    }

    // A blockAlign of 0 is that of whole bytes per sample.
    WavBuilder& Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t byteRate = 0,
                    uint16_t blockAlign = 0) {
        // For example, 2 channels of 16 bits give 4, and 12 bits round up to 2 bytes per sample.
        if (blockAlign == 0) blockAlign = static_cast<uint16_t>(channels * ((bits + 7) / 8));
        Bytes body;
        Put16(&body, tag);
        Put16(&body, channels);
        Put32(&body, rate);
        // A nonzero byteRate is written as given, so tests can feed byte rates that disagree with
        // rate and blockAlign.
        Put32(&body, byteRate != 0 ? byteRate : rate * blockAlign);
        Put16(&body, blockAlign);
        Put16(&body, bits);
        return Chunk("fmt ", body);
    }

    // A WAVE_FORMAT_EXTENSIBLE header: the 16 bytes, the extension size,
    // the valid bits, the channel mask and the subformat GUID (its format
    // code, then the 14 bytes every ordinary subformat shares, or tail).
    WavBuilder& FmtExtensible(uint16_t subformat, uint16_t channels, uint32_t rate, uint16_t bits,
                              uint16_t extensionSize = 22, const Bytes& tail = Lit("\0\0\0\0\x10\0\x80\0\0\xAA\0\x38\x9B\x71")) {
        const uint16_t blockAlign = static_cast<uint16_t>(channels * ((bits + 7) / 8));
        Bytes body;
        // 0xFFFE marks the extensible form; the sample format proper sits in the subformat field.
        Put16(&body, 0xFFFE);
        Put16(&body, channels);
        Put32(&body, rate);
        Put32(&body, rate * blockAlign);
        Put16(&body, blockAlign);
        Put16(&body, bits);
        // The default 22 covers what follows: valid bits (2 bytes), channel mask (4), subformat
        // (2) and tail (14).
        Put16(&body, extensionSize);
        Put16(&body, bits);
        Put32(&body, channels == 1 ? 4 : 3);
        Put16(&body, subformat);
        // Any tail other than the default puts the GUID outside the ordinary subformat family.
        body.insert(body.end(), tail.begin(), tail.end());
        return Chunk("fmt ", body);
    }

    WavBuilder& Data(const Bytes& samples) { return Chunk("data", samples); }

    // An INFO list of (id, text) items.
    WavBuilder& Info(const std::vector<std::pair<const char*, Bytes>>& items) {
        // The body starts with the list type, then each item as its id, size and text.
        Bytes body = Text("INFO");
        for (const auto& [id, text] : items) {
            PutId(&body, id);
            Put32(&body, static_cast<uint32_t>(text.size()));
            body.insert(body.end(), text.begin(), text.end());
            // Pads an odd text; the pad is not counted in the item's size.
            if (text.size() & 1) body.push_back(0);
        }
        return Chunk("LIST", body);
    }

    // Appends bytes with no chunk header, for files that end inside a header.
    WavBuilder& Raw(const Bytes& bytes) {
        chunks_.insert(chunks_.end(), bytes.begin(), bytes.end());
        return *this;
    }

    // The whole file; the RIFF size is right unless one is given.
    Bytes Build(int64_t riffSize = -1) const {
        Bytes file = Text("RIFF");
        // The default counts "WAVE" and the chunks, which is the file length less 8. An explicit
        // value may disagree with the contents.
        Put32(&file, riffSize >= 0 ? static_cast<uint32_t>(riffSize) : static_cast<uint32_t>(4 + chunks_.size()));
        PutId(&file, "WAVE");
        file.insert(file.end(), chunks_.begin(), chunks_.end());
        return file;
    }

    // 12 bytes for "RIFF", its size field and "WAVE".
    size_t size() const { return 12 + chunks_.size(); }

private:
    Bytes chunks_;
};

Bytes Silence(size_t bytes) { return Bytes(bytes, 0); }

// A square wave whose sign follows bit 3 of the frame index: frames 0 to 7 at -level, 8 to 15 at
// level, and so on.
Bytes Tone16(size_t frames, int16_t level) {
    Bytes bytes;
    for (size_t i = 0; i < frames; ++i) Put16(&bytes, static_cast<uint16_t>((i & 8) ? level : -level));
    return bytes;
}

// A WAV file of 16-bit mono at 8000 Hz: the simplest playable input.
Bytes SimpleWav(const Bytes& samples = Tone16(100, 8000)) { return WavBuilder().Fmt(1, 1, 8000, 16).Data(samples).Build(); }

struct MetadataLog {
    std::vector<std::pair<int32_t, std::string>> items;
};

// Copies the text at once into a string, since the callback's one buffer is reused for every item.
int32_t RecordItem(int32_t itemType, char* text, void* userData) {
    static_cast<MetadataLog*>(userData)->items.emplace_back(itemType, text);
    return 0;
}

// An engine with temporary files, and the WAV parser's operations called
// directly on what it recognises.
class WavRig {
public:
    WavRig() { EXPECT_EQ(EngineInit(&engine_), RESULT_OK); }

    // Open streams are closed while the engine still exists, then the temporary files are removed.
    ~WavRig() {
        for (void* stream : open_) (void)kWavParser.Close(engine_, stream);
        (void)EngineShutdown(engine_);
        for (const std::string& path : paths_) std::remove(path.c_str());
    }

    std::string Write(const Bytes& bytes) {
        // The test name plus the count of files written so far make each path distinct within and
        // across tests.
        const std::string name = std::string("orb_wav_test_") + testing::UnitTest::GetInstance()->current_test_info()->name() +
                                 "_" + std::to_string(paths_.size()) + ".wav";
        const std::string path = (std::filesystem::temp_directory_path() / name).string();
        // The temporary stream closes at the end of the statement, so the file is complete before
        // anything opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        paths_.push_back(path);
        return path;
    }

    HostFile* Load(const Bytes& bytes) {
        HostFile* file = nullptr;
        EXPECT_EQ(HostFileOpen(engine_->hostFiles, Write(bytes).c_str(), &file), RESULT_OK);
        return file;
    }

    // Recognize on a fresh handle; null when the file is not taken.
    WavStream* Recognize(const Bytes& bytes) {
        HostFile* file = Load(bytes);
        void* data = nullptr;
        // A file that is not taken still gives RESULT_OK, with data left null.
        EXPECT_EQ(kWavParser.Recognize(engine_, file, &data, 0), RESULT_OK);
        if (data == nullptr) {
            (void)HostFileClose(engine_->hostFiles, file);
            return nullptr;
        }
        open_.push_back(data);
        return static_cast<WavStream*>(data);
    }

    // A failing Prepare is reported, but the stream is still returned for inspection.
    WavStream* Prepared(const Bytes& bytes) {
        WavStream* stream = Recognize(bytes);
        EXPECT_NE(stream, nullptr);
        if (stream != nullptr) {
            EXPECT_EQ(kWavParser.Prepare(engine_, stream), RESULT_OK);
        }
        return stream;
    }

    ResultCode Close(WavStream* stream) {
        // Dropped from open_ first so the destructor does not close it a second time.
        std::erase(open_, static_cast<void*>(stream));
        return kWavParser.Close(engine_, stream);
    }

    int32_t State(WavStream* stream) {
        // Stays -1 if GetState fails.
        int32_t state = -1;
        EXPECT_EQ(kWavParser.GetState(engine_, stream, &state), RESULT_OK);
        return state;
    }

    intptr_t FileType(WavStream* stream) {
        intptr_t type = -1;
        EXPECT_EQ(kWavParser.GetParam(engine_, stream, PARAM_FILE_TYPE, &type), RESULT_OK);
        return type;
    }

    // Renders buffers while they succeed, up to limit renders, and until the
    // stream, if one is given, has stopped. Returns how many renders were made
    // and the last one's result in *result.
    int32_t RenderUntilEnd(int32_t limit, ResultCode* result, WavStream* stream = nullptr) {
        int16_t output[kFramesPerBuffer * 2];
        int32_t frames = 0;
        int32_t buffers = 0;
        *result = RESULT_OK;
        // The state is checked before each render. The loop ends on the first result other than
        // RESULT_OK, once the stream stops, or at limit.
        while (*result == RESULT_OK && (stream == nullptr || State(stream) != STATE_STOPPED) && buffers < limit) {
            *result = EngineRender(engine_, output, kFramesPerBuffer, &frames);
            ++buffers;
        }
        return buffers;
    }

    int32_t PlayLength(WavStream* stream) {
        // -2 differs from the -1 the parser gives for an unknown length, so a call that writes
        // nothing shows.
        int32_t length = -2;
        EXPECT_EQ(kWavParser.ReadMetadata(engine_, stream, &length), RESULT_OK);
        return length;
    }

    EngineInstance* engine() { return engine_; }

private:
    EngineInstance* engine_ = nullptr;
    std::vector<std::string> paths_;
    std::vector<void*> open_;
};

// Recognition needs "RIFF" exactly at offset 0 and "WAVE" at 8, and ignores the size and the
// chunks. Everything else waits for Prepare.
TEST(WavRecognize, NeedsRiffAndWave) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool taken;
    };
    const Case cases[] = {
        {"playable", SimpleWav(), true},
        {"RIFF, any size, WAVE and nothing usable", WavBuilder().Chunk("junk", Silence(6)).Build(0x12345), true},
        {"header only", WavBuilder().Build(), true},
        {"another form type", Lit("RIFF\x10\0\0\0AVI LIST\0\0\0\0"), false},
        {"lower-case id", Lit("riff\x04\0\0\0WAVE"), false},
        {"shorter than 12 bytes", Lit("RIFF\x04\0\0\0WAV"), false},
        {"not RIFF", Text("MThd is not here"), false},
    };
    for (const Case& c : cases) {
        WavRig rig;
        WavStream* stream = rig.Recognize(c.bytes);
        EXPECT_EQ(stream != nullptr, c.taken) << c.name;
        if (stream == nullptr) continue;
        // A recognized file is open, has file type 0 and has no PCM stream until Prepare.
        EXPECT_EQ(rig.State(stream), STATE_OPEN) << c.name;
        EXPECT_EQ(rig.FileType(stream), 0) << c.name;
        EXPECT_EQ(stream->pcmStream, nullptr) << c.name;
    }
}

TEST(WavPrepare, AcceptedAndRefusedFormats) {
    struct Case {
        const char* name;
        uint16_t tag, channels;
        uint32_t rate;
        uint16_t bits;
        ResultCode expected;
        uint32_t flags;      // when accepted
        intptr_t fileType;   // after Prepare, whatever its result
    };
    // 8-bit WAV samples are unsigned; wider ones are signed.
    constexpr uint32_t k8 = PCM_FLAG_8BIT | PCM_FLAG_UNSIGNED;
    const Case cases[] = {
        {"8-bit mono", 1, 1, 8000, 8, RESULT_OK, k8, 14},
        {"8-bit stereo", 1, 2, 11025, 8, RESULT_OK, k8 | PCM_FLAG_STEREO, 14},
        {"16-bit mono", 1, 1, 22050, 16, RESULT_OK, 0, 14},
        {"16-bit stereo", 1, 2, 44100, 16, RESULT_OK, PCM_FLAG_STEREO, 14},
        {"24-bit", 1, 1, 22050, 24, RESULT_OK, PCM_FLAG_24BIT, 14},
        {"32-bit", 1, 2, 22050, 32, RESULT_OK, PCM_FLAG_32BIT | PCM_FLAG_STEREO, 14},
        {"12-bit", 1, 1, 22050, 12, ERR_UNRECOGNIZED_FORMAT, 0, 14},
        {"float", 3, 1, 22050, 32, RESULT_OK, PCM_FLAG_32BIT | PCM_FLAG_FLOAT, 14},
        {"64-bit float", 3, 1, 22050, 64, ERR_SAMPLE_FORMAT, 0, 14},
        {"16-bit float", 3, 1, 22050, 16, ERR_UNRECOGNIZED_FORMAT, 0, 14},
        {"mu-law", 7, 1, 8000, 8, ERR_UNRECOGNIZED_FORMAT, 0, 0},
        {"extensible without its extension", 0xFFFE, 2, 22050, 16, ERR_UNRECOGNIZED_FORMAT, 0, 14},
        {"three channels", 1, 3, 22050, 16, ERR_UNRECOGNIZED_FORMAT, 0, 14},
        {"no channels", 1, 0, 22050, 16, ERR_UNRECOGNIZED_FORMAT, 0, 14},
        {"IMA ADPCM mono", 0x11, 1, 22050, 4, RESULT_OK, 0, 15},
        {"IMA ADPCM stereo", 0x11, 2, 22050, 4, RESULT_OK, PCM_FLAG_STEREO, 15},
        {"IMA ADPCM 8-bit", 0x11, 1, 22050, 8, ERR_UNRECOGNIZED_FORMAT, 0, 15},
        // Rates whose resampling step would be 0 or would wrap.
        {"rate 0", 1, 1, 0, 16, ERR_UNRECOGNIZED_FORMAT, 0, 14},
        {"rate 1", 1, 1, 1, 16, ERR_UNRECOGNIZED_FORMAT, 0, 14},
        {"rate 2", 1, 1, 2, 16, RESULT_OK, 0, 14},
        {"rate 192000", 1, 1, 192000, 16, RESULT_OK, 0, 14},
        {"rate 192001", 1, 1, 192001, 16, ERR_UNRECOGNIZED_FORMAT, 0, 14},
        {"rate 0x80000000", 1, 1, 0x80000000, 16, ERR_UNRECOGNIZED_FORMAT, 0, 14},
    };
    // Prepare sets the file type even when it refuses the format, except for tag 7, where it stays
    // 0.
    for (const Case& c : cases) {
        WavRig rig;
        // 96 bytes: whole frames of every layout.
        // IMA ADPCM blocks of 256 bytes per channel.
        const uint16_t blockAlign = c.tag == 0x11 ? static_cast<uint16_t>(256 * c.channels) : 0;
        WavStream* stream =
            rig.Recognize(WavBuilder().Fmt(c.tag, c.channels, c.rate, c.bits, 8000, blockAlign).Data(Silence(96)).Build());
        ASSERT_NE(stream, nullptr) << c.name;
        EXPECT_EQ(kWavParser.Prepare(rig.engine(), stream), c.expected) << c.name;
        EXPECT_EQ(rig.FileType(stream), c.fileType) << c.name;
        if (c.expected == RESULT_OK) {
            ASSERT_NE(stream->pcmStream, nullptr) << c.name;
            EXPECT_EQ(stream->flags, c.flags) << c.name;
            EXPECT_EQ(stream->pcmStream->flags, c.flags) << c.name;
            // All 96 data bytes are left to play.
            EXPECT_EQ(stream->pcmStream->bytesLeft, 96) << c.name;
            EXPECT_EQ(rig.State(stream), STATE_READY) << c.name;
        } else {
            EXPECT_EQ(stream->pcmStream, nullptr) << c.name;
            EXPECT_EQ(rig.State(stream), STATE_OPEN) << c.name;
            // A refused format leaves no PCM stream slot holding the file.
            for (int32_t i = 0; i < kPCMStreamCount; ++i) EXPECT_EQ(rig.engine()->pcmStreams[i].file, nullptr) << c.name;
        }
    }
}

// The extensible form is accepted only with an extension of at least 22 bytes, the ordinary GUID
// tail and a PCM or float subformat. It then gives the same flags as the plain tags. An IMA ADPCM
// subformat is refused, even though plain tag 0x11 is accepted.
TEST(WavPrepare, ExtensibleHeaders) {
    struct Case {
        const char* name;
        Bytes file;
        ResultCode expected;
        uint32_t flags;
    };
    const Bytes data = Silence(96);
    const Case cases[] = {
        {"16-bit PCM", WavBuilder().FmtExtensible(1, 2, 22050, 16).Data(data).Build(), RESULT_OK, PCM_FLAG_STEREO},
        {"8-bit PCM", WavBuilder().FmtExtensible(1, 1, 8000, 8).Data(data).Build(), RESULT_OK, PCM_FLAG_8BIT | PCM_FLAG_UNSIGNED},
        {"24-bit PCM", WavBuilder().FmtExtensible(1, 1, 22050, 24).Data(data).Build(), RESULT_OK, PCM_FLAG_24BIT},
        {"32-bit float", WavBuilder().FmtExtensible(3, 1, 22050, 32).Data(data).Build(), RESULT_OK,
         PCM_FLAG_32BIT | PCM_FLAG_FLOAT},
        {"64-bit float", WavBuilder().FmtExtensible(3, 1, 22050, 64).Data(data).Build(), ERR_SAMPLE_FORMAT, 0},
        {"IMA ADPCM subformat", WavBuilder().FmtExtensible(0x11, 1, 22050, 4).Data(data).Build(), ERR_UNRECOGNIZED_FORMAT, 0},
        {"a GUID of another family", WavBuilder().FmtExtensible(1, 1, 22050, 16, 22, Bytes(14, 0x55)).Data(data).Build(),
         ERR_UNRECOGNIZED_FORMAT, 0},
        {"extension size below 22", WavBuilder().FmtExtensible(1, 1, 22050, 16, 0).Data(data).Build(), ERR_UNRECOGNIZED_FORMAT, 0},
        {"chunk cut after the extension size", WavBuilder().Chunk("fmt ", Lit("\xFE\xFF\x01\0\x22\x56\0\0\x44\xAC\0\0\x02\0\x10\0\x16\0")).Data(data).Build(),
         ERR_UNRECOGNIZED_FORMAT, 0},
    };
    for (const Case& c : cases) {
        WavRig rig;
        WavStream* stream = rig.Recognize(c.file);
        ASSERT_NE(stream, nullptr) << c.name;
        EXPECT_EQ(kWavParser.Prepare(rig.engine(), stream), c.expected) << c.name;
        if (c.expected != RESULT_OK) continue;
        // Extensible PCM reports FILE_TYPE_WAV_PCM.
        EXPECT_EQ(rig.FileType(stream), FILE_TYPE_WAV_PCM) << c.name;
        EXPECT_EQ(stream->flags, c.flags) << c.name;
    }
}

// The play length in ms is size * 1000 / byte rate while size * 1000 fits in 31 bits, and size /
// (byte rate / 1000) beyond that.
TEST(WavPrepare, PlayLength) {
    struct Case {
        const char* name;
        Bytes file;
        int32_t lengthMs;
    };
    // Data chunks declared larger than the file are fine when they end the walk.
    const Case cases[] = {
        {"88200 bytes at 176400 bytes/s", WavBuilder().Fmt(1, 2, 44100, 16).Data(Silence(88200)).Build(), 500},
        {"3000000 bytes: size / (rate / 1000)", WavBuilder().Fmt(1, 2, 44100, 16).RawChunk("data", 3000000, Silence(40)).Build(4 + 24 + 8 + 3000000), 17045},
        {"2147483 bytes: size * 1000 / rate", WavBuilder().Fmt(1, 2, 44100, 16).RawChunk("data", 2147483, Silence(40)).Build(4 + 24 + 8 + 2147483), 12173},
        {"2147484 bytes: size / 176", WavBuilder().Fmt(1, 2, 44100, 16).RawChunk("data", 2147484, Silence(40)).Build(4 + 24 + 8 + 2147484), 12201},
        {"data before fmt: 8000 bytes/s", WavBuilder().Data(Silence(16000)).Fmt(1, 2, 44100, 16).Build(), 2000},
        {"byte rate 0", WavBuilder().Fmt(1, 1, 8000, 8, 0xFFFFFFFF).Build(), -1},
        {"5 stereo frames round down to 0 ms", WavBuilder().Fmt(1, 2, 44100, 16).Data(Silence(20)).Build(), 0},
        {"byte rate 999 for a large chunk", WavBuilder().Fmt(1, 1, 8000, 8, 999).RawChunk("data", 3000000, Silence(40)).Build(4 + 24 + 8 + 3000000), -1},
        {"a later data chunk replaces the earlier", WavBuilder().Fmt(1, 1, 8000, 8).Data(Silence(800)).Data(Silence(4000)).Build(), 500},
        // Lengths past 31 bits once came out negative; such a size plays as
        // unbounded, whose length is unknown.
        {"2^31 - 1 bytes at 1000 bytes/s", WavBuilder().Fmt(1, 1, 1000, 8).RawChunk("data", 0x7FFFFFFF, Silence(40)).Build(int64_t{4 + 24 + 8} + 0x7FFFFFFF), 0x7FFFFFFF},
        {"2^31 bytes at 1000 bytes/s", WavBuilder().Fmt(1, 1, 1000, 8).RawChunk("data", 0x80000000, Silence(40)).Build(int64_t{4 + 24 + 8} + 0x80000000), -1},
        {"0x90000000 bytes at 1999 bytes/s", WavBuilder().Fmt(1, 1, 1999, 8).RawChunk("data", 0x90000000, Silence(40)).Build(int64_t{4 + 24 + 8} + 0x90000000), -1},
    };
    for (const Case& c : cases) {
        WavRig rig;
        WavStream* stream = rig.Recognize(c.file);
        ASSERT_NE(stream, nullptr) << c.name;
        const ResultCode prepared = kWavParser.Prepare(rig.engine(), stream);
        // Some cases lack a data chunk and are refused, yet playLength has been set by then.
        EXPECT_TRUE(prepared == RESULT_OK || prepared == ERR_UNRECOGNIZED_FORMAT) << c.name;
        // 2147483 * 1000 fits, so 2147483000 / 176400 = 12173. 2147484 * 1000 does not, so 2147484
        // / 176 = 12201, and likewise 3000000 / 176 = 17045. A byte rate of 999 gives 999 / 1000 =
        // 0 and a length of -1. 16000 bytes before fmt give 2000 ms, a byte rate of 8000 rather
        // than the header's 176400.
        EXPECT_EQ(stream->playLength, c.lengthMs) << c.name;
        if (prepared == RESULT_OK) {
            // ReadMetadata reports the same length.
            EXPECT_EQ(rig.PlayLength(stream), c.lengthMs) << c.name;
        }
    }
}

// dataPosition is the offset of the first sample byte: 12 for the file header, 24 for a fmt chunk
// with a 16-byte body, and 8 for the data header, 44 in all.
TEST(WavPrepare, ChunkWalk) {
    struct Case {
        const char* name;
        Bytes file;
        ResultCode expected;
        int32_t dataPosition;  // when accepted
    };
    const Bytes samples = Silence(16);
    const WavBuilder plain = WavBuilder().Fmt(1, 1, 8000, 16).Data(samples);
    // Odd chunks add their pad: 8 + 3 + 1 = 12 and 8 + 1 + 1 = 10. An 18-byte fmt body makes a
    // 26-byte chunk. A RIFF size that ends inside the data chunk still reaches its header. Past
    // the file end, a read gives RESULT_END_OF_DATA and a seek gives ERR_FILE_POSITION.
    const Case cases[] = {
        {"fmt then data", plain.Build(), RESULT_OK, 12 + 24 + 8},
        {"odd chunks with pad bytes first", WavBuilder().Chunk("odd1", Silence(3)).Fmt(1, 1, 8000, 16).Chunk("odd2", Silence(1)).Data(samples).Build(), RESULT_OK, 12 + 12 + 24 + 10 + 8},
        {"data before fmt", WavBuilder().Data(samples).Fmt(1, 1, 8000, 16).Build(), RESULT_OK, 12 + 8},
        {"fmt with extra bytes", WavBuilder().Chunk("fmt ", Bytes{1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 0, 0}).Data(samples).Build(), RESULT_OK, 12 + 26 + 8},
        {"no fmt chunk", WavBuilder().Data(samples).Build(), ERR_UNRECOGNIZED_FORMAT, 0},
        {"no data chunk", WavBuilder().Fmt(1, 1, 8000, 16).Build(), ERR_UNRECOGNIZED_FORMAT, 0},
        {"empty data chunk", WavBuilder().Fmt(1, 1, 8000, 16).Data({}).Build(), ERR_UNRECOGNIZED_FORMAT, 0},
        {"no chunk at all", WavBuilder().Build(), RESULT_END_OF_DATA, 0},
        {"RIFF size ends before the data", plain.Build(4 + 24), ERR_UNRECOGNIZED_FORMAT, 0},
        {"RIFF size ends inside the data chunk", plain.Build(4 + 24 + 4), RESULT_OK, 12 + 24 + 8},
        {"RIFF size beyond the file", plain.Build(plain.size() + 100), RESULT_END_OF_DATA, 0},
        {"chunk size beyond the file", WavBuilder().Fmt(1, 1, 8000, 16).Data(samples).RawChunk("junk", 1000, Silence(4)).Chunk("more", Silence(2)).Build(4 + 24 + 24 + 8 + 1000 + 10), ERR_FILE_POSITION, 0},
        // Too small for the form type: the walk ends with the first chunk, as
        // for a RIFF of the form type alone. Wrapped to 4 GiB, the size once
        // let the walk run on to whatever the chunk sizes said.
        {"RIFF size below 4", plain.Build(2), ERR_UNRECOGNIZED_FORMAT, 0},
        {"RIFF size 0 with a chunk that would end a 4 GiB walk",
         WavBuilder().Fmt(1, 1, 8000, 16).Data(samples).RawChunk("junk", 0xFFFFFFF0, {}).Build(0),
         ERR_UNRECOGNIZED_FORMAT, 0},
        {"RIFF size 4", WavBuilder().Fmt(1, 1, 8000, 16).Data(samples).RawChunk("junk", 0xFFFFFFF0, {}).Build(4),
         ERR_UNRECOGNIZED_FORMAT, 0},
        {"chunk header cut short", WavBuilder().Fmt(1, 1, 8000, 16).Data(samples).Raw(Text("LIS")).Build(), RESULT_END_OF_DATA, 0},
        {"fmt cut short", WavBuilder().RawChunk("fmt ", 16, Bytes{1, 0, 1, 0, 0x40}).Build(), RESULT_END_OF_DATA, 0},
    };
    for (const Case& c : cases) {
        WavRig rig;
        WavStream* stream = rig.Recognize(c.file);
        ASSERT_NE(stream, nullptr) << c.name;
        EXPECT_EQ(kWavParser.Prepare(rig.engine(), stream), c.expected) << c.name;
        if (c.expected != RESULT_OK) {
            // Every refusal leaves the stream open, so it can still be closed.
            EXPECT_EQ(rig.State(stream), STATE_OPEN) << c.name;
            continue;
        }
        EXPECT_EQ(stream->dataPosition, c.dataPosition) << c.name;
        ASSERT_NE(stream->pcmStream, nullptr) << c.name;
        EXPECT_EQ(stream->pcmStream->dataStart, c.dataPosition) << c.name;
        // After Prepare the file sits at the first sample byte.
        EXPECT_EQ(HostFileTell(stream->file), c.dataPosition) << c.name;
    }
}

// A RIFF size of 0x80000000 makes the stream unbounded: no known length, totalBytes of 0x7FFFFFFF,
// and no walk past the data chunk, so the INFO list is never found.
TEST(WavPrepare, UnknownLengthPlaysUntilTheFileEnds) {
    WavRig rig;
    // An INFO list after the data is never reached; 8-bit keeps every size whole.
    const Bytes file = WavBuilder().Fmt(1, 1, 8000, 8).Data(Bytes(3000, 0xC0)).Info({{"INAM", Text("x")}}).Build(0x80000000);
    StreamSlot* slot = nullptr;
    ASSERT_EQ(EngineOpenFile(rig.engine(), rig.Write(file).c_str(), &slot), RESULT_OK);
    ASSERT_EQ(slot->parser, &kWavParser);
    ASSERT_EQ(EnginePrepare(rig.engine(), slot), RESULT_OK);
    WavStream* stream = static_cast<WavStream*>(slot->parserData);
    EXPECT_EQ(stream->flags, PCM_FLAG_8BIT | PCM_FLAG_UNSIGNED | PCM_FLAG_UNBOUNDED);
    EXPECT_EQ(stream->infoPosition, -1);
    EXPECT_EQ(rig.PlayLength(stream), -1);
    EXPECT_EQ(stream->pcmStream->totalBytes, 0x7FFFFFFF);

    // Everything after the data chunk's header is played, then the file ends.
    ResultCode result = RESULT_OK;
    const int32_t buffers = rig.RenderUntilEnd(1000, &result);
    EXPECT_EQ(result, RESULT_END_OF_DATA);
    // 3022 bytes follow the data chunk's header (the data and the 22-byte
    // list); reading a 3023rd fails in output frame 3023 * 32768 / 5461 = 18139.
    EXPECT_EQ(buffers, 18139 / 256 + 1);
    EXPECT_EQ(EngineCloseFile(rig.engine(), slot), RESULT_OK);
}

// The data size is 0x80000014, but the file holds only 400 data bytes. The pass is cut to
// 0x7FFFFFFC, the largest multiple of the 4-byte stereo frame not above 0x7FFFFFFF.
TEST(WavPrepare, ADataSizeBeyond2GiBPlaysUntilTheFileEnds) {
    WavRig rig;
    // Found by fuzzing: a size of 2^31 or more once made the pass count overflow.
    const Bytes file = WavBuilder().Fmt(1, 2, 44100, 16).RawChunk("data", 0x80000014, Silence(400)).Build(4 + 24 + 8 + 20);
    StreamSlot* slot = nullptr;
    ASSERT_EQ(EngineOpenFile(rig.engine(), rig.Write(file).c_str(), &slot), RESULT_OK);
    ASSERT_EQ(EnginePrepare(rig.engine(), slot), RESULT_OK);
    const WavStream* stream = static_cast<const WavStream*>(slot->parserData);
    EXPECT_EQ(stream->pcmStream->passBytes, 0x7FFFFFFC);  // whole stereo frames
    EXPECT_EQ(stream->pcmStream->totalBytes, 0x7FFFFFFC);
    ResultCode result = RESULT_OK;
    const int32_t buffers = rig.RenderUntilEnd(100, &result);
    EXPECT_EQ(result, RESULT_END_OF_DATA);
    EXPECT_EQ(buffers, 1);  // 100 frames at 44100 Hz run out in the first buffer
    EXPECT_EQ(EngineCloseFile(rig.engine(), slot), RESULT_OK);
}

// The pass is cut down to whole frames. 7 bytes play 6 as 16-bit mono and 4 as 16-bit stereo. 5
// bytes play 4 as 8-bit stereo and all 5 as 8-bit mono. 3 bytes of 16-bit stereo hold no frame and
// are refused.
TEST(WavPrepare, ThePassEndsAtTheLastWholeFrame) {
    struct Case {
        const char* name;
        uint16_t channels, bits;
        uint32_t dataBytes;
        int32_t playable;  // bytes in the pass; 0: refused
    };
    const Case cases[] = {
        {"16-bit mono, odd size", 1, 16, 7, 6},
        {"16-bit stereo", 2, 16, 7, 4},
        {"8-bit stereo", 2, 8, 5, 4},
        {"8-bit mono keeps every byte", 1, 8, 5, 5},
        {"less than one frame", 2, 16, 3, 0},
    };
    for (const Case& c : cases) {
        WavRig rig;
        // The next chunk's bytes are loud: none of them may reach the mix.
        const Bytes file = WavBuilder().Fmt(1, c.channels, 48000, c.bits).Data(Silence(c.dataBytes)).Chunk("loud", Bytes(64, 0x7F)).Build();
        StreamSlot* slot = nullptr;
        ASSERT_EQ(EngineOpenFile(rig.engine(), rig.Write(file).c_str(), &slot), RESULT_OK) << c.name;
        const ResultCode prepared = EnginePrepare(rig.engine(), slot);
        WavStream* stream = static_cast<WavStream*>(slot->parserData);
        if (c.playable == 0) {
            EXPECT_EQ(prepared, ERR_UNRECOGNIZED_FORMAT) << c.name;
            continue;
        }
        ASSERT_EQ(prepared, RESULT_OK) << c.name;
        EXPECT_EQ(stream->pcmStream->passBytes, c.playable) << c.name;
        EXPECT_EQ(stream->pcmStream->totalBytes, c.playable) << c.name;
        // The 8-bit silence byte is 0, that is -32768: only compare 16-bit output.
        int16_t output[kFramesPerBuffer * 2];
        int32_t frames = 0;
        ASSERT_EQ(EngineRender(rig.engine(), output, kFramesPerBuffer, &frames), RESULT_OK) << c.name;
        // So few frames stop the stream within one buffer.
        EXPECT_EQ(rig.State(stream), STATE_STOPPED) << c.name;
        if (c.bits == 16) {
            // Any byte of the loud chunk would show as a nonzero sample.
            for (int16_t sample : output) ASSERT_EQ(sample, 0) << c.name;
        }
    }
}

TEST(WavMetadata, ReportsInfoItemsInFileOrder) {
    struct Case {
        const char* name;
        Bytes file;
        int32_t bufferSize;
        std::vector<std::pair<int32_t, std::string>> expected;
    };
    const auto items = std::vector<std::pair<const char*, Bytes>>{
        {"INAM", Text(std::string("Abcd", 5))}, {"ICMT", Text("skipped")}, {"IART", Text("Me")}, {"ICOP", Text("(c)")}};
    const Case cases[] = {
        {"before the data", WavBuilder().Fmt(1, 1, 8000, 8).Info(items).Data(Silence(8)).Build(), 64, {{METADATA_TITLE, "Abcd"}, {METADATA_AUTHOR, "Me"}, {METADATA_COPYRIGHT, "(c)"}}},
        {"after the data", WavBuilder().Fmt(1, 1, 8000, 8).Data(Silence(9)).Info(items).Build(), 64, {{METADATA_TITLE, "Abcd"}, {METADATA_AUTHOR, "Me"}, {METADATA_COPYRIGHT, "(c)"}}},
        {"a 4-byte buffer", WavBuilder().Fmt(1, 1, 8000, 8).Info(items).Data(Silence(8)).Build(), 4, {{METADATA_TITLE, "Abc"}, {METADATA_AUTHOR, "Me"}, {METADATA_COPYRIGHT, "(c)"}}},
        {"a 1-byte buffer", WavBuilder().Fmt(1, 1, 8000, 8).Info({{"IART", Text("Me")}}).Data(Silence(8)).Build(), 1, {{METADATA_AUTHOR, ""}}},
        {"an empty INFO list", WavBuilder().Fmt(1, 1, 8000, 8).Info({}).Data(Silence(8)).Build(), 64, {}},
        {"another list type", WavBuilder().Fmt(1, 1, 8000, 8).Chunk("LIST", Lit("adtlINAM\x02\0\0\0no")).Data(Silence(8)).Build(), 64, {}},
        {"a later INFO list replaces the earlier", WavBuilder().Info({{"INAM", Text("one")}}).Fmt(1, 1, 8000, 8).Data(Silence(8)).Info({{"ICOP", Text("two")}}).Build(), 64, {{METADATA_COPYRIGHT, "two"}}},
    };
    for (const Case& c : cases) {
        WavRig rig;
        WavStream* stream = rig.Prepared(c.file);
        ASSERT_NE(stream, nullptr) << c.name;
        MetadataLog log;
        // Filled with 'z' so a missing terminator would show as extra characters.
        std::vector<char> text(static_cast<size_t>(c.bufferSize), 'z');
        const MetadataCallback callback{RecordItem, text.data(), &log, c.bufferSize};
        ASSERT_EQ(kWavParser.SetParam(rig.engine(), stream, PARAM_METADATA_CALLBACK, reinterpret_cast<intptr_t>(&callback)), RESULT_OK);
        const int32_t position = HostFileTell(stream->file);
        // 8 or 9 bytes at 8000 bytes/s: 8000 / 8000 and 9000 / 8000 both truncate to 1 ms.
        EXPECT_EQ(rig.PlayLength(stream), 1) << c.name;
        EXPECT_EQ(log.items, c.expected) << c.name;
        // ReadMetadata puts the file back where it found it.
        EXPECT_EQ(HostFileTell(stream->file), position) << c.name;
    }
}

// With no callback, nothing from the INFO list is reported. 4000 bytes at 8000 bytes/s give 500
// ms, and the file stays at the data start.
TEST(WavMetadata, WithoutACallbackOnlyTheLength) {
    WavRig rig;
    WavStream* stream = rig.Prepared(WavBuilder().Fmt(1, 1, 8000, 8).Info({{"INAM", Text("x")}}).Data(Silence(4000)).Build());
    EXPECT_EQ(rig.PlayLength(stream), 500);
    EXPECT_EQ(HostFileTell(stream->file), stream->dataPosition);
}

// The item's text runs past the file end. ReadMetadata fails with RESULT_END_OF_DATA and calls
// nothing, but the buffer already holds the text read so far, terminated.
TEST(WavMetadata, AnItemCutShortByTheFileEnd) {
    WavRig rig;
    MetadataLog log;
    char text[64];
    const MetadataCallback callback{RecordItem, text, &log, 64};
    Bytes file = WavBuilder().Fmt(1, 1, 8000, 8).Data(Silence(8)).Chunk("LIST", Lit("INFOINAM\x20\0\0\0abc")).Build();
    WavStream* stream = rig.Prepared(file);
    ASSERT_EQ(kWavParser.SetParam(rig.engine(), stream, PARAM_METADATA_CALLBACK, reinterpret_cast<intptr_t>(&callback)), RESULT_OK);
    int32_t length = 0;
    EXPECT_EQ(kWavParser.ReadMetadata(rig.engine(), stream, &length), RESULT_END_OF_DATA);
    EXPECT_TRUE(log.items.empty());
    EXPECT_STREQ(text, "abc");
}

// With no PCM stream, the control calls and the rate and gain parameters give ERR_INVALID_STATE. A
// parameter the parser never takes gives ERR_INVALID_PARAMETER. The volume offset and ReadMetadata
// still answer.
TEST(WavControl, OperationsNeedAPcmStream) {
    WavRig rig;
    WavStream* stream = rig.Recognize(WavBuilder().Fmt(7, 1, 8000, 8).Data(Silence(8)).Build());  // mu-law
    EngineInstance* engine = rig.engine();
    EXPECT_EQ(kWavParser.Prepare(engine, stream), ERR_UNRECOGNIZED_FORMAT);
    EXPECT_EQ(kWavParser.Reset(engine, stream), ERR_INVALID_STATE);
    EXPECT_EQ(kWavParser.Pause(engine, stream), ERR_INVALID_STATE);
    EXPECT_EQ(kWavParser.Resume(engine, stream), ERR_INVALID_STATE);
    EXPECT_EQ(kWavParser.Locate(engine, stream, 0), ERR_INVALID_STATE);
    EXPECT_EQ(kWavParser.SetParam(engine, stream, PARAM_RATE, 0x10000000), ERR_INVALID_STATE);
    EXPECT_EQ(kWavParser.SetParam(engine, stream, PARAM_GAIN, 100), ERR_INVALID_STATE);
    EXPECT_EQ(kWavParser.SetParam(engine, stream, PARAM_FILE_TYPE, 0), ERR_INVALID_PARAMETER);
    intptr_t value = 0;
    EXPECT_EQ(kWavParser.GetParam(engine, stream, PARAM_VOLUME_OFFSET, &value), RESULT_OK);
    // This offset is added to the volume: 100 + 6 = 106 gives the gain of 20654 checked in
    // WavEngine.
    EXPECT_EQ(value, 6);
    EXPECT_EQ(kWavParser.GetParam(engine, stream, PARAM_SYNTH, &value), ERR_INVALID_PARAMETER);
    int32_t length = 0;
    EXPECT_EQ(kWavParser.ReadMetadata(engine, stream, &length), RESULT_OK);
    EXPECT_EQ(length, -1) << "the walk stopped at the fmt chunk";
    EXPECT_EQ(rig.State(stream), STATE_OPEN);
    EXPECT_EQ(rig.Close(stream), RESULT_OK);
    // The file handle is free again.
    for (int32_t i = 0; i < HOST_FILE_COUNT; ++i) EXPECT_EQ(engine->hostFiles[i].data, nullptr);
}

TEST(WavControl, ForwardsToThePcmStream) {
    WavRig rig;
    EngineInstance* engine = rig.engine();
    WavStream* stream = rig.Prepared(WavBuilder().Fmt(1, 2, 44100, 16).Data(Silence(44100 * 4)).Build());
    PCMStream* pcm = stream->pcmStream;
    // A second Prepare is refused once a PCM stream exists.
    EXPECT_EQ(kWavParser.Prepare(engine, stream), ERR_INVALID_STATE);

    EXPECT_EQ(kWavParser.Pause(engine, stream), RESULT_OK);
    EXPECT_EQ(rig.State(stream), STATE_PAUSING);
    EXPECT_EQ(kWavParser.Resume(engine, stream), RESULT_OK);
    EXPECT_EQ(rig.State(stream), STATE_PLAY);

    EXPECT_EQ(kWavParser.SetParam(engine, stream, PARAM_GAIN, 0x12345), RESULT_OK);
    // Only the low 16 bits of the gain are kept.
    EXPECT_EQ(pcm->gain, 0x2345);
    EXPECT_EQ(kWavParser.SetParam(engine, stream, PARAM_RATE, 0x20000000), RESULT_OK);
    // 0x10000000 is the unit rate, so twice it is +1200 cents.
    EXPECT_EQ(pcm->pitch, 1200);

    EXPECT_EQ(kWavParser.Locate(engine, stream, 500), RESULT_OK);
    // 500 ms lands 22048 frames of 4 bytes into the data, two short of 44100 / 2.
    EXPECT_EQ(HostFileTell(stream->file), stream->dataPosition + 22048 * 4);
    EXPECT_EQ(rig.State(stream), STATE_READY);
    // 1001 ms lies past the 1000 ms of data, and the failed locate leaves no bytes to play.
    EXPECT_EQ(kWavParser.Locate(engine, stream, 1001), ERR_LOCATE_BEYOND_END);
    EXPECT_EQ(pcm->bytesLeft, 0);

    // Set by hand to show that Reset makes a stopped stream ready again, with its bytes, pitch and
    // position restored.
    pcm->state = STATE_STOPPED;
    EXPECT_EQ(kWavParser.Reset(engine, stream), RESULT_OK);
    EXPECT_EQ(rig.State(stream), STATE_READY);
    EXPECT_EQ(pcm->bytesLeft, 44100 * 4);
    EXPECT_EQ(pcm->pitch, 0);
    EXPECT_EQ(HostFileTell(stream->file), stream->dataPosition);

    // Close gives the PCM stream back and frees the file.
    EXPECT_EQ(rig.Close(stream), RESULT_OK);
    // Close has given back the PCM stream's file.
    EXPECT_EQ(pcm->file, nullptr);
    for (int32_t i = 0; i < HOST_FILE_COUNT; ++i) EXPECT_EQ(engine->hostFiles[i].data, nullptr);
}

// The rate is a ratio with 2^28 as 1, turned into cents truncated toward zero: 1.5 gives 701, and
// 2^-27 gives -27 * 1200 = -32400. A rate of 1 would be -33600 cents, so it is refused along with
// any rate of 0 or below, and the pitch is left as it was.
TEST(WavRate, PitchOfARateRatio) {
    struct Case {
        int32_t rate;
        ResultCode expected;
        int16_t cents;
    };
    const Case cases[] = {
        {0x20000000, RESULT_OK, 1200},
        {0x08000000, RESULT_OK, -1200},
        {0x10000000, RESULT_OK, 0},
        {0x10000001, RESULT_OK, 0},
        {0x0FFFFFFF, RESULT_OK, 0},  // truncated toward zero
        {0x18000000, RESULT_OK, 701},
        {0x7FFFFFFF, RESULT_OK, 3599},
        {2, RESULT_OK, -32400},
        // No pitch: zero or below, and 2^-28, which lies below -32768 cents.
        {1, ERR_PARAMETER_RANGE, 77},
        {0, ERR_PARAMETER_RANGE, 77},
        {-0x10000000, ERR_PARAMETER_RANGE, 77},
        {INT32_MIN, ERR_PARAMETER_RANGE, 77},
    };
    WavRig rig;
    WavStream* stream = rig.Prepared(SimpleWav());
    for (const Case& c : cases) {
        // 77 shows whether the call wrote the pitch.
        stream->pcmStream->pitch = 77;
        EXPECT_EQ(kWavParser.SetParam(rig.engine(), stream, PARAM_RATE, c.rate), c.expected) << c.rate;
        EXPECT_EQ(stream->pcmStream->pitch, c.cents) << c.rate;
    }
}

// The rate curve is defined as trunc(log10(rate / 2^28) * 3986.313714) in
// double precision. Both it and the integer conversion never decrease as
// the rate grows, so they agree on every rate if, for every pitch, the
// smallest rate that reaches that pitch is the same.
TEST(WavRate, MatchesTheDoubleFormulaForEveryRate) {
    const auto reference = [](int32_t rate) {
        // 3986.313714 is about 1200 / log10(2), so this is 1200 * log2(rate / 2^28).
        return static_cast<int32_t>(std::log10(rate / 268435456.0) * 3986.313714);
    };
    const auto integer = [](int32_t rate) {
        int16_t cents = 0;
        EXPECT_EQ(WavRateToCents(rate, &cents), RESULT_OK);
        return static_cast<int32_t>(cents);
    };
    // The smallest rate in [2, INT32_MAX] whose pitch is at least cents.
    const auto firstReaching = [](const auto& pitch, int32_t cents) {
        // The search runs in int64, so mid + 1 never overflows near INT32_MAX. It relies on pitch
        // never decreasing.
        int64_t low = 2, high = INT32_MAX;
        while (low < high) {
            const int64_t mid = low + (high - low) / 2;
            if (pitch(static_cast<int32_t>(mid)) >= cents) {
                high = mid;
            } else {
                low = mid + 1;
            }
        }
        return low;
    };
    // Equal ends mean the loop covers every pitch both can reach.
    ASSERT_EQ(reference(2), integer(2));
    ASSERT_EQ(reference(INT32_MAX), integer(INT32_MAX));
    int32_t mismatches = 0;
    // Both reach the lowest pitch first at rate 2, so the loop starts one above it.
    for (int32_t cents = reference(2) + 1; cents <= reference(INT32_MAX); ++cents) {
        const int64_t expected = firstReaching(reference, cents);
        const int64_t actual = firstReaching(integer, cents);
        // At most nine mismatches are printed, but all are counted.
        if (expected != actual && ++mismatches < 10) ADD_FAILURE() << cents << " cents: " << expected << " vs " << actual;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(WavEngine, PlaysFromTheFirstBuffer) {
    WavRig rig;
    StreamSlot* slot = nullptr;
    // 48000 Hz full-scale 16-bit mono.
    const Bytes file = WavBuilder().Fmt(1, 1, 48000, 16).Data(Tone16(1000, 32767)).Build();
    ASSERT_EQ(EngineOpenFile(rig.engine(), rig.Write(file).c_str(), &slot), RESULT_OK);
    ASSERT_EQ(slot->parser, &kWavParser);
    ASSERT_EQ(EnginePrepare(rig.engine(), slot), RESULT_OK);
    WavStream* stream = static_cast<WavStream*>(slot->parserData);
    EXPECT_EQ(stream->pcmStream->gain, 20654);  // volume 100 plus 6 through the curve
    EXPECT_EQ(rig.FileType(stream), FILE_TYPE_WAV_PCM);

    int16_t output[kFramesPerBuffer * 2];
    int32_t frames = 0;
    ASSERT_EQ(EngineRender(rig.engine(), output, kFramesPerBuffer, &frames), RESULT_OK);
    // The first frame is silent and the third frame's left sample sounds; mono plays the same on
    // both sides.
    EXPECT_EQ(output[0], 0);
    EXPECT_NE(output[4], 0);
    EXPECT_EQ(output[4], output[5]);
    int32_t buffers = 1;
    while (rig.State(stream) != STATE_STOPPED && buffers < 100) {
        ASSERT_EQ(EngineRender(rig.engine(), output, kFramesPerBuffer, &frames), RESULT_OK);
        ++buffers;
    }
    EXPECT_EQ(buffers, 4);  // 1000 frames end in the fourth buffer
    EXPECT_EQ(EngineCloseFile(rig.engine(), slot), RESULT_OK);
}

// Every WAV file of the corpus: what Prepare gives, and for the playable
// ones how rendering ends.
TEST(WavCorpus, EveryFileRendersOrIsRefused) {
    struct Case {
        const char* file;
        ResultCode prepared;
        ResultCode rendered;  // RESULT_OK: played to STATE_STOPPED
        int32_t lengthMs;
    };
    const Case cases[] = {
        {"alsa_front_center.wav", RESULT_OK, RESULT_OK, 1428},
        {"sound_icons_percussion_10.wav", RESULT_OK, RESULT_OK, 34},
        {"python_pluck_pcm8.wav", RESULT_OK, RESULT_OK, 299},
        {"python_pluck_pcm16.wav", RESULT_OK, RESULT_OK, 299},
        {"python_pluck_pcm24.wav", RESULT_OK, RESULT_OK, 299},
        {"python_pluck_pcm32.wav", RESULT_OK, RESULT_OK, 299},
        {"python_sndhdr.wav", RESULT_OK, RESULT_OK, 0},
        {"planetblupi_en_sound040.wav", RESULT_OK, RESULT_OK, 55},
        {"planetblupi_en_sound043.wav", RESULT_OK, RESULT_OK, 325},
        {"planetblupi_en_sound083.wav", RESULT_OK, RESULT_OK, 3341},
        {"planetblupi_it_sound002.wav", RESULT_OK, RESULT_OK, 487},
        {"planetblupi_en_sound029.wav", ERR_FILE_POSITION, RESULT_OK, 0},
        {"sox_u8_mono_8000.wav", RESULT_OK, RESULT_OK, 1428},
        {"sox_u8_stereo_11025.wav", RESULT_OK, RESULT_OK, 1428},
        {"sox_s16_mono_22050.wav", RESULT_OK, RESULT_OK, 1428},
        {"sox_s16_stereo_44100.wav", RESULT_OK, RESULT_OK, 1000},
        {"sox_s16_stereo_96000.wav", RESULT_OK, RESULT_OK, 500},
        {"sox_s24_mono_22050_pcm.wav", RESULT_OK, RESULT_OK, 500},
        {"sox_s24_mono_22050_extensible.wav", RESULT_OK, RESULT_OK, 500},
        {"crafted_s16_stereo_22050_extensible.wav", RESULT_OK, RESULT_OK, 500},
        {"sox_f32_mono_22050.wav", RESULT_OK, RESULT_OK, 500},
        {"sox_ima_adpcm_mono_22050.wav", RESULT_OK, RESULT_OK, 1442},
        {"sox_ima_adpcm_stereo_22050.wav", RESULT_OK, RESULT_OK, 503},
        {"sox_pipe_s16_mono_8000.wav", RESULT_OK, RESULT_END_OF_DATA, 134217472},
        {"crafted_truncated_s16_mono_22050.wav", RESULT_OK, RESULT_END_OF_DATA, 1428},
        {"crafted_info_before_data.wav", RESULT_OK, RESULT_OK, 1428},
        {"crafted_info_after_data.wav", RESULT_OK, RESULT_OK, 1428},
    };
    const std::filesystem::path folder = std::filesystem::path(ORB_CORPUS_DIR) / "wav";
    // Without the corpus folder the test is skipped rather than failed.
    if (!std::filesystem::exists(folder)) GTEST_SKIP() << "no corpus at " << folder;
    size_t files = 0;
    // Every .wav in the folder must have a case; this count catches files added without one.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files += entry.path().extension() == ".wav";
    EXPECT_EQ(files, std::size(cases)) << "a corpus file without an expected outcome";

    for (const Case& c : cases) {
        WavRig rig;
        StreamSlot* slot = nullptr;
        ASSERT_EQ(EngineOpenFile(rig.engine(), (folder / c.file).string().c_str(), &slot), RESULT_OK) << c.file;
        ASSERT_EQ(slot->parser, &kWavParser) << c.file;
        EXPECT_EQ(EnginePrepare(rig.engine(), slot), c.prepared) << c.file;
        WavStream* stream = static_cast<WavStream*>(slot->parserData);
        // A refused file stays open and must still close.
        if (c.prepared != RESULT_OK) {
            EXPECT_EQ(rig.State(stream), STATE_OPEN) << c.file;
            EXPECT_EQ(EngineCloseFile(rig.engine(), slot), RESULT_OK) << c.file;
            continue;
        }
        EXPECT_EQ(rig.PlayLength(stream), c.lengthMs) << c.file;
        ResultCode result = RESULT_OK;
        // The cap of 5000 buffers stops a stream that never ends.
        const int32_t buffers = rig.RenderUntilEnd(5000, &result, stream);
        EXPECT_EQ(result, c.rendered) << c.file;
        if (c.rendered == RESULT_OK) {
            EXPECT_EQ(rig.State(stream), STATE_STOPPED) << c.file;
            // The data plays for its length, and at most one buffer more.
            const int64_t playedMs = int64_t{buffers} * kFramesPerBuffer * 1000 / kSampleRate;
            EXPECT_GE(playedMs + 6, c.lengthMs) << c.file;
            EXPECT_LE(playedMs, c.lengthMs + 12) << c.file;
        }
        EXPECT_EQ(EngineCloseFile(rig.engine(), slot), RESULT_OK) << c.file;
    }
}

// A corpus file with an INFO list reports only its title and author, in that order.
TEST(WavCorpus, PluckReportsItsTitleAndAuthor) {
    const std::filesystem::path path = std::filesystem::path(ORB_CORPUS_DIR) / "wav" / "python_pluck_pcm8.wav";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
    WavRig rig;
    StreamSlot* slot = nullptr;
    ASSERT_EQ(EngineOpenFile(rig.engine(), path.string().c_str(), &slot), RESULT_OK);
    ASSERT_EQ(EnginePrepare(rig.engine(), slot), RESULT_OK);
    MetadataLog log;
    char text[64];
    const MetadataCallback callback{RecordItem, text, &log, 64};
    ASSERT_EQ(slot->parser->SetParam(rig.engine(), slot->parserData, PARAM_METADATA_CALLBACK, reinterpret_cast<intptr_t>(&callback)), RESULT_OK);
    int32_t length = 0;
    ASSERT_EQ(slot->parser->ReadMetadata(rig.engine(), slot->parserData, &length), RESULT_OK);
    EXPECT_EQ(log.items, (std::vector<std::pair<int32_t, std::string>>{{METADATA_TITLE, "Pluck"}, {METADATA_AUTHOR, "Serhiy Storchaka"}}));
    EXPECT_EQ(EngineCloseFile(rig.engine(), slot), RESULT_OK);
}

}  // namespace
}  // namespace orb
