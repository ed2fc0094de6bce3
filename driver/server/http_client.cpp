#include "server/http_client.h"

#include <curl/curl.h>

#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "core/url_display.h"
#include "platform/memory_pages.h"
#include "platform/signals_blocked.h"

namespace {

constexpr const char* UserAgent = "Mozilla/4.0 (compatible; Synapse)";
constexpr long ReceiveBufferSize = 512 * 1024;

std::mutex TransportLock;
bool TransportStarted = false;

CURL* Handle(void* p) { return static_cast<CURL*>(p); }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != prefix[i]) return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool HasControl(std::string_view s) {
  for (unsigned char c : s)
    if (c < 32 || c == 127) return true;
  return false;
}

// A server's text fit for a message: control bytes dropped, at most `limit` bytes.
std::string Printable(std::string_view s, std::size_t limit) {
  std::string out;
  for (unsigned char c : s) {
    if (out.size() >= limit) break;
    if (c >= 32 && c != 127) out += static_cast<char>(c);
  }
  return out;
}

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The encodings offered with every request; libcurl decodes them.
constexpr const char* OfferedEncodings = "gzip, deflate";

bool IsOfferedEncoding(std::string_view name) {
  return name == "gzip" || name == "x-gzip" || name == "deflate" || name == "identity";
}

// The conventional variables that name a certificate store, when set and not empty.
const char* CertificateVariable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// The two header lists every request carries: no "Expect: 100-continue", and
// the form type on a POST.
struct HeaderLists {
  curl_slist* get = nullptr;
  curl_slist* post = nullptr;
  HeaderLists() {
    get = curl_slist_append(nullptr, "Expect:");
    post = curl_slist_append(nullptr, "Expect:");
    if (post != nullptr) post = curl_slist_append(post, "Content-Type: application/x-www-form-urlencoded");
  }
  ~HeaderLists() {
    curl_slist_free_all(get);
    curl_slist_free_all(post);
  }
};

// Called by libcurl at least about once a second, also while nothing arrives.
int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<HttpClient*>(self)->KeepGoing() ? 0 : 1;
}

// Called by libcurl before each request goes out on a connection, a resend included.
int OnRequestReady(void* self, char*, char*, int, int) {
  return static_cast<HttpClient*>(self)->MaySend() ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

// The header that marks the script's own replies.
constexpr std::string_view MarkHeader = "x-zelvarin-script:";

const HeaderLists& RequestHeaders() {
  static const HeaderLists lists;
  return lists;
}

}  // namespace

bool InitHttpTransport() {
  std::lock_guard<std::mutex> lock(TransportLock);
  if (!TransportStarted) TransportStarted = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return TransportStarted;
}

void EndHttpTransport() {
  std::lock_guard<std::mutex> lock(TransportLock);
  if (TransportStarted) curl_global_cleanup();
  TransportStarted = false;
}

HttpClient::HttpClient() {
  // The library entry starts the transport; this keeps a client usable without it.
  InitHttpTransport();
  curl_ = curl_easy_init();
  if (curl_ == nullptr) throw std::bad_alloc();
  CURL* c = Handle(curl_);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, UserAgent);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, ReceiveBufferSize);
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &HttpClient::OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &HttpClient::OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, &OnRequestReady);
  curl_easy_setopt(c, CURLOPT_PREREQDATA, this);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, OfferedEncodings);
  if (const char* file = CertificateVariable("SSL_CERT_FILE")) {
    curl_easy_setopt(c, CURLOPT_CAINFO, file);
    curl_easy_setopt(c, CURLOPT_PROXY_CAINFO, file);
  }
  if (const char* dir = CertificateVariable("SSL_CERT_DIR")) {
    curl_easy_setopt(c, CURLOPT_CAPATH, dir);
    curl_easy_setopt(c, CURLOPT_PROXY_CAPATH, dir);
  }
  SetProxy({}, {}, {}, {});
}

