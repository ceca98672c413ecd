// Pindrel, a CGI test script: whatever the request, it answers with one small
// page showing the server administrator, the extra path, the server name and
// the query string, as the request carries them (HTML-escaped, not decoded).
#include "escape_html.h"
#include "process_confinement.h"
#include "wynCGI.h"

int main() {
  using namespace pindrel;
  ReadCGIRequest();
  // From here on the page needs its request's variables and standard output
  // alone: it can open no file, run no program, make no socket.
  confinement::TAllowance allowance;
  allowance.OpensFiles = false;
  confinement::Confine(allowance);
  RESPONSE_BODY = "<html><head><title>Test CGI script</title></head><body>Server Admin = ";
  RESPONSE_BODY += EscapeHTML(SERVER_ADMIN);
  RESPONSE_BODY += "<br>";
  RESPONSE_BODY += "PATH_INFO = ";
  RESPONSE_BODY += EscapeHTML(PATH_INFO);
  RESPONSE_BODY += "<br>";
  RESPONSE_BODY += "SERVER_NAME = ";
  RESPONSE_BODY += EscapeHTML(SERVER_NAME);
  RESPONSE_BODY += "<br>";
  RESPONSE_BODY += "QUERY_STRING = ";
  RESPONSE_BODY += EscapeHTML(QUERY_STRING);
  RESPONSE_BODY += "<br>";
  RESPONSE_BODY += "</body></html>";
  WriteCGIResponse();
  return 0;
}
