// The render cycle: one buffer of 256 stereo frames per call. Events of each
// stream are delivered first, then the voices and PCM streams are mixed, and
// the mix is scaled by the master gain into 16-bit samples.
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "engine/orb_engine.h"
#include "midi/orb_synth.h"
#include "pcm/orb_pcm.h"

namespace orb {

namespace {

inline constexpr int32_t kMixValues = kFramesPerBuffer * kOutputChannels;

// Serves pending requests and delivers the events of this buffer.
ResultCode ParseSlot(EngineInstance* instance, StreamSlot* slot) {
    const ParserInterface* parser = slot->parser;
    void* data = slot->parserData;
    if (slot->flags & SLOT_PAUSE_PENDING) {
        if (parser->Pause != nullptr) (void)parser->Pause(instance, data);  // a pause that fails leaves the stream playing
        slot->flags &= static_cast<uint8_t>(~SLOT_PAUSE_PENDING);
    }
    int32_t state = 0;
    ResultCode result = parser->GetState(instance, data, &state);
    if (result != RESULT_OK) return result;
    if (state == STATE_PAUSED && (slot->flags & SLOT_RESUME_PENDING)) {
        if (parser->Resume != nullptr) (void)parser->Resume(instance, data);  // a resume that fails leaves it paused
        slot->flags &= static_cast<uint8_t>(~SLOT_RESUME_PENDING);
    }
    // intended: a slot parsed outside the cycle (the play-length pass) skips
    // one buffer of events, so MIDI-like output starts with a silent buffer.
    if ((slot->flags & SLOT_PARSED) == 0) {
        result = EngineParseTo(instance, slot, slot->streamTime + slot->timeStep, PARSE_MODE_PLAY);
        if (result != RESULT_OK) return result;
    }
    if (slot->repeatCount != 0) {
        result = parser->GetState(instance, data, &state);
        if (result != RESULT_OK) return result;
        if (state == STATE_STOPPED) {
            if (slot->repeatCount > 0) --slot->repeatCount;
            result = parser->Reset(instance, data);
            if (result != RESULT_OK) return result;
            slot->streamTime = 0;
        }
    }
    return RESULT_OK;
}

// Q15 master gain applied as (m >> 7) * (gain >> 4) >> 9, about m * gain / 2^20.
// The product would need 36 bits, so that a loud mix clips instead of
// wrapping; it is formed from the upper and lower part of x = m >> 7 instead:
// x * g >> 9 is exactly (x >> 9) * g + ((x & 511) * g >> 9), since the first
// term is a whole multiple of 512 before the shift. Both parts fit 32 bits
// (|x >> 9| <= 32768 and g <= 2047), so the loop runs in vector lanes.
#if defined(__SSE2__)
// The same in SSE2, which every x86-64 has. Its 32-bit lanes lack a
// multiply and a clamp, which the compiler builds from several
// instructions; but both factors of each part fit 16 bits (x >> 9 as int16,
// x & 511, and g), so each part is one 16-bit multiply-add, and the signed
// saturating pack to 16 bits is the clip.
void MixDown(const int32_t* mix, uint16_t masterGain, int16_t* output) {
    static_assert(kMixValues % 8 == 0);
    const __m128i g = _mm_set1_epi32(masterGain >> 4);  // its upper words are zero
    const __m128i lowWord = _mm_set1_epi32(0xFFFF);
    const __m128i lowNine = _mm_set1_epi32(511);
    for (int32_t i = 0; i < kMixValues; i += 8) {
        __m128i v[2];
        for (int32_t k = 0; k < 2; ++k) {
            const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mix + i + 4 * k));
            const __m128i x = _mm_srai_epi32(m, 7);
            const __m128i high = _mm_madd_epi16(_mm_and_si128(_mm_srai_epi32(x, 9), lowWord), g);
            const __m128i low = _mm_srai_epi32(_mm_madd_epi16(_mm_and_si128(x, lowNine), g), 9);
            v[k] = _mm_add_epi32(high, low);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + i), _mm_packs_epi32(v[0], v[1]));
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same steps in 256-bit vectors, where the machine has AVX2: half the
// instructions per buffer. The pack works within each 128-bit half, so the
// 64-bit quarters are put back in order before the store.
__attribute__((target("avx2"))) void MixDownAVX2(const int32_t* mix, uint16_t masterGain, int16_t* output) {
    static_assert(kMixValues % 16 == 0);
    const __m256i g = _mm256_set1_epi32(masterGain >> 4);
    const __m256i lowWord = _mm256_set1_epi32(0xFFFF);
    const __m256i lowNine = _mm256_set1_epi32(511);
    for (int32_t i = 0; i < kMixValues; i += 16) {
        __m256i v[2];
        for (int32_t k = 0; k < 2; ++k) {
            const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mix + i + 8 * k));
            const __m256i x = _mm256_srai_epi32(m, 7);
            const __m256i high = _mm256_madd_epi16(_mm256_and_si256(_mm256_srai_epi32(x, 9), lowWord), g);
            const __m256i low = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_and_si256(x, lowNine), g), 9);
            v[k] = _mm256_add_epi32(high, low);
        }
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(v[0], v[1]), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(output + i), packed);
    }
}

// Worked out once: the machine does not change while the program runs.
bool MixDownHasAVX2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif
#else
void MixDown(const int32_t* mix, uint16_t masterGain, int16_t* output) {
    const int32_t g = masterGain >> 4;
    for (int32_t i = 0; i < kMixValues; ++i) {
        const int32_t x = mix[i] >> 7;
        int32_t v = (x >> 9) * g + (((x & 511) * g) >> 9);
        if (v > 32767) v = 32767;
        if (v < -32768) v = -32768;
        output[i] = static_cast<int16_t>(v);
    }
}
#endif

void MixDownOnThisMachine(const int32_t* mix, uint16_t masterGain, int16_t* output) {
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
    if (MixDownHasAVX2()) {
        MixDownAVX2(mix, masterGain, output);
        return;
    }
#endif
    MixDown(mix, masterGain, output);
}

}  // namespace

ResultCode EngineRender(EngineInstance* instance, int16_t* output, int32_t frameCount, int32_t* outFrames) {
    *outFrames = 0;
    if (frameCount != kFramesPerBuffer) return ERR_BUFFER_SIZE;
    std::memset(instance->mixBuffer, 0, sizeof(int32_t) * kMixValues);

    ResultCode result;
    for (StreamSlot& slot : instance->streams) {
        if (slot.parser == nullptr) continue;
        result = ParseSlot(instance, &slot);
        if (result != RESULT_OK) return result;
    }
    result = VoiceManagerRender(instance->voiceManager, instance->mixBuffer);
    if (result != RESULT_OK) return result;
    for (StreamSlot& slot : instance->streams) {
        if (slot.parser != nullptr) slot.flags &= static_cast<uint8_t>(~SLOT_PARSED);
    }
    for (int32_t i = 0; i < kPCMStreamCount; ++i) {
        PCMStream* stream = &instance->pcmStreams[i];
        if (stream->file == nullptr || stream->state == STATE_STOPPED || stream->state == STATE_PAUSED) continue;
        result = PCMStreamRender(instance, stream, kFramesPerBuffer);
        if (result != RESULT_OK) return result;
    }
    MixDownOnThisMachine(instance->mixBuffer, instance->masterGain, output);
    *outFrames = kFramesPerBuffer;
    return RESULT_OK;
}

}  // namespace orb