HttpClient::~HttpClient() {
  JoinRelease();
  curl_easy_cleanup(Handle(curl_));
  DropSpill();
}

void HttpClient::ReleaseLater(std::string&& buffer) {
  // Below this, freeing costs less than starting a thread.
  constexpr std::size_t LargeBuffer = std::size_t{1} << 20;
  std::string doomed;
  doomed.swap(buffer);
  if (doomed.size() < LargeBuffer) return;
  JoinRelease();
  const SignalsBlocked blocked;  // the thread starts with every signal blocked
  try {
    release_ = std::thread([held = std::move(doomed)] {});
  } catch (...) {
    // Without a thread the buffer goes here.
  }
}

void HttpClient::JoinRelease() {
  if (release_.joinable()) release_.join();
}

void HttpClient::SetProxy(std::string host, std::string port, std::string user, std::string password) {
  proxyhost_ = std::move(host);
  proxyport_ = std::move(port);
  proxyuser_ = std::move(user);
  proxypassword_ = std::move(password);
  CURL* c = Handle(curl_);
  // An empty proxy also keeps proxies named in the environment away.
  curl_easy_setopt(c, CURLOPT_PROXY, proxyhost_.c_str());
  curl_easy_setopt(c, CURLOPT_NOPROXY, "");
  long port_number = 0;
  if (!proxyport_.empty()) {
    const auto [end, error] =
        std::from_chars(proxyport_.data(), proxyport_.data() + proxyport_.size(), port_number);
    if (error != std::errc() || end != proxyport_.data() + proxyport_.size() || port_number < 1 ||
        port_number > 65535)
      port_number = -1;
  }
  // A port that is no port number makes every request fail to connect.
  curl_easy_setopt(c, CURLOPT_PROXYPORT, port_number > 0 ? port_number : 0L);
  proxyusable_ = port_number >= 0;
  if (!proxyhost_.empty() && !proxyuser_.empty()) {
    curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, proxyuser_.c_str());
    curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, proxypassword_.c_str());
    curl_easy_setopt(c, CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_BASIC));
  } else {
    curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, nullptr);
    curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, nullptr);
  }
}

std::string HttpClient::ProxyForDisplay() const {
  if (proxyhost_.empty()) return {};
  const std::string host = UrlForDisplay(proxyhost_);
  return proxyport_.empty() ? host : host + ":" + proxyport_;
}

bool HttpClient::Get(const std::string& url) { return Perform(url, false, {}); }

bool HttpClient::Post(const std::string& url, std::string_view body) { return Perform(url, true, body); }

