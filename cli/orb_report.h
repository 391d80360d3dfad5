// The diagnostic channel: every message of the system goes through
// ReportMessage, which takes its text from a constant message table.
#pragma once

#include <cstdint>
#include <cstdio>

namespace orb {

struct MessageEntry {
    uint32_t hashCode;     // names the module that issues the message
    int32_t serialNumber;  // names the message within that module
    const char* text;      // printf format; null ends the table
};

extern const MessageEntry kMessageTable[];

inline constexpr uint32_t kMainHashCode = 0xE624F4D9;
inline constexpr int32_t kPlayLengthSerial = 5;
inline constexpr int32_t kDefaultDebugLevel = 4;

// Drops the message when severity > the debug level; writes the table text
// to the log file (flushed when asked) or standard output. A message without
// a row is reported as unrecognised on standard output.
void ReportMessage(int32_t severity, uint32_t hashCode, int32_t serialNumber, ...);

// Process-wide settings, set by the option pass.
void ReportSetDebugLevel(int32_t level);
int32_t ReportDebugLevel();
// Messages go to file (flushed after each when flush is set); null means
// standard output again. The caller keeps ownership of the file.
void ReportSetLogFile(FILE* file, bool flush);
FILE* ReportLogFile();
// Where the messages meant for standard output go; null is stdout. The
// renderer moves them to standard error while its WAV data fills standard
// output, and tests collect them in a file.
void ReportSetStandardOutput(FILE* file);
FILE* ReportStandardOutput();

}  // namespace orb
