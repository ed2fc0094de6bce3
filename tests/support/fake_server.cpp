/*
 * Runs a scripted HTTP/1.1 server on the loopback interface, in the clear or through TLS, that can
 * also answer badly on purpose: late, cut short, reset or not at all. One acceptor thread hands
 * each accepted connection to a worker thread, which reads a request, records it, takes a reply
 * from the queue or else the responder, and sends it. lock_ guards what the test and these threads
 * share: queue, responder, recorded requests, open descriptors, workers and the stopping flag.
 * Waits are either short polls or waits on wake_, so Stop can end and join every thread.
 */
#include "fake_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

namespace {

// Checked before each further read while the blank line is missing, so the buffer may pass it by
// up to one read.
constexpr std::size_t MaxHead = 1 << 20;
// A request announcing a longer body loses its connection unanswered, before the rest of the body
// is read.
constexpr std::size_t MaxBody = std::size_t{512} << 20;
// Bounds how long a quiet socket can keep a thread from looking at stopping_ again.
constexpr int PollMs = 50;

// Folds ASCII letters only, so the result does not depend on the locale.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// send may take only part of the data, so the rest is offered again. MSG_NOSIGNAL turns a vanished
// peer into a false result instead of a SIGPIPE.
bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 407: return "Proxy Authentication Required";
    case 413: return "Request Entity Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Temporarily Unavailable";
    case 504: return "Gateway Time-out";
    default: return "Status";
  }
}

// Parses the head of a request (up to the blank line) into r; false when malformed.
bool ParseHead(std::string_view head, RecordedRequest& r) {
  std::size_t eol = head.find("\r\n");
  const std::string_view line = head.substr(0, eol);
  const std::size_t s1 = line.find(' ');
  const std::size_t s2 = line.rfind(' ');
  // Splitting at the first and the last space keeps a target that itself contains spaces whole. A
  // line with fewer than two spaces is malformed.
  if (s1 == std::string_view::npos || s2 == s1) return false;
  r.method = line.substr(0, s1);
  r.target = line.substr(s1 + 1, s2 - s1 - 1);
  r.version = line.substr(s2 + 1);
  std::string_view rest = r.target;
  const std::size_t scheme = rest.find("://");
  if (scheme != std::string_view::npos && rest.find('/') > scheme) {
    rest.remove_prefix(scheme + 3);
    const std::size_t slash = rest.find_first_of("/?");
    rest = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  }
  const std::size_t q = rest.find('?');
  r.path = rest.substr(0, q);
  r.query = q == std::string_view::npos ? std::string_view() : rest.substr(q + 1);
  // The head ends with the CRLF of its last line, so the loop stops once eol + 2 reaches the size.
  while (eol != std::string_view::npos && eol + 2 < head.size()) {
    const std::size_t start = eol + 2;
    eol = head.find("\r\n", start);
    const std::string_view h = head.substr(start, eol - start);
    const std::size_t colon = h.find(':');
    // eol has already moved on, so a line without a colon is skipped and the loop still advances.
    if (colon == std::string_view::npos) continue;
    r.headers.emplace_back(std::string(h.substr(0, colon)), std::string(Trim(h.substr(colon + 1))));
  }
  return true;
}


