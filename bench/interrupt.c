// How long brovik-selmo takes from SIGINT to its exit while a tool call is in flight: the call
// is cancelled (one notification to the application), the session ended (one DELETE), the
// failure reported. Each run calls `image x` on a canned application that holds tools/call open
// and adds a line to NOTICE_FILE when it does; the signal goes out as soon as that line is there.
//
// Usage: interrupt RUNS NOTICE_FILE URL BINARY
//   Prints the median, 90th percentile and largest time in milliseconds, and how many runs ended
//   with another status than 130.
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static off_t size_of(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 ? st.st_size : 0;
}

static int by_value(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: interrupt RUNS NOTICE_FILE URL BINARY\n");
        return 2;
    }
    const int runs = atoi(argv[1]);
    const char* notice = argv[2];
    double* took = calloc((size_t)runs, sizeof *took);
    int odd = 0;
    char env_url[1024];
    snprintf(env_url, sizeof env_url, "BROVIK_SELMO_STUDIO_URL=%s", argv[3]);
    for (int i = 0; i < runs; ++i) {
        const off_t before = size_of(notice);
        const pid_t pid = fork();
        if (pid == 0) {
            const int null_fd = open("/dev/null", O_RDWR);
            dup2(null_fd, 0);
            dup2(null_fd, 1);
            dup2(null_fd, 2);
            char* child_argv[] = {argv[4], "image", "x", "--timeout", "60", NULL};
            char* child_env[] = {env_url, NULL};
            execve(argv[4], child_argv, child_env);
            _exit(127);
        }
        // The call is in flight once the application has held it.
        const double give_up = now_ms() + 10000;
        while (size_of(notice) == before && now_ms() < give_up) {
            usleep(500);
        }
        const double start = now_ms();
        kill(pid, SIGINT);
        int status = 0;
        waitpid(pid, &status, 0);
        took[i] = now_ms() - start;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 130) {
            ++odd;
        }
    }
    qsort(took, (size_t)runs, sizeof *took, by_value);
    printf("| %d | %.1f | %.1f | %.1f | %d |\n", runs, took[runs / 2], took[(runs * 9) / 10],
           took[runs - 1], odd);
    free(took);
    return odd == 0 ? 0 : 1;
}
