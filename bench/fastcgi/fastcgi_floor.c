/* The floor of one FastCGI request: a process that answers each request
 * with bytes it already holds and does nothing else. What a server reaches
 * with it is what the exchange allows (the connection, the records, the
 * wake-ups each way), all that it pays for.
 *
 * It serves in the way Talvinor's serving loop does (web/
 * fastcgi_application.cpp, fastcgi_connection.cpp): accepting without
 * blocking, waiting in an epoll set of its own in which the shared
 * listening socket is exclusive and put in anew before each wait (so that
 * the process that has waited longest is woken first), and closing a
 * connection once the server has closed its end. Built with -DLIBRARY_LOOP
 * it serves through libfcgi's own loop instead, with a blocking accept.
 *
 * At start it reads PROGRAM.answers (PROGRAM being its own argv[0]), lines
 * of "KEY<TAB>FILE": a request whose PATH_INFO, followed by "?" and the
 * QUERY_STRING when that is not empty, is KEY gets FILE's bytes, a whole CGI
 * answer, as it stands. Any other request gets a 404. wrk.sh writes
 * the list from the answers the page gave as a CGI program, so that the
 * server sends the same bytes as for the page itself. */
#define _GNU_SOURCE /* strdup, EPOLLEXCLUSIVE */
#include <errno.h>
#include <fcgiapp.h>
#include <fcntl.h>
#include <signal.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

struct answer {
  char* key;
  char* bytes;
  size_t size;
};

static struct answer answers[64];
static size_t answer_count;

static void fail(const char* what, const char* name) {
  fprintf(stderr, "fastcgi_floor: %s %s\n", what, name);
  exit(1);
}

static char* read_file(const char* name, size_t* size) {
  FILE* file = fopen(name, "rb");
  if (!file) fail("cannot open", name);
  if (fseek(file, 0, SEEK_END) != 0) fail("cannot seek", name);
  const long end = ftell(file);
  if (end < 0 || fseek(file, 0, SEEK_SET) != 0) fail("cannot seek", name);
  char* bytes = malloc((size_t)end + 1);
  if (!bytes || fread(bytes, 1, (size_t)end, file) != (size_t)end) fail("cannot read", name);
  fclose(file);
  *size = (size_t)end;
  return bytes;
}

static void load(const char* program) {
  char name[4096];
  if (snprintf(name, sizeof name, "%s.answers", program) >= (int)sizeof name) fail("name too long:", program);
  FILE* list = fopen(name, "r");
  if (!list) fail("cannot open", name);
  char line[8192];
  while (fgets(line, sizeof line, list)) {
    line[strcspn(line, "\n")] = '\0';
    char* tab = strchr(line, '\t');
    if (!tab) continue;
    *tab = '\0';
    if (answer_count == sizeof answers / sizeof answers[0]) fail("too many answers in", name);
    struct answer* a = &answers[answer_count++];
    a->key = strdup(line);
    a->bytes = read_file(tab + 1, &a->size);
  }
  fclose(list);
}

static const struct answer* find(const char* path_info, const char* query) {
  const size_t path_size = strlen(path_info);
  for (size_t i = 0; i < answer_count; i++) {
    const char* key = answers[i].key;
    if (strncmp(key, path_info, path_size) != 0) continue;
    if (query[0] == '\0' ? key[path_size] == '\0' : key[path_size] == '?' && strcmp(key + path_size + 1, query) == 0)
      return &answers[i];
  }
  return NULL;
}

static void answer(FCGX_Request* request) {
  static const char missing[] = "Status: 404 Not Found\r\nContent-Type: text/plain\r\n\r\nno such answer\n";
  const char* path_info = FCGX_GetParam("PATH_INFO", request->envp);
  const char* query = FCGX_GetParam("QUERY_STRING", request->envp);
  const struct answer* a = find(path_info ? path_info : "", query ? query : "");
  if (a)
    FCGX_PutStr(a->bytes, (int)a->size, request->out);
  else
    FCGX_PutStr(missing, (int)sizeof missing - 1, request->out);
}

#ifdef LIBRARY_LOOP
static void serve(FCGX_Request* request) {
  while (FCGX_Accept_r(request) >= 0) answer(request);
}
#else
static void serve(FCGX_Request* request) {
  const int flags = fcntl(0, F_GETFL);
  if (flags < 0 || fcntl(0, F_SETFL, flags | O_NONBLOCK) != 0) fail("cannot set", "O_NONBLOCK");
  const int set = epoll_create1(EPOLL_CLOEXEC);
  struct epoll_event wanted = {.events = EPOLLIN | EPOLLEXCLUSIVE};
  if (set < 0 || epoll_ctl(set, EPOLL_CTL_ADD, 0, &wanted) != 0) fail("cannot wait on", "the listening socket");
  for (;;) {
    const int accepted = FCGX_Accept_r(request);
    if (accepted == -EAGAIN || accepted == -EWOULDBLOCK) {
      epoll_ctl(set, EPOLL_CTL_DEL, 0, NULL);
      if (epoll_ctl(set, EPOLL_CTL_ADD, 0, &wanted) != 0) fail("cannot wait on", "the listening socket");
      struct epoll_event ready;
      if (epoll_wait(set, &ready, 1, -1) < 0 && errno != EINTR) return;
      continue;
    }
    if (accepted < 0) {
      if (accepted == -EINTR || accepted == -ECONNABORTED) continue;
      return;
    }
    answer(request);
    FCGX_Finish_r(request);
  }
}
#endif

int main(int argc, char** argv) {
  (void)argc;
  load(argv[0]);
  FCGX_Request request;
  if (FCGX_Init() != 0 || FCGX_InitRequest(&request, 0, 0) != 0) return 1;
  /* The library catches the stop signals and then fails every accept at
   * once; a floor has nothing to finish, so they end it where it stands. */
  signal(SIGTERM, SIG_DFL);
  signal(SIGUSR1, SIG_DFL);
  serve(&request);
  return 0;
}
