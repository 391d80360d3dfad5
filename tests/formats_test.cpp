// Inputs in the wider formats against the ones they were made from: WAV
// files of 24-bit, 32-bit and floating-point samples (plain and
// WAVE_FORMAT_EXTENSIBLE) made by sox from a 16-bit file play to the same
// bytes as that file; IMA ADPCM files made by sox decode to exactly the
// samples that sox decodes from them. The fixtures are in tests/data, made by
// tools/make_format_fixtures.sh from files of the shared corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/orb.h"
#include "engine/orb_engine.h"
#include "host/orb_hostmm.h"
#include "parsers/orb_parsers.h"
#include "parsers/orb_wav.h"
#include "pcm/orb_pcm.h"
#include "tests/sha256.h"

namespace orb {
namespace {

const std::filesystem::path kData = std::filesystem::path(ORB_SOURCE_DIR) / "tests" / "data";

std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Rendered {
    int openResult = 0;
    long lengthMs = -1;
    std::vector<int16_t> samples;
    int lastResult = 0;  // 0: the input ended
};

// Everything a player renders from the bytes, to the end or the first failure.
Rendered Render(const std::string& bytes) {
    Rendered out;
    int result = 0;
    orb_player* player = orb_player_new(&result);
    EXPECT_NE(player, nullptr);
    out.openResult = orb_player_open_memory(player, bytes.data(), bytes.size());
    if (out.openResult == ORB_RESULT_OK) {
        out.lengthMs = orb_player_length_ms(player);
        std::vector<int16_t> chunk(2 * 4096);
        int n = 0;
        while ((n = orb_player_render(player, chunk.data(), 4096)) > 0) {
            out.samples.insert(out.samples.end(), chunk.begin(), chunk.begin() + 2 * n);
        }
        out.lastResult = n;
    }
    orb_player_free(player);
    return out;
}

TEST(WideWav, SamplesMadeFromSixteenBitsRenderTheSameBytes) {
    struct Case {
        const char* file;
        const char* source;
    };
    const Case cases[] = {
        {"wide_s24_mono.wav", "wide_s16_mono.wav"},
        {"wide_s32_mono.wav", "wide_s16_mono.wav"},
        {"wide_f32_mono.wav", "wide_s16_mono.wav"},
        {"wide_s24_mono_extensible.wav", "wide_s16_mono.wav"},
        {"wide_f32_mono_extensible.wav", "wide_s16_mono.wav"},
        {"wide_s32_stereo_extensible.wav", "wide_s16_stereo.wav"},
    };
    for (const Case& c : cases) {
        const Rendered expected = Render(ReadBytes(kData / c.source));
        ASSERT_EQ(expected.openResult, ORB_RESULT_OK) << c.source;
        ASSERT_GT(expected.samples.size(), 1000u) << c.source;
        const Rendered actual = Render(ReadBytes(kData / c.file));
        ASSERT_EQ(actual.openResult, ORB_RESULT_OK) << c.file;
        EXPECT_EQ(actual.lastResult, 0) << c.file;
        EXPECT_EQ(actual.lengthMs, expected.lengthMs) << c.file;
        EXPECT_TRUE(actual.samples == expected.samples) << c.file;
    }
}

// The samples of an IMA ADPCM file as the decoder gives them, before any
// resampling: frames are pulled until the data is used up, left and right
// interleaved for stereo.
struct Decoded {
    ResultCode result = RESULT_OK;
    std::vector<int16_t> samples;
};

// A copy of bytes whose "data" chunk (the last chunk) holds only its first
// dataBytes bytes, as a file whose last block is cut short.
std::string CutData(const std::string& bytes, uint32_t dataBytes) {
    const size_t at = bytes.find("data");
    std::string out = bytes.substr(0, at + 8) + bytes.substr(at + 8, dataBytes);
    if (dataBytes & 1) out += '\0';
    for (int i = 0; i < 4; ++i) {
        out[at + 4 + i] = static_cast<char>(dataBytes >> (8 * i));
        out[4 + i] = static_cast<char>((out.size() - 8) >> (8 * i));
    }
    return out;
}

Decoded Decode(const std::string& bytes) {
    Decoded out;
    EngineInstance* engine = nullptr;
    EXPECT_EQ(EngineInit(&engine), RESULT_OK);
    StreamSlot* slot = nullptr;
    out.result = EngineOpenMemory(engine, bytes.data(), bytes.size(), &slot);
    if (out.result == RESULT_OK) out.result = EnginePrepare(engine, slot);
    if (out.result == RESULT_OK) {
        PCMStream* pcm = static_cast<WavStream*>(slot->parserData)->pcmStream;
        EXPECT_EQ(pcm->decoder, &kImaAdpcmDecoder);
        const bool stereo = (pcm->flags & PCM_FLAG_STEREO) != 0;
        while (out.result == RESULT_OK && pcm->bytesLeft != 0) {
            out.result = pcm->decoder->nextFrame(engine, pcm);
            if (out.result != RESULT_OK) break;
            out.samples.push_back(pcm->curLeft);
            if (stereo) out.samples.push_back(pcm->curRight);
        }
    }
    if (slot != nullptr) {
        EXPECT_EQ(EngineCloseFile(engine, slot), RESULT_OK);
    }
    EXPECT_EQ(EngineShutdown(engine), RESULT_OK);
    return out;
}

std::vector<int16_t> RawSamples(const std::string& bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    }
    return samples;
}

// sox decodes whole blocks (the padding of the last one too, whatever the
// "fact" chunk says); a block cut short by the end of the data keeps its
// whole 4-byte groups per channel. The cut lengths below were decoded by
// sox 14.4.2 to the frame counts given.
TEST(ImaAdpcm, DecodesExactlyAsSoxDoes) {
    struct Case {
        const char* file;
        int32_t dataBytes;  // -1: as made
        size_t frames;      // as sox decodes them
    };
    // Mono blocks of 256 bytes (505 frames), stereo of 512 (505 frames).
    const Case cases[] = {
        {"ima_mono_22050", -1, 2525},
        {"ima_mono_22050", 1180, 2325},     // a last block of 156 bytes: 1 + 8 * 38 frames
        {"ima_mono_22050", 1024 + 5, 2021}, // a header and one byte: the header's sample only
        {"ima_mono_22050", 1024 + 4, 2021},
        {"ima_mono_22050", 1024 + 3, 2020}, // shorter than a header: nothing
        {"ima_stereo_44100", -1, 4545},
        {"ima_stereo_44100", 4508, 4441},   // 412 bytes: 1 + 8 * 50 frames
        {"ima_stereo_44100", 4096 + 13, 4041},
        {"ima_stereo_44100", 4096 + 25, 4057},
        {"ima_stereo_44100", 4096 + 7, 4040},
    };
    for (const Case& c : cases) {
        const std::string file = ReadBytes(kData / (std::string(c.file) + ".wav"));
        const std::vector<int16_t> sox = RawSamples(ReadBytes(kData / (std::string(c.file) + ".s16")));
        const size_t channels = std::string(c.file).find("stereo") != std::string::npos ? 2 : 1;
        ASSERT_GE(sox.size(), c.frames * channels) << c.file;
        const Decoded decoded = Decode(c.dataBytes < 0 ? file : CutData(file, static_cast<uint32_t>(c.dataBytes)));
        ASSERT_EQ(decoded.result, RESULT_OK) << c.file << " " << c.dataBytes;
        ASSERT_EQ(decoded.samples.size(), c.frames * channels) << c.file << " " << c.dataBytes;
        // Blocks decode on their own, so a cut file decodes to a prefix of the whole.
        EXPECT_TRUE(std::equal(decoded.samples.begin(), decoded.samples.end(), sox.begin())) << c.file << " " << c.dataBytes;
    }
}

// An engine with one WAV file opened and prepared; pcm is null when that fails.
struct PreparedWav {
    explicit PreparedWav(const std::string& bytes) {
        EXPECT_EQ(EngineInit(&engine), RESULT_OK);
        if (engine == nullptr || EngineOpenMemory(engine, bytes.data(), bytes.size(), &slot) != RESULT_OK) return;
        if (EnginePrepare(engine, slot) == RESULT_OK) pcm = static_cast<WavStream*>(slot->parserData)->pcmStream;
    }
    ~PreparedWav() {
        if (slot != nullptr) {
            EXPECT_EQ(EngineCloseFile(engine, slot), RESULT_OK);
        }
        if (engine != nullptr) {
            EXPECT_EQ(EngineShutdown(engine), RESULT_OK);
        }
    }
    PreparedWav(const PreparedWav&) = delete;
    PreparedWav& operator=(const PreparedWav&) = delete;

