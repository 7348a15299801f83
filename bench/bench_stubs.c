/* Stand-ins for the benchmark harness (bench/e2e.mjs), written in plain C so that they cost
 * as little as possible:
 *
 *   canned-server FILE       floor for MCP start-up: answers `initialize` with line 1 of FILE and
 *                            `tools/list` with line 2, other requests with an empty result
 *   extension EXE ARGS...    Chrome with an extension that answers at once: starts EXE (the native
 *                            host) with pipes, declares every tool the host announced in "ready",
 *                            and answers each "request" frame immediately
 *   floor-extension EXE ...  the same place in the floor chain: echoes every frame back
 *   floor-host SOCKET        floor for the native host: for each connection, one line in, the same
 *                            bytes as one frame to stdout, one frame back from stdin, one line out;
 *                            a thread per connection, one frame exchange at a time
 *   floor-mcp SOCKET         floor for an `mcp` process: answers every request line; a tools/call
 *                            costs two connections (the compatibility check and the call), each
 *                            one line out and one line back
 *
 * `extension` and `floor-extension` print "pid <host pid>" on their standard output, end when
 * their standard input ends (closing the host's input, as Chrome does), and wait for the host.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

#define LIMIT 262144

static void die(const char* what) {
  perror(what);
  exit(1);
}

static int write_all(int fd, const void* data, size_t size) {
  const char* p = data;
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    p += n;
    size -= (size_t)n;
  }
  return 0;
}

static int read_exactly(int fd, void* data, size_t size) {
  char* p = data;
  while (size > 0) {
    ssize_t n = read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    p += n;
    size -= (size_t)n;
  }
  return 0;
}

static int write_frame(int fd, const char* body, size_t size) {
  unsigned char header[4] = {size & 0xFF, (size >> 8) & 0xFF, (size >> 16) & 0xFF, (size >> 24) & 0xFF};
  char buffer[4096];
  if (size + 4 <= sizeof buffer) { /* one write: the common small frame */
    memcpy(buffer, header, 4);
    memcpy(buffer + 4, body, size);
    return write_all(fd, buffer, size + 4);
  }
  return write_all(fd, header, 4) || write_all(fd, body, size);
}

/* Reads one frame into a malloc'd NUL-terminated buffer; NULL at the end of input. */
static char* read_frame(int fd, size_t* size) {
  unsigned char header[4];
  if (read_exactly(fd, header, 4)) return NULL;
  size_t n = header[0] | header[1] << 8 | header[2] << 16 | (size_t)header[3] << 24;
  if (n > LIMIT) return NULL;
  char* body = malloc(n + 1);
  if (!body || read_exactly(fd, body, n)) {
    free(body);
    return NULL;
  }
  body[n] = 0;
  *size = n;
  return body;
}

/* Reads one line (without its line feed) into buffer; returns its length or -1. */
static ssize_t read_line(int fd, char* buffer, size_t capacity) {
  size_t used = 0;
  while (used < capacity) {
    ssize_t n = read(fd, buffer + used, capacity - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    char* newline = memchr(buffer + used, '\n', (size_t)n);
    used += (size_t)n;
    if (newline) return newline - buffer;
  }
  return -1;
}

/* Copies the text of the JSON string member `"key":"..."` (no escapes expected) into out. */
static int string_member(const char* json, const char* key, char* out, size_t capacity) {
  char pattern[64];
  snprintf(pattern, sizeof pattern, "\"%s\":\"", key);
  const char* start = strstr(json, pattern);
  if (!start) return -1;
  start += strlen(pattern);
  const char* end = strchr(start, '"');
  if (!end || (size_t)(end - start) >= capacity) return -1;
  memcpy(out, start, (size_t)(end - start));
  out[end - start] = 0;
  return 0;
}

/* ---- Chrome and the extension -------------------------------------------------------------- */

static pid_t spawn_with_pipes(char** argv, int* to_child, int* from_child) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC)) die("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &actions, NULL, argv, environ)) die("posix_spawn");
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  *to_child = in[1];
  *from_child = out[0];
  return pid;
}

struct chrome {
  int to_host;
  int from_host;
  int echo;
  char tools[8192]; /* the JSON array of tool names from "ready" */
};

