/*
 * A MIDI file with a ring tone mixed over it, a pause and a seek, through
 * orb's engine interface; the mix goes to a file of raw 16-bit stereo
 * samples at 48000 Hz (little-endian on the usual machines).
 *
 *   cc mix.c $(pkg-config --cflags --libs orb) -o mix
 *   ./mix song.mid ring.rtttl out.raw
 */
#include <orb/orb.h>
#include <stdio.h>

#define CHUNK 1024

/* Renders seconds of the mix into out. */
static int play(orb_engine *engine, FILE *out, int seconds) {
    int16_t frames[2 * CHUNK];
    long left = (long)seconds * ORB_SAMPLE_RATE;
    while (left > 0) {
        int n = orb_engine_render(engine, frames, left < CHUNK ? (int)left : CHUNK);
        if (n < 0) return n;
        fwrite(frames, sizeof frames[0], 2 * (size_t)n, out);
        left -= n;
    }
    return ORB_RESULT_OK;
}

int main(int argc, char **argv) {
    int result;
    orb_engine *engine;
    orb_stream *music, *tone;
    FILE *out;
    if (argc != 4) {
        fputs("usage: mix song.mid ring.rtttl out.raw\n", stderr);
        return 2;
    }
    engine = orb_engine_new(&result);
    if (engine == NULL) {
        fprintf(stderr, "mix: %s\n", orb_result_text(result));
        return 1;
    }
    result = orb_stream_open_file(engine, argv[1], &music);
    if (result == ORB_RESULT_OK) result = orb_stream_open_file(engine, argv[2], &tone);
    out = fopen(argv[3], "wb");
    if (result != ORB_RESULT_OK || out == NULL) {
        fprintf(stderr, "mix: %s\n", result != ORB_RESULT_OK ? orb_result_text(result) : "cannot create the output");
        orb_engine_free(engine);
        return 1;
    }
    printf("%s: %ld ms, \"%s\"\n", argv[1], orb_stream_length_ms(music), orb_stream_metadata(music, ORB_METADATA_TITLE));
    orb_stream_set_volume(tone, 80);   /* the ring tone a little under the music */
    result = play(engine, out, 2);
    orb_stream_pause(music);           /* the music holds; the tone plays on */
    if (result == ORB_RESULT_OK) result = play(engine, out, 1);
    orb_stream_resume(music);
    orb_stream_seek(music, orb_stream_length_ms(music) / 2);  /* on from the middle */
    if (result == ORB_RESULT_OK) result = play(engine, out, 2);
    printf("music at %ld ms\n", orb_stream_position_ms(music));
    fclose(out);
    orb_engine_free(engine);           /* closes both streams */
    if (result != ORB_RESULT_OK) fprintf(stderr, "mix: %s\n", orb_result_text(result));
    return result == ORB_RESULT_OK ? 0 : 1;
}
