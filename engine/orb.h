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
 * An engine plays up to four streams at once, mixed into one output, and
 * lets its host steer each of them while it plays:
 *
 *     orb_engine *engine = orb_engine_new(&result);
 *     orb_stream *music, *tone;
 *     orb_stream_open_file(engine, "song.mid", &music);
 *     orb_stream_open_memory(engine, ring, ring_size, &tone);
 *     orb_stream_set_loop(music, -1);
 *     orb_engine_render(engine, frames, 1024);    (always 1024 frames)
 *     orb_stream_pause(music); ... orb_stream_seek(music, 30000); ...
 *     orb_engine_free(engine);                   (closes every stream)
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
#define ORB_ERR_QUEUE_FULL (-33) /* the live input's queue is full */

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
 * An engine: up to four streams mixed into one output of 16-bit stereo
 * frames at 48000 Hz, with a master volume. Time moves only while the engine
 * renders, in buffers of 256 frames, and every change a host asks for takes
 * effect at the next buffer boundary. One stream alone renders exactly the
 * frames a player renders for the same input (and then silence).
 *
 * Threads: every call on an engine and its streams must come from one thread
 * at a time, apart from orb_stream_post_midi, which one other thread may call
 * while the engine renders. Nothing is allocated while an engine renders.
 */
typedef struct orb_engine orb_engine;

/* A stream of an engine: one input, or live MIDI. The handle stays valid
 * until orb_stream_close or orb_engine_free. */
typedef struct orb_stream orb_stream;

/* Stream states, from orb_stream_state. */
#define ORB_STREAM_STOPPED 0 /* played to its end (after its loops); silent */
#define ORB_STREAM_PLAYING 1
#define ORB_STREAM_PAUSED 2  /* paused by the host; its position stands */

/* Metadata items, for orb_stream_metadata and orb_text. */
#define ORB_METADATA_TITLE 1
#define ORB_METADATA_AUTHOR 2
#define ORB_METADATA_COPYRIGHT 3
#define ORB_METADATA_LYRIC 4
#define ORB_METADATA_TEXT 5

/* Bytes of an orb_text's text, with its terminating zero; longer texts are cut. */
#define ORB_TEXT_SIZE 128

/* A lyric or text event of a MIDI file, met while the stream played. */
typedef struct orb_text {
    long time_ms; /* the event's time in the input, as orb_stream_position_ms counts */
    int type;     /* ORB_METADATA_LYRIC or ORB_METADATA_TEXT */
    char text[ORB_TEXT_SIZE];
} orb_text;

/*
 * Creates an engine with no stream, at master volume 90: about 40 KB,
 * allocated here. Returns NULL when that fails; then *result (if result is
 * not NULL) holds the reason, otherwise ORB_RESULT_OK.
 */
orb_engine *orb_engine_new(int *result);

/* Closes every stream of the engine and releases everything. NULL is allowed. */
void orb_engine_free(orb_engine *engine);

/*
 * Renders frame_count stereo frames (any count of 0 or more) of all streams
 * mixed into frames, left and right interleaved. Returns frame_count, or a
 * negative result code when the mix itself fails (the frames are then not
 * to be used). A
 * stream whose input turns out to be malformed while it plays stops alone:
 * its state reports the failure, and the others play on.
 */
int orb_engine_render(orb_engine *engine, int16_t *frames, int frame_count);

/* Master volume 0 to 100 on the 1 dB curve of the stream volumes (100 is
 * about -10 dB, 90 the default, 10 and below silent). ORB_ERR_PARAMETER_RANGE
 * outside 0 to 100. */
int orb_engine_set_volume(orb_engine *engine, int volume);

/*
 * Opens the file at path, or size bytes at data (copied), as a new stream of
 * the engine, and measures its play length. The stream plays from the next
 * render on. Returns ORB_RESULT_OK and the handle in *stream, or a result
 * code and *stream NULL: ORB_ERR_TOO_MANY_STREAMS with four streams open.
 */
int orb_stream_open_file(orb_engine *engine, const char *path, orb_stream **stream);
int orb_stream_open_memory(orb_engine *engine, const void *data, size_t size, orb_stream **stream);

/*
 * Opens a live MIDI stream: no input, it plays the MIDI messages posted to
 * it with orb_stream_post_midi. Its length is -1; it never stops by itself.
 */
int orb_stream_open_live(orb_engine *engine, orb_stream **stream);

