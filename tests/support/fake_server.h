// Loopback HTTP server for exchange tests: answers from a script of replies
// and records every request. It listens on 127.0.0.1 on a free port, serves
// each connection on its own thread (keep-alive honoured), and stops in its
// destructor or when its lifetime runs out, whichever comes first.
//
// It also stands in for an HTTP proxy: a client that uses it as proxy sends the
// absolute-form target ("GET http://host/path HTTP/1.1") and any
// Proxy-Authorization header, and both are recorded like any request (a
// CONNECT too; scripting a 407 for it plays a proxy that refuses the login).
// Given a certificate and key, it speaks TLS on every connection instead.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

struct FakeReply {
  enum class Ending {
    Complete,  // status, headers, Content-Length and the whole body
    CutBody,   // full Content-Length announced, `cutat` bytes of the body sent, then closed
    Drop,      // connection closed without a byte of answer
    Hang,      // no answer and the connection held open until the server stops
    Raw,       // the bytes of `raw` sent as they are, then closed
    Reset,     // the bytes of `raw` sent, and `pause` later the connection reset (as a refusing proxy does)
  };
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // extra headers, e.g. Set-Cookie
  std::string body;
  std::chrono::milliseconds delay{0};  // wait before answering
  Ending ending = Ending::Complete;
  std::size_t cutat = 0;
  std::string raw;
  // false: no Content-Length; the body ends when the server closes the connection
  bool contentlength = true;
  // With a chunk size, the body goes out that many bytes at a time, `pause` apart.
  std::size_t chunk = 0;
  std::chrono::milliseconds pause{0};

  static FakeReply Text(std::string body, int status = 200);
  static FakeReply WithCookie(std::string body, std::string setcookie);
  static FakeReply Delayed(std::string body, std::chrono::milliseconds delay);
  static FakeReply CutShort(std::string body, std::size_t cutat);
  static FakeReply NoAnswer();
  static FakeReply Silent();
  static FakeReply Verbatim(std::string raw);
  // The bytes of raw, then a reset of the connection once the client had time to read them.
  static FakeReply ThenReset(std::string raw);
  // A body sent `chunk` bytes at a time with `pause` between them.
  static FakeReply Dripped(std::string body, std::size_t chunk, std::chrono::milliseconds pause);
  // The body compressed with zlib as "gzip" or "deflate", with its Content-Encoding.
  static FakeReply Compressed(const std::string& body, const std::string& encoding);
  // A web server's own error page: an HTML body with the status.
  static FakeReply ErrorPage(int status);
};

// The files of a TLS server: certificate (chain) and private key, PEM.
struct TlsFiles {
  std::string certificate;
  std::string key;
};

// One decoded value of a form-encoded text ("a=1&b=x%20y"); empty when the name is absent.
std::string FormValue(std::string_view form, std::string_view name);

struct RecordedRequest {
  std::string method;
  std::string target;  // as sent: "/path?query", or absolute form through a proxy
  std::string path;    // target without scheme, authority and query
  std::string query;   // after '?', empty when none
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int connection = 0;  // serial number of the TCP connection it came on, from 1

  // First value of a header, by name in any letter case; empty when absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

class FakeServer {
 public:
  explicit FakeServer(std::chrono::seconds lifetime = std::chrono::seconds(60), const TlsFiles* tls = nullptr);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>" + path ("https://" with TLS).
  std::string Url(std::string_view path = "/gateway.php") const;
  // "127.0.0.1" and the port, for proxy settings.
  static std::string Host() { return "127.0.0.1"; }

  // Replies are used in order, one per request.
  void Enqueue(FakeReply reply);
  // Answers requests once the queue is empty (else: 500 "no scripted reply").
  void SetResponder(std::function<FakeReply(const RecordedRequest&)> responder);

  std::vector<RecordedRequest> Requests() const;
  std::size_t RequestCount() const;

  // Closes the listener and every connection, and waits for the threads.
  void Stop();

 private:
  void AcceptLoop(std::chrono::steady_clock::time_point deadline);
  void Serve(int fd, int serial);
  void ServeRequests(int fd, int serial, void* tls);
  FakeReply NextReply(const RecordedRequest& request);
  bool WaitOrStop(std::chrono::milliseconds delay);

  void* tlscontext_ = nullptr;
  int listenfd_ = -1;
  int port_ = 0;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::deque<FakeReply> queue_;
  std::function<FakeReply(const RecordedRequest&)> responder_;
  std::vector<RecordedRequest> requests_;
  std::vector<int> openfds_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
  int connections_ = 0;
};

// A loopback port that nothing listens on (bound once, then released).
int RefusedPort();
