/* Times the start-up of programs on files, interleaved: each round runs the
 * first program on every file, then each further program on the same file,
 * so that a slow moment of the machine falls on all of them alike. Prints,
 * per file, the median and fastest wall-clock time of each program in
 * milliseconds and the ratio of each median to the first program's.
 * Usage: startup_timer [-a OPTION] ROUNDS FILE... -- PROGRAM...
 * With -a, every program gets OPTION before the file.
 * The programs' output goes to /dev/null. */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static const char* option = NULL;

static double run_once(const char* program, const char* file, posix_spawn_file_actions_t* quiet) {
    char* argv[] = {(char*)program, (char*)file, NULL, NULL};
    if (option) {
        argv[1] = (char*)option;
        argv[2] = (char*)file;
    }
    pid_t pid;
    int status;
    double start = now_ms();
    if (posix_spawn(&pid, program, quiet, NULL, argv, environ) != 0) {
        fprintf(stderr, "cannot start %s\n", program);
        exit(2);
    }
    waitpid(pid, &status, 0);
    double elapsed = now_ms() - start;
    if (!WIFEXITED(status)) {
        fprintf(stderr, "%s did not exit normally on %s\n", program, file);
        exit(2);
    }
    return elapsed;
}

static int by_value(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

int main(int argc, char** argv) {
    if (argc > 2 && strcmp(argv[1], "-a") == 0) {
        option = argv[2];
        argv += 2;
        argc -= 2;
    }
    int split = 2;
    while (split < argc && strcmp(argv[split], "--") != 0) ++split;
    int rounds = argc > 1 ? atoi(argv[1]) : 0;
    int files = split - 2, programs = argc - split - 1;
    if (rounds < 1 || files < 1 || programs < 1) {
        fprintf(stderr, "usage: startup_timer [-a OPTION] ROUNDS FILE... -- PROGRAM...\n");
        return 2;
    }
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);

    size_t cells = (size_t)files * programs;
    double* times = malloc(sizeof(double) * cells * rounds);
    if (!times) return 2;
    for (int r = -1; r < rounds; ++r) { /* round -1 warms the caches */
        for (int f = 0; f < files; ++f) {
            for (int p = 0; p < programs; ++p) {
                double t = run_once(argv[split + 1 + p], argv[2 + f], &quiet);
                if (r >= 0) times[((size_t)f * programs + p) * rounds + r] = t;
            }
        }
    }
    for (int f = 0; f < files; ++f) {
        const char* name = strrchr(argv[2 + f], '/');
        printf("%-18s", name ? name + 1 : argv[2 + f]);
        double floor_median = 0, floor_min = 0;
        for (int p = 0; p < programs; ++p) {
            double* t = times + ((size_t)f * programs + p) * rounds;
            qsort(t, rounds, sizeof *t, by_value);
            double median = t[rounds / 2];
            if (p == 0) {
                floor_median = median;
                floor_min = t[0];
                printf("  %6.3f %6.3f", median, t[0]);
            } else {
                printf("  %6.3f %6.3f x%4.2f x%4.2f", median, t[0], median / floor_median, t[0] / floor_min);
            }
        }
        printf("\n");
    }
    free(times);
    return 0;
}
