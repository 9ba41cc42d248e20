// The page host's answers over parsed requests: access, files, bridge routes.
#include "app/quorv-app/pagehost/page_routes.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/quorv-app/pagehost/page_assets.hpp"
#include "sys/sha256.hpp"

namespace quorv::app {
namespace {

// As long as a real secret, so that the wrong key of 64 'b' is refused for its bytes and not for
// its length.
const std::string kSecret(64, 'a');
// The port must be the one given to the fixture's PageRoutes, since the host is compared as a
// whole string.
const std::string kHost = "127.0.0.1:48123";
const std::string kOrigin = "http://127.0.0.1:48123";

// Builds the request without the parser, so tests must give header names in lower case, as the
// parser would have stored them.
HttpRequest request(std::string method, std::string target, std::vector<std::pair<std::string, std::string>> headers,
                    std::string body = {}) {
  HttpRequest r;
  r.method = std::move(method);
  r.target = std::move(target);
  r.headers = std::move(headers);
  r.body = std::move(body);
  return r;
}

// Passes the host, origin and key checks, so what a test sees next depends on the target and the
// body.
HttpRequest bridge(std::string target, std::string body) {
  return request("POST", std::move(target),
                 {{"host", kHost}, {"origin", kOrigin}, {"content-type", "application/json"}, {"x-quorv-key", kSecret}},
                 std::move(body));
}

// Gives 0 for a bridge route, which has no status yet; a request let through by mistake therefore
// fails a comparison with 403 or 400.
int status_of(const Route& route) {
  return std::holds_alternative<HttpResponse>(route) ? std::get<HttpResponse>(route).status : 0;
}

// Compares names with their capitals, as the replies write them, unlike the lower-case names of
// requests.
std::string header_of(const HttpResponse& r, std::string_view name) {
  for (const auto& [k, v] : r.headers)
    if (k == name) return v;
  return "<none>";
}

// Each test gets a fresh PageRoutes, so the lock-out mark left by one does not reach the next.
class Routes : public ::testing::Test {
 protected:
  PageRoutes routes{48123, kSecret};
};

TEST_F(Routes, BridgeRequestsWithoutTheExactHostOriginOrKeyAreRefusedEmpty) {
  const std::string invoke = R"({"cmd":"lire_etat","args":{}})";
  // The keys fail in four ways: missing, wrong at the right length, one character too long, and
  // right but sent twice. The hosts fail by name, by port and by absence; the origins by another
  // site, by "null" and by absence on a POST.
  const std::vector<HttpRequest> refused = {
      request("POST", "/invoke", {{"host", kHost}, {"origin", kOrigin}}, invoke),
      request("POST", "/invoke", {{"host", kHost}, {"origin", kOrigin}, {"x-quorv-key", std::string(64, 'b')}}, invoke),
      request("POST", "/invoke", {{"host", kHost}, {"origin", kOrigin}, {"x-quorv-key", kSecret + "a"}}, invoke),
      request("POST", "/invoke",
              {{"host", kHost}, {"origin", kOrigin}, {"x-quorv-key", kSecret}, {"x-quorv-key", kSecret}}, invoke),
      request("POST", "/invoke", {{"host", "localhost:48123"}, {"origin", kOrigin}, {"x-quorv-key", kSecret}}, invoke),
      request("POST", "/invoke", {{"host", "127.0.0.1:48124"}, {"origin", kOrigin}, {"x-quorv-key", kSecret}}, invoke),
      request("POST", "/invoke", {{"origin", kOrigin}, {"x-quorv-key", kSecret}}, invoke),
      request("POST", "/invoke", {{"host", kHost}, {"origin", "http://evil.example"}, {"x-quorv-key", kSecret}},
              invoke),
      request("POST", "/invoke", {{"host", kHost}, {"origin", "null"}, {"x-quorv-key", kSecret}}, invoke),
      // A POST must say where it comes from.
      request("POST", "/invoke", {{"host", kHost}, {"x-quorv-key", kSecret}}, invoke),
      request("GET", "/events", {{"host", kHost}}),
      request("GET", "/events", {{"host", kHost}, {"origin", "http://127.0.0.1"}, {"x-quorv-key", kSecret}}),
      // Page files need no key, but the host must be this one.
      request("GET", "/", {{"host", "quorv.example:48123"}}),
  };
  for (const HttpRequest& r : refused) {
    const Route route = routes.route(r);
    // Many cases share a target, so the number of headers is printed to help tell which one
    // failed.
    ASSERT_EQ(status_of(route), 403) << r.target << " " << r.headers.size();
    EXPECT_TRUE(std::get<HttpResponse>(route).body.empty());
  }
}

TEST_F(Routes, BridgeRoutes) {
  const Route invoke = routes.route(bridge("/invoke", R"({"cmd":"repondre","args":{"pid":5}})"));
  ASSERT_TRUE(std::holds_alternative<InvokeRoute>(invoke));
  EXPECT_EQ(std::get<InvokeRoute>(invoke).command, "repondre");
  // The arguments reach the route as parsed JSON, with the number still a number.
  EXPECT_EQ(std::get<InvokeRoute>(invoke).args, nlohmann::json({{"pid", 5}}));

  const Route no_args = routes.route(bridge("/invoke", R"({"cmd":"version"})"));
  EXPECT_EQ(std::get<InvokeRoute>(no_args).args, nlohmann::json::object());

  // Puts `depth` arrays inside the body's object, so the text is depth + 1 levels deep.
  const auto nested_args = [](std::size_t depth) {
    return R"({"cmd":"version","args":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  // 127 arrays and the object around them make 128 levels, the deepest body accepted; 128 arrays
  // make 129 and are refused below.
  EXPECT_TRUE(std::holds_alternative<InvokeRoute>(routes.route(bridge("/invoke", nested_args(127)))));
  // In turn: no text, an array, no command, a command that is not a string, broken JSON, one level
  // too many, and very many. The last is 1,000,025 bytes long, under the 1 MiB body limit, so its
  // depth and not its size must stop it.
  for (const std::string& body :
       {std::string(), std::string("[]"), std::string(R"({"args":{}})"), std::string(R"({"cmd":5})"), std::string("{"),
        nested_args(128), nested_args(500'000)}) {
    EXPECT_EQ(status_of(routes.route(bridge("/invoke", body))), 400) << body;
  }
  // Even with the right key a GET is answered 404, because the method is checked first.
  EXPECT_EQ(status_of(routes.route(request("GET", "/invoke", {{"host", kHost}, {"x-quorv-key", kSecret}}))), 404);

  // A GET without Origin passes as long as the host and key are right.
  const Route events = routes.route(request("GET", "/events", {{"host", kHost}, {"x-quorv-key", kSecret}}));
  EXPECT_TRUE(std::holds_alternative<EventsRoute>(events));
}

// The steps share one PageRoutes and must keep their order: each expectation depends on the last
// call that reached the key check.
TEST_F(Routes, APageIsLockedOutWhenItsCallsLackTheSecretAndNoPageHoldingItIsConnected) {
  const std::string invoke = R"({"cmd":"lire_etat","args":{}})";
  EventHub pages;
  // Before the first call nothing is locked out, although no stream is open.
  EXPECT_FALSE(routes.page_locked_out(pages));
  // Another site's page is turned away before its key is looked at.
  (void)routes.route(request("POST", "/invoke", {{"host", kHost}, {"origin", "http://evil.example"}}, invoke));
  EXPECT_FALSE(routes.page_locked_out(pages));
  (void)routes.route(request("GET", "/events", {{"host", kHost}, {"origin", kOrigin}}));
  // Here the host and origin are right and the key is missing, so the call reaches the key check
  // and sets the mark.
  EXPECT_TRUE(routes.page_locked_out(pages));
  (void)routes.route(bridge("/invoke", invoke));
  // One call with the right key clears the mark, still without an open stream.
  EXPECT_FALSE(routes.page_locked_out(pages));

  // While the page that holds the secret reads its stream, any program's call
  // without it leaves that page alone.
  auto live = pages.open([] {});
  (void)routes.route(request("POST", "/window", {{"host", kHost}, {"origin", kOrigin}, {"x-quorv-key", "0"}}, "{}"));
  // The wrong key has set the mark again, but the open stream outweighs it. The stream is opened
  // on the hub by hand, since route() itself opens none.
  EXPECT_FALSE(routes.page_locked_out(pages));
  // Dropping the last pointer makes the hub's weak one expire. The mark from the earlier call
  // still stands, so the answer changes without a new request.
  live.reset();
  EXPECT_TRUE(routes.page_locked_out(pages)) << "once that page is gone";
}

TEST_F(Routes, OnlyTheGrantedWindowOperationsPass) {
  const std::pair<std::string, WindowOp> granted[] = {{"minimize", WindowOp::Minimize},
                                                      {"toggle_maximize", WindowOp::ToggleMaximize},
                                                      {"start_dragging", WindowOp::StartDragging},
                                                      {"close", WindowOp::Close}};
  for (const auto& [name, op] : granted) {
    const Route route = routes.route(bridge("/window", R"({"op":")" + name + "\"}"));
    ASSERT_TRUE(std::holds_alternative<WindowRoute>(route)) << name;
    EXPECT_EQ(std::get<WindowRoute>(route).op, op);
  }
  // The values are raw JSON, quotes included, so that null and 3 can stand beside strings.
  // "Minimize" is refused for its capital letter.
  for (const std::string op : {R"("hide")", R"("set_size")", R"("Minimize")", "null", "3"}) {
    const Route route = routes.route(bridge("/window", R"({"op":)" + op + "}"));
    // The request itself was well formed and allowed, so the refusal travels as "err" in a 200
    // reply.
    ASSERT_EQ(status_of(route), 200) << op;
    const auto body = nlohmann::json::parse(std::get<HttpResponse>(route).body);
    EXPECT_TRUE(body.contains("err")) << op;
    EXPECT_FALSE(body.contains("ok"));
  }
}

TEST_F(Routes, PageFilesComeCompressedWithTheirTypeAndPolicy) {
  // "/" and "/index.html" are the same file under two targets; the others must match a stored path
  // exactly.
  const std::pair<std::string, std::string> files[] = {{"/", "text/html; charset=utf-8"},
                                                       {"/index.html", "text/html; charset=utf-8"},
                                                       {"/app.js", "text/javascript; charset=utf-8"},
                                                       {"/i18n.js", "text/javascript; charset=utf-8"},
                                                       {"/styles.css", "text/css; charset=utf-8"},
                                                       {"/tabs.css", "text/css; charset=utf-8"},
                                                       {"/ask.css", "text/css; charset=utf-8"}};
  for (const auto& [path, type] : files) {
    const Route route = routes.route(request("GET", path, {{"host", kHost}}));
    ASSERT_EQ(status_of(route), 200) << path;
    const HttpResponse& r = std::get<HttpResponse>(route);
    EXPECT_EQ(header_of(r, "Content-Type"), type);
    EXPECT_EQ(header_of(r, "Content-Encoding"), "br");
    EXPECT_EQ(header_of(r, "Content-Security-Policy"), routes.policy());
    EXPECT_EQ(header_of(r, "Cache-Control"), "no-store");
    EXPECT_EQ(header_of(r, "X-Content-Type-Options"), "nosniff");
    EXPECT_FALSE(r.body.empty());
  }
  // None of these equals a stored path: the query string is not cut off, capitals count, and ".."
  // is not resolved.
  for (const std::string path : {"/tabs.js", "/../i18n.js", "/app.js?x=1", "/APP.JS", "/favicon.ico"}) {
    EXPECT_EQ(status_of(routes.route(request("GET", path, {{"host", kHost}}))), 404) << path;
  }
  // The Origin header is there so that the POST gets past the access checks and is refused by the
  // file lookup, with 404 instead of 403.
  EXPECT_EQ(status_of(routes.route(request("POST", "/", {{"host", kHost}, {"origin", kOrigin}}))), 404);
}

// Packs three bytes into 24 bits and writes them as four characters. A digest of 32 bytes makes
// ten full groups and one of two bytes, so 44 characters with a single '=' at the end.
std::string base64(const sys::Sha256Digest& d) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < d.size(); i += 3) {
    // Bytes past the end count as zero bits; the characters that would stand for them alone are
    // written as '=' below.
    const unsigned n = (d[i] << 16) | ((i + 1 < d.size() ? d[i + 1] : 0) << 8) | (i + 2 < d.size() ? d[i + 2] : 0);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < d.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < d.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

std::string read_file(const std::string& path) {
  // Binary mode keeps the line ends as they are on disk. A file that cannot be opened gives an
  // empty string, which the caller must check.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string lf_only(std::string text) {
  // Erases the CR of each pair and keeps the LF: "a\r\nb" becomes "a\nb". A CR without an LF after
  // it stays.
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

TEST_F(Routes, ThePolicyCarriesTheDigestsOfThePageScriptsWhateverTheirLineEnds) {
  // Rebuilds the whole policy from the script files on disk, so a built-in digest that no longer
  // matches its file fails here. The scripts must come in the order of script_digests().
  std::string expected = "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'";
  for (const std::string name : {"app.js", "i18n.js"}) {
    const std::string text = read_file(std::string(QUORV_PAGE_DIR) + "/" + name);
    ASSERT_FALSE(text.empty()) << name;
    const std::string digest = base64(sys::sha256(lf_only(text)));
    // The same text with CR LF line ends has the same digest source.
    std::string crlf;
    // Starts from the LF text, so a file already stored with CR LF does not end up with a doubled
    // CR.
    for (char c : lf_only(text)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(base64(sys::sha256(lf_only(crlf))), digest);
    expected += " 'sha256-" + digest + "'";
  }
  expected += "; img-src 'self' data:; connect-src 'self' ipc: http://127.0.0.1:48123";
  EXPECT_EQ(routes.policy(), expected);
  ASSERT_EQ(script_digests().size(), 2u);
  // 8 characters of "'sha256-", 44 of Base64 and the closing quote make 53.
  EXPECT_EQ(script_digests()[0].size(), 53u);
}

TEST(BridgeReply, OkOrErr) {
  EXPECT_EQ(bridge_reply(nlohmann::ordered_json("1.0.5")).body, R"({"ok":"1.0.5"})");
  // A null result keeps its "ok" key, so the page can tell success without a value from an error.
  EXPECT_EQ(bridge_reply(nlohmann::ordered_json(nullptr)).body, R"({"ok":null})");
  EXPECT_EQ(bridge_reply(std::unexpected(std::string("Command x not found"))).body, R"({"err":"Command x not found"})");
  EXPECT_EQ(event_text("quorv://fermeture", nullptr), "event: quorv://fermeture\ndata: null\n\n");
}

TEST(PageAddress, TheSecretTravelsInTheFragmentOnly) {
  // The constructor does not check the secret's length, so a short one serves here.
  EXPECT_EQ(PageRoutes(5, "ab").address(), "http://127.0.0.1:5/#k=ab");
}

}  // namespace
}  // namespace quorv::app
