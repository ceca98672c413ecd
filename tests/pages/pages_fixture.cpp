#include "pages_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace pages_test {

const std::string kCustomerTable =
    "CREATE TABLE customer (CustNo FLOAT PRIMARY KEY, Company VARCHAR(30), City VARCHAR(15));"
    "CREATE INDEX customer_company ON customer (Company);";
const std::string kOrdersTable =
    "CREATE TABLE orders (OrderNo INTEGER PRIMARY KEY, CustNo FLOAT NOT NULL, SaleDate DATETIME, "
    "ShipDate DATETIME, ItemsTotal MONEY);";
const std::string kEmployeeTable =
    "CREATE TABLE employee (EmpNo INTEGER PRIMARY KEY, LastName VARCHAR(20), HireDate DATETIME, Salary MONEY);";
const std::string kBioLifeTable =
    "CREATE TABLE biolife (\"Species No\" FLOAT PRIMARY KEY, Category VARCHAR(15), Common_Name VARCHAR(30), "
    "\"Species Name\" VARCHAR(40), \"Length (cm)\" FLOAT, Length_In FLOAT, Notes MEMO, Graphic GRAPHIC);";
const std::string kAllTables = kCustomerTable + kOrdersTable + kEmployeeTable + kBioLifeTable;

testing_support::CgiRequest MakeRequest(const std::string& database, const PageRequest& page) {
  testing_support::CgiRequest request;
  request.env = {{"GATEWAY_INTERFACE", "CGI/1.1"}, {"SERVER_PROTOCOL", "HTTP/1.1"}, {"REQUEST_METHOD", page.method},
                 {"SCRIPT_NAME", kScript},         {"PATH_INFO", page.path},        {"QUERY_STRING", page.query}};
  if (!page.body.empty()) request.env.emplace_back("CONTENT_LENGTH", std::to_string(page.body.size()));
  if (!database.empty()) request.env.emplace_back("TALVINOR_ALIAS_DBDEMOS", database);
  for (const auto& [name, value] : page.extra) {
    bool replaced = false;
    for (auto& [old_name, old_value] : request.env) {
      if (old_name == name) {
        old_value = value;
        replaced = true;
      }
    }
    if (!replaced) request.env.emplace_back(name, value);
  }
  request.body = page.body;
  return request;
}

std::string Serve(const std::string& database, const PageRequest& page) {
  const testing_support::CgiResult result =
      testing_support::RunCgi(testing_support::StagedProgram("talvinor"), MakeRequest(database, page));
  EXPECT_EQ(result.exit_code, 0) << page.path << "?" << page.query;
  return result.output;
}

std::string Answer(const std::string& status, const std::string& body, const std::string& content_type) {
  std::string answer = "Status: " + status + "\r\nContent-Type: " + content_type + "\r\n";
  if (!body.empty()) answer += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return answer + "Content:\r\n\r\n" + body;
}

std::string FailureAnswer(const std::string& message, const std::string& path_info) {
  return Answer("500 Internal Server Error", "<html><body><h1>Internal Application Error</h1>\r\n<p>" + message +
                                                 "\r\n<p><hr width=\"100%\"><i>" + path_info + "</i></body></html>");
}

std::string Lines(const std::vector<std::string>& lines) { return testing_support::Lines(lines); }

std::string Blob(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string literal = "X'";
  for (const char c : bytes) {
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
  char name[] = "/tmp/talvinor-pages-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) throw std::runtime_error("cannot make a temporary file");
  ::close(fd);
  std::ofstream(name, std::ios::binary) << input;
  std::string output;
  if (FILE* pipe = ::popen((command + " < " + name).c_str(), "r")) {
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    ::pclose(pipe);
  }
  ::unlink(name);
  return output;
}

}  // namespace pages_test
