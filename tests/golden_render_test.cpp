// Golden renders: inputs of every kind go through the command line's
// RenderFile, and the SHA-256 digest of each output file and its play-length
// line are compared with committed values. The engine is bit-exact, so any
// change of a single sample anywhere in these renders fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/orb_wavwriter.h"
#include "cli/orb_report.h"
#include "engine/orb_engine.h"
#include "tests/scripted_parser.h"
#include "tests/sha256.h"

namespace orb {
namespace {

using test::CapturedReports;
using test::ReadFile;
using test::Sha256Hex;
using test::TempDir;
using test::WriteFile;

TEST(Sha256, KnownDigests) {
    struct Case {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the padding needs a second block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) EXPECT_EQ(Sha256Hex(c.message), c.digest) << c.message.size() << " bytes";
}

// --- fixtures ----------------------------------------------------------------

// A format-0 Standard MIDI File built from events at absolute ticks.
class MidiBuilder {
public:
    void At(uint32_t tick, std::string bytes) { events_.push_back({tick, order_++, std::move(bytes)}); }
    void Note(uint32_t tick, uint32_t length, uint8_t channel, uint8_t key, uint8_t velocity) {
        At(tick, Bytes({static_cast<uint8_t>(0x90 | channel), key, velocity}));
        At(tick + length, Bytes({static_cast<uint8_t>(0x80 | channel), key, 64}));
    }
    void Control(uint32_t tick, uint8_t channel, uint8_t controller, uint8_t value) {
        At(tick, Bytes({static_cast<uint8_t>(0xB0 | channel), controller, value}));
    }
    void Program(uint32_t tick, uint8_t channel, uint8_t program) {
        At(tick, Bytes({static_cast<uint8_t>(0xC0 | channel), program}));
    }

    std::string Build(uint16_t division) {
        std::stable_sort(events_.begin(), events_.end(),
                         [](const Event& a, const Event& b) { return a.tick != b.tick ? a.tick < b.tick : a.order < b.order; });
        std::string track;
        uint32_t last = 0;
        for (const Event& e : events_) {
            track += VarLen(e.tick - last) + e.bytes;
            last = e.tick;
        }
        track += VarLen(0) + Bytes({0xFF, 0x2F, 0x00});
        return "MThd" + Be32(6) + Bytes({0, 0, 0, 1, static_cast<uint8_t>(division >> 8), static_cast<uint8_t>(division)}) +
               "MTrk" + Be32(static_cast<uint32_t>(track.size())) + track;
    }

