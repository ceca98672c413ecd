/* stdin_exec FILE PROGRAM: opens FILE as standard input and becomes PROGRAM,
 * with the environment unchanged. hyperfine gives its commands /dev/null as
 * standard input, so cases with a request body run through this;
 * cgi/requests.sh runs the floor through it as well and takes only the
 * difference. */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc != 3) {
    fputs("usage: stdin_exec FILE PROGRAM\n", stderr);
    return 2;
  }
  const int fd = open(argv[1], O_RDONLY);
  if (fd < 0 || dup2(fd, STDIN_FILENO) < 0) {
    perror(argv[1]);
    return 2;
  }
  if (fd != STDIN_FILENO) close(fd);
  char* program_argv[] = {argv[2], NULL};
  execve(argv[2], program_argv, environ);
  perror(argv[2]);
  return 2;
}
