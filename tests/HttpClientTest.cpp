// The HTTP download client: address splitting, locations and heads in tables; the request,
// redirects, cookies, credentials and limits against scripted servers; HTTP, HTTPS,
// redirects, basic authentication and cookies against nginx (started by the test list).
#include "tests/NetTestPeer.h"

#include <gtest/gtest.h>

#include "base/FileSystemBackend.h"
#include "base/FileSystemUnit.h"
#include "net/HTTPClientUnit.h"
#include "net/TLSLayer.h"
#include "tests/TestFolder.h"

namespace {

using nettest::TPeerConnection;
using nettest::TScriptedServer;

// Answers each request with the response the function makes from it, then closes.
TScriptedServer::TScript HttpServer(std::function<std::string(const std::string&)> respond) {
  return [respond](TPeerConnection& peer) {
    const std::string request = peer.ReadUntil("\r\n\r\n");
    peer.Send(respond(request));
  };
}

std::string Local(std::uint16_t port, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

// The files a download left in the private temporary folder.
std::vector<std::string> Leftovers(const TestFolder& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fsbackend::ListDirectory(HostPath(folder.path()), "*")) names.push_back(entry.name);
  return names;
}

// Runs a download with the temporary folder pointed at a fresh folder of the test.
struct TDownload {
  TestFolder Folder;
  std::string Path;
  std::string Content;
  explicit TDownload(const std::string& address, bool keepHead = false, const std::string& method = "",
                     const std::string& proxy = "", const std::string& extra = "") {
    nettest::TPrivateTemp temp(HostPath(Folder.path()));
    Path = HttpGetToFile(address, keepHead, method, proxy, 0, extra);
    if (!Path.empty()) Content = ReadWholeFile(Path, false);
  }
};

TEST(HttpClientRules, AddressSplitting) {
  const struct {
    const char* address;
    const char* proxy;
    bool valid, secure;
    const char *user, *password, *hostName, *ip;
    int port;
    const char *path, *hostValue;
  } cases[] = {
      {"http://www.zarel.example/products/QuenforProducts.xml", "", true, false, "", "", "www.zarel.example", "", 80,
       "/products/QuenforProducts.xml", "www.zarel.example"},
      {"https://host.example", "", true, true, "", "", "host.example", "", 443, "/", "host.example"},
      {"HTTPS://Host.Example:8443/a?b=c", "", true, true, "", "", "Host.Example", "", 8443, "/a?b=c", "Host.Example"},
      {"http://user:p%40ss@10.0.0.1:8080/x", "", true, false, "user", "p@ss", "", "10.0.0.1", 8080, "/x", "10.0.0.1"},
      {"http://us%65r:a:b@h%2Eexample/", "", true, false, "user", "a:b", "h.example", "", 80, "/", "h.example"},
      {"http://[::1]:8080/x", "", true, false, "", "", "", "::1", 8080, "/x", "[::1]"},
      {"https://[fe80::1]/", "", true, true, "", "", "", "fe80::1", 443, "/", "[fe80::1]"},
      {"http://host.example:port/", "", true, false, "", "", "host.example", "", 80, "/", "host.example"},
      {"127.0.0.1:81/x", "", true, false, "", "", "", "127.0.0.1", 81, "/x", "127.0.0.1"},
      // Only the scheme makes an address secure, not an "https://" further on.
      {"http://a.example/?next=https://b/", "", true, false, "", "", "a.example", "", 80, "/?next=https://b/",
       "a.example"},
      {"http://user@www.zarel.example/p", "proxy.example:3128", true, false, "", "", "proxy.example", "", 3128,
       "http://user@www.zarel.example/p", "www.zarel.example"},
      {"ftp://host.example/x", "", false, false, "", "", "", "", 0, "", ""},
      {"file:///C:/Windows/x.exe", "", false, false, "", "", "", "", 0, "", ""},
      {"http:///nohost", "", false, false, "", "", "", "", 0, "", ""},
      // A line break, written out or percent-encoded, would add lines to the request.
      {"http://host.example%0d%0aX-Injected:%201/list.xml", "", false, false, "", "", "", "", 0, "", ""},
      {"http://host.example/list.xml\r\nX-Injected: 1", "", false, false, "", "", "", "", 0, "", ""},
      {"http://www.zarel.example\n/p", "proxy.example:3128", false, false, "", "", "", "", 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const THttpTarget t = SplitHttpAddress(c.address, c.proxy);
    EXPECT_EQ(t.Valid, c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(t.Secure, c.secure);
    EXPECT_EQ(t.User, c.user);
    EXPECT_EQ(t.Password, c.password);
    EXPECT_EQ(t.HasUser, *c.user != '\0');
    EXPECT_EQ(t.HostName, c.hostName);
    EXPECT_EQ(t.Address, c.ip);
    EXPECT_EQ(t.Port, c.port);
    EXPECT_EQ(t.Path, c.path);
    EXPECT_EQ(t.HostValue, c.hostValue);
  }
}

TEST(HttpClientRules, PercentDecoding) {
  EXPECT_EQ(PercentDecode("a%20b%2fc"), "a b/c");
  EXPECT_EQ(PercentDecode("100%"), "100%");
  EXPECT_EQ(PercentDecode("%zz%4"), "%zz%4");
  EXPECT_EQ(PercentDecode("%25%41"), "%A");
}

TEST(HttpClientRules, RelativeLocations) {
  const struct {
    const char *requestPath, *location, *resolved;
  } cases[] = {
      {"/products/QuenforProducts.xml", "Other.xml", "/products/Other.xml"},
      {"/products/QuenforProducts.xml", "/moved/list.xml", "/moved/list.xml"},
      {"/products/list.xml?x=1", "other.xml?y=/../2", "/products/other.xml?y=/../2"},
      {"/a/b?q=/x/y", "c", "/a/c"},
      {"/a/b/c", "../d", "/a/d"},
      {"/a/b/c", "./d/./e", "/a/b/d/e"},
      {"/a/b/c", "/x/../y", "/y"},
      {"/a/", "../../../z", "/z"},  // never above the root
      {"/a/b/c", "..", "/a/"},
      {"/a/b/c", ".", "/a/b/"},
      {"/a/b", "c/", "/a/c/"},
      {"/", "x", "/x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ResolveRelativeLocation(c.requestPath, c.location), c.resolved) << c.requestPath << " + " << c.location;
}

TEST(HttpClientRules, RedirectTargets) {
  const THttpTarget plain = SplitHttpAddress("http://127.0.0.1:8080/products/l.xml", "");
  EXPECT_EQ(RedirectAddress(plain, "", "/new.xml"), "http://127.0.0.1:8080/new.xml");
  EXPECT_EQ(RedirectAddress(plain, "", "n.xml"), "http://127.0.0.1:8080/products/n.xml");
  EXPECT_EQ(RedirectAddress(plain, "", "https://other.example/x"), "https://other.example/x");
  // Other schemes are never followed.
  EXPECT_EQ(RedirectAddress(plain, "", "ftp://other.example/x"), "");
  EXPECT_EQ(RedirectAddress(plain, "", "file:///etc/passwd"), "");
  const THttpTarget named = SplitHttpAddress("http://www.zarel.example/p/q", "");
  EXPECT_EQ(RedirectAddress(named, "", "r"), "http://www.zarel.example:80/p/r");
  const THttpTarget v6 = SplitHttpAddress("https://[::1]:8443/a/b", "");
  EXPECT_EQ(RedirectAddress(v6, "", "c"), "https://[::1]:8443/a/c");
  // Through a proxy a relative location belongs to the address, not to the proxy.
  const THttpTarget proxied = SplitHttpAddress("http://www.zarel.example/p/q", "proxy.example:3128");
  EXPECT_EQ(RedirectAddress(proxied, "proxy.example:3128", "r"), "http://www.zarel.example:80/p/r");
}

TEST(HttpClientRules, ResponseHeads) {
  const struct {
    const char* head;
    bool ok, redirect;
  } cases[] = {
      {"HTTP/1.0 200 OK\r\n", true, false},
      {"HTTP/1.1 200 ok\r\nServer: x\r\n", true, false},
      {"HTTP/2 200 OK\r\n", true, false},
      {"HTTP/1.1 200 Fine\r\n", false, false},
      {"HTTP/1.1 404 Not Found\r\nX-Note: 200 OK\r\n", false, false},  // only the status line counts
      {"HTTP/1.1 301 Moved Permanently\r\n", false, true},
      {"HTTP/1.0 302 Found\r\n", false, true},
      {"HTTP/1.0 302\r\n", false, true},
      {"HTTP/1.1 303 See Other\r\n", false, false},
      {"HTTP/1.1 500 Oops\r\nX-Note: 302 \r\n", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HeadIsOK(c.head), c.ok) << c.head;
    EXPECT_EQ(HeadIsRedirect(c.head), c.redirect) << c.head;
  }
  const std::string head =
      "HTTP/1.1 302 Found\r\nContent-Location: /wrong\r\nset-cookie:  a=b; Path=/  \r\nLOCATION: /right\r\n";
  EXPECT_EQ(HeadFieldValue(head, "Location"), "/right");
  EXPECT_EQ(HeadFieldValue(head, "Set-Cookie"), "a=b; Path=/");
  EXPECT_EQ(HeadFieldValue(head, "Server"), "");

  std::string parsed, body;
  EXPECT_FALSE(SplitResponseHead("HTTP/1.0 200 OK\r\nA: b\r\n", parsed, body));
  EXPECT_TRUE(SplitResponseHead("HTTP/1.0 200 OK\r\nA: b\r\n\r\n<x>\r\n\r\n", parsed, body));
  EXPECT_EQ(parsed, "HTTP/1.0 200 OK\r\nA: b\r\n");
  EXPECT_EQ(body, "<x>\r\n\r\n");
}

TEST(HttpClientRules, Base64AndCredentialLines) {
  const struct {
    const char *plain, *encoded;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"},
               {"user:p@ss", "dXNlcjpwQHNz"}, {"\xff\xfe", "//4="}};
  for (const auto& c : cases) EXPECT_EQ(Base64Encode(c.plain), c.encoded) << c.plain;
  EXPECT_EQ(WithoutCredentials("Authorization: Basic x\r\nX-A: 1\r\ncookie: s=1\r\nAccept: */*\r\n"),
            "X-A: 1\r\nAccept: */*\r\n");
}

TEST(HttpClientRules, DownloadFileNames) {
  netbackend::TLocalTime time;
  time.Year = 2026;
  time.Month = 12;
  time.Day = 7;
  time.Hour = 9;
  time.Minute = 5;
  time.Second = 3;
  const struct {
    unsigned counter;
    const char* name;
  } cases[] = {{1, "202612070905030001.tmp"},  {0x10, "202612070905030010.tmp"},
               {0xabc, "202612070905030abc.tmp"}, {0xffff, "20261207090503ffff.tmp"},
               {0x12345, "202612070905030123.tmp"}};  // odd digit count padded first, then cut
  for (const auto& c : cases) EXPECT_EQ(DownloadFileName(time, c.counter), c.name) << c.counter;
}

TEST(HttpClientRules, ChunkedCoding) {
  const struct {
    const char* coded;
    bool sound, finished;
    const char* body;
  } cases[] = {
      {"3\r\nabc\r\n0\r\n\r\n", true, true, "abc"},
      {"1A\r\nabcdefghijklmnopqrstuvwxyz\r\n2;name=\"v\"\r\n12\r\n0\r\n\r\n", true, true, "abcdefghijklmnopqrstuvwxyz12"},
      {"3 ;x\r\nabc\r\n0\r\nExpires: 0\r\nX-Sum: 9\r\n\r\n", true, true, "abc"},  // extension, trailer
      {"0000003\r\nabc\r\n0\r\n\r\nafter the end", true, true, "abc"},          // later bytes not taken
      {"3\r\nabc\r\n", true, false, "abc"},                                   // cut: no last chunk
      {"5\r\nab", true, false, "ab"},
      {"0\r\nX: 1\r\n", true, false, ""},                                     // trailer not ended
      {"3\r\nabcd\r\n0\r\n\r\n", false, false, "abc"},                         // data longer than its size
      {"3\nabc\n0\n\n", false, false, ""},                                     // LF without CR
      {"\r\n3\r\nabc\r\n0\r\n\r\n", false, false, ""},                         // no size
      {"-3\r\nabc\r\n", false, false, ""},
      {"3x\r\nabc\r\n", false, false, ""},
      {"1000000000000000\r\n", false, false, ""},                              // beyond any body
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.coded);
    const std::string coded = c.coded;
    TChunkedDecoder whole;
    std::string body;
    EXPECT_EQ(whole.Feed(coded, body), c.sound);
    EXPECT_EQ(whole.Finished(), c.finished);
    EXPECT_EQ(body, c.body);
    // Byte by byte it decodes the same.
    TChunkedDecoder bytewise;
    std::string pieces;
    bool sound = true;
    for (const char b : coded) sound = bytewise.Feed(std::string(1, b), pieces) && sound;
    EXPECT_EQ(sound, c.sound);
    EXPECT_EQ(pieces, c.body);
  }
  // A size line or trailer line without end breaks the body instead of growing without bound.
  TChunkedDecoder endless;
  std::string body;
  EXPECT_FALSE(endless.Feed("1" + std::string(TChunkedDecoder::kMaxLine + 1, ' '), body));
  TChunkedDecoder trailer;
  EXPECT_FALSE(trailer.Feed("0\r\nX: " + std::string(TChunkedDecoder::kMaxLine, 'x') + "\r\n", body));
}

// A server that answers from a script and then neither ends the connection nor sends more:
// only a body whose end the head gives can be complete.
class TOpenEndedLink final : public THttpLink {
 public:
  explicit TOpenEndedLink(std::string response) : response_(std::move(response)) {}
  bool Open(const THttpTarget&) override { return true; }
  bool SendAll(const std::string&) override { return true; }
  std::string ReceivePiece() override {
    const std::string piece = response_.substr(at_, 5);  // small pieces, heads and chunks cut apart
    at_ += piece.size();
    return piece;  // empty once used up: a wait that expired, not an end
  }
  void Close() override {}
  bool Ended() const override { return false; }
  bool DeadlineReached() const override { return false; }

 private:
  std::string response_;
  std::size_t at_ = 0;
};

TEST(HttpClientExchange, BodyEndsWhereItsHeadSays) {
  const struct {
    const char* response;
    const char* saved;  // empty: no download
  } cases[] = {
      {"HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nlist and more", "list"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n<lis\r\n3;x=y\r\nt/>\r\n0\r\n\r\nmore", "<list/>"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", "ok"},
      {"HTTP/1.0 200 OK\r\nContent-Length: 40\r\n\r\nlist", ""},                   // cut short
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nlist\r\n", ""},  // no last chunk
      {"HTTP/1.0 200 OK\r\n\r\nlist", ""},              // only the server's end could tell
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nlist", ""},              // not understood
      {"HTTP/1.0 200 OK\r\nContent-Length: 4x\r\n\r\nlist", ""},
  };
  TestFolder folder;
  nettest::TPrivateTemp temp(HostPath(folder.path()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.response);
    const std::string response = c.response;
    SetHttpLinkMaker([response](const TNetDeadline&) { return std::make_unique<TOpenEndedLink>(response); });
    const std::string path = HttpGetToFile("http://updates.example/list.xml");
    SetHttpLinkMaker(nullptr);
    EXPECT_EQ(path.empty() ? std::string() : ReadWholeFile(path, true), c.saved);
    EXPECT_TRUE(Leftovers(folder).empty());
  }
}

TEST(HttpClientExchange, RequestAndStatusRule) {
  const struct {
    const char* status;
    bool saved;
  } cases[] = {{"HTTP/1.0 200 OK", true}, {"HTTP/1.1 200 OK", true},      {"HTTP/1.1 200 ok", true},
               {"HTTP/1.1 200 Fine", false}, {"HTTP/1.1 404 Not Found", false}, {"garbage", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const std::string status = c.status;
    TScriptedServer server(HttpServer([status](const std::string&) { return status + "\r\nServer: s\r\n\r\n<list/>"; }));
    TDownload download(Local(server.Port(), "/products/QuenforProducts.xml"), false, "", "", "X-Test: 1\r\n");
    EXPECT_EQ(!download.Path.empty(), c.saved);
    if (c.saved) {
      EXPECT_EQ(download.Content, "<list/>");
      EXPECT_EQ(HostPath(ExtractFilePath(download.Path)), HostPath(download.Folder.path()));
      EXPECT_EQ(ExtractFileName(download.Path).size(), 22u);
    }
    EXPECT_EQ(Leftovers(download.Folder).size(), c.saved ? 1u : 0u);
    EXPECT_EQ(server.Transcripts().at(0),
              "GET /products/QuenforProducts.xml HTTP/1.0\r\nHost: 127.0.0.1\r\nX-Test: 1\r\n\r\n");
  }
}

TEST(HttpClientExchange, BodyArrivingAfterTheHeadIsSaved) {
  // A server (or the network) may deliver the head in a packet of its own.
  TScriptedServer server([](TPeerConnection& peer) {
    peer.ReadUntil("\r\n\r\n");
    peer.Send("HTTP/1.0 200 OK\r\nContent-Length: 7\r\n\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    peer.Send("<list/>");
  });
  TDownload download(Local(server.Port(), "/list.xml"), false);
  EXPECT_EQ(download.Content, "<list/>");
}

TEST(HttpClientExchange, OtherMethodAndEmptyBody) {
  TScriptedServer server(HttpServer([](const std::string&) { return "HTTP/1.0 200 OK\r\n\r\n"; }));
  TDownload download(Local(server.Port(), "/x"), false, "HEAD");
  EXPECT_EQ(download.Path, "");  // nothing written: no file
  EXPECT_TRUE(Leftovers(download.Folder).empty());
  EXPECT_EQ(server.Transcripts().at(0).rfind("HEAD /x HTTP/1.0\r\n", 0), 0u);
}

TEST(HttpClientExchange, RedirectsToAbsoluteAndRelativeLocations) {
  for (const char* location : {"/products/QuenforProducts.xml", "QuenforProducts.xml", "../products/./QuenforProducts.xml"}) {
    SCOPED_TRACE(location);
    const std::string target = location;
    TScriptedServer server(HttpServer([target](const std::string& request) {
      if (request.rfind("GET /products/QuenforProducts.xml ", 0) == 0) return std::string("HTTP/1.0 200 OK\r\n\r\nlist");
      return "HTTP/1.1 301 Moved Permanently\r\nLocation: " + target + "\r\n\r\n";
    }));
    TDownload download(Local(server.Port(), "/products/Old.xml"));
    EXPECT_EQ(download.Content, "list");
    const auto transcripts = server.Transcripts(2);
    ASSERT_EQ(transcripts.size(), 2u);
    EXPECT_EQ(transcripts[1].rfind("GET /products/QuenforProducts.xml HTTP/1.0\r\nHost: 127.0.0.1\r\n", 0), 0u);
  }
}

TEST(HttpClientExchange, EndlessRedirectsStopAfterThirtyThreeRequests) {
  TScriptedServer server(HttpServer([](const std::string&) { return std::string("HTTP/1.0 302 Found\r\nLocation: again\r\n\r\n"); }));
  TDownload download(Local(server.Port(), "/loop"));
  EXPECT_EQ(download.Path, "");
  EXPECT_TRUE(Leftovers(download.Folder).empty());
  EXPECT_EQ(server.Transcripts(33).size(), 33u);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(server.Connections(), 33);
}

TEST(HttpClientExchange, RedirectToAnotherSchemeIsNotFollowed) {
  TScriptedServer server(HttpServer([](const std::string&) {
    return std::string("HTTP/1.0 302 Found\r\nLocation: file:///C:/Windows/notepad.exe\r\n\r\n");
  }));
  TDownload download(Local(server.Port(), "/x"));
  EXPECT_EQ(download.Path, "");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(server.Connections(), 1);
}

TEST(HttpClientExchange, CookieKeepsTheHeadAndTravelsWithRedirects) {
  TScriptedServer server(HttpServer([](const std::string& request) {
    if (request.rfind("GET /first ", 0) == 0)
      return std::string("HTTP/1.0 302 Found\r\nSet-Cookie: session=42\r\nLocation: /second\r\n\r\n");
    return std::string("HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n<list/>");
  }));
  TDownload download(Local(server.Port(), "/first"));
  // The cookie set the keep-head flag: the file starts with the second response's head.
  EXPECT_EQ(download.Content, "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n<list/>");
  EXPECT_NE(server.Transcripts(2).at(1).find("\r\nCookie: session=42\r\n"), std::string::npos);
}

TEST(HttpClientExchange, BasicAuthorisationStaysWithItsHost) {
  TScriptedServer other(HttpServer([](const std::string&) { return std::string("HTTP/1.0 200 OK\r\n\r\nother"); }));
  const std::string elsewhere = Local(other.Port(), "/elsewhere");
  TScriptedServer server(HttpServer([elsewhere](const std::string& request) {
    if (request.rfind("GET /start ", 0) == 0) return std::string("HTTP/1.0 302 Found\r\nLocation: /same\r\n\r\n");
    if (request.rfind("GET /same ", 0) == 0)
      return "HTTP/1.0 302 Found\r\nSet-Cookie: s=1\r\nLocation: " + elsewhere + "\r\n\r\n";
    return std::string("HTTP/1.0 404 Not Found\r\n\r\n");
  }));
  TDownload download("http://user:p%40ss@127.0.0.1:" + std::to_string(server.Port()) + "/start");
  EXPECT_EQ(download.Content, "HTTP/1.0 200 OK\r\nother");
  const auto transcripts = server.Transcripts(2);
  ASSERT_EQ(transcripts.size(), 2u);
  const std::string authorization = "\r\nAuthorization: Basic dXNlcjpwQHNz\r\n";
  EXPECT_NE(transcripts[0].find(authorization), std::string::npos) << transcripts[0];
  EXPECT_NE(transcripts[1].find(authorization), std::string::npos);  // same host and port
  const std::string atOther = other.Transcripts().at(0);
  EXPECT_EQ(atOther.find("Authorization"), std::string::npos) << atOther;
  EXPECT_EQ(atOther.find("Cookie"), std::string::npos) << atOther;
}

TEST(HttpClientExchange, OversizedHeadOrBodyIsAbandoned) {
  const std::string piece(65536, 'x');
  TScriptedServer body(HttpServer([&piece](const std::string&) {
    std::string response = "HTTP/1.0 200 OK\r\n\r\n";
    for (std::size_t sent = 0; sent <= kHttpMaxDownloadBytes; sent += piece.size()) response += piece;
    return response;
  }));
  TDownload big(Local(body.Port(), "/big"));
  EXPECT_EQ(big.Path, "");
  EXPECT_TRUE(Leftovers(big.Folder).empty());

  TScriptedServer head(HttpServer([&piece](const std::string&) { return "HTTP/1.0 200 OK\r\nX: " + piece + piece; }));
  TDownload endlessHead(Local(head.Port(), "/head"));
  EXPECT_EQ(endlessHead.Path, "");
}

TEST(HttpClientExchange, UnreachableServerGivesNoFile) {
  TDownload refused(Local(nettest::ClosedPort(), "/x"));
  EXPECT_EQ(refused.Path, "");
  EXPECT_TRUE(Leftovers(refused.Folder).empty());
}

TEST(HttpClientExchange, DeadlineEndsASilentServer) {
  TScriptedServer server([](TPeerConnection& peer) { peer.StaySilent(); });
  TestFolder folder;
  nettest::TPrivateTemp temp(HostPath(folder.path()));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(HttpGetToFile(Local(server.Port(), "/x"), false, "", "", 0, "", TNetDeadline::After(800)), "");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(700));
  EXPECT_LT(elapsed, std::chrono::seconds(5));
}

TEST(HttpClientExchange, HeaderValuesWithLineBreaksAreNotCarriedOn) {
  // A bare CR or LF inside a cookie or a location would make lines of its own in the next
  // request: such a cookie is dropped, such a location is not followed.
  TScriptedServer server(HttpServer([](const std::string& request) {
    if (request.rfind("GET /first ", 0) == 0)
      return std::string("HTTP/1.0 302 Found\r\nSet-Cookie: a=1\rX-Injected: yes\r\nLocation: /second\r\n\r\n");
    if (request.rfind("GET /second ", 0) == 0)
      return std::string("HTTP/1.0 302 Found\r\nLocation: /third\nX-Injected: yes\r\n\r\n");
    return std::string("HTTP/1.0 200 OK\r\n\r\nlist");
  }));
  TDownload download(Local(server.Port(), "/first"));
  EXPECT_EQ(download.Path, "");
  const auto transcripts = server.Transcripts(2);
  ASSERT_EQ(transcripts.size(), 2u);
  EXPECT_EQ(transcripts[1], "GET /second HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(server.Connections(), 2);
}

TEST(HttpClientExchange, DeadlineHoldsAcrossLookupAndTlsReads) {
  // A DNS server that never answers (the suite's resolver would ask 3 times for 5 s), and a
  // TLS peer that answers the handshake one byte at a time: neither may outlast the deadline.
  TestFolder folder;
  nettest::TPrivateTemp temp(HostPath(folder.path()));
  TScriptedServer dripping([](TPeerConnection& peer) {
    peer.ReadUntil("", 300);
    const std::string record = std::string("\x16\x03\x03\x40\x00", 5) + std::string(60, '\x01');
    for (const char c : record) {
      if (peer.ClientClosed()) return;
      peer.Send(std::string(1, c));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  nettest::TSilentDnsScope silentDns;
  const struct {
    std::string address;
  } cases[] = {{"http://slow.zarel.test/x"}, {"https://127.0.0.1:" + std::to_string(dripping.Port()) + "/x"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(HttpGetToFile(c.address, false, "", "", 0, "", TNetDeadline::After(1000)), "");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));
    EXPECT_LT(elapsed, std::chrono::milliseconds(2500));
  }
}

std::string NginxAddress(const std::string& scheme, const std::string& path, const std::string& user = "") {
  const std::string port = nettest::NetPeer(scheme == "https" ? "HTTPS_PORT" : "HTTP_PORT");
  return scheme + "://" + user + "127.0.0.1:" + port + path;
}

std::string ServedProductsList() {
  return ReadWholeFile(nettest::PeerPath(nettest::NetPeer("WWW_DIR") + "/products/QuenforProducts.xml"), false);
}

TEST(HttpClientExchange, HttpsNeverFallsBackToClearText) {
  TScriptedServer server([](TPeerConnection& peer) { peer.ReadToEnd(2000); });
  TDownload download("https://user:secret@127.0.0.1:" + std::to_string(server.Port()) + "/x");
  EXPECT_EQ(download.Path, "");
  // With TLS the peer saw a handshake it did not answer; without, it saw nothing at all.
  const auto transcripts = server.Transcripts();
  const std::string seen = transcripts.empty() ? std::string() : transcripts[0];
  EXPECT_EQ(seen.find("GET"), std::string::npos);
  EXPECT_EQ(seen.find("Authorization"), std::string::npos);
  if (!TLSAvailable()) {
    EXPECT_EQ(seen, "");
  }
}

TEST(HttpClientAgainstNginx, PlainRedirectedAndAuthorised) {
  REQUIRE_NET_PEERS();
  const std::string list = ServedProductsList();
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(TDownload(NginxAddress("http", "/products/QuenforProducts.xml")).Content, list);
  EXPECT_EQ(TDownload(NginxAddress("http", "/moved/absolute.xml")).Content, list);
  EXPECT_EQ(TDownload(NginxAddress("http", "/moved/relative.xml")).Content, list);
  EXPECT_EQ(TDownload(NginxAddress("http", "/moved/ftp.xml")).Path, "");
  EXPECT_EQ(TDownload(NginxAddress("http", "/private/QuenforProducts.xml", "setup:p%40ss:w%25rd@")).Content, list);
  EXPECT_EQ(TDownload(NginxAddress("http", "/private/QuenforProducts.xml", "setup:wrong@")).Path, "");
  EXPECT_EQ(TDownload(NginxAddress("http", "/private/QuenforProducts.xml")).Path, "");
  const std::string withHead = TDownload(NginxAddress("http", "/cookie/QuenforProducts.xml")).Content;
  EXPECT_EQ(withHead.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_NE(withHead.find("\r\nSet-Cookie: session=abc123; Path=/\r\n"), std::string::npos);
  // The head ends with its last header line; the empty line is not written.
  EXPECT_EQ(withHead.find("\r\n\r\n"), std::string::npos);
  EXPECT_EQ(withHead.substr(withHead.size() - list.size() - 2), "\r\n" + list);
}

TEST(HttpClientAgainstNginx, DownloadSizeLimit) {
  REQUIRE_NET_PEERS();
  TDownload atLimit(NginxAddress("http", "/big/limit.bin"));
  EXPECT_EQ(atLimit.Content.size(), kHttpMaxDownloadBytes);
  TDownload over(NginxAddress("http", "/big/over.bin"));
  EXPECT_EQ(over.Path, "");
  EXPECT_TRUE(Leftovers(over.Folder).empty());
}

#ifdef _WIN32
constexpr bool kUnderWine = true;  // the win32 tree runs only under Wine
#else
constexpr bool kUnderWine = false;
#endif

// The test authority is trusted only inside this test: on the host through SSL_CERT_FILE in
// this program's environment, under Wine through the store of the prefix the test runs in
// (see NetTests.cmake). The address asked for must match the certificate: localhost and
// 127.0.0.1 do; the other ports present a certificate for another name, or one no
// authority vouches for.
TEST(HttpClientAgainstNginx, HttpsOnlyFromTheServerNamed) {
  REQUIRE_NET_PEERS();
  ASSERT_TRUE(TLSAvailable());
  const std::string list = ServedProductsList();
  const nettest::TTrustTestAuthority trust;
  const auto at = [](const char* portKey, const char* host, const char* path) {
    return std::string("https://") + host + ":" + nettest::NetPeer(portKey) + path;
  };
  const struct {
    std::string address;
    bool fetched;
  } cases[] = {
      {at("HTTPS_PORT", "localhost", "/products/QuenforProducts.xml"), true},
      // An address is checked against the certificate's IP entries; Wine's SSL policy knows
      // only names (CERT_E_CN_NO_MATCH), so there the address is refused as well.
      {at("HTTPS_PORT", "127.0.0.1", "/products/QuenforProducts.xml"), !kUnderWine},
      {at("HTTPS_PORT", "localhost", "/moved/relative.xml"), true},
      {at("WRONGNAME_PORT", "localhost", "/products/QuenforProducts.xml"), false},
      {at("UNTRUSTED_PORT", "localhost", "/products/QuenforProducts.xml"), false},
      {at("UNTRUSTED_PORT", "127.0.0.1", "/products/QuenforProducts.xml"), false},
      // From https to plain http: whoever is on the way could answer the second request.
      {at("HTTPS_PORT", "localhost", "/moved/to-plain.xml"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    TDownload download(c.address);
    EXPECT_EQ(download.Content, c.fetched ? list : "");
    EXPECT_EQ(Leftovers(download.Folder).size(), c.fetched ? 1u : 0u);
  }
}

}  // namespace