/* Answers one frame from the host, as an extension that does no work. */
static void answer(struct chrome* c, const char* body, size_t size) {
  if (c->echo) {
    write_frame(c->to_host, body, size);
    return;
  }
  char type[64], id[128], command[128], reply[16384];
  if (string_member(body, "type", type, sizeof type)) return;
  if (strcmp(type, "ready") == 0) {
    const char* tools = strstr(body, "\"tools\":[");
    const char* end = tools ? strchr(tools, ']') : NULL;
    if (!end || (size_t)(end - tools) >= sizeof c->tools) return;
    tools += strlen("\"tools\":");
    memcpy(c->tools, tools, (size_t)(end + 1 - tools));
    c->tools[end + 1 - tools] = 0;
    int n = snprintf(reply, sizeof reply,
                     "{\"tools\":%s,\"type\":\"capabilities\",\"version\":\"1.0.4\"}", c->tools);
    write_frame(c->to_host, reply, (size_t)n);
    return;
  }
  if (strcmp(type, "request") != 0) return; /* cancel, toolbar_done */
  if (string_member(body, "id", id, sizeof id) || string_member(body, "command", command, sizeof command)) {
    return;
  }
  int n;
  if (strcmp(command, "connection_info") == 0) {
    n = snprintf(reply, sizeof reply,
                 "{\"id\":\"%s\",\"result\":{\"connectorVersion\":\"1.0.4\",\"extensionVersion\":"
                 "\"1.0.4\",\"tools\":%s}}",
                 id, c->tools);
  } else {
    n = snprintf(reply, sizeof reply, "{\"id\":\"%s\",\"result\":{\"spaces\":[]}}", id);
  }
  write_frame(c->to_host, reply, (size_t)n);
}

static int run_chrome(char** host_argv, int echo) {
  struct chrome c = {.echo = echo};
  pid_t host = spawn_with_pipes(host_argv, &c.to_host, &c.from_host);
  printf("pid %d\n", (int)host);
  fflush(stdout);
  struct pollfd fds[2] = {{.fd = c.from_host, .events = POLLIN}, {.fd = 0, .events = POLLIN}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      die("poll");
    }
    if (fds[1].revents) { /* our own input ended: Chrome closes the host's input */
      char scratch[256];
      if (read(0, scratch, sizeof scratch) <= 0) break;
    }
    if (fds[0].revents) {
      size_t size;
      char* body = read_frame(c.from_host, &size);
      if (!body) break;
      answer(&c, body, size);
      free(body);
    }
  }
  close(c.to_host);
  if (echo) kill(host, SIGTERM); /* the floor host has no reason to watch its input */
  for (int i = 0; i < 200; ++i) { /* the host ends by itself; give it 2 s */
    int status;
    if (waitpid(host, &status, WNOHANG) == host) return 0;
    struct timespec tick = {0, 10 * 1000 * 1000};
    nanosleep(&tick, NULL);
  }
  kill(host, SIGKILL);
  waitpid(host, NULL, 0);
  return 0;
}

/* ---- floor host ---------------------------------------------------------------------------- */

static pthread_mutex_t chrome_lock = PTHREAD_MUTEX_INITIALIZER;

static void* serve_connection(void* arg) {
  int fd = (int)(intptr_t)arg;
  char* line = malloc(LIMIT);
  ssize_t n = read_line(fd, line, LIMIT);
  if (n >= 0) {
    pthread_mutex_lock(&chrome_lock);
    size_t size = 0;
    char* reply = write_frame(1, line, (size_t)n) ? NULL : read_frame(0, &size);
    pthread_mutex_unlock(&chrome_lock);
    if (reply) {
      reply = realloc(reply, size + 1);
      reply[size] = '\n';
      write_all(fd, reply, size + 1);
      free(reply);
    }
  }
  free(line);
  close(fd);
  return NULL;
}

static int listen_on(const char* path) {
  struct sockaddr_un address = {.sun_family = AF_UNIX};
  if (strlen(path) >= sizeof address.sun_path) die("socket path too long");
  strcpy(address.sun_path, path);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  unlink(path);
  if (fd < 0 || bind(fd, (struct sockaddr*)&address, sizeof address) || listen(fd, 64)) die(path);
  return fd;
}

static _Noreturn void run_floor_host(const char* path) {
  int listener = listen_on(path);
  for (;;) {
    int fd = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      die("accept");
    }
    pthread_t thread;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (pthread_create(&thread, &attributes, serve_connection, (void*)(intptr_t)fd)) close(fd);
    pthread_attr_destroy(&attributes);
  }
}

