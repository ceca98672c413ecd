#pragma once
// The action table: items that route a request's path to a producer or a
// handler.
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "web/web_request.h"

namespace talvinor {

class TCustomContentProducer;
class TWebActionItem;
class TWebActionItems;
class TWebResponse;

// An action handler. handled is true on entry; a handler that leaves it true
// ends the dispatch, one that sets it false lets the walk go on.
using THTTPMethodEvent =
    std::function<void(TWebActionItem& sender, TWebRequest& request, TWebResponse& response, bool& handled)>;

// One item of an action table. Items are made by TWebActionItems::Add and
// owned by their table.
class TWebActionItem {
 public:
  explicit TWebActionItem(TWebActionItems& collection) noexcept : collection_(collection) {}
  TWebActionItem(const TWebActionItem&) = delete;
  TWebActionItem& operator=(const TWebActionItem&) = delete;

  const std::string& Name() const noexcept { return name_; }
  // Renames the item. Throws EWebModuleError("Duplicate action name") when
  // another item of the table has that name, letter case ignored; the empty
  // name is never a duplicate.
  void SetName(std::string_view name);

  const std::string& PathInfo() const noexcept { return path_info_; }
  // Sets the mask (see MatchesMask) that a request's path info must match:
  // backslashes become slashes and a slash is put in front of a value that
  // does not begin with one; the empty mask stays empty.
  void SetPathInfo(std::string_view mask);

  // The item that answers when no other item does. Setting it on one item
  // clears it on every other item of the table.
  bool Default() const noexcept { return default_; }
  void SetDefault(bool value);

  // A disabled item is skipped in the normal walk.
  bool Enabled = true;
  // The request method the item accepts; mtAny for every method.
  TMethodType MethodType = mtAny;
  // The producer whose content becomes the response's content; borrowed.
  TCustomContentProducer* Producer = nullptr;
  THTTPMethodEvent OnAction;

  // Whether the item fires in the normal walk for request, whose path info
  // is path_info: it is enabled, accepts the request's method and its mask
  // matches the whole path info. A walk over the table reads the path info
  // once for all items.
  bool Matches(TWebRequest& request, std::string_view path_info) const;
  // Fires the item, in the normal walk or as the default: one with a
  // producer sets the response's content to the producer's content; then
  // one with an OnAction handler runs it. Returns whether the request was
  // handled. Throws whatever the producer or the handler throws.
  bool Fire(TWebRequest& request, TWebResponse& response);

 private:
  TWebActionItems& collection_;
  std::string name_;
  std::string path_info_;
  bool default_ = false;
};

// One row of a declared action table.
struct TWebActionDecl {
  std::string_view Name{};
  std::string_view PathInfo{};
  bool Default = false;
  TCustomContentProducer* Producer = nullptr;
  THTTPMethodEvent OnAction{};
  TMethodType MethodType = mtAny;
  bool Enabled = true;
};

// An action table: its items in table order. Not copyable.
class TWebActionItems {
 public:
  TWebActionItems() = default;
  TWebActionItems(const TWebActionItems&) = delete;
  TWebActionItems& operator=(const TWebActionItems&) = delete;

  // Appends a new item with default settings; the reference lives as long
  // as the table.
  TWebActionItem& Add();
  // Appends one item per row, in order. Throws as SetName does.
  void Add(std::initializer_list<TWebActionDecl> rows);

  std::size_t Count() const noexcept { return items_.size(); }
  // The item of that name, letter case ignored, or null.
  TWebActionItem* ActionByName(std::string_view name) const noexcept;

  auto begin() const noexcept { return items_.begin(); }
  auto end() const noexcept { return items_.end(); }

 private:
  std::vector<std::unique_ptr<TWebActionItem>> items_;
};

}  // namespace talvinor