    EngineInstance* engine = nullptr;
    StreamSlot* slot = nullptr;
    PCMStream* pcm = nullptr;
};

// Locating lands on the exact frame: the block that holds it is decoded
// from its header up to the frame, so what follows is what a decoding from
// the start gives from that frame on.
TEST(ImaAdpcm, LocateLandsOnTheFrameThroughItsBlock) {
    for (const char* name : {"ima_mono_22050", "ima_stereo_44100"}) {
        const std::string file = ReadBytes(kData / (std::string(name) + ".wav"));
        const std::vector<int16_t> whole = Decode(file).samples;
        PreparedWav wav(file);
        ASSERT_NE(wav.pcm, nullptr);
        EngineInstance* engine = wav.engine;
        PCMStream* pcm = wav.pcm;
        const size_t channels = (pcm->flags & PCM_FLAG_STEREO) ? 2 : 1;
        const size_t frames = whole.size() / channels;
        // 0, inside the first block, a block's first and last frames, and the end.
        for (const int32_t ms : {0, 1, 22, 23, 45, 46, 100, 113}) {
            const int64_t target = PCMLocateFrames(pcm->sampleRate, ms);
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(ms) + " ms, frame " + std::to_string(target));
            pcm->state = STATE_STOPPED;
            if (static_cast<size_t>(target) > frames) {
                EXPECT_EQ(ImaAdpcmLocate(engine, pcm, ms), ERR_LOCATE_BEYOND_END);
                EXPECT_EQ(pcm->bytesLeft, 0);
                continue;
            }
            ASSERT_EQ(ImaAdpcmLocate(engine, pcm, ms), RESULT_OK);
            EXPECT_EQ(pcm->state, STATE_READY);
            std::vector<int16_t> rest;
            while (pcm->bytesLeft != 0) {
                ASSERT_EQ(pcm->decoder->nextFrame(engine, pcm), RESULT_OK);
                rest.push_back(pcm->curLeft);
                if (channels == 2) rest.push_back(pcm->curRight);
            }
            EXPECT_TRUE(std::equal(rest.begin(), rest.end(), whole.begin() + target * channels, whole.end()));
            EXPECT_EQ(rest.size(), whole.size() - target * channels);
        }
    }
}

