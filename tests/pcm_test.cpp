// The PCM stream engine and the linear PCM decoder, driven directly on
// in-memory files: stepping, interpolation, the envelope, the gain ramps,
// stealing, the end of a pass, looping and locating.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/orb_engine.h"
#include "host/orb_hostmm.h"
#include "pcm/orb_pcm.h"

namespace orb {
namespace {

std::vector<uint8_t> Samples16(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> bytes;
    for (int16_t s : samples) {
        bytes.push_back(static_cast<uint8_t>(s & 0xFF));
        bytes.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
    }
    return bytes;
}

std::vector<uint8_t> Constant16(int16_t value, size_t count) { return Samples16(std::vector<int16_t>(count, value)); }

struct EventLog {
    std::vector<int32_t> events;
    intptr_t userData = 0;
};

int32_t RecordEvent(EngineInstance*, intptr_t userData, PCMStream*, int32_t event) {
    EventLog* log = reinterpret_cast<EventLog*>(userData);
    log->events.push_back(event);
    return 0;
}

// An engine instance with just what the PCM engine touches: the mix buffer
// and the sixteen streams. Each stream reads its own in-memory file.
class PcmRig {
public:
    PcmRig() {
        engine_.mixBuffer = mix_.data();
        engine_.pcmStreams = streams_.data();
    }

    HostFile* File(std::vector<uint8_t> bytes) {
        blobs_.push_back(std::make_unique<std::vector<uint8_t>>(std::move(bytes)));
        files_.push_back(std::make_unique<HostFile>());
        HostFile* file = files_.back().get();
        file->size = static_cast<int32_t>(blobs_.back()->size());
        file->data = blobs_.back()->data();
        return file;
    }

    static PCMOpenParams Params(HostFile* file, uint32_t rate, uint32_t flags, int32_t dataBytes = -1) {
        PCMOpenParams params{};
        params.file = file;
        params.decoderType = DECODER_LINEAR_PCM;
        params.sampleRate = rate;
        params.dataBytes = dataBytes < 0 ? file->size : dataBytes;
        params.totalBytes = params.dataBytes;
        params.flags = flags;
        params.gain = 0x7FFF;
        return params;
    }

    PCMStream* Open(const PCMOpenParams& params) {
        PCMStream* stream = nullptr;
        EXPECT_EQ(PCMStreamOpen(&engine_, &params, &stream), RESULT_OK);
        return stream;
    }

    PCMStream* Open(std::vector<uint8_t> bytes, uint32_t rate, uint32_t flags) {
        return Open(Params(File(std::move(bytes)), rate, flags));
    }

    ResultCode Render(PCMStream* stream) {
        mix_.fill(0);
        return PCMStreamRender(&engine_, stream, kFramesPerBuffer);
    }

