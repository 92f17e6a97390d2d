// Runs a group of commands side by side and reports medians.
//
//   measure RUNS WARMUP SPEC_FILE RAW_FILE
//       Each line of SPEC_FILE is one command: LABEL, EXIT, then the words of the command, all
//       separated by tabs. Leading words of the form NAME=VALUE are set in the environment (as
//       env(1) would), the rest is executed directly, without a shell. EXIT is the exit status
//       the command must end with. Standard output goes to /dev/null, standard error to
//       RAW_FILE.stderr.
//       The commands run in turns (first, second, ..., first, second, ...): WARMUP turns that
//       are not counted, then RUNS turns. Each run's wall time (from fork to the end of wait4),
//       CPU time (user + system, children included) and peak resident set size (ru_maxrss of
//       wait4: the largest process of the command's tree) are written to RAW_FILE, and one
//       Markdown table row per command goes to standard output with the medians.
//       A line "ratio<TAB>A<TAB>B" asks for the ratio of command A to command B (by label): the
//       ratio of wall times, CPU times and peak RSS is computed run by run within each turn,
//       and its median is printed as one more table row after the commands.
//
//   measure --free-port
//       Prints a loopback port that nothing listens on (bound, read and closed).
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define MAX_COMMANDS 16
#define MAX_WORDS 64

typedef struct {
    char label[128];
    int expect;
    char* words[MAX_WORDS];
    int count;
    double *wall, *cpu, *rss;
    int failures;
} Command;