bool HttpClient::Perform(const std::string& url, bool post, std::string_view body) {
  JoinRelease();
  CURL* c = Handle(curl_);
  body_.clear();
  bodypopulated_ = 0;
  watching_ = watcher_;
  bodyshown_ = false;
  reasonphrase_.clear();
  redirect_.clear();
  reason_.clear();
  badencoding_.clear();
  resultcode_ = 500;
  statusread_ = false;
  toolarge_ = false;
  proxyfailed_ = false;
  proxyrefused_ = false;
  requestsent_ = false;
  marked_ = false;
  cancelnoticed_ = false;
  resendrefused_ = false;
  attempts_ = 0;
  outcome_ = Outcome::NoAnswer;
  if (!proxyusable_) {
    proxyfailed_ = true;
    reason_ = "the proxy port is not a port number";
    return false;
  }

  const long seconds = static_cast<long>(timeout_.count());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, seconds);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, LowSpeedFloor);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, seconds);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxreply_));
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  if (post) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // Never a nil pointer: that would make libcurl read the body from stdin.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, RequestHeaders().post);
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, RequestHeaders().get);
  }
  std::string cookie;
  for (const auto& [name, value] : cookies_) {
    if (!cookie.empty()) cookie += "; ";
    cookie += name;
    cookie += '=';
    cookie += value;
  }
  curl_easy_setopt(c, CURLOPT_COOKIE, cookie.empty() ? nullptr : cookie.c_str());

  char message[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
  const CURLcode rc = curl_easy_perform(c);
  if (rc == CURLE_OK && !toolarge_) {
    JoinSpill();
  } else {
    BodyMoves();  // the body is given up
    DropSpill();
  }
  watching_ = nullptr;
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  if (post) curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);

  long sent = 0;
  curl_easy_getinfo(c, CURLINFO_REQUEST_SIZE, &sent);
  requestsent_ = sent > 0 || attempts_ > 1;
  if (resendrefused_) {
    body_.clear();
    outcome_ = Outcome::NoAnswer;
    reason_ = "the connection closed after the request went out, and it is not sent again";
    return false;
  }
  if (toolarge_ || rc == CURLE_FILESIZE_EXCEEDED) {
    outcome_ = Outcome::TooLarge;
    body_.clear();
    return false;
  }
  if (!badencoding_.empty()) {
    outcome_ = Outcome::BadEncoding;
    body_.clear();
    return false;
  }
  if (rc == CURLE_ABORTED_BY_CALLBACK) {
    outcome_ = Outcome::Cancelled;
    body_.clear();
    return false;
  }
  if (rc != CURLE_OK) {
    body_.clear();
    Fail(static_cast<int>(rc), message);
    return false;
  }
  long code = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  resultcode_ = code;
  if (code >= 300 && code < 400) {
    const char* target = nullptr;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &target);
    if (target != nullptr) redirect_ = Printable(UrlForDisplay(target), 300);
  }
  if (code == 407 && !proxyhost_.empty()) {
    proxyfailed_ = true;
    reason_ = "proxy authentication required";
  }
  outcome_ = Outcome::Answered;
  return true;
}

bool HttpClient::KeepGoing() {
  if (!CancelRaised()) return true;
  const auto now = std::chrono::steady_clock::now();
  if (!cancelnoticed_) {
    cancelnoticed_ = true;
    cancelseen_ = now;
  }
  return now - cancelseen_ < cancelgrace_;
}

bool HttpClient::MaySend() {
  // A second request in one transfer is libcurl's resend of the first on a fresh connection.
  if (++attempts_ > 1 && !resendallowed_) {
    resendrefused_ = true;
    return false;
  }
  return true;
}

// Keeps libcurl's words on a failed transfer, and whether the proxy gave up.
void HttpClient::Fail(int code, const char* message) {
  CURL* c = Handle(curl_);
  const auto rc = static_cast<CURLcode>(code);
  reason_ = *message != '\0' ? Printable(message, 300) : curl_easy_strerror(rc);
  while (!reason_.empty() && (reason_.back() == ' ' || reason_.back() == '.')) reason_.pop_back();
  // The word would read as the script's sign of an expired login.
  for (std::size_t at; (at = reason_.find("timeout")) != std::string::npos;) reason_.replace(at, 7, "time-out");
  if (proxyhost_.empty()) return;
  if (statusread_ && (resultcode_ == 401 || resultcode_ == 407)) {
    // The proxy's own refusal of a plain http request, and the connection reset after it.
    proxyfailed_ = true;
    proxyrefused_ = true;
    reason_ = "proxy " + ProxyForDisplay() + " refused the request: " + std::to_string(resultcode_) +
              (reasonphrase_.empty() ? "" : " " + reasonphrase_);
    return;
  }
  long connectcode = 0;
  curl_easy_getinfo(c, CURLINFO_HTTP_CONNECTCODE, &connectcode);
  // The proxy's answer to CONNECT is its status when it refused the tunnel.
  if (connectcode >= 300 && !statusread_) resultcode_ = connectcode;
  if (connectcode == 407) {
    proxyfailed_ = true;
    reason_ = "proxy authentication required";
  } else if (rc == CURLE_COULDNT_RESOLVE_PROXY || rc == CURLE_PROXY ||
             (connectcode != 0 && (connectcode < 200 || connectcode > 299))) {
    proxyfailed_ = true;
  } else if (rc == CURLE_COULDNT_CONNECT) {
    // With a proxy, the only connection libcurl opens is the one to the proxy.
    proxyfailed_ = true;
  }
}

