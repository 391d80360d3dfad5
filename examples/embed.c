/*
 * Renders a MIDI file, ring tone or WAV file to a 16-bit stereo 48 kHz WAV
 * file (or raw samples) through orb's C interface. The input is read into
 * memory first, as a program holding its data in a packed asset would.
 *
 *   cc embed.c $(pkg-config --cflags --libs orb) -o embed
 *   ./embed song.mid song.wav        a WAV file
 *   ./embed song.mid song.raw        raw little-endian samples, left and right
 */
#include <orb/orb.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define CHUNK_FRAMES 1024

/* Reads a whole file; NULL on failure. */
static unsigned char *read_file(const char *path, size_t *size) {
    FILE *file = fopen(path, "rb");
    unsigned char *data = NULL;
    long length;
    if (file == NULL) return NULL;
    if (fseek(file, 0, SEEK_END) == 0 && (length = ftell(file)) >= 0 && fseek(file, 0, SEEK_SET) == 0) {
        data = (unsigned char *)malloc(length > 0 ? (size_t)length : 1);
        if (data != NULL && fread(data, 1, (size_t)length, file) != (size_t)length) {
            free(data);
            data = NULL;
        }
        *size = (size_t)length;
    }
    fclose(file);
    return data;
}

static void put32(unsigned char *at, unsigned long value) {
    at[0] = (unsigned char)value;
    at[1] = (unsigned char)(value >> 8);
    at[2] = (unsigned char)(value >> 16);
    at[3] = (unsigned char)(value >> 24);
}

/* The 44-byte header of a 16-bit stereo 48 kHz WAV file with data_bytes of samples. */
static void wav_header(unsigned char *header, unsigned long data_bytes) {
    memcpy(header, "RIFF\0\0\0\0WAVEfmt \20\0\0\0\1\0\2\0\0\0\0\0\0\0\0\0\4\0\20\0data\0\0\0\0", 44);
    put32(header + 4, 36 + data_bytes);
    put32(header + 24, ORB_SAMPLE_RATE);
    put32(header + 28, ORB_SAMPLE_RATE * ORB_CHANNELS * 2UL);
    put32(header + 40, data_bytes);
}

/* The samples as little-endian bytes, whatever the machine's byte order. */
static int write_samples(FILE *out, const int16_t *samples, int count) {
    unsigned char bytes[2 * ORB_CHANNELS * CHUNK_FRAMES];
    int i;
    for (i = 0; i < count; ++i) {
        bytes[2 * i] = (unsigned char)((unsigned)samples[i] & 0xFF);
        bytes[2 * i + 1] = (unsigned char)(((unsigned)samples[i] >> 8) & 0xFF);
    }
    return fwrite(bytes, 2, (size_t)count, out) == (size_t)count;
}

int main(int argc, char **argv) {
    static int16_t frames[ORB_CHANNELS * CHUNK_FRAMES];
    unsigned char header[44];
    unsigned long data_bytes = 0;
    unsigned char *data;
    size_t size = 0;
    orb_player *player;
    FILE *out;
    int result, n, wav;

    if (argc != 3) {
        fprintf(stderr, "usage: %s INPUT OUTPUT.wav|OUTPUT.raw\n", argv[0]);
        return 2;
    }
    data = read_file(argv[1], &size);
    if (data == NULL) {
        fprintf(stderr, "embed: %s: cannot be read\n", argv[1]);
        return 1;
    }
    player = orb_player_new(&result);
    if (player == NULL) {
        fprintf(stderr, "embed: %s\n", orb_result_text(result));
        free(data);
        return 1;
    }
    result = orb_player_open_memory(player, data, size);
    free(data); /* the player holds its own copy */
    if (result != ORB_RESULT_OK) {
        fprintf(stderr, "embed: %s: %s (%s)\n", argv[1], orb_result_text(result), orb_result_name(result));
        orb_player_free(player);
        return 1;
    }
    printf("%s: %ld ms\n", argv[1], orb_player_length_ms(player));

    out = fopen(argv[2], "wb");
    if (out == NULL) {
        fprintf(stderr, "embed: %s: cannot be written\n", argv[2]);
        orb_player_free(player);
        return 1;
    }
    n = (int)strlen(argv[2]);
    wav = n >= 4 && strcmp(argv[2] + n - 4, ".wav") == 0;
    wav_header(header, 0);
    if (wav && fwrite(header, 44, 1, out) != 1) result = ORB_ERR_FAILURE;
    while (result == ORB_RESULT_OK && (n = orb_player_render(player, frames, CHUNK_FRAMES)) > 0) {
        if (!write_samples(out, frames, ORB_CHANNELS * n)) result = ORB_ERR_FAILURE;
        data_bytes += 2UL * ORB_CHANNELS * (unsigned long)n;
    }
    if (result == ORB_RESULT_OK && n < 0) result = n;
    if (wav) {
        /* The sizes are known only now. */
        wav_header(header, data_bytes);
        if (fseek(out, 0, SEEK_SET) != 0 || fwrite(header, 44, 1, out) != 1) result = ORB_ERR_FAILURE;
    }
    if (fclose(out) != 0 && result == ORB_RESULT_OK) result = ORB_ERR_FAILURE;
    orb_player_free(player);
    if (result != ORB_RESULT_OK) {
        fprintf(stderr, "embed: %s: %s (%s)\n", argv[1], orb_result_text(result), orb_result_name(result));
        return 1;
    }
    return 0;
}
