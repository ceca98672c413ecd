#pragma once
// The web module: a container of components that dispatches a request
// through its action table.
#include <exception>

#include "web/action_item.h"

namespace talvinor {

class TWebRequest;
class TWebResponse;

// Walks the action table for one request and answers a failure raised on the
// way with the dispatch failure answer. Not copyable.
class TCustomWebDispatcher {
 public:
  TCustomWebDispatcher() = default;
  TCustomWebDispatcher(const TCustomWebDispatcher&) = delete;
  TCustomWebDispatcher& operator=(const TCustomWebDispatcher&) = delete;
  virtual ~TCustomWebDispatcher() = default;

  // The action table.
  TWebActionItems& Actions() noexcept { return actions_; }
  const TWebActionItems& Actions() const noexcept { return actions_; }

  // The request and the response being dispatched, for handlers and
  // producers that get none as an argument. Valid only during DispatchAction;
  // throws EWebModuleError("No request is being dispatched") otherwise.
  TWebRequest& Request() const;
  TWebResponse& Response() const;

  // Dispatches one request: when the response is not yet sent, tries the
  // items in table order until one handles the request, then the default item
  // (the last one met) in default mode. A failure raised on the way ends the
  // walk: the response's content becomes the failure page and, unless already
  // sent, it is sent with status 500 (cookies added before stay), and the
  // request's error log, when it has one, gets the failure's line
  // (failure_log.h). Returns
  // whether the request was handled; a failure answered counts as handled.
  // Throws only when answering the failure fails.
  bool DispatchAction(TWebRequest& request, TWebResponse& response);

 private:
  bool WalkActions(TWebRequest& request, TWebResponse& response);
  // The dispatch failure answer.
  void HandleException(const std::exception& failure, TWebRequest& request, TWebResponse& response);

  TWebActionItems actions_;
  TWebRequest* request_ = nullptr;
  TWebResponse* response_ = nullptr;
};

// Base of the application's web module: its components are members, its
// action table is filled in its constructor, its handlers are its methods.
class TWebModule : public TCustomWebDispatcher {};

}  // namespace talvinor
