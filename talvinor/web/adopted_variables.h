#pragma once
// The process-wide settings that a FastCGI request may bring with its
// parameters: the data aliases (TALVINOR_ALIAS_<NAME>), the locale variables
// (LC_ALL, LC_NUMERIC, LC_MONETARY, LC_TIME, LANG) and the time zone (TZ).
// The dataset layer and the C library read them from the process
// environment, so a request's values are put there while it is served.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace talvinor {

// True for the names of the variables above.
bool IsAdoptedVariable(std::string_view name) noexcept;

// Keeps the process environment's adopted variables as the request being
// served wants them. Between two requests the values stay in place, so that a
// server which passes the same values every time changes nothing. Not
// copyable; one per process, used by one thread.
class TAdoptedVariables {
 public:
  TAdoptedVariables() = default;
  TAdoptedVariables(const TAdoptedVariables&) = delete;
  TAdoptedVariables& operator=(const TAdoptedVariables&) = delete;
  // Gives every variable back the value the process started with.
  ~TAdoptedVariables() { Restore(); }

  // Makes each adopted variable hold the value that params gives it (a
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

  std::vector<TVariable> variables_;
};

}  // namespace talvinor
