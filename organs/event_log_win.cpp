// The system's event logs through the Windows event-log API. Under Wine the
// query never opens, so readers built on it find no event and the sections
// run on.
#include <windows.h>

#include <winevt.h>

#include <array>
#include <vector>

#include "organs/event_log.hpp"
#include "sys/utf.hpp"

namespace quorv::organs {
namespace {

// Closes query and event handles alike, since EvtClose takes both, so one owning pointer type
// serves for the query and its batches.
struct EvtCloser {
  void operator()(void* handle) const {
    if (handle != nullptr) EvtClose(static_cast<EVT_HANDLE>(handle));
  }
};
using EvtHandle = std::unique_ptr<void, EvtCloser>;

std::optional<std::string> render_xml(EVT_HANDLE event) {
  DWORD used = 0;
  DWORD properties = 0;
  // Called without a buffer, EvtRender fails but stores the size it needs, in bytes. A size still
  // 0 means that there is nothing to render.
  EvtRender(nullptr, event, EvtRenderEventXml, 0, nullptr, &used, &properties);
  if (used == 0) return std::nullopt;
  // The size is in bytes and wchar_t takes two on Windows: 200 bytes give 100 + 1 elements. The
  // extra zero makes sure the search below finds an end.
  std::vector<wchar_t> buffer(used / sizeof(wchar_t) + 1, L'\0');
  if (!EvtRender(nullptr, event, EvtRenderEventXml, used, buffer.data(), &used, &properties)) return std::nullopt;
  std::wstring_view text(buffer.data(), buffer.size());
  // Cut at the first zero, or the padding would become part of the text.
  text = text.substr(0, text.find(L'\0'));
  return sys::narrow(text);
}

class SystemCursor final : public EventLogCursor {
 public:
  explicit SystemCursor(EvtHandle query) : query_(std::move(query)) {}

  std::size_t fetch(std::size_t max) override {
    // Closes the previous batch's events. After a failed fetch the batch stays empty, so render
    // gives none for any index.
    batch_.clear();
    std::array<EVT_HANDLE, kEventBatch> handles{};
    const DWORD wanted = static_cast<DWORD>(std::min(max, handles.size()));
    DWORD returned = 0;
    // The timeout of 0 keeps the call from waiting. It returns false at the end of the results as
    // well as on an error, and both end the walk.
    if (!EvtNext(static_cast<EVT_HANDLE>(query_.get()), wanted, handles.data(), 0, 0, &returned)) return 0;
    // From here the batch owns the handles and closes them.
    for (DWORD i = 0; i < returned; ++i) batch_.emplace_back(handles[i]);
    return batch_.size();
  }

  std::optional<std::string> render(std::size_t index) override {
    if (index >= batch_.size()) return std::nullopt;
    return render_xml(static_cast<EVT_HANDLE>(batch_[index].get()));
  }

 private:
  EvtHandle query_;
  std::vector<EvtHandle> batch_;
};

class SystemEventLog final : public EventLogQuery {
 public:
  std::unique_ptr<EventLogCursor> open(std::string_view channel, std::string_view filter) override {
    // The reverse direction gives the newest-first order that walk_newest_events relies on.
    EvtHandle query(EvtQuery(nullptr, sys::widen(channel).c_str(), sys::widen(filter).c_str(),
                             EvtQueryChannelPath | EvtQueryReverseDirection));
    if (!query) return nullptr;
    return std::make_unique<SystemCursor>(std::move(query));
  }
};

}  // namespace

std::shared_ptr<EventLogQuery> system_event_log() { return std::make_shared<SystemEventLog>(); }

}  // namespace quorv::organs
