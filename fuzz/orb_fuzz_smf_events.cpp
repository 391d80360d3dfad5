// Structure-aware fuzz target for the Standard MIDI File parser. A byte-level
// mutator mostly breaks a file's chunk lengths and variable-length numbers,
// so most of its inputs end in the header. This one parses the input into
// tracks of events, changes the events (their times, their bytes, which
// events there are and in which track), and writes a well-formed file again;
// only the header fields and the odd event's bytes are changed raw. The
// inputs are then run as the plain SMF target runs them.
//   build/fuzz/orb_fuzz_smf_events CORPUS fuzz/seeds/smf
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "fuzz/orb_fuzz_format.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

using Bytes = std::vector<uint8_t>;

struct Event {
    uint32_t delta;
    Bytes bytes;  // status (unless running status) and data, or a whole meta / sysex event
};

struct Song {
    uint16_t format = 1;
    uint16_t declaredTracks = 0;  // the header's count; may differ from tracks.size()
    uint16_t division = 96;
    std::vector<std::vector<Event>> tracks;
};

uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

void PutBe32(Bytes* out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

void PutVarLen(Bytes* out, uint32_t value) {
    uint8_t buffer[5];
    int n = 0;
    buffer[n++] = value & 0x7F;
    while ((value >>= 7) != 0) buffer[n++] = static_cast<uint8_t>(0x80 | (value & 0x7F));
    while (n > 0) out->push_back(buffer[--n]);
}

// A reader over one track body that never runs past its end.
struct Reader {
    const uint8_t* p;
    size_t left;
    bool Byte(uint8_t* out) {
        if (left == 0) return false;
        *out = *p++;
        --left;
        return true;
    }
    bool VarLen(uint32_t* out) {
        uint32_t value = 0;
        for (int i = 0; i < 5; ++i) {
            uint8_t b = 0;
            if (!Byte(&b)) return false;
            value = (value << 7) | (b & 0x7F);
            if ((b & 0x80) == 0) {
                *out = value;
                return true;
            }
        }
        return false;
    }
    bool Take(Bytes* out, size_t n) {
        if (n > left) return false;
        out->insert(out->end(), p, p + n);
        p += n;
        left -= n;
        return true;
    }
};

int DataBytes(uint8_t status) {
    const uint8_t kind = status & 0xF0;
    return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
}

// Splits a track body into events; stops at the first event that does not fit.
std::vector<Event> ParseTrack(const uint8_t* body, size_t length) {
    std::vector<Event> events;
    Reader r{body, length};
    uint8_t running = 0;
    while (r.left > 0) {
        Event e{};
        uint8_t first = 0;
        if (!r.VarLen(&e.delta) || !r.Byte(&first)) break;
        e.bytes.push_back(first);
        bool ok = true;
        if (first == 0xFF) {
            uint8_t type = 0;
            uint32_t len = 0;
            ok = r.Byte(&type) && r.VarLen(&len);
            if (ok) {
                e.bytes.push_back(type);
                PutVarLen(&e.bytes, len);
                ok = r.Take(&e.bytes, len);
            }
        } else if (first == 0xF0 || first == 0xF7) {
            uint32_t len = 0;
            ok = r.VarLen(&len);
            if (ok) {
                PutVarLen(&e.bytes, len);
                ok = r.Take(&e.bytes, len);
            }
        } else if (first >= 0x80 && first < 0xF0) {
            running = first;
            ok = r.Take(&e.bytes, DataBytes(first));
        } else if (first < 0x80 && running != 0) {
            ok = r.Take(&e.bytes, DataBytes(running) - 1);
        }
        if (!ok) break;
        events.push_back(std::move(e));
    }
    return events;
}

// Reads a song from the input; false when it holds no header chunk.
bool ParseSong(const uint8_t* data, size_t size, Song* song) {
    if (size < 14 || std::memcmp(data, "MThd", 4) != 0) return false;
    const uint32_t headerLength = Be32(data + 4);
    song->format = static_cast<uint16_t>(data[8] << 8 | data[9]);
    song->declaredTracks = static_cast<uint16_t>(data[10] << 8 | data[11]);
    song->division = static_cast<uint16_t>(data[12] << 8 | data[13]);
    size_t at = 8 + size_t{headerLength < 6 ? 6 : headerLength};
    while (at + 8 <= size && song->tracks.size() < 40) {
        const uint32_t length = Be32(data + at + 4);
        const size_t body = at + 8;
        const size_t available = size - body;
        const size_t taken = length < available ? length : available;
        if (std::memcmp(data + at, "MTrk", 4) == 0) song->tracks.push_back(ParseTrack(data + body, taken));
        at = body + taken;
    }
    return true;
}

Bytes Serialise(const Song& song) {
    Bytes out{'M', 'T', 'h', 'd', 0, 0, 0, 6};
    for (uint16_t v : {song.format, song.declaredTracks, song.division}) {
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v));
    }
    for (const std::vector<Event>& track : song.tracks) {
        Bytes body;
        for (const Event& e : track) {
            PutVarLen(&body, e.delta);
            body.insert(body.end(), e.bytes.begin(), e.bytes.end());
        }
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        PutBe32(&out, static_cast<uint32_t>(body.size()));
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

using Random = std::minstd_rand;

uint32_t Below(Random& rng, uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(rng() % n); }

// Delta times around the interesting places: none, small, a beat, and the
// large values near the parser's tick limits.
uint32_t RandomDelta(Random& rng) {
    static const uint32_t kDeltas[] = {0, 1, 24, 96, 480, 1920, 0x3FFF, 0x7FFFFFF, 0x8000000, 0xFFFFFFF};
    return Below(rng, 4) == 0 ? kDeltas[Below(rng, std::size(kDeltas))] : Below(rng, 200);
}

Bytes Sysex(const Bytes& body) {
    Bytes e{0xF0};
    PutVarLen(&e, static_cast<uint32_t>(body.size()));
    e.insert(e.end(), body.begin(), body.end());
    return e;
}

// A fresh event of a kind the synth reacts to.
Bytes RandomEvent(Random& rng) {
    const uint8_t channel = static_cast<uint8_t>(Below(rng, 3) == 0 ? 9 : Below(rng, 16));
    const auto data = [&] { return static_cast<uint8_t>(Below(rng, 128)); };
    static const uint8_t kControllers[] = {0, 1, 6, 7, 10, 11, 32, 38, 64, 98, 99, 100, 101, 120, 121, 123, 124, 127};
    switch (Below(rng, 14)) {
    case 0: case 1: case 2: return {static_cast<uint8_t>(0x90 | channel), data(), data()};
    case 3: case 4: return {static_cast<uint8_t>(0x80 | channel), data(), data()};
    case 5: return {static_cast<uint8_t>(0xB0 | channel), kControllers[Below(rng, std::size(kControllers))], data()};
    case 6: return {static_cast<uint8_t>(0xC0 | channel), data()};
    case 7: return {static_cast<uint8_t>(0xE0 | channel), data(), data()};
    case 8: return {static_cast<uint8_t>((Below(rng, 2) ? 0xA0 : 0xD0) | channel), data(), data()};
    case 9: {
        const uint32_t tempo = Below(rng, 2) ? 500000 : static_cast<uint32_t>(rng()) & 0xFFFFFF;
        return {0xFF, 0x51, 0x03, static_cast<uint8_t>(tempo >> 16), static_cast<uint8_t>(tempo >> 8),
                static_cast<uint8_t>(tempo)};
    }
    case 10: return {0xFF, static_cast<uint8_t>(Below(rng, 2) ? 0x58 : 0x2F), 0x00};
    case 11: return {0xFF, static_cast<uint8_t>(1 + Below(rng, 5)), 0x03, 'a', 'b', 'c'};
    case 12: return Below(rng, 2) ? Sysex({0x7E, 0x7F, 0x09, 0x01, 0xF7}) : Sysex({0x7F, 0x7F, 0x04, 0x01, data(), data(), 0xF7});
    default: {
        // SP-MIDI: channels with cumulative voice counts.
        Bytes body{0x7F, 0x7F, 0x0B, 0x01};
        uint8_t total = 0;
        for (uint32_t i = 0, n = 1 + Below(rng, 16); i < n; ++i) {
            total = static_cast<uint8_t>(total + Below(rng, 6));
            body.push_back(static_cast<uint8_t>(Below(rng, 16)));
            body.push_back(total & 0x7F);
        }
        body.push_back(0xF7);
        return Sysex(body);
    }
    }
}

std::vector<Event>* RandomTrack(Song& song, Random& rng) {
    if (song.tracks.empty()) return nullptr;
    return &song.tracks[Below(rng, static_cast<uint32_t>(song.tracks.size()))];
}

void Mutate(Song& song, Random& rng) {
    if (song.tracks.empty()) {
        song.tracks.emplace_back();
        song.declaredTracks = 1;
    }
    std::vector<Event>& track = *RandomTrack(song, rng);
    const uint32_t n = static_cast<uint32_t>(track.size());
    Event* event = n > 0 ? &track[Below(rng, n)] : nullptr;
    switch (Below(rng, 12)) {
    case 0:
        if (event != nullptr) event->delta = RandomDelta(rng);
        break;
    case 1:  // one data byte
        if (event != nullptr && event->bytes.size() > 1) {
            event->bytes[1 + Below(rng, static_cast<uint32_t>(event->bytes.size() - 1))] =
                static_cast<uint8_t>(Below(rng, 2) ? Below(rng, 128) : rng());
        }
        break;
    case 2:  // another channel for a channel message
        if (event != nullptr && event->bytes[0] >= 0x80 && event->bytes[0] < 0xF0) {
            event->bytes[0] = static_cast<uint8_t>((event->bytes[0] & 0xF0) | Below(rng, 16));
        }
        break;
    case 3: case 4:
        track.insert(track.begin() + Below(rng, n + 1), Event{RandomDelta(rng), RandomEvent(rng)});
        break;
    case 5:
        if (event != nullptr) track.erase(track.begin() + (event - track.data()));
        break;
    case 6:
        if (event != nullptr) track.insert(track.begin() + Below(rng, n + 1), *event);
        break;
    case 7:  // move an event to another track
        if (event != nullptr) {
            const Event moved = *event;
            track.erase(track.begin() + (event - track.data()));
            std::vector<Event>& other = *RandomTrack(song, rng);
            other.insert(other.begin() + Below(rng, static_cast<uint32_t>(other.size()) + 1), moved);
        }
        break;
    case 8:  // tracks come and go
        if (Below(rng, 2) && song.tracks.size() < 40) {
            song.tracks.push_back(Below(rng, 2) ? track : std::vector<Event>{});
        } else if (song.tracks.size() > 1) {
            song.tracks.erase(song.tracks.begin() + Below(rng, static_cast<uint32_t>(song.tracks.size())));
        }
        song.declaredTracks = static_cast<uint16_t>(song.tracks.size());
        break;
    case 9: {  // the header
        static const uint16_t kDivisions[] = {1, 24, 96, 192, 480, 960, 0x7FFF, 0xE728, 0xE250};
        const uint32_t which = Below(rng, 3);
        if (which == 0) song.division = kDivisions[Below(rng, std::size(kDivisions))];
        else if (which == 1) song.format = static_cast<uint16_t>(Below(rng, 4));
        else song.declaredTracks = static_cast<uint16_t>(Below(rng, 42));
        break;
    }
    default:  // the bytes of one event, changed raw
        if (event != nullptr) {
            Bytes& bytes = event->bytes;
            const size_t size = bytes.size();
            bytes.resize(size + 16);
            bytes.resize(LLVMFuzzerMutate(bytes.data(), size, bytes.size()));
            if (bytes.empty()) bytes.push_back(0x90);
        }
        break;
    }
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    Random rng(seed);
    Song song;
    if (!ParseSong(data, size, &song)) {
        // Not a MIDI file at all: start from one empty track.
        song.tracks.emplace_back();
        song.declaredTracks = 1;
    }
    for (uint32_t i = 0, n = 1 + Below(rng, 4); i < n; ++i) Mutate(song, rng);
    const Bytes out = Serialise(song);
    if (out.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data, out.data(), out.size());
    return out.size();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orb::fuzz::RunFormat(&orb::kSmfParser, data, size);
    return 0;
}
