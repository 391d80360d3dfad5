// Drives a ring-tone parser directly over bytes held in the engine's host
// file table, and records what each ParseEvents call did, read from the
// parser's own record: a call that leaves a note sounding has just started
// it at the time the call began.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/orb_engine.h"
#include "engine/orb_memory.h"
#include "host/orb_hostmm.h"
#include "midi/orb_synth.h"

namespace orb::test {


struct NoteEvent {
    int32_t time;      // 1/256 ms
    int32_t note;
    int32_t sounding;  // until the note-off, 1/256 ms
    bool operator==(const NoteEvent&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const NoteEvent& e) {
    return os << "{" << e.time << ", " << e.note << ", " << e.sounding << "}";
}

struct PlayRun {
    std::vector<NoteEvent> notes;
    int32_t endTime = 0;    // the parser's time when the run stopped
    int32_t calls = 0;
    ResultCode result = RESULT_OK;
    uint8_t state = 0;
};

class RingtoneTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(EngineInit(&engine_), RESULT_OK);
    }
    void TearDown() override {
        CloseAll();
        (void)EngineShutdown(engine_);
    }

    // Closes every stream opened so far (table tests close after each case,
    // as there are only four synth records).
    void CloseAll() {
        for (auto& [parser, data] : open_) EXPECT_EQ(parser->Close(engine_, data), RESULT_OK);
        open_.clear();
    }

    // Places bytes in a free handle of the engine's host file table, as if
    // the host had loaded a file.
    HostFile* Load(const std::vector<uint8_t>& bytes) {
        for (int32_t i = 0; i < HOST_FILE_COUNT; ++i) {
            HostFile* file = &engine_->hostFiles[i];
            if (file->data != nullptr) continue;
            auto* data = static_cast<uint8_t*>(OrbCalloc(bytes.size() + 1));
            std::memcpy(data, bytes.data(), bytes.size());
            *file = HostFile{static_cast<int32_t>(bytes.size()), 0, 0, data};
            return file;
        }
        return nullptr;
    }
    HostFile* Load(const std::string& text) { return Load(std::vector<uint8_t>(text.begin(), text.end())); }

    // Recognize; null when the parser does not take the file (the file is
    // then released here).
    template <class Stream, class Bytes>
    Stream* Open(const ParserInterface& parser, const Bytes& bytes, ResultCode* outResult = nullptr) {
        HostFile* file = Load(bytes);
        void* data = nullptr;
        const ResultCode result = parser.Recognize(engine_, file, &data, 0);
        if (outResult != nullptr) *outResult = result;
        if (data == nullptr) {
            (void)HostFileClose(engine_->hostFiles, file);
            return nullptr;
        }
        open_.push_back({&parser, data});
        return static_cast<Stream*>(data);
    }

    // Recognize and Prepare; the test fails unless both succeed.
    template <class Stream, class Bytes>
    Stream* Prepared(const ParserInterface& parser, const Bytes& bytes) {
        auto* s = Open<Stream>(parser, bytes);
        EXPECT_NE(s, nullptr);
        if (s == nullptr) return nullptr;
        EXPECT_EQ(parser.Prepare(engine_, s), RESULT_OK);
        return s;
    }

    // Calls ParseEvents while the stream is ready or playing, at most
    // maxCalls times.
    template <class Stream>
    PlayRun Play(const ParserInterface& parser, Stream* s, int32_t mode, int32_t maxCalls = 100000) {
        PlayRun run;
        while (run.calls < maxCalls && (s->state == STATE_READY || s->state == STATE_PLAY)) {
            const int32_t before = s->time;
            run.result = parser.ParseEvents(engine_, s, mode);
            ++run.calls;
            if (run.result != RESULT_OK) break;
            if (s->note != 0) run.notes.push_back({before, s->note, s->time - before});
        }
        run.endTime = s->time;
        run.state = s->state;
        return run;
    }

    // Voices of the voice manager now holding a note (any state but free).
    std::vector<int32_t> SoundingNotes() const {
        std::vector<int32_t> notes;
        for (const SynthVoice& v : engine_->voiceManager->voices) {
            if (v.state != VOICE_FREE) notes.push_back(v.note);
        }
        return notes;
    }

    EngineInstance* engine_ = nullptr;
    std::vector<std::pair<const ParserInterface*, void*>> open_;
};

// Collects the titles a parser reports.
struct TitleLog {
    std::vector<std::string> titles;
    char buffer[16];
    MetadataCallback callback{&TitleLog::Record, buffer, this, sizeof(buffer)};

    static int32_t Record(int32_t type, char* text, void* user) {
        auto* log = static_cast<TitleLog*>(user);
        if (type == METADATA_TITLE) log->titles.emplace_back(text);
        return 0;
    }
};

}  // namespace orb::test
