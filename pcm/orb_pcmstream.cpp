// The PCM stream engine: hands out the sixteen streams and, once per buffer,
// steps each stream's envelope, ramps its gains and resamples its frames to
// the output rate by linear interpolation into the mix buffer.
#include <cstdint>

#include "engine/orb_engine.h"
#include "host/orb_hostmm.h"
#include "pcm/orb_pcm.h"

namespace orb {

const DecoderInterface* const kDecoderTable[kDecoderTypes] = {
    &kLinearPCMDecoder,  // DECODER_LINEAR_PCM
    nullptr,
    &kImaAdpcmDecoder,   // DECODER_IMA_ADPCM
    nullptr,
};

namespace {

// Above this many streams in use, opening one more stops the oldest.
inline constexpr int32_t kStealAbove = 12;

// rate * 22369 >> 15 is rate / 48000 in Q15 (22369 = 32768 * 32768 / 48000,
// rounded down), so an output-rate file steps by 32767 per frame.
inline constexpr uint32_t kRateToStepQ15 = 22369;
inline constexpr uint32_t kPhaseOne = 0x8000;  // one whole sample in Q15
inline constexpr uint32_t kPhaseMask = 0x7FFF;

// Envelope level: 0x400000 is full scale; a level at or below 256 is silent.
inline constexpr uint32_t kEnvFull = 0x400000;
inline constexpr uint32_t kEnvSilent = 256;
inline constexpr uint32_t kEnvHold = 512;  // decay factor that keeps the level

// Attack step per buffer, in units of 128 level steps, by attack index;
// indices 0 and 15 mean no attack.
inline constexpr uint32_t kAttackStep[16] = {
    0, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536, 65536, 65536, 65535, 0,
};

// The level is multiplied by factor / 512 per buffer, by decay index.
inline constexpr uint32_t kDecayFactor[16] = {
    512, 511, 510, 508, 505, 497, 483, 456, 406, 323, 203, 81, 13, 0, 0, 0,
};

// Fields of the envelope word.
uint32_t SustainIndex(uint32_t envelope) { return (envelope >> 8) & 0xF; }
uint32_t AttackIndex(uint32_t envelope) { return (envelope >> 12) & 0xF; }
uint32_t DecayIndex(uint32_t envelope) { return (envelope >> 16) & 0xF; }
uint32_t ReleaseIndex(uint32_t envelope) { return (envelope >> 28) & 0xF; }

uint32_t SustainThreshold(uint32_t envelope) {
    const uint32_t s = SustainIndex(envelope);
    return s == 15 ? kEnvSilent : (kEnvFull + 0x80) >> (s >> 1);
}

int16_t ScaleQ15(int32_t a, int32_t b) { return static_cast<int16_t>((a * b) >> 15); }

void SendEvent(EngineInstance* engine, PCMStream* stream, int32_t event) {
    if (stream->callback != nullptr) stream->callback(engine, stream->userData, stream, event);  // result ignored
}

void StepDecay(PCMStream* stream) {
    stream->envLevel = (stream->envLevel * stream->envRate) >> 9;
    if (stream->envLevel <= SustainThreshold(stream->envelope)) {
        stream->envRate = kDecayFactor[ReleaseIndex(stream->envelope)];
        stream->envState = PCM_ENV_RELEASE;
    }
}

void StepAttack(PCMStream* stream) {
    stream->envLevel += stream->envRate * 128;
    if (stream->envLevel >= kEnvFull) {
        stream->envLevel = kEnvFull;
        stream->envRate = kDecayFactor[DecayIndex(stream->envelope)];
        stream->envState = PCM_ENV_DECAY;  // the decay starts with the next buffer
    }
}

// One control-rate step of the envelope, at the start of each buffer.
void StepEnvelope(PCMStream* stream) {
    switch (stream->envState) {
    case PCM_ENV_INIT: {
        const uint32_t a = AttackIndex(stream->envelope);
        if (a == 0 || a == 15) {
            // No attack: full level at once and no gain ramp into the first buffer.
            stream->envLevel = kEnvFull;
            stream->envRate = kDecayFactor[DecayIndex(stream->envelope)];
            stream->gainLeft = ScaleQ15(stream->gain, stream->panLeft);
            stream->gainRight = ScaleQ15(stream->gain, stream->panRight);
            stream->envState = PCM_ENV_DECAY;
            StepDecay(stream);
        } else {
            stream->envLevel = kEnvSilent;
            stream->gainLeft = 0;
            stream->gainRight = 0;
            stream->envRate = kAttackStep[a];
            stream->envState = PCM_ENV_ATTACK;
            StepAttack(stream);
        }
        break;
    }
    case PCM_ENV_ATTACK:
        StepAttack(stream);
        break;
    case PCM_ENV_DECAY:
        StepDecay(stream);
        break;
    case PCM_ENV_RELEASE:
        stream->envLevel = (stream->envLevel * stream->envRate) >> 9;
        if (stream->envLevel <= kEnvSilent) {
            stream->envRate = kEnvHold;
            stream->envState = PCM_ENV_DONE;
        }
        break;
    case PCM_ENV_DONE:
        stream->state = STATE_STOPPING;
        break;
    default:
        break;
    }
}

// Left and right gains in Q15 with 8 fraction bits, moving by a fixed delta
// per frame so that they reach the buffer's targets after 256 frames.
struct GainRamp {
    int32_t accLeft, accRight;
    int32_t deltaLeft, deltaRight;
};

GainRamp StartRamp(const PCMStream* stream) {
    int32_t targetLeft = 0;
    int32_t targetRight = 0;
    if (stream->state != STATE_PAUSING && stream->state != STATE_PAUSED) {
        const int32_t t = (static_cast<int32_t>(stream->envLevel >> 7) * stream->gain) >> 15;
        targetLeft = (stream->panLeft * t) >> 15;
        targetRight = (stream->panRight * t) >> 15;
    }
    return GainRamp{
        stream->gainLeft * 256,  // << 8 of a value that may be negative
        stream->gainRight * 256,
        targetLeft - stream->gainLeft,
        targetRight - stream->gainRight,
    };
}

// The resampling step of this buffer: the stream's step scaled by its pitch.
uint32_t BufferStep(const PCMStream* stream) {
    uint32_t inc = stream->phaseInc;
    if (stream->pitch != 0) {
        // Up to 0x7FFF * 8 * 32768 for the largest rate ratio: formed in 64 bits.
        inc = static_cast<uint32_t>((uint64_t{inc} * static_cast<uint64_t>(CentsToLinear(stream->pitch))) >> 15);
    }
    return inc << stream->incShift;
}

// The current sample becomes the previous one and the decoder loads the
// next, after telling the client once per pass that its data is used up.
inline ResultCode PullFrame(EngineInstance* engine, PCMStream* stream,
                            ResultCode (*nextFrame)(EngineInstance*, PCMStream*)) {
    stream->prevLeft = stream->curLeft;
    stream->prevRight = stream->curRight;
    if (stream->bytesLeft == 0 && stream->callback != nullptr && (stream->flags & PCM_FLAG_END_REPORTED) == 0) {
        stream->flags |= PCM_FLAG_END_REPORTED;
        SendEvent(engine, stream, PCM_EVENT_END_OF_DATA);
    }
    return nextFrame(engine, stream);
}

// The per-frame loop over frames first..last-1 of the buffer: interpolate,
// mix with the ramped gains, advance the phase and pull whole samples from
// the decoder as it crosses them.
template <bool kStereo>
ResultCode RenderFrames(EngineInstance* engine, PCMStream* stream, int32_t first, int32_t last, uint32_t inc,
                        GainRamp* ramp) {
    int32_t* mix = engine->mixBuffer;
    ResultCode (*const nextFrame)(EngineInstance*, PCMStream*) = stream->decoder->nextFrame;
    for (int32_t i = first; i < last; ++i) {
        const int32_t f = static_cast<int32_t>(stream->phase & kPhaseMask);
        stream->outLeft = stream->prevLeft + (((stream->curLeft - stream->prevLeft) * f) >> 15);
        mix[2 * i] += ((ramp->accLeft >> 8) * stream->outLeft) >> 5;
        if constexpr (kStereo) {
            stream->outRight = stream->prevRight + (((stream->curRight - stream->prevRight) * f) >> 15);
            mix[2 * i + 1] += ((ramp->accRight >> 8) * stream->outRight) >> 5;
        } else {
            mix[2 * i + 1] += ((ramp->accRight >> 8) * stream->outLeft) >> 5;  // mono feeds both sides
        }
        ramp->accLeft += ramp->deltaLeft;
        ramp->accRight += ramp->deltaRight;

        stream->phase += inc;
        while (stream->phase >= kPhaseOne) {
            const ResultCode result = PullFrame(engine, stream, nextFrame);
            if (result != RESULT_OK) return result;
            stream->phase -= kPhaseOne;
        }
    }
    return RESULT_OK;
}

ResultCode RenderSpan(EngineInstance* engine, PCMStream* stream, int32_t first, int32_t last, uint32_t inc,
                      GainRamp* ramp) {
    return (stream->flags & PCM_FLAG_STEREO) ? RenderFrames<true>(engine, stream, first, last, inc, ramp)
                                             : RenderFrames<false>(engine, stream, first, last, inc, ramp);
}

// A stream that does not loop ends where its data is used up at the end of
// one of its own buffers.
bool PassEnded(const PCMStream* stream) { return stream->bytesLeft == 0 && stream->loop == 0; }

}  // namespace

ResultCode PCMStreamOpen(EngineInstance* engine, const PCMOpenParams* params, PCMStream** outStream) {
    if (params->decoderType < 0 || params->decoderType >= kDecoderTypes) return ERR_PARAMETER_RANGE;
    const DecoderInterface* decoder = kDecoderTable[params->decoderType];
    if (decoder == nullptr) return ERR_NOT_AVAILABLE;
    // Rates whose step would be 0 or would wrap cannot be played.
    if (params->sampleRate < kPCMMinSampleRate || params->sampleRate > kPCMMaxSampleRate) return ERR_PARAMETER_RANGE;

    PCMStream* free = nullptr;
    PCMStream* oldest = nullptr;
    int32_t inUse = 0;
    uint32_t highestSerial = 0;
    for (int32_t i = 0; i < kPCMStreamCount; ++i) {
        PCMStream* candidate = &engine->pcmStreams[i];
        if (candidate->file == nullptr) {
            free = candidate;  // the last free one is taken
            continue;
        }
        ++inUse;
        if (candidate->serial > highestSerial) highestSerial = candidate->serial;
        if (candidate->state != STATE_STOPPING && (oldest == nullptr || candidate->serial < oldest->serial)) {
            oldest = candidate;
        }
    }
    // intended: the oldest stream is stolen even when this open then fails.
    if (inUse > kStealAbove && oldest != nullptr) oldest->state = STATE_STOPPING;
    if (free == nullptr) return ERR_NO_FREE_PCM_STREAM;

    PCMStream* stream = free;
    stream->serial = highestSerial + 1;
    stream->callback = params->callback;
    stream->file = params->file;
    stream->userData = params->userData;
    if (stream->file == nullptr || stream->file->data == nullptr) {
        stream->file = nullptr;
        return ERR_INVALID_HANDLE;
    }
    stream->dataStart = HostFileTell(stream->file);
    stream->decoder = decoder;
    stream->passBytes = params->dataBytes;
    stream->totalBytes = params->totalBytes;
    stream->loop = params->loop;
    stream->blockAlign = params->blockAlign;
    stream->flags = params->flags;
    stream->envelope = params->envelope;
    stream->gain = params->gain;
    stream->sampleRate = static_cast<uint16_t>(params->sampleRate);

    stream->phaseInc = (params->sampleRate * kRateToStepQ15) >> 15;
    stream->incShift = 0;
    while (stream->phaseInc > kPhaseMask) {
        stream->phaseInc >>= 1;
        ++stream->incShift;
    }

    const ResultCode result = PCMStreamReset(engine, stream);
    if (result != RESULT_OK) return result;
    *outStream = stream;
    return RESULT_OK;
}

ResultCode PCMStreamReset(EngineInstance* engine, PCMStream* stream) {
    stream->bytesLeft = stream->passBytes;
    stream->curLeft = stream->prevLeft = 0;
    stream->curRight = stream->prevRight = 0;
    stream->outLeft = stream->outRight = 0;
    stream->phase = 0;
    stream->pitch = 0;  // intended: a rate set through the parser is lost by a reset
    stream->panLeft = stream->panRight = 0x6000;
    stream->envLevel = 0;
    stream->envState = PCM_ENV_INIT;
    stream->state = STATE_READY;
    stream->bufferOffset = 0;
    if (stream->decoder != nullptr && stream->decoder->reset != nullptr) return stream->decoder->reset(engine, stream);
    return RESULT_OK;
}

ResultCode PCMStreamRender(EngineInstance* engine, PCMStream* stream, int32_t frames) {
    if (frames < 0 || frames > kFramesPerBuffer) return ERR_BUFFER_SIZE;
    StepEnvelope(stream);
    GainRamp ramp = StartRamp(stream);
    const uint32_t inc = BufferStep(stream);
    // Where the play's own buffer ends within this one, the end of the data
    // is checked there and the stream makes no frame after it (a call that
    // stops short of that point leaves the check to a later one).
    const int32_t ownEnd = stream->bufferOffset == 0 ? frames : kFramesPerBuffer - stream->bufferOffset;
    ResultCode result = RenderSpan(engine, stream, 0, ownEnd < frames ? ownEnd : frames, inc, &ramp);
    bool ended = false;
    if (result == RESULT_OK && ownEnd < frames) {
        ended = PassEnded(stream);
        if (!ended) result = RenderSpan(engine, stream, ownEnd, frames, inc, &ramp);
    } else if (stream->bufferOffset == 0) {
        ended = PassEnded(stream);
    }
    // intended: a decoder failure leaves the gains and the state as they were.
    if (result != RESULT_OK) return result;
    stream->gainLeft = static_cast<int16_t>(ramp.accLeft >> 8);
    stream->gainRight = static_cast<int16_t>(ramp.accRight >> 8);

    if (stream->state == STATE_PAUSING) {
        stream->state = STATE_PAUSED;
        SendEvent(engine, stream, PCM_EVENT_PAUSED);
    }
    if (stream->state == STATE_STOPPING || ended) {
        stream->state = STATE_STOPPED;
        if (stream->callback == nullptr || stream->file == nullptr) return RESULT_OK;
        SendEvent(engine, stream, PCM_EVENT_STOPPED);
    }
    // The callback may have set a stopped stream back to ready.
    if (stream->state == STATE_READY) stream->state = STATE_PLAY;
    return RESULT_OK;
}

ResultCode PCMStreamSeek(EngineInstance* engine, PCMStream* stream, int64_t outputFrame) {
    if (stream->decoder->locate == nullptr) return ERR_NOT_AVAILABLE;
    if (outputFrame < 0) outputFrame = 0;
    // A play from the start has added the step once per frame: before output
    // frame m it has decoded (m * step) >> 15 frames and stands at phase
    // (m * step) & 0x7FFF. Below 2^23 ms and 192 kHz the product fits 2^46.
    const int64_t step = int64_t{stream->phaseInc} << stream->incShift;
    const int64_t position = outputFrame * step;
    const int64_t decoded = position >> 15;
    // The interpolation there runs from frame decoded - 2 to decoded - 1:
    // decoding resumes at the first of them. Past the data of a stream that
    // does not loop both are silence, and the target is beyond its end.
    int64_t next = decoded < 2 ? 0 : decoded - 2;
    ResultCode result = stream->decoder->locate(engine, stream, next);
    if (result != RESULT_OK) return result;

    // That play last checked for the end of its data where its own buffer
    // holding the target began, after decodedAtCheck frames; the stream has
    // ended if the data was used up by then. That can only be so within the
    // two frames decoded here: before them the data still went on.
    const int64_t bufferStart = outputFrame & ~int64_t{kFramesPerBuffer - 1};
    const bool checkEnd = stream->loop == 0 && bufferStart > 0;
    const int64_t decodedAtCheck = (bufferStart * step) >> 15;
    // Before the first frame the play holds silence on both sides.
    stream->curLeft = stream->curRight = stream->prevLeft = stream->prevRight = 0;
    bool ended = false;
    for (;; ++next) {  // next: the frames that play has decoded so far
        if (checkEnd && next == decodedAtCheck) ended = PassEnded(stream);
        if (next >= decoded) break;
        result = PullFrame(engine, stream, stream->decoder->nextFrame);
        if (result != RESULT_OK) {
            stream->state = STATE_ERROR;
            return result;
        }
    }
    stream->phase = static_cast<uint32_t>(position & kPhaseMask);
    stream->bufferOffset = static_cast<uint8_t>(outputFrame & (kFramesPerBuffer - 1));
    if (stream->state != STATE_PAUSING && stream->state != STATE_PAUSED) {
        stream->state = ended ? STATE_STOPPED : STATE_READY;
    }
    return RESULT_OK;
}

}  // namespace orb
