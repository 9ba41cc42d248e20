/*
 * Sorts a parsed request into a finished reply or a bridge request that the caller must carry out.
 * route() checks the host and origin first, then the target and method, then the key for bridge
 * targets, and reads the body last. bridge_allowed() also notes its outcome in locked_out_, which
 * page_locked_out() weighs against the hub's open streams. Targets outside the bridge are looked
 * up among the built-in files.
 */
#include "app/quorv-app/pagehost/page_routes.hpp"

#include <array>

#include "app/quorv-app/pagehost/content_policy.hpp"
#include "app/quorv-app/pagehost/page_assets.hpp"
#include "sys/json_nesting.hpp"

namespace quorv::app {
namespace {

// In lower case because the parser stores names so and header() compares exactly.
constexpr std::string_view kKeyHeader = "x-quorv-key";

// Compares every byte whatever the first difference, so timing tells nothing
// of the secret.
bool same_secret(std::string_view given, std::string_view secret) {
  if (given.size() != secret.size()) return false;
  unsigned char diff = 0;
  // XOR leaves a bit set where two bytes differ ('a' ^ 'b' is 3) and OR keeps it to the end of the
  // loop.
  for (std::size_t i = 0; i < given.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ secret[i]);
  return diff == 0;
}

void add_common_headers(HttpResponse& response) {
  response.headers.emplace_back("Cache-Control", "no-store");
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
}

struct NamedOp {
  std::string_view name;
  WindowOp op;
};
constexpr std::array kWindowOps = {
    NamedOp{"minimize", WindowOp::Minimize}, NamedOp{"toggle_maximize", WindowOp::ToggleMaximize},
    NamedOp{"start_dragging", WindowOp::StartDragging}, NamedOp{"close", WindowOp::Close}};

// The POST body as an object; none when it is not one.
std::optional<nlohmann::json> json_object(std::string_view body) {
  // Checked on the raw text, so a body nested too deeply is turned away before a value is built
  // from it.
  if (!sys::json_nesting_within(body)) return std::nullopt;
  nlohmann::json value = nlohmann::json::parse(body, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

}  // namespace

PageRoutes::PageRoutes(std::uint16_t port, std::string secret)
    : port_(port),
      secret_(std::move(secret)),
      host_("127.0.0.1:" + std::to_string(port)),
      origin_("http://" + host_),
      policy_(content_security_policy(origin_, script_digests())) {}

std::string PageRoutes::address() const { return origin_ + "/#k=" + secret_; }

bool PageRoutes::bridge_allowed(const HttpRequest& request) const {
  const auto key = request.header(kKeyHeader);
  const bool allowed = key && same_secret(*key, secret_);
  // Overwritten by each call that gets this far, so the latest one decides. Requests refused for
  // their host or origin never reach it.
  locked_out_ = !allowed;
  return allowed;
}

Route PageRoutes::route(const HttpRequest& request) const {
  // The exact host keeps out pages of other names that resolve here; the
  // exact origin keeps out every other site's page, whatever it sends.
  const auto host = request.header("host");
  if (!host || *host != host_) return empty_reply(403);
  // A GET may come without Origin, as browsers leave it out of plain same-origin GETs. One that is
  // present must match, and a repeated one gives none and is refused.
  if (request.has_header("origin")) {
    const auto origin = request.header("origin");
    if (!origin || *origin != origin_) return empty_reply(403);
  }
  const bool post = request.method == "POST";
  if (post && !request.has_header("origin")) return empty_reply(403);

  if (request.target == "/invoke" || request.target == "/window") {
    // Comes before the key check, so a GET here leaves locked_out_ as it was.
    if (!post) return empty_reply(404);
    if (!bridge_allowed(request)) return empty_reply(403);
    const auto body = json_object(request.body);
    if (request.target == "/invoke") {
      if (!body || !body->contains("cmd") || !(*body)["cmd"].is_string()) return empty_reply(400);
      // Without "args" the command gets an empty object; a value of another type is passed on as
      // it is.
      nlohmann::json args = body->value("args", nlohmann::json::object());
      return InvokeRoute{(*body)["cmd"].get<std::string>(), std::move(args)};
    }
    if (!body || !body->contains("op")) return empty_reply(400);
    const nlohmann::json& op = (*body)["op"];
    for (const NamedOp& named : kWindowOps) {
      if (op.is_string() && op.get_ref<const std::string&>() == named.name) return WindowRoute{named.op};
    }
    // An unknown or non-string "op" is answered as a bridge error with status 200; a missing one
    // got 400 above.
    return bridge_reply(std::unexpected("operation de fenetre non permise: " + op.dump()));
  }
  if (request.target == "/events") {
    if (request.method != "GET") return empty_reply(404);
    if (!bridge_allowed(request)) return empty_reply(403);
    return EventsRoute{};
  }
  return page_file(request);
}

Route PageRoutes::page_file(const HttpRequest& request) const {
  if (request.method != "GET") return empty_reply(404);
  // The target is compared whole with the stored paths: a query string or another letter case
  // finds nothing, and ".." is not resolved.
  const std::string_view path = request.target == "/" ? std::string_view("/index.html") : request.target;
  for (const PageAsset& asset : page_assets()) {
    if (asset.path != path) continue;
    HttpResponse response;
    response.headers.emplace_back("Content-Type", std::string(asset.content_type));
    response.headers.emplace_back("Content-Encoding", "br");
    response.headers.emplace_back("Content-Security-Policy", policy_);
    add_common_headers(response);
    response.body = std::string(asset.brotli);
    return response;
  }
  return empty_reply(404);
}

HttpResponse bridge_reply(const CommandResult& result) {
  HttpResponse response;
  response.headers.emplace_back("Content-Type", "application/json");
  add_common_headers(response);
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  if (result) {
    body["ok"] = *result;
  } else {
    body["err"] = result.error();
  }
  // Text from the guard may hold any bytes: replace what is not UTF-8.
  response.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return response;
}

HttpResponse empty_reply(int status) {
  HttpResponse response;
  response.status = status;
  add_common_headers(response);
  return response;
}

// Written by hand because serialize_response() adds a Content-Length, and this body has no known
// end; closing the connection ends it.
std::string event_stream_head() {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
         "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
}

std::string event_text(std::string_view name, const nlohmann::json& payload) {
  std::string text = "event: ";
  text.append(name).append("\ndata: ");
  // dump() without indentation escapes line breaks inside strings, so the payload stays on one
  // data line. The name is written raw and must hold no line break.
  text.append(payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)).append("\n\n");
  return text;
}

}  // namespace quorv::app