// Located to any frame, the stream stands as a decoding from the start does
// after that many frames: the same bytes left in the pass (a seek decides
// from them whether a play has ended there) and the same frame next. The cut
// files end in a block of a header and one byte and in bytes too few for a
// header, which end the pass with the block before them.
TEST(ImaAdpcm, LocateLeavesThePassAsDecodingDoes) {
    const std::string file = ReadBytes(kData / "ima_mono_22050.wav");
    for (const uint32_t dataBytes : {0u, 1024u + 5, 1024u + 3}) {
        SCOPED_TRACE(dataBytes);
        const std::string bytes = dataBytes == 0 ? file : CutData(file, dataBytes);
        PreparedWav wav(bytes);
        ASSERT_NE(wav.pcm, nullptr);
        EngineInstance* engine = wav.engine;
        PCMStream* pcm = wav.pcm;
        std::vector<int32_t> bytesLeft = {pcm->bytesLeft};  // after 0, 1, 2 ... frames
        std::vector<int16_t> samples;
        while (pcm->bytesLeft != 0) {
            ASSERT_EQ(pcm->decoder->nextFrame(engine, pcm), RESULT_OK);
            samples.push_back(pcm->curLeft);
            bytesLeft.push_back(pcm->bytesLeft);
        }
        for (size_t frame = 0; frame <= samples.size(); ++frame) {
            ASSERT_EQ(ImaAdpcmLocateFrame(engine, pcm, static_cast<int64_t>(frame)), RESULT_OK) << frame;
            ASSERT_EQ(pcm->bytesLeft, bytesLeft[frame]) << frame;
            if (frame == samples.size()) break;
            ASSERT_EQ(pcm->decoder->nextFrame(engine, pcm), RESULT_OK);
            ASSERT_EQ(pcm->curLeft, samples[frame]) << frame;
        }
        EXPECT_EQ(ImaAdpcmLocateFrame(engine, pcm, static_cast<int64_t>(samples.size()) + 1), ERR_LOCATE_BEYOND_END);
    }
}

