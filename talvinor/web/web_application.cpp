/*
 * Makes the web module lazily from the one registered class and lets it serve requests until it is
 * released.
 */
#include "web/web_application.h"

#include "base/exceptions.h"
#include "web/web_request.h"
#include "web/web_response.h"

namespace talvinor {

void TWebApplication::Initialize() {
  if (InitProc != nullptr) InitProc();
}

void TWebApplication::RegisterWebModuleClass(const TWebModuleClass& module_class) {
  if (module_class_ != nullptr && module_class_ != &module_class) {
    throw EWebModuleError("Only one data module per application");
  }
  module_class_ = &module_class;
}

void TWebApplication::HandleRequest(TWebRequest& request, TWebResponse& response) {
  if (!module_) {
    if (module_class_ == nullptr) throw EWebModuleError("No web module class is registered");
    // If Create throws, module_ stays empty and the next call tries again.
    module_ = module_class_->Create();
  }
  // Sent() is read after dispatch, so a response already sent meanwhile is not sent twice.
  if (module_->DispatchAction(request, response) && !response.Sent()) response.SendResponse();
}

}  // namespace talvinor