void HttpClient::StoreCookie(std::string_view setcookie) {
  std::string_view pair = setcookie.substr(0, setcookie.find(';'));
  const std::size_t eq = pair.find('=');
  if (eq == std::string_view::npos) return;
  const std::string_view name = Trim(pair.substr(0, eq));
  const std::string_view value = Trim(pair.substr(eq + 1));
  if (name.empty() || HasControl(name) || HasControl(value)) return;
  for (auto& cookie : cookies_) {
    if (cookie.first == name) {
      cookie.second.assign(value);
      return;
    }
  }
  cookies_.emplace_back(std::string(name), std::string(value));
}

std::size_t HttpClient::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
  auto* client = static_cast<HttpClient*>(self);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  if (StartsWithNoCase(line, "http/")) {
    // Status line: "HTTP/1.1 200 OK".
    const std::size_t blank = line.find(' ');
    long code = 0;
    if (blank != std::string_view::npos) {
      const std::string_view rest = line.substr(blank + 1);
      std::from_chars(rest.data(), rest.data() + rest.size(), code);
    }
    client->resultcode_ = code;
    client->statusread_ = true;
    // A new answer (after a 100 Continue, or the proxy's CONNECT answer) starts afresh.
    const std::size_t at = blank == std::string_view::npos ? std::string_view::npos : line.find(' ', blank + 1);
    client->reasonphrase_ = at == std::string_view::npos ? std::string() : Printable(Trim(line.substr(at + 1)), 80);
    client->badencoding_.clear();
    client->marked_ = false;
  } else if (StartsWithNoCase(line, "content-encoding:")) {
    client->CheckEncoding(line.substr(17));
    if (!client->badencoding_.empty()) return 0;  // ends the transfer before any body
  } else if (StartsWithNoCase(line, MarkHeader)) {
    client->marked_ = true;
  } else if (StartsWithNoCase(line, "set-cookie:")) {
    client->StoreCookie(Trim(line.substr(11)));
  } else if (StartsWithNoCase(line, "content-length:")) {
    const std::string_view text = Trim(line.substr(15));
    std::size_t length = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (error == std::errc() && end == text.data() + text.size() && length <= client->maxreply_) {
      if (length > client->body_.capacity()) client->BodyMoves();
      client->body_.reserve(length);
    }
  }
  return n;
}

void HttpClient::CheckEncoding(std::string_view value) {
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    const std::string name = LowerAscii(Trim(value.substr(0, comma)));
    if (!name.empty() && !IsOfferedEncoding(name)) {
      badencoding_ = Printable(name, 40);
      return;
    }
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
}

namespace {
// body_ grows in place up to this size; beyond it, a body goes on in blocks of SpillBlockSize.
constexpr std::size_t InPlaceBodySize = std::size_t{1} << 20;
constexpr std::size_t SpillBlockSize = std::size_t{4} << 20;
// Blocks are made resident in steps of this size ahead of the writes (cheaper than a fault per
// page), and the join gives a block's memory back in such steps as it copies it, so the body is
// held about once, not once more by the block being copied.
constexpr std::size_t PageStep = std::size_t{256} << 10;

// Makes the pages of [base + populated, base + upto) resident a step at a time, never past
// base + limit; `populated` follows.
void PopulateAhead(char* base, std::size_t& populated, std::size_t upto, std::size_t limit) {
  while (populated < upto) {
    const std::size_t step = std::min(PageStep, limit - populated);
    PopulatePages(base + populated, base + populated + step);
    populated += step;
  }
}
}  // namespace

