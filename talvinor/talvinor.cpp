// Talvinor: the customer information web application, one CGI request per
// process, or many in one process under a FastCGI process manager.
#include "data/connection.h"
#include "main.h"
#include "request_confinement.h"
#include "web/web_application.h"

int main() {
  using talvinor::Application;
  // This program only reads its database: the engine may neither wait on a
  // file nor write one beside it.
  talvinor::UseReadOnlyEngineFiles();
  try {
    Application.Initialize();
    Application.RegisterWebModuleClass<talvinor::TCustomerInfoModule>();
  } catch (...) {
    // Registering the one module class of this program cannot fail; should
    // it ever, the program still ends normally.
    return 0;
  }
  Application.RequestReadProc = talvinor::ConfineToRequest;
  Application.ListeningProc = talvinor::ConfineToRequests;
  Application.Run();
  return 0;
}
