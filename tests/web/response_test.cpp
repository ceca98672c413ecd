// The response and its CGI answer.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "base/memory_stream.h"
#include "support/memory_exchange.h"

namespace talvinor {
namespace {

// A request with a server protocol: its answer has the header block.
const TMemoryExchange::Variables kOverHttp = {{"SERVER_PROTOCOL", "HTTP/1.1"}};

// The position is set after the write, so that reading starts there and not wherever the write
// left the stream.
std::unique_ptr<TStream> StreamOf(const std::string& bytes, std::int64_t position = 0) {
  auto stream = std::make_unique<TMemoryStream>();
  stream->Write(bytes.data(), bytes.size());
  stream->SetPosition(position);
  return stream;
}

TEST(TWebResponse, StartsAt200OkTextHtmlWithNothingSent) {
  TMemoryExchange exchange(kOverHttp);
  const TWebResponse& response = exchange.response;
  EXPECT_EQ(response.StatusCode(), 200);
  EXPECT_EQ(response.ReasonString(), "OK");
  EXPECT_EQ(response.ContentType(), "text/html");
  EXPECT_EQ(response.Content(), "");
  EXPECT_EQ(response.ContentStream(), nullptr);
  EXPECT_EQ(response.ContentLength(), 0);
  EXPECT_TRUE(response.Cookies().empty());
  EXPECT_FALSE(response.Sent());
}

// Changing the code replaces the reason, so a custom reason has to be set after the code; set
// before, it survives only if the code stays the same.
TEST(TWebResponse, StatusCodesTakeTheirReasonWhenTheCodeChanges) {
  struct Case {
    std::int32_t code;
    std::string status_line;
  };
  // The first three codes bring a reason of their own. With 404, 0 or -1 and no reason set by the
  // caller, the status line falls back to 200 OK, code included.
  const Case cases[] = {
      {200, "Status: 200 OK\r\n"},
      {302, "Status: 302 Moved Temporarily\r\n"},
      {500, "Status: 500 Internal Server Error\r\n"},
      {404, "Status: 200 OK\r\n"},
      {0, "Status: 200 OK\r\n"},
      {-1, "Status: 200 OK\r\n"},
  };
  for (const Case& c : cases) {
    TMemoryExchange exchange(kOverHttp);
    exchange.response.SetStatusCode(c.code);
    // Compares only the start of the block, because other header lines follow the status line.
    EXPECT_EQ(exchange.response.HeaderBlock().substr(0, c.status_line.size()), c.status_line) << c.code;
  }

  TMemoryExchange exchange(kOverHttp);
  TCGIResponse& response = exchange.response;
  response.SetReasonString("Custom");
  response.SetStatusCode(200);
  EXPECT_EQ(response.ReasonString(), "Custom") << "the same code keeps the reason";
  response.SetReasonString("");
  // 16 is the length of "Status: 200 OK\r\n": 8 for the label, 6 for the status and 2 for the line
  // end.
  EXPECT_EQ(response.HeaderBlock().substr(0, 16), "Status: 200 OK\r\n") << "an empty reason gives 200 OK";
  response.SetStatusCode(-5);
  response.SetReasonString("Odd");
  EXPECT_EQ(response.HeaderBlock().substr(0, 16), "Status: 200 OK\r\n") << "a code of 0 or less gives 200 OK";
}

// The order of the header lines is fixed and does not follow the order of the calls: the cookies
// are added before the location is set but written after it. Cookies keep their order among
// themselves, and their names and values are encoded, so "1;2" goes out as "1%3B2" and its ';'
// cannot end the value early.
TEST(TCGIResponse, WritesTheHeaderBlockInItsOrderThenTheBody) {
  TMemoryExchange exchange(kOverHttp);
  TCGIResponse& response = exchange.response;
  response.SetContent("<p>hello</p>");
  response.AddCookie("a b", "1;2");
  response.AddCookie("TheCookie", "3");
  response.SetLocation("http://elsewhere/");
  response.SetContentType("text/plain");
  response.SendResponse();
  EXPECT_EQ(exchange.output.Bytes(),
            "Status: 200 OK\r\n"
            "Location: http://elsewhere/\r\n"
            "Set-Cookie: a+b=1%3B2\r\n"
            "Set-Cookie: TheCookie=3\r\n"
            "Content-Type: text/plain\r\n"
            "Content-Length: 12\r\n"
            "Content:\r\n"
            "\r\n"
            "<p>hello</p>");
  // One write for the header block and one for the body.
  EXPECT_EQ(exchange.output.Writes(), 2u) << "the header block goes out in one piece";
  EXPECT_TRUE(response.Sent());
}

// An empty content type drops its line, and without content there is no Content-Length line. The
// "Content:" line and the blank line that ends the block are written even so.
TEST(TCGIResponse, LeavesOutEmptyValuesAndTheLengthOfAnEmptyBody) {
  TMemoryExchange exchange(kOverHttp);
  exchange.response.SetContentType("");
  exchange.response.SendResponse();
  EXPECT_EQ(exchange.output.Bytes(), "Status: 200 OK\r\nContent:\r\n\r\n");
}

// The exchange has no SERVER_PROTOCOL, so the cookie has no header to travel in and is not
// written. The response still counts as sent.
TEST(TCGIResponse, WithoutAServerProtocolWritesTheBodyAlone) {
  TMemoryExchange exchange;
  exchange.response.AddCookie("c", "1");
  exchange.response.SetContent("body only");
  exchange.response.SendResponse();
  EXPECT_EQ(exchange.output.Bytes(), "body only");
  EXPECT_TRUE(exchange.response.Sent());
}

TEST(TCGIResponse, SendsAContentStreamInPiecesFromItsPositionAndThenDestroysIt) {
  std::string big(20000, 'x');
  // The marks stand on the first byte, on the first byte of the second piece and on the last byte,
  // so a piece that is dropped, repeated or out of order changes the result.
  big[0] = 'A';
  big[8192] = 'B';
  big.back() = 'Z';
  TMemoryExchange exchange;
  // The stream wins over the string in both the length and the body, and the string is not sent
  // after it.
  exchange.response.SetContent("ignored while a stream is set");
  exchange.response.SetContentStream(StreamOf(big));
  EXPECT_EQ(exchange.response.ContentLength(), 20000);
  exchange.response.SendResponse();
  EXPECT_EQ(exchange.output.Bytes(), big);
  EXPECT_EQ(exchange.output.Writes(), 3u) << "8192 + 8192 + 3616";
  // Sending uses the stream up: the response owned it, so a pointer to it kept from before must
  // not be used after this.
  EXPECT_EQ(exchange.response.ContentStream(), nullptr);

  TMemoryExchange from_position(kOverHttp);
  from_position.response.SetContentStream(StreamOf("0123456789", 4));
  from_position.response.SendResponse();
  EXPECT_EQ(from_position.output.Bytes(),
            "Status: 200 OK\r\nContent-Type: text/html\r\nContent-Length: 10\r\nContent:\r\n\r\n456789");
}

TEST(TCGIResponse, SettingAContentStreamTwiceDestroysTheFirst) {
  // A stream that reports its own destruction.
  class WatchedStream final : public TStream {
   public:
    // Keeps a reference to the caller's flag, which therefore has to outlive the stream.
    explicit WatchedStream(bool& destroyed) : destroyed_(destroyed) {}
    ~WatchedStream() override { destroyed_ = true; }
    std::size_t Read(void*, std::size_t) override { return 0; }
    void Write(const void*, std::size_t) override {}
    // A size that no other part of the test could produce; finding 99 as the content length shows
    // that it is taken from Size, as Read delivers nothing.
    std::int64_t Size() const override { return 99; }
    std::int64_t Position() const override { return 0; }
    void SetPosition(std::int64_t) override {}

   private:
    bool& destroyed_;
  };
  // Declared before the exchange, so it is destroyed after it and the stream's destructor can
  // still write to it, even if the response holds the stream to the end.
  bool first_destroyed = false;
  TMemoryExchange exchange(kOverHttp);
  exchange.response.SetContentStream(std::make_unique<WatchedStream>(first_destroyed));
  EXPECT_EQ(exchange.response.ContentLength(), 99);
  exchange.response.SetContentStream(StreamOf("second"));
  // Checked before anything is sent, so it is the second SetContentStream that destroys the first
  // stream, not the sending.
  EXPECT_TRUE(first_destroyed);
  exchange.response.SendResponse();
  EXPECT_EQ(exchange.output.Bytes(),
            "Status: 200 OK\r\nContent-Type: text/html\r\nContent-Length: 6\r\nContent:\r\n\r\nsecond");
}

// A stream counts as a body even when it holds no bytes, so "Content-Length: 0" is written; an
// empty content string leaves that line out.
TEST(TCGIResponse, AnEmptyContentStreamStillGivesItsLength) {
  TMemoryExchange exchange(kOverHttp);
  exchange.response.SetContentType("image/jpeg");
  exchange.response.SetContentStream(std::make_unique<TMemoryStream>());
  exchange.response.SendResponse();
  EXPECT_EQ(exchange.output.Bytes(),
            "Status: 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 0\r\nContent:\r\n\r\n");
}

// No SendResponse follows: SendRedirect sets the status, the location and the page and sends them
// itself. It also replaces the content type set before, since its body is always an HTML page.
TEST(TCGIResponse, SendRedirectAnswersAtOnceWith302AndItsPage) {
  TMemoryExchange exchange(kOverHttp);
  exchange.response.SetContentType("image/jpeg");
  exchange.response.SendRedirect("http://www.example.com/?a=1&b=\"2\"");
  const std::string page =
      "<html><title>Document Moved 302</title>\r\n"
      "<body><h1>Object Moved</h1><hr>\r\n"
      "This Object may be found <a HREF=\"http://www.example.com/?a=1&b=\"2\"\">here.</a><br>\r\n"
      "<br></body></html>\r\n";
  // The length is computed from the page above, so a change to the page's wording needs no second
  // edit here.
  EXPECT_EQ(exchange.output.Bytes(),
            "Status: 302 Moved Temporarily\r\n"
            "Location: http://www.example.com/?a=1&b=\"2\"\r\n"
            "Content-Type: text/html\r\n"
            "Content-Length: " +
                std::to_string(page.size()) +
                "\r\n"
                "Content:\r\n\r\n" +
                page);
  EXPECT_TRUE(exchange.response.Sent());
}

}  // namespace
}  // namespace talvinor