TEST(ImaAdpcm, BlocksTooSmallForTheirHeadersAreRefused) {
    // 16-byte "fmt " chunks of IMA ADPCM with block align 3 (mono) and 7 (stereo).
    for (const char channels : {'\x01', '\x02'}) {
        std::string file("RIFF\x2c\0\0\0WAVEfmt \x10\0\0\0\x11\0", 22);
        file += channels;
        file += std::string("\0\x22\x56\0\0\0\x10\0\0", 9);
        file += static_cast<char>(channels == 1 ? 3 : 7);
        file += std::string("\0\x04\0data\x08\0\0\0", 12);
        file += std::string(8, '\x11');
        EXPECT_EQ(Decode(file).result, ERR_UNRECOGNIZED_FORMAT) << int{channels};
    }
}

// The corpus's IMA ADPCM files (made by sox from alsa_front_center.wav)
// against sox's decoding of them: its sample count and the sha-256 of its
// 16-bit little-endian samples (sox -t raw -e signed-integer -b 16 -L).
TEST(ImaAdpcm, CorpusFilesDecodeAsSoxDoes) {
    struct Case {
        const char* file;
        size_t samples;
        const char* sha256;
    };
    const Case cases[] = {
        {"sox_ima_adpcm_mono_22050.wav", 31815, "73e24e0137c0ae094259ea415dedb09b6edc1ae7dd5c69b72f1d3597650e8dff"},
        {"sox_ima_adpcm_stereo_22050.wav", 22220, "abcb609307bc2030336f6e996aab2170e40addebe6771348c931a66c2769758c"},
    };
    for (const Case& c : cases) {
        const std::filesystem::path path = std::filesystem::path(ORB_CORPUS_DIR) / "wav" / c.file;
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
        const Decoded decoded = Decode(ReadBytes(path));
        ASSERT_EQ(decoded.result, RESULT_OK) << c.file;
        ASSERT_EQ(decoded.samples.size(), c.samples) << c.file;
        std::string bytes;
        for (const int16_t sample : decoded.samples) {
            bytes += static_cast<char>(sample & 0xFF);
            bytes += static_cast<char>((sample >> 8) & 0xFF);
        }
        EXPECT_EQ(test::Sha256Hex(bytes), c.sha256) << c.file;
        // And through the engine: played to the end without a failure.
        const Rendered rendered = Render(ReadBytes(path));
        ASSERT_EQ(rendered.openResult, ORB_RESULT_OK) << c.file;
        EXPECT_EQ(rendered.lastResult, 0) << c.file;
    }
}

std::string Le32(uint32_t value) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i));
    return out;
}

std::string RiffChunk(const std::string& id, const std::string& body) {
    return id + Le32(static_cast<uint32_t>(body.size())) + body + (body.size() & 1 ? std::string(1, '\0') : "");
}

std::string Riff(const std::string& form, const std::string& chunks) {
    return "RIFF" + Le32(static_cast<uint32_t>(4 + chunks.size())) + form + chunks;
}

const std::string kInfo = RiffChunk("LIST", "INFO" + RiffChunk("INAM", std::string("Test\0", 5)) +
                                                RiffChunk("ISFT", "a sequencer") + RiffChunk("IART", "orb") +
                                                RiffChunk("ICOP", "(c) nobody"));

struct MetadataLog {
    std::vector<std::pair<int32_t, std::string>> items;
};

int32_t LogItem(int32_t type, char* text, void* log) {
    static_cast<MetadataLog*>(log)->items.emplace_back(type, text);
    return 0;
}

