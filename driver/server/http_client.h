// HTTP client of one connection, on one reused libcurl easy handle.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Largest reply body a client accepts unless told otherwise.
constexpr std::size_t DefaultMaxReplySize = std::size_t{64} << 20;

class HttpClient {
 public:
  // How the last request ended.
  enum class Outcome {
    Answered,  // status line, headers and the whole body were read
    NoAnswer,  // nothing usable came back: refused, timeout, unknown host, cut short
    TooLarge,  // the body would pass the reply size bound
  };

  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Proxy for every later request. An empty host means a direct connection;
  // with a host and a user, the proxy is given basic authentication.
  void SetProxy(std::string host, std::string port, std::string user, std::string password);
  // Largest reply body accepted.
  void SetMaxReplySize(std::size_t bytes) { maxreply_ = bytes; }
  // Idle limit for connecting and for waiting on data (90 s unless set).
  void SetTimeout(std::chrono::seconds timeout) { timeout_ = timeout; }

  // One GET of url. Returns true when an answer was read, whatever its status.
  bool Get(const std::string& url);
  // One POST of body to url as a form. Returns true when an answer was read.
  bool Post(const std::string& url, std::string_view body);

  Outcome LastOutcome() const { return outcome_; }
  // Status of the last answer; 500 when no status line was read.
  long ResultCode() const { return resultcode_; }
  // Body of the last answer.
  const std::string& Body() const { return body_; }
  // Hands the body over by swapping buffers: reply gets the body, the client
  // keeps reply's former buffer (and its capacity) for the next request.
  void TakeBody(std::string& reply) { body_.swap(reply); }

  // Cookies the server set, in order of first appearance; all go with every request.
  const std::vector<std::pair<std::string, std::string>>& Cookies() const { return cookies_; }

 private:
  bool Perform(const std::string& url, bool post, std::string_view body);
  void StoreCookie(std::string_view setcookie);
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);

  void* curl_ = nullptr;
  std::string proxyhost_, proxyport_, proxyuser_, proxypassword_;
  std::size_t maxreply_ = DefaultMaxReplySize;
  std::chrono::seconds timeout_{90};
  std::vector<std::pair<std::string, std::string>> cookies_;
  std::string body_;
  long resultcode_ = 500;
  bool statusread_ = false;
  bool toolarge_ = false;
  bool proxyusable_ = true;
  Outcome outcome_ = Outcome::NoAnswer;
};

// Starts the HTTP layer once per process (later calls only report the outcome);
// false when it cannot be started. Called at library load.
bool InitHttpTransport();
// Releases the HTTP layer at library unload, after the last client is gone.
void EndHttpTransport();

// The URL without a user and password written into it (for error texts).
std::string UrlForDisplay(std::string_view url);