static int free_port(void) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in addr = {.sin_family = AF_INET, .sin_port = 0};
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || bind(fd, (struct sockaddr*)&addr, sizeof addr) != 0 ||
        getsockname(fd, (struct sockaddr*)&addr, &len) != 0) {
        perror("free port");
        return 1;
    }
    printf("%d\n", ntohs(addr.sin_port));
    close(fd);
    return 0;
}

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static int compare(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

static double median(const double* values, int n) {
    double* sorted = malloc(sizeof(double) * (size_t)n);
    memcpy(sorted, values, sizeof(double) * (size_t)n);
    qsort(sorted, (size_t)n, sizeof(double), compare);
    double m = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    free(sorted);
    return m;
}

// Runs one command once; fills wall ms, CPU ms and peak RSS KiB. Returns its exit status.
static int run_once(const Command* c, int err_fd, double* wall, double* cpu, double* rss) {
    double start = now_ms();
    pid_t pid = fork();
    if (pid == 0) {
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(err_fd, 2);
        int i = 0;
        for (; i < c->count && strchr(c->words[i], '=') && c->words[i][0] != '/'; ++i) {
            putenv(c->words[i]);
        }
        execvp(c->words[i], c->words + i);
        perror(c->words[i]);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    wait4(pid, &status, 0, &usage);
    *wall = now_ms() - start;
    *cpu = (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
#ifdef __APPLE__
    *rss = (double)usage.ru_maxrss / 1024; // bytes there, KiB on Linux
#else
    *rss = (double)usage.ru_maxrss;
#endif
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "--free-port") == 0) {
        return free_port();
    }
    if (argc != 5) {
        fprintf(stderr, "usage: measure RUNS WARMUP SPEC_FILE RAW_FILE | measure --free-port\n");
        return 2;
    }
    const int runs = atoi(argv[1]);
    const int warmup = atoi(argv[2]);
    FILE* list = fopen(argv[3], "r");
    FILE* raw = fopen(argv[4], "w");
    char err_path[4096];
    snprintf(err_path, sizeof err_path, "%s.stderr", argv[4]);
    int err_fd = open(err_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!list || !raw || err_fd < 0 || runs < 1) {
        perror("measure");
        return 2;
    }
    Command commands[MAX_COMMANDS];
    int n = 0;
    char* pairs[MAX_COMMANDS][2];
    int pair_count = 0;
    char* line = NULL;
    size_t cap = 0;
    while (getline(&line, &cap, list) > 0 && n < MAX_COMMANDS) {
        line[strcspn(line, "\n")] = '\0';
        if (line[0] == '\0' || line[0] == '#') {
            continue;
        }
        if (strncmp(line, "ratio\t", 6) == 0 && pair_count < MAX_COMMANDS) {
            char* save = NULL;
            char* copy = strdup(line + 6);
            pairs[pair_count][0] = strtok_r(copy, "\t", &save);
            pairs[pair_count][1] = strtok_r(NULL, "\t", &save);
            ++pair_count;
            continue;
        }
        Command* c = &commands[n];
        memset(c, 0, sizeof *c);
        char* save = NULL;
        char* copy = strdup(line);
        snprintf(c->label, sizeof c->label, "%s", strtok_r(copy, "\t", &save));
        c->expect = atoi(strtok_r(NULL, "\t", &save));
        for (char* word; (word = strtok_r(NULL, "\t", &save)) && c->count < MAX_WORDS - 1;) {
            c->words[c->count++] = word;
        }
        c->wall = calloc((size_t)runs, sizeof(double));
        c->cpu = calloc((size_t)runs, sizeof(double));
        c->rss = calloc((size_t)runs, sizeof(double));
        ++n;
    }
    fprintf(raw, "label\trun\twall_ms\tcpu_ms\tmaxrss_kib\n");
    for (int turn = -warmup; turn < runs; ++turn) {
        for (int i = 0; i < n; ++i) {
            Command* c = &commands[i];
            double wall, cpu, rss;
            int status = run_once(c, err_fd, &wall, &cpu, &rss);
            if (status != c->expect) {
                ++c->failures;
                fprintf(stderr, "measure: %s exited with %d, expected %d\n", c->label, status,
                        c->expect);
            }
            if (turn >= 0) {
                c->wall[turn] = wall;
                c->cpu[turn] = cpu;
                c->rss[turn] = rss;
                fprintf(raw, "%s\t%d\t%.3f\t%.3f\t%.0f\n", c->label, turn, wall, cpu, rss);
            }
        }
    }
    for (int i = 0; i < n; ++i) {
        const Command* c = &commands[i];
        printf("| %s | %.1f | %.1f | %.1f |%s\n", c->label, median(c->wall, runs),
               median(c->cpu, runs), median(c->rss, runs) / 1024.0,
               c->failures ? " FAILED RUNS" : "");
    }
    double* wall_ratio = calloc((size_t)runs, sizeof(double));
    double* cpu_ratio = calloc((size_t)runs, sizeof(double));
    double* rss_ratio = calloc((size_t)runs, sizeof(double));
    for (int p = 0; p < pair_count; ++p) {
        const Command *a = NULL, *b = NULL;
        for (int i = 0; i < n; ++i) {
            if (strcmp(commands[i].label, pairs[p][0]) == 0) {
                a = &commands[i];
            }
            if (pairs[p][1] && strcmp(commands[i].label, pairs[p][1]) == 0) {
                b = &commands[i];
            }
        }
        if (!a || !b) {
            fprintf(stderr, "measure: no such pair %s / %s\n", pairs[p][0], pairs[p][1]);
            return 2;
        }
        for (int r = 0; r < runs; ++r) {
            wall_ratio[r] = a->wall[r] / b->wall[r];
            cpu_ratio[r] = b->cpu[r] > 0 ? a->cpu[r] / b->cpu[r] : 0;
            rss_ratio[r] = a->rss[r] / b->rss[r];
        }
        printf("| ratio %s / %s | %.3f | %.3f | %.3f |\n", a->label, b->label,
               median(wall_ratio, runs), median(cpu_ratio, runs), median(rss_ratio, runs));
    }
    fclose(raw);
    int failed = 0;
    for (int i = 0; i < n; ++i) {
        failed |= commands[i].failures != 0;
    }
    return failed;
}
