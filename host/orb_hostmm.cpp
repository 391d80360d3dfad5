// Host file service: every file is read from the platform once, whole, when it
// is opened; all later reads work on the memory copy.
#include "host/orb_hostmm.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/orb_memory.h"

namespace orb {

namespace {

HostFile* FindFreeHandle(HostFile* table) {
    for (int32_t i = 0; i < HOST_FILE_COUNT; ++i) {
        if (table[i].data == nullptr) return &table[i];
    }
    return nullptr;
}

// Measures an open regular file. Sizes and positions are signed 32-bit, so a file of
// 2^31 bytes or more cannot be addressed; it is refused as unmeasurable
// before anything is allocated.
ResultCode MeasureFile(FILE* stream, int32_t* outSize) {
    struct stat info;
    if (fstat(fileno(stream), &info) != 0 || !S_ISREG(info.st_mode)) return ERR_FILE_OPEN;  // directories, devices
    if (fseeko(stream, 0, SEEK_END) != 0) return ERR_FILE_SEEK;
    const off_t end = ftello(stream);
    if (end < 0 || static_cast<uint64_t>(end) > static_cast<uint64_t>(INT32_MAX)) return ERR_FILE_SEEK;
    if (fseeko(stream, 0, SEEK_SET) != 0) return ERR_FILE_SEEK;
    *outSize = static_cast<int32_t>(end);
    return RESULT_OK;
}

// The handle takes a freshly loaded block as its own.
void Own(HostFile* handle, uint8_t* block, int32_t size) {
    handle->size = size;
    handle->position = 0;
    handle->shared = 0;
    handle->data = block;
}

ResultCode LoadFile(FILE* stream, HostFile* handle) {
    int32_t size = 0;
    ResultCode result = MeasureFile(stream, &size);
    if (result != RESULT_OK) return result;
    uint8_t* block = static_cast<uint8_t*>(OrbCalloc(static_cast<size_t>(size)));
    if (block == nullptr) return ERR_OUT_OF_MEMORY;
    // One item of size bytes: an empty file delivers no item and fails here.
    if (fread(block, static_cast<size_t>(size), 1, stream) != 1) {
        OrbFree(block);
        return ERR_FILE_READ;
    }
    Own(handle, block, size);
    return RESULT_OK;
}

// Reads count (2 or 4) bytes in file order. Bytes read before the end stay
// consumed; intended: a short read moves the position but not the value.
ResultCode ReadBytes(HostFile* file, uint8_t* bytes, int32_t count) {
    if (file->data == nullptr) return ERR_INVALID_HANDLE;
    for (int32_t i = 0; i < count; ++i) {
        if (file->position >= file->size) return RESULT_END_OF_DATA;
        bytes[i] = file->data[file->position++];
    }
    return RESULT_OK;
}

}  // namespace

ResultCode HostFileOpen(HostFile* table, const char* path, HostFile** outHandle) {
    *outHandle = nullptr;
    HostFile* handle = FindFreeHandle(table);
    if (handle == nullptr) return ERR_TOO_MANY_FILES;
    FILE* stream = fopen(path, "rb");
    if (stream == nullptr) return ERR_FILE_OPEN;
    const ResultCode result = LoadFile(stream, handle);
    fclose(stream);
    if (result != RESULT_OK) return result;
    *outHandle = handle;
    return RESULT_OK;
}

ResultCode HostFileOpenMemory(HostFile* table, const void* data, size_t size, HostFile** outHandle) {
    *outHandle = nullptr;
    HostFile* handle = FindFreeHandle(table);
    if (handle == nullptr) return ERR_TOO_MANY_FILES;
    if (size > static_cast<size_t>(INT32_MAX)) return ERR_FILE_SEEK;
    if (size == 0 || data == nullptr) return ERR_FILE_READ;
    uint8_t* block = static_cast<uint8_t*>(OrbCalloc(size));
    if (block == nullptr) return ERR_OUT_OF_MEMORY;
    std::memcpy(block, data, size);
    Own(handle, block, static_cast<int32_t>(size));
    *outHandle = handle;
    return RESULT_OK;
}

ResultCode HostFileReadByte(HostFile* file, uint8_t* outByte) {
    if (file->data == nullptr) return ERR_INVALID_HANDLE;
    if (file->position >= file->size) {
        *outByte = 0;
        return RESULT_END_OF_DATA;
    }
    *outByte = file->data[file->position++];
    return RESULT_OK;
}

ResultCode HostFileReadWord(HostFile* file, uint16_t* outValue, bool bigEndian) {
    uint8_t b[2];
    const ResultCode result = ReadBytes(file, b, 2);
    if (result != RESULT_OK) return result;
    *outValue = bigEndian ? static_cast<uint16_t>(b[0] << 8 | b[1]) : static_cast<uint16_t>(b[1] << 8 | b[0]);
    return RESULT_OK;
}

ResultCode HostFileReadDword(HostFile* file, uint32_t* outValue, bool bigEndian) {
    uint8_t b[4];
    const ResultCode result = ReadBytes(file, b, 4);
    if (result != RESULT_OK) return result;
    if (bigEndian) {
        *outValue = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
    } else {
        *outValue = uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0];
    }
    return RESULT_OK;
}

ResultCode HostFileReadBlock(HostFile* file, void* buffer, int32_t length, int32_t* outCount) {
    if (file->data == nullptr) return ERR_INVALID_HANDLE;
    if (length < 0) return ERR_PARAMETER_RANGE;
    const int32_t left = file->size - file->position;
    const int32_t n = length < left ? length : left;
    if (n > 0) std::memcpy(buffer, file->data + file->position, static_cast<size_t>(n));
    file->position += n;
    *outCount = n;
    return n == length ? RESULT_OK : RESULT_END_OF_DATA;
}

ResultCode HostFileSeek(HostFile* file, int32_t position) {
    if (file->data == nullptr) return ERR_INVALID_HANDLE;
    if (position < 0 || position > file->size) return ERR_FILE_POSITION;
    file->position = position;
    return RESULT_OK;
}

int32_t HostFileTell(const HostFile* file) { return file->position; }

ResultCode HostFileDuplicate(HostFile* table, HostFile* file, HostFile** outCopy) {
    *outCopy = nullptr;
    if (file->data == nullptr) return ERR_INVALID_HANDLE;
    HostFile* copy = FindFreeHandle(table);
    if (copy == nullptr) return ERR_TOO_MANY_FILES;
    copy->size = file->size;
    copy->position = file->position;
    copy->data = file->data;
    copy->shared = 1;
    file->shared = 1;
    *outCopy = copy;
    return RESULT_OK;
}

ResultCode HostFileClose(HostFile* table, HostFile* file) {
    if (file->data == nullptr) return ERR_INVALID_HANDLE;
    if (file->shared == 0) {
        OrbFree(file->data);
        *file = HostFile{};
        return RESULT_OK;
    }
    HostFile* lastSharer = nullptr;
    int32_t sharers = 0;
    for (int32_t i = 0; i < HOST_FILE_COUNT; ++i) {
        HostFile* other = &table[i];
        if (other == file || other->data != file->data) continue;
        ++sharers;
        lastSharer = other;
    }
    if (sharers == 0) return ERR_HANDLE_NOT_FOUND;
    // The one remaining sharer owns the block alone from now on.
    if (sharers == 1) lastSharer->shared = 0;
    *file = HostFile{};
    return RESULT_OK;
}

}  // namespace orb
