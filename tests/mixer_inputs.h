// Small inputs built in memory for the engine's C interface tests: Standard
// MIDI Files from a list of timed events, a ring tone and a WAV ramp.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace orb::test {

// One event of a track: its delta time in ticks and its bytes.
struct MidiEvent {
    uint32_t delta;
    std::vector<uint8_t> bytes;
};

using MidiTrack = std::vector<MidiEvent>;

// A meta event's bytes: FF type length text.
inline std::vector<uint8_t> Meta(uint8_t type, const std::string& text) {
    // Byte by byte: GCC 12 warns falsely (-Warray-bounds) on a range insert
    // after a list-initialised vector.
    std::vector<uint8_t> bytes;
    bytes.reserve(3 + text.size());
    for (uint8_t b : {uint8_t{0xFF}, type, static_cast<uint8_t>(text.size())}) bytes.push_back(b);
    for (char c : text) bytes.push_back(static_cast<uint8_t>(c));
    return bytes;
}

// A format 1 file at 96 ticks per quarter note (120 bpm: 5.2 ms a tick) with
// an end of track after each track's events.
inline std::string Smf(std::initializer_list<MidiTrack> tracks) {
    std::string smf("MThd\0\0\0\6\0\1\0", 11);
    smf += static_cast<char>(tracks.size());
    smf += std::string("\0\x60", 2);
    for (const MidiTrack& track : tracks) {
        std::string body;
        auto varLen = [&](uint32_t v) {
            std::string out(1, static_cast<char>(v & 0x7F));
            while (v >>= 7) out.insert(out.begin(), static_cast<char>(0x80 | (v & 0x7F)));
            body += out;
        };
        for (const MidiEvent& event : track) {
            varLen(event.delta);
            body.append(event.bytes.begin(), event.bytes.end());
        }
        body += std::string("\0\xFF\x2F\0", 4);
        smf += "MTrk";
        for (int shift = 24; shift >= 0; shift -= 8) smf += static_cast<char>(body.size() >> shift);
        smf += body;
    }
    return smf;
}

inline const std::string kScale = "Scale:d=8,o=5,b=200:c,d,e,f,g,a,b,c6,4p,16c6,16b,16a,16g,2c";

// A WAV file of the format tag (1 integer PCM, 3 IEEE float) around the
// data's bytes.
inline std::string WavFile(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, const std::string& data) {
    const uint32_t frameBytes = channels * bits / 8u;
    const uint32_t size = static_cast<uint32_t>(data.size());
    std::string bytes = "RIFF....WAVEfmt ....................data....";
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
    };
    put(4, 36 + size, 4);
    put(16, 16, 4);
    put(20, format, 2);
    put(22, channels, 2);
    put(24, rate, 4);
    put(28, rate * frameBytes, 4);
    put(32, frameBytes, 2);
    put(34, bits, 2);
    put(40, size, 4);
    bytes.append(data);
    return bytes;
}

// 16-bit mono PCM at rate with samples given by value(i).
template <typename Value>
std::string Wav(uint32_t rate, uint32_t samples, Value value) {
    std::string data(2 * static_cast<size_t>(samples), '\0');
    for (uint32_t i = 0; i < samples; ++i) {
        const auto v = static_cast<uint16_t>(value(i));
        data[2 * i] = static_cast<char>(v);
        data[2 * i + 1] = static_cast<char>(v >> 8);
    }
    return WavFile(1, 1, rate, 16, data);
}

// A ramp, so that resampling shows.
inline std::string WavRamp(uint32_t rate, uint32_t samples) {
    return Wav(rate, samples, [](uint32_t i) { return static_cast<int16_t>(i * 7 % 20000 - 10000); });
}

// Loud noise: every stretch of a few frames is unlike any other.
inline std::string WavNoise(uint32_t rate, uint32_t samples) {
    return Wav(rate, samples, [](uint32_t i) { return static_cast<int16_t>((i * 2654435761u) >> 16); });
}

}  // namespace orb::test
