/*
 * Maps each result code to its constant name and its text through one table built from the
 * ORB_RESULT_CODES list. Both lookups scan that table and fall back to the same unknown-code
 * string.
 */
#include "engine/orb_result.h"

namespace orb {

namespace {

struct ResultEntry {
    ResultCode code;
    const char* name;
    const char* text;
};

// The name is the stringized enumerator, so the first entry reads {RESULT_OK, "RESULT_OK",
// "success"}.
constexpr ResultEntry kResultTable[] = {
#define ORB_RESULT_ENTRY(name, value, text) {name, #name, text},
    ORB_RESULT_CODES(ORB_RESULT_ENTRY)
#undef ORB_RESULT_ENTRY
};

constexpr const char* kUnknownResult = "unknown result code";

// Linear scan that returns the first matching entry, or nullptr.
const ResultEntry* Find(int32_t code) {
    for (const ResultEntry& entry : kResultTable) {
        if (entry.code == code) return &entry;
    }
    return nullptr;
}

}  // namespace

const char* ResultName(int32_t code) {
    const ResultEntry* entry = Find(code);
    return entry != nullptr ? entry->name : kUnknownResult;
}

const char* ResultText(int32_t code) {
    const ResultEntry* entry = Find(code);
    return entry != nullptr ? entry->text : kUnknownResult;
}

}  // namespace orb
