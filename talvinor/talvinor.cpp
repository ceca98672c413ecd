// Talvinor: the customer information web application, one CGI request per
// process, or many in one process under a FastCGI process manager.
#include <string_view>

#include "data/alias.h"
#include "data/process_connections.h"
#include "database_failure_detail.h"
#include "main.h"
#include "request_confinement.h"
#include "setting_warnings.h"
#include "web/failure_log.h"
#include "web/web_application.h"

namespace {

// The process variables that a FastCGI request may set for itself while it
// is served: the C library's locale and time zone, and the database aliases.
constexpr std::string_view kRequestVariables[] = {"LC_ALL", "LC_NUMERIC", "LC_MONETARY", "LC_TIME", "LANG", "TZ"};
constexpr std::string_view kRequestVariablePrefixes[] = {talvinor::kAliasVariablePrefix};

}  // namespace

int main() {
  using talvinor::Application;
  // This program only reads its database: the engine may neither wait on a
  // file nor write one beside it.
  talvinor::UseReadOnlyEngineFiles();
  // Each failure answer and each setting that looks like ours but is not
  // gets a line in the server's error log.
  talvinor::InstallFailureLog("talvinor", talvinor::DatabaseFailureDetail);
  Application.VariablesProc = talvinor::WarnAboutSettings;
  try {
    Application.Initialize();
    Application.RegisterWebModuleClass<talvinor::TCustomerInfoModule>();
  } catch (...) {
    // Registering the one module class of this program cannot fail; should
    // it ever, the program still ends normally.
    return 0;
  }
  Application.RequestReadProc = talvinor::ConfineToRequest;
  // Serving many requests, the process keeps its database connections
  // between them; each request still reads a snapshot of its own.
  Application.ListeningProc = [] {
    talvinor::KeepConnectionsBetweenRequests();
    talvinor::ConfineToRequests();
  };
  Application.RequestDoneProc = talvinor::EndRequestSnapshots;
  Application.AdoptedVariables = {kRequestVariables, kRequestVariablePrefixes};
  Application.Run();
  talvinor::CloseKeptConnections();
  return 0;
}
