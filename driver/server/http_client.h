// HTTP client of one connection, on one reused libcurl easy handle.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/secret_text.h"

// Largest reply body a client accepts unless told otherwise.
constexpr std::size_t DefaultMaxReplySize = std::size_t{64} << 20;

// What the text that SendServerRequest yielded last through a client stands for.
enum class ReplyKind {
  Script,     // the script's own answer (JSON or its error text), or the select cache's
  Transport,  // the driver's text for a failed transfer or an answer that is not the script's
  Cancelled,  // the request was cancelled while it ran
};

// Sees a reply body while it arrives.
class BodyWatcher {
 public:
  virtual ~BodyWatcher() = default;
  // The body so far, [data, data + size), after each piece: the bytes stay where they are,
  // unchanged, until Moving, and each call gives the ones before again. They are not to be changed
  // (but by a watcher that follows moves).
  virtual void Grown(char* data, std::size_t size) = 0;
  // The body is about to move (or is given up); Grown is not called again for it, unless the
  // watcher follows moves.
  virtual void Moving() = 0;
  // A watcher that follows moves is shown the body again where it went (the bytes it was shown,
  // as it left them: it may change them, since the client only appends), and is given no room at
  // the first byte: the body gets its room as an unwatched one does.
  virtual bool FollowsMoves() const { return false; }
  // False ends the transfer, which then fails.
  virtual bool WantsMore() const { return true; }
};

class HttpClient {
 public:
  // How the last request ended.
  enum class Outcome {
    Answered,  // status line, headers and the whole body were read
    NoAnswer,  // nothing usable came back: refused, timeout, unknown host, cut short
    TooLarge,  // the body would pass the reply size bound
    Cancelled,  // the cancel flag was raised while the request ran
    BadEncoding,  // the body came in a content encoding that was not offered
  };

  // Slowest transfer accepted: a request whose rate stays below this for the
  // timeout (90 s unless set) is ended.
  static constexpr long LowSpeedFloor = 1024;  // bytes per second

  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Proxy for every later request. An empty host means a direct connection;
  // with a host and a user, the proxy is given basic authentication.
  void SetProxy(std::string host, std::string port, std::string user, std::string password);
  // Largest reply body accepted.
  void SetMaxReplySize(std::size_t bytes) { maxreply_ = bytes; }
  // Room a body without a length is given at once when it outgrows the first MiB (address space
  // only: pages are taken as they are written), so that a large body up to it is written once
  // and never joined; 0 (the default) or room that cannot be had: it goes on in blocks.
  void SetBodyRoom(std::size_t bytes) { bodyroom_ = bytes; }
  // A watcher shown each body while it arrives (nil for none); a body watched is given its room
  // at its first byte. It must outlive the requests it covers.
  void SetBodyWatcher(BodyWatcher* watcher) { watcher_ = watcher; }
  // Idle limit for connecting and for waiting on data (90 s unless set).
  void SetTimeout(std::chrono::seconds timeout) { timeout_ = timeout; }
  // A flag that ends the request in flight once it is raised (polled about once
  // a second at least); nil for none. It must outlive the requests it covers.
  void SetCancelFlag(const std::atomic<bool>* flag) { cancelflag_ = flag; }
  bool CancelRaised() const { return cancelflag_ != nullptr && cancelflag_->load(); }
  // Time a request is still given once the cancel flag is raised (0, the default: none), so that
  // the server's own answer to a statement it was told to stop can arrive.
  void SetCancelGrace(std::chrono::seconds grace) { cancelgrace_ = grace; }
  // Whether a request may go again on a fresh connection when the kept-alive one it went on
  // closes before any answer (libcurl does so by itself). Refused, the request fails instead.
  void SetResendAllowed(bool allowed) { resendallowed_ = allowed; }
  // The last request was refused a resend after it had gone out on a connection that closed.
  bool ResendRefused() const { return resendrefused_; }
  // The last request went again on a fresh connection after its first sending.
  bool Resent() const { return attempts_ > 1; }

  // One GET of url. Returns true when an answer was read, whatever its status.
  bool Get(const std::string& url);
  // One POST of body to url as a form. Returns true when an answer was read.
  bool Post(const std::string& url, std::string_view body);