// Reads and writes one connection, in the clear or through TLS.
struct Channel {
  // Neither member is owned here: Serve closes the descriptor and frees the TLS object.
  int fd;
  SSL* tls;
  // Bytes that can be read without waiting on the socket.
  bool Pending() const { return tls != nullptr && SSL_pending(tls) > 0; }
  // In the clear, 0 means an orderly close and -1 an error; through TLS both come back as -1. The
  // caller treats everything below 1 as the end, except an interrupted recv.
  ssize_t Read(char* into, std::size_t size) const {
    if (tls == nullptr) return ::recv(fd, into, size, 0);
    const int n = SSL_read(tls, into, static_cast<int>(size));
    return n > 0 ? n : -1;
  }
  bool Write(std::string_view data) const {
    if (tls == nullptr) return SendAll(fd, data);
    while (!data.empty()) {
      const int n = SSL_write(tls, data.data(), static_cast<int>(data.size()));
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
};

}  // namespace

// The head still announces the full length. Ten bytes with a chunk of 4 go out as 4, 4 and 2, with
// two pauses between them.
FakeReply FakeReply::Dripped(std::string body, std::size_t chunk, std::chrono::milliseconds pause) {
  FakeReply r = Text(std::move(body));
  r.chunk = chunk;
  r.pause = pause;
  return r;
}

// Only "gzip" selects the gzip wrapper; other names get the zlib one, while the header carries the
// name as given.
FakeReply FakeReply::Compressed(const std::string& body, const std::string& encoding) {
  z_stream z{};
  // 15 + 16: a gzip wrapper; 15: the zlib wrapper that HTTP calls deflate.
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, encoding == "gzip" ? 15 + 16 : 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("fake server: deflateInit2");
  // deflateBound gives room for the whole output, so a single deflate call with Z_FINISH must
  // reach Z_STREAM_END.
  std::string out(deflateBound(&z, body.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  z.avail_in = static_cast<uInt>(body.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  // Tested after deflateEnd, so the stream's memory is released before the throw.
  if (rc != Z_STREAM_END) throw std::runtime_error("fake server: deflate");
  FakeReply r = Text(std::move(out));
  r.headers.emplace_back("Content-Encoding", encoding);
  return r;
}

FakeReply FakeReply::ErrorPage(int status) {
  const std::string title = std::to_string(status) + " " + Reason(status);
  FakeReply r = Text("<html>\r\n<head><title>" + title + "</title></head>\r\n<body>\r\n<center><h1>" + title +
                         "</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n",
                     status);
  r.headers.emplace_back("Content-Type", "text/html");
  return r;
}

FakeReply FakeReply::Text(std::string body, int status) {
  FakeReply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

FakeReply FakeReply::WithCookie(std::string body, std::string setcookie) {
  FakeReply r = Text(std::move(body));
  r.headers.emplace_back("Set-Cookie", std::move(setcookie));
  return r;
}

FakeReply FakeReply::Delayed(std::string body, std::chrono::milliseconds delay) {
  FakeReply r = Text(std::move(body));
  r.delay = delay;
  return r;
}

// With a Content-Length, a body of 100 bytes cut at 40 is announced as 100, and the connection
// closes after 40.
FakeReply FakeReply::CutShort(std::string body, std::size_t cutat) {
  FakeReply r = Text(std::move(body));
  r.ending = Ending::CutBody;
  r.cutat = cutat;
  return r;
}

// The request is still recorded; the connection then closes without a byte of reply.
FakeReply FakeReply::NoAnswer() {
  FakeReply r;
  r.ending = Ending::Drop;
  return r;
}

FakeReply FakeReply::Silent() {
  FakeReply r;
  r.ending = Ending::Hang;
  return r;
}

// The pause leaves the client time to read raw before the reset, which can discard data not yet
// read.
FakeReply FakeReply::ThenReset(std::string raw) {
  FakeReply r;
  r.ending = Ending::Reset;
  r.raw = std::move(raw);
  r.pause = std::chrono::milliseconds(200);
  return r;
}

// raw must hold the status line and headers too, since nothing is added to it. The connection
// closes afterwards.
FakeReply FakeReply::Verbatim(std::string raw) {
  FakeReply r;
  r.ending = Ending::Raw;
  r.raw = std::move(raw);
  return r;
}

// Returns the first match. An absent header and an empty one both give ""; HasHeader tells them
// apart.
std::string RecordedRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (EqualNoCase(key, name)) return value;
  return {};
}

bool RecordedRequest::HasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return EqualNoCase(h.first, name); });
}

FakeServer::FakeServer(std::chrono::seconds lifetime, const TlsFiles* tls) {
  if (tls != nullptr) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr || SSL_CTX_use_certificate_chain_file(context, tls->certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, tls->key.c_str(), SSL_FILETYPE_PEM) != 1) {
      // SSL_CTX_free accepts null, so this also covers a context that could not be created.
      SSL_CTX_free(context);
      throw std::runtime_error("fake server: TLS certificate or key");
    }
    tlscontext_ = context;
    // TLS writes go through write(): a client that hung up must not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
  }
  listenfd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenfd_ < 0) throw std::runtime_error("fake server: socket");
  const int one = 1;
  ::setsockopt(listenfd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, which getsockname reads back below, so several
  // servers can run side by side.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(listenfd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenfd_, 64) != 0 ||
      ::getsockname(listenfd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listenfd_);
    throw std::runtime_error("fake server: bind");
  }
  port_ = ntohs(addr.sin_port);
  // Started last, because the thread uses the listening socket at once. The lifetime counts from
  // here.
  acceptor_ = std::thread(&FakeServer::AcceptLoop, this, std::chrono::steady_clock::now() + lifetime);
}

FakeServer::~FakeServer() {
  // Workers read tlscontext_, so they must be joined before it is freed.
  Stop();
  SSL_CTX_free(static_cast<SSL_CTX*>(tlscontext_));
}