/* ---- floor mcp ----------------------------------------------------------------------------- */

/* The id member of a JSON-RPC request, as raw JSON text (a number or a string). */
static int request_id(const char* line, char* out, size_t capacity) {
  const char* start = strstr(line, "\"id\":");
  if (!start) return -1;
  start += 5;
  size_t n = strcspn(start, ",}");
  if (n >= capacity) return -1;
  memcpy(out, start, n);
  out[n] = 0;
  return 0;
}

static int exchange(const char* path, const char* request, size_t size) {
  struct sockaddr_un address = {.sun_family = AF_UNIX};
  strcpy(address.sun_path, path);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, (struct sockaddr*)&address, sizeof address)) {
    if (fd >= 0) close(fd);
    return -1;
  }
  char reply[16384];
  int result = write_all(fd, request, size) || read_line(fd, reply, sizeof reply) < 0 ? -1 : 0;
  close(fd);
  return result;
}

static int run_floor_mcp(const char* path) {
  /* A request of the same shape and size as the real one. */
  static const char request[] =
      "{\"secret\":\"0000000000000000000000000000000000000000000000000000000000000000\","
      "\"version\":\"1.0.4\",\"agentId\":\"00000000-0000-4000-8000-000000000000\","
      "\"client\":\"other\",\"command\":\"list_spaces\",\"args\":{}}\n";
  static char line[LIMIT];
  FILE* in = stdin;
  while (fgets(line, sizeof line, in)) {
    char id[64], out[512];
    if (request_id(line, id, sizeof id)) continue; /* a notification */
    int n;
    if (strstr(line, "\"tools/call\"")) {
      int failed = exchange(path, request, sizeof request - 1) || exchange(path, request, sizeof request - 1);
      n = snprintf(out, sizeof out,
                   "{\"jsonrpc\":\"2.0\",\"id\":%s,\"result\":{\"content\":[{\"type\":\"text\",\"text\":"
                   "\"{\\\"spaces\\\":[]}\"}],\"isError\":%s}}\n",
                   id, failed ? "true" : "false");
    } else {
      n = snprintf(out, sizeof out, "{\"jsonrpc\":\"2.0\",\"id\":%s,\"result\":{}}\n", id);
    }
    if (write_all(1, out, (size_t)n)) return 1;
  }
  return 0;
}

/* ---- canned MCP server --------------------------------------------------------------------- */

static int run_canned_server(const char* file) {
  FILE* f = fopen(file, "r");
  if (!f) die(file);
  static char initialize[LIMIT], tools[LIMIT], line[LIMIT];
  if (!fgets(initialize, sizeof initialize, f) || !fgets(tools, sizeof tools, f)) die("canned file");
  fclose(f);
  while (fgets(line, sizeof line, stdin)) {
    char id[64], out[256];
    if (request_id(line, id, sizeof id)) continue;
    if (strstr(line, "\"method\":\"initialize\"")) {
      if (write_all(1, initialize, strlen(initialize))) return 1;
    } else if (strstr(line, "\"method\":\"tools/list\"")) {
      if (write_all(1, tools, strlen(tools))) return 1;
    } else {
      int n = snprintf(out, sizeof out, "{\"jsonrpc\":\"2.0\",\"id\":%s,\"result\":{}}\n", id);
      if (write_all(1, out, (size_t)n)) return 1;
    }
  }
  return 0;
}

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  if (argc >= 3 && strcmp(argv[1], "canned-server") == 0) return run_canned_server(argv[2]);
  if (argc >= 3 && strcmp(argv[1], "extension") == 0) return run_chrome(argv + 2, 0);
  if (argc >= 3 && strcmp(argv[1], "floor-extension") == 0) return run_chrome(argv + 2, 1);
  if (argc >= 3 && strcmp(argv[1], "floor-host") == 0) run_floor_host(argv[2]);
  if (argc >= 3 && strcmp(argv[1], "floor-mcp") == 0) return run_floor_mcp(argv[2]);
  fprintf(stderr,
          "usage: bench_stubs canned-server FILE | extension EXE ARGS... | floor-extension EXE "
          "ARGS... | floor-host SOCKET | floor-mcp SOCKET\n");
  return 2;
}