    static std::string Bytes(std::initializer_list<uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

private:
    struct Event {
        uint32_t tick;
        uint32_t order;
        std::string bytes;
    };
    static std::string VarLen(uint32_t value) {
        std::string out(1, static_cast<char>(value & 0x7F));
        while ((value >>= 7) != 0) out.insert(out.begin(), static_cast<char>(0x80 | (value & 0x7F)));
        return out;
    }
    static std::string Be32(uint32_t v) {
        return Bytes({static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                      static_cast<uint8_t>(v)});
    }
    std::vector<Event> events_;
    uint32_t order_ = 0;
};

// All 128 programs, four at a time on channels 0 to 3, with pan, modulation,
// pitch bend and the sustain pedal along the way. 96 ticks are 500 ms.
std::string MelodicPrograms() {
    MidiBuilder midi;
    const uint8_t pans[4] = {0, 40, 88, 127};
    for (uint8_t ch = 0; ch < 4; ++ch) midi.Control(0, ch, 10, pans[ch]);
    for (uint32_t step = 0; step < 32; ++step) {
        const uint32_t tick = step * 24;
        for (uint8_t ch = 0; ch < 4; ++ch) {
            const uint8_t program = static_cast<uint8_t>(4 * step + ch);
            midi.Program(tick, ch, program);
            midi.Note(tick, 20, ch, static_cast<uint8_t>(36 + (program * 7) % 48), static_cast<uint8_t>(40 + (program * 13) % 88));
        }
    }
    midi.Control(8 * 24, 3, 1, 100);                                  // vibrato on channel 3
    midi.At(16 * 24, MidiBuilder::Bytes({0xE2, 0x00, 0x60}));         // channel 2 bends up
    midi.At(24 * 24, MidiBuilder::Bytes({0xE2, 0x00, 0x40}));
    midi.Control(20 * 24, 1, 64, 127);                                // sustain on channel 1
    midi.Control(24 * 24 + 4, 1, 64, 0);
    return midi.Build(96);
}

// Every key of the drum kit, 35 to 81, overlapping, at changing velocities.
std::string DrumKit() {
    MidiBuilder midi;
    for (uint8_t key = 35; key <= 81; ++key) {
        const uint32_t step = key - 35u;
        midi.Note(step * 12, 6, 9, key, static_cast<uint8_t>(50 + (step * 29) % 78));
    }
    return midi.Build(96);
}

// An OTA ring tone: a titled basic song whose three pattern headers define A
// (played twice), define B, and replay A, with every instruction kind.
std::string OtaTune() {
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    const auto put = [&](uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            acc = (acc << 1) | ((value >> i) & 1);
            if (++bits == 8) {
                out += static_cast<char>(acc);
                acc = 0;
                bits = 0;
            }
        }
    };
    const auto note = [&](uint32_t value, uint32_t duration, uint32_t specifier) {
        put(1, 3), put(value, 4), put(duration, 3), put(specifier, 2);
    };
    put(2, 8);                         // two commands
    put(37, 7), put(0, 1);             // ringing-tone programming
    put(29, 7);                        // sound, then the song type straight after
    put(1, 3);                         // basic song
    put(4, 4);                         // a title of four characters
    for (char c : std::string("Gold")) put(static_cast<uint8_t>(c), 8);
    put(3, 8);                         // three pattern headers
    put(0, 3), put(0, 2), put(1, 4), put(7, 8);  // pattern A, played twice, 7 instructions
    put(2, 3), put(1, 2);              // scale 1
    put(4, 3), put(18, 5);             // tempo 200 bpm
    put(5, 3), put(12, 4);             // volume 12
    note(1, 3, 0), note(5, 3, 1), note(8, 2, 2), note(0, 4, 0);
    put(0, 3), put(1, 2), put(0, 4), put(6, 8);  // pattern B, 6 instructions
    put(3, 3), put(2, 2);              // staccato
    note(12, 3, 3), note(13, 4, 0);
    put(3, 3), put(1, 2);              // continuous
    note(10, 3, 0), note(3, 1, 0);
    put(0, 3), put(0, 2), put(0, 4), put(0, 8);  // A again, by reference
    put(0, 8 - bits);
    return out;
}

// 16-bit stereo at 44100 Hz and 8-bit mono at 11025 Hz: a ramp with a
// pseudo-random ripple, so that the resampler meets every slope.
std::string WavFile(uint16_t channels, uint16_t bitsPerSample, uint32_t rate, uint32_t frames) {
    std::string data;
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < frames * channels; ++i) {
        seed = seed * 1103515245u + 12345u;
        const int32_t ramp = static_cast<int32_t>((i * 97) % 40000) - 20000;
        const int32_t value = ramp + static_cast<int32_t>((seed >> 16) % 2001) - 1000;
        if (bitsPerSample == 8) {
            data += static_cast<char>((value >> 8) + 128);
        } else {
            data += static_cast<char>(value & 0xFF);
            data += static_cast<char>((value >> 8) & 0xFF);
        }
    }
    const auto le = [](uint32_t v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
        return out;
    };
    const uint32_t blockAlign = channels * bitsPerSample / 8u;
    const std::string fmt = le(1, 2) + le(channels, 2) + le(rate, 4) + le(rate * blockAlign, 4) + le(blockAlign, 2) +
                            le(bitsPerSample, 2);
    const std::string body = "WAVEfmt " + le(16, 4) + fmt + "data" + le(static_cast<uint32_t>(data.size()), 4) + data;
    return "RIFF" + le(static_cast<uint32_t>(body.size()), 4) + body;
}

// --- the renders ---------------------------------------------------------------

struct Golden {
    const char* name;
    std::string input;  // the file's bytes; empty: the bundled example
    const char* playLength;
    const char* digest;  // SHA-256 of the output WAV file
};

// These digests pin the sound. A change that is meant to alter the sound
// (an instrument of the bank, the envelopes, the mix) updates them in the
// same commit, and its message says why the sound changed. Any other change
// that moves a digest is a regression.
const Golden kGoldens[] = {
    {"example", "", "56.435", "22b8f07a3ab0113078ab2f719c544b297b8e589b37fa81d9b7ea3f7c101bda09"},
    {"melodic programs", MelodicPrograms(), "3.978", "a5688513e8f93e8bed7ad76eb4d575cf4fe216adcb2f23ecbea0f4e37a9dea6f"},
    {"drum kit", DrumKit(), "2.905", "df1259045948ea72184ca4248fe452d0941e9a93f82f703ef7c42e0f722cabc8"},
    {"rtttl", "Golden:d=8,o=5,b=180,l=1:c,e.,g,4c6,p,16f#4,32b,h5,ssa#,2d7,sc8g4,4eb120,c", "7.270",
     "94f63db599c14666957dbd9880d0ce794d7b05291d2b36660e3eba9e68ede2bc"},
    {"ota", OtaTune(), "3.850", "634b79f8867e74a4164e8b8524519c06ad3fcfa8e551be79beb2940edbe4377b"},
    {"wav 16-bit stereo 44100", WavFile(2, 16, 44100, 11025), "0.250",
     "abf137ca222f84e1e0d55ea2a31d654a3f8b590193638d0a518313ee93ab3e6d"},
    {"wav 8-bit mono 11025", WavFile(1, 8, 11025, 3000), "0.272",
     "c96317eea4df0a116234dcf271244490b2c84eec3acd9fda72f1d5dc6a0c2a53"},
};

TEST(GoldenRender, OutputsAndPlayLengthsMatchTheirDigests) {
    TempDir dir("golden");
    EngineInstance* engine = nullptr;
    ASSERT_EQ(EngineInit(&engine), RESULT_OK);
    std::vector<int16_t> buffer(4096);
    for (const Golden& g : kGoldens) {
        SCOPED_TRACE(g.name);
        std::string input = std::string(ORB_SOURCE_DIR) + "/examples/test.mid";
        if (!g.input.empty()) {
            input = dir / "input";
            WriteFile(input, g.input);
        }
        const std::string output = dir / "output.wav";
        CapturedReports reports;
        ASSERT_EQ(RenderFile(engine, input.c_str(), output.c_str(), kEngineConfig, buffer.data(), 8192), RESULT_OK);
        EXPECT_EQ(reports.Text(), std::string("orb_main[106]: Play length: ") + g.playLength + " (secs)\n");
        EXPECT_EQ(Sha256Hex(ReadFile(output)), g.digest);
    }
    EXPECT_EQ(EngineShutdown(engine), RESULT_OK);
}

}  // namespace
}  // namespace orb