/*
 * Queues raw MIDI bytes (whole or partial messages, running status allowed)
 * for a live stream; they take effect from the next buffer rendered. Note
 * on and off, program change, controllers, pitch bend, channel pressure and
 * General MIDI System On are played. Never blocks and never allocates: the
 * queue holds 4096 bytes, and bytes that do not fit all at once are refused
 * whole with ORB_ERR_QUEUE_FULL, leaving what is queued untouched. One
 * thread may post while another renders (one poster per stream); the stream
 * must not be closed meanwhile. ORB_ERR_NOT_AVAILABLE for a stream that is
 * not live.
 */
int orb_stream_post_midi(orb_stream *stream, const unsigned char *bytes, size_t count);

/* Closes a stream at once and frees its handle. NULL is allowed. */
int orb_stream_close(orb_stream *stream);

/*
 * ORB_STREAM_PLAYING, ORB_STREAM_PAUSED or ORB_STREAM_STOPPED; a pause or
 * resume shows at once. A negative result code when the stream failed while
 * playing (its input was malformed); it then stays silent until closed.
 */
int orb_stream_state(orb_stream *stream);

/*
 * Pause: the stream's voices fade out over the next buffer and its position
 * stands. Resume: it plays on from that position. ORB_ERR_STREAM_STOPPED once
 * the stream has stopped; pausing a paused or resuming a playing stream does
 * nothing.
 */
int orb_stream_pause(orb_stream *stream);
int orb_stream_resume(orb_stream *stream);

/*
 * How often the stream plays again after its first time: 0 once (the
 * default), n that many more times, -1 without end. A MIDI file with loop
 * markers (controller 111 or a "loopStart" marker, up to "loopEnd" or the end
 * of the data) repeats that section without a gap instead of the whole file.
 * Counts from the call on; ORB_ERR_PARAMETER_RANGE below -1.
 */
int orb_stream_set_loop(orb_stream *stream, int count);

/* Stream volume 0 to 100 (default 100) on the 1 dB volume curve. */
int orb_stream_set_volume(orb_stream *stream, int volume);

/*
 * Playing speed in percent, 10 to 1000 (default 100): a MIDI file or ring
 * tone moves through its events that much faster, at the same pitch; loops
 * keep it. ORB_ERR_NOT_AVAILABLE for WAV and live streams.
 */
int orb_stream_set_tempo(orb_stream *stream, int percent);

/* The play position in ms: the time in the input up to which its events have
 * been delivered. Negative: a result code. */
long orb_stream_position_ms(orb_stream *stream);

/* The play length in ms, as orb_player_length_ms; -1 for a live stream. */
long orb_stream_length_ms(orb_stream *stream);

/*
 * Moves the stream to position_ms (0 to its length), from the next buffer
 * on. A WAV stream then renders exactly the frames that a play from its
 * start renders from frame 48 * position_ms on (the output has 48 frames a
 * millisecond); a MIDI file or ring tone is rewound and run to the target
 * without sound, applying everything but new notes (programs, controllers,
 * pitch bends, tempo, system exclusive), so that it sounds on as it would
 * have at that point. The stream keeps its pause; a stopped stream plays
 * again. ORB_ERR_PARAMETER_RANGE outside 0 to the length,
 * ORB_ERR_NOT_AVAILABLE for a live stream.
 */
int orb_stream_seek(orb_stream *stream, long position_ms);

/*
 * Mutes or unmutes MIDI channel 0 to 15 of a MIDI-like stream (muted != 0),
 * or solos it: while any channel is soloed, only soloed channels play. A
 * channel that falls silent fades out over the next buffer. ORB_ERR_NOT_AVAILABLE
 * for a WAV stream.
 */
int orb_stream_mute_channel(orb_stream *stream, int channel, int muted);
int orb_stream_solo_channel(orb_stream *stream, int channel, int soloed);

/*
 * The title, author or copyright of the input (ORB_METADATA_TITLE to
 * ORB_METADATA_COPYRIGHT), as far as its format carries them; "" when it has
 * none, NULL for a bad stream or item. The text stays valid while the stream
 * is open.
 */
const char *orb_stream_metadata(orb_stream *stream, int item);

/*
 * Takes the oldest lyric or text event met since the last call, for karaoke
 * lines: returns 1 and fills *text, or 0 when there is none. The stream keeps
 * the 16 latest events; older ones are dropped. A seek drops the events
 * before its target. Allocation-free; poll it between renders.
 */
int orb_stream_next_text(orb_stream *stream, orb_text *text);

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
