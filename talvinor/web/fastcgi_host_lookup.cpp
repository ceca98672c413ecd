// The FastCGI library can open sockets of its own by host name and port
// (its "host:port" bind and connect), which Talvinor never asks of it: the
// process manager hands the listening socket over as standard input. In a
// static program that unused code would link the C library's host lookup
// and its whole name-service machinery, more code and data for every CGI
// process to map at its start. This lookup, which finds no host, stands in
// for it in the static program.
#include <netdb.h>

extern "C" hostent* gethostbyname(const char*) {
  h_errno = NO_RECOVERY;
  return nullptr;
}
