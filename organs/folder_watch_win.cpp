#include <windows.h>

#include <algorithm>
#include <map>
#include <memory>

#include "organs/folder_watch.hpp"
#include "sys/handle.hpp"
#include "sys/utf.hpp"

namespace quorv::organs {
namespace {

namespace fs = std::filesystem;

// Everything a canary check reads or that can replace a canary's folder.
constexpr DWORD kWatchedChanges =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_ATTRIBUTES |
    FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION | FILE_NOTIFY_CHANGE_SECURITY;

// One folder's pending request for its changes. Between two requests the
// system keeps the changes for the next one, so none falls between them.
class FolderRequest {
 public:
  FolderRequest(const fs::path& folder, DWORD buffer_bytes) : buffer_((buffer_bytes + 3) / 4) {
    // Shared for deletion: the user can still rename or remove the folder.
    folder_ = sys::Handle(CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
    event_ = sys::Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (folder_ && event_) ask();
  }
  ~FolderRequest() {
    if (!pending_) return;
    CancelIoEx(folder_.get(), &overlapped_);
    DWORD bytes = 0;
    GetOverlappedResult(folder_.get(), &overlapped_, &bytes, TRUE);
  }
  FolderRequest(const FolderRequest&) = delete;
  FolderRequest& operator=(const FolderRequest&) = delete;

  bool pending() const { return pending_; }

  // What the request told since it was made, and the next request made.
  FolderNews take() {
    FolderNews news{false, {}};
    DWORD bytes = 0;
    if (GetOverlappedResult(folder_.get(), &overlapped_, &bytes, FALSE)) {
      // No bytes: the records did not fit the buffer and were dropped.
      if (bytes == 0)
        news.unknown = true;
      else
        read_records(bytes, news);
    } else if (GetLastError() == ERROR_IO_INCOMPLETE) {
      return news;
    } else {
      news.unknown = true;  // an overflow (ERROR_NOTIFY_ENUM_DIR), or the folder went
    }
    pending_ = false;
    ask();
    if (!pending_) news.unknown = true;
    return news;
  }

 private:
  void ask() {
    overlapped_ = {};
    overlapped_.hEvent = event_.get();
    pending_ = ReadDirectoryChangesW(folder_.get(), buffer_.data(), static_cast<DWORD>(buffer_.size() * 4), FALSE,
                                     kWatchedChanges, nullptr, &overlapped_, nullptr) != 0;
  }

  void read_records(DWORD bytes, FolderNews& news) const {
    const auto* start = reinterpret_cast<const std::byte*>(buffer_.data());
    for (DWORD offset = 0; offset + sizeof(FILE_NOTIFY_INFORMATION) <= bytes;) {
      const auto* record = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(start + offset);
      news.names.push_back(sys::narrow(std::wstring_view(record->FileName, record->FileNameLength / sizeof(WCHAR))));
      if (record->NextEntryOffset == 0) break;
      offset += record->NextEntryOffset;
    }
  }

  sys::Handle folder_;
  sys::Handle event_;
  OVERLAPPED overlapped_{};
  std::vector<DWORD> buffer_;  // records are DWORD-aligned
  bool pending_ = false;
};

class SystemFolderWatch final : public FolderWatch {
 public:
  explicit SystemFolderWatch(DWORD buffer_bytes) : buffer_bytes_(buffer_bytes) {}

  std::vector<FolderNews> take_news(const std::vector<fs::path>& folders) override {
    std::erase_if(requests_,
                  [&](const auto& entry) { return std::ranges::find(folders, entry.first) == folders.end(); });
    std::vector<FolderNews> news(folders.size());
    for (std::size_t i = 0; i < folders.size(); ++i) {
      auto found = requests_.find(folders[i]);
      if (found != requests_.end()) news[i] = found->second->take();
      // A folder newly watched, or whose request failed, may have changed unseen.
      if (found == requests_.end() || !found->second->pending()) watch_again(folders[i]);
    }
    for (const std::size_t i : folders_to_watch_again(folders, news)) watch_again(folders[i]);
    return news;
  }

 private:
  void watch_again(const fs::path& folder) {
    requests_.erase(folder);
    auto request = std::make_unique<FolderRequest>(folder, buffer_bytes_);
    // A folder that cannot be watched is read at every check.
    if (request->pending()) requests_.emplace(folder, std::move(request));
  }

  DWORD buffer_bytes_;
  std::map<fs::path, std::unique_ptr<FolderRequest>> requests_;
};

}  // namespace

std::shared_ptr<FolderWatch> system_folder_watch(std::uint32_t buffer_bytes) {
  return std::make_shared<SystemFolderWatch>(buffer_bytes);
}

}  // namespace quorv::organs
