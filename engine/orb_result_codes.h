// The one list of result codes: each code's name, value and what it means, as
// a lower-case phrase that reads on its own after an input name ("orb:
// song.mid: not a recognised MIDI, RTTTL, OTA or WAV file"). The texts speak
// of the file and the engine a person handed the input to, not of the
// functions behind them. Everything about a code is made from this list: the
// engine's ResultCode (orb_types.h), the name and text tables
// (orb_result.cpp), and the checks that the C interface (orb.h) carries the
// same names, values and texts.
//
// X(name, value, text), in value order.
#pragma once

#define ORB_RESULT_CODES(X)                                                                              \
    X(RESULT_OK, 0, "success")                                                                           \
    X(RESULT_END_OF_DATA, 3, "the data ended too early")                                                 \
    X(ERR_FAILURE, -1, "an argument is missing, or the output cannot be written")                        \
    X(ERR_OUT_OF_MEMORY, -3, "out of memory")                                                            \
    X(ERR_FILE_POSITION, -6, "a position outside the file's data was asked for")                         \
    X(ERR_FILE_SEEK, -7, "the file's size cannot be measured, or it is 2 GiB or larger")                 \
    X(ERR_FILE_OPEN, -10, "the file cannot be opened")                                                   \
    X(ERR_INVALID_HANDLE, -11, "a file handle without data was used")                                    \
    X(ERR_PARAMETER_RANGE, -13, "a value is outside its allowed range")                                  \
    X(ERR_TOO_MANY_FILES, -14, "too many files are open at once")                                        \
    X(ERR_UNRECOGNIZED_FORMAT, -15, "not a recognised MIDI, RTTTL, OTA or WAV file")                     \
    X(ERR_BUFFER_SIZE, -16, "a buffer of an unsupported size was asked for")                             \
    X(ERR_FILE_FORMAT, -17, "the file's content is malformed")                                           \
    X(ERR_LOCATE_BEYOND_END, -19, "a position beyond the end of the sound was asked for")                \
    X(ERR_SAMPLE_FORMAT, -20, "the sample data are in a form that cannot be decoded")                    \
    X(ERR_NO_FREE_PCM_STREAM, -21, "too many sampled sounds are playing at once")                        \
    X(ERR_STREAM_STOPPED, -24, "the stream has already stopped")                                         \
    X(ERR_FILE_READ, -25, "the file cannot be read, or it is empty")                                     \
    X(ERR_HANDLE_NOT_FOUND, -26, "a shared file handle lost its partner")                                \
    X(ERR_TOO_MANY_STREAMS, -27, "too many streams are open at once")                                    \
    X(ERR_INVALID_PARAMETER, -28, "a parameter is not supported for this kind of file")                  \
    X(ERR_NOT_AVAILABLE, -29, "the operation is not available for this stream")                          \
    X(ERR_SOUND_BANK_MISMATCH, -30, "the sound bank does not match the engine")                          \
    X(ERR_INVALID_STATE, -31, "the stream is not in a state that allows the operation")                  \
    X(ERR_NO_FREE_SYNTH, -32, "too many synthesizer streams are open at once")                         \
    X(ERR_QUEUE_FULL, -33, "the live input's queue is full")
