// Talvinor: the customer information web application, one CGI request per
// process.
#include "main.h"
#include "web/web_application.h"

int main() {
  using talvinor::Application;
  try {
    Application.Initialize();
    Application.RegisterWebModuleClass<talvinor::TCustomerInfoModule>();
  } catch (...) {
    // Registering the one module class of this program cannot fail; should
    // it ever, the program still ends normally.
    return 0;
  }
  Application.Run();
  return 0;
}