  Outcome LastOutcome() const { return outcome_; }
  // Status of the last answer; 500 when no status line was read.
  long ResultCode() const { return resultcode_; }
  // Reason phrase of the last status line ("Gateway Time-out"), control bytes removed.
  const std::string& ReasonPhrase() const { return reasonphrase_; }
  // Where a redirect answer points (user information removed); empty otherwise.
  const std::string& RedirectTarget() const { return redirect_; }
  // The transport's own words on why the last request failed ("SSL certificate
  // problem: ...", "proxy authentication required"); empty after success.
  const std::string& FailureReason() const { return reason_; }
  // Whether the last failure came from the proxy (refused, unreachable, or
  // asking for authentication).
  bool FailedAtProxy() const { return proxyfailed_; }
  // Whether the proxy answered the request itself with a refusal and then dropped the connection
  // (FailureReason names the proxy and its status then).
  bool ProxyRefused() const { return proxyrefused_; }
  // Whether any of the last request reached the server, so that it may have run.
  bool RequestSent() const { return requestsent_; }
  // Whether a status line of the last answer was read.
  bool StatusRead() const { return statusread_; }
  // Whether the watcher was shown the last body: one that follows moves may have changed it.
  bool BodyWatched() const { return bodyshown_; }
  // Whether the last answer carried the script's mark (its X-Zelvarin-Script header).
  bool ReplyMarked() const { return marked_; }
  // Whether this connection's script marks its replies: its login reply carried the mark.
  bool ExpectsMarks() const { return expectmarks_; }
  void SetExpectsMarks(bool expect) { expectmarks_ = expect; }
  // A new id for a request of this client (1, 2, ...).
  unsigned long long NextRequestId() { return ++requestids_; }
  // The proxy settings as given to SetProxy.
  const std::string& ProxyHost() const { return proxyhost_; }
  const std::string& ProxyPort() const { return proxyport_; }
  const std::string& ProxyUser() const { return proxyuser_; }
  const std::string& ProxyPassword() const { return proxypassword_; }
  // "host:port" of the proxy in use; empty for a direct connection.
  std::string ProxyForDisplay() const;
  // The content encoding of the last body that was not offered.
  const std::string& RefusedEncoding() const { return badencoding_; }
  // Body of the last answer.
  const std::string& Body() const { return body_; }
  // Hands the body over by swapping buffers: reply gets the body, the client
  // keeps reply's former buffer (and its capacity) for the next request.
  void TakeBody(std::string& reply) { body_.swap(reply); }
  // Frees a large buffer on a thread of its own, so that the caller does not wait while its
  // pages go back; the client waits for that before its next request and when it goes.
  void ReleaseLater(std::string&& buffer);

  ReplyKind LastReplyKind() const { return replykind_; }
  void SetLastReplyKind(ReplyKind kind) { replykind_ = kind; }

  // Cookies the server set, in order of first appearance; all go with every request.
  const std::vector<std::pair<std::string, std::string>>& Cookies() const { return cookies_; }
  void SetCookies(std::vector<std::pair<std::string, std::string>> cookies) { cookies_ = std::move(cookies); }

  // libcurl's calls, public for its callbacks only: false ends the transfer.
  bool KeepGoing();
  bool MaySend();

 private:
  bool Perform(const std::string& url, bool post, std::string_view body);
  void Fail(int code, const char* message);
  void StoreCookie(std::string_view setcookie);
  void CheckEncoding(std::string_view value);
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
  void JoinSpill();
  void DropSpill();
  void BodyMoves();
  void JoinRelease();

  void* curl_ = nullptr;
  std::string proxyhost_, proxyport_, proxyuser_;
  SecretText proxypassword_;
  std::size_t maxreply_ = DefaultMaxReplySize;
  std::size_t bodyroom_ = 0;
  std::size_t bodypopulated_ = 0;  // bytes of body_ made resident ahead of the writes
  BodyWatcher* watcher_ = nullptr;
  BodyWatcher* watching_ = nullptr;  // the watcher of the body arriving, until it moves
  bool bodyshown_ = false;           // the watcher was shown some of it
  std::chrono::seconds timeout_{90};
  std::vector<std::pair<std::string, std::string>> cookies_;
  std::string body_;
  // A large body without a length goes on in blocks of memory of their own once body_ is full,
  // and is joined once at the end: never copied at each growth, nor held twice.
  struct SpillBlock {
    char* data;
    std::size_t size;
    std::size_t populated;  // bytes made resident ahead of the writes
  };
  std::vector<SpillBlock> spill_;
  std::size_t spilled_ = 0;
  std::string reasonphrase_, redirect_, reason_, badencoding_;
  std::thread release_;
  const std::atomic<bool>* cancelflag_ = nullptr;
  std::chrono::seconds cancelgrace_{0};
  std::chrono::steady_clock::time_point cancelseen_{};
  bool cancelnoticed_ = false;
  bool resendallowed_ = true;
  bool resendrefused_ = false;
  int attempts_ = 0;  // requests sent in this transfer
  bool marked_ = false;
  bool expectmarks_ = false;
  unsigned long long requestids_ = 0;
  long resultcode_ = 500;
  bool proxyfailed_ = false;
  bool proxyrefused_ = false;
  bool requestsent_ = false;
  bool statusread_ = false;
  bool toolarge_ = false;
  bool proxyusable_ = true;
  Outcome outcome_ = Outcome::NoAnswer;
  ReplyKind replykind_ = ReplyKind::Script;
};

// Starts the HTTP layer once per process (later calls only report the outcome);
// false when it cannot be started. Called at library load.
bool InitHttpTransport();
// Releases the HTTP layer at library unload, after the last client is gone.
void EndHttpTransport();
