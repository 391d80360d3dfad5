/*
 * Checks the host file table, a fixed array of HOST_FILE_COUNT handles. Files or memory blocks are
 * opened into it, read as bytes, words, dwords or blocks in either byte order, positioned,
 * duplicated and closed. Each test gets a fresh zeroed table and a temporary directory from the
 * fixture. A handle counts as in use while its data pointer is set, which is what UsedHandles
 * counts. Duplicates point at one data block and carry a nonzero shared field, and closing them in
 * any order must leave the block released once. Refusal cases switch on allocation failure with
 * OrbSetAllocationFailure(0), so a refusal must come before any allocation, and switch it off with
 * -1.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "engine/orb_memory.h"
#include "host/orb_hostmm.h"
#include "tests/scripted_parser.h"

namespace orb {
namespace {

using test::TempDir;
using test::WriteFile;

class HostFileTest : public testing::Test {
protected:
    // Closes whatever a test left open so no block outlives its test. A handle whose close reports
    // ERR_HANDLE_NOT_FOUND, as SharedHandleWithoutPartnerIsNotFound leaves one, has its shared
    // flag cleared and is closed a second time.
    void TearDown() override {
        for (HostFile& handle : table) {
            if (handle.data != nullptr && HostFileClose(table, &handle) == ERR_HANDLE_NOT_FOUND) {
                handle.shared = 0;
                (void)HostFileClose(table, &handle);
            }
        }
    }

    // Every call rewrites the same file.bin, so earlier handles keep the block they read. A failed
    // open is recorded as a nonfatal failure and the handle is still returned.
    HostFile* Open(const std::string& bytes) {
        WriteFile(dir / "file.bin", bytes);
        HostFile* handle = nullptr;
        EXPECT_EQ(HostFileOpen(table, (dir / "file.bin").c_str(), &handle), RESULT_OK);
        return handle;
    }

    TempDir dir{"host"};
    // Zero-initialised, so every slot starts free with a null data pointer.
    HostFile table[HOST_FILE_COUNT] = {};
};

int32_t UsedHandles(const HostFile* table) {
    return static_cast<int32_t>(std::count_if(table, table + HOST_FILE_COUNT, [](const HostFile& h) { return h.data != nullptr; }));
}

TEST_F(HostFileTest, OpenFailuresLeaveEveryHandleFree) {
    WriteFile(dir / "empty", "");
    const std::string large = dir / "large";
    const std::string huge = dir / "huge";
    WriteFile(large, "");
    WriteFile(huge, "");
    // Sparse files: 2^31 bytes cannot be addressed with 32-bit positions, and
    // 2^32 + 5 would look like a 5-byte file if the size were cut to 32 bits.
    ASSERT_EQ(truncate(large.c_str(), int64_t{1} << 31), 0);
    ASSERT_EQ(truncate(huge.c_str(), (int64_t{1} << 32) + 5), 0);
    // The empty file is the one case run with allocation allowed, so only its result code is
    // checked, not that it was refused before allocating.
    struct Case {
        std::string path;
        ResultCode expected;
        bool measuredOnly;  // refused before any allocation
    } cases[] = {
        {dir / "missing", ERR_FILE_OPEN, true},
        {dir / "empty", ERR_FILE_READ, false},
        {large, ERR_FILE_SEEK, true},
        {huge, ERR_FILE_SEEK, true},
        {dir.path(), ERR_FILE_OPEN, true},  // not a regular file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // An allocation attempt would fail and show as ERR_OUT_OF_MEMORY.
        if (c.measuredOnly) OrbSetAllocationFailure(0);
        // Starting from a used-looking slot shows that a failed open writes nullptr back rather
        // than leaving the caller's value.
        HostFile* handle = &table[5];
        EXPECT_EQ(HostFileOpen(table, c.path.c_str(), &handle), c.expected);
        // Failure injection is switched off straight after the call, before any check, so later
        // cases and tests allocate normally.
        OrbSetAllocationFailure(-1);
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(UsedHandles(table), 0);
    }
}

TEST_F(HostFileTest, AllocationFailureIsOutOfMemory) {
    WriteFile(dir / "one", "x");
    HostFile* handle = nullptr;
    OrbSetAllocationFailure(0);
    EXPECT_EQ(HostFileOpen(table, (dir / "one").c_str(), &handle), ERR_OUT_OF_MEMORY);
    OrbSetAllocationFailure(-1);
    EXPECT_EQ(UsedHandles(table), 0);
}

TEST_F(HostFileTest, MemoryOpenCopiesTheBlockAndFollowsTheFileRules) {
    std::string bytes = "MThd";
    HostFile* handle = nullptr;
    ASSERT_EQ(HostFileOpenMemory(table, bytes.data(), bytes.size(), &handle), RESULT_OK);
    bytes[0] = 'X';  // the caller's block is not the file
    uint32_t value = 0;
    ASSERT_EQ(HostFileReadDword(handle, &value, true), RESULT_OK);
    // The four bytes read big-endian: 'M' 0x4D, 'T' 0x54, 'h' 0x68, 'd' 0x64 give 0x4D546864. The
    // earlier change to bytes[0] shows up nowhere because the block was copied.
    EXPECT_EQ(value, 0x4D546864u);
    // After four bytes the position sits at the end, so even a byte read reports
    // RESULT_END_OF_DATA.
    EXPECT_EQ(HostFileReadByte(handle, reinterpret_cast<uint8_t*>(&value)), RESULT_END_OF_DATA);
    ASSERT_EQ(HostFileClose(table, handle), RESULT_OK);

    // The 4-byte string cannot back a size of 2^31, so that case must be refused on its size
    // alone, without reading the block.
    struct Case {
        const char* name;
        const void* data;
        size_t size;
        ResultCode expected;
    } cases[] = {
        {"empty", bytes.data(), 0, ERR_FILE_READ},
        {"no block", nullptr, 4, ERR_FILE_READ},
        {"2^31 bytes", bytes.data(), size_t{1} << 31, ERR_FILE_SEEK},  // refused before it is read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OrbSetAllocationFailure(0);  // an allocation attempt would show as ERR_OUT_OF_MEMORY
        handle = &table[5];
        EXPECT_EQ(HostFileOpenMemory(table, c.data, c.size, &handle), c.expected);
        OrbSetAllocationFailure(-1);
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(UsedHandles(table), 0);
    }
    // A valid block with allocation failing gives ERR_OUT_OF_MEMORY, which shows the copy is
    // allocated.
    OrbSetAllocationFailure(0);
    EXPECT_EQ(HostFileOpenMemory(table, bytes.data(), bytes.size(), &handle), ERR_OUT_OF_MEMORY);
    OrbSetAllocationFailure(-1);
    EXPECT_EQ(UsedHandles(table), 0);
}

// Filling every slot makes both open and duplicate fail with ERR_TOO_MANY_FILES. Closing slot 7
// frees exactly that slot, and the next open reuses it ahead of any other.
TEST_F(HostFileTest, ThirtyThirdOpenFails) {
    for (int32_t i = 0; i < HOST_FILE_COUNT; ++i) {
        HostFile* handle = Open("abc");
        ASSERT_EQ(handle, &table[i]);  // lowest free index first
    }
    HostFile* handle = nullptr;
    EXPECT_EQ(HostFileOpen(table, (dir / "file.bin").c_str(), &handle), ERR_TOO_MANY_FILES);
    HostFile* copy = nullptr;
    EXPECT_EQ(HostFileDuplicate(table, &table[0], &copy), ERR_TOO_MANY_FILES);
    ASSERT_EQ(HostFileClose(table, &table[7]), RESULT_OK);
    EXPECT_EQ(HostFileOpen(table, (dir / "file.bin").c_str(), &handle), RESULT_OK);
    EXPECT_EQ(handle, &table[7]);
}

TEST_F(HostFileTest, ReadsInBothByteOrders) {
    // Traced bytes: big-endian word at 0 is 12 34 giving 0x1234. The little-endian word at 2 is 56
    // 78 giving 0x7856. The big-endian dword from 0 is 0x12345678. The little-endian dword from 2
    // is 56 78 9A BC giving 0xBC9A7856, which leaves the position at 6.
    HostFile* f = Open(std::string("\x12\x34\x56\x78\x9A\xBC", 6));
    uint16_t word = 0;
    uint32_t dword = 0;
    EXPECT_EQ(HostFileReadWord(f, &word, true), RESULT_OK);
    EXPECT_EQ(word, 0x1234);
    EXPECT_EQ(HostFileReadWord(f, &word, false), RESULT_OK);
    EXPECT_EQ(word, 0x7856);
    ASSERT_EQ(HostFileSeek(f, 0), RESULT_OK);
    EXPECT_EQ(HostFileReadDword(f, &dword, true), RESULT_OK);
    EXPECT_EQ(dword, 0x12345678u);
    ASSERT_EQ(HostFileSeek(f, 2), RESULT_OK);
    EXPECT_EQ(HostFileReadDword(f, &dword, false), RESULT_OK);
    EXPECT_EQ(dword, 0xBC9A7856u);
    EXPECT_EQ(HostFileTell(f), 6);
}

TEST_F(HostFileTest, ReadsPastTheEnd) {
    HostFile* f = Open("abcdefgh");
    uint8_t byte = 0xEE;
    uint16_t word = 0xBEEF;
    uint32_t dword = 0xDEADBEEF;

    // A word with one byte left consumes that byte and keeps the value.
    ASSERT_EQ(HostFileSeek(f, 7), RESULT_OK);
    EXPECT_EQ(HostFileReadWord(f, &word, true), RESULT_END_OF_DATA);
    EXPECT_EQ(word, 0xBEEF);
    EXPECT_EQ(HostFileTell(f), 8);

    // From 5 only three bytes remain: they are consumed, moving the position to 8, but the dword
    // keeps its old value.
    ASSERT_EQ(HostFileSeek(f, 5), RESULT_OK);
    EXPECT_EQ(HostFileReadDword(f, &dword, false), RESULT_END_OF_DATA);
    EXPECT_EQ(dword, 0xDEADBEEFu);
    EXPECT_EQ(HostFileTell(f), 8);

    // Unlike word and dword reads, a byte read at the end writes 0 into its output.
    EXPECT_EQ(HostFileReadByte(f, &byte), RESULT_END_OF_DATA);
    EXPECT_EQ(byte, 0);

    std::array<char, 10> buffer{};
    int32_t count = -1;
    // A block read takes what is left, 4 of the 10 bytes, and reports the short count together
    // with RESULT_END_OF_DATA. A zero-length read succeeds even at the end, and a negative length
    // is refused without moving the position.
    ASSERT_EQ(HostFileSeek(f, 4), RESULT_OK);
    EXPECT_EQ(HostFileReadBlock(f, buffer.data(), 10, &count), RESULT_END_OF_DATA);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(std::string(buffer.data(), 4), "efgh");
    EXPECT_EQ(HostFileTell(f), 8);
    EXPECT_EQ(HostFileReadBlock(f, buffer.data(), 0, &count), RESULT_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(HostFileReadBlock(f, buffer.data(), -1, &count), ERR_PARAMETER_RANGE);
    EXPECT_EQ(HostFileTell(f), 8);
}

TEST_F(HostFileTest, SeekBounds) {
    HostFile* f = Open("abcd");
    ASSERT_EQ(HostFileSeek(f, 2), RESULT_OK);
    struct Case {
        int32_t target;
        ResultCode expected;
        int32_t position;
    } cases[] = {{4, RESULT_OK, 4}, {5, ERR_FILE_POSITION, 4}, {-1, ERR_FILE_POSITION, 4}, {0, RESULT_OK, 0},
                 {INT32_MAX, ERR_FILE_POSITION, 0}, {INT32_MIN, ERR_FILE_POSITION, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(HostFileSeek(f, c.target), c.expected);
        EXPECT_EQ(HostFileTell(f), c.position);
    }
}

TEST_F(HostFileTest, FreeHandleIsRefusedEverywhere) {
    // Slot 3 was never opened, so every call refuses it, and Tell on it reports 0.
    HostFile* f = &table[3];
    uint8_t byte = 0;
    uint16_t word = 0;
    uint32_t dword = 0;
    int32_t count = 0;
    char buffer[4];
    HostFile* copy = nullptr;
    EXPECT_EQ(HostFileReadByte(f, &byte), ERR_INVALID_HANDLE);
    EXPECT_EQ(HostFileReadWord(f, &word, true), ERR_INVALID_HANDLE);
    EXPECT_EQ(HostFileReadDword(f, &dword, false), ERR_INVALID_HANDLE);
    EXPECT_EQ(HostFileReadBlock(f, buffer, 4, &count), ERR_INVALID_HANDLE);
    EXPECT_EQ(HostFileSeek(f, 0), ERR_INVALID_HANDLE);
    EXPECT_EQ(HostFileDuplicate(table, f, &copy), ERR_INVALID_HANDLE);
    EXPECT_EQ(HostFileClose(table, f), ERR_INVALID_HANDLE);
    EXPECT_EQ(HostFileTell(f), 0);
}

TEST_F(HostFileTest, DuplicatesHaveTheirOwnPositions) {
    HostFile* f = Open("abc");
    ASSERT_EQ(HostFileSeek(f, 1), RESULT_OK);
    HostFile* copy = nullptr;
    ASSERT_EQ(HostFileDuplicate(table, f, &copy), RESULT_OK);
    // The copy takes the lowest free slot, 1, starts at the original's position and then reads "b"
    // and "c" while the original stays at 1.
    EXPECT_EQ(copy, &table[1]);
    EXPECT_EQ(HostFileTell(copy), 1);  // the position is copied
    uint8_t a = 0, b = 0;
    EXPECT_EQ(HostFileReadByte(copy, &a), RESULT_OK);
    EXPECT_EQ(HostFileReadByte(copy, &b), RESULT_OK);
    EXPECT_EQ(HostFileTell(f), 1);
    EXPECT_EQ(a, 'b');
    EXPECT_EQ(b, 'c');
    EXPECT_NE(f->shared, 0u);
    EXPECT_NE(copy->shared, 0u);
}

// Three handles on one block, closed in every order: the block is released
// once (the sanitizer build catches a double release or a leak), and the last
// remaining handle owns it alone.
TEST_F(HostFileTest, SharedBlockClosesInAnyOrder) {
    // Starting from the sorted order, next_permutation walks all six close orders before returning
    // false.
    std::array<int, 3> order = {0, 1, 2};
    do {
        SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2]);
        HostFile* handles[3] = {Open("shared"), nullptr, nullptr};
        ASSERT_EQ(HostFileDuplicate(table, handles[0], &handles[1]), RESULT_OK);
        ASSERT_EQ(HostFileDuplicate(table, handles[1], &handles[2]), RESULT_OK);
        // Kept so the survivor can be checked to still hold the very same block.
        const uint8_t* block = handles[0]->data;
        ASSERT_EQ(HostFileClose(table, handles[order[0]]), RESULT_OK);
        EXPECT_NE(handles[order[1]]->shared, 0u);
        EXPECT_NE(handles[order[2]]->shared, 0u);
        ASSERT_EQ(HostFileClose(table, handles[order[1]]), RESULT_OK);
        // Once one partner is left, its shared flag is cleared: it is then the sole owner, and its
        // final close releases the block.
        EXPECT_EQ(handles[order[2]]->shared, 0u);
        EXPECT_EQ(handles[order[2]]->data, block);
        ASSERT_EQ(HostFileClose(table, handles[order[2]]), RESULT_OK);
        EXPECT_EQ(UsedHandles(table), 0);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(HostFileTest, SharedHandleWithoutPartnerIsNotFound) {
    HostFile* f = Open("x");
    // Marking a lone handle as shared makes close refuse with ERR_HANDLE_NOT_FOUND; TearDown then
    // clears the flag and closes it.
    f->shared = 1;
    EXPECT_EQ(HostFileClose(table, f), ERR_HANDLE_NOT_FOUND);
    EXPECT_NE(f->data, nullptr);  // left unchanged
}

}  // namespace
}  // namespace orb
