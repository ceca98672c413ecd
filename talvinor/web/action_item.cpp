/*
 * Keeps a table of actions, each of which decides whether it takes a request and then answers it.
 * The table owns its items and each item refers back to it, which is how SetName finds duplicates
 * and SetDefault clears the other items. Matches and Fire are separate steps, so a caller can fire
 * the default item without a match.
 */
#include "web/action_item.h"

#include <algorithm>

#include "base/exceptions.h"
#include "base/letter_case.h"
#include "web/content_producer.h"
#include "web/path_mask.h"
#include "web/web_response.h"

namespace talvinor {

void TWebActionItem::SetName(std::string_view name) {
  if (!name.empty()) {
    const TWebActionItem* other = collection_.ActionByName(name);
    // Finding itself is allowed, so Home can be renamed to HOME.
    if (other != nullptr && other != this) throw EWebModuleError("Duplicate action name");
  }
  name_ = name;
}

void TWebActionItem::SetPathInfo(std::string_view mask) {
  path_info_.clear();
  // The mask docs\a becomes /docs\a here and /docs/a after the replace below.
  if (!mask.empty() && mask.front() != '/' && mask.front() != '\\') path_info_ += '/';
  path_info_ += mask;
  std::replace(path_info_.begin(), path_info_.end(), '\\', '/');
}

void TWebActionItem::SetDefault(bool value) {
  if (value) {
    for (const auto& item : collection_) item->default_ = false;
  }
  default_ = value;
}

bool TWebActionItem::Matches(TWebRequest& request, std::string_view path_info) const {
  return Enabled && (MethodType == mtAny || MethodType == request.MethodType()) && MatchesMask(path_info_, path_info);
}

bool TWebActionItem::Fire(TWebRequest& request, TWebResponse& response) {
  bool handled = false;
  if (Producer != nullptr) {
    handled = true;
    response.SetContent(Producer->Content());
  }
  if (OnAction) {
    handled = true;
    // The handler may set handled back to false, even after a producer has filled the response.
    OnAction(*this, request, response, handled);
  }
  return handled;
}

// Items are held by pointer, so growth of the vector does not move them.
TWebActionItem& TWebActionItems::Add() { return *items_.emplace_back(std::make_unique<TWebActionItem>(*this)); }

void TWebActionItems::Add(std::initializer_list<TWebActionDecl> rows) {
  items_.reserve(items_.size() + rows.size());
  for (const TWebActionDecl& row : rows) {
    // Checked before the item exists, so a refused row leaves no trace.
    if (!row.Name.empty() && ActionByName(row.Name) != nullptr) throw EWebModuleError("Duplicate action name");
    TWebActionItem& item = Add();
    item.SetName(row.Name);
    item.SetPathInfo(row.PathInfo);
    item.SetDefault(row.Default);
    item.Enabled = row.Enabled;
    item.MethodType = row.MethodType;
    item.Producer = row.Producer;
    item.OnAction = row.OnAction;
  }
}

TWebActionItem* TWebActionItems::ActionByName(std::string_view name) const noexcept {
  for (const auto& item : items_) {
    if (SameText(item->Name(), name)) return item.get();
  }
  return nullptr;
}

}  // namespace talvinor
