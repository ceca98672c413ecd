/*
 * Runs the program once for a page request and builds the texts its output is compared with. Serve
 * passes the request through MakeRequest, starts the staged program and returns its output, which
 * a test holds against a text from Answer or FailureAnswer. The other helpers quote values for
 * SQL, ask for a locale and send text through a shell command. Nothing is kept between calls; the
 * table constants are the only shared data.
 */
#include "pages_fixture.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <cstdio>
#include <fstream>

#include "support/sample_tables.h"
#include "support/temp_folder.h"

namespace pages_test {

// These are filled while the program starts, in no fixed order against globals of other source
// files, so use them inside test bodies and functions, not in another file's global initialisers.
const std::string kCustomerTable = testing_support::kCustomerTable + testing_support::kCustomerCompanyIndex;
const std::string kOrdersTable = testing_support::kOrdersTable;
const std::string kEmployeeTable = testing_support::kEmployeeTable;
const std::string kBioLifeTable = testing_support::kBioLifeTable;
const std::string kAllTables = testing_support::kSampleTables;

testing_support::CgiRequest MakeRequest(const std::string& database, const PageRequest& page) {
  PageRequest with_alias = page;
  if (!database.empty()) with_alias.extra.insert(with_alias.extra.begin(), {"TALVINOR_ALIAS_DBDEMOS", database});
  return testing_support::MakeRequest(with_alias);
}

std::string Serve(const std::string& database, const PageRequest& page) {
  const testing_support::CgiResult result =
      testing_support::RunCgi(testing_support::StagedProgram("talvinor"), MakeRequest(database, page));
  // EXPECT and not ASSERT, because ASSERT needs a function returning void; the output is returned
  // even after a bad exit code.
  EXPECT_EQ(result.exit_code, 0) << page.path << "?" << page.query;
  return result.output;
}

std::string Answer(const std::string& status, const std::string& body, const std::string& content_type) {
  std::string answer = "Status: " + status + "\r\nContent-Type: " + content_type + "\r\n";
  if (!body.empty()) answer += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return answer + "Content:\r\n\r\n" + body;
}

std::string FailureAnswer(const std::string& message, const std::string& path_info, const std::string& content_type) {
  return Answer("500 Internal Server Error",
                "<html><body><h1>Internal Application Error</h1>\r\n<p>" + message + "\r\n<p><hr width=\"100%\"><i>" +
                    path_info + "</i></body></html>",
                content_type);
}

bool HasLocale(const char* name) {
  const locale_t locale = ::newlocale(LC_ALL_MASK, name, nullptr);
  if (locale == nullptr) return false;
  ::freelocale(locale);
  return true;
}

std::string Blob(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string literal = "X'";
  for (const char c : bytes) {
    // Where char is signed, a byte such as 0xFC would be negative and index outside kDigits;
    // unsigned, it gives F and C.
    const auto byte = static_cast<unsigned char>(c);
    literal += kDigits[byte >> 4];
    literal += kDigits[byte & 15];
  }
  return literal + "'";
}

std::string Text(const std::string& text) {
  std::string literal = "'";
  for (const char c : text) {
    literal += c;
    if (c == '\'') literal += '\'';
  }
  return literal + "'";
}

std::string Filter(const std::string& command, const std::string& input) {
  const testing_support::TempFolder folder("pages");
  const std::string name = folder / "input";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // command reads it.
  std::ofstream(name, std::ios::binary) << input;
  std::string output;
  if (FILE* pipe = ::popen((command + " < " + name).c_str(), "r")) {
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    ::pclose(pipe);
  }
  return output;
}

}  // namespace pages_test
