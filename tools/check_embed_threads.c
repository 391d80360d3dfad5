/*
 * Built by tools/check_install.sh against the installed package only: renders
 * one input in one player, then in two players on two threads at once, and
 * fails unless all three give the same frames. Usage: check_embed_threads FILE
 */
#include <orb/orb.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* One render's input and result: all three jobs share the same read-only file bytes, and each job
   gets its own samples buffer. */
struct job {
    const unsigned char *data;
    size_t size;
    int16_t *samples;
    long count; /* samples rendered; negative on failure */
};

/* Capacity of each samples buffer, counted in int16 values: 57,600,000 values, or 115,200,000
   bytes per buffer. */
#define MAX_SAMPLES (2L * 48000 * 600)

/* Opens a fresh player on the job's bytes and renders 777 per call until render returns zero or
   the buffer lacks room; count grows by 2*n per call. */
static void *render(void *arg) {
    struct job *job = (struct job *)arg;
    orb_player *player = orb_player_new(NULL);
    int n = 0;
    /* Stays -1 if the player can't be created or opened, so the job reads as failed. */
    job->count = -1;
    if (player == NULL || orb_player_open_memory(player, job->data, job->size) != ORB_RESULT_OK) goto done;
    job->count = 0;
    /* Room for a whole chunk of 1554 values is checked before each call, so a render never writes
       past MAX_SAMPLES. */
    while (job->count + 2 * 777 <= MAX_SAMPLES && (n = orb_player_render(player, job->samples + job->count, 777)) > 0) {
        job->count += 2L * n;
    }
    /* A negative render result marks the whole job failed, discarding the samples counted so far. */
    if (n < 0) job->count = -1;
done:
    orb_player_free(player);
    return NULL;
}

int main(int argc, char **argv) {
    struct job jobs[3];
    pthread_t threads[2];
    unsigned char *data;
    long size;
    int i;
    FILE *file = argc == 2 ? fopen(argv[1], "rb") : NULL;
    if (file == NULL || fseek(file, 0, SEEK_END) != 0 || (size = ftell(file)) <= 0 || fseek(file, 0, SEEK_SET) != 0) return 2;
    data = (unsigned char *)malloc((size_t)size);
    if (data == NULL || fread(data, 1, (size_t)size, file) != (size_t)size) return 2;
    fclose(file);
    for (i = 0; i < 3; ++i) {
        jobs[i].data = data;
        jobs[i].size = (size_t)size;
        jobs[i].samples = (int16_t *)malloc(sizeof(int16_t) * MAX_SAMPLES);
        if (jobs[i].samples == NULL) return 2;
    }
    /* The reference render runs on the main thread and finishes before either thread starts. */
    render(&jobs[0]);
    for (i = 0; i < 2; ++i) pthread_create(&threads[i], NULL, render, &jobs[i + 1]);
    for (i = 0; i < 2; ++i) pthread_join(threads[i], NULL);
    for (i = 1; i < 3; ++i) {
        /* A reference with zero or negative count fails every comparison, so an empty or failed
           render never passes. */
        if (jobs[0].count <= 0 || jobs[i].count != jobs[0].count ||
            memcmp(jobs[i].samples, jobs[0].samples, sizeof(int16_t) * (size_t)jobs[0].count) != 0) {
            fprintf(stderr, "player %d on its own thread differs from the lone render\n", i);
            return 1;
        }
    }
    printf("two players on two threads: %ld identical samples each\n", jobs[0].count);
    return 0;
}
