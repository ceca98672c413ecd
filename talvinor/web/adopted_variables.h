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
// served wants them. Between two requests the values stay in place, so that a
// server which passes the same values every time changes nothing. Not
// copyable; one per process, used by one thread.
class TAdoptedVariables {
 public:
  explicit TAdoptedVariables(TAdoptedNames names) : names_(names) {}
  TAdoptedVariables(const TAdoptedVariables&) = delete;
  TAdoptedVariables& operator=(const TAdoptedVariables&) = delete;
  // Gives every variable back the value the process started with.
  ~TAdoptedVariables() { Restore(); }

  // Makes each variable of the names given at construction hold the value that params gives it (a
  // null-terminated array of "NAME=VALUE" texts, the first of a name counts),
  // else the value the process started with. When anything changed, the
  // environment epoch advances, and the time zone is read anew when TZ
  // changed. Throws std::bad_alloc; the variables changed until then keep
  // their new values.
  void Adopt(const char* const* params);

  // Gives every variable back the value the process started with.
  void Restore() noexcept;

 private:
  struct TVariable {
    std::string name;
    // The process's own "NAME=VALUE" entry, or null when it had none.
    char* process_entry = nullptr;
    // The entry put in its place for a request, or null while the process's
    // own value is in place. Held on the heap: the environment points into it.
    std::unique_ptr<std::string> request_entry;
    bool given = false;
  };

  TVariable& Find(std::string_view name);
  // Puts the process's own value back; true when that changed anything.
  static bool PutBack(TVariable& variable) noexcept;
  static void Changed(bool time_zone) noexcept;

  TAdoptedNames names_;
  std::vector<TVariable> variables_;
};

}  // namespace talvinor
