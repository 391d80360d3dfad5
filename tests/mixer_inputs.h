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

// 16-bit mono PCM at rate with samples given by value(i).
template <typename Value>
std::string Wav(uint32_t rate, uint32_t samples, Value value) {
    std::string bytes;
    auto put = [&](uint32_t v, int n) { for (int i = 0; i < n; ++i) bytes += static_cast<char>(v >> (8 * i)); };
    bytes += "RIFF";
    put(36 + 2 * samples, 4);
    bytes += "WAVEfmt ";
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(rate, 4);
    put(rate * 2, 4);
    put(2, 2);
    put(16, 2);
    bytes += "data";
    put(2 * samples, 4);
    for (uint32_t i = 0; i < samples; ++i) put(static_cast<uint16_t>(value(i)), 2);
    return bytes;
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
