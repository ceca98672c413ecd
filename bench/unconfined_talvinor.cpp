// unconfined_talvinor: talvinor as installed but without the kernel
// confinement, for bench/fastcgi.sh to count its instructions under
// callgrind (which cannot run a confined process: the filter refuses the
// executable memory its translation needs). In FastCGI mode the confinement
// is applied once, before the first request, so a request runs the same code.
#include "data/connection.h"
#include "data/connection_keeper.h"
#include "main.h"
#include "web/web_application.h"

int main() {
  using talvinor::Application;
  talvinor::UseReadOnlyEngineFiles();
  try {
    Application.Initialize();
    Application.RegisterWebModuleClass<talvinor::TCustomerInfoModule>();
  } catch (...) {
    return 0;
  }
  Application.ListeningProc = talvinor::KeepConnectionsBetweenRequests;
  Application.RequestDoneProc = talvinor::EndRequestSnapshots;
  Application.Run();
  talvinor::CloseKeptConnections();
  return 0;
}
