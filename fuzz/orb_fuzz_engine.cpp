// The C interface's engine driven by random sequences of operations: the
// input is a file (any format seed works as it is) followed by a script.
// Its last byte n counts the operations, each two bytes before it: an
// operation code and its argument. Everything before the script is the file
// that "open" opens. Renders are bounded, so every run ends quickly.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/orb.h"

namespace {

constexpr int kMaxFrames = 256 * 400;  // rendered per run, about 2 s

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t ops = data[size - 1];
    const size_t scriptBytes = 2 * ops < size - 1 ? 2 * ops : (size - 1) & ~size_t{1};
    const uint8_t* script = data + size - 1 - scriptBytes;
    const size_t fileSize = size - 1 - scriptBytes;

    orb_engine* engine = orb_engine_new(nullptr);
    if (engine == nullptr) return 0;
    orb_stream* streams[4] = {};
    std::vector<int16_t> frames(2 * 1024);
    int rendered = 0;
    for (size_t i = 0; i + 2 <= scriptBytes; i += 2) {
        const uint8_t op = script[i] % 16;
        const uint8_t arg = script[i + 1];
        orb_stream*& stream = streams[arg & 3];
        switch (op) {
            case 0:
                if (stream == nullptr) orb_stream_open_memory(engine, data, fileSize, &stream);
                break;
            case 1:
                if (stream == nullptr) orb_stream_open_live(engine, &stream);
                break;
            case 2:
                orb_stream_close(stream);
                stream = nullptr;
                break;
            case 3: orb_stream_pause(stream); break;
            case 4: orb_stream_resume(stream); break;
            case 5: {
                const long length = stream != nullptr ? orb_stream_length_ms(stream) : 0;
                orb_stream_seek(stream, length > 0 ? length * (arg >> 2) / 63 : arg);
                break;
            }
            case 6: orb_stream_set_loop(stream, (arg >> 2) % 4 - 1); break;
            case 7: orb_stream_set_tempo(stream, 5 + (arg >> 2) * 17); break;
            case 8: orb_stream_mute_channel(stream, (arg >> 2) & 15, arg >> 6); break;
            case 9: orb_stream_solo_channel(stream, (arg >> 2) & 15, arg >> 6); break;
            case 10: {
                // The file's first bytes as MIDI, from an offset the argument picks.
                const size_t from = fileSize > 0 ? (arg * 7u) % fileSize : 0;
                const size_t count = fileSize - from < 48 ? fileSize - from : 48;
                orb_stream_post_midi(stream, data + from, count);
                break;
            }
            case 11:
            case 12: {
                const int count = (arg * 37) % 1024;
                if (rendered + count > kMaxFrames) break;
                orb_engine_render(engine, frames.data(), count);
                rendered += count;
                break;
            }
            case 13: orb_stream_set_volume(stream, arg % 110); break;
            case 14: orb_engine_set_volume(engine, arg % 110); break;
            default: {
                orb_text text;
                while (orb_stream_next_text(stream, &text)) {
                }
                orb_stream_state(stream);
                orb_stream_position_ms(stream);
                orb_stream_metadata(stream, arg % 5);
                break;
            }
        }
    }
    orb_engine_free(engine);
    return 0;
}
