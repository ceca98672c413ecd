#pragma once
// The application object: it knows the web module class, makes a web module
// for each request and serves the requests of the process: the one request of
// a CGI process, or every request of a FastCGI process (the life of such a
// process, step by step, is in fastcgi_application.h).
#include <memory>

#include "web/adopted_variables.h"
#include "web/cgi_channels.h"
#include "web/web_dispatcher.h"

namespace talvinor {

class TWebRequest;
class TWebResponse;

// A web module class: how to make an instance of it. Identified by address;
// use WebModuleClass<T>.
struct TWebModuleClass {
  std::unique_ptr<TWebModule> (*Create)();
};

// The class record of web module class T (default-constructible).
template <class T>
inline constexpr TWebModuleClass WebModuleClass{[]() -> std::unique_ptr<TWebModule> { return std::make_unique<T>(); }};

// Holds the registered web module class and, while a request is served, the
// one instance of it: in a CGI process it lives until the application ends,
// in a FastCGI process it is released after each request. Not copyable.
class TWebApplication {
 public:
  constexpr TWebApplication() noexcept = default;
  TWebApplication(const TWebApplication&) = delete;
  TWebApplication& operator=(const TWebApplication&) = delete;
  ~TWebApplication() = default;

  // A deferred initialisation step that Initialize runs when set.
  void (*InitProc)() = nullptr;
  void Initialize();

  // Run, when set, once the request has been read and before it is handled:
  // the point from which the process needs nothing beyond what handling the
  // request needs (the program confines itself there). What it throws is
  // answered with the process failure answer.
  void (*RequestReadProc)() = nullptr;

  // Run, when set, once in a process that serves many requests (FastCGI),
  // before the first is accepted, in place of RequestReadProc after each:
  // the program confines itself there. What it throws ends the process.
  void (*ListeningProc)() = nullptr;

  // Run, when set, after each request of a process that serves many
  // (FastCGI), once the request's web module is gone and before the end of
  // its answer is sent: the program ends there what it kept open for the
  // request only. Must not throw.
  void (*RequestDoneProc)() noexcept = nullptr;

  // Run, when set, on the variables of the process before its request is
  // read (CGI) or its first is accepted (FastCGI), and on each FastCGI
  // request's parameters before they are adopted: the program reports
  // there, on log, settings that look like its own but are not. variables
  // is a null-terminated array of "NAME=VALUE" texts. Must not throw.
  void (*VariablesProc)(const char* const* variables, TOutputChannel& log) noexcept = nullptr;

  // The process variables that a request served in a process of many
  // (FastCGI) may set for itself while it is served (adopted_variables.h);
  // none unless the program names them.
  TAdoptedNames AdoptedVariables;

  // Records the web module class; no instance is made yet. Registering the
  // same class again changes nothing. Throws EWebModuleError("Only one
  // data module per application") for a second, different class.
  void RegisterWebModuleClass(const TWebModuleClass& module_class);
  template <class T>
  void RegisterWebModuleClass() {
    RegisterWebModuleClass(WebModuleClass<T>);
  }

  // The request handler: makes the module instance on first use, has it
  // dispatch, and sends the response when the request was handled and the
  // response is not yet sent. Throws when no class is registered, when the
  // module cannot be made, or when sending or a failure answer fails.
  void HandleRequest(TWebRequest& request, TWebResponse& response);

  // The module instance, or null before the first request.
  TWebModule* WebModule() const noexcept { return module_.get(); }

  // Destroys the module instance, so that the next request gets a new one
  // with nothing of the last: a process that serves many requests calls it
  // after each.
  void ReleaseWebModule() noexcept { module_.reset(); }

 private:
  const TWebModuleClass* module_class_ = nullptr;
  std::unique_ptr<TWebModule> module_;
};

// The application of a CGI program.
class TCGIApplication final : public TWebApplication {
 public:
  constexpr TCGIApplication() noexcept = default;

  // The choice of transport. Serves the request of the process over its
  // environment, standard input and standard output; or, when a FastCGI
  // process manager started the process, every request that comes on the
  // listening socket of standard input (fastcgi_application.h). SIGPIPE is
  // ignored first, so a client that goes away ends only the writing, not the
  // process.
  void Run() noexcept;
  // Serves one request over the given channels (request_serving.h), with
  // RequestReadProc run once the request is read; error_log, when not null,
  // gets the line of a failure answer.
  void Run(const TCGIEnvironment& environment, TInputChannel& input, TOutputChannel& output,
           TOutputChannel* error_log = nullptr) noexcept;
};

// The application object of the process; it exists before main runs and is
// destroyed, with the web module, when the program ends.
extern TCGIApplication Application;

}  // namespace talvinor
