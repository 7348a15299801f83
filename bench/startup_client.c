/* The start-up benchmark's client, in plain C so that nothing of its own hides the figure: it
 * spawns an MCP server on pipes and times one whole session, the way an agent starts the
 * connector for every session:
 *
 *   spawn -> `initialize` request -> answer -> `notifications/initialized` and `tools/list`
 *   -> answer -> end of input -> exit
 *
 * Usage: startup_client RUNS CANNED_FILE SERVER ARGS... -- FLOOR ARGS...
 *
 * It first runs SERVER once and writes its two answers to CANNED_FILE (the floor, bench_stubs
 * canned-server, answers with exactly those lines), then runs both commands alternately, RUNS
 * measured sessions each after a few warm-up sessions, so that a busy machine slows both alike.
 * Prints one JSON object with the medians per command: spawn to the `initialize` answer, spawn
 * to the `tools/list` answer, spawn to exit (all in milliseconds) and the peak resident set size
 * of the server process (ru_maxrss, KiB). A session that fails ends the run with status 1.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

#define WARMUP 5
#define MAX_RUNS 1000

static const char kInitialize[] =
    "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"protocolVersion\":"
    "\"2025-06-18\",\"capabilities\":{},\"clientInfo\":{\"name\":\"bench\",\"version\":\"1\"}}}\n";
static const char kListTools[] =
    "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\",\"params\":{}}\n"
    "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/list\",\"params\":{}}\n";

struct session {
  double initialize_ms;
  double tools_list_ms;
  double exit_ms;
  long peak_rss_kb;
};

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static int write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    data += n;
    size -= (size_t)n;
  }
  return 0;
}

/* The server's output so far; lines are taken from its front. */
struct reader {
  int fd;
  char* data;
  size_t used;
  size_t capacity;
};

/* Reads until a whole line is buffered; returns its length (line feed included) or -1. */
static ssize_t read_line(struct reader* r) {
  for (;;) {
    char* newline = memchr(r->data, '\n', r->used);
    if (newline) return newline + 1 - r->data;
    if (r->used == r->capacity) {
      r->capacity = r->capacity ? r->capacity * 2 : 65536;
      r->data = realloc(r->data, r->capacity);
      if (!r->data) return -1;
    }
    ssize_t n = read(r->fd, r->data + r->used, r->capacity - r->used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    r->used += (size_t)n;
  }
}

static void drop_line(struct reader* r, size_t size) {
  memmove(r->data, r->data + size, r->used - size);
  r->used -= size;
}

static pid_t spawn_server(char** argv, int* to_server, int* from_server) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC)) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int failed = posix_spawn(&pid, argv[0], &actions, NULL, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  if (failed) {
    close(in[1]);
    close(out[0]);
    return -1;
  }
  *to_server = in[1];
  *from_server = out[0];
  return pid;
}

/* One whole session; when `record` is set, the two answers are written to it. */
static int run_session(char** argv, struct session* s, FILE* record) {
  double start = now_ms();
  int to_server, from_server;
  pid_t pid = spawn_server(argv, &to_server, &from_server);
  if (pid < 0) return -1;
  struct reader r = {.fd = from_server};
  int failed = write_all(to_server, kInitialize, sizeof kInitialize - 1);
  ssize_t n = failed ? -1 : read_line(&r);
  s->initialize_ms = now_ms() - start;
  if (n > 0 && record) fwrite(r.data, 1, (size_t)n, record);
  if (n > 0) drop_line(&r, (size_t)n);
  failed = n <= 0 || write_all(to_server, kListTools, sizeof kListTools - 1);
  n = failed ? -1 : read_line(&r);
  s->tools_list_ms = now_ms() - start;
  if (n > 0 && record) fwrite(r.data, 1, (size_t)n, record);
  close(to_server);
  int status = 0;
  struct rusage usage;
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  s->exit_ms = now_ms() - start;
  s->peak_rss_kb = usage.ru_maxrss;
  close(from_server);
  free(r.data);
  return n > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

static int by_value(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

static double median(double* values, int count) {
  qsort(values, (size_t)count, sizeof *values, by_value);
  return values[count / 2];
}

static void print_medians(const char* name, struct session* runs, int count) {
  static double values[MAX_RUNS];
  printf("\"%s\":{", name);
  for (int i = 0; i < count; ++i) values[i] = runs[i].initialize_ms;
  printf("\"initialize_ms\":%.3f,", median(values, count));
  for (int i = 0; i < count; ++i) values[i] = runs[i].tools_list_ms;
  printf("\"tools_list_ms\":%.3f,", median(values, count));
  for (int i = 0; i < count; ++i) values[i] = runs[i].exit_ms;
  printf("\"session_ms\":%.3f,", median(values, count));
  for (int i = 0; i < count; ++i) values[i] = (double)runs[i].peak_rss_kb;
  printf("\"peak_rss_kb\":%.0f}", median(values, count));
}

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  int separator = 0;
  for (int i = 4; i < argc; ++i) {
    if (strcmp(argv[i], "--") == 0) separator = i;
  }
  int runs = argc > 1 ? atoi(argv[1]) : 0;
  if (argc < 6 || separator == 0 || separator + 1 >= argc || runs < 1 || runs > MAX_RUNS) {
    fprintf(stderr, "usage: startup_client RUNS CANNED_FILE SERVER ARGS... -- FLOOR ARGS...\n");
    return 2;
  }
  char** server = argv + 3;
  char** floor = argv + separator + 1;
  argv[separator] = NULL;

  struct session scratch;
  FILE* record = fopen(argv[2], "w");
  if (!record) {
    perror(argv[2]);
    return 1;
  }
  int failed = run_session(server, &scratch, record);
  if (fclose(record) || failed) {
    fprintf(stderr, "startup_client: the server's session failed\n");
    return 1;
  }
  static struct session real[MAX_RUNS], canned[MAX_RUNS];
  for (int i = -WARMUP; i < runs; ++i) {
    struct session* a = i < 0 ? &scratch : &real[i];
    struct session* b = i < 0 ? &scratch : &canned[i];
    if (run_session(server, a, NULL) || run_session(floor, b, NULL)) {
      fprintf(stderr, "startup_client: a session failed\n");
      return 1;
    }
  }
  printf("{");
  print_medians("server", real, runs);
  printf(",");
  print_medians("floor", canned, runs);
  printf("}\n");
  return 0;
}
