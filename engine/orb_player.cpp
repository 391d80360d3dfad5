// The engine's C face: a player is one engine instance with one input, which
// hands out the engine's 256-frame buffers in whatever counts its caller asks
// for, and stops where the command-line renderer's output stops having sound.
#include "engine/orb.h"


#include "engine/orb_engine.h"
#include "engine/orb_handout.h"
#include "engine/orb_memory.h"
#include "engine/orb_result.h"

namespace orb {

static_assert(ORB_SAMPLE_RATE == kSampleRate && ORB_CHANNELS == kOutputChannels);
// Every code of the list has its C constant of the same value (a test checks
// the reverse and the texts in the header's comments).
#define ORB_RESULT_SAME_IN_C(name, value, text) static_assert(name == ORB_##name, #name);
ORB_RESULT_CODES(ORB_RESULT_SAME_IN_C)
#undef ORB_RESULT_SAME_IN_C

namespace {

constexpr int32_t kBufferSamples = kFramesPerBuffer * kOutputChannels;

}  // namespace

}  // namespace orb

struct orb_player {
    orb::EngineInstance* engine;
    orb::StreamSlot* slot;       // the open input; null without one
    int32_t lengthMs;
    bool ended;                  // the last voice has died away
    orb::ResultCode pendingError;  // a failure to report at the next render
    int32_t bufferFrames;        // frames of buffer not handed out yet
    int32_t bufferStart;         // first of them
    int16_t buffer[orb::kBufferSamples];
};

namespace orb {

namespace {

void CloseInput(orb_player* player) {
    if (player->slot != nullptr) (void)EngineCloseFile(player->engine, player->slot);  // nothing left to do on failure
    player->slot = nullptr;
    player->lengthMs = -1;
    player->ended = false;
    player->pendingError = RESULT_OK;
    player->bufferFrames = 0;
    player->bufferStart = 0;
}

// Prepares a freshly opened stream and measures it as the command line does,
// so that the rendered frames are the same: the measurement leaves the first
// buffer of a timed stream silent.
ResultCode PrepareInput(orb_player* player, StreamSlot* slot) {
    player->slot = slot;
    ResultCode prepared = RESULT_OK;
    int32_t lengthMs = 0;
    const ResultCode measured = EnginePrepareAndMeasure(player->engine, slot, &lengthMs, &prepared);
    // A failed preparation is the cause to report; the measurement of an
    // unprepared stream only fails in its wake.
    const ResultCode result = prepared != RESULT_OK ? prepared : measured;
    if (result != RESULT_OK) {
        CloseInput(player);
        return result;
    }
    player->lengthMs = lengthMs;
    return RESULT_OK;
}

// One more buffer of the input, unless it has ended.
ResultCode RenderBuffer(orb_player* player) {
    int32_t state = 0;
    if (EngineStreamState(player->engine, player->slot, &state) != RESULT_OK || state >= STATE_OPEN) {
        return ERR_INVALID_STATE;
    }
    int32_t frames = 0;
    const ResultCode result = EngineRender(player->engine, player->buffer, kFramesPerBuffer, &frames);
    if (result != RESULT_OK) return result;
    player->bufferFrames = frames;
    player->bufferStart = 0;
    return EngineStreamEnded(player->engine, player->slot, &player->ended);
}

}  // namespace

}  // namespace orb

using orb::ResultCode;

extern "C" {

orb_player* orb_player_new(int* result) {
    if (result != nullptr) *result = ORB_RESULT_OK;
    orb_player* player = static_cast<orb_player*>(orb::OrbCalloc(sizeof(orb_player)));
    if (player == nullptr) {
        if (result != nullptr) *result = ORB_ERR_OUT_OF_MEMORY;
        return nullptr;
    }
    const ResultCode init = orb::EngineInit(&player->engine);
    if (init != orb::RESULT_OK) {
        orb::OrbFree(player);
        if (result != nullptr) *result = init;
        return nullptr;
    }
    player->lengthMs = -1;
    return player;
}

void orb_player_free(orb_player* player) {
    if (player == nullptr) return;
    orb::CloseInput(player);
    (void)orb::EngineShutdown(player->engine);  // the input is closed: nothing can fail
    orb::OrbFree(player);
}

int orb_player_open_file(orb_player* player, const char* path) {
    if (player == nullptr || path == nullptr) return ORB_ERR_FAILURE;
    orb::CloseInput(player);
    orb::StreamSlot* slot = nullptr;
    const ResultCode result = orb::EngineOpenFile(player->engine, path, &slot);
    if (result != orb::RESULT_OK) return result;
    return orb::PrepareInput(player, slot);
}

int orb_player_open_memory(orb_player* player, const void* data, size_t size) {
    if (player == nullptr) return ORB_ERR_FAILURE;
    orb::CloseInput(player);
    orb::StreamSlot* slot = nullptr;
    const ResultCode result = orb::EngineOpenMemory(player->engine, data, size, &slot);
    if (result != orb::RESULT_OK) return result;
    return orb::PrepareInput(player, slot);
}

long orb_player_length_ms(orb_player* player) {
    return player != nullptr && player->slot != nullptr ? player->lengthMs : -1;
}

int orb_player_render(orb_player* player, int16_t* frames, int frame_count) {
    if (player == nullptr || (frames == nullptr && frame_count > 0)) return ORB_ERR_FAILURE;
    if (frame_count < 0) return ORB_ERR_PARAMETER_RANGE;
    if (player->slot == nullptr) return ORB_ERR_INVALID_STATE;
    int written = 0;
    while (written < frame_count) {
        if (player->bufferFrames > 0) {
            written += orb::HandOutFrames(player->buffer, &player->bufferStart, &player->bufferFrames,
                                          frames + orb::kOutputChannels * written, frame_count - written);
            continue;
        }
        if (player->pendingError != orb::RESULT_OK || player->ended) break;
        const ResultCode result = orb::RenderBuffer(player);
        if (result != orb::RESULT_OK) player->pendingError = result;
    }
    if (written > 0) return written;
    // Only errors reach here as results; a render never reports the end of
    // data, so every code is negative.
    return player->pendingError;
}

long orb_version(void) { return ORB_VERSION; }

const char* orb_result_name(int result) { return orb::ResultName(result); }

const char* orb_result_text(int result) { return orb::ResultText(result); }

}  // extern "C"