std::string FakeServer::Url(std::string_view path) const {
  return std::string(tlscontext_ != nullptr ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
         std::string(path);
}

// Replies are handed out in order across all connections: each request takes one, whichever
// connection it came on.
void FakeServer::Enqueue(FakeReply reply) {
  std::lock_guard<std::mutex> guard(lock_);
  queue_.push_back(std::move(reply));
}

// Asked only for requests that find the queue empty.
void FakeServer::SetResponder(std::function<FakeReply(const RecordedRequest&)> responder) {
  std::lock_guard<std::mutex> guard(lock_);
  responder_ = std::move(responder);
}

// Returns a copy, so the caller can walk it while workers add more. A request is recorded before
// its reply is sent, so a client holding the reply finds its request here.
std::vector<RecordedRequest> FakeServer::Requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

std::size_t FakeServer::RequestCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_.size();
}

void FakeServer::Stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
    // Shutting down wakes workers waiting on a socket; closing is left to the worker that owns the
    // descriptor.
    for (int fd : openfds_) ::shutdown(fd, SHUT_RDWR);
  }
  wake_.notify_all();
  // Joined before workers_ is taken, so no worker can be added afterwards.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The threads are moved out and joined without the lock, because each worker takes it on its
    // way out; holding it here would deadlock.
    workers.swap(workers_);
  }
  for (auto& w : workers) w.join();
  if (listenfd_ >= 0) {
    ::close(listenfd_);
    // Makes a second Stop, such as the destructor's after an explicit one, harmless. The acceptor
    // leaves the same mark when its lifetime ran out.
    listenfd_ = -1;
  }
}

// True after the full delay, false as soon as the server stops. The predicate keeps a spurious
// wakeup from ending the wait early.
bool FakeServer::WaitOrStop(std::chrono::milliseconds delay) {
  std::unique_lock<std::mutex> guard(lock_);
  return !wake_.wait_for(guard, delay, [this] { return stopping_; });
}

void FakeServer::AcceptLoop(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (stopping_) return;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      // Lifetime over: close everything as Stop does, without joining this thread.
      std::lock_guard<std::mutex> guard(lock_);
      stopping_ = true;
      for (int fd : openfds_) ::shutdown(fd, SHUT_RDWR);
      ::close(listenfd_);
      listenfd_ = -1;
      wake_.notify_all();
      return;
    }
    // Read without the lock: apart from this thread, only Stop changes listenfd_, and it joins
    // this thread first.
    pollfd p{listenfd_, POLLIN, 0};
    if (::poll(&p, 1, PollMs) <= 0) continue;
    const int fd = ::accept4(listenfd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> guard(lock_);
    // Stop may have run since the check above; its pass over openfds_ would have missed this
    // descriptor.
    if (stopping_) {
      ::close(fd);
      return;
    }
    openfds_.push_back(fd);
    // Added under the same lock as the descriptor, so Stop sees both or neither. The serial lets a
    // test tell whether two requests shared a connection.
    workers_.emplace_back(&FakeServer::Serve, this, fd, ++connections_);
  }
}

FakeReply FakeServer::NextReply(const RecordedRequest& request) {
  std::function<FakeReply(const RecordedRequest&)> responder;
  {
    std::lock_guard<std::mutex> guard(lock_);
    requests_.push_back(request);
    if (!queue_.empty()) {
      FakeReply r = std::move(queue_.front());
      queue_.pop_front();
      return r;
    }
    // Copied so that it runs without the lock: it may then call Requests or Enqueue itself, and a
    // slow one does not hold up other connections. Several workers can run it at the same time.
    responder = responder_;
  }
  if (responder) return responder(request);
  return FakeReply::Text("no scripted reply", 500);
}

void FakeServer::Serve(int fd, int serial) {
  SSL* tls = nullptr;
  if (tlscontext_ != nullptr) {
    tls = SSL_new(static_cast<SSL_CTX*>(tlscontext_));
    // A client that refuses the certificate ends here.
    if (tls != nullptr && SSL_set_fd(tls, fd) == 1 && SSL_accept(tls) == 1) {
      ServeRequests(fd, serial, tls);
      SSL_shutdown(tls);
    }
    SSL_free(tls);
    ERR_clear_error();
  } else {
    ServeRequests(fd, serial, nullptr);
  }
  std::lock_guard<std::mutex> guard(lock_);
  // Forgotten and closed under one lock, so Stop cannot shut down a descriptor number the system
  // has already given to something else.
  openfds_.erase(std::remove(openfds_.begin(), openfds_.end(), fd), openfds_.end());
  ::close(fd);
}

