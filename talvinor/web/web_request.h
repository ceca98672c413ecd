#pragma once
// The request being served: its CGI variables, its body and the field lists
// built from its query string, its body and its cookie text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "web/field_list.h"

namespace talvinor {

class TOutputChannel;

// The request method as the action table tells methods apart.
enum TMethodType { mtAny, mtGet, mtPut, mtPost, mtHead };

// The method type of a method text: "GET", "PUT", "POST" and "HEAD" in any
// letter case; mtAny for every other text.
TMethodType MethodTypeOf(std::string_view method) noexcept;

// A request. Variables are looked up anew each time they are asked for; only
// the body and the field lists are kept. Not copyable.
class TWebRequest {
 public:
  TWebRequest(const TWebRequest&) = delete;
  TWebRequest& operator=(const TWebRequest&) = delete;
  virtual ~TWebRequest() = default;

  // The value of a request variable by its CGI name; empty when there is none.
  virtual std::string GetFieldByName(std::string_view name) const = 0;

  // --- Variables, as the web server gives them (no decoding)
  std::string Method() const { return GetFieldByName("REQUEST_METHOD"); }
  std::string ServerProtocol() const { return GetFieldByName("SERVER_PROTOCOL"); }
  std::string Query() const { return GetFieldByName("QUERY_STRING"); }
  std::string PathInfo() const { return GetFieldByName("PATH_INFO"); }
  std::string ScriptName() const { return GetFieldByName("SCRIPT_NAME"); }
  std::string Cookie() const { return GetFieldByName("HTTP_COOKIE"); }
  TMethodType MethodType() const { return MethodTypeOf(Method()); }
  // The announced body length (CONTENT_LENGTH, else HTTP_CONTENT_LENGTH) read
  // as a whole number; -1 when it is missing or is no whole number.
  std::int32_t ContentLength() const;

  // The body: the bytes that arrived when the request was made (fewer than
  // announced when the input ended early).
  const std::string& Content() const noexcept { return content_; }

  // --- Field lists, built on first use and kept. Each throws the decoding
  // failures of URLDecode the first time it is asked for, and again on every
  // later call (a list that failed is not kept). References live as long as
  // the request.
  const TFieldList& QueryFields();
  // The body's fields; when the body is shorter than announced, the missing
  // bytes are read once more first. None when the content length is 0 or less.
  const TFieldList& ContentFields();
  const TFieldList& CookieFields();

  // The value of the first field of that name, letter case ignored; empty
  // when there is none. Throw as the lists do.
  std::string QueryField(std::string_view name) { return std::string(QueryFields().Values(name)); }
  std::string ContentField(std::string_view name) { return std::string(ContentFields().Values(name)); }
  std::string CookieField(std::string_view name) { return std::string(CookieFields().Values(name)); }

  // Where lines for the server's error log of this request go (standard
  // error of a CGI process, the request's error stream over FastCGI); null
  // for a request made without one, whose lines go nowhere.
  TOutputChannel* ErrorLog() const noexcept { return error_log_; }

 protected:
  TWebRequest() = default;
  explicit TWebRequest(TOutputChannel* error_log) noexcept : error_log_(error_log) {}
  // Reads up to count bytes of the body; 0 only at the end of input. Throws
  // EReadError when the input cannot be read.
  virtual std::size_t ReadClient(void* buffer, std::size_t count) = 0;
  // Reads the body as announced by ContentLength(); the derived class calls
  // it once it is able to read.
  void ReadContent();

 private:
  // Appends body bytes until the content holds ContentLength() of them or a
  // read gives none.
  void ReadMissingContent();

  TOutputChannel* error_log_ = nullptr;
  std::string content_;
  std::optional<TFieldList> query_fields_;
  std::optional<TFieldList> content_fields_;
  std::optional<TFieldList> cookie_fields_;
};

}  // namespace talvinor