std::size_t HttpClient::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
  auto* client = static_cast<HttpClient*>(self);
  std::size_t n = size * count;
  const std::size_t received = client->body_.size() + client->spilled_;
  if (n > client->maxreply_ - received) {
    client->toolarge_ = true;
    return 0;  // ends the transfer
  }
  std::string& body = client->body_;
  const bool roomAtOnce = client->watching_ != nullptr && !client->watching_->FollowsMoves();
  if (client->spill_.empty() && body.size() + n > body.capacity() &&
      (body.size() + n > InPlaceBodySize || roomAtOnce) && client->bodyroom_ > body.capacity()) {
    client->BodyMoves();
    // Less room where the system refuses that much address space at once.
    while (client->bodyroom_ > body.capacity()) {
      try {
        body.reserve(client->bodyroom_);
        client->bodypopulated_ = body.size();
        break;
      } catch (const std::bad_alloc&) {
        client->bodyroom_ = client->bodyroom_ / 2 >= InPlaceBodySize ? client->bodyroom_ / 2 : 0;
      }
    }
  }
  if (client->spill_.empty() && (body.size() + n <= body.capacity() || body.size() + n <= InPlaceBodySize)) {
    if (client->bodyroom_ > 0 && body.capacity() >= client->bodyroom_) {
      // Pages of the room are made resident in steps, as those of blocks are.
      PopulateAhead(body.data(), client->bodypopulated_, body.size() + n, body.capacity());
    }
    if (body.size() + n > body.capacity()) client->BodyMoves();
    body.append(data, n);
    if (client->watching_ != nullptr) {
      client->bodyshown_ = true;
      client->watching_->Grown(body.data(), body.size());
      if (!client->watching_->WantsMore()) return 0;  // ends the transfer
    }
    return n;
  }
  // A body in blocks is joined, and so moved, at its end.
  client->BodyMoves();
  const std::size_t total = n;
  while (n > 0) {
    if (client->spill_.empty() || client->spill_.back().size == SpillBlockSize) {
      // Pages of an anonymous mapping take memory only once written, and go back at once.
      void* block = mmap(nullptr, SpillBlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (block == MAP_FAILED) {
        // No mapping to be had: the body grows as a string again.
        client->JoinSpill();
        body.append(data, n);
        return total;
      }
      client->spill_.push_back({static_cast<char*>(block), 0, 0});
    }
    SpillBlock& last = client->spill_.back();
    const std::size_t part = std::min(n, SpillBlockSize - last.size);
    PopulateAhead(last.data, last.populated, last.size + part, SpillBlockSize);
    std::memcpy(last.data + last.size, data, part);
    last.size += part;
    client->spilled_ += part;
    data += part;
    n -= part;
  }
  return total;
}

void HttpClient::BodyMoves() {
  if (watching_ != nullptr && bodyshown_) watching_->Moving();
  if (bodyshown_ && watching_ != nullptr && !watching_->FollowsMoves()) watching_ = nullptr;
}

void HttpClient::JoinSpill() {
  if (spill_.empty()) return;
  BodyMoves();
  body_.reserve(body_.size() + spilled_);
  for (SpillBlock& block : spill_) {
    for (std::size_t done = 0; done < block.size; done += PageStep) {
      const std::size_t part = std::min(PageStep, block.size - done);
      PopulatePages(body_.data() + body_.size(), body_.data() + body_.size() + part);
      body_.append(block.data + done, part);
      ReleaseWholePages(block.data + done, block.data + done + part);
    }
    munmap(block.data, SpillBlockSize);
    block.data = nullptr;
  }
  spill_.clear();
  spilled_ = 0;
}

void HttpClient::DropSpill() {
  for (SpillBlock& block : spill_)
    if (block.data != nullptr) munmap(block.data, SpillBlockSize);
  spill_.clear();
  spilled_ = 0;
}
