#pragma once
// The process-wide settings that a FastCGI request may bring with its
// parameters, such as the locale variables and the time zone, which the C
// library and the layers above read from the process environment: a
// request's values are put there while it is served. The program says which
// variables these are.
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace talvinor {

// Which variables a request may set: those named in Names, and those whose
// names begin with one of Prefixes and go on beyond it. The texts are
// borrowed and must outlive every use.
struct TAdoptedNames {
  std::span<const std::string_view> Names;
  std::span<const std::string_view> Prefixes;

  bool Contains(std::string_view name) const noexcept;
};

// Keeps the process environment's adopted variables as the request being
// served wants them. While a request's values are in place, the process
// environment is an array of this object's own: the process's entries with
// the request's put in, so that what a request brings costs in proportion to
// its own parameters, whatever the environment holds. Between two requests a
// few values stay in place, so that a server which passes the same values
// every time changes nothing; more than a few go when their request ends, so
// that no request leaves its names or their memory behind. Not copyable; one
// per process, used by one thread, and nothing else may change the process
// environment while it lives.
class TAdoptedVariables {
 public:
  // The process environment as it is now is the process's own.
  explicit TAdoptedVariables(TAdoptedNames names);
  TAdoptedVariables(const TAdoptedVariables&) = delete;
  TAdoptedVariables& operator=(const TAdoptedVariables&) = delete;
  // Gives every variable back the value the process started with.
  ~TAdoptedVariables();

  // The most variables, and bytes of their texts, that stay in place after
  // the request that set them has ended (EndRequest).
  static constexpr std::size_t kKeptVariables = 16;
  static constexpr std::size_t kKeptBytes = 4096;

  // Makes each variable of the names given at construction hold the value
  // that params gives it (a null-terminated array of "NAME=VALUE" texts, the
  // first of a name counts; null for none), else the value the process
  // started with. When anything changed, the environment epoch advances, and
  // the time zone is read anew when TZ changed. Throws std::bad_alloc; the
  // environment is then as it was.
  void Adopt(const char* const* params);

  // Called when the request whose values Adopt put in place has ended: gives
  // the process's own values back when the request set more than
  // kKeptVariables variables or kKeptBytes bytes of them.
  void EndRequest() noexcept;

  // Gives every variable back the value the process started with.
  void Restore() noexcept;

 private:
  // A request's values as they are in place.
  struct TInPlace {
    // Each "NAME=VALUE" text, followed by a null byte.
    std::string texts;
    // The process environment with them put in, null-terminated.
    std::vector<char*> environment;
    // Name to "NAME=VALUE", views into texts.
    std::unordered_map<std::string_view, std::string_view> by_name;
  };

  static void Changed(bool time_zone) noexcept;

  TAdoptedNames names_;
  // The process's own environment array, and a copy of its entries.
  char** own_environment_;
  std::vector<char*> own_entries_;
  // Name to the process's own "NAME=VALUE" entry, for the adopted names the
  // process has (the first of a name, as the C library's lookup finds it).
  std::unordered_map<std::string_view, std::string_view> own_by_name_;
  // Null while the process's own values are in place.
  std::unique_ptr<TInPlace> in_place_;
};

}  // namespace talvinor
