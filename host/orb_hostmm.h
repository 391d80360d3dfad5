// Host file service: files are loaded whole into memory when opened and read
// from memory afterwards. Several handles may share one loaded copy, each with
// its own position.
#pragma once

#include "engine/orb_types.h"

namespace orb {

// A handle is free while data is null.
struct HostFile {
    int32_t size;
    int32_t position;  // 0 <= position <= size
    uint32_t shared;   // non-zero while the data block may be shared with other handles
    uint8_t* data;
};

// table is the engine's table of HOST_FILE_COUNT handles.
ResultCode HostFileOpen(HostFile* table, const char* path, HostFile** outHandle);
// Loads size bytes from memory into a free handle, as HostFileOpen loads a
// file: the handle owns a copy, so the caller's block may go away at once.
// Sizes follow the file rules: an empty block gives ERR_FILE_READ, and one of
// 2^31 bytes or more ERR_FILE_SEEK.
ResultCode HostFileOpenMemory(HostFile* table, const void* data, size_t size, HostFile** outHandle);
ResultCode HostFileReadByte(HostFile* file, uint8_t* outByte);
ResultCode HostFileReadWord(HostFile* file, uint16_t* outValue, bool bigEndian);
ResultCode HostFileReadDword(HostFile* file, uint32_t* outValue, bool bigEndian);
ResultCode HostFileReadBlock(HostFile* file, void* buffer, int32_t length, int32_t* outCount);
ResultCode HostFileSeek(HostFile* file, int32_t position);
int32_t HostFileTell(const HostFile* file);
ResultCode HostFileDuplicate(HostFile* table, HostFile* file, HostFile** outCopy);
ResultCode HostFileClose(HostFile* table, HostFile* file);

}  // namespace orb
