#include "server/http_client.h"

#include <curl/curl.h>

#include <charconv>
#include <mutex>
#include <new>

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

std::string UrlForDisplay(std::string_view url) {
  std::size_t start = url.find("://");
  start = start == std::string_view::npos ? 0 : start + 3;
  std::size_t end = url.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = url.size();
  const std::size_t at = url.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string shown(url.substr(0, start));
  shown += url.substr(start + at + 1);
  return shown;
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
  SetProxy({}, {}, {}, {});
}

HttpClient::~HttpClient() {
  curl_easy_cleanup(Handle(curl_));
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

bool HttpClient::Get(const std::string& url) { return Perform(url, false, {}); }

bool HttpClient::Post(const std::string& url, std::string_view body) { return Perform(url, true, body); }

bool HttpClient::Perform(const std::string& url, bool post, std::string_view body) {
  CURL* c = Handle(curl_);
  body_.clear();
  resultcode_ = 500;
  statusread_ = false;
  toolarge_ = false;
  outcome_ = Outcome::NoAnswer;
  if (!proxyusable_) return false;

  const long seconds = static_cast<long>(timeout_.count());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, seconds);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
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

  const CURLcode rc = curl_easy_perform(c);
  if (post) curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);

  if (toolarge_ || rc == CURLE_FILESIZE_EXCEEDED) {
    outcome_ = Outcome::TooLarge;
    body_.clear();
    return false;
  }
  if (rc != CURLE_OK) {
    body_.clear();
    return false;
  }
  long code = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  resultcode_ = code;
  outcome_ = Outcome::Answered;
  return true;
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
  } else if (StartsWithNoCase(line, "set-cookie:")) {
    client->StoreCookie(Trim(line.substr(11)));
  } else if (StartsWithNoCase(line, "content-length:")) {
    const std::string_view text = Trim(line.substr(15));
    std::size_t length = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (error == std::errc() && end == text.data() + text.size() && length <= client->maxreply_)
      client->body_.reserve(length);
  }
  return n;
}

std::size_t HttpClient::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
  auto* client = static_cast<HttpClient*>(self);
  const std::size_t n = size * count;
  if (n > client->maxreply_ - client->body_.size()) {
    client->toolarge_ = true;
    return 0;  // ends the transfer
  }
  client->body_.append(data, n);
  return n;
}