void FakeServer::ServeRequests(int fd, int serial, void* tls) {
  const Channel channel{fd, static_cast<SSL*>(tls)};
  // Outlives a single request: bytes read past its end are the start of the next one.
  std::string buffer;
  char chunk[64 * 1024];
  bool open = true;
  // Reads more bytes into buffer; false when the peer closed or the server stops.
  auto fill = [&]() -> bool {
    for (;;) {
      {
        std::lock_guard<std::mutex> guard(lock_);
        if (stopping_) return false;
      }
      // TLS may already hold decrypted bytes that poll knows nothing of; waiting on the socket
      // would then stall.
      if (!channel.Pending()) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, PollMs);
        if (ready == 0) continue;
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return false;
      }
      const ssize_t n = channel.Read(chunk, sizeof chunk);
      // errno describes a failed recv, but need not describe a failed SSL_read, so only the clear
      // channel retries.
      if (n < 0 && errno == EINTR && tls == nullptr) continue;
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
  };

  while (open) {
    std::size_t headend;
    while ((headend = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (buffer.size() > MaxHead || !fill()) {
        open = false;
        break;
      }
    }
    if (!open) break;
    RecordedRequest request;
    request.connection = serial;
    // headend + 2 keeps the CRLF of the last header line, which ParseHead relies on to end its
    // loop.
    if (!ParseHead(std::string_view(buffer).substr(0, headend + 2), request)) break;
    const std::string lengthtext = request.Header("Content-Length");
    // A missing or non-numeric length counts as 0, so the request has an empty body.
    const std::size_t length = lengthtext.empty() ? 0 : std::strtoull(lengthtext.c_str(), nullptr, 10);
    if (length > MaxBody) break;
    const std::size_t total = headend + 4 + length;
    while (buffer.size() < total) {
      if (!fill()) {
        open = false;
        break;
      }
    }
    if (!open) break;
    request.body = buffer.substr(headend + 4, length);
    buffer.erase(0, total);

    // Recorded and answered only once the body is complete; a request broken off earlier leaves no
    // trace in Requests.
    const FakeReply reply = NextReply(request);
    if (reply.delay.count() > 0 && !WaitOrStop(reply.delay)) break;
    if (reply.ending == FakeReply::Ending::Drop) break;
    if (reply.ending == FakeReply::Ending::Hang) {
      // Holds the connection open until the server stops, which cuts the hour short.
      WaitOrStop(std::chrono::hours(1));
      break;
    }
    if (reply.ending == FakeReply::Ending::Raw) {
      channel.Write(reply.raw);
      break;
    }
    if (reply.ending == FakeReply::Ending::Reset) {
      channel.Write(reply.raw);
      WaitOrStop(reply.pause);
      // Closing with a zero linger time sends a reset instead of an orderly end.
      const linger abort{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      break;
    }
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    // Without a length, the end of the connection marks the end of the body, so the loop is left
    // after such a reply.
    if (reply.contentlength)
      head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    else
      head += "Connection: close\r\n";
    head += "\r\n";
    const bool cut = reply.ending == FakeReply::Ending::CutBody;
    // substr clamps, so a cutat beyond the body sends all of it; the connection closes all the
    // same.
    std::string_view body =
        cut ? std::string_view(reply.body).substr(0, reply.cutat) : std::string_view(reply.body);
    if (!channel.Write(head)) break;
    bool sent = true;
    if (reply.chunk == 0) {
      sent = channel.Write(body);
    } else {
      while (sent && !body.empty()) {
        const std::string_view piece = body.substr(0, reply.chunk);
        body.remove_prefix(piece.size());
        // No pause follows the last piece. A stop during a pause counts as a failed send and ends
        // the connection.
        sent = channel.Write(piece) && (body.empty() || WaitOrStop(reply.pause));
      }
    }
    // The connection is kept for another request only after a complete reply with a length.
    if (!sent || cut || !reply.contentlength) break;
  }
}

// Binds a port the system picks and closes it without ever listening, so a connection to it is
// refused while nobody else takes it.
int RefusedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Returns the first field of that name, percent-decoded. The name is compared as it stands in the
// form, "+" stays "+", and an absent field gives "" just like an empty one.
std::string FormValue(std::string_view form, std::string_view name) {
  std::size_t at = 0;
  while (at < form.size()) {
    std::size_t end = form.find('&', at);
    if (end == std::string_view::npos) end = form.size();
    // The "=" must follow directly: looking for "a" in "ab=1&a=2" passes over "ab" and returns
    // "2".
    if (form.substr(at, name.size()) == name && at + name.size() < form.size() && form[at + name.size()] == '=') {
      std::string out;
      for (std::size_t i = at + name.size() + 1; i < end; ++i) {
        // Both digits must lie inside this field, so "%41%2" gives "A%2", with the incomplete
        // escape kept literally.
        if (form[i] == '%' && i + 2 < end) {
          out += static_cast<char>(std::stoi(std::string(form.substr(i + 1, 2)), nullptr, 16));
          i += 2;
        } else {
          out += form[i];
        }
      }
      return out;
    }
    at = end + 1;
  }
  return {};
}
