#pragma once
// The failure classes that every layer of Talvinor raises. A failure carries
// its exact message; the two failure answers of the web module show the
// message and, for the process failure answer, the kind's name.
#include <exception>
#include <string>

namespace talvinor {

// Base of every failure the program raises. what() is the message.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }
  // The kind's name, as the process failure answer shows it.
  virtual const char* ClassName() const noexcept { return "Exception"; }

 private:
  std::string message_;
};

// Declares a failure kind derived from Base whose ClassName() is its own name.
#define TALVINOR_FAILURE_KIND(Name, Base)                             \
  class Name : public Base {                                          \
   public:                                                            \
    using Base::Base;                                                 \
    const char* ClassName() const noexcept override { return #Name; } \
  }

// A text that does not convert to a number or a date.
TALVINOR_FAILURE_KIND(EConvertError, Exception);
// A value that cannot be converted between two kinds of value.
TALVINOR_FAILURE_KIND(EVariantError, Exception);
// Memory for a value could not be had (message "Out of memory").
TALVINOR_FAILURE_KIND(EOutOfMemory, Exception);
// A failure of the web layer: action table, application object.
TALVINOR_FAILURE_KIND(EWebModuleError, Exception);
// Failures of the dataset layer; messages about one component begin "Name: ".
TALVINOR_FAILURE_KIND(EDatabaseError, Exception);
// A failure reported by the database engine itself.
TALVINOR_FAILURE_KIND(EDBEngineError, EDatabaseError);
// Stream failures; a short read is "Stream read error".
TALVINOR_FAILURE_KIND(EStreamError, Exception);
TALVINOR_FAILURE_KIND(EReadError, EStreamError);
// A picture whose bytes cannot be made into a bitmap.
TALVINOR_FAILURE_KIND(EInvalidGraphic, Exception);
// A failure of the JPEG encoder ("JPEG error #%d").
TALVINOR_FAILURE_KIND(EJPEG, Exception);

#undef TALVINOR_FAILURE_KIND

}  // namespace talvinor
