/*
 * Looks up each diagnostic in a constant table by module code and serial number, then formats the
 * row's text with the caller's extra arguments. The debug level, an optional log file with its
 * flush flag, and a replacement for standard output are shared by all callers, and every message
 * reads them at the moment it is issued.
 */
#include "cli/orb_report.h"

#include <cstdarg>

namespace orb {

// The search stops at the row with null text, so that row must stay last. For example, 83450 ms
// prints as 83.450.
const MessageEntry kMessageTable[] = {
    {kMainHashCode, kPlayLengthSerial, "orb_main[106]: Play length: %d.%03d (secs)\n"},
    {0, 0, nullptr},
};

namespace {

int32_t debugLevel = kDefaultDebugLevel;
FILE* logFile = nullptr;
bool flushLog = false;
FILE* standardOutput = nullptr;  // null: stdout

FILE* StandardOutput() { return standardOutput != nullptr ? standardOutput : stdout; }

}  // namespace

void ReportMessage(int32_t severity, uint32_t hashCode, int32_t serialNumber, ...) {
    // With the default level 4, severity 5 is dropped, while severity 0 passes at any level of 0
    // or more.
    if (severity > debugLevel) return;
    const MessageEntry* row = kMessageTable;
    while (row->text != nullptr && (row->hashCode != hashCode || row->serialNumber != serialNumber)) ++row;
    if (row->text == nullptr) {
        // intended: goes to standard output even while a log file is open.
        std::fprintf(StandardOutput(), "Unrecognized error: Severity=%d; HashCode=%lu; SerialNum=%d\n", severity,
                     static_cast<unsigned long>(hashCode), serialNumber);
        return;
    }
    FILE* out = logFile != nullptr ? logFile : StandardOutput();
    va_list args;
    va_start(args, serialNumber);
    std::vfprintf(out, row->text, args);
    va_end(args);
    // Only the log file is flushed here; standard output keeps its own buffering.
    if (logFile != nullptr && flushLog) std::fflush(logFile);
}

void ReportSetDebugLevel(int32_t level) { debugLevel = level; }
int32_t ReportDebugLevel() { return debugLevel; }

void ReportSetLogFile(FILE* file, bool flush) {
    logFile = file;
    flushLog = file != nullptr && flush;
}

FILE* ReportLogFile() { return logFile; }

void ReportSetStandardOutput(FILE* file) { standardOutput = file; }
FILE* ReportStandardOutput() { return standardOutput; }

}  // namespace orb