TEST(RiffMidi, PlaysExactlyAsTheMidiFileItHolds) {
    const std::string midi = ReadBytes(std::filesystem::path(ORB_SOURCE_DIR) / "examples" / "test.mid");
    const Rendered expected = Render(midi);
    ASSERT_EQ(expected.openResult, ORB_RESULT_OK);
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"data alone", Riff("RMID", RiffChunk("data", midi))},
        {"INFO after the data", Riff("RMID", RiffChunk("data", midi) + kInfo)},
        {"INFO and an odd chunk before the data", Riff("RMID", kInfo + RiffChunk("junk", "abc") + RiffChunk("data", midi))},
    };
    for (const auto& c : cases) {
        const Rendered actual = Render(c.file);
        ASSERT_EQ(actual.openResult, ORB_RESULT_OK) << c.name;
        EXPECT_EQ(actual.lengthMs, expected.lengthMs) << c.name;
        EXPECT_EQ(actual.lastResult, 0) << c.name;
        EXPECT_TRUE(actual.samples == expected.samples) << c.name;
    }
}

TEST(RiffMidi, InfoItemsReachTheMetadataCallbackWhenPrepared) {
    const std::string midi = ReadBytes(std::filesystem::path(ORB_SOURCE_DIR) / "examples" / "test.mid");
    const std::string file = Riff("RMID", RiffChunk("data", midi) + kInfo);
    EngineInstance* engine = nullptr;
    ASSERT_EQ(EngineInit(&engine), RESULT_OK);
    StreamSlot* slot = nullptr;
    ASSERT_EQ(EngineOpenMemory(engine, file.data(), file.size(), &slot), RESULT_OK);
    EXPECT_EQ(slot->parser, &kRmidParser);
    MetadataLog log;
    char text[8];  // "(c) nobody" arrives cut to 7 bytes
    const MetadataCallback callback{LogItem, text, &log, sizeof(text)};
    ASSERT_EQ(slot->parser->SetParam(engine, slot->parserData, PARAM_METADATA_CALLBACK, reinterpret_cast<intptr_t>(&callback)),
              RESULT_OK);
    ASSERT_EQ(EnginePrepare(engine, slot), RESULT_OK);
    const std::vector<std::pair<int32_t, std::string>> expected = {
        {METADATA_TITLE, "Test"}, {METADATA_AUTHOR, "orb"}, {METADATA_COPYRIGHT, "(c) nob"}};
    EXPECT_EQ(log.items, expected);
    intptr_t type = 0;
    EXPECT_EQ(slot->parser->GetParam(engine, slot->parserData, PARAM_FILE_TYPE, &type), RESULT_OK);
    EXPECT_EQ(type, FILE_TYPE_SMF_MULTI);
    EXPECT_EQ(EngineCloseFile(engine, slot), RESULT_OK);
    for (int32_t i = 0; i < HOST_FILE_COUNT; ++i) EXPECT_EQ(engine->hostFiles[i].data, nullptr) << i;
    EXPECT_EQ(EngineShutdown(engine), RESULT_OK);
}

TEST(RiffMidi, WhatIsNotRiffMidiIsNotTaken) {
    const std::string midi = ReadBytes(std::filesystem::path(ORB_SOURCE_DIR) / "examples" / "test.mid");
    const struct {
        const char* name;
        std::string file;
        int expected;
    } cases[] = {
        {"no data chunk", Riff("RMID", kInfo), ORB_ERR_UNRECOGNIZED_FORMAT},
        {"data that is no MIDI file", Riff("RMID", RiffChunk("data", "MTrk\0\0\0\0")), ORB_ERR_UNRECOGNIZED_FORMAT},
        {"a data chunk of 3 bytes", Riff("RMID", RiffChunk("data", "MTh")), ORB_ERR_UNRECOGNIZED_FORMAT},
        {"another form type", Riff("RMIX", RiffChunk("data", midi)), ORB_ERR_UNRECOGNIZED_FORMAT},
        {"a data chunk past the RIFF size", "RIFF" + Le32(4) + "RMID" + RiffChunk("data", midi), ORB_ERR_UNRECOGNIZED_FORMAT},
        // A MIDI file cut short inside the chunk fails as the bare cut file does.
        {"a cut MIDI header", Riff("RMID", RiffChunk("data", midi.substr(0, 10))), Render(midi.substr(0, 10)).openResult},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Render(c.file).openResult, c.expected) << c.name;
    }
}

}  // namespace
}  // namespace orb
