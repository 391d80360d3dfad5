// The engine instance: its constant configuration, creation and shutdown.
#include "engine/orb_engine.h"

#include "engine/orb_memory.h"
#include "orb_version.h"
#include "fm/orb_bank.h"
#include "host/orb_hostmm.h"
#include "midi/orb_synth.h"
#include "pcm/orb_pcm.h"

namespace orb {

const EngineConfig kEngineConfig = {
    static_cast<uint32_t>(ORB_VERSION),
    0u,
    static_cast<uint32_t>(kMaxVoices),
    static_cast<uint32_t>(kOutputChannels),
    static_cast<uint32_t>(kSampleRate),
    static_cast<uint32_t>(kFramesPerBuffer),
    1u,
    0x4743B8C9u,
    "5d0b7c1e-3f42-4a8e-9c61-2b7e4f0a9d35",
};

namespace {

inline constexpr int32_t kInitialMasterVolume = 90;

// Releases whatever EngineInit managed to allocate; null fields are skipped.
void ReleaseInstance(EngineInstance* instance, HostFile* hostFiles) {
    if (instance != nullptr) {
        OrbFree(instance->pcmStreams);
        OrbFree(instance->mixBuffer);
        OrbFree(instance->voiceManager);
        OrbFree(instance);
    }
    OrbFree(hostFiles);
}

}  // namespace

ResultCode EngineInit(EngineInstance** outInstance) {
    *outInstance = nullptr;
    HostFile* hostFiles = static_cast<HostFile*>(OrbCalloc(sizeof(HostFile) * HOST_FILE_COUNT));
    if (hostFiles == nullptr) return ERR_OUT_OF_MEMORY;
    EngineInstance* instance = static_cast<EngineInstance*>(OrbCalloc(sizeof(EngineInstance)));
    if (instance == nullptr) {
        ReleaseInstance(nullptr, hostFiles);
        return ERR_OUT_OF_MEMORY;
    }
    instance->hostFiles = hostFiles;
    instance->parsers = kParserList;
    (void)EngineSetVolume(instance, nullptr, kInitialMasterVolume);  // the master volume: always in range

    VoiceManager* vm = static_cast<VoiceManager*>(OrbCalloc(sizeof(VoiceManager)));
    if (vm == nullptr) {
        ReleaseInstance(instance, hostFiles);
        return ERR_OUT_OF_MEMORY;
    }
    vm->soundBank = &kBuiltInSoundBank;
    vm->maxVoices = static_cast<uint16_t>(kMaxVoices);
    for (SynthVoice& voice : vm->voices) SynthVoiceSetFree(&voice);
    vm->synthInterface = &kFMSynthInterface;
    (void)vm->synthInterface->init(vm);  // the synthesizer needs no set-up that could fail
    instance->voiceManager = vm;

    instance->mixBuffer = static_cast<int32_t*>(OrbCalloc(sizeof(int32_t) * kFramesPerBuffer * kOutputChannels));
    instance->pcmStreams = static_cast<PCMStream*>(OrbCalloc(sizeof(PCMStream) * kPCMStreamCount));
    if (instance->mixBuffer == nullptr || instance->pcmStreams == nullptr) {
        ReleaseInstance(instance, hostFiles);
        return ERR_OUT_OF_MEMORY;
    }
    *outInstance = instance;
    return RESULT_OK;
}

ResultCode EngineShutdown(EngineInstance* instance) {
    HostFile* hostFiles = instance->hostFiles;
    ResultCode closeResult = RESULT_OK;
    // Streams close first: their parsers give synth records back to the voice
    // manager and file handles back to the table.
    for (StreamSlot& slot : instance->streams) {
        if (slot.parser == nullptr || slot.parserData == nullptr) continue;
        const ResultCode result = slot.parser->Close(instance, slot.parserData);
        if (result != RESULT_OK) closeResult = result;  // the later failure wins
        slot.parser = nullptr;
        slot.parserData = nullptr;
    }
    ReleaseInstance(instance, hostFiles);
    return closeResult;
}

}  // namespace orb
