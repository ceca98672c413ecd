// The character set on the Content-Type line: which answers are labelled as
// UTF-8, and that nothing else of them changes.
#include "web/content_type_label.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "base/memory_stream.h"
#include "support/memory_channels.h"
#include "web/cgi_request.h"
#include "web/cgi_response.h"
#include "web/failure_answers.h"

namespace talvinor {
namespace {

// These tests pin when an answer's Content-Type gains "; charset=utf-8", first on the labelling
// function alone, then on whole answers. Exchange joins a request and a response over memory, and
// the response tests compare the complete output, so a changed header, header order or body byte
// fails too. Content reaches the response as a string, as a stream read from its current position,
// or as the page a redirect builds. The failure answer is built without a response object and is
// held to the same labelling. The strings here supply valid UTF-8 beyond ASCII and one Latin-1
// counterpart.
const std::string kMueller = "M\xC3\xBCller Tauchsport GmbH";
const std::string kEuro = "62.927,00 \xE2\x82\xAC";
// A lone FC byte is u-umlaut in Latin-1 but can't occur in UTF-8, so one such byte makes a whole
// body invalid as UTF-8.
const std::string kLatin1 = "M\xFCller";

TEST(LabelledContentType, LabelsOnlyExactlyTextHtmlOverUTF8BeyondASCII) {
  struct Case {
    std::string content_type;
    std::string body;
    std::string line;
  };
  // Both conditions must hold: the type is exactly "text/html", and the body is valid UTF-8 with
  // at least one byte above 7F. C0 AF is an overlong form that UTF-8 forbids, and "ab" E2 82 stops
  // one byte short of a three-byte sequence, so neither counts. A type in capitals, with a
  // trailing space or with a charset already in it comes back untouched.
  const Case cases[] = {
      {"text/html", kMueller, "text/html; charset=utf-8"},
      {"text/html", "<td>" + kEuro + "</td>", "text/html; charset=utf-8"},
      {"text/html", "", "text/html"},
      {"text/html", "<html>all ASCII</html>", "text/html"},
      {"text/html", kLatin1, "text/html"},
      {"text/html", "\xC0\xAF", "text/html"},
      {"text/html", "ab\xE2\x82", "text/html"},
      {"image/jpeg", kMueller, "image/jpeg"},
      {"text/plain", kMueller, "text/plain"},
      {"text/html; charset=x", kMueller, "text/html; charset=x"},
      {"TEXT/HTML", kMueller, "TEXT/HTML"},
      {"text/html ", kMueller, "text/html "},
      {"", kMueller, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LabelledContentType(c.content_type, c.body), c.line) << '"' << c.content_type << "\" over " << c.body;
  }
}

// A request and its response over in-memory channels.
struct Exchange {
  Exchange() { environment.Set("SERVER_PROTOCOL", "HTTP/1.1"); }
  // The order of the members matters: environment and input must exist before request takes them,
  // and request and output before response does.
  TEnvironmentList environment;
  TBytesInput input{""};
  TCGIRequest request{environment, input};
  TBytesOutput output;
  TCGIResponse response{request, output};
};

std::unique_ptr<TMemoryStream> StreamOf(const std::string& bytes, std::int64_t position = 0) {
  auto stream = std::make_unique<TMemoryStream>();
  stream->Write(bytes.data(), bytes.size());
  // Set after the write, so reading starts where the test asks and not where writing stopped. The
  // value isn't checked here: one test passes 99 for a stream of 23 bytes.
  stream->SetPosition(position);
  return stream;
}

TEST(TCGIResponse, LabelsAUTF8PageAndKeepsEveryOtherByte) {
  // Location and cookie around the line: only its value changes, the order
  // and the length of the body stay.
  Exchange exchange;
  exchange.response.SetLocation("/x");
  // The two bytes of the cookie's value come out percent-encoded as %C3%BC, so that line is ASCII
  // whatever the label says.
  exchange.response.AddCookie("c", "\xC3\xBC");
  const std::string body = "<p>" + kMueller + "</p>\r\n<p>" + kEuro + "</p>";
  exchange.response.SetContent(body);
  exchange.response.SendResponse();
  // The length counts bytes, not characters: this body has 49 characters but 52 bytes, as the
  // umlaut takes two and the euro sign three.
  EXPECT_EQ(exchange.output.Bytes(),
            "Status: 200 OK\r\nLocation: /x\r\nSet-Cookie: c=%C3%BC\r\nContent-Type: text/html; charset=utf-8\r\n"
            "Content-Length: " +
                std::to_string(body.size()) + "\r\nContent:\r\n\r\n" + body);
  EXPECT_EQ(exchange.response.ContentType(), "text/html") << "the response's own value is not changed";
}

TEST(TCGIResponse, LeavesEveryOtherAnswerUnlabelled) {
  struct Case {
    const char* what;
    std::string content_type;
    std::string body;
  };
  const Case cases[] = {
      {"Latin-1 bytes", "text/html", "<p>" + kLatin1 + "</p>"},
      {"a cut-off sequence", "text/html", "<p>\xE2\x82"},
      {"a picture", "image/jpeg", "\xFF\xD8\xFF\xE0" + kMueller},
      {"a type a handler set", "text/html; charset=iso-8859-1", kMueller},
      {"plain text", "text/plain", kMueller},
  };
  for (const Case& c : cases) {
    // Each row gets a new Exchange, since a response that has been sent stays sent and the output
    // is compared as a whole.
    Exchange exchange;
    exchange.response.SetContentType(c.content_type);
    exchange.response.SetContent(c.body);
    exchange.response.SendResponse();
    EXPECT_EQ(exchange.output.Bytes(), "Status: 200 OK\r\nContent-Type: " + c.content_type + "\r\nContent-Length: " +
                                           std::to_string(c.body.size()) + "\r\nContent:\r\n\r\n" + c.body)
        << c.what;
  }
}

TEST(TCGIResponse, LabelsAContentStreamByTheBytesItSends) {
  struct Case {
    const char* what;
    std::string bytes;
    std::int64_t position;
    std::string line;
  };
  // Only the bytes from the position on decide the label. An FC before it does no harm, one after
  // it prevents the label even though valid UTF-8 stands between, and skipping both bytes of the
  // umlaut leaves plain ASCII. That literal is split before "abc" because a, b and c are hex
  // digits and would be read as part of the \xBC escape.
  const Case cases[] = {
      {"UTF-8 from the start", kMueller, 0, "text/html; charset=utf-8"},
      // The Latin-1 byte before the position is not sent.
      {"UTF-8 from the position", "\xFC" + kMueller, 1, "text/html; charset=utf-8"},
      {"Latin-1 after the position", kMueller + "\xFC", 1, "text/html"},
      {"ASCII from the position",
       "\xC3\xBC"
       "abc",
       2, "text/html"},
      {"the position past the end", kMueller, 99, "text/html"},
  };
  for (const Case& c : cases) {
    Exchange exchange;
    exchange.response.SetContentStream(StreamOf(c.bytes, c.position));
    exchange.response.SendResponse();
    // substr throws when its start lies beyond the end, so position 99 in 23 bytes is turned into
    // an empty body here.
    const std::string sent = c.position < static_cast<std::int64_t>(c.bytes.size())
                                 ? c.bytes.substr(static_cast<std::size_t>(c.position))
                                 : std::string();
    EXPECT_EQ(exchange.output.Bytes(), "Status: 200 OK\r\nContent-Type: " + c.line + "\r\nContent-Length: " +
                                           std::to_string(c.bytes.size()) + "\r\nContent:\r\n\r\n" + sent)
        << c.what;
  }
}

TEST(TCGIResponse, ReadsAnyOtherStreamOnceForItsLabelAndThenSendsItWhole) {
  // A stream of its own that is not held in memory: it is read for the
  // label, put back, and read again for the body.
  class TextStream final : public TStream {
   public:
    explicit TextStream(std::string text) : text_(std::move(text)) {}
    std::size_t Read(void* buffer, std::size_t count) override {
      // Zero tells the reader that the stream has ended. The test also keeps the unsigned
      // subtraction below from wrapping round when the position is past the end.
      if (position_ >= text_.size()) return 0;
      // At most five bytes per call, whatever is asked for, so one read doesn't give the whole
      // text: the 37 bytes after position 2 take at least eight calls.
      const std::size_t n = std::min({count, text_.size() - position_, std::size_t{5}});
      text_.copy(static_cast<char*>(buffer), n, position_);
      position_ += n;
      return n;
    }
    void Write(const void*, std::size_t) override {}
    std::int64_t Size() const override { return static_cast<std::int64_t>(text_.size()); }
    std::int64_t Position() const override { return static_cast<std::int64_t>(position_); }
    void SetPosition(std::int64_t position) override { position_ = static_cast<std::size_t>(position); }

   private:
    std::string text_;
    std::size_t position_ = 0;
  };
  const std::string text = "abc" + kEuro + kMueller;
  for (const std::string& line : {std::string("text/html; charset=utf-8"), std::string("text/html")}) {
    Exchange exchange;
    // The invalid byte is put last, so the label comes out right only if the stream is read to its
    // end before the header is written.
    const std::string bytes = line == "text/html" ? text + "\xFC" : text;
    auto stream = std::make_unique<TextStream>(bytes);
    // Starting at 2 shows where the stream is put back after the label is worked out: going back
    // to 0 would send "ab" as well, and not going back would send no body.
    stream->SetPosition(2);
    exchange.response.SetContentStream(std::move(stream));
    exchange.response.SendResponse();
    EXPECT_EQ(exchange.output.Bytes(), "Status: 200 OK\r\nContent-Type: " + line + "\r\nContent-Length: " +
                                           std::to_string(bytes.size()) + "\r\nContent:\r\n\r\n" + bytes.substr(2))
        << line;
  }
}

TEST(TCGIResponse, ARedirectToAUTF8AddressIsLabelled) {
  Exchange exchange;
  // The literal is split before the "e", which as a hex digit would otherwise be taken into the
  // \x9F escape.
  const std::string uri =
      "http://www.example.com/Gr\xC3\xBC\xC3\x9F"
      "e";
  exchange.response.SendRedirect(uri);
  // The address appears in the page as well as in the Location line, and its bytes are the page's
  // only ones beyond ASCII, so they alone bring the label.
  const std::string page =
      "<html><title>Document Moved 302</title>\r\n"
      "<body><h1>Object Moved</h1><hr>\r\n"
      "This Object may be found <a HREF=\"" +
      uri +
      "\">here.</a><br>\r\n"
      "<br></body></html>\r\n";
  EXPECT_EQ(exchange.output.Bytes(), "Status: 302 Moved Temporarily\r\nLocation: " + uri +
                                         "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                         std::to_string(page.size()) + "\r\nContent:\r\n\r\n" + page);
}

TEST(ProcessFailureAnswer, IsLabelledByItsPage) {
  struct Case {
    std::string message;
    std::string line;
  };
  const Case cases[] = {
      {"Stream read error", "text/html"},
      {"Kein Zugriff auf " + kMueller, "text/html; charset=utf-8"},
      {"cannot read " + kLatin1, "text/html"},
  };
  for (const Case& c : cases) {
    const std::string body =
        "<html><title>Internal Server Error 500</title>\r\n"
        "<h1>Internal Server Error 500</h1><hr>\r\n"
        "Exception: EReadError<br>\r\n"
        "Message: " +
        c.message + "<br></html>\r\n";
    // The message stands in the status line and in the page, but the page decides the label.
    // Unlike a response's answer, this one has no "Content:" line before the blank line.
    EXPECT_EQ(ProcessFailureAnswer("EReadError", c.message),
              "Status: 500 " + c.message + "\r\nContent-Type: " + c.line +
                  "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body)
        << c.message;
  }
}

}  // namespace
}  // namespace talvinor