    int32_t Left(int32_t frame) const { return mix_[2 * frame]; }
    int32_t Right(int32_t frame) const { return mix_[2 * frame + 1]; }
    EngineInstance* engine() { return &engine_; }
    PCMStream* stream(int32_t index) { return &streams_[index]; }

private:
    std::array<int32_t, kFramesPerBuffer * 2> mix_{};
    std::array<PCMStream, kPCMStreamCount> streams_{};
    EngineInstance engine_{};
    std::vector<std::unique_ptr<std::vector<uint8_t>>> blobs_;
    std::vector<std::unique_ptr<HostFile>> files_;
};

// Weight of a full-scale sample at gain 0x7FFF: 0x6000 * 0x7FFF >> 15 = 0x5FFF.
constexpr int32_t kFullWeight = 0x5FFF;

TEST(PcmStreamOpen, StepAndShiftFollowTheRate) {
    struct Case {
        uint32_t rate;
        uint32_t phaseInc;
        uint8_t incShift;
    };
    const Case cases[] = {
        {48000, 32767, 0}, {44100, 30104, 0}, {96000, 32767, 1}, {22050, 15052, 0},
        {192000, 32767, 2}, {8000, 5461, 0},  {2, 1, 0},
    };
    for (const Case& c : cases) {
        PcmRig rig;
        PCMStream* stream = rig.Open(Constant16(0, 4), c.rate, 0);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->phaseInc, c.phaseInc) << c.rate;
        EXPECT_EQ(stream->incShift, c.incShift) << c.rate;
        EXPECT_EQ(stream->sampleRate, static_cast<uint16_t>(c.rate)) << c.rate;
        EXPECT_EQ(stream->state, STATE_READY);
    }
}

TEST(PcmStreamOpen, RefusesWhatCannotBePlayed) {
    struct Case {
        int32_t decoderType;
        uint32_t rate;
        bool withData;
        ResultCode expected;
    };
    const Case cases[] = {
        {-1, 48000, true, ERR_PARAMETER_RANGE},
        {kDecoderTypes, 48000, true, ERR_PARAMETER_RANGE},
        {1, 22050, true, ERR_NOT_AVAILABLE},
        {3, 22050, true, ERR_NOT_AVAILABLE},
        // A step of 0 would never move, one above 192000 Hz would wrap.
        {DECODER_LINEAR_PCM, 1, true, ERR_PARAMETER_RANGE},
        {DECODER_LINEAR_PCM, 0, true, ERR_PARAMETER_RANGE},
        {DECODER_LINEAR_PCM, 192001, true, ERR_PARAMETER_RANGE},
        {DECODER_LINEAR_PCM, 400000, true, ERR_PARAMETER_RANGE},
        {DECODER_LINEAR_PCM, 48000, false, ERR_INVALID_HANDLE},
    };
    for (const Case& c : cases) {
        PcmRig rig;
        HostFile* file = rig.File(Constant16(0, 4));
        PCMOpenParams params = PcmRig::Params(file, c.rate, 0);
        params.decoderType = c.decoderType;
        if (!c.withData) file->data = nullptr;
        PCMStream* stream = nullptr;
        EXPECT_EQ(PCMStreamOpen(rig.engine(), &params, &stream), c.expected) << c.decoderType << " " << c.rate;
        EXPECT_EQ(stream, nullptr);
        for (int32_t i = 0; i < kPCMStreamCount; ++i) EXPECT_EQ(rig.stream(i)->file, nullptr);
    }
}

TEST(PcmStreamOpen, TakesTheLastFreeStreamAndNumbersInOpenOrder) {
    PcmRig rig;
    PCMStream* first = rig.Open(Constant16(0, 4), 48000, 0);
    PCMStream* second = rig.Open(Constant16(0, 4), 48000, 0);
    EXPECT_EQ(first, rig.stream(15));
    EXPECT_EQ(second, rig.stream(14));
    EXPECT_EQ(first->serial, 1u);
    EXPECT_EQ(second->serial, 2u);
    first->file = nullptr;  // released by its client
    PCMStream* third = rig.Open(Constant16(0, 4), 48000, 0);
    EXPECT_EQ(third, rig.stream(15));
    EXPECT_EQ(third->serial, 3u);
}

TEST(PcmStreamOpen, StealsTheOldestStreamAboveTwelve) {
    PcmRig rig;
    std::vector<PCMStream*> open;
    for (int32_t i = 0; i < 13; ++i) open.push_back(rig.Open(Constant16(16384, 2000), 48000, 0));
    // With 12 in use the 13th open stole nothing.
    for (PCMStream* stream : open) EXPECT_EQ(stream->state, STATE_READY);

    PCMStream* fourteenth = rig.Open(Constant16(16384, 2000), 48000, 0);
    ASSERT_NE(fourteenth, nullptr);
    EXPECT_EQ(open[0]->state, STATE_STOPPING);
    for (size_t i = 1; i < open.size(); ++i) EXPECT_EQ(open[i]->state, STATE_READY);

    // The stolen stream plays one more buffer at its normal gain, then stops.
    ASSERT_EQ(rig.Render(open[0]), RESULT_OK);
    EXPECT_EQ(rig.Left(200), (kFullWeight * 16384) >> 5);
    EXPECT_EQ(open[0]->state, STATE_STOPPED);

    // Stopping streams are passed over: the next victim is the next oldest.
    open[0]->state = STATE_STOPPING;
    rig.Open(Constant16(0, 4), 48000, 0);
    EXPECT_EQ(open[1]->state, STATE_STOPPING);
}

TEST(PcmStreamOpen, SixteenInUseFailsButStillStopsTheOldest) {
    PcmRig rig;
    std::vector<PCMStream*> open;
    for (int32_t i = 0; i < kPCMStreamCount; ++i) open.push_back(rig.Open(Constant16(0, 4), 48000, 0));
    for (PCMStream* stream : open) stream->state = STATE_PLAY;
    open[3]->serial = 0;  // the oldest by serial, wherever it sits in the table

    PCMStream* extra = nullptr;
    const PCMOpenParams params = PcmRig::Params(rig.File(Constant16(0, 4)), 48000, 0);
    EXPECT_EQ(PCMStreamOpen(rig.engine(), &params, &extra), ERR_NO_FREE_PCM_STREAM);
    EXPECT_EQ(extra, nullptr);
    for (size_t i = 0; i < open.size(); ++i) EXPECT_EQ(open[i]->state, i == 3 ? STATE_STOPPING : STATE_PLAY) << i;
}

TEST(LinearPcmDecoder, ConvertsTheFourLayouts) {
    struct Case {
        const char* name;
        uint32_t flags;
        std::vector<uint8_t> bytes;
        std::vector<int16_t> left, right;  // per frame
    };
    const Case cases[] = {
        {"8-bit unsigned mono", PCM_FLAG_8BIT | PCM_FLAG_UNSIGNED, {0x00, 0x80, 0xFF, 0x7F}, {-32768, 0, 32512, -256}, {}},
        {"8-bit signed mono", PCM_FLAG_8BIT, {0x00, 0x80, 0xFF, 0x7F}, {0, -32768, -256, 32512}, {}},
        {"8-bit unsigned stereo", PCM_FLAG_8BIT | PCM_FLAG_UNSIGNED | PCM_FLAG_STEREO, {0x00, 0xFF, 0x81, 0x7F}, {-32768, 256}, {32512, -256}},
        {"16-bit mono", 0, {0x34, 0x12, 0x00, 0x80, 0xFF, 0xFF}, {0x1234, -32768, -1}, {}},
        {"16-bit stereo", PCM_FLAG_STEREO, {0x01, 0x00, 0xFF, 0x7F, 0xFE, 0xFF, 0x00, 0x80}, {1, -2}, {32767, -32768}},
        {"24-bit mono", PCM_FLAG_24BIT, {0x80, 0x34, 0x12, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F}, {0x1235, -32768, 32767}, {}},
        {"24-bit stereo", PCM_FLAG_24BIT | PCM_FLAG_STEREO, {0x80, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF}, {0}, {-1}},
        {"32-bit mono", PCM_FLAG_32BIT, {0x00, 0x80, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0x7F}, {0x1235, 32767}, {}},
        {"32-bit float stereo", PCM_FLAG_32BIT | PCM_FLAG_FLOAT | PCM_FLAG_STEREO,
         {0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0xBF}, {16384}, {-32768}},
    };
    for (const Case& c : cases) {
        PcmRig rig;
        const int32_t size = static_cast<int32_t>(c.bytes.size());
        PCMStream* stream = rig.Open(c.bytes, 48000, c.flags);
        const int32_t frameBytes = size / static_cast<int32_t>(c.left.size());
        for (size_t i = 0; i < c.left.size(); ++i) {
            ASSERT_EQ(LinearPCMNextFrame(rig.engine(), stream), RESULT_OK) << c.name;
            EXPECT_EQ(stream->curLeft, c.left[i]) << c.name << " frame " << i;
            if (!c.right.empty()) {
                EXPECT_EQ(stream->curRight, c.right[i]) << c.name << " frame " << i;
            }
            EXPECT_EQ(stream->bytesLeft, size - frameBytes * static_cast<int32_t>(i + 1)) << c.name;
        }
        // The pass is used up: silence from here on, and the pass stays used up.
        for (int32_t i = 0; i < 2; ++i) {
            ASSERT_EQ(LinearPCMNextFrame(rig.engine(), stream), RESULT_OK) << c.name;
            EXPECT_EQ(stream->curLeft, 0) << c.name;
            EXPECT_EQ(stream->curRight, 0) << c.name;
            EXPECT_EQ(stream->bytesLeft, 0) << c.name;
        }
    }
}

// The one rule for samples wider than 16 bits: scaled to 16-bit full
// scale, rounded to the nearest with halves up, saturated.
TEST(PcmReduce, RoundsHalvesUpAndSaturates) {
    struct IntegerCase {
        int32_t value, dropBits;
        int16_t expected;
    };
    const IntegerCase integers[] = {
        {0x7FFFFF, 8, 32767},        // 32767.996 rounds to 32768: saturated
        {0x7FFF7F, 8, 32767},
        {0x000080, 8, 1},            // +0.5 rounds up
        {0x00007F, 8, 0},
        {-0x80, 8, 0},               // -0.5 rounds up too
        {-0x81, 8, -1},
        {-0x800000, 8, -32768},
        {0x123456 << 8 >> 8, 8, 0x1234},
        {INT32_MAX, 16, 32767},
        {INT32_MIN, 16, -32768},
        {0x8000, 16, 1},
        {-0x8000, 16, 0},
        {-0x8001, 16, -1},
        {0x12345678, 16, 0x1234},
        {-1234, 0, -1234},           // 16 bits: as it stands
    };
    for (const IntegerCase& c : integers) {
        EXPECT_EQ(PCMReduceInteger(c.value, c.dropBits), c.expected) << c.value << " >> " << c.dropBits;
    }

    struct FloatCase {
        float value;
        int16_t expected;
    };
    const FloatCase floats[] = {
        {0.0f, 0},
        {-0.0f, 0},
        {0.5f, 16384},
        {-0.5f, -16384},
        {1.0f, 32767},                    // 32768: saturated
        {-1.0f, -32768},
        {32767.0f / 32768, 32767},
        {-32767.5f / 32768, -32767},      // halves round up
        {0x1p-16f, 1},                    // 0.5 of a step
        {-0x1p-16f, 0},
        {0x3p-17f, 1},                    // 0.75
        {0x1p-17f, 0},                    // 0.25
        {100.0f, 32767},
        {-1e30f, -32768},
        {0x1p-149f, 0},                   // the smallest subnormal
        {std::numeric_limits<float>::infinity(), 32767},
        {-std::numeric_limits<float>::infinity(), -32768},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {-std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const FloatCase& c : floats) {
        EXPECT_EQ(PCMReduceFloat(std::bit_cast<uint32_t>(c.value)), c.expected) << c.value;
    }
    // Every 16-bit value survives the trip through each wider form exactly.
    for (int32_t v = -32768; v <= 32767; ++v) {
        ASSERT_EQ(PCMReduceInteger(v * 256, 8), v);
        ASSERT_EQ(PCMReduceInteger(static_cast<int32_t>(static_cast<uint32_t>(v) << 16), 16), v);
        ASSERT_EQ(PCMReduceFloat(std::bit_cast<uint32_t>(static_cast<float>(v) / 32768)), v);
    }
}

TEST(LinearPcmDecoder, ReportsUnreadableData) {
    PcmRig rig;
    // 16-bit offset binary is not a layout the decoder reads.
    PCMStream* unsignedWords = rig.Open(Constant16(0, 4), 48000, PCM_FLAG_UNSIGNED);
    EXPECT_EQ(LinearPCMNextFrame(rig.engine(), unsignedWords), ERR_SAMPLE_FORMAT);

    // The file ends inside the declared data: the frame is kept as it was.
    PCMStream* shortFile = rig.Open(PcmRig::Params(rig.File({0x00, 0x40, 0x11}), 48000, 0, 8));
    ASSERT_EQ(LinearPCMNextFrame(rig.engine(), shortFile), RESULT_OK);
    EXPECT_EQ(shortFile->curLeft, 0x4000);
    EXPECT_EQ(LinearPCMNextFrame(rig.engine(), shortFile), RESULT_END_OF_DATA);
    EXPECT_EQ(shortFile->curLeft, 0x4000);
    EXPECT_EQ(shortFile->bytesLeft, 6);
}

TEST(LinearPcmDecoder, APassThatNeverEndsExactlyWrapsItsCount) {
    PcmRig rig;
    // A client's pass size below zero is counted down like 32-bit arithmetic.
    PCMStream* stream = rig.Open(PcmRig::Params(rig.File(Constant16(7, 4)), 48000, 0, 0));
    stream->bytesLeft = INT32_MIN;
    ASSERT_EQ(LinearPCMNextFrame(rig.engine(), stream), RESULT_OK);
    EXPECT_EQ(stream->curLeft, 7);
    EXPECT_EQ(stream->bytesLeft, INT32_MAX - 1);
}

TEST(PcmStreamRender, FirstFramesAtTheOutputRate) {
    PcmRig rig;
    PCMStream* stream = rig.Open(Constant16(32767, 600), 48000, 0);
    ASSERT_EQ(rig.Render(stream), RESULT_OK);
    // The interpolation starts from a zero previous sample: two silent frames,
    // then most of the first sample.
    EXPECT_EQ(rig.Left(0), 0);
    EXPECT_EQ(rig.Left(1), 0);
    EXPECT_EQ(rig.Left(2), 25162496);  // 0x5FFF * (32767 * 32766 >> 15) >> 5
    EXPECT_EQ(rig.Right(2), rig.Left(2));  // mono feeds both channels
    // Full scale enters the mix with weight 0x5FFF on each side.
    EXPECT_EQ(rig.Left(200), 25164032);
    EXPECT_EQ(rig.Right(200), 25164032);
    EXPECT_EQ(stream->gainLeft, kFullWeight);
    EXPECT_EQ(stream->gainRight, kFullWeight);
    // One decoder call per frame but the first two.
    EXPECT_EQ(stream->bytesLeft, 1200 - 2 * 255);
    EXPECT_EQ(stream->state, STATE_PLAY);
}

TEST(PcmStreamRender, ConsumesSamplesAtTheFileRate) {
    struct Case {
        uint32_t rate;
        int16_t pitch;
        int32_t buffers;
        int32_t samplesRead;  // floor(frames * step / 32768)
    };
    const Case cases[] = {
        {48000, 0, 2, 511},
        {96000, 0, 2, 1023},  // two samples per frame: step 32767 << 1
        {22050, 0, 2, 235},   // step 15052
        {44100, 0, 40, 9407},  // step 30104
        // An octave up is CentsToLinear(1200) = 65521, not quite 2: step
        // 15052 * 65521 >> 15 = 30097, just short of the 44100 Hz step.
        {22050, 1200, 40, 9405},
        {44100, -1200, 40, 4703},  // exactly half: 15052
        {44100, -18001, 2, 0},      // below -18000 cents the stream stands still
    };
    for (const Case& c : cases) {
        PcmRig rig;
        PCMStream* stream = rig.Open(Constant16(100, 12000), c.rate, 0);
        stream->pitch = c.pitch;
        for (int32_t i = 0; i < c.buffers; ++i) ASSERT_EQ(rig.Render(stream), RESULT_OK);
        EXPECT_EQ(24000 - stream->bytesLeft, 2 * c.samplesRead) << c.rate << " " << c.pitch;
    }
}

TEST(PcmStreamRender, StereoKeepsItsSidesApart) {
    PcmRig rig;
    std::vector<int16_t> frames;
    for (int32_t i = 0; i < 400; ++i) {
        frames.push_back(32767);
        frames.push_back(-16384);
    }
    PCMStream* stream = rig.Open(Samples16(frames), 48000, PCM_FLAG_STEREO);
    ASSERT_EQ(rig.Render(stream), RESULT_OK);
    EXPECT_EQ(rig.Left(100), 25164032);
    EXPECT_EQ(rig.Right(100), (kFullWeight * -16384) >> 5);
}

TEST(PcmStreamRender, AStreamEndingMidBufferStopsAtItsEnd) {
    PcmRig rig;
    EventLog log;
    PCMOpenParams params = PcmRig::Params(rig.File(Constant16(16384, 100)), 48000, 0);
    params.callback = RecordEvent;
    params.userData = reinterpret_cast<intptr_t>(&log);
    PCMStream* stream = rig.Open(params);
    ASSERT_EQ(rig.Render(stream), RESULT_OK);
    EXPECT_EQ(rig.Left(50), (kFullWeight * 16384) >> 5);
    // Samples 0..99 are read in frames 1..100; then the interpolation runs
    // toward silence, and everything after is silent.
    EXPECT_GT(rig.Left(101), 0);
    for (int32_t i = 103; i < kFramesPerBuffer; ++i) ASSERT_EQ(rig.Left(i), 0) << i;
    EXPECT_EQ(stream->bytesLeft, 0);
    EXPECT_EQ(stream->state, STATE_STOPPED);
    EXPECT_EQ(log.events, (std::vector<int32_t>{PCM_EVENT_END_OF_DATA, PCM_EVENT_STOPPED}));
    EXPECT_TRUE(stream->flags & PCM_FLAG_END_REPORTED);
}

TEST(PcmStreamRender, TwoStereoFramesThenSilence) {
    PcmRig rig;
    PCMStream* stream = rig.Open(Samples16({1000, -1000, 2000, -2000}), 48000, PCM_FLAG_STEREO);
    ASSERT_EQ(rig.Render(stream), RESULT_OK);
    EXPECT_EQ(stream->state, STATE_STOPPED);
    EXPECT_NE(rig.Left(2), 0);
    EXPECT_LT(rig.Right(2), 0);
    for (int32_t i = 5; i < kFramesPerBuffer; ++i) ASSERT_EQ(rig.Left(i) | rig.Right(i), 0) << i;
}

TEST(PcmStreamRender, DecoderFailureEndsTheBufferAtOnce) {
    PcmRig rig;
    // 8 bytes declared, 4 present.
    PCMStream* stream = rig.Open(PcmRig::Params(rig.File(Constant16(16384, 2)), 48000, 0, 8));
    EXPECT_EQ(rig.Render(stream), RESULT_END_OF_DATA);
    EXPECT_EQ(stream->state, STATE_READY);
    EXPECT_EQ(stream->gainLeft, kFullWeight);  // set by the envelope's first step, not by the ramp
}

// A DC stream at the output rate, past its first buffer: every frame holds
// the same sample, so the mix shows the gain alone.
class PcmSteadyStream : public testing::Test {
protected:
    void SetUp() override {
        stream_ = rig_.Open(Constant16(kLevel, 4000), 48000, 0);
        ASSERT_EQ(rig_.Render(stream_), RESULT_OK);
    }
    // The gain that frame i of a buffer used, from the mix.
    int32_t GainAt(int32_t frame) const { return rig_.Left(frame); }
    static int32_t Mixed(int32_t gain) { return (gain * kLevel) >> 5; }

    static constexpr int16_t kLevel = 16384;
    PcmRig rig_;
    PCMStream* stream_ = nullptr;
};

TEST_F(PcmSteadyStream, PauseFadesOutAndResumeFadesIn) {
    stream_->state = STATE_PAUSING;
    ASSERT_EQ(rig_.Render(stream_), RESULT_OK);
    EXPECT_EQ(stream_->state, STATE_PAUSED);
    for (int32_t i = 0; i < kFramesPerBuffer; ++i) {
        // From 0x5FFF down by 0x5FFF / 256 per frame.
        ASSERT_EQ(GainAt(i), Mixed((kFullWeight * 256 - kFullWeight * i) >> 8)) << i;
    }
    EXPECT_EQ(stream_->gainLeft, 0);
    EXPECT_EQ(stream_->gainRight, 0);

    stream_->state = STATE_PLAY;
    ASSERT_EQ(rig_.Render(stream_), RESULT_OK);
    EXPECT_EQ(GainAt(0), 0);
    for (int32_t i = 0; i < kFramesPerBuffer; ++i) ASSERT_EQ(GainAt(i), Mixed((kFullWeight * i) >> 8)) << i;
    EXPECT_EQ(stream_->gainLeft, kFullWeight);
    EXPECT_EQ(stream_->state, STATE_PLAY);
}

TEST_F(PcmSteadyStream, GainChangesRampOverTheNextBuffer) {
    stream_->gain = 0x4000;  // target 0x6000 * 0x4000 >> 15 = 0x3000
    ASSERT_EQ(rig_.Render(stream_), RESULT_OK);
    const int32_t delta = 0x3000 - kFullWeight;
    for (int32_t i = 0; i < kFramesPerBuffer; ++i) {
        ASSERT_EQ(GainAt(i), Mixed((kFullWeight * 256 + delta * i) >> 8)) << i;
    }
    EXPECT_EQ(stream_->gainLeft, 0x3000);
    ASSERT_EQ(rig_.Render(stream_), RESULT_OK);
    EXPECT_EQ(GainAt(0), Mixed(0x3000));
    EXPECT_EQ(GainAt(255), Mixed(0x3000));

    // A negative gain (the low 16 bits of a parameter) inverts, rounding down.
    stream_->gain = -0x8000;
    ASSERT_EQ(rig_.Render(stream_), RESULT_OK);
    EXPECT_EQ(stream_->gainLeft, -0x6000);
}

TEST(PcmEnvelope, AttackClimbsFromSilence) {
    PcmRig rig;
    PCMOpenParams params = PcmRig::Params(rig.File(Constant16(8000, 64)), 48000, 0);
    params.envelope = 0x1000;  // attack index 1
    params.loop = 1;
    PCMStream* stream = rig.Open(params);
    ASSERT_EQ(rig.Render(stream), RESULT_OK);
    EXPECT_EQ(stream->envLevel, 8448u);
    EXPECT_EQ(stream->envState, PCM_ENV_ATTACK);
    EXPECT_EQ(rig.Left(0), 0);
    EXPECT_EQ(stream->gainLeft, 48);  // 0x6000 * ((66 * 0x7FFF) >> 15) >> 15
    ASSERT_EQ(rig.Render(stream), RESULT_OK);
    EXPECT_EQ(stream->envLevel, 16640u);
    for (int32_t buffer = 3; buffer < 512; ++buffer) ASSERT_EQ(rig.Render(stream), RESULT_OK);
    EXPECT_EQ(stream->envLevel, 0x400000u - 8192 + 256);
    EXPECT_EQ(stream->envState, PCM_ENV_ATTACK);
    ASSERT_EQ(rig.Render(stream), RESULT_OK);  // the 512th buffer
    EXPECT_EQ(stream->envLevel, 0x400000u);
    EXPECT_EQ(stream->envState, PCM_ENV_DECAY);
    EXPECT_EQ(stream->gainLeft, kFullWeight);
}

TEST(PcmEnvelope, ReleaseFactorZeroEndsTheStream) {
    PcmRig rig;
    PCMOpenParams params = PcmRig::Params(rig.File(Constant16(16384, 64)), 48000, 0);
    params.envelope = 0xD0000000;  // release index 13 (factor 0), everything else 0
    params.loop = 1;
    PCMStream* stream = rig.Open(params);
    ASSERT_EQ(rig.Render(stream), RESULT_OK);
    EXPECT_EQ(stream->envState, PCM_ENV_RELEASE);
    EXPECT_EQ(stream->envLevel, 0x400000u);
    EXPECT_EQ(stream->gainLeft, kFullWeight);
    ASSERT_EQ(rig.Render(stream), RESULT_OK);
    EXPECT_EQ(stream->envState, PCM_ENV_DONE);
    EXPECT_EQ(stream->envLevel, 0u);
    EXPECT_EQ(stream->gainLeft, 0);  // ramped down to silence
    EXPECT_EQ(stream->state, STATE_PLAY);
    ASSERT_EQ(rig.Render(stream), RESULT_OK);
    EXPECT_EQ(stream->state, STATE_STOPPED);
}

TEST(PcmEnvelope, DecayRunsToTheSustainThresholdThenReleases) {
    struct Case {
        uint32_t envelope;
        int32_t buffersInDecay;  // buffers that end in PCM_ENV_DECAY
    };
    // Decay index 9 (factor 323) from full level: 0x400000 * (323/512)^n.
    // Sustain 2 stops at 0x200040, sustain 15 at 256.
    const Case cases[] = {
        {0x00090200, 1},   // 2646016 after buffer 2 is at or below 0x200040
        {0x00090F00, 21},  // falls to 256 or below in buffer 22
    };
    for (const Case& c : cases) {
        PcmRig rig;
        PCMOpenParams params = PcmRig::Params(rig.File(Constant16(0, 64)), 48000, 0);
        params.envelope = c.envelope;
        params.loop = 1;
        PCMStream* stream = rig.Open(params);
        int32_t decayBuffers = 0;
        for (int32_t buffer = 0; buffer < 40 && stream->envState != PCM_ENV_RELEASE; ++buffer) {
            ASSERT_EQ(rig.Render(stream), RESULT_OK);
            if (stream->envState == PCM_ENV_DECAY) ++decayBuffers;
        }
        EXPECT_EQ(stream->envState, PCM_ENV_RELEASE) << std::hex << c.envelope;
        EXPECT_EQ(decayBuffers, c.buffersInDecay) << std::hex << c.envelope;
        EXPECT_EQ(stream->envRate, 512u);  // release index 0 holds the level
    }
}

TEST(PcmStreamRender, LoopingStartsEachPassAgain) {
    PcmRig rig;
    EventLog log;
    // Four frames of 8-bit mono at 8000 Hz: a pass lasts about 6 frames of output.
    PCMOpenParams params = PcmRig::Params(rig.File({0xC0, 0xC0, 0xC0, 0xC0}), 8000, PCM_FLAG_8BIT | PCM_FLAG_UNSIGNED);
    params.loop = 1;
    params.callback = RecordEvent;
    params.userData = reinterpret_cast<intptr_t>(&log);
    PCMStream* stream = rig.Open(params);
    ASSERT_EQ(rig.Render(stream), RESULT_OK);
    ASSERT_EQ(rig.Render(stream), RESULT_OK);
    EXPECT_EQ(stream->state, STATE_PLAY);
    // 512 frames at step 5461 read 85 frames: 21 whole passes, one event each.
    EXPECT_EQ(log.events, std::vector<int32_t>(21, PCM_EVENT_END_OF_DATA));
    EXPECT_EQ(rig.Left(255), (kFullWeight * 0x4000) >> 5);  // never a silent gap
}

TEST(PcmStreamReset, RewindsButKeepsGainAndFlags) {
    PcmRig rig;
    PCMStream* stream = rig.Open(Constant16(1000, 20), 48000, 0);
    ASSERT_EQ(rig.Render(stream), RESULT_OK);
    stream->pitch = 700;
    stream->gain = 1234;
    stream->flags |= PCM_FLAG_END_REPORTED;
    ASSERT_EQ(HostFileSeek(stream->file, stream->dataStart), RESULT_OK);
    ASSERT_EQ(PCMStreamReset(rig.engine(), stream), RESULT_OK);
    EXPECT_EQ(stream->state, STATE_READY);
    EXPECT_EQ(stream->bytesLeft, 40);
    EXPECT_EQ(stream->pitch, 0);
    EXPECT_EQ(stream->gain, 1234);
    EXPECT_EQ(stream->envState, PCM_ENV_INIT);
    EXPECT_EQ(stream->phase, 0u);
    EXPECT_EQ(stream->curLeft | stream->prevLeft | stream->outLeft, 0);
    EXPECT_TRUE(stream->flags & PCM_FLAG_END_REPORTED) << "flags are the client's to clear";
}

TEST(LinearPcmLocate, MovesToTheFrameAtATime) {
    struct Case {
        uint32_t rate;
        uint32_t flags;
        int32_t ms;
        int32_t offset;  // bytes from the start of the data
    };
    // c / 1000 is taken as c * 49 / 2^21 + c / 2^10, a little short.
    const Case cases[] = {
        {44100, PCM_FLAG_STEREO, 1000, 176400},
        {44100, PCM_FLAG_STEREO, 1500, 264592},  // 66148 frames where 66150 would be exact
        {48000, 0, 1950, 93596 * 2},             // c * 49 passes 2^31 here
        {8000, PCM_FLAG_8BIT | PCM_FLAG_UNSIGNED, 999, 7990},
        {11025, PCM_FLAG_8BIT | PCM_FLAG_STEREO, 10, 109 * 2},
        {44100, PCM_FLAG_24BIT | PCM_FLAG_STEREO, 1000, 44100 * 6},  // frames of 6 bytes
        {22050, PCM_FLAG_32BIT | PCM_FLAG_FLOAT, 1000, 22050 * 4},
        {44100, PCM_FLAG_STEREO, -1500, 0},  // before the start: a full pass left
        {44100, PCM_FLAG_STEREO, 0, 0},
    };
    for (const Case& c : cases) {
        PcmRig rig;
        PCMStream* stream = rig.Open(std::vector<uint8_t>(300000, 0), c.rate, c.flags);
        stream->state = STATE_STOPPED;
        ASSERT_EQ(LinearPCMLocate(rig.engine(), stream, c.ms), RESULT_OK) << c.rate << " " << c.ms;
        EXPECT_EQ(HostFileTell(stream->file), c.offset) << c.rate << " " << c.ms;
        EXPECT_EQ(stream->bytesLeft, 300000 - c.offset) << c.rate << " " << c.ms;
        EXPECT_EQ(stream->state, STATE_READY) << "a stopped stream plays again";
    }
}

TEST(LinearPcmLocate, TheEndOfTheData) {
    PcmRig rig;
    // 1 s of 8000 Hz 8-bit mono sits in a larger file.
    PCMStream* stream = rig.Open(PcmRig::Params(rig.File(std::vector<uint8_t>(9000, 0x80)), 8000, PCM_FLAG_8BIT | PCM_FLAG_UNSIGNED, 8000));
    stream->state = STATE_PAUSED;
    ASSERT_EQ(LinearPCMLocate(rig.engine(), stream, 1000), RESULT_OK);
    EXPECT_EQ(stream->bytesLeft, 0);
    EXPECT_EQ(stream->state, STATE_PAUSED) << "locating keeps a pause";
    stream->state = STATE_PLAY;
    ASSERT_EQ(rig.Render(stream), RESULT_OK);
    EXPECT_EQ(stream->state, STATE_STOPPED);

    ASSERT_EQ(LinearPCMLocate(rig.engine(), stream, 500), RESULT_OK);
    stream->flags &= ~PCM_FLAG_END_REPORTED;
    EXPECT_EQ(LinearPCMLocate(rig.engine(), stream, 1001), ERR_LOCATE_BEYOND_END);
    EXPECT_EQ(stream->bytesLeft, 0);
    EXPECT_TRUE(stream->flags & PCM_FLAG_END_REPORTED);
    EXPECT_EQ(stream->state, STATE_READY) << "from the locate before";
}

TEST(LinearPcmLocate, LoopingStreamsWrapAroundTheirLength) {
    struct Case {
        int32_t ms;
        int32_t offset;
    };
    // 100 bytes at 1000 Hz: 100 ms per pass (250 ms is frame 249).
    const Case cases[] = {{250, 49}, {101, 100}, {1000, 100}, {30000, 100}, {99, 98}};
    for (const Case& c : cases) {
        PcmRig rig;
        PCMOpenParams params = PcmRig::Params(rig.File(std::vector<uint8_t>(100, 0)), 1000, PCM_FLAG_8BIT);
        params.loop = 1;
        PCMStream* stream = rig.Open(params);
        ASSERT_EQ(LinearPCMLocate(rig.engine(), stream, c.ms), RESULT_OK) << c.ms;
        EXPECT_EQ(HostFileTell(stream->file), c.offset) << c.ms;
    }
}

// Every output frame of a play from the start as a seek target: the frames
// rendered after the seek are that play's frames from the target on, through
// its end. The play checks the end of its data only at the end of its own
// buffers, so a seeked stream must stop on the same frame even when its
// buffers fall elsewhere; and a target just after a buffer boundary at
// which the play had already stopped lands on a stopped stream. A target
// past the data is refused, where the play is silent.
TEST(PcmStreamSeek, EveryFrameOfAPlayFromTheStart) {
    struct Case {
        const char* name;
        uint32_t rate;
        uint32_t flags;
        int32_t bytes;
        int32_t loop;
        bool landsStopped;  // some targets fall after the play has stopped
    };
    const Case cases[] = {
        // 85 frames: the last is read on frame 510, two frames before a
        // boundary, and frames 512 to 516 still hold 85 decoded frames.
        {"8000 Hz 8-bit", 8000, PCM_FLAG_8BIT | PCM_FLAG_UNSIGNED, 85, 0, true},
        {"44100 Hz 16-bit stereo", 44100, PCM_FLAG_STEREO, 1200, 0, false},
        {"96000 Hz 8-bit, two samples a frame", 96000, PCM_FLAG_8BIT, 500, 0, false},
        {"22050 Hz 16-bit looping", 22050, 0, 200, 1, false},
    };
    constexpr int32_t kBuffers = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> data(static_cast<size_t>(c.bytes));
        uint32_t seed = 99;
        for (uint8_t& byte : data) byte = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
        // Renders whole buffers as the render cycle does: nothing once stopped.
        auto play = [&](PcmRig& rig, PCMStream* stream, int32_t buffers) {
            std::vector<int32_t> sums;
            for (int32_t b = 0; b < buffers; ++b) {
                const bool stopped = stream->state == STATE_STOPPED;
                if (!stopped) {
                    EXPECT_EQ(rig.Render(stream), RESULT_OK);
                }
                for (int32_t i = 0; i < kFramesPerBuffer; ++i) {
                    sums.push_back(stopped ? 0 : rig.Left(i));
                    sums.push_back(stopped ? 0 : rig.Right(i));
                }
            }
            return sums;
        };
        auto open = [&](PcmRig& rig) {
            PCMOpenParams params = PcmRig::Params(rig.File(data), c.rate, c.flags);
            params.loop = c.loop;
            return rig.Open(params);
        };
        PcmRig wholeRig;
        const std::vector<int32_t> whole = play(wholeRig, open(wholeRig), kBuffers);
        int32_t landedStopped = 0;
        for (int32_t target = 0; target < kBuffers * kFramesPerBuffer; ++target) {
            SCOPED_TRACE(target);
            PcmRig rig;
            PCMStream* stream = open(rig);
            const ResultCode result = PCMStreamSeek(rig.engine(), stream, target);
            if (result == ERR_LOCATE_BEYOND_END) {
                EXPECT_EQ(c.loop, 0);
                EXPECT_TRUE(std::all_of(whole.begin() + 2 * target, whole.end(), [](int32_t v) { return v == 0; }));
                continue;
            }
            ASSERT_EQ(result, RESULT_OK);
            landedStopped += stream->state == STATE_STOPPED;
            const std::vector<int32_t> after = play(rig, stream, kBuffers);
            ASSERT_TRUE(std::equal(whole.begin() + 2 * target, whole.end(), after.begin()));
        }
        EXPECT_EQ(landedStopped > 0, c.landsStopped);
    }
}

TEST(LinearPcmSeek, AClientCanExtendThePassWhileSeeking) {
    struct Extender {
        int32_t calls = 0;
        static int32_t OnEvent(EngineInstance*, intptr_t userData, PCMStream* stream, int32_t event) {
            Extender* self = reinterpret_cast<Extender*>(userData);
            if (event == PCM_EVENT_END_OF_DATA && ++self->calls == 1) stream->bytesLeft = 30;
            return 0;
        }
    };
    PcmRig rig;
    Extender extender;
    PCMOpenParams params = PcmRig::Params(rig.File(std::vector<uint8_t>(100, 0)), 8000, PCM_FLAG_8BIT, 40);
    params.callback = Extender::OnEvent;
    params.userData = reinterpret_cast<intptr_t>(&extender);
    PCMStream* stream = rig.Open(params);

    int32_t bytes = 50;  // 40 in the first pass, 10 into what the client gave
    ASSERT_EQ(LinearPCMSeek(rig.engine(), stream, &bytes), RESULT_OK);
    EXPECT_EQ(bytes, 10);
    EXPECT_EQ(HostFileTell(stream->file), 50);
    EXPECT_EQ(stream->bytesLeft, 20);

    bytes = 100;  // the second event gives nothing more
    EXPECT_EQ(LinearPCMSeek(rig.engine(), stream, &bytes), ERR_LOCATE_BEYOND_END);
    EXPECT_EQ(extender.calls, 2);

    // A target outside the file puts the stream in error.
    stream->dataStart = 101;
    bytes = 0;
    EXPECT_EQ(LinearPCMSeek(rig.engine(), stream, &bytes), ERR_FILE_POSITION);
    EXPECT_EQ(stream->state, STATE_ERROR);
}

}  // namespace
}  // namespace orb
