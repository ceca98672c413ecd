// Whole-program tests of the management records a FastCGI application may be
// sent (request id 0, outside any request): the installed talvinor answers
// each record of a type it does not know with the "unknown type" record,
// keeps nothing of it, and serves a request that follows on the same
// connection as if the record had not come.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/address_sanitizer.h"
#include "support/fastcgi_client.h"
#include "support/page_request.h"
#include "support/run_cgi.h"

namespace {

using testing_support::CgiRequest;
using testing_support::FastCgiServer;
using testing_support::MakeRequest;
using testing_support::RunCgi;
using testing_support::StagedProgram;

constexpr std::uint8_t kBeginRequest = 1;
constexpr std::uint8_t kParams = 4;
constexpr std::uint8_t kStdin = 5;
constexpr std::uint8_t kStdout = 6;
constexpr std::uint8_t kUnknownType = 11;

std::string Program() { return StagedProgram("talvinor"); }

// One record without padding.
std::string Record(std::uint8_t type, std::uint16_t request_id, const std::string& content) {
  std::string record = {1,
                        static_cast<char>(type),
                        static_cast<char>(request_id >> 8),
                        static_cast<char>(request_id & 0xff),
                        static_cast<char>(content.size() >> 8),
                        static_cast<char>(content.size() & 0xff),
                        0,
                        0};
  return record + content;
}

// A management record of the type, without content.
std::string ManagementRecord(std::uint8_t type) { return Record(type, 0, ""); }

// The application's answer to a management record of a type it does not
// know: the "unknown type" record naming that type.
std::string UnknownTypeAnswer(std::uint8_t type) {
  return Record(kUnknownType, 0, std::string{static_cast<char>(type), 0, 0, 0, 0, 0, 0, 0});
}

// The whole of a request with id 1 and no body; names and values shorter
// than 128 bytes.
std::string RequestRecords(const CgiRequest& request) {
  std::string params;
  for (const auto& [name, value] : request.env) {
    params += static_cast<char>(name.size());
    params += static_cast<char>(value.size());
    params += name + value;
  }
  const std::string responder = {0, 1, 0, 0, 0, 0, 0, 0};
  return Record(kBeginRequest, 1, responder) + Record(kParams, 1, params) + Record(kParams, 1, "") +
         Record(kStdin, 1, "");
}

// Sends the bytes on a new connection, ends the sending side and returns
// everything that comes back until the application closes the connection.
std::string Exchange(const std::string& socket, const std::string& bytes) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket.c_str(), socket.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "(no socket)";
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return "(not connected)";
  }
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

// The content of the answer's output records: the page.
std::string OutputOf(const std::string& records) {
  std::string output;
  std::size_t at = 0;
  while (at + 8 <= records.size()) {
    const auto type = static_cast<std::uint8_t>(records[at + 1]);
    const std::size_t length = (static_cast<std::size_t>(static_cast<std::uint8_t>(records[at + 4])) << 8) |
                               static_cast<std::uint8_t>(records[at + 5]);
    const auto padding = static_cast<std::size_t>(static_cast<std::uint8_t>(records[at + 6]));
    if (type == kStdout) output += records.substr(at + 8, length);
    at += 8 + length + padding;
  }
  return output;
}

// The resident size of the process in KiB.
long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Types the application does not know, sent with request id 0: the unused
// type 0, request records out of place, a management answer sent the wrong
// way and types no version defines.
const std::vector<std::uint8_t> kUnknownTypes = {0, 2, 5, 6, 10, 11, 42, 255};

TEST(FastCgiManagementRecords, EachUnknownTypeIsAnsweredWithTheUnknownTypeRecord) {
  FastCgiServer server(Program());
  for (const std::uint8_t type : kUnknownTypes) {
    EXPECT_EQ(Exchange(server.Socket(), ManagementRecord(type)), UnknownTypeAnswer(type)) << int{type};
  }
  std::string three;
  std::string answers;
  for (const std::uint8_t type : std::vector<std::uint8_t>{42, 0, 255}) {
    three += ManagementRecord(type);
    answers += UnknownTypeAnswer(type);
  }
  EXPECT_EQ(Exchange(server.Socket(), three), answers);
  EXPECT_EQ(server.Stop(SIGTERM), 0);
}

// The records come first on the connection of a request: their answers come
// first, then the request's whole answer, the CGI program's page.
TEST(FastCgiManagementRecords, ARequestAfterThemOnTheSameConnectionIsServedWhole) {
  FastCgiServer server(Program());
  for (const char* path : {"/redirect", "/customerlist"}) {
    const CgiRequest request = MakeRequest({.path = path});
    const std::string alone = Exchange(server.Socket(), RequestRecords(request));
    EXPECT_EQ(OutputOf(alone), RunCgi(Program(), request).output) << path;
    const std::string records = ManagementRecord(42) + ManagementRecord(7);
    EXPECT_EQ(Exchange(server.Socket(), records + RequestRecords(request)),
              UnknownTypeAnswer(42) + UnknownTypeAnswer(7) + alone)
        << path;
  }
  EXPECT_EQ(server.Stop(SIGTERM), 0);
}

// 20,000 connections that each bring one such record leave the process as
// large as before (each used to leave 48 bytes of the library's behind), and
// the process still ends with exit code 0 on SIGTERM, which under the
// sanitizers also says that nothing was leaked.
TEST(FastCgiManagementRecords, TwentyThousandOfThemLeaveNothingBehind) {
  FastCgiServer server(Program());
  const std::string record = ManagementRecord(42);
  const std::string expected = UnknownTypeAnswer(42);
  int wrong = 0;
  // The process's heap and the library's buffers as they are after a while.
  for (int i = 0; i < 2000; ++i) wrong += Exchange(server.Socket(), record) == expected ? 0 : 1;
  const long before = ResidentKiB(server.Pid());
  for (int i = 0; i < 20000; ++i) wrong += Exchange(server.Socket(), record) == expected ? 0 : 1;
  [[maybe_unused]] const long after = ResidentKiB(server.Pid());
  EXPECT_EQ(wrong, 0);
  ASSERT_GT(before, 0);
#ifndef TEST_ADDRESS_SANITIZER
  EXPECT_LE(after, before + before / 20) << "resident KiB before " << before << ", after " << after;
#endif
  const CgiRequest list = MakeRequest({.path = "/customerlist"});
  EXPECT_EQ(OutputOf(Exchange(server.Socket(), RequestRecords(list))), RunCgi(Program(), list).output);
  EXPECT_EQ(server.Stop(SIGTERM), 0);
}

}  // namespace
