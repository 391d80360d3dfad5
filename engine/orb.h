/*
 * orb: a small integer audio engine that renders Standard MIDI Files, RTTTL
 * and OTA ring tones on a built-in 64-voice FM synthesizer, and plays WAV
 * files, as 16-bit stereo frames at 48000 Hz.
 *
 * This is the engine's C interface. A player is one engine with one input:
 *
 *     int result;
 *     orb_player *player = orb_player_new(&result);
 *     if (player == NULL) { puts(orb_result_text(result)); return; }
 *     result = orb_player_open_memory(player, data, size);   (or _open_file)
 *     if (result != ORB_RESULT_OK) { puts(orb_result_text(result)); ... }
 *     int16_t frames[2 * 1024];
 *     int n;
 *     while ((n = orb_player_render(player, frames, 1024)) > 0) {
 *         ... play or store n stereo frames ...
 *     }
 *     if (n < 0) puts(orb_result_text(n));
 *     orb_player_free(player);
 *
 * The format of an input is found from its content, never from its name.
 * The frames a player renders are exactly those the command-line renderer
 * writes to its WAV file for the same input, without the silent padding that
 * fills the file's last batch of 2048 frames: a MIDI-like input starts with
 * one silent buffer of 256 frames, and the frames end once the last note has
 * died away.
 *
 * Threads: players share nothing. Any number of players may render at once,
 * each on its own thread; one player must not be used by two threads at the
 * same time. Nothing is allocated while a player renders.
 *
 * Link with: pkg-config --cflags --libs orb
 * The header is C89 and C++ compatible.
 */
#ifndef ORB_ORB_H
#define ORB_ORB_H

#include <stddef.h>
#include <stdint.h>

#include "orb_version.h" /* ORB_VERSION, ORB_VERSION_STRING */

#if defined(__cplusplus)
extern "C" {
#endif

/* The output format, fixed for every input. */
#define ORB_SAMPLE_RATE 48000 /* frames per second */
#define ORB_CHANNELS 2        /* interleaved left, right */

/*
 * Result codes: 0 is success, negative codes are errors, and 3
 * (ORB_RESULT_END_OF_DATA) is returned by an open whose data are too short to
 * be recognised. The comment of each is what orb_result_text returns for it,
 * and orb_result_name returns its name without the ORB_ prefix.
 */
#define ORB_RESULT_OK 0 /* success */
#define ORB_RESULT_END_OF_DATA 3 /* the data ended too early: an input of 1 to 3 bytes */
#define ORB_ERR_FAILURE (-1) /* an argument is missing, or the output cannot be written: here, a null player, path or buffer */
#define ORB_ERR_OUT_OF_MEMORY (-3) /* out of memory */
#define ORB_ERR_FILE_POSITION (-6) /* a position outside the file's data was asked for */
#define ORB_ERR_FILE_SEEK (-7) /* the file's size cannot be measured, or it is 2 GiB or larger */
#define ORB_ERR_FILE_OPEN (-10) /* the file cannot be opened: missing, unreadable, or not a regular file */
#define ORB_ERR_INVALID_HANDLE (-11) /* a file handle without data was used */
#define ORB_ERR_PARAMETER_RANGE (-13) /* a value is outside its allowed range: such as a negative frame count */
#define ORB_ERR_TOO_MANY_FILES (-14) /* too many files are open at once */
#define ORB_ERR_UNRECOGNIZED_FORMAT (-15) /* not a recognised MIDI, RTTTL, OTA or WAV file */
#define ORB_ERR_BUFFER_SIZE (-16) /* a buffer of an unsupported size was asked for */
#define ORB_ERR_FILE_FORMAT (-17) /* the file's content is malformed */
#define ORB_ERR_LOCATE_BEYOND_END (-19) /* a position beyond the end of the sound was asked for */
#define ORB_ERR_SAMPLE_FORMAT (-20) /* the sample data are in a form that cannot be decoded */
#define ORB_ERR_NO_FREE_PCM_STREAM (-21) /* too many sampled sounds are playing at once */
#define ORB_ERR_STREAM_STOPPED (-24) /* the stream has already stopped */
#define ORB_ERR_FILE_READ (-25) /* the file cannot be read, or it is empty */
#define ORB_ERR_HANDLE_NOT_FOUND (-26) /* a shared file handle lost its partner */
#define ORB_ERR_TOO_MANY_STREAMS (-27) /* too many streams are open at once */
#define ORB_ERR_INVALID_PARAMETER (-28) /* a parameter is not supported for this kind of file */
#define ORB_ERR_NOT_AVAILABLE (-29) /* the operation is not available for this stream */
#define ORB_ERR_SOUND_BANK_MISMATCH (-30) /* the sound bank does not match the engine */
#define ORB_ERR_INVALID_STATE (-31) /* the stream is not in a state that allows the operation: no input, or one that cannot play */
#define ORB_ERR_NO_FREE_SYNTH (-32) /* too many synthesizer streams are open at once */

/* One engine instance playing one input. */
typedef struct orb_player orb_player;

/*
 * Creates a player with its own engine: about 20 KB, allocated here (an open
 * allocates the input's copy and its parser's records). Returns NULL when
 * that fails; then *result (if result is not NULL) holds
 * the reason, otherwise ORB_RESULT_OK.
 */
orb_player *orb_player_new(int *result);

/* Closes the player's input and releases everything it holds. NULL is allowed. */
void orb_player_free(orb_player *player);

/*
 * Opens the file at path as the player's input, replacing any input it had,
 * and measures its play length. The whole file is read here; the player
 * keeps no handle on it. Returns ORB_RESULT_OK, or a result code; after a
 * failure the player has no input.
 */
int orb_player_open_file(orb_player *player, const char *path);

/*
 * As orb_player_open_file, for an input held in memory: size bytes at data.
 * The bytes are copied, so the caller may release or reuse them as soon as
 * this returns.
 */
int orb_player_open_memory(orb_player *player, const void *data, size_t size);

/*
 * The play length of the open input in milliseconds, as the command-line
 * renderer prints it: the time of its last events (for a MIDI file, its end
 * of track), or the length of a WAV file's audio. The rendered frames go on
 * a little longer, while the last notes die away. -1 without an input.
 */
long orb_player_length_ms(orb_player *player);

/*
 * Renders up to frame_count stereo frames into frames (2 * frame_count
 * samples, left and right interleaved, signed 16-bit at 48000 Hz); any count
 * of 0 or more. Returns the number of frames written: frame_count, fewer only
 * when the input has ended during this call, and 0 once it has ended.
 * Returns a negative result code on failure (ORB_ERR_INVALID_STATE without an
 * input); when a failure follows frames already written in the same call,
 * those frames are returned first and the failure by the next call.
 */
int orb_player_render(orb_player *player, int16_t *frames, int frame_count);

/*
 * The version of the library actually linked, as ORB_VERSION: a program
 * built against one header and linked with another library can tell.
 */
long orb_version(void);

/* The constant name of a result code, such as "ERR_FILE_OPEN". */
const char *orb_result_name(int result);

/*
 * What a result code means, as a short phrase for people, such as "the file
 * cannot be opened". Never NULL; the text is constant.
 */
const char *orb_result_text(int result);

#if defined(__cplusplus)
}
#endif

#endif /* ORB_ORB_H */
