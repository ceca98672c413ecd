/*
 * Runs one request through the action table and turns a std::exception thrown on the way into an
 * answer. DispatchAction sets the pointers that Request() and Response() read, WalkActions offers
 * the request to the items, and HandleException builds, logs and sends the failure page.
 */
#include "web/web_dispatcher.h"

#include <string>

#include "base/exceptions.h"
#include "web/cgi_channels.h"
#include "web/failure_answers.h"
#include "web/failure_log.h"
#include "web/web_request.h"
#include "web/web_response.h"

namespace talvinor {

TWebRequest& TCustomWebDispatcher::Request() const {
  if (request_ == nullptr) throw EWebModuleError("No request is being dispatched");
  return *request_;
}

TWebResponse& TCustomWebDispatcher::Response() const {
  if (response_ == nullptr) throw EWebModuleError("No request is being dispatched");
  return *response_;
}

bool TCustomWebDispatcher::DispatchAction(TWebRequest& request, TWebResponse& response) {
  // The module outlives the request and the response; it must not keep
  // pointing at them once the dispatch is over.
  struct Current {
    TCustomWebDispatcher& module;
    // Declared outside the try, so the accessors still work while HandleException runs and are
    // cleared even if it throws.
    ~Current() {
      module.request_ = nullptr;
      module.response_ = nullptr;
    }
  } current{*this};
  request_ = &request;
  response_ = &response;
  try {
    return WalkActions(request, response);
  } catch (const std::exception& failure) {
    HandleException(failure, request, response);
    return true;
  }
}

bool TCustomWebDispatcher::WalkActions(TWebRequest& request, TWebResponse& response) {
  if (response.Sent()) return true;
  bool handled = false;
  TWebActionItem* default_item = nullptr;
  // The request's path info is the same for every item: it is read once.
  const std::string path_info = request.PathInfo();
  for (const auto& item : actions_) {
    // Noted before the item is tried; a later default item replaces an earlier one.
    if (item->Default()) default_item = item.get();
    handled = item->Matches(request, path_info) && item->Fire(request, response);
    if (handled) break;
  }
  // Matches is not asked here, so the default item runs for any path; one that matched above but
  // returned false fires again.
  if (!handled && default_item != nullptr) handled = default_item->Fire(request, response);
  return handled;
}

void TCustomWebDispatcher::HandleException(const std::exception& failure, TWebRequest& request,
                                           TWebResponse& response) {
  const std::string message = FailureMessage(failure);
  const std::string path_info = request.PathInfo();
  response.SetContent(DispatchFailurePage(message, path_info));
  if (request.ErrorLog() != nullptr)
    LogFailure(*request.ErrorLog(), "dispatch failure page", path_info, message, &failure);
  // If a handler sent status 200 and then threw, that answer stands and only the content and log
  // change.
  if (!response.Sent()) {
    response.SetStatusCode(500);
    response.SendResponse();
  }
}

}  // namespace talvinor
