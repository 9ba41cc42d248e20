#pragma once
// Test-only: an update server that answers from a table of paths, handing
// bodies over in small pieces as a network connection would.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/quorv-app/update/https_client.hpp"

namespace quorv::update::testing {

class FakeServer : public HttpsConnection {
 public:
  struct Response {
    int status = 200;  // never read by the client; kept for the reader of a test
    std::string body;
  };

  void answer(std::string path, Response response) { responses_[std::move(path)] = std::move(response); }
  [[nodiscard]] const std::vector<std::string>& requested() const { return requested_; }

  std::expected<std::unique_ptr<ResponseStream>, RequestFailed> send(std::string_view, std::string_view path,
                                                                     std::optional<std::string_view>) override {
    requested_.emplace_back(path);
    const auto found = responses_.find(std::string(path));
    if (found == responses_.end()) return std::unexpected(RequestFailed{});
    return std::make_unique<Stream>(found->second.body);
  }

 private:
  class Stream : public ResponseStream {
   public:
    explicit Stream(std::string body) : body_(std::move(body)) {}
    std::expected<std::size_t, RequestFailed> available() override {
      return std::min<std::size_t>(kPiece, body_.size() - sent_);
    }
    std::expected<std::size_t, RequestFailed> read(std::span<char> into) override {
      const std::size_t n = std::min(into.size(), body_.size() - sent_);
      std::memcpy(into.data(), body_.data() + sent_, n);
      sent_ += n;
      return n;
    }

   private:
    static constexpr std::size_t kPiece = 8192;
    std::string body_;
    std::size_t sent_ = 0;
  };

  std::map<std::string, Response> responses_;
  std::vector<std::string> requested_;
};

}  // namespace quorv::update::testing
