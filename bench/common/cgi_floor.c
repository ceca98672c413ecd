/* The floor of one CGI request: a statically linked process that writes a
 * fixed answer of ANSWER_SIZE bytes to standard output and ends. It is built
 * once per answer size, so its only work is the write itself.
 *
 * Built with -DANSWER_CONFINED it is the confined floor: before writing it
 * confines itself with the least the kernel offers (confined_floor.h). */
#define _GNU_SOURCE /* O_PATH and syscall, for the confined floor */
#include <stddef.h>
#include <unistd.h>

#ifdef ANSWER_CONFINED
#include "confined_floor.h"
#endif

#ifndef ANSWER_SIZE
#error "build with -DANSWER_SIZE=<bytes>"
#endif

/* One byte more keeps the array legal for an empty answer; the first byte is
 * not zero, so the answer lives in the file like a program's own texts.
 * Built with -DANSWER_CGI the answer starts with a header line, so that a
 * web server takes it as a CGI answer (fastcgi/wrk.sh). */
#ifdef ANSWER_CGI
static const char answer[ANSWER_SIZE + 1] = "Content-Type: text/plain\r\n\r\n";
#else
static const char answer[ANSWER_SIZE + 1] = {'S'};
#endif

/* The folder of the confined floor's one read rule. */
#ifndef ANSWER_RULE_PATH
#define ANSWER_RULE_PATH "/"
#endif

int main(void) {
#ifdef ANSWER_CONFINED
  FloorConfine(ANSWER_RULE_PATH);
#endif
  const char* next = answer;
  size_t left = ANSWER_SIZE;
  while (left > 0) {
    const ssize_t put = write(STDOUT_FILENO, next, left);
    if (put <= 0) return 0;
    next += put;
    left -= (size_t)put;
  }
  return 0;
}
